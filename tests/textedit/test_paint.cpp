// Page painting and cell drawing, compared pixel by pixel with pictures worked
// out by hand from the painting rules and the test font ("I": advance 4, ink
// columns 1..2 of the cell, rows 2..11 of a 16-pixel line).
//
// Colour 0 is red text on the page background, colour 12 black on red; the
// selection shows in inverse video (complements).
#include "foundation/common.h"
#include "tests/textedit/layoutfixture.h"
#include "textedit/kqpaint.h"

#include <gtest/gtest.h>

#include <QPaintEngine>
#include <QPainter>
#include <functional>
#include <map>
#include <random>
#include <vector>

using namespace layouttest;

namespace {

const QRgb Blue = qRgb(0, 0, 255);
const QRgb Red = qRgb(255, 0, 0);
const QRgb Black = qRgb(0, 0, 0);
const QRgb Yellow = qRgb(255, 255, 0);  // inverse of blue
const QRgb Cyan = qRgb(0, 255, 255);    // inverse of red
const QRgb Mark = qRgb(0x88, 0xAB, 0xDA);
const QRgb InverseMark = qRgb(0x77, 0x54, 0x25);

// The pen pixels of the break marks, row by row (drawn from the mark's
// polyline and polygon point lists).
const char *const ReturnArrow[8] = {"......#.", "......#.", "..#...#.", ".##...#.",
                                    "######..", ".##.....", "..#.....", "........"};
const char *const RightArrow[8] = {"...#....", "..##....", ".######.", "#######.",
                                   ".######.", "..##....", "...#....", "........"};

// An expected page, built from rectangles.
struct Expected {
    QImage Image;
    Expected(int w, int h, QRgb background) : Image(w, h, QImage::Format_RGB32) { Image.fill(background); }
    Expected &Fill(int x0, int y0, int x1, int y1, QRgb c)  // ends excluded
    {
        for (int y = std::max(0, y0); y < std::min(y1, Image.height()); ++y)
            for (int x = std::max(0, x0); x < std::min(x1, Image.width()); ++x)
                Image.setPixel(x, y, c);
        return *this;
    }
    // An "I" drawn with its cell at pen position x and line top y.
    Expected &GlyphI(int x, int y, QRgb c) { return Fill(x + 1, y + 2, x + 3, y + 12, c); }
    Expected &BreakMark(const char *const rows[8], int x, int y, QRgb c)
    {
        for (int r = 0; r < 8; ++r)
            for (int col = 0; col < 8; ++col)
                if (rows[r][col] == '#')
                    Fill(x + col, y + r, x + col + 1, y + r + 1, c);
        return *this;
    }
};

// Reports the first differing pixel.
void ExpectImage(const QImage &actual, const Expected &expected)
{
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(a.size(), expected.Image.size());
    int differences = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb got = a.pixel(x, y) | 0xFF000000u, want = expected.Image.pixel(x, y) | 0xFF000000u;
            if (got != want && ++differences <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << got << " instead of "
                              << want;
        }
    EXPECT_EQ(differences, 0);
}

struct PaintEditor : Editor {
    PaintEditor(int w, int h) : Editor(w, h)
    {
        e.BackgroundColor = clBlue;
        e.KQColor.DefaultBack = uint32_t(clBlue);
        e.NowFunc = [] { return 45000.5; };
    }
    // The page painted with options at the origin.
    QImage Paint(uint8_t options, int page = 0)
    {
        QImage image(e.PageWidth, e.PageHeight, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        e.PaintPage(options | po::PageAtOrigin, painter, page);
        return image;
    }
};

QImage HalfRedHalfBlack(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::black);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x)
            image.setPixel(x, y, Red);
    return image;
}

} // namespace

TEST(Paint, CellBackgroundsWithoutABackgroundPicture)
{
    PaintEditor ed(20, 16);
    ed.Text({kcColor | 12, "I"});
    QImage page;
    ASSERT_TRUE(ed.e.RenderPage(page, 0));
    // The "I" cell (pen at -1 after the left bearing) gets its red back colour.
    ExpectImage(page, Expected(20, 16, Blue).Fill(0, 0, 4, 16, Red).GlyphI(-1, 0, Black));
}

