/*
 * A modeless symbol picker built on a fixed table of Basic Multilingual Plane blocks.
 * DefaultUnicodeBlocks turns that table into named blocks once. TSymbolGridMap places the shown
 * codes of the enabled blocks end to end, Columns cells to a row. TSymbolGrid paints those cells,
 * scrolls by whole rows and keeps one selected cell, announcing each change through signals.
 * TInsertSymbolDlg wires a block combo box, a check list for choosing blocks, a magnifier panel
 * and an Insert button, which sends the selected code to the host's active symbol target. The
 * enabled flags are read from "\Unicode" in the constructor, before the check list is filled, and
 * written back in the destructor.
 */
#include "textedit/widgets/insertsymboldlg.h"

#include "foundation/utilit.h"
#include "platform/settings.h"
#include "textedit/kqcaret.h"
#include "textedit/widgets/insertdlgs.h"
#include "textedit/widgets/kqeditview.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

// ---- Unicode blocks ----------------------------------------------------------

namespace {

// BlockFirst and BlockLast bound the whole block, ShownFirst and ShownLast the codes the grid
// shows from it, and Enabled is the default the stored settings override.
struct BlockRange {
    char16_t BlockFirst, BlockLast, ShownFirst, ShownLast;
    bool Enabled;
};

// The blocks of the Basic Multilingual Plane as Unicode 4.0 has them, with the
// codes the picker offers and whether a new user sees them.
constexpr BlockRange BlockRanges[UnicodeBlockCount] = {
        {0x0000, 0x007F, 0x0020, 0x007F, true},  // 0 "Basic Latin"
        {0x0080, 0x00FF, 0x00A1, 0x00FF, true},  // 1 "Latin-1 Supplement"
        {0x0100, 0x017F, 0x0100, 0x017F, true},  // 2 "Latin Extended-A"
        {0x0180, 0x024F, 0x0180, 0x0236, true},  // 3 "Latin Extended-B"
        {0x0250, 0x02AF, 0x0250, 0x02AF, true},  // 4 "IPA Extensions"
        {0x02B0, 0x02FF, 0x02B0, 0x02FF, true},  // 5 "Spacing Modifier Letters"
        {0x0300, 0x036F, 0x0300, 0x036F, true},  // 6 "Combining Diacritical Marks"
        {0x0370, 0x03FF, 0x0374, 0x03FB, true},  // 7 "Greek and Coptic"
        {0x0400, 0x04FF, 0x0400, 0x04F9, true},  // 8 "Cyrillic"
        {0x0500, 0x052F, 0x0500, 0x050F, false},  // 9 "Cyrillic Supplementary"
        {0x0530, 0x058F, 0x0531, 0x058A, false},  // 10 "Armenian"
        {0x0590, 0x05FF, 0x0591, 0x05F4, true},  // 11 "Hebrew"
        {0x0600, 0x06FF, 0x0600, 0x06FF, true},  // 12 "Arabic"
        {0x0700, 0x074F, 0x0700, 0x074F, false},  // 13 "Syriac"
        {0x0780, 0x07BF, 0x0780, 0x07B1, false},  // 14 "Thaana"
        {0x0900, 0x097F, 0x0901, 0x0970, false},  // 15 "Devanagari"
        {0x0980, 0x09FF, 0x0981, 0x09FA, false},  // 16 "Bengali"
        {0x0A00, 0x0A7F, 0x0A01, 0x0A74, false},  // 17 "Gurmukhi"
        {0x0A80, 0x0AFF, 0x0A81, 0x0AF1, false},  // 18 "Gujarati"
        {0x0B00, 0x0B7F, 0x0B01, 0x0B71, false},  // 19 "Oriya"
        {0x0B80, 0x0BFF, 0x0B82, 0x0BFA, false},  // 20 "Tamil"
        {0x0C00, 0x0C7F, 0x0C01, 0x0C6F, false},  // 21 "Telugu"
        {0x0C80, 0x0CFF, 0x0C82, 0x0CEF, false},  // 22 "Kannada"
        {0x0D00, 0x0D7F, 0x0D02, 0x0D6F, false},  // 23 "Malayalam"
        {0x0D80, 0x0DFF, 0x0D82, 0x0DF4, false},  // 24 "Sinhala"
        {0x0E00, 0x0E7F, 0x0E01, 0x0E5B, false},  // 25 "Thai"
        {0x0E80, 0x0EFF, 0x0E81, 0x0EDD, false},  // 26 "Lao"
        {0x0F00, 0x0FFF, 0x0F00, 0x0FCF, false},  // 27 "Tibetan"
        {0x1000, 0x109F, 0x1000, 0x1059, false},  // 28 "Myanmar"
        {0x10A0, 0x10FF, 0x10A0, 0x10FB, false},  // 29 "Georgian"
        {0x1100, 0x11FF, 0x1100, 0x11F9, false},  // 30 "Hangul Jamo"
        {0x1200, 0x137F, 0x1200, 0x137C, false},  // 31 "Ethiopic"
        {0x13A0, 0x13FF, 0x13A0, 0x13F4, false},  // 32 "Cherokee"
        {0x1400, 0x167F, 0x1401, 0x1676, false},  // 33 "Unified Canadian Aboriginal Syllabics"
        {0x1680, 0x169F, 0x1680, 0x169C, false},  // 34 "Ogham"
        {0x16A0, 0x16FF, 0x16A0, 0x16F0, false},  // 35 "Runic"
        {0x1700, 0x171F, 0x1700, 0x1714, false},  // 36 "Tagalog"
        {0x1720, 0x173F, 0x1720, 0x1736, false},  // 37 "Hanunoo"
        {0x1740, 0x175F, 0x1740, 0x1753, false},  // 38 "Buhid"
        {0x1760, 0x177F, 0x1760, 0x1773, false},  // 39 "Tagbanwa"
        {0x1780, 0x17FF, 0x1780, 0x17F9, false},  // 40 "Khmer"
        {0x1800, 0x18AF, 0x1800, 0x18A9, false},  // 41 "Mongolian"
        {0x1900, 0x194F, 0x1900, 0x194F, false},  // 42 "Limbu"
        {0x1950, 0x197F, 0x1950, 0x1974, false},  // 43 "Tai Le"
        {0x19E0, 0x19FF, 0x19E0, 0x19FF, false},  // 44 "Khmer Symbols"
        {0x1D00, 0x1D7F, 0x1D00, 0x1D6B, false},  // 45 "Phonetic Extensions"
        {0x1E00, 0x1EFF, 0x1E00, 0x1EF9, true},  // 46 "Latin Extended Additional"
        {0x1F00, 0x1FFF, 0x1F00, 0x1FFE, false},  // 47 "Greek Extended"
        {0x2000, 0x206F, 0x2010, 0x2057, true},  // 48 "General Punctuation"
        {0x2070, 0x209F, 0x2070, 0x208E, true},  // 49 "Superscripts and Subscripts"
        {0x20A0, 0x20CF, 0x20A0, 0x20B1, true},  // 50 "Currency Symbols"
        {0x20D0, 0x20FF, 0x20D0, 0x20EA, false},  // 51 "Combining Diacritical Marks for Symbols"
        {0x2100, 0x214F, 0x2100, 0x214B, true},  // 52 "Letterlike Symbols"
        {0x2150, 0x218F, 0x2153, 0x2183, true},  // 53 "Number Forms"
        {0x2190, 0x21FF, 0x2190, 0x21FF, true},  // 54 "Arrows"
        {0x2200, 0x22FF, 0x2200, 0x22FF, true},  // 55 "Mathematical Operators"
        {0x2300, 0x23FF, 0x2300, 0x23D0, true},  // 56 "Miscellaneous Technical"
        {0x2400, 0x243F, 0x2400, 0x2426, false},  // 57 "Control Pictures"
        {0x2440, 0x245F, 0x2440, 0x244A, false},  // 58 "Optical Character Recognition"
        {0x2460, 0x24FF, 0x2460, 0x24FF, false},  // 59 "Enclosed Alphanumerics"
        {0x2500, 0x257F, 0x2500, 0x257F, true},  // 60 "Box Drawing"
        {0x2580, 0x259F, 0x2580, 0x259F, true},  // 61 "Block Elements"
        {0x25A0, 0x25FF, 0x25A0, 0x25FF, true},  // 62 "Geometric Shapes"
        {0x2600, 0x26FF, 0x2600, 0x26A1, true},  // 63 "Miscellaneous Symbols"
        {0x2700, 0x27BF, 0x2701, 0x27BE, false},  // 64 "Dingbats"
        {0x27C0, 0x27EF, 0x27D0, 0x27EB, false},  // 65 "Miscellaneous Mathematical Symbols-A"
        {0x27F0, 0x27FF, 0x27F0, 0x27FF, false},  // 66 "Supplemental Arrows-A"
        {0x2800, 0x28FF, 0x2800, 0x28FF, false},  // 67 "Braille Patterns"
        {0x2900, 0x297F, 0x2900, 0x297F, false},  // 68 "Supplemental Arrows-B"
        {0x2980, 0x29FF, 0x2980, 0x29FF, false},  // 69 "Miscellaneous Mathematical Symbols-B"
        {0x2A00, 0x2AFF, 0x2A00, 0x2AFF, false},  // 70 "Supplemental Mathematical Operators"
        {0x2B00, 0x2BFF, 0x2B00, 0x2B0D, false},  // 71 "Miscellaneous Symbols and Arrows"
        {0x2E80, 0x2EFF, 0x2E80, 0x2EF3, false},  // 72 "CJK Radicals Supplement"
        {0x2F00, 0x2FDF, 0x2F00, 0x2FD5, false},  // 73 "Kangxi Radicals"
        {0x2FF0, 0x2FFF, 0x2FF0, 0x2FFB, false},  // 74 "Ideographic Description Characters"
        {0x3000, 0x303F, 0x3000, 0x303F, false},  // 75 "CJK Symbols and Punctuation"
        {0x3040, 0x309F, 0x3041, 0x309F, false},  // 76 "Hiragana"
        {0x30A0, 0x30FF, 0x30A0, 0x30FF, false},  // 77 "Katakana"
        {0x3100, 0x312F, 0x3105, 0x312C, false},  // 78 "Bopomofo"
        {0x3130, 0x318F, 0x3131, 0x318E, false},  // 79 "Hangul Compatibility Jamo"
        {0x3190, 0x319F, 0x3190, 0x319F, false},  // 80 "Kanbun"
        {0x31A0, 0x31BF, 0x31A0, 0x31B7, false},  // 81 "Bopomofo Extended"
        {0x31F0, 0x31FF, 0x31F0, 0x31FF, false},  // 82 "Katakana Phonetic Extensions"
        {0x3200, 0x32FF, 0x3200, 0x32FE, false},  // 83 "Enclosed CJK Letters and Months"
        {0x3300, 0x33FF, 0x3300, 0x33FF, false},  // 84 "CJK Compatibility"
        {0x3400, 0x4DBF, 0x3400, 0x4DB5, false},  // 85 "CJK Unified Ideographs Extension A"
        {0x4DC0, 0x4DFF, 0x4DC0, 0x4DFF, false},  // 86 "Yijing Hexagram Symbols"
        {0x4E00, 0x9FAF, 0x4E00, 0x9FA5, false},  // 87 "CJK Unified Ideographs"
        {0xA000, 0xA48F, 0xA000, 0xA48C, false},  // 88 "Yi Syllables"
        {0xA490, 0xA4CF, 0xA490, 0xA4C6, false},  // 89 "Yi Radicals"
        {0xAC00, 0xD7AF, 0xAC00, 0xD7A3, false},  // 90 "Hangul Syllables"
        {0xD800, 0xDBFF, 0x0000, 0x0000, false},  // 91 "High Surrogate Area"
        {0xDC00, 0xDFFF, 0x0000, 0x0000, false},  // 92 "Low Surrogate Area"
        {0xE000, 0xF8FF, 0xE000, 0xF8FF, true},  // 93 "Private Use Area"
        {0xF900, 0xFAFF, 0xF900, 0xFA6A, false},  // 94 "CJK Compatibility Ideographs"
        {0xFB00, 0xFB4F, 0xFB00, 0xFB4F, true},  // 95 "Alphabetic Presentation Forms"
        {0xFB50, 0xFBFF, 0xFB50, 0xFDFD, true},  // 96 "Arabic Presentation Forms-A"
        {0xFE00, 0xFE0F, 0x0000, 0x0000, false},  // 97 "Variation Selectors"
        {0xFE20, 0xFE2F, 0xFE20, 0xFE23, false},  // 98 "Combining Half Marks"
        {0xFE30, 0xFE4F, 0xFE30, 0xFE4F, false},  // 99 "CJK Compatibility Forms"
        {0xFE50, 0xFE6F, 0xFE50, 0xFE6B, false},  // 100 "Small Form Variants"
        {0xFE70, 0xFEFF, 0xFE70, 0xFEFC, true},  // 101 "Arabic Presentation Forms-B"
        {0xFF00, 0xFFEF, 0xFF01, 0xFFEE, false},  // 102 "Halfwidth and Fullwidth Forms"
        {0xFFF0, 0xFFFF, 0xFFFC, 0xFFFD, true},  // 103 "Specials"
};

}  // namespace

