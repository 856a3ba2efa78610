// Line and page layout. Expected values follow from the layout rules and the
// test font: "A" advance 8 (bearings 1, ink 6, 1), "I" 4 (1, 2, 1), space 4
// (0, 4, 0), "H" 10 (1, 8, 1); every line of the font is 16 high (12 + 4).
// A line's Width runs from the first cell's ink to the last cell's ink.
#include "foundation/common.h"
#include "tests/textedit/layoutfixture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <random>

using namespace layouttest;

namespace {

struct LineExpect {
    int32_t StartCell, Width, Height, CellCount, WordCount;
    uint16_t Flags;
};

void ExpectLines(const Editor &ed, int page, std::initializer_list<LineExpect> lines)
{
    ASSERT_EQ(ed.Page(page).Count(), int(lines.size())) << "page " << page;
    int i = 0;
    for (const LineExpect &x : lines) {
        const TKQLineInfo &l = ed.Line(page, i);
        SCOPED_TRACE(testing::Message() << "page " << page << " line " << i);
        EXPECT_EQ(l.StartCell, x.StartCell);
        EXPECT_EQ(l.Width, x.Width);
        EXPECT_EQ(l.Height, x.Height);
        EXPECT_EQ(l.CellCount, x.CellCount);
        EXPECT_EQ(l.WordCount, x.WordCount);
        EXPECT_EQ(l.Flags, x.Flags);
        ++i;
    }
}

QImage Picture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 0));
    return image;
}

} // namespace

TEST(Layout, TestFontMeasures)
{
    // The values every other case builds on.
    Editor ed(100, 100);
    const QFont font = ed.e.FontList[0].ToQFont();
    TCellMetrics m;
    ed.e.GetCellMetrics(cmABC | cmFontHeight, font, false, m, 'A');
    EXPECT_EQ((std::array{m.Width, m.A, m.B, m.C, m.Height, m.Ascent, m.Descent}),
              (std::array{8, 1, 6, 1, 16, 12, 4}));
    ed.e.GetCellMetrics(cmABC, font, false, m, ' ');
    EXPECT_EQ((std::array{m.Width, m.A, m.B, m.C}), (std::array{4, 0, 4, 0}));
}

TEST(Layout, EmptyDocumentIsOnePageOfOneLineAsHighAsH)
{
    Editor ed(100, 100);
    ed.e.Reformat();
    ASSERT_EQ(ed.e.TextInfo.Count(), 1);
    // A line ended by a break loses the right bearing of the last cell
    // measured, here that of "H" (1).
    ExpectLines(ed, 0, {{1, -1, 16, 1, 1, 0x0C07}});
    EXPECT_EQ(ed.Line(0, 0).EndCell, kcEndSentinel);
    EXPECT_EQ(ed.Line(0, 0).Ascent, 12);
    EXPECT_EQ(ed.Line(0, 0).Descent, 4);
}

TEST(Layout, WrapAtASpaceKeepsTheSpaceOnTheLine)
{
    Editor ed(30, 100);
    ed.Text({"AA AA"});
    ASSERT_EQ(ed.e.TextInfo.Count(), 1);
    // "AA " (the space stays at the end), then "AA" and the end of the text.
    ExpectLines(ed, 0, {{1, 14, 16, 3, 1, 0x0400}, {4, 14, 16, 3, 1, 0x0807}});
    EXPECT_EQ(ed.Line(0, 0).EndCell, TKQCell('A'));
    TKQLineState s = ed.Prepared(0, 0);
    EXPECT_EQ(ed.e.GetVisibleCellCount(s), 2);
    EXPECT_EQ(ed.e.LogicalIndex(s.EndIndex), 4);
}

