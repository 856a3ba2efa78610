// Page settings: the record, get and set, the running-text sizes, indents,
// the paragraph cell, style toggles and overwrite mode.
#include "textedit/editcmds.h"
#include "textedit/embedded.h"
#include "textedit/pageprops.h"
#include "tests/textedit/editorcells.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

// Reads the signed 32-bit value stored at a byte offset by giving a reader only the four bytes at
// that offset, so the check depends on the record's layout and not on what the reader has read
// before.
int32_t I32At(const QByteArray &b, int offset)
{
    TBoundedReader r(b.mid(offset, 4));
    return r.ReadI32();
}

// A fresh editor reports a 100 by 100 page, zero margins, spacing and offsets, no background
// colour, alignments 1 and 5, options 1 and tab size 32.
TEST(PageProperties, NewEditorDefaults)
{
    TKQEdit e;
    TPageProperties pp;
    pp.TextColor = 7;  // not the editor's: left as it was
    GetPageProperties(e, pp);
    EXPECT_EQ(pp.PageWidth, 100);
    EXPECT_EQ(pp.PageHeight, 100);
    EXPECT_EQ(pp.MarginLeft + pp.MarginRight + pp.MarginTop + pp.MarginBottom, 0);
    EXPECT_EQ(pp.BkgndColor, 0);
    EXPECT_EQ(pp.HorzAlign, 1);
    EXPECT_EQ(pp.VertAlign, 5);
    EXPECT_EQ(pp.CharSpace, 0);
    EXPECT_EQ(pp.LineSpace, 0);
    EXPECT_EQ(pp.Options, 1);
    EXPECT_EQ(pp.TabSize, 32);
    EXPECT_EQ(pp.OffsetX, 0);
    EXPECT_EQ(pp.OffsetY, 0);
    EXPECT_EQ(pp.TextColor, 7);
}

// The saved record is 60 bytes. Thirteen 32-bit fields sit at fixed offsets, the two alignments
// are single bytes at 32 and 33, and Options is a single byte at 44. The bytes after each
// single-byte group are written as zeros.
TEST(PageProperties, RecordFieldsAtTheirOffsets)
{
    TPageProperties pp;
    pp.PageWidth = 1;
    pp.PageHeight = 2;
    pp.MarginLeft = 3;
    pp.MarginRight = 4;
    pp.MarginTop = 5;
    pp.MarginBottom = 6;
    pp.BkgndColor = 0x00ABCDEF;
    pp.TextColor = 0x8003;
    pp.HorzAlign = 4;
    pp.VertAlign = 6;
    pp.CharSpace = -7;
    pp.LineSpace = -8;
    pp.Options = 1;
    pp.TabSize = 9;
    pp.OffsetX = -10;
    pp.OffsetY = 11;
    TStreamWriter w;
    pp.SaveToStream(w);
    const QByteArray b = w.Data();
    // The size is asserted before any byte is indexed, so a shorter record fails here rather than
    // reading past the buffer.
    ASSERT_EQ(b.size(), 60);
    // Every value differs from the others, so a field written at the wrong offset shows up as a
    // mismatch. The negative values check that the fields are signed.
    const std::pair<int, int32_t> fields[] = {{0, 1},   {4, 2},           {8, 3},    {12, 4},
                                              {16, 5},  {20, 6},          {24, 0x00ABCDEF},
                                              {28, 0x8003}, {36, -7},     {40, -8},  {48, 9},
                                              {52, -10}, {56, 11}};
    for (auto [offset, value] : fields)
        EXPECT_EQ(I32At(b, offset), value) << offset;
    EXPECT_EQ(uint8_t(b[32]), 4);
    EXPECT_EQ(uint8_t(b[33]), 6);
    // Bytes 34 and 35 fill out the 32-bit word that holds the two alignment bytes.
    EXPECT_EQ(b.mid(34, 2), QByteArray(2, 0));
    EXPECT_EQ(uint8_t(b[44]), 1);
    EXPECT_EQ(b.mid(45, 3), QByteArray(3, 0));

    // Reserved bytes are ignored on reading.
    QByteArray damaged = b;
    // Only the reserved bytes are changed. The loaded record still equals the saved one, and AtEnd
    // shows that loading consumed exactly the 60 bytes.
    damaged[34] = 'x';
    damaged[46] = 'y';
    TPageProperties back;
    TBoundedReader r(damaged);
    back.LoadFromStream(r);
    EXPECT_EQ(back, pp);
    EXPECT_TRUE(r.AtEnd());
}