// Built once, on the first call, as a function-local static. Each name is the resource id
// SBlockBasicLatin plus the table index, so those string ids must run in the same order as
// BlockRanges.
const std::array<TUnicodeBlock, UnicodeBlockCount> &DefaultUnicodeBlocks()
{
    static const std::array<TUnicodeBlock, UnicodeBlockCount> blocks = [] {
        std::array<TUnicodeBlock, UnicodeBlockCount> result{};
        for (int i = 0; i < UnicodeBlockCount; ++i) {
            const BlockRange &r = BlockRanges[i];
            result[size_t(i)] = {ResStringId(SBlockBasicLatin + i), r.BlockFirst, r.BlockLast,
                                 r.ShownFirst, r.ShownLast, r.Enabled};
        }
        return result;
    }();
    return blocks;
}

// FEnds[i] is the number of cells through item i. For example, blocks showing 96 and then 95 codes
// give FEnds {96, 191} and FCells 191. An empty block list gives no cells and an empty FEnds.
TSymbolGridMap::TSymbolGridMap(std::vector<int> blocks) : FBlocks(std::move(blocks))
{
    const auto &table = DefaultUnicodeBlocks();
    for (int b : FBlocks) {
        FCells += table[size_t(b)].ShownCount();
        FEnds.push_back(FCells);
    }
}