TEST(Layout, LongWordBreaksBetweenCharacters)
{
    for (bool wordWrap : {true, false}) {
        SCOPED_TRACE(wordWrap);
        Editor ed(30, 100);
        ed.e.WordWrap = wordWrap;
        ed.Text({"AAAAA"});
        // Four "A" take 31 pixels of advance but their ink ends at 30.
        ExpectLines(ed, 0, {{1, 30, 16, 4, 1, 0x0410}, {5, 6, 16, 2, 1, 0x0807}});
        TKQLineState s = ed.Prepared(0, 0);
        EXPECT_EQ(ed.e.GetVisibleCellCount(s), 4);  // a forced break counts every cell
    }
}

TEST(Layout, CellWiderThanTheLineStandsAlone)
{
    Editor ed(30, 100);
    ed.e.BitmapList.Add(TKQBitmap(Picture(40, 10)));
    ed.Text({"A", kcPicture | 0, "A"});
    ASSERT_GE(ed.Page(0).Count(), 2);
    // "A" then the picture alone (it takes the whole line), then "A".
    EXPECT_EQ(ed.Line(0, 0).CellCount, 1);
    EXPECT_EQ(ed.Line(0, 1).StartCell, 2);
    EXPECT_EQ(ed.Line(0, 1).CellCount, 1);
    EXPECT_EQ(ed.Line(0, 1).Width, 30);
    EXPECT_TRUE(ed.Line(0, 1).Flags & lf::Forced);
    EXPECT_EQ(ed.Line(0, 2).StartCell, 3);
}

TEST(Layout, TabThatDoesNotFitStartsTheNextLine)
{
    // After "AA" and the spacing that follows it no pixel of the line is left.
    Editor ed(16, 100);
    ed.e.CharSpace = 1;
    ed.Text({"AA", kcTab, "A"});
    ASSERT_EQ(ed.Page(0).Count(), 3);
    EXPECT_EQ(ed.Line(0, 0).CellCount, 2);
    EXPECT_EQ(ed.Line(0, 0).Width, 14);
    EXPECT_EQ(ed.Line(0, 1).StartCell, 3);  // the tab
    EXPECT_EQ(ed.Line(0, 1).CellCount, 1);
    EXPECT_EQ(ed.Line(0, 2).StartCell, 4);
}

TEST(Layout, TabAdvancesToTheNextStop)
{
    Editor ed(100, 100);
    ed.e.TabSize = 32;
    ed.Text({"AA", kcTab, "A"});
    // 15 + (32 - 15) + 7 = 39 of ink.
    ExpectLines(ed, 0, {{1, 39, 16, 5, 2, 0x0C07}});
}

TEST(Layout, TabSizeZeroDoesNotDivideByZero)
{
    for (int32_t size : {0, -5}) {
        Editor ed(100, 100);
        ed.e.TabSize = size;
        ed.Text({"A", kcTab, "A"});
        ASSERT_EQ(ed.e.TextInfo.Count(), 1);
        EXPECT_EQ(ed.Page(0).Count(), 1);
        QImage image;
        EXPECT_TRUE(ed.e.RenderPage(image, 0));
    }
}

TEST(Layout, TabAtTheLineStartWiderThanTheLineStillAdvances)
{
    // An indent past the line width leaves no room even for a tab; every line
    // still takes a cell, so the layout ends.
    Editor ed(20, 40);
    ed.e.ParaFormats.Add(TKQParaFormat(30, 30));
    ed.Text({kcParaFormat | 1, kcTab, kcTab, "A"});
    ASSERT_LE(ed.e.TextInfo.Count(), 4);
    EXPECT_TRUE(ed.e.TextInfo.Pages.back().Lines.back().Flags & lf::Stop);
}