// SetPageProperties applies the record and emits OnPagePropChange once with the record as its
// first argument, but leaves Modified false. ChangePageProperties does the same work and also
// marks the editor modified.
TEST(PageProperties, SetAnnouncesAndChangeMarksModified)
{
    TKQEdit e;
    QSignalSpy spy(&e, &TKQEdit::OnPagePropChange);
    TPageProperties pp;
    pp.PageWidth = 160;
    pp.Options = 0;
    pp.TextColor = 12;
    pp.BkgndColor = 0x0000FF;
    SetPageProperties(e, pp);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].value<TPageProperties>().PageWidth, 160);
    EXPECT_EQ(e.PageWidth, 160);
    // Options 0 turns word wrap off.
    EXPECT_FALSE(e.WordWrap);
    // BkgndColor becomes the editor's default back colour.
    EXPECT_EQ(e.KQColor.DefaultBack, 0x0000FF);
    EXPECT_FALSE(e.Modified);

    TPageProperties back;
    GetPageProperties(e, back);
    // GetPageProperties does not report TextColor, so the value set earlier is copied over before
    // comparing the whole record.
    back.TextColor = pp.TextColor;
    EXPECT_EQ(back, pp);

    pp.TabSize = 8;
    ChangePageProperties(e, pp);
    EXPECT_TRUE(e.Modified);
    EXPECT_EQ(e.TabSize, 8);
    EXPECT_EQ(spy.count(), 2);
}

// A single byte of picture data is enough for the editor to count as having a background picture.
TEST(PageProperties, BackgroundPicture)
{
    TKQEdit e;
    EXPECT_FALSE(HasBackgroundPicture(e));
    e.BackgroundPicture.Data = QByteArray(1, 'x');
    EXPECT_TRUE(HasBackgroundPicture(e));
}

// ---- Running text ----------------------------------------------------------

struct TLine {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Ascent = 0;
    int32_t Descent = 0;
    // Bits that describe how the line ends, combined as in the cases of the tests below.
    uint16_t Flags = 0;
    int32_t CellCount = 0;
};
struct TPage {
    std::vector<TLine> Lines;
};

// The width is measured to the end of the 40-wide last line, and the flags of that line add a
// distance. A page break adds the page width: 42 + 96 = 138. A line break adds half of it: 42 + 48
// = 90. When the text ends or the page is full, nothing is added.
TEST(RunningText, PageWidthByTheEndOfThePage)
{
    TKQEdit e;
    e.PageWidth = 96;
    e.CharSpace = 1;
    const TLine narrow{20, 10, 8, 2, 0};
    const struct {
        uint16_t lastFlags;
        int32_t width;
    } cases[] = {
        {0x0004 | 0x0001, 42},  // the text ends there
        {0x0002 | 0x0001, 138}, // page break
        {0x0001, 90},           // line break
        {0x0000, 42},           // the page is full
    };
    for (const auto &c : cases) {
        // One page holding two lines, the narrow one first, so the case's flags are on the last
        // line.
        const std::vector<TPage> pages{{{narrow, TLine{40, 10, 8, 2, c.lastFlags}}}};
        EXPECT_EQ(GetRunningPageWidth(e, pages, 0), c.width) << c.lastFlags;
    }
}

