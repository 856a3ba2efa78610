#pragma once
// The records of line and page layout: the laid-out lines of a page, the
// pages of a text, the working state of one walk over a line, and the canvas
// that walks measure and draw with.
//
// Records that outlive a layout pass hold logical cell indexes, so moving the
// caret (the gap) never invalidates them; working states hold physical ones.
#include <QColor>
#include <QFont>
#include <QRect>
#include <QRegion>
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QPainter;
class TKQEdit;
class TKQView;

// A file may hold any margin, spacing, offset and indent, and the document
// keeps them. Layout and painting sum them in 64 bits and keep every position
// within +-MaxCoord, far off any page that can be drawn: no sum overflows,
// and a few of these positions still add up within 32 bits.
constexpr int32_t MaxCoord = 1 << 28;
constexpr int32_t ClampCoord(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, -MaxCoord, MaxCoord));
}
// Nothing is drawn this far off a page: no picture that painting makes is
// that large, and the painter's own fixed-point arithmetic ends not far beyond.
constexpr int32_t MaxDrawCoord = 1 << 24;
constexpr bool IsDrawnCoord(int64_t v)
{
    return v > -MaxDrawCoord && v < MaxDrawCoord;
}

// Line flags (lf::HardBreak ...).
namespace lf {
enum : uint16_t {
    HardBreak = 0x0001,  // ended by a line break, page break or the end of the text
    PageBreak = 0x0002,
    TextEnd = 0x0004,
    PageFull = 0x0008,   // the next cell did not fit in the remaining height
    Forced = 0x0010,     // no finished word, or word wrap off
    FillLeft = 0x0020,   // the line background reaches the left content edge
    FillRight = 0x0040,  // ... and the right one
    Selected = 0x0080,   // the cell being walked shows as selected (never without po::NoSelection clear)
    RightHalf = 0x0100,  // hit test: the point is in the right half of the cell
    StepBack = 0x0200,   // hit test: the point is below the page's text; the caret goes one cell back
    ParaStart = 0x0400,
    Stop = 0x0800,       // end of text (layout), cell found (walks)
    Clock = 0x1000,      // the line measured a time or countdown field: the clock can move it
    TabWrapped = 0x2000, // ended before a tab that starts the next line: no cell of its own ends it
};
}

// The cells a line draws: all but the one that ended it. A line that was
// forced, ended before a tab or ended because the next cell is too tall for
// the page has no cell of its own that ends it: all its cells are drawn.
inline int32_t VisibleCellCount(uint16_t flags, int32_t cellCount)
{
    return (flags & (lf::Forced | lf::TabWrapped | lf::PageFull)) || cellCount == 0 ? cellCount : cellCount - 1;
}

// A line's width as drawn: its cells and the character spacing between them.
inline int64_t DrawnLineWidth(int32_t width, int32_t visibleCells, int32_t charSpace)
{
    return width + (visibleCells >= 2 ? int64_t(visibleCells - 1) * charSpace : 0);
}

// Paint options of a walk (po::NoMarks ...).
namespace po {
enum : uint8_t {
    NoMarks = 0x01,
    NoSelection = 0x02,      // no break marks either
    SelectionOnly = 0x04,
    PageAtOrigin = 0x08,     // the page is (0, 0, PageWidth, PageHeight)
    Zoomed = 0x10,           // zoomed window coordinates
    NoFields = 0x20,
};
}

// Modes of TKQEdit::DrawLine.
enum : int {
    dlCells = 0, dlBackgrounds = 1, dlNothing = 2, dlLocateCaret = 3, dlHitTest = 4, dlFindCell = 5,
    dlVisitCells = 6  // the state's Visit at each visible cell
};

// A rectangle with an exclusive right and bottom edge.
struct TKQRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;

    int32_t Width() const { return Right - Left; }
    int32_t Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    QRect ToQRect() const { return QRect(Left, Top, Width(), Height()); }
    bool operator==(const TKQRect &) const = default;
};

// The attributes of a run of cells: what the format cells in front have put
// in force. Lines and pages carry them from where the walk that made them
// stopped; walks carry them as they read.
struct TKQRunAttrs {
    int32_t Font = 0;          // font index
    int32_t Color = 0;         // colour value
    uint8_t Outline = 0;
    int32_t OutlineColor = 0;  // 24-bit RGB
    int32_t Para = 0;          // paragraph format index

    TKQRunAttrs &Run() { return *this; }
    const TKQRunAttrs &Run() const { return *this; }
    bool operator==(const TKQRunAttrs &) const = default;
};