TEST(Paint, BackgroundPictureShowsBehindTheGlyphsOnly)
{
    PaintEditor ed(20, 16);
    ed.e.BackgroundPicture = TKQBitmap(HalfRedHalfBlack(20, 16));
    ed.Text({kcColor | 12, "I"});
    QImage page;
    ASSERT_TRUE(ed.e.RenderPage(page, 0));
    ExpectImage(page, Expected(20, 16, Black).Fill(0, 0, 10, 16, Red).GlyphI(-1, 0, Black));

    // A smaller picture stands unscaled at the top left.
    ed.e.BackgroundPicture = TKQBitmap(HalfRedHalfBlack(8, 4));
    ASSERT_TRUE(ed.e.RenderPage(page, 0));
    ExpectImage(page, Expected(20, 16, Blue).Fill(0, 0, 4, 4, Red).Fill(4, 0, 8, 4, Black).GlyphI(-1, 0, Black));
}

// The picture is decoded once and kept: a picture changed in its bytes, or
// taken away, paints as it is now.
TEST(Paint, AChangedBackgroundPictureIsPaintedAsItIsNow)
{
    PaintEditor ed(20, 16);
    ed.e.BackgroundPicture = TKQBitmap(HalfRedHalfBlack(20, 16));
    ed.Text({kcColor | 12, "I"});
    QImage page;
    ASSERT_TRUE(ed.e.RenderPage(page, 0));
    ExpectImage(page, Expected(20, 16, Black).Fill(0, 0, 10, 16, Red).GlyphI(-1, 0, Black));

    QImage mirrored = HalfRedHalfBlack(20, 16).mirrored(true, false);
    const QByteArray bytes = TKQBitmap(mirrored).Data;
    ASSERT_EQ(bytes.size(), ed.e.BackgroundPicture.Data.size());
    std::copy(bytes.begin(), bytes.end(), ed.e.BackgroundPicture.Data.begin());
    ASSERT_TRUE(ed.e.RenderPage(page, 0));
    ExpectImage(page, Expected(20, 16, Red).Fill(0, 0, 10, 16, Black).GlyphI(-1, 0, Black));

    ed.e.BackgroundPicture.Data.clear();
    ASSERT_TRUE(ed.e.RenderPage(page, 0));
    ExpectImage(page, Expected(20, 16, Blue).Fill(0, 0, 4, 16, Red).GlyphI(-1, 0, Black));
}

TEST(Paint, LineBackgroundsReachTheEdgesByAlignment)
{
    // Line 1: "I" and a line break; line 2: "I" and the end of the text, in
    // black on red. Line 1 starts in colour 0, so its left fill is the page's.
    struct Case {
        uint8_t Align;
        std::function<void(Expected &)> Draw;
    };
    const Case cases[] = {
        {0, [](Expected &x) { x.Fill(0, 0, 30, 16, Red).Fill(0, 16, 4, 32, Red).GlyphI(-1, 0, Black).GlyphI(-1, 16, Black); }},
        {1, [](Expected &x) { x.Fill(0, 0, 4, 32, Red).GlyphI(-1, 0, Black).GlyphI(-1, 16, Black); }},
        {2, [](Expected &x) { x.Fill(27, 0, 30, 32, Red).GlyphI(27, 0, Black).GlyphI(27, 16, Black); }},
        {3, [](Expected &x) { x.Fill(13, 0, 17, 32, Red).GlyphI(13, 0, Black).GlyphI(13, 16, Black); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.Align));
        PaintEditor ed(30, 32);
        ed.e.HorzAlign = c.Align;
        ed.Text({kcColor | 12, "I", kcLineBreak, "I"});
        QImage page;
        ASSERT_TRUE(ed.e.RenderPage(page, 0));
        Expected expected(30, 32, Blue);
        c.Draw(expected);
        ExpectImage(page, expected);
    }

    // Justify: "III" spreads 20 free pixels over its two gaps and, with more
    // than two cells, reaches both edges; the single "I" below is centred
    // and reaches neither.
    PaintEditor ed(30, 32);
    ed.e.HorzAlign = 4;
    ed.Text({kcColor | 12, "III", kcLineBreak, "I"});
    QImage page;
    ASSERT_TRUE(ed.e.RenderPage(page, 0));
    ExpectImage(page, Expected(30, 32, Blue)
                          .Fill(0, 0, 30, 16, Red)
                          .GlyphI(-1, 0, Black)
                          .GlyphI(13, 0, Black)
                          .GlyphI(27, 0, Black)
                          .Fill(13, 16, 17, 32, Red)
                          .GlyphI(13, 16, Black));
}