// A linear search for the first item whose running end lies past k. With FEnds {96, 191}, k 95
// gives 0, k 96 gives 1, and any k past the end (500, say) also gives the last item, 1. An empty
// map gives -1.
int TSymbolGridMap::ItemOfCell(int k) const
{
    for (size_t i = 0; i < FEnds.size(); ++i)
        if (FEnds[i] > k)
            return int(i);
    return int(FEnds.size()) - 1;
}

// Returns the end of the previous item, so with FEnds {96, 191} item 1 starts at cell 96. Item 0
// and any negative item start at 0. An item past the last one is clamped and gives the total cell
// count.
int TSymbolGridMap::FirstCellOfItem(int i) const
{
    return i <= 0 || FEnds.empty() ? 0 : FEnds[size_t(std::min<int>(i, int(FEnds.size()))) - 1];
}

// Offsets into the item's shown range. With FEnds {96, 191}, cell 100 is item 1, four cells past
// its first cell 96, so the result is that block's ShownFirst + 4. An empty map yields 0.
char16_t TSymbolGridMap::CodeOfCell(int k) const
{
    const int i = ItemOfCell(k);
    if (i < 0)
        return 0;
    const TUnicodeBlock &b = DefaultUnicodeBlocks()[size_t(FBlocks[size_t(i)])];
    return char16_t(b.ShownFirst + (k - FirstCellOfItem(i)));
}