// The Part's width where it holds all the page draws; otherwise as far as
// the page draws (a live field wider than the page, ink past the last
// glyph's advance), with the distance the page's ending asks for after it.
TEST(RunningText, PageWidthHoldsAllThePageDraws)
{
    TKQEdit e;
    e.PageWidth = 96;
    e.CharSpace = 1;
    const struct {
        int32_t lineWidth;
        uint16_t lastFlags;
        int64_t drawnRight;
        int32_t width;
    } cases[] = {
        {40, 0x0005, 0, 42},        // nothing beyond the line
        {40, 0x0005, 42, 42},       // the spacing and the gap hold it
        {40, 0x0005, 50, 50},       // a back colour past the glyph
        {64, 0x0005, 200, 200},     // a clock wider than the page
        {64, 0x0003, 200, 296},     // ... before a page break
        {64, 0x0001, 200, 248},     // ... before a line break
        {0, 0x0005, 0, 96},         // nothing drawn: the page's width
        {0, 0x0005, 30, 30},        // a field on a line of no width
    };
    // The drawn right edge replaces the line's width when it is larger, and the ending distance is
    // added after it. For example, 200 + 96 = 296 and 200 + 48 = 248. With nothing drawn and a
    // line of no width, the width falls back to the page width of 96.
    for (const auto &c : cases) {
        const std::vector<TPage> pages{{{TLine{c.lineWidth, 10, 8, 2, c.lastFlags, 2}}}};
        EXPECT_EQ(GetRunningPageWidth(e, pages, 0, c.drawnRight), c.width)
            << c.lineWidth << " " << c.lastFlags << " " << c.drawnRight;
    }
}

// Sums that would pass INT32_MAX are clamped to it. A line just under INT32_MAX plus a 4096 page
// break would overflow. So would three lines of height 0x40000000 plus spacing, which add up to
// more than 3·2^30.
TEST(RunningText, HugeRunningPagesStopAtTheLargestSizeInsteadOfWrapping)
{
    TKQEdit e;
    e.PageWidth = 4096;
    e.CharSpace = 8;
    e.LineSpace = 8;
    const std::vector<TPage> wide{{{TLine{INT32_MAX - 4, 10, 8, 2, 0x0002}}}};
    EXPECT_EQ(GetRunningPageWidth(e, wide, 0), INT32_MAX);
    const std::vector<TPage> tall{{std::vector<TLine>(3, TLine{10, 0x40000000, 8, 2, 0})}};
    EXPECT_EQ(GetRunningPageHeight(e, tall, 0), INT32_MAX);
}

// A page with no lines, or with only a zero-width text-end line, takes the page's own size, and so
// does any index outside the pages, whether 2 or -1. Running mode adds one more page: its width is
// RunningWidth when RunningDirection is 0, and its height is RunningHeight when the direction is
// 1.
TEST(RunningText, EmptyPagesAndPagesBeyond)
{
    TKQEdit e;
    e.PageWidth = 96;
    e.PageHeight = 16;
    e.RunningWidth = 500;
    e.RunningHeight = 300;
    const std::vector<TPage> pages{{}, {{TLine{0, 0, 0, 0, 0x0004}}}};
    EXPECT_EQ(GetRunningPageWidth(e, pages, 0), 96);
    EXPECT_EQ(GetRunningPageWidth(e, pages, 1), 96);
    EXPECT_EQ(GetRunningPageHeight(e, pages, 0), 16);
    EXPECT_EQ(GetRunningPageWidth(e, pages, 2), 96);
    EXPECT_EQ(GetRunningPageHeight(e, pages, -1), 16);
    EXPECT_EQ(GetPageCount(e, pages), 2);

    SetRunningMode(e, true);
    EXPECT_EQ(GetRunningPageWidth(e, pages, 2), 500);
    EXPECT_EQ(GetRunningPageHeight(e, pages, 2), 16);
    EXPECT_EQ(GetPageCount(e, pages), 3);
    e.RunningDirection = 1;
    EXPECT_EQ(GetRunningPageWidth(e, pages, 2), 96);
    EXPECT_EQ(GetRunningPageHeight(e, pages, 2), 300);
}

