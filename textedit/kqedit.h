#pragma once
// TKQEdit: the text message document. The text is one sequence of 32-bit text
// cells in a gap buffer whose gap is the caret: characters, breaks and tabs
// are cells; every attribute is a format cell that holds until the next cell
// of its kind; pictures and live fields are object cells that index the
// document's object lists (kqobjs.h).
//
// The class is headless (QtGui only): the text window wraps it in a view, and
// the send path and the schedule window use it without any window. Line and
// page layout, painting, the files, undo and the editing commands build on it.
#include "foundation/datetimefmt.h"
#include "foundation/kqcolor.h"
#include "textedit/kqhistory.h"
#include "textedit/kqlayout.h"
#include "textedit/kqobjs.h"
#include "textedit/pageprops.h"

#include <QObject>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

// ---- Text cells ------------------------------------------------------------

using TKQCell = uint32_t;

// Cells with high word 0xFF00.
constexpr TKQCell kcEndSentinel = 0xFF000000;  // both ends of the buffer, never inside the text
constexpr TKQCell kcNoCell = 0xFF000001;       // layout only: a line that recorded no end cell
constexpr TKQCell kcLineBreak = 0xFF000002;
constexpr TKQCell kcPageBreak = 0xFF000003;
constexpr TKQCell kcTab = 0xFF000004;
// High words of the format and object cells; the low word is the value.
constexpr TKQCell kcFont = 0xFF010000;          // index in the font list
constexpr TKQCell kcColor = 0xFF020000;         // sign colour 0..32, or kcCustomColor | pair index
constexpr TKQCell kcPicture = 0xFF030000;       // index in the picture list
constexpr TKQCell kcTimeField = 0xFF040000;     // index in the time formats
constexpr TKQCell kcTempField = 0xFF050000;     // index in the sensor formats
constexpr TKQCell kcCountdown = 0xFF060000;     // index in the countdown list
constexpr TKQCell kcParaFormat = 0xFF070000;    // index in the paragraph formats
constexpr TKQCell kcOutline = 0xFF080000;       // 0 off, 1 on
constexpr TKQCell kcOutlineColorLo = 0xFF090000;  // bits 0..15 of the outline colour
constexpr TKQCell kcOutlineColorHi = 0xFF0A0000;  // bits 16..23
constexpr TKQCell kcCustomColor = 0x8000;       // colour value bit: a custom fore/back pair

// The sign colour index that stands for the caret's custom pair.
constexpr int32_t CustomColorCode = 26;

constexpr TKQCell CellKind(TKQCell cell) { return cell & 0xFFFF0000u; }
constexpr uint32_t CellValue(TKQCell cell) { return cell & 0xFFFFu; }

constexpr bool IsCharCell(TKQCell cell) { return (cell >> 24) != 0xFF; }
constexpr bool IsHardBreak(TKQCell cell)
{
    return cell == kcEndSentinel || cell == kcLineBreak || cell == kcPageBreak;
}
constexpr bool IsObjectCell(TKQCell cell)
{
    return CellKind(cell) >= kcPicture && CellKind(cell) <= kcCountdown;
}
constexpr bool IsFormatCell(TKQCell cell)
{
    const TKQCell k = CellKind(cell);
    return k == kcFont || k == kcColor || k == kcParaFormat || k == kcOutline ||
           k == kcOutlineColorLo || k == kcOutlineColorHi;
}
// Characters, tabs and object cells: what takes a place on the page.
constexpr bool IsContentCell(TKQCell cell)
{
    return IsCharCell(cell) || cell == kcTab || IsObjectCell(cell);
}
// Inserted framed by the caret attributes (pictures and format cells go in bare).
constexpr bool IsStyledCell(TKQCell cell)
{
    return IsCharCell(cell) || cell == kcTab || cell == kcLineBreak || cell == kcPageBreak ||
           (CellKind(cell) >= kcTimeField && CellKind(cell) <= kcCountdown);
}

// The attributes in force at a cell.
struct TKQAttrState {
    TKQCell Cell = 0;          // the cell at which the scan stopped
    int32_t Font = 0;          // font index
    int32_t Color = 0;         // colour value (bit 15: custom pair index)
    uint8_t Outline = 0;
    int32_t OutlineColor = 0;  // 24-bit RGB
};

// A range of cells in logical indexes, Lo <= Hi.
struct TKQRange {
    int32_t Lo = 1, Hi = 1;
};

// The caret attributes of an editor, kept while something inserts with others.
struct TKQCaretAttributes {
    explicit TKQCaretAttributes(const class TKQEdit &edit);
    void Restore(TKQEdit &edit) const;