TEST(Layout, ATabAfterAnIndentTakesTheWidthItIsDrawnWith)
{
    // Stops count from the indented line start: laid out from the content
    // edge instead, the tab would be drawn 5 pixels wider than the layout
    // made room for, and the right-aligned line would lose its last "A".
    Editor ed(60, 40);
    ed.e.HorzAlign = 2;
    ed.e.TabSize = 16;
    ed.e.ParaFormats.Add(TKQParaFormat(5, 5));
    ed.Text({kcParaFormat | 1, "A", kcTab, "A"});
    QImage page;
    ASSERT_TRUE(ed.e.RenderPage(page, 0));
    int ink = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            ink += (page.pixel(x, y) & 0xFFFFFF) == 0xFF0000;
    EXPECT_EQ(ink, 2 * 60);  // each "A" is 6 by 10 pixels of ink
}

TEST(Layout, JustifySpreadsTheFreeWidthOverEveryGap)
{
    Editor ed(41, 100);
    ed.e.HorzAlign = 4;
    ed.Text({"AAA AAA"});
    // "AAA " is 22 wide with three visible cells: 19 pixels over two gaps.
    ExpectLines(ed, 0, {{1, 22, 16, 4, 1, 0x0400}, {5, 22, 16, 4, 1, 0x0807}});
    TKQLineState s = ed.Prepared(0, 0);
    EXPECT_EQ(ed.e.GetCellGap(s, 0), 9);
    EXPECT_EQ(ed.e.GetCellGap(s, 1), 10);
    EXPECT_EQ(ed.e.GetCellGap(s, 2), 0);
    EXPECT_EQ(ed.e.GetLineLeft(s), 0);
    EXPECT_EQ(ed.e.GetWordGap(s, 1), 0);  // only auto widens spaces
}

TEST(Layout, JustifyAndCenterPlaceAShortLineInTheMiddle)
{
    for (uint8_t align : {3, 4}) {
        Editor ed(30, 100);
        ed.e.HorzAlign = align;
        ed.Text({"I"});
        TKQLineState s = ed.Prepared(0, 0);
        ASSERT_EQ(ed.e.GetVisibleCellCount(s), 1);
        EXPECT_EQ(s.Width, 2);
        EXPECT_EQ(ed.e.GetLineLeft(s), 14) << int(align);
        EXPECT_EQ(ed.e.GetCellGap(s, 0), 0);
    }
    Editor right(30, 100);
    right.e.HorzAlign = 2;
    right.e.MarginRight = 3;
    right.e.OffsetX = 1;
    right.Text({"I"});
    EXPECT_EQ(right.e.GetLineLeft(right.Prepared(0, 0)), 30 - 3 - 2 + 1);
}

TEST(Layout, AutoWidensSpacesOfWrappedLinesOnly)
{
    Editor ed(40, 100);
    ed.e.HorzAlign = 0;
    ed.Text({"AA AA AA", kcLineBreak, "AA AA"});
    ASSERT_EQ(ed.Page(0).Count(), 3);
    // "AA AA " has two words, is 34 wide: the one space between them takes 6 more.
    TKQLineState s = ed.Prepared(0, 0);
    EXPECT_EQ(s.Width, 34);
    EXPECT_EQ(s.WordCount, 2);
    EXPECT_EQ(ed.e.GetWordGap(s, 2), 6);
    EXPECT_EQ(ed.e.GetWordGap(s, 5), 0);  // the trailing space is not visible
    // The paragraph's last line (ended by a break) stays as it is.
    TKQLineState last = ed.Prepared(0, 1);
    EXPECT_TRUE(last.Flags & lf::HardBreak);
    EXPECT_EQ(ed.e.GetWordGap(last, 0), 0);
}

TEST(Layout, VerticalAlignment)
{
    struct Case {
        uint8_t Align;
        int32_t OffsetY;
        int32_t FirstTop;
    };
    // Two lines of 16 on a page of 100.
    for (const Case &c : {Case{5, 0, 0}, Case{3, 0, 34}, Case{6, 0, 68}, Case{0, 0, 0}, Case{3, 3, 37},
                          Case{6, -2, 66}}) {
        Editor ed(100, 100);
        ed.e.VertAlign = c.Align;
        ed.e.OffsetY = c.OffsetY;
        ed.Text({"A", kcLineBreak, "A"});
        TKQLineState s;
        s.Options = po::PageAtOrigin;
        EXPECT_EQ(ed.e.GetFirstLineTop(s), c.FirstTop) << int(c.Align) << " " << c.OffsetY;
        EXPECT_EQ(ed.e.GetLineSpacing(s, 0), 0);
    }
}