// Inserts one UTF-16 unit at the caret through InsertText, then calls Changed so the view redraws
// and stays current.
void TEditViewSymbolTarget::InsertChar(char16_t code)
{
    InsertText(FView.Edit(), QString(QChar(code)));
    FView.Changed();
}

// ---- The grid ----------------------------------------------------------------

TSymbolGrid::TSymbolGrid(QWidget *parent) : QAbstractScrollArea(parent)
{
    // The width is fixed to exactly Columns cells plus the scroll bar and frame, so nothing ever
    // scrolls sideways. The vertical bar counts rows, not pixels.
    setObjectName(QStringLiteral("DrawGrid1"));
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setTracking(true);
    setFrameShape(QFrame::StyledPanel);
    const int width = TSymbolGridMap::Columns * CellSize + verticalScrollBar()->sizeHint().width() +
                      2 * frameWidth();
    setFixedWidth(width);
    setMinimumHeight(8 * CellSize + 2 * frameWidth());
}

void TSymbolGrid::ResetGlyphCache()
{
    // Read again when a cell next asks: the picker is made at start-up and
    // may never be shown.
    FGlyphs.clear();
}

// The glyph table is filled lazily. After a reset, the first call loads the raw font and a
// 65536-byte status table. In each byte, 0x80 means the code has been checked and bit 1 means the
// font has a glyph for it, so each code is asked of the font only once. An invalid raw font makes
// every code blank.
bool TSymbolGrid::HasGlyph(char16_t code)
{
    if (FGlyphs.empty()) {
        QFont font = this->font();
        // Only the font itself answers, never a fallback.
        font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::NoFontMerging));
        FRawFont = QRawFont::fromFont(font);
        FGlyphs.assign(65536, 0);
    }
    uint8_t &status = FGlyphs[code];
    if (!(status & 0x80))
        status = uint8_t(0x80 | (FRawFont.isValid() && FRawFont.supportsCharacter(QChar(code)) ? 1 : 0));
    return status & 1;
}

// A new font makes the cached answers stale, so they are dropped and the cells repainted.
void TSymbolGrid::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        ResetGlyphCache();
        viewport()->update();
    }
    QAbstractScrollArea::changeEvent(event);
}

// The map is stored by value. The bar range is updated first so the scroll position fits the new
// row count. A selection that no longer exists moves to the last cell; with an empty map FSelected
// is left as it was.
void TSymbolGrid::SetMap(const TSymbolGridMap &map)
{
    FMap = map;
    UpdateBar();
    if (FMap.CellCount() > 0 && !FMap.ValidCell(FSelected))
        FSelected = FMap.CellCount() - 1;
    viewport()->update();
}

int TSymbolGrid::TopRow() const
{
    return verticalScrollBar()->value();
}

// Counts only whole rows, and never less than one, so the bar range and page step stay positive on
// a tiny viewport.
int TSymbolGrid::VisibleRows() const
{
    return std::max(1, viewport()->height() / CellSize);
}

// The maximum lets the last row rest at the bottom. For example, 50 rows with 12 visible give a
// range of 0 to 38, and a map shorter than the view gives 0 to 0.
void TSymbolGrid::UpdateBar()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, std::max(0, FMap.RowCount() - VisibleRows()));
    bar->setPageStep(VisibleRows());
    bar->setSingleStep(1);
}

void TSymbolGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateBar();
}

// The result is in viewport coordinates. Rows above the top row get a negative y. For example,
// cell 2*Columns+3 with TopRow 1 sits in column 3, one row down.
QRect TSymbolGrid::CellRect(int k) const
{
    const int column = k % TSymbolGridMap::Columns, row = k / TSymbolGridMap::Columns;
    return QRect(column * CellSize, (row - TopRow()) * CellSize, CellSize, CellSize);
}

// Does nothing when the row is already on screen. Otherwise the row becomes the top row, capped at
// the bar maximum so the end of the grid still fills the view.
void TSymbolGrid::ScrollToRow(int row)
{
    if (row >= TopRow() && row < TopRow() + VisibleRows())
        return;
    verticalScrollBar()->setValue(std::min(row, verticalScrollBar()->maximum()));
}

// Out-of-range cells are clamped, so callers may pass past-the-end or negative values. The view
// scrolls as little as needed: a row above the view becomes the top row, and a row below it
// becomes the bottom row. SelectionChanged is emitted even when the cell did not change.
void TSymbolGrid::Select(int k)
{
    if (FMap.CellCount() == 0)
        return;
    k = std::clamp(k, 0, FMap.CellCount() - 1);
    const int row = k / TSymbolGridMap::Columns;
    // This must be set before the scroll below, because setValue calls scrollContentsBy. That call
    // would otherwise see the old cell off screen and move the selection itself.
    FSelected = k;
    if (row < TopRow())
        verticalScrollBar()->setValue(row);
    else if (row >= TopRow() + VisibleRows())
        verticalScrollBar()->setValue(row - VisibleRows() + 1);
    viewport()->update();
    emit SelectionChanged();
}

// Qt calls this whenever the bar value changes, including when the user drags the bar. An
// off-screen selection moves to the same column of the nearest visible edge row, clamped to the
// last cell. For example, scrolling down past row 3 with TopRow becoming 10 selects row 10 in the
// same column.
void TSymbolGrid::scrollContentsBy(int, int)
{
    // The selected row stays on screen, in its column.
    const int row = FSelected / TSymbolGridMap::Columns, column = FSelected % TSymbolGridMap::Columns;
    const int top = TopRow(), bottom = top + VisibleRows() - 1;
    if (FMap.CellCount() > 0 && (row < top || row > bottom)) {
        FSelected = std::min((row < top ? top : bottom) * TSymbolGridMap::Columns + column,
                             FMap.CellCount() - 1);
        emit SelectionChanged();
    }
    viewport()->update();
}

// Paints VisibleRows + 1 rows so that a partly visible row at the bottom is filled too. Each cell
// draws only its right and bottom grid lines, which is enough to form the full lattice.
void TSymbolGrid::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    const QPalette &pal = palette();
    p.fillRect(viewport()->rect(), pal.color(QPalette::Base));
    p.setFont(font());
    const int first = TopRow() * TSymbolGridMap::Columns;
    const int last = first + (VisibleRows() + 1) * TSymbolGridMap::Columns;
    // Cells after the end of the last block stay empty.
    const int validEnd = FMap.CellCount();
    for (int k = first; k < last; ++k) {
        const QRect r = CellRect(k);
        // With an empty map there is no real selection, so nothing is highlighted.
        const bool selected = k == FSelected && validEnd > 0;
        if (selected)
            p.fillRect(r, pal.color(QPalette::Highlight));
        p.setPen(pal.color(QPalette::Midlight));
        p.drawLine(r.topRight(), r.bottomRight());
        p.drawLine(r.bottomLeft(), r.bottomRight());
        if (k >= validEnd)
            continue;
        const char16_t code = FMap.CodeOfCell(k);
        // A code the font lacks leaves its cell blank, but it stays selectable and still shows the
        // highlight.
        if (!HasGlyph(code))
            continue;
        p.setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
        p.drawText(r, Qt::AlignCenter, QString(QChar(code)));
    }
}

// Any button selects the cell under the pointer. A click below the last cell is clamped to the
// last cell by Select. Only the left button raises the magnifier, through LeftPressed.
void TSymbolGrid::mousePressEvent(QMouseEvent *event)
{
    setFocus();
    const QPoint pos = event->position().toPoint();
    const int column = pos.x() / CellSize, row = TopRow() + pos.y() / CellSize;
    if (column >= 0 && column < TSymbolGridMap::Columns && pos.y() >= 0)
        Select(row * TSymbolGridMap::Columns + column);
    if (event->button() == Qt::LeftButton)
        emit LeftPressed();
}

void TSymbolGrid::leaveEvent(QEvent *event)
{
    QAbstractScrollArea::leaveEvent(event);
    // The dialog hides the magnifier on this signal.
    emit Left();
}