    TKQFont Font;
    int32_t Color, ColorIndex;
    TColor Fore, Back;
    uint8_t Outline;
    int32_t OutlineColor;
};

// ---- The document ----------------------------------------------------------

class TKQEdit : public QObject {
    Q_OBJECT

public:
    static constexpr int32_t GrowStep = 1024;

    explicit TKQEdit(QObject *owner = nullptr);
    ~TKQEdit() override;
    TKQEdit(const TKQEdit &) = delete;
    TKQEdit &operator=(const TKQEdit &) = delete;

    // -- Gap buffer. Cells[0] and Cells[Capacity - 1] hold the end sentinel;
    // 1 <= GapStart <= GapEnd <= Capacity - 1; the text is
    // Cells[1 .. GapStart - 1] then Cells[GapEnd .. Capacity - 2].
    std::vector<TKQCell> Cells;
    int32_t Capacity = 0;
    int32_t GapStart = 1;  // physical index of the first gap cell: the caret
    int32_t GapEnd = 1;    // physical index of the first cell after the gap
    int32_t SelAnchor = 0; // logical index of the selection's other end; 0 for none
    // Between SelAnchor and the caret, held within the text (a file may
    // leave the anchor anywhere); empty at the caret without a selection.
    TKQRange SelectedRange() const;

    // -- Caret attributes (every insertion uses them).
    TKQFont SelectedFont;
    int32_t SelectedColor = 0;     // 0..32; CustomColorCode with a custom pair
    int32_t CustomColorIndex = 0;  // the caret's pair in the text colour list
    TColor CustomForeColor = clRed;
    TColor CustomBackColor = clBlack;
    uint8_t SelectedOutline = 0;
    int32_t SelectedOutlineColor = 255;

    // -- Document settings (defaults of a new document).
    int32_t FileVersion = 1;
    TColor BackgroundColor = 0;
    int32_t PageWidth = 100;
    int32_t PageHeight = 100;
    uint8_t HorzAlign = 1;  // left
    uint8_t VertAlign = 5;  // top
    int32_t CharSpace = 0;
    int32_t TabSize = 32;
    bool WordWrap = true;
    uint8_t RunningDirection = 0;
    bool Modified = false;


    // -- Line and page layout (kqlayout.cpp). The page list is rebuilt from
    // scratch by every Reformat; UpdateLayout lays out again only the part
    // an edit changed, with the same result.
    TKQTextInfo TextInfo;
    // Rebuilds the page list; fires OnContentChange.
    void Reformat();
    // The cells the layout that fired OnContentChange found changed.
    const TKQTextChange &LastChange() const { return FLastChange; }
    virtual void FormatPage(TKQCanvas &canvas, TKQPageInfo &page);
    virtual void FormatLine(TKQCanvas &canvas, TKQLineState &state);
    // Geometry of the state's page and options.
    TKQRect GetPageRect(const TKQLineState &state) const;
    int32_t GetAvailWidth(const TKQLineState &state) const;
    int32_t GetAvailHeight(const TKQLineState &state) const;
    int32_t GetContentLeft(const TKQLineState &state) const;
    int32_t GetContentRight(const TKQLineState &state) const;
    int32_t GetContentTop(const TKQLineState &state) const;
    int32_t GetContentBottom(const TKQLineState &state) const;
    int32_t GetFirstLineTop(const TKQLineState &state) const;
    // The spacing after line lineIndex (a negative index: the mean spacing).
    int32_t GetLineSpacing(const TKQLineState &state, int lineIndex) const;
    // Of the prepared line in state.
    int32_t GetLineLeft(const TKQLineState &state) const;
    int32_t GetVisibleCellCount(const TKQLineState &state) const;
    int32_t GetCellGap(const TKQLineState &state, int i) const;
    int32_t GetWordGap(const TKQLineState &state, int i) const;
    // Loads line lineIndex of state.Page into state.
    void PrepareLine(TKQLineState &state, int lineIndex);