TEST(Layout, AutoSpreadsAFullPageVertically)
{
    for (uint8_t align : {0, 5}) {
        Editor ed(100, 40);
        ed.e.VertAlign = align;
        ed.Text({"A", kcLineBreak, "A", kcLineBreak, "A", kcLineBreak, "A"});
        ASSERT_EQ(ed.e.TextInfo.Count(), 2);
        // The third line does not fit: it stays empty and ends the page.
        ASSERT_EQ(ed.Page(0).Count(), 3);
        EXPECT_EQ(ed.Line(0, 2).Height, 0);
        EXPECT_EQ(ed.Line(0, 2).Flags, 0x0418);
        EXPECT_EQ(ed.Line(1, 0).StartCell, 5);
        TKQLineState s;
        s.Options = po::PageAtOrigin;
        // 8 free pixels go into the one gap between the two lines of height.
        EXPECT_EQ(ed.e.GetLineSpacing(s, 0), align == 0 ? 8 : 0);
        EXPECT_EQ(ed.e.GetLineSpacing(s, 1), 0);
        EXPECT_EQ(ed.e.GetLineSpacing(s, -1), align == 0 ? 8 : 0);
        // The last page is not full: no spreading.
        s.Page = 1;
        EXPECT_EQ(ed.e.GetLineSpacing(s, 0), 0);
    }
}

TEST(Layout, LineSpaceSeparatesLinesAndCountsInTheFreeHeight)
{
    Editor ed(100, 50);
    ed.e.LineSpace = 4;
    ed.Text({"A", kcLineBreak, "A", kcLineBreak, "A"});
    // 16 + 4 + 16 + 4 leaves 10: a third line needs 16 + 4 - 1.
    ASSERT_EQ(ed.e.TextInfo.Count(), 2);
    EXPECT_EQ(ed.Page(0).Count(), 3);
    EXPECT_EQ(ed.Line(0, 2).Height, 0);
}

TEST(Layout, PictureStandsOnTheBaselineAndReachesTheTextDescent)
{
    Editor ed(100, 100);
    ed.e.BitmapList.Add(TKQBitmap(Picture(6, 20)));
    ed.Text({"A", kcPicture | 0, "A"});
    const TKQLineInfo &l = ed.Line(0, 0);
    EXPECT_EQ(l.Ascent, 16);
    EXPECT_EQ(l.Descent, 4);
    EXPECT_EQ(l.Height, 20);
    // Ink of "A" (0..7), the picture right after the ink (6..12), "A" again.
    EXPECT_EQ(l.Width, 18);
    EXPECT_EQ(l.CellCount, 4);
}