TEST(Paint, SelectedLineEndFillsTheSpacingBelowAndMarksShowInTheView)
{
    PaintEditor ed(30, 40);
    ed.e.LineSpace = 4;
    ed.Text({"I", kcLineBreak, "I"});
    ed.e.SelAnchor = 1;  // the caret is at the end: everything is selected
    Expected expected(30, 40, Blue);
    expected.Fill(0, 0, 30, 20, Yellow)     // the whole first line and the spacing under it
        .Fill(0, 20, 4, 36, Yellow)         // the second line up to its last character
        .GlyphI(-1, 0, Cyan)
        .GlyphI(-1, 20, Cyan)
        .BreakMark(ReturnArrow, 3, 5, InverseMark)  // a selected line break
        .BreakMark(ReturnArrow, 3, 25, Mark);       // the end of the text, not selected
    ExpectImage(ed.Paint(0), expected);

    // Without marks and selection (printing) the text is plain.
    ExpectImage(ed.Paint(po::NoSelection),
                Expected(30, 40, Blue).GlyphI(-1, 0, Red).GlyphI(-1, 20, Red));
    // The picture of the selection: only the selected cells, not in inverse.
    ed.e.MoveGap(3);  // select "I" and the line break
    ExpectImage(ed.Paint(po::NoSelection | po::SelectionOnly), Expected(30, 40, Blue).GlyphI(-1, 0, Red));
}

TEST(Paint, PageBreakMark)
{
    PaintEditor ed(30, 20);
    ed.Text({"I", kcPageBreak, "I"});
    ASSERT_EQ(ed.e.TextInfo.Count(), 2);
    ExpectImage(ed.Paint(0, 0), Expected(30, 20, Blue).GlyphI(-1, 0, Red).BreakMark(RightArrow, 3, 5, Mark));
    ExpectImage(ed.Paint(po::NoMarks, 0), Expected(30, 20, Blue).GlyphI(-1, 0, Red));
}

TEST(Paint, ExportLeavesOutFieldsAndMarks)
{
    PaintEditor ed(80, 32);
    TKQTimeFormat field;
    field.SetFormat("'AHA'");  // characters the test font has
    ed.e.TimeFormats.Add(field);
    ed.Text({"I", kcTimeField | 0, kcLineBreak, "I"});
    // 0x2A: no selection, page at the origin, no live fields.
    ExpectImage(ed.Paint(po::NoSelection | po::NoFields),
                Expected(80, 32, Blue).GlyphI(-1, 0, Red).GlyphI(-1, 16, Red));

    // The view shows the field's text after the "I" and the marks.
    const QImage view = ed.Paint(0);
    int fieldPixels = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 4; x < 80; ++x)
            fieldPixels += (view.pixel(x, y) | 0xFF000000u) == Red;
    EXPECT_GT(fieldPixels, 20);
    EXPECT_EQ(view.pixel(5, 25) | 0xFF000000u, Mark);  // the end-of-text arrow's stem
}

TEST(Paint, MissingPageRendersTheBackgroundAndFails)
{
    PaintEditor ed(20, 16);
    ed.e.BackgroundPicture = TKQBitmap(HalfRedHalfBlack(20, 16));
    ed.Text({"I"});
    QImage page;
    EXPECT_FALSE(ed.e.RenderPage(page, 3));
    ExpectImage(page, Expected(20, 16, Blue));
    EXPECT_FALSE(ed.e.RenderPage(page, -1));
}

TEST(Paint, MarginsClipEverythingButTheEditingView)
{
    // A long word runs past the right margin; printing stops at the margin,
    // the view lets the overhang show up to the gap.
    PaintEditor ed(20, 16);
    ed.e.MarginRight = 6;
    ed.e.WordWrap = false;
    ed.e.PageWidth = 20;
    ed.Text({kcColor | 12, "I"});
    ed.e.OffsetX = 14;  // the cell now covers 13..16, past the content right (14)
    QImage page;
    ASSERT_TRUE(ed.e.RenderPage(page, 0));
    ExpectImage(page, Expected(20, 16, Blue).Fill(13, 0, 14, 16, Red));
    ExpectImage(ed.Paint(0), Expected(20, 16, Blue)
                                 .Fill(13, 0, 14, 16, Red)
                                 .GlyphI(13, 0, Black)
                                 .BreakMark(ReturnArrow, 17, 5, Mark));
}