    // -- Painting (kqpaint.cpp); the view's geometry places the page, none
    // puts it where a window-less walk has it.
    // Paints page (background and picture even when it does not exist);
    // drawn, if given, gets the bounds of all it painted.
    virtual bool PaintPage(uint8_t options, QPainter &painter, int32_t page, const TKQView *view = nullptr,
                           QRect *drawn = nullptr);
    // Walks the prepared line in state in one of the modes dlCells .. dlVisitCells.
    virtual void DrawLine(int mode, TKQCanvas &canvas, TKQLineState &state);
    virtual void DrawCell(TKQCanvas &canvas, int32_t x, int32_t top, int32_t lineTop, int32_t lineHeight,
                          TKQCell cell, const TCellMetrics &metrics, bool outline, TColor outlineColor);
    // Page at 1:1 into bitmap (PageWidth x PageHeight, or wider for the live
    // fields of a running page); false for no such page.
    bool RenderPage(QImage &bitmap, int32_t page, int32_t width = 0);
    // The selected cells of the caret's page (copy to the clipboard as a picture).
    bool RenderSelectionPage(QImage &bitmap);
    // Places state (Page set) on cell cellIndex of line lineIndex: Cell, X, Y.
    void PositionInPage(TKQLineState &state, int32_t lineIndex, int32_t cellIndex);

    // -- Sign page export (embedded.cpp): the body of page n of the ".emb"
    // page file. User-interface thread only.
    void ExportPage(int32_t page, TStreamWriter &stream);
    // The glyph tables of the last page exported with live fields: the next
    // pages' fields alike copy them. Dropped after the last page.
    std::shared_ptr<class TGlyphTables> ExportGlyphTables;

    // -- Owned objects.
    TKQFontList FontList;
    TKQBitmapList BitmapList;
    TKQTimeFormats TimeFormats;
    TKQTempFormats TempFormats;
    TKQDecounterList DecounterList;
    TKQParaFormats ParaFormats;
    TKQTextColorList TextColorList;
    TKQColor KQColor;
    TKQBitmap BackgroundPicture;
    // The background picture as painted: decoded once, again when it changes.
    const QImage &BackgroundImage() { return FBackgroundImage.Of(BackgroundPicture); }

    // "Now" for live fields; the wall clock unless replaced (tests).
    std::function<TDateTime()> NowFunc;
    TDateTime CurrentTime() const;
    // The time that time and countdown fields are measured and shown at: the
    // time of the last layout or field refresh, so that every line of the
    // layout and every paint between two refreshes agree.
    TDateTime FieldsNow() const { return FFieldsNow; }

    // -- Positions.
    int32_t LogicalIndex(int32_t p) const
    {
        return p >= GapEnd ? GapStart + (p - GapEnd) : std::min(p, GapStart);
    }
    int32_t PhysicalIndex(int32_t l) const { return l < GapStart ? l : l + (GapEnd - GapStart); }
    // Number of text cells.
    int32_t TextLength() const { return (GapStart - 1) + (Capacity - 1 - GapEnd); }

    // -- Buffer primitives.
    // Capacity += 1024; the text after the gap moves to the new end.
    void GrowGap();
    // Grows in whole steps of 1024 until the gap holds count cells.
    void GrowGapFor(qsizetype count);
    // Moves the caret to physical index p; result: the number of cells moved.
    int32_t MoveGap(int32_t p);
    // Reads the cell at p and steps over it (never past the end sentinel);
    // the gap is jumped.
    void NextCell(int32_t &p, TKQCell &cell) const;
    void PrevCell(int32_t &p, TKQCell &cell) const;
    // The value of the nearest cell of kind's kind before p, or 0.
    uint32_t FindPrevFormat(int32_t p, TKQCell kind) const;
    // Cells away from the caret (paragraph cells): inserted before, replaced
    // or removed at physical p; the caret and SelAnchor stay on the cells
    // they stood at.
    void InsertCellAt(int32_t p, TKQCell cell);
    void ReplaceCellAt(int32_t p, TKQCell cell);
    void EraseCellAt(int32_t p);

    // -- Insertion at the caret.
    // Writes cell before the caret as it stands, with no clean-up.
    void PutInGap(TKQCell cell);
    void InsertChars(const QString &s);
    void InsertFormatCell(TKQCell cell);
    void InsertStyledText(const QString &s);
    void InsertStyledCell(TKQCell cell);
    // Clean-up after a format cell was inserted at the caret; true when the
    // cell before the caret was a format cell.
    bool RemoveRedundantFormat();
    // Deletes the cells between SelAnchor and the caret keeping the look of
    // the text after them; SelAnchor becomes 0.
    void DeleteSelection();
    // Sets one attribute (a format cell) over the selection, or at the caret
    // without one.
    void ApplyFormatToSelection(TKQCell cell);
    // Gives the next line cell the attribute: the cells of its kind in the run
    // of format cells round the caret go, cell stands before the caret unless
    // the text before already has that value, and the text after the next
    // line cell keeps the value it had.
    void SetFormatAtCaret(TKQCell cell);