TEST(Layout, TextAfterALowPictureIsAsHighAsItsFont)
{
    // Format cells between the picture and the text, even ones that end
    // where they began, change nothing.
    const struct {
        const char *name;
        std::vector<Piece> text;
    } cases[] = {
        {"nothing between", {kcPicture | 0, "AA"}},
        {"another font and back", {kcPicture | 0, kcFont | 1, kcFont | 0, "AA"}},
        {"outline on and off", {kcPicture | 0, kcOutline | 1, kcOutline | 0, "AA"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Editor ed(100, 100);
        ed.e.BitmapList.Add(TKQBitmap(Picture(6, 2)));
        ed.e.FontList.Add(TKQFont(testsupport::TestFontFamily(), 1, 0, 24));
        for (const Piece &piece : c.text)
            Put(ed.e, {piece});
        ed.e.Reformat();
        const TKQLineInfo &l = ed.Line(0, 0);
        EXPECT_EQ(l.Ascent, 12);
        EXPECT_EQ(l.Descent, 4);
        EXPECT_EQ(l.Height, 16);
    }
}

TEST(Layout, TallFirstLineIsPlacedAndEndsThePage)
{
    Editor ed(100, 10);
    ed.Text({"A", kcLineBreak, "A"});
    ASSERT_EQ(ed.e.TextInfo.Count(), 2);
    ExpectLines(ed, 0, {{1, 6, 16, 2, 1, 0x0401}});
    ExpectLines(ed, 1, {{3, 6, 16, 2, 1, 0x0C07}});
}

TEST(Layout, ExtraPageWhenTheTextEndsOnAFullPage)
{
    Editor ed(100, 40);
    ed.Text({"A", kcLineBreak, "A", kcLineBreak});
    ASSERT_EQ(ed.e.TextInfo.Count(), 2);
    ASSERT_EQ(ed.Page(0).Count(), 3);
    EXPECT_EQ(ed.Line(0, 2).Flags, 0x0C0C);
    ASSERT_EQ(ed.Page(1).Count(), 1);
    const TKQLineInfo &extra = ed.Line(1, 0);
    EXPECT_EQ(extra.StartCell, 5);
    EXPECT_EQ(extra.CellCount, 1);
    EXPECT_EQ(extra.EndCell, kcEndSentinel);
    EXPECT_EQ(extra.Flags, 0x0C07);  // after a break: a paragraph's first line
    EXPECT_EQ(ed.Page(1).NextStart, 5);
    EXPECT_EQ(extra.Height, 0);
    // Walking it gives the height of "H".
    EXPECT_EQ(ed.Prepared(1, 0).Height, 16);

    // Format cells that close the text belong to that page, and so does the
    // caret after them.
    Editor closed(100, 40);
    closed.Text({"A", kcLineBreak, "A", kcLineBreak, kcColor | 2});
    ASSERT_EQ(closed.e.TextInfo.Count(), 2);
    EXPECT_EQ(closed.Line(1, 0).StartCell, 5);
    EXPECT_EQ(closed.Page(1).NextStart, 6);
}

TEST(Layout, PageBreakAtTheEndGivesAnEmptyPage)
{
    Editor ed(100, 100);
    ed.Text({"A", kcPageBreak});
    ASSERT_EQ(ed.e.TextInfo.Count(), 2);
    ExpectLines(ed, 0, {{1, 6, 16, 2, 1, 0x0403}});
    ExpectLines(ed, 1, {{3, -1, 16, 1, 1, 0x0C07}});
}

TEST(Layout, RunningModePutsOneLinePerPage)
{
    Editor ed(30, 100);
    ed.e.RunningMode = true;
    ed.e.RunningDirection = 0;
    ed.e.WordWrap = false;
    ed.Text({"A", kcLineBreak, "AAAAA"});
    ASSERT_EQ(ed.e.TextInfo.Count(), 3);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(ed.Page(p).Count(), 1);
    EXPECT_EQ(ed.Line(1, 0).CellCount, 4);  // the width still breaks
    EXPECT_EQ(ed.Line(2, 0).StartCell, 7);

    ed.e.RunningDirection = 1;
    ed.e.Reformat();
    EXPECT_EQ(ed.e.TextInfo.Count(), 1);
}

TEST(Layout, ParagraphIndents)
{
    Editor ed(40, 100);
    ed.e.ParaFormats.Add(TKQParaFormat(8, 4));
    ed.Text({kcParaFormat | 1, "AA AA"});
    ASSERT_EQ(ed.Page(0).Count(), 2);
    EXPECT_EQ(ed.Line(0, 0).Width, 8 + 14);
    EXPECT_EQ(ed.Line(0, 1).Width, 4 + 14);
    EXPECT_EQ(ed.e.GetLineLeft(ed.Prepared(0, 0)), 8);
    EXPECT_EQ(ed.e.GetLineLeft(ed.Prepared(0, 1)), 4);

    // A paragraph cell after the line's first character does not indent it.
    Editor late(40, 100);
    late.e.ParaFormats.Add(TKQParaFormat(8, 4));
    late.Text({"A", kcParaFormat | 1, "A"});
    EXPECT_EQ(late.Line(0, 0).Width, 14);
    EXPECT_EQ(late.e.GetLineLeft(late.Prepared(0, 0)), 0);

    // A paragraph whose first line does not fit the page's free height
    // begins the next page, first-line indent and all.
    Editor moved(100, 40);
    moved.e.ParaFormats.Add(TKQParaFormat(8, 4));
    moved.Text({"A", kcLineBreak, "A", kcLineBreak, kcParaFormat | 1, "AA"});
    ASSERT_EQ(moved.e.TextInfo.Count(), 2);
    EXPECT_EQ(moved.Line(0, 2).CellCount, 0);
    EXPECT_TRUE(moved.Page(0).ParagraphStart);
    EXPECT_EQ(moved.Line(1, 0).Flags & lf::ParaStart, lf::ParaStart);
    EXPECT_EQ(moved.e.GetLineLeft(moved.Prepared(1, 0)), 8);
}

TEST(Layout, FontCellsChangeTheLineMetrics)
{
    Editor ed(200, 100);
    ed.e.FontList.Add(TKQFont(testsupport::TestFontFamily(), 1, 0, 24));  // 32 px
    ed.Text({"A", kcFont | 1, "A", kcFont | 0, kcLineBreak, "A"});
    EXPECT_EQ(ed.Line(0, 0).Height, 32);
    EXPECT_EQ(ed.Line(0, 0).Ascent, 24);
    EXPECT_EQ(ed.Line(0, 1).Height, 16);
    EXPECT_EQ(ed.Line(0, 1).Font, 0);
}

// On a turned sign a line is as high as "H" or as its highest turned glyph,
// the last one too, wherever format cells stand between its cells.
TEST(Layout, ATurnedLineIsAsHighAsItsHighestGlyphWhereverFormatCellsStand)
{
    const struct {
        const char *name;
        std::vector<Piece> text;
    } cases[] = {
        {"nothing between", {"iimii"}},
        {"the wide letter last", {"iiiim"}},
        {"outline on and off before it", {"ii", kcOutline | 1, kcOutline | 0, "mii"}},
        {"outline on and off after it", {"iim", kcOutline | 1, kcOutline | 0, "ii"}},
        {"another font and back after it", {"iim", kcFont | 1, kcFont | 0, "ii"}},
    };
    const uint8_t rotate = SignRotate;
    SignRotate = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Editor ed(100, 100);
        // The test font has no letter wider than "H": the editor's default font.
        ed.e.FontList[0] = TKQFont(QStringLiteral("Times New Roman"), 1, 0, 8);
        ed.e.FontList.Add(TKQFont(QStringLiteral("Times New Roman"), 1, fsBold, 8));
        const QFont font = ed.e.FontList[0].ToQFont();
        TCellMetrics h, m;
        GetRotatedCharMetrics(0, font, u'H', h);
        GetRotatedCharMetrics(0, font, u'm', m);
        ASSERT_GT(m.Ascent + m.Descent, h.Ascent + h.Descent);
        for (const Piece &piece : c.text)
            Put(ed.e, {piece});
        ed.e.Reformat();
        const TKQLineInfo &l = ed.Line(0, 0);
        EXPECT_EQ(l.CellCount, 6);  // with the end of the text
        EXPECT_EQ(l.Ascent, m.Ascent);
        EXPECT_EQ(l.Height, m.Ascent + m.Descent);
    }
    SignRotate = rotate;
}

TEST(Layout, OnContentChangeFiresAndRecordsSurviveCaretMoves)
{
    Editor ed(30, 100);
    int fired = 0;
    QObject::connect(&ed.e, &TKQEdit::OnContentChange, [&] { ++fired; });
    ed.Text({"AA AA"});
    EXPECT_EQ(fired, 1);
    ed.e.MoveGap(2);
    // Logical records still name the same cells.
    TKQLineState s = ed.Prepared(0, 1);
    TKQCell c;
    int32_t p = s.Cell;
    ed.e.NextCell(p, c);
    EXPECT_EQ(c, TKQCell('A'));
    EXPECT_EQ(ed.e.LogicalIndex(s.Cell), 4);
}

TEST(Layout, RandomTextsCarryTheirAttributesAndEnd)
{
    // Every line records the attributes in force at its start, lines follow
    // each other without gaps, and every layout ends with the text.
    std::mt19937 rng(8);
    const TKQCell pool[] = {'A', 'I', ' ', ' ', 'A', kcTab, kcLineBreak, kcPageBreak, kcFont | 0,
                            kcFont | 1, kcColor | 1, kcColor | 12, kcOutline | 1, kcOutline | 0,
                            kcPicture | 0, kcParaFormat | 1};
    for (int round = 0; round < 200; ++round) {
        Editor ed(int32_t(rng() % 60) + 1, int32_t(rng() % 50) + 1);
        ed.e.FontList.Add(TKQFont(testsupport::TestFontFamily(), 1, 0, 24));
        ed.e.BitmapList.Add(TKQBitmap(Picture(int(rng() % 30) + 1, int(rng() % 40) + 1)));
        ed.e.ParaFormats.Add(TKQParaFormat(int32_t(rng() % 20), int32_t(rng() % 20)));
        ed.e.WordWrap = rng() % 2;
        ed.e.CharSpace = int32_t(rng() % 3) - 1;
        ed.e.LineSpace = int32_t(rng() % 5) - 2;
        ed.e.TabSize = int32_t(rng() % 40);
        ed.e.HorzAlign = uint8_t(rng() % 5);
        const int n = int(rng() % 60);
        for (int i = 0; i < n; ++i)
            Put(ed.e, {pool[rng() % std::size(pool)]});
        ed.e.MoveGap(int32_t(rng() % uint32_t(ed.e.TextLength() + 1)) + 1);
        ed.e.Reformat();

        SCOPED_TRACE(round);
        const TKQTextInfo &info = ed.e.TextInfo;
        ASSERT_GE(info.Count(), 1);
        ASSERT_LE(info.Count(), n + 2);
        EXPECT_TRUE(info.Pages.back().Lines.back().Flags & lf::Stop);
        int32_t expectedStart = 1;
        for (int p = 0; p < info.Count(); ++p) {
            const TKQPageInfo &page = info.Pages[size_t(p)];
            ASSERT_FALSE(page.Lines.empty());
            for (int l = 0; l < page.Count(); ++l) {
                const TKQLineInfo &line = page.Lines[size_t(l)];
                EXPECT_EQ(line.StartCell, expectedStart) << "page " << p << " line " << l;
                const int32_t at = ed.e.PhysicalIndex(line.StartCell);
                EXPECT_EQ(line.Font, int32_t(ed.e.FindPrevFormat(at, kcFont)));
                EXPECT_EQ(line.Color, int32_t(ed.e.FindPrevFormat(at, kcColor)));
                EXPECT_EQ(line.Outline, ed.e.FindPrevFormat(at, kcOutline));
                TKQLineState s = ed.Prepared(p, l);
                expectedStart = ed.e.LogicalIndex(s.EndIndex);
                EXPECT_GE(expectedStart, line.StartCell);
            }
        }
        // Painting every page walks every line without trouble.
        QImage image;
        for (int p = 0; p < info.Count(); ++p)
            ASSERT_TRUE(ed.e.RenderPage(image, p));
    }
}