TEST(Paint, PositionInPageFindsACellAndTheLineEnd)
{
    PaintEditor ed(100, 100);
    ed.e.LineSpace = 2;
    ed.Text({"AA", kcLineBreak, "AIA"});
    TKQLineState s;
    s.Options = po::PageAtOrigin;
    ed.e.PositionInPage(s, 1, 2);
    EXPECT_EQ(ed.e.LogicalIndex(s.Cell), 6);
    EXPECT_EQ(s.Y, 18);
    // "A" from -1 (bearing), advance 8; "I" advance 4: the third cell at 11.
    EXPECT_EQ(s.X, 11);
    ed.e.PositionInPage(s, 0, 9);
    EXPECT_EQ(ed.e.LogicalIndex(s.Cell), 4);  // past the line: its end
    EXPECT_TRUE(s.Flags & lf::Stop);
}

TEST(Paint, EffectColourCycleStartsPerLine)
{
    // Colour 8 (effect 5) draws each character in the next colour of the
    // cycle; line i starts at step 2 - (i mod 3).
    const int32_t oldType = SignColorType;
    SignColorType = 2;  // a type with effect colours
    PaintEditor ed(30, 48);
    ed.Text({kcColor | 8, "I", kcLineBreak, "I", kcLineBreak, "I"});
    const QImage page = ed.Paint(po::NoSelection);
    const QRgb first = page.pixel(0, 5), second = page.pixel(0, 21), third = page.pixel(0, 37);
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    EXPECT_NE(first, third);
    EXPECT_NE(first | 0xFF000000u, Blue);
    SignColorType = oldType;
}

TEST(Paint, SelectionPictureOfTheCaretsPage)
{
    PaintEditor ed(30, 20);
    ed.Text({"I", kcPageBreak, "II"});
    ed.e.SelAnchor = 4;  // the second "I" of page 2 up to the caret at the end
    QImage picture;
    ASSERT_TRUE(ed.e.RenderSelectionPage(picture));
    ExpectImage(picture, Expected(30, 20, Blue).GlyphI(3, 0, Red));
}

TEST(Paint, PictureStandsOnTheBaselineDownToTheDescent)
{
    PaintEditor ed(20, 16);
    QImage black(4, 6, QImage::Format_RGB32);
    black.fill(Qt::black);
    ed.e.BitmapList.Add(TKQBitmap(black));
    ed.Text({"I", kcPicture | 0});
    // The picture follows the ink of "I" (its right bearing is taken back)
    // and ends 4 pixels (the descent) below the baseline at 12.
    QImage page;
    ASSERT_TRUE(ed.e.RenderPage(page, 0));
    ExpectImage(page, Expected(20, 16, Blue).GlyphI(-1, 0, Red).Fill(2, 10, 6, 16, Black));
}

namespace {

// Walks the lines of page 0 in a mode until a line stops, as caret location
// and hit testing do.
TKQLineState WalkUntilFound(TKQEdit &e, int mode, int32_t hitX = 0, int32_t hitY = 0)
{
    TKQLineState s;
    s.HitX = hitX;
    s.Result = hitY;
    TKQCanvas canvas(e);
    s.Y = e.GetFirstLineTop(s);
    for (int i = 0; i < e.TextInfo.Pages[0].Count(); ++i) {
        s.LineSpacing = e.GetLineSpacing(s, i);
        e.PrepareLine(s, i);
        s.Result = mode == dlHitTest ? hitY : 0;
        e.DrawLine(mode, canvas, s);
        if (s.Flags & (lf::PageBreak | lf::PageFull | lf::Stop))
            break;
        s.Y += s.Height + s.LineSpacing;
    }
    return s;
}

} // namespace