// Movement is done in cell numbers and left to Select to clamp. Down, PageDown and End past the
// last cell stop on it. Up on the first row stays put. PageUp never goes above the selected
// column's first-row cell. Home and End move within the row, or to the grid's ends with Ctrl.
void TSymbolGrid::keyPressEvent(QKeyEvent *event)
{
    const int columns = TSymbolGridMap::Columns;
    const int column = FSelected % columns;
    switch (event->key()) {
    // Left on the first column goes to the end of the row above, Right on the
    // last to the start of the row below: cells simply follow each other.
    case Qt::Key_Left: Select(std::max(0, FSelected - 1)); break;
    case Qt::Key_Right: Select(FSelected + 1); break;
    case Qt::Key_Up: Select(FSelected >= columns ? FSelected - columns : FSelected); break;
    case Qt::Key_Down: Select(FSelected + columns); break;
    case Qt::Key_PageUp: Select(std::max(column, FSelected - VisibleRows() * columns)); break;
    case Qt::Key_PageDown: Select(FSelected + VisibleRows() * columns); break;
    case Qt::Key_Home: Select(event->modifiers() & Qt::ControlModifier ? 0 : FSelected - column); break;
    case Qt::Key_End:
        Select(event->modifiers() & Qt::ControlModifier ? FMap.CellCount() - 1
                                                          : FSelected - column + columns - 1);
        break;
    // Unhandled keys go to the base class, so the dialog still gets keys such as Escape.
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
}

// ---- The dialog ----------------------------------------------------------------

namespace {

// The settings key shared by LoadSettings and SaveSettings.
const QString UnicodeKey = QStringLiteral("\\Unicode");

// PaintBox1: the selected character, large.
class TMagnifiedSymbol : public QWidget {
public:
    // Shares the grid's font and glyph cache, so it shows exactly the glyphs the grid shows. The
    // dialog sets Code before each update.
    TMagnifiedSymbol(TSymbolGrid &grid, QWidget *parent) : QWidget(parent), FGrid(grid)
    {
        setObjectName(QStringLiteral("PaintBox1"));
    }
    char16_t Code = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!FGrid.HasGlyph(Code))
            return;
        QPainter p(this);
        QFont font = FGrid.font();
        // The pixel size is two thirds of the widget height, leaving a margin inside the frame.
        font.setPixelSize(height() * 2 / 3);
        p.setFont(font);
        p.setPen(palette().color(QPalette::Text));
        p.drawText(rect(), Qt::AlignCenter, QString(QChar(Code)));
    }

private:
    TSymbolGrid &FGrid;
};

// Side of the square magnifier panel. The magnified widget sits 1 pixel inside it so the box frame
// stays visible.
constexpr int MagnifiedSize = 44;

}  // namespace