    // -- Attribute queries.
    int32_t GetStateAt(int32_t p, TKQAttrState &state) const;
    int32_t GetStateBefore(int32_t p, TKQAttrState &state) const;
    // Line cells from the smaller to the larger logical index; negative when a < b.
    int32_t CountVisibleBetween(int32_t a, int32_t b) const;
    int32_t MoveByVisible(int32_t p, int32_t n) const;

    // -- Classification that depends on the document.
    static bool IsVisibleOrBreak(TKQCell cell)
    {
        return IsContentCell(cell) || cell == kcLineBreak || cell == kcPageBreak;
    }
    bool IsWrapSpace(TKQCell cell) const { return WordWrap && (cell == 32 || cell == kcTab); }
    bool IsWordBreak(TKQCell cell) const;

    // -- Measuring. dc is the font selected for the cell (the font in force).
    virtual void GetCellMetrics(int flags, const QFont &dc, bool outline, TCellMetrics &metrics,
                                TKQCell cell);
    // The heights a content cell other than a picture takes on its line on a
    // turned sign: those of "H" in the font in force, or a character's own
    // where its turned glyph is higher, so that it is drawn whole within its
    // line. Upright, such a cell is as high as "H", which the walks measure
    // where the font or the outline changes.
    void GetTurnedCellHeights(const QFont &dc, bool outline, TCellMetrics &metrics, TKQCell cell);

    // -- Objects.
    void InsertPicture(const QImage &bitmap);
    // Refuses a format the sign cannot take (ETimeFormatTooLong) and, as
    // InsertCountdownField does for its own words, a text the ANSI code page
    // cannot hold (EConvertError naming the character); nothing is inserted.
    void InsertTimeField(const TKQTimeFormat &field);
    void InsertTempField(const TKQTempFormat &field);
    void InsertCountdownField(const TKQDecounter &field);
    bool HasFieldTimer() const { return FFieldTimer != nullptr; }
    // A second passed: the lines whose time or countdown fields show another
    // text now are laid out again, and the pages painted again (Invalidated);
    // true when a field shows another text.
    bool RefreshFields();

    // -- Document.
    void ResetBuffer();
    void Clear();
    // Lays the pages out again after a change: from the paragraph of the
    // first changed cell until the pages meet the old ones again, and the
    // lines whose time fields show another text now; fires OnContentChange.
    void UpdateLayout();

    // -- Page settings besides those above, running text and typing mode.
    int32_t MarginLeft = 0;
    int32_t MarginRight = 0;
    int32_t MarginTop = 0;
    int32_t MarginBottom = 0;
    int32_t LineSpace = 0;
    int32_t OffsetX = 0;
    int32_t OffsetY = 0;
    bool RunningMode = false;
    int32_t RunningWidth = 0;   // a page beyond the laid-out ones while running left
    int32_t RunningHeight = 0;  // ... while running up
    bool OverwriteMode = false;
    // Every change goes through the history.
    TKQHistory History{*this};