// One laid-out line; its run attributes are those in force at the line start.
struct TKQLineInfo : TKQRunAttrs {
    int32_t StartCell = 0;      // logical index of the first cell
    int32_t Width = 0;          // with the paragraph indent, without character spacing
    int32_t Height = 0;         // Ascent + Descent
    int32_t Ascent = 0;
    int32_t Descent = 0;
    int32_t CellCount = 0;      // with the cell that ended the line
    int32_t WordCount = 0;
    uint32_t EndCell = 0xFF000001;  // the cell that ended the line
    uint16_t Flags = 0;

    bool operator==(const TKQLineInfo &) const = default;
};

// One laid-out page. The carried state says where and with which attributes
// the page begins before it is laid out, and where the next page begins after.
struct TKQPageInfo : TKQRunAttrs {
    std::vector<TKQLineInfo> Lines;
    int32_t NextStart = 0;  // logical index
    uint8_t ParagraphStart = 0;

    int Count() const { return int(Lines.size()); }
    bool operator==(const TKQPageInfo &) const = default;
};

// Everything besides the cells that a layout reads (TKQEdit::LayoutInputs).
using TKQLayoutInputs = std::array<uint32_t, 14>;

// What the page list was laid out from: its inputs, the text's length, and
// how much of that text every edit since has left alone: its first SameHead
// cells and its last SameTail cells. A new layout after an edit lays out
// again only between them, and only from the same inputs; no copy of the
// text is needed to find where an edit was.
struct TKQLayoutBasis {
    TKQLayoutInputs Inputs{};
    int32_t Length = 0;
    int32_t SameHead = 0;
    int32_t SameTail = 0;
    bool Valid = false;
};

// What the last layout changed since the layout before it. Cells: in the
// new text the cells before From are the old ones, those from To on are the
// old ones moved by Shift, and those between are new. Pages: those before
// PageHead are the old ones, alike and at the same places; those from
// PageTail on are the old ones from OldPageTail on, their cells moved by
// Shift; those between were laid out anew. Whole: anything may have changed
// (another text, other fonts or page settings). Each layout has a Serial of
// its own, so one that fires two signals is taken once.
struct TKQTextChange {
    bool Whole = true;
    int32_t From = 0, To = 0, Shift = 0;
    int32_t PageHead = 0, PageTail = 0, OldPageTail = 0;
    uint32_t Serial = 0;
};

// Moves the page's cell positions (its lines' starts and its end) by shift.
void ShiftPage(TKQPageInfo &page, int32_t shift);

// The editor's page list.
struct TKQTextInfo {
    std::vector<TKQPageInfo> Pages;

    int Count() const { return int(Pages.size()); }
    void Clear() { Pages.clear(); }
};

// The working record of one walk (layout, painting, caret location, hit test).
struct TKQLineState : TKQRunAttrs {
    const TKQView *View = nullptr;  // the window's geometry; none: a page at the default place
    uint8_t Options = 0;
    int32_t AvailWidth = 0;
    int32_t RemainingHeight = 0;  // 0: not yet known
    int32_t Page = 0;
    int32_t LineSpacing = 0;
    int32_t Cell = 0;             // physical index
    int32_t X = 0;
    int32_t Y = 0;
    uint16_t Flags = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Ascent = 0;
    int32_t Descent = 0;
    int32_t CellCount = 0;
    int32_t WordCount = 0;
    uint32_t EndCell = 0xFF000001;
    int32_t EndIndex = 0;         // physical index of the first cell after the line
    int32_t HitX = 0;
    int32_t Result = 0;           // hit Y (hit test); cell index (caret location, find cell)
    // dlVisitCells: called with the state at each visible cell (X at the
    // cell, the attributes in force), the cell's code and the top it is
    // drawn at.
    const std::function<void(const TKQLineState &, uint32_t cell, int64_t top)> *Visit = nullptr;
};

// What a walk measures and draws with: the font selected through the
// editor's font list and, while painting, the painter and the brush colour.
class TKQCanvas {
public:
    explicit TKQCanvas(const TKQEdit &edit, QPainter *painter = nullptr);

    // Selects font index of the font list (the default font for an index
    // outside it); the painter, if any, takes it too.
    void SelectFont(int32_t index);
    const QFont &Font() const { return FFont; }
    QPainter *Painter() const { return FPainter; }

    QColor Brush;  // the back colour of the cell last coloured
    // The editing view's break marks may run into the gap beside the page:
    // Page is the painter's clip, Marks where a mark that leaves it is drawn.
    struct TMarkClip {
        QRect Page;
        QRegion Marks;
        QRect Drawn;  // the marks that left the page
    };
    std::optional<TMarkClip> MarkClip;

private:
    const TKQEdit &FEdit;
    QPainter *FPainter;
    std::vector<QFont> FFonts;  // made on first use, by index
    std::vector<bool> FMade;
    QFont FFont;
    int32_t FIndex = -1;
};