TInsertSymbolDlg::TInsertSymbolDlg(IActiveTextWindow &host, QWidget *parent)
    : QDialog(parent), FHost(host), FBlocks(DefaultUnicodeBlocks())
{
    setObjectName(QStringLiteral("InsertSymbolDlg"));
    setWindowTitle(QStringLiteral("Insert Symbol"));
    // Stays above the editor windows while the user keeps typing in them, since the dialog is
    // modeless.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(false);

    Label1 = new QLabel(QStringLiteral("Subset"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setMaxVisibleItems(16);
    Label1->setBuddy(ComboBox1);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("Customize"));
    SpeedButton1->setCheckable(true);
    DrawGrid1 = new TSymbolGrid(this);
    // Asks for at least 12 rows, more than the grid's own minimum of 8.
    DrawGrid1->setMinimumHeight(12 * TSymbolGrid::CellSize + 2 * DrawGrid1->frameWidth());
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    btnInsert = new QPushButton(QStringLiteral("Insert"), this);
    btnInsert->setObjectName(QStringLiteral("btnInsert"));
    // With Close as the default button, Enter in the dialog closes it rather than inserting a
    // symbol.
    btnInsert->setAutoDefault(false);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);

    // Laid over the grid while Customize is down.
    CheckListBox1 = new QListWidget(this);
    CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
    CheckListBox1->hide();
    // The filter closes the customize list when the pointer leaves it.
    CheckListBox1->installEventFilter(this);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Box);
    Panel1->setAutoFillBackground(true);
    Panel1->setBackgroundRole(QPalette::Base);
    // Mouse clicks pass through the magnifier to the grid cell beneath it.
    Panel1->setAttribute(Qt::WA_TransparentForMouseEvents);
    Panel1->resize(MagnifiedSize, MagnifiedSize);
    FMagnified = new TMagnifiedSymbol(*DrawGrid1, Panel1);
    FMagnified->setGeometry(Panel1->rect().adjusted(1, 1, -1, -1));
    Panel1->hide();

    auto *top = new QHBoxLayout;
    top->addWidget(Label1);
    top->addWidget(ComboBox1, 1);
    top->addWidget(SpeedButton1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(Label2, 1);
    bottom->addWidget(btnInsert);
    bottom->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(DrawGrid1, 1);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // activated fires only for the user's choices. Programmatic index changes elsewhere are also
    // blocked, so they do not loop back into ChooseBlock.
    connect(ComboBox1, &QComboBox::activated, this, [this](int item) { ChooseBlock(item); });
    connect(DrawGrid1, &TSymbolGrid::SelectionChanged, this, [this] { UpdateSelectionDisplay(); });
    connect(DrawGrid1, &TSymbolGrid::LeftPressed, this, [this] { ShowMagnifier(true); });
    // The magnified cell follows its cell when the grid scrolls.
    connect(DrawGrid1->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (Panel1->isVisible())
            UpdateSelectionDisplay();
    });
    connect(DrawGrid1, &TSymbolGrid::Left, this, [this] { ShowMagnifier(false); });
    connect(SpeedButton1, &QToolButton::toggled, this, [this](bool on) { SetCustomize(on); });
    // FRebuilding stops setCheckState during the initial fill from rebuilding the list once per
    // item.
    connect(CheckListBox1, &QListWidget::itemChanged, this, [this] {
        if (!FRebuilding)
            RebuildBlockList();
    });
    connect(btnInsert, &QPushButton::clicked, this, [this] { InsertSelected(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    // Must run before the check list is filled, so that the items show the stored states rather
    // than the table defaults.
    LoadSettings();
    FRebuilding = true;
    for (int i = 0; i < UnicodeBlockCount; ++i) {
        const TUnicodeBlock &b = FBlocks[size_t(i)];
        if (!b.Offered())
            continue;
        auto *item = new QListWidgetItem(LoadResString(b.Name), CheckListBox1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(b.Enabled ? Qt::Checked : Qt::Unchecked);
        // The item keeps the block's table index, since only offered blocks get an item and list
        // rows therefore differ from table indices.
        item->setData(Qt::UserRole, i);
    }
    FRebuilding = false;
    CheckListBox1->setCurrentRow(0);
    // Builds the first combo list and grid map from the checked items.
    RebuildBlockList();
}

TInsertSymbolDlg::~TInsertSymbolDlg()
{
    // Every change to the block choice is kept only through this final save.
    SaveSettings();
}

// Reads in table order and stops at the first missing value. A key that SaveSettings wrote, which
// holds every block, is therefore read in full, while an absent key leaves all the defaults.
void TInsertSymbolDlg::LoadSettings()
{
    const RegistryKey key(UnicodeKey);
    for (TUnicodeBlock &b : FBlocks) {
        const QString name = LoadResString(b.Name);
        // The first value missing ends the reading; the rest keep their defaults.
        if (!key.ValueExists(name))
            break;
        b.Enabled = key.ReadBool(name, b.Enabled);
    }
}

void TInsertSymbolDlg::SaveSettings() const
{
    RegistryKey key(UnicodeKey);
    for (const TUnicodeBlock &b : FBlocks)
        key.WriteBool(LoadResString(b.Name), b.Enabled);
    key.Flush();
}

void TInsertSymbolDlg::ShowDialog()
{
    show();
    raise();
    activateWindow();
    DrawGrid1->setFocus();
}

// The block holding the selection is taken before anything changes. Enabled flags and the combo
// list are then rebuilt from the check list, and the combo item data is the table index. For
// example, if the selection is in Arabic and Hebrew is unchecked, the same cell number now lands
// in a later block, so the view jumps to Arabic's start. If Arabic itself is unchecked, the view
// jumps to the start of the block now under the cell.
void TInsertSymbolDlg::RebuildBlockList()
{
    const int oldBlock = DrawGrid1->Map().CellCount() > 0
                             ? DrawGrid1->Map().Blocks()[size_t(DrawGrid1->Map().ItemOfCell(DrawGrid1->Selected()))]
                             : -1;
    std::vector<int> listed;
    for (int i = 0; i < CheckListBox1->count(); ++i) {
        const QListWidgetItem *item = CheckListBox1->item(i);
        const int b = item->data(Qt::UserRole).toInt();
        FBlocks[size_t(b)].Enabled = item->checkState() == Qt::Checked;
        if (FBlocks[size_t(b)].Enabled)
            listed.push_back(b);
    }
    {
        const QSignalBlocker block(ComboBox1);
        ComboBox1->clear();
        for (int b : listed)
            ComboBox1->addItem(LoadResString(FBlocks[size_t(b)].Name), b);
    }
    // Unchecking every block leaves an empty map, which clears the label and disables Insert.
    const TSymbolGridMap map(listed);
    DrawGrid1->SetMap(map);
    if (map.CellCount() == 0) {
        UpdateSelectionDisplay();
        return;
    }
    const int newBlock = listed[size_t(map.ItemOfCell(DrawGrid1->Selected()))];
    if (oldBlock >= 0 && newBlock != oldBlock) {
        // The block the user was in moved: go to its start, or to the start of
        // the block now under the cell when it went.
        const auto it = std::find(listed.begin(), listed.end(), oldBlock);
        ChooseBlock(it != listed.end() ? int(it - listed.begin()) : map.ItemOfCell(DrawGrid1->Selected()));
    } else {
        UpdateSelectionDisplay();
    }
}

// Ignores items outside the combo list. The block's first row is made the top row before
// selecting, so the block is shown from its start rather than with its first row at the bottom.
void TInsertSymbolDlg::ChooseBlock(int item)
{
    const TSymbolGridMap &map = DrawGrid1->Map();
    if (item < 0 || item >= int(map.Blocks().size()))
        return;
    const int k = map.FirstCellOfItem(item);
    DrawGrid1->ScrollToRow(k / TSymbolGridMap::Columns);
    DrawGrid1->Select(k);
    UpdateSelectionDisplay();
    DrawGrid1->viewport()->update();
}

char16_t TInsertSymbolDlg::SelectedCode() const
{
    return DrawGrid1->Map().CodeOfCell(DrawGrid1->Selected());
}

// Keeps everything that describes the selection in step: the combo item, the hex code label, the
// magnifier's code and its position. The panel is placed centred on the selected cell in dialog
// coordinates even while hidden, so it appears in the right place when shown.
void TInsertSymbolDlg::UpdateSelectionDisplay()
{
    const TSymbolGridMap &map = DrawGrid1->Map();
    if (map.CellCount() == 0) {
        Label2->setText(QString());
        btnInsert->setEnabled(false);
        Panel1->hide();
        return;
    }
    btnInsert->setEnabled(true);
    const char16_t code = SelectedCode();
    {
        const QSignalBlocker block(ComboBox1);
        // The blocker stops this programmatic change from emitting the combo's change signals.
        ComboBox1->setCurrentIndex(map.ItemOfCell(DrawGrid1->Selected()));
    }
    Label2->setText(QStringLiteral("Unicode: ") + WordToHex(code, false));
    auto *magnified = static_cast<TMagnifiedSymbol *>(FMagnified);
    magnified->Code = code;
    // Centred over the selected cell.
    const QRect cell = DrawGrid1->CellRect(DrawGrid1->Selected());
    const QPoint centre = DrawGrid1->viewport()->mapTo(this, cell.center());
    Panel1->move(centre - QPoint(MagnifiedSize / 2, MagnifiedSize / 2));
    Panel1->raise();
    FMagnified->update();
}

// The magnifier is shown only when there is a cell to show. It is repositioned before it becomes
// visible.
void TInsertSymbolDlg::ShowMagnifier(bool show)
{
    if (show && DrawGrid1->Map().CellCount() > 0) {
        UpdateSelectionDisplay();
        Panel1->show();
        Panel1->raise();
    } else {
        Panel1->hide();
    }
}

// The list is laid exactly over the grid. The button is set with its signal blocked, so closing
// the list from code does not call this method a second time.
void TInsertSymbolDlg::SetCustomize(bool on)
{
    if (on) {
        CheckListBox1->setGeometry(DrawGrid1->geometry());
        CheckListBox1->show();
        CheckListBox1->raise();
        CheckListBox1->setFocus();
    } else {
        CheckListBox1->hide();
    }
    if (SpeedButton1->isChecked() != on) {
        const QSignalBlocker block(SpeedButton1);
        SpeedButton1->setChecked(on);
    }
}

// Does nothing with an empty map. When no window offers a symbol target, nothing is inserted, but
// focus still returns to the grid. An insertion the editor refuses shows its message over this
// dialog.
void TInsertSymbolDlg::InsertSelected()
{
    if (DrawGrid1->Map().CellCount() == 0)
        return;
    if (ISymbolTarget *target = FHost.ActiveSymbolTarget()) {
        const char16_t code = SelectedCode();
        RunRefusableEdit(this, [&] { target->InsertChar(code); });
    }
    DrawGrid1->setFocus();
}

void TInsertSymbolDlg::closeEvent(QCloseEvent *event)
{
    // Hides the overlays, so the dialog opens next time with the grid alone in view.
    ShowMagnifier(false);
    SetCustomize(false);
    QDialog::closeEvent(event);
}

void TInsertSymbolDlg::mousePressEvent(QMouseEvent *event)
{
    // A click on the dialog outside the grid hides the magnifier.
    ShowMagnifier(false);
    QDialog::mousePressEvent(event);
}

bool TInsertSymbolDlg::eventFilter(QObject *watched, QEvent *event)
{
    // The pointer leaving the list closes customize mode. The event is still passed on to the base
    // filter.
    if (watched == CheckListBox1 && event->type() == QEvent::Leave)
        SetCustomize(false);
    return QDialog::eventFilter(watched, event);
}