TEST(Paint, WalkerLocatesTheCaretAndHitsPoints)
{
    PaintEditor ed(100, 100);
    ed.e.LineSpace = 2;
    ed.Text({"AA", kcLineBreak, "AIA"});
    // Lines at Y 0 and 18 (unzoomed view: page 0 at 20, 20).
    ed.e.MoveGap(5);  // before the "I"
    TKQLineState caret = WalkUntilFound(ed.e, dlLocateCaret);
    ASSERT_TRUE(caret.Flags & lf::Stop);
    EXPECT_EQ(caret.Result, 1);
    EXPECT_EQ(caret.Y, 20 + 18);
    EXPECT_EQ(caret.X, 20 + 7);

    // The caret after the line break stands at the start of the next line.
    ed.e.MoveGap(4);
    caret = WalkUntilFound(ed.e, dlLocateCaret);
    EXPECT_EQ(caret.Result, 0);
    EXPECT_EQ(caret.Y, 20 + 18);

    // A point over the right half of the "I" (7..11) hits it with 0x0100.
    TKQLineState hit = WalkUntilFound(ed.e, dlHitTest, 20 + 9, 20 + 20);
    ASSERT_TRUE(hit.Flags & lf::Stop);
    EXPECT_TRUE(hit.Flags & lf::RightHalf);
    EXPECT_EQ(ed.e.LogicalIndex(hit.Cell), 5);
    // Over its left half: the "I" without the flag.
    hit = WalkUntilFound(ed.e, dlHitTest, 20 + 8, 20 + 20);
    EXPECT_FALSE(hit.Flags & lf::RightHalf);
    EXPECT_EQ(ed.e.LogicalIndex(hit.Cell), 5);
}

TEST(Paint, RotatedSignDrawsCharactersTurned)
{
    PaintEditor ed(20, 20);
    ed.Text({kcColor | 12, "I"});
    QImage upright, turned;
    ASSERT_TRUE(ed.e.RenderPage(upright, 0));
    const uint8_t old = SignRotate;
    SignRotate = 1;
    ed.e.Reformat();
    EXPECT_TRUE(ed.e.RenderPage(turned, 0));
    SignRotate = old;
    EXPECT_NE(upright, turned);
    // The turned cell keeps its red back colour round the black "I".
    int red = 0, black = 0;
    for (int y = 0; y < turned.height(); ++y)
        for (int x = 0; x < turned.width(); ++x) {
            red += turned.pixel(x, y) == Red;
            black += turned.pixel(x, y) == QColor(Qt::black).rgb();
        }
    EXPECT_GT(red, 2 * black) << red << " red, " << black << " black";
    EXPECT_GT(black, 0);
}

TEST(Paint, CaretAtTheEndOfAFullPageIsFoundOnTheExtraPage)
{
    PaintEditor ed(100, 40);
    ed.Text({"A", kcLineBreak, "A", kcLineBreak});
    ASSERT_EQ(ed.e.TextInfo.Count(), 2);
    // Page 0 ends with an empty line that holds no cell: the walk finds nothing there.
    TKQLineState s = WalkUntilFound(ed.e, dlLocateCaret);
    EXPECT_FALSE(s.Flags & lf::Stop);
    // On the extra page the caret stands before the end of the text.
    TKQCanvas canvas(ed.e);
    TKQLineState extra;
    extra.Page = 1;
    extra.Y = ed.e.GetFirstLineTop(extra);
    ed.e.PrepareLine(extra, 0);
    ed.e.DrawLine(dlLocateCaret, canvas, extra);
    EXPECT_TRUE(extra.Flags & lf::Stop);
    EXPECT_EQ(extra.Result, 0);
    EXPECT_EQ(ed.e.LogicalIndex(extra.Cell), 5);
}