// The functions also accept pages given as vectors of owning pointers.
TEST(RunningText, PageHeightAndTallestLine)
{
    TKQEdit e;
    e.LineSpace = 2;
    // Items may be owning pointers too.
    std::vector<std::vector<std::unique_ptr<TLine>>> pages(2);
    pages[0].push_back(std::make_unique<TLine>(TLine{5, 10, 8, 2, 0}));
    pages[0].push_back(std::make_unique<TLine>(TLine{5, 10, 7, 3, 0}));
    pages[0].push_back(std::make_unique<TLine>(TLine{5, 10, 6, 4, 0}));
    pages[1].push_back(std::make_unique<TLine>(TLine{5, 12, 9, 3, 0}));
    pages[1].push_back(std::make_unique<TLine>(TLine{5, 12, 10, 2, 0}));
    EXPECT_EQ(GetRunningPageHeight(e, pages, 0), 37);
    // The tallest line is searched across all pages. Page 1 holds two 12-high lines, and the first
    // of them supplies the ascent and descent. With no pages the height is 0.
    const TTallestLine t = GetTallestLine(pages);
    EXPECT_EQ(t.Height, 12);
    EXPECT_EQ(t.Ascent, 9);  // the first of equal heights
    EXPECT_EQ(t.Descent, 3);
    EXPECT_EQ(GetMaxLineHeight(pages), 12);
    EXPECT_EQ(GetTallestLine(std::vector<TPage>{}).Height, 0);
}

// These overloads take the editor's own laid-out pages from TextInfo and give the same results as
// passing TextInfo.Pages directly. Running mode adds one page past TextInfo.Count(), and that page
// is RunningWidth wide.
TEST(RunningText, TheEditorsOwnPages)
{
    TKQEdit e;
    e.InsertStyledText(QStringLiteral("ab"));
    e.InsertStyledCell(kcPageBreak);
    e.InsertStyledText(QStringLiteral("c"));
    e.UpdateLayout();
    const int laid = e.TextInfo.Count();
    ASSERT_GE(laid, 2);
    EXPECT_EQ(GetPageCount(e), laid);
    EXPECT_EQ(GetRunningPageWidth(e, 0), GetRunningPageWidth(e, e.TextInfo.Pages, 0));
    EXPECT_EQ(GetRunningPageHeight(e, 1), GetRunningPageHeight(e, e.TextInfo.Pages, 1));
    EXPECT_GT(GetMaxLineHeight(e), 0);
    EXPECT_EQ(GetTallestLine(e).Height, GetMaxLineHeight(e));
    e.RunningWidth = 321;
    SetRunningMode(e, true);
    EXPECT_EQ(GetPageCount(e), e.TextInfo.Count() + 1);
    EXPECT_EQ(GetRunningPageWidth(e, e.TextInfo.Count()), 321);
}