    // -- Setters for the code round the document (files, commands, page
    // settings): it changes the document only through its methods.
    void SetSelAnchor(int32_t anchor) { SelAnchor = anchor; }
    void SetModified(bool modified) { Modified = modified; }
    void SetOverwriteMode(bool on) { OverwriteMode = on; }
    void SetFileVersion(int32_t version) { FileVersion = version; }
    void SetBackgroundPicture(const TKQBitmap &picture) { BackgroundPicture = picture; }
    // The page background and the drawing colour's default background.
    void SetBackgroundColor(TColor value);
    // Takes every field but TextColor and announces the change; no new layout.
    void SetPageProperties(const TPageProperties &pp);
    // Running text; each lays the text out again.
    void SetRunningMode(bool on);
    void SetRunningWidth(int32_t w);
    void SetRunningHeight(int32_t h);
    // Caret attributes: stored only; no cells are inserted and no event fires.
    // For the custom colour code the pair is found in (or added to) the text
    // colour list.
    void SetCaretFont(const TKQFont &font) { SelectedFont = font; }
    void SetCaretColor(int32_t code, TColor fore, TColor back);
    void SetCaretOutline(uint8_t outline) { SelectedOutline = outline; }
    void SetCaretOutlineColor(int32_t color) { SelectedOutlineColor = color; }

signals:
    // Page settings were set.
    void OnPagePropChange(const TPageProperties &pageProp);
    // The text was laid out again.
    void OnContentChange();
    // The caret's font, colour (index, custom fore and back), outline flag or
    // outline colour changed.
    void OnFontChange(const TKQFont &font);
    void OnColorChange(int32_t color, TColor foreColor, TColor backColor);
    void OnOutLineChange(uint8_t outline);
    void OnOutLineColorChange(int32_t outlineColor);
    // A field timer tick: time and countdown fields show a new time.
    void Invalidated();

private:
    TKQDecodedPicture FBackgroundImage;
    const TKQPageInfo *PageOf(const TKQLineState &state) const;
    // Lays page out again from line fromLine, keeping the lines before it.
    void FormatPageFrom(TKQCanvas &canvas, TKQPageInfo &page, int fromLine);
    void FormatLines(TKQCanvas &canvas, TKQPageInfo &page, TKQLineState &s);
    // The page the caret stands on when the text ends on a full page.
    void AddEndPage();
    // The page settings that break lines and pages, the sign's placement and
    // the count of font changes (turned characters, and a font installed
    // since, measure otherwise): a layout from other inputs is redone whole.
    TKQLayoutInputs LayoutInputs() const;
    // The text now becomes what the next layout's edits are counted from;
    // result: the cells changed since the last one.
    TKQTextChange KeepLayoutBasis();
    // Every change to the text narrows what the last layout's text and this
    // one still share: the cells before sameHead (a count from the start) and
    // the last sameTail cells are as they were.
    void NoteChange(int32_t sameHead, int32_t sameTail);
    // What goes into the gap is new text between them.
    void NoteGap();
    // Remove the cell at physical p before, or after, the gap.
    void EraseBeforeGap(int32_t p);
    void EraseAfterGap(int32_t p);
    // The incremental part of UpdateLayout; false when only a new layout
    // from scratch will do.
    bool RelayoutEdit();
    // Lays the pages out again from line line of page page, keeping the
    // lines before, until a page ends where an old one ended, alike, at or
    // after logical sameFrom; the old pages from there on move by shift.
    // The cells from changedFrom on changed (none when it is past the text).
    void RelayoutFrom(size_t page, size_t line, int32_t sameFrom, int32_t shift, int32_t changedFrom);
    // The pages a layout pass left as they were: the first Head and the
    // last Tail of the OldCount pages it began with.
    struct TPagesKept {
        int32_t OldCount = 0, Head = 0, Tail = 0;
    };
    TPagesKept FPagesKept;
    void BeginLayoutPass();
    // The pass's change: its cells, and the pages its relayouts kept.
    void EndLayoutPass(TKQTextChange cells);
    // Brings the time fields to the time now: the lines that measured a field
    // whose text changed are laid out again. True when a field's text changed.
    bool MoveFieldsNow();
    // The text a time or countdown field cell shows at now.
    QString ClockFieldText(TKQCell cell, TDateTime now) const;
    int32_t ScanParagraph(int32_t p, int32_t para) const;
    int32_t ParagraphIndent(int32_t para, bool first) const;
    int32_t TabWidth(int32_t fromLineStart) const;
    bool InSelection(int32_t p) const;
    void SetCellColors(TKQCanvas &canvas, TKQLineState &state, int32_t p);
    void WalkPageLines(int mode, TKQCanvas &canvas, TKQLineState &state);

    void StartFieldTimer();
    // Inserts the caret's font, colour, outline and outline colour cells;
    // result: the attributes the text after the caret showed.
    TKQAttrState InsertCaretAttributes();
    // Puts the attributes back in force after inserted text, with clean-up.
    void RestoreAttributes(const TKQAttrState &state);

    QTimer *FFieldTimer = nullptr;
    TDateTime FFieldsNow = 0;
    TKQLayoutBasis FLayoutBasis;
    TKQTextChange FLastChange;
    // Character measures by font, kept for the editor's life: a new layout
    // after every keystroke measures each character of the text again.
    std::unique_ptr<class TCharMetricsCache> FCharMetrics;
    // The last value of each attribute kind (font to outline colour) before
    // every FormatMarkStep-th cell: finding the attributes in force walks
    // back to the nearest mark, not to the start of a long text, and no
    // further than it walks in a text of a few lines. Built as far as asked;
    // a change drops the marks after it.
    static constexpr int32_t FormatMarkStep = 32, FormatMarkKinds = 11;
    using TFormatMark = std::array<uint32_t, FormatMarkKinds>;
    mutable std::vector<TFormatMark> FFormatMarks;  // mark k: logical cells 1 .. (k + 1) * step
    mutable int32_t FFormatMarksValid = 0;
    // Makes the first count marks valid.
    void BuildFormatMarks(int32_t count) const;
};