// Rectangles print as "x,y wxh" in failures.
void PrintTo(const QRect &r, std::ostream *out)
{
    *out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

// A paint device that keeps the rectangles filled on it, with their colours.
class FillRecorder : public QPaintDevice {
public:
    struct Filled {
        QRect Rect;
        QRgb Color;
    };
    std::vector<Filled> Fills;

    FillRecorder(int w, int h) : FWidth(w), FHeight(h), FEngine(this) {}
    QPaintEngine *paintEngine() const override { return &FEngine; }
    // The rectangles filled in a colour, in order.
    std::vector<QRect> In(QRgb color) const
    {
        std::vector<QRect> rects;
        for (const Filled &f : Fills)
            if ((f.Color | 0xFF000000u) == color)
                rects.push_back(f.Rect);
        return rects;
    }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return FWidth;
        case PdmHeight: return FHeight;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return QPaintDevice::metric(m);
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(FillRecorder *device) : QPaintEngine(AllFeatures), FDevice(device) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &state) override
        {
            if (state.state() & DirtyBrush)
                FBrush = state.brush();
        }
        void drawRects(const QRectF *rects, int count) override
        {
            for (int i = 0; i < count; ++i)
                FDevice->Fills.push_back({rects[i].toAlignedRect(), FBrush.color().rgb()});
        }
        void drawRects(const QRect *rects, int count) override
        {
            for (int i = 0; i < count; ++i)
                FDevice->Fills.push_back({rects[i], FBrush.color().rgb()});
        }
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
        void drawTextItem(const QPointF &, const QTextItem &) override {}
        void drawPath(const QPainterPath &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        Type type() const override { return User; }

    private:
        FillRecorder *FDevice;
        QBrush FBrush;
    };
    int FWidth, FHeight;
    mutable Engine FEngine;
};

} // namespace

TEST(Paint, OneFillForEachRunOfCellsOfOneBackColour)
{
    // Three lines of black on red reaching both edges (auto alignment), the
    // last one only up to the end of the text: each line's background is one
    // rectangle, not one for each cell.
    PaintEditor ed(40, 48);
    ed.e.HorzAlign = 0;
    ed.Text({kcColor | 12, "IAIH", kcLineBreak, "AIIIII", kcLineBreak, "IA"});
    ASSERT_EQ(ed.Page(0).Count(), 3);
    FillRecorder device(40, 48);
    {
        QPainter painter(&device);
        ed.e.PaintPage(po::NoSelection | po::PageAtOrigin, painter, 0);
    }
    // Line 1 starts before the colour cell: its left fill is the page's
    // colour, under the red cells.
    const std::vector<QRect> expected = {QRect(0, 0, 40, 16), QRect(0, 16, 40, 16), QRect(0, 32, 11, 16)};
    EXPECT_EQ(device.In(Red), expected);

    // The same page painted: the rectangles are what the cells covered.
    QImage page;
    ASSERT_TRUE(ed.e.RenderPage(page, 0));
    for (const QRect &r : expected)
        EXPECT_EQ(page.pixel(r.right(), r.top()) | 0xFF000000u, Red) << r.x() << "," << r.y();
    EXPECT_EQ(page.pixel(11, 32) | 0xFF000000u, Blue);
}

namespace {

// The fore and back colour of the colour codes the reference knows, on a
// three-colour sign, before inverse video; Back 0x1000000 is the page's.
struct CodeColors {
    QRgb Fore, Back;
};
constexpr QRgb PageBack = 0x1000000;
const std::map<int, CodeColors> &ReferenceColors()
{
    static const std::map<int, CodeColors> colors = {
        {0, {Red, PageBack}},          {1, {qRgb(0, 255, 0), PageBack}}, {2, {Yellow, PageBack}},
        {12, {Black, Red}},            {13, {qRgb(0, 255, 0), Red}},     {14, {Yellow, Red}},
        {15, {Black, qRgb(0, 255, 0)}}, {16, {Red, qRgb(0, 255, 0)}},     {18, {Black, Yellow}},
        {19, {Red, Yellow}},           {21, {qRgb(255, 255, 255), PageBack}}, {22, {Blue, PageBack}},
        {23, {Cyan, PageBack}},        {24, {qRgb(255, 0, 255), PageBack}},
    };
    return colors;
}

// The ink of the test font's glyphs as rectangles from the pen position and
// the line top (x0, y0, x1, y1, ends excluded), and their advances.
struct RefGlyph {
    char Char;
    int Advance;
    std::vector<QRect> Ink;
};
const RefGlyph RefGlyphs[] = {
    {'I', 4, {QRect(1, 2, 2, 10)}},
    {'A', 8, {QRect(1, 2, 6, 10)}},
    {'H', 10, {QRect(1, 2, 2, 10), QRect(7, 2, 2, 10), QRect(3, 6, 4, 2)}},
    {'T', 7, {QRect(0, 2, 6, 2), QRect(2, 4, 2, 8)}},
};

} // namespace