// A scrolling page is as wide as the text is drawn on it, character spacing
// included: the sign slides the page by that width, and a shorter one would
// cut the last letters off every page.
TEST(RunningText, AScrollingPageIsAsWideAsItsTextIsDrawn)
{
    for (const int32_t charSpace : {-4, -2, -1, 0, 1, 3, 8}) {
        TKQEdit e;
        e.PageWidth = 128;
        e.PageHeight = 32;
        e.CharSpace = charSpace;
        e.SelectedFont = TKQFont(QStringLiteral("Times New Roman"), 1, 0, 12);
        e.InsertStyledText(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
        e.InsertStyledCell(kcLineBreak);
        e.InsertStyledText(QStringLiteral("MWM"));
        SetRunningMode(e, true);
        SetRunningWidth(e, 128);
        ASSERT_GE(int(e.TextInfo.Pages.size()), 2);
        for (int page = 0; page < int(e.TextInfo.Pages.size()); ++page) {
            const QImage picture = RenderExportPicture(e, page);
            int right = -1;
            // Each row only looks to the right of the rightmost ink found so far, because columns
            // to the left cannot raise the result.
            for (int y = 0; y < picture.height(); ++y)
                for (int x = right + 1; x < picture.width(); ++x)
                    if ((picture.pixel(x, y) & 0xFFFFFFu) != 0)  // ink on the black page
                        right = x;
            ASSERT_GE(right, 0);
            EXPECT_GT(GetRunningPageWidth(e, page), right)
                << "character spacing " << charSpace << ", page " << page;
        }
    }
}

// Turning running mode on with direction 0 clears word wrap, aligns left and to the middle, and
// zeroes the margins and offsets. Direction 1 keeps word wrap and aligns to the top.
TEST(RunningText, ModeSetsTheLayoutItNeeds)
{
    TKQEdit e;
    e.MarginLeft = e.MarginRight = e.MarginTop = e.MarginBottom = 4;
    e.OffsetX = e.OffsetY = 3;
    e.HorzAlign = phaCenter;
    SetRunningMode(e, true);
    EXPECT_TRUE(e.RunningMode);
    EXPECT_FALSE(e.WordWrap);
    EXPECT_EQ(e.HorzAlign, phaLeft);
    EXPECT_EQ(e.VertAlign, pvaMiddle);
    EXPECT_EQ(e.MarginLeft + e.MarginRight + e.MarginTop + e.MarginBottom, 0);
    EXPECT_EQ(e.OffsetX + e.OffsetY, 0);
    SetRunningMode(e, false);
    EXPECT_FALSE(e.RunningMode);
    EXPECT_EQ(e.VertAlign, pvaMiddle);  // nothing is restored

    TKQEdit up;
    up.RunningDirection = 1;
    up.MarginTop = 5;
    SetRunningMode(up, true);
    EXPECT_TRUE(up.WordWrap);
    EXPECT_EQ(up.VertAlign, pvaTop);
    EXPECT_EQ(up.MarginTop, 0);
    SetRunningWidth(up, 77);
    SetRunningHeight(up, 66);
    EXPECT_EQ(up.RunningWidth, 77);
    EXPECT_EQ(up.RunningHeight, 66);
}

// ---- Indents and the paragraph cell ----------------------------------------

// The paragraph format in force at the caret.
TKQParaFormat CaretFormat(const TKQEdit &e)
{
    // The format index is found by searching back from the caret (GapStart) for the nearest
    // kcParaFormat cell. It indexes ParaFormats, and a copy of that format is returned.
    return TKQParaFormat(e.ParaFormats[int(e.FindPrevFormat(e.GapStart, kcParaFormat))]);
}

// The caret line fields are: cell position in the line, first-line flag, available width, and
// paragraph format index. The first call raises FirstIndent by 8 and marks the editor modified.
// The second call fails on the room check given in the comment, so the indent stays 8.
TEST(Indent, IncreaseFirstLineUntilThereIsNoRoom)
{
    TKQEdit e;
    TCaretLine line{0, true, 20, 0};
    EXPECT_TRUE(IncreaseIndent(e, line, false));
    EXPECT_EQ(CaretFormat(e).FirstIndent, 8);
    EXPECT_TRUE(e.Modified);
    // Para must be updated to the format the first call produced, otherwise the second call would
    // start again from indent 0.
    line.Para = int(e.FindPrevFormat(e.GapStart, kcParaFormat));
    EXPECT_FALSE(IncreaseIndent(e, line, false));  // 8 + 16 > 20
    EXPECT_EQ(CaretFormat(e).FirstIndent, 8);
    // Not at the line's first cell: nothing.
    EXPECT_FALSE(IncreaseIndent(e, TCaretLine{1, true, 200, 0}, true));
}

// TKQParaFormat(16, 0) has FirstIndent 16 and LeftIndent 0. On a continuation line only LeftIndent
// grows by 8. With the whole-paragraph flag, both indents grow by 8.
TEST(Indent, ContinuationLinesUseTheLeftIndent)
{
    TKQEdit e;
    e.InsertStyledText(QStringLiteral("abc"));
    const int base = e.ParaFormats.FindOrAdd(TKQParaFormat(16, 0));
    EXPECT_TRUE(IncreaseIndent(e, TCaretLine{0, false, 100, base}, false));
    EXPECT_EQ(CaretFormat(e).LeftIndent, 8);
    EXPECT_EQ(CaretFormat(e).FirstIndent, 16);
    // Whole paragraph from a continuation line: both grow.
    int para = e.ParaFormats.IndexOf(CaretFormat(e));
    EXPECT_TRUE(IncreaseIndent(e, TCaretLine{0, false, 100, para}, true));
    EXPECT_EQ(CaretFormat(e).LeftIndent, 16);
    EXPECT_EQ(CaretFormat(e).FirstIndent, 24);

    para = e.ParaFormats.IndexOf(CaretFormat(e));
    // Decreasing from a continuation line lowers both indents by 8: 24 becomes 16 and 16 becomes
    // 8. From a first line, only FirstIndent drops.
    EXPECT_TRUE(DecreaseIndent(e, TCaretLine{0, false, 100, para}));
    EXPECT_EQ(CaretFormat(e).LeftIndent, 8);
    EXPECT_EQ(CaretFormat(e).FirstIndent, 16);
    para = e.ParaFormats.IndexOf(CaretFormat(e));
    EXPECT_TRUE(DecreaseIndent(e, TCaretLine{0, true, 100, para}));
    EXPECT_EQ(CaretFormat(e).LeftIndent, 8);  // a first line leaves the left indent
    EXPECT_EQ(CaretFormat(e).FirstIndent, 8);
}

// With LeftIndent already 0 on a continuation line, the call returns false, the text cells are
// unchanged, and the editor stays unmodified.
TEST(Indent, DecreaseOnContinuationLineWithoutLeftIndentChangesNothing)
{
    TKQEdit e;
    const int para = e.ParaFormats.FindOrAdd(TKQParaFormat(16, 0));
    const std::vector<TKQCell> before = TextCells(e);
    EXPECT_FALSE(DecreaseIndent(e, TCaretLine{0, false, 100, para}));
    EXPECT_EQ(TextCells(e), before);
    EXPECT_FALSE(e.Modified);
    // Small indents go to 0.
    const int small = e.ParaFormats.FindOrAdd(TKQParaFormat(5, 3));
    EXPECT_TRUE(DecreaseIndent(e, TCaretLine{0, false, 100, small}));
    EXPECT_EQ(CaretFormat(e).LeftIndent, 0);
    EXPECT_EQ(CaretFormat(e).FirstIndent, 0);
    // Position 2 is not the line's first cell, so the call does nothing.
    EXPECT_FALSE(DecreaseIndent(e, TCaretLine{2, false, 100, small}));
}

// The format cell goes directly after the line break that starts the caret's paragraph. That
// insertion is before the caret, so GapStart moves up by one while the cell just before the caret
// stays the same.
TEST(ParagraphCell, PlacedAtTheParagraphStartOrReplaced)
{
    TKQEdit e;
    e.InsertStyledText(QStringLiteral("ab"));
    e.InsertStyledCell(kcLineBreak);
    e.InsertStyledText(QStringLiteral("cd"));
    const int32_t caretBefore = e.GapStart;
    const TKQCell beforeCaret = e.Cells[size_t(e.GapStart - 1)];
    SetParagraphCell(e, kcParaFormat | 3);
    EXPECT_EQ(e.GapStart, caretBefore + 1);
    std::vector<TKQCell> cells = TextCells(e);
    const auto brk = std::find(cells.begin(), cells.end(), kcLineBreak);
    ASSERT_NE(brk, cells.end());
    EXPECT_EQ(*(brk + 1), kcParaFormat | 3);
    EXPECT_EQ(e.Cells[size_t(e.GapStart - 1)], beforeCaret);

    // When the paragraph already has a format cell, it is replaced, so the text still holds
    // exactly one.
    SetParagraphCell(e, kcParaFormat | 4);
    cells = TextCells(e);
    EXPECT_EQ(std::count_if(cells.begin(), cells.end(), [](TKQCell c) { return CellKind(c) == kcParaFormat; }), 1);
    EXPECT_EQ(*(std::find(cells.begin(), cells.end(), kcLineBreak) + 1), kcParaFormat | 4);

    // The first paragraph: first in the text.
    e.MoveGap(3);
    // With the caret in the first paragraph there is no preceding break, so the cell becomes the
    // first cell of the text.
    SetParagraphCell(e, kcParaFormat | 5);
    EXPECT_EQ(TextCells(e).front(), kcParaFormat | 5);
}

TEST(ParagraphCell, CaretBeforeTheParagraphCellReplacesIt)
{
    TKQEdit e;
    e.InsertStyledText(QStringLiteral("ab"));
    e.InsertStyledCell(kcLineBreak);
    e.InsertFormatCell(kcParaFormat | 2);
    e.InsertStyledText(QStringLiteral("c"));
    // The caret right after the break, before the paragraph cell.
    std::vector<TKQCell> cells = TextCells(e);
    const int32_t afterBreak = int32_t(std::find(cells.begin(), cells.end(), kcLineBreak) - cells.begin()) + 2;
    e.MoveGap(afterBreak);
    // The caret stands just before the existing format cell, and that cell is replaced rather than
    // joined by a second one.
    SetParagraphCell(e, kcParaFormat | 6);
    cells = TextCells(e);
    EXPECT_EQ(std::count_if(cells.begin(), cells.end(), [](TKQCell c) { return CellKind(c) == kcParaFormat; }), 1);
    EXPECT_NE(std::find(cells.begin(), cells.end(), kcParaFormat | 6), cells.end());
}

// ---- Style and overwrite -----------------------------------------------------

TEST(FontStyle, ToggleAtTheCaretAndOverASelection)
{
    // ToggleFontStyle flips style bit n: index 0 toggles 1 and index 2 toggles 4. Index 9 is
    // outside the set and changes nothing.
    TKQEdit e;
    e.InsertStyledText(QStringLiteral("abc"));
    QSignalSpy spy(&e, &TKQEdit::OnFontChange);
    // Inside the text, without a selection: only the caret font.
    e.MoveGap(int32_t(std::find(e.Cells.begin(), e.Cells.end(), TKQCell('c')) - e.Cells.begin()));
    const std::vector<TKQCell> before = TextCells(e);
    ToggleFontStyle(e, 0);
    EXPECT_EQ(e.SelectedFont.Style, 1);
    EXPECT_EQ(TextCells(e), before);
    EXPECT_EQ(spy.count(), 1);
    ToggleFontStyle(e, 0);
    EXPECT_EQ(e.SelectedFont.Style, 0);

    // A selection takes the font.
    e.MoveGap(e.Capacity - 1);
    // The anchor and the caret at the end select the whole text. The new style is then written
    // into the text, so the state before the caret carries it and the editor is modified.
    e.SelAnchor = 1;
    ToggleFontStyle(e, 2);
    EXPECT_EQ(e.SelectedFont.Style, 4);
    TKQAttrState st;
    e.GetStateBefore(e.GapStart, st);
    EXPECT_EQ(e.FontList[st.Font].Style, 4);
    EXPECT_TRUE(e.Modified);

    // Styles beyond the set are ignored.
    ToggleFontStyle(e, 9);
    EXPECT_EQ(e.SelectedFont.Style, 4);
}

// Each call flips overwrite mode, starting from off.
TEST(Overwrite, Toggles)
{
    TKQEdit e;
    EXPECT_FALSE(e.OverwriteMode);
    ToggleOverwrite(e);
    EXPECT_TRUE(e.OverwriteMode);
    ToggleOverwrite(e);
    EXPECT_FALSE(e.OverwriteMode);
}

// "ab" is typed with colour 4, outline 1 and a green outline. The selected values are then
// changed, and ResetAttributes reads them back from the text before the caret, emitting
// OnColorChange once.
TEST(Attributes, ResetTakesThemFromTheText)
{
    TKQEdit e;
    e.SelectedColor = 4;
    e.SelectedOutline = 1;
    e.SelectedOutlineColor = 0x00FF00;
    e.InsertStyledText(QStringLiteral("ab"));
    // Stepping back one cell keeps the caret inside the styled text, after 'a'.
    e.MoveGap(e.GapStart - 1);
    e.SelectedColor = 9;
    e.SelectedOutline = 0;
    QSignalSpy colour(&e, &TKQEdit::OnColorChange);
    ResetAttributes(e);
    EXPECT_EQ(e.SelectedColor, 4);
    EXPECT_EQ(e.SelectedOutline, 1);
    EXPECT_EQ(e.SelectedOutlineColor, 0x00FF00);
    EXPECT_EQ(colour.count(), 1);
}

}  // namespace