TEST(Paint, PagesEqualAReferencePaintedCellByCell)
{
    // Random one-line texts in the test font, with colour codes and custom
    // pairs between the characters and a random selection, left aligned:
    // painted as the reference paints them, one cell at a time (its
    // background, then its glyph, in inverse video when selected).
    const int32_t oldType = SignColorType;
    SignColorType = 2;
    std::mt19937 rng(11);
    std::vector<int> codes;
    for (const auto &[code, colors] : ReferenceColors())
        codes.push_back(code);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        PaintEditor ed(100, 16);
        TKQTextColor custom;
        custom.Fore = TColor(rng() & 0xFFFFFF);
        custom.Back = TColor(rng() & 0xFFFFFF);
        ed.e.TextColorList.Add(custom);
        ed.e.CharSpace = int32_t(rng() % 3) - 1;

        struct RefCell {
            const RefGlyph *Glyph;
            CodeColors Colors;
            int32_t Logical;
        };
        std::vector<RefCell> cells;
        CodeColors current = ReferenceColors().at(0);
        const int count = int(rng() % 8) + 1;
        for (int i = 0; i < count; ++i) {
            if (rng() % 3 == 0) {
                if (rng() % 4 == 0) {
                    Put(ed.e, {kcColor | kcCustomColor | 0});
                    current = {ToQColor(custom.Fore).rgb(), ToQColor(custom.Back).rgb()};
                } else {
                    const int code = codes[rng() % codes.size()];
                    Put(ed.e, {kcColor | TKQCell(code)});
                    current = ReferenceColors().at(code);
                }
            }
            const RefGlyph &glyph = RefGlyphs[rng() % std::size(RefGlyphs)];
            Put(ed.e, {TKQCell(glyph.Char)});
            cells.push_back({&glyph, current, ed.e.GapStart - 1});
        }
        ed.e.Reformat();
        ASSERT_EQ(ed.Page(0).Count(), 1);
        const int32_t length = ed.e.TextLength();
        const int32_t a = int32_t(rng() % uint32_t(length + 1)) + 1, b = int32_t(rng() % uint32_t(length + 1)) + 1;
        ed.e.MoveGap(b);
        ed.e.SelAnchor = a == b ? 0 : a;
        const int32_t lo = std::min(a, b), hi = std::max(a, b);

        for (const uint8_t options : {uint8_t(0), uint8_t(po::NoSelection)}) {
            SCOPED_TRACE(int(options));
            const bool showSelection = !(options & po::NoSelection);
            const auto selected = [&](int32_t logical) { return ed.e.SelAnchor != 0 && logical >= lo && logical < hi; };
            const auto shown = [&](QRgb c, bool inverse) {
                c = c == PageBack ? Blue : c;
                return inverse ? (~c & 0xFFFFFFu) | 0xFF000000u : c | 0xFF000000u;
            };
            Expected expected(100, 16, Blue);
            // The left fill: the colours at the line start (before any colour
            // cell), up to the width of "H" from the line's left.
            const bool firstSelected = selected(1);
            expected.Fill(0, 0, std::min(10, ed.Line(0, 0).Width), 16,
                          shown(ReferenceColors().at(0).Back, firstSelected && showSelection));
            int x = -1;  // every glyph here has a left bearing of 1 but "T"
            if (cells.front().Glyph->Char == 'T')
                x = 0;
            std::vector<int> xs;
            for (const RefCell &c : cells) {
                xs.push_back(x);
                const bool inverse = selected(c.Logical) && showSelection;
                // A cell's background starts at the content edge at the latest.
                const int left = std::max(x, 0);
                expected.Fill(left, 0, std::min(left + c.Glyph->Advance + ed.e.CharSpace, 100), 16,
                              shown(c.Colors.Back, inverse));
                x += c.Glyph->Advance + ed.e.CharSpace;
            }
            for (size_t i = 0; i < cells.size(); ++i) {
                const bool inverse = selected(cells[i].Logical) && showSelection;
                for (const QRect &ink : cells[i].Glyph->Ink)
                    expected.Fill(xs[i] + ink.left(), ink.top(), xs[i] + ink.right() + 1, ink.bottom() + 1,
                                  shown(cells[i].Colors.Fore, inverse));
            }
            if (showSelection)
                expected.BreakMark(ReturnArrow, x, 5, Mark);  // the end of the text
            ExpectImage(ed.Paint(options), expected);
        }
    }
    SignColorType = oldType;
}
