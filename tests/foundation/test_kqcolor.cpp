// The colour model of sign text: colour indexes, effect patterns, character
// drawing and measuring, sign-font codes and the colour lists. Pixel tests use
// the test fonts of tests/support (12 pt = 16 px, ascent 12, descent 4).
#include "foundation/fontfactory.h"
#include "foundation/kqcolor.h"
#include "tests/support/testfont.h"
#include "tests/support/testsupport.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Picture = std::vector<std::string>;

constexpr TColor Grey = 0x808080;  // the canvas before drawing: '.'

char Letter(QRgb p)
{
    switch (p & 0xFFFFFFu) {
    case 0x000000: return 'K';
    case 0xFF0000: return 'R';
    case 0x00FF00: return 'G';
    case 0xFFFF00: return 'Y';
    case 0x0000FF: return 'B';
    case 0x00FFFF: return 'C';
    case 0xFF00FF: return 'P';
    case 0xFFFFFF: return 'W';
    case 0x808080: return '.';
    default: return '?';
    }
}

Picture ToPicture(const QImage &image)
{
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    Picture rows;
    for (int y = 0; y < img.height(); ++y) {
        std::string row;
        for (int x = 0; x < img.width(); ++x)
            row += Letter(img.pixel(x, y));
        rows.push_back(row);
    }
    return rows;
}

QImage Canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(ToQColor(Grey));
    return img;
}

QFont TestFont()
{
    return MakeSignFont(testsupport::TestFontFamily(), 12);
}

QFont SignTestFont()
{
    return MakeSignFont(testsupport::TestSignFontFamily(), 12);
}

TCellMetrics Measure(const QFont &font, QChar ch, bool outlined)
{
    TCellMetrics m;
    GetCharMetrics(cmABC | cmFontHeight, font, ch, outlined, m);
    return m;
}

// Draws one character at (0, 0) of a grey canvas.
Picture Draw(TKQColor &color, const QFont &font, QChar ch, int w, bool outlined = false,
             TColor outline = clBlue)
{
    const TCellMetrics m = Measure(font, ch, outlined);
    QImage img = Canvas(w, m.Height);
    QPainter p(&img);
    p.setFont(font);
    color.DrawChar(p, 0, 0, ch, m, outlined, outline);
    p.end();
    return ToPicture(img);
}

Picture Repeat(const std::string &row, int n)
{
    return Picture(size_t(n), row);
}

Picture Concat(std::initializer_list<Picture> parts)
{
    Picture all;
    for (const Picture &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace

// ---- Colour indexes ----

struct SelectCase {
    int32_t colorType;
    int index;
    bool inverse;
    uint32_t fore;   // ForeCode
    uint32_t back;   // BackCode
    TColor foreRgb;  // GetForeColor
    TColor backRgb;  // GetBackColor
};

class SelectColorTest : public testing::TestWithParam<SelectCase> {};

TEST_P(SelectColorTest, SetsCodesAndColours)
{
    const SelectCase c = GetParam();
    TKQColor color;
    color.DefaultBack = 0x123456;
    color.CustomFore = 0x0000C0;
    color.CustomBack = 0x004000;
    color.SelectColor(c.index, c.inverse, c.colorType);
    EXPECT_EQ(color.ForeCode, c.fore);
    EXPECT_EQ(color.BackCode, c.back);
    EXPECT_EQ(color.Inverse, c.inverse);
    EXPECT_EQ(color.GetForeColor(), c.foreRgb);
    EXPECT_EQ(color.GetBackColor(), c.backRgb);
}

constexpr uint32_t Def = 0x123456;
INSTANTIATE_TEST_SUITE_P(
    Indexes, SelectColorTest,
    testing::Values(
        // Tri-colour signs show every index as it is.
        SelectCase{2, 0, false, dcRed, Def, clRed, 0x123456},
        SelectCase{2, 1, false, dcGreen, Def, clLime, 0x123456},
        SelectCase{2, 2, false, dcYellow, Def, clYellow, 0x123456},
        SelectCase{2, 3, false, dcEffect + 0, Def, -1, clBlack},
        SelectCase{2, 7, false, dcEffect + 4, Def, -1, clBlack},
        SelectCase{2, 11, false, dcEffect + 8, Def, -1, clBlack},
        SelectCase{2, 12, false, dcBlack, dcRed, clBlack, clRed},
        SelectCase{2, 13, false, dcGreen, dcRed, clLime, clRed},
        SelectCase{2, 14, false, dcYellow, dcRed, clYellow, clRed},
        SelectCase{2, 15, false, dcBlack, dcGreen, clBlack, clLime},
        SelectCase{2, 16, false, dcRed, dcGreen, clRed, clLime},
        SelectCase{2, 17, false, dcYellow, dcGreen, clYellow, clLime},
        SelectCase{2, 18, false, dcBlack, dcYellow, clBlack, clYellow},
        SelectCase{2, 19, false, dcRed, dcYellow, clRed, clYellow},
        SelectCase{2, 20, false, dcGreen, dcYellow, clLime, clYellow},
        SelectCase{2, 21, false, dcWhite, Def, clWhite, 0x123456},
        SelectCase{2, 22, false, dcBlue, Def, clBlue, 0x123456},
        SelectCase{2, 23, false, dcCyan, Def, clAqua, 0x123456},
        SelectCase{2, 24, false, dcPurple, Def, clFuchsia, 0x123456},
        SelectCase{2, 25, false, dcEffect + 9, Def, -1, clBlack},
        SelectCase{2, 26, false, 0x0000C0, 0x004000, 0x0000C0, 0x004000},
        SelectCase{2, 27, false, 0x0000DF, Def, 0x0000DF, 0x123456},
        SelectCase{2, 32, false, 0x00003F, Def, 0x00003F, 0x123456},
        SelectCase{2, 33, false, dcRed, Def, clRed, 0x123456},
        SelectCase{2, -1, false, dcRed, Def, clRed, 0x123456},
        // Inverse video inverts the back colour; the fore is complemented when drawn.
        SelectCase{2, 12, true, dcBlack, dcRed, clBlack, 0xFFFF00},
        SelectCase{2, 4, true, dcEffect + 1, Def, -1, clWhite},
        SelectCase{2, 0, true, dcRed, Def, clRed, 0xEDCBA9},
        // Single-colour: red or black on red, the custom pair kept.
        SelectCase{0, 5, false, dcRed, Def, clRed, 0x123456},
        SelectCase{0, 21, false, dcRed, Def, clRed, 0x123456},
        SelectCase{0, 17, false, dcBlack, dcRed, clBlack, clRed},
        SelectCase{0, 26, false, 0x0000C0, 0x004000, 0x0000C0, 0x004000},
        // Bi-colour: no blue.
        SelectCase{1, 21, false, dcYellow, Def, clYellow, 0x123456},
        SelectCase{1, 22, false, dcGreen, Def, clLime, 0x123456},
        SelectCase{1, 23, false, dcGreen, Def, clLime, 0x123456},
        SelectCase{1, 24, false, dcRed, Def, clRed, 0x123456},
        SelectCase{1, 25, false, dcEffect + 0, Def, -1, clBlack},
        SelectCase{1, 18, false, dcBlack, dcYellow, clBlack, clYellow},
        // Other types are not reduced.
        SelectCase{4, 22, false, dcBlue, Def, clBlue, 0x123456},
        SelectCase{3, 21, false, dcWhite, Def, clWhite, 0x123456}));

TEST(KQColor, CreatedRedOnBlack)
{
    TKQColor color;
    EXPECT_EQ(color.ForeCode, 255u);
    EXPECT_EQ(color.BackCode, 0u);
    EXPECT_FALSE(color.Inverse);
    EXPECT_EQ(color.GetForeColor(), clRed);
    EXPECT_EQ(color.GetBackColor(), clBlack);
}

TEST(KQColor, Effect5RunsYellowGreenRed)
{
    TKQColor color;
    color.SelectColor(8, false, 2);
    EXPECT_EQ(color.GetForeColor(), clYellow);
    EXPECT_EQ(color.GetForeColor(), clLime);
    EXPECT_EQ(color.GetForeColor(), clRed);
    EXPECT_EQ(color.GetForeColor(), clYellow);
}

TEST(KQColor, NextCycleWrapsAtThree)
{
    TKQColor color;
    color.CycleStep = 2;
    color.NextCycle();
    EXPECT_EQ(color.CycleStep, 0);
}

// ---- Effect patterns on a fixed 6 x 8 cell with descent 2 ----

struct PatternCase {
    int effect;
    int startStep;
    bool inverse;
    Picture expected;
    int endStep;
};

class PatternTest : public testing::TestWithParam<PatternCase> {};

TEST_P(PatternTest, PaintsCell)
{
    const PatternCase c = GetParam();
    TKQColor color;
    color.Inverse = c.inverse;
    color.CycleStep = c.startStep;
    TCellMetrics m;
    m.B = 6;
    m.Height = 8;
    m.Descent = 2;
    QImage cell(6, 8, QImage::Format_RGB32);
    cell.fill(ToQColor(Grey));
    color.PaintEffect(c.effect, cell, m);
    EXPECT_EQ(ToPicture(cell), c.expected);
    EXPECT_EQ(color.CycleStep, c.endStep);
}

// Cycle colours: step 0 red, 1 yellow, 2 green; inverse cyan, blue, purple.
// Bands of effects 0 and 2: descent 2, middle 4 split 2, 1, 1, descent 2.
INSTANTIATE_TEST_SUITE_P(
    Effects, PatternTest,
    testing::Values(
        PatternCase{0, 0, false,
                    {"GGGGGG", "GGGGGG", "RRRRRR", "RRRRRR", "YYYYYY", "GGGGGG", "RRRRRR", "RRRRRR"}, 1},
        PatternCase{1, 0, false, Repeat("GGGRRR", 8), 1},
        PatternCase{2, 0, false,
                    {"RRRRRR", "RRRRRR", "YYYYYY", "YYYYYY", "GGGGGG", "RRRRRR", "YYYYYY", "YYYYYY"}, 2},
        PatternCase{2, 1, false,
                    {"YYYYYY", "YYYYYY", "GGGGGG", "GGGGGG", "RRRRRR", "YYYYYY", "GGGGGG", "GGGGGG"}, 0},
        PatternCase{3, 0, false,
                    {"GGGGGG", "RRRRRR", "YYYYYY", "GGGGGG", "RRRRRR", "YYYYYY", "GGGGGG", "RRRRRR"}, 1},
        PatternCase{3, 0, true,
                    {"PPPPPP", "CCCCCC", "BBBBBB", "PPPPPP", "CCCCCC", "BBBBBB", "PPPPPP", "CCCCCC"}, 1},
        PatternCase{4, 1, false, Repeat("YGRYGR", 8), 1},
        // Effect 5 has no pattern.
        PatternCase{5, 0, false, Repeat("......", 8), 0},
        PatternCase{6, 0, false,
                    {"GGRRRR", "GGGRRR", "GGGGRR", "GGRRRR", "RRRRGG", "GGRRRR", "GGGGRR", "GGGGRR"}, 0},
        PatternCase{6, 0, true,
                    {"PPCCCC", "PPPCCC", "PPPPCC", "PPCCCC", "CCCCPP", "PPCCCC", "PPPPCC", "PPPPCC"}, 0},
        // Lines from (x, 0) down to the right, x from -8: 14 lines.
        PatternCase{7, 0, false,
                    {"GRYGRY", "YGRYGR", "RYGRYG", "GRYGRY", "YGRYGR", "RYGRYG", "GRYGRY", "YGRYGR"}, 2},
        PatternCase{8, 0, false,
                    {"GGGGGG", "GGGGGG", "GYGYGY", "YYYYYY", "YYYYYY", "YRYRYR", "RRRRRR", "RRRRRR"}, 0},
        PatternCase{8, 0, true,
                    {"PPPPPP", "PPPPPP", "PBPBPB", "BBBBBB", "BBBBBB", "BCBCBC", "CCCCCC", "CCCCCC"}, 0},
        // Six colours from the fourth: cyan, blue, purple, red, yellow, green.
        PatternCase{9, 0, false,
                    {"CCCCCC", "BBBBBB", "PPPPPP", "RRRRRR", "YYYYYY", "GGGGGG", "CCCCCC", "BBBBBB"}, 5},
        PatternCase{9, 0, true,
                    {"RRRRRR", "YYYYYY", "GGGGGG", "CCCCCC", "BBBBBB", "PPPPPP", "RRRRRR", "YYYYYY"}, 5}));

TEST(KQColor, ThreeColourEffectAfterEffect9TakesStepModulo3)
{
    TKQColor color;
    TCellMetrics m;
    m.B = 2;
    m.Height = 8;
    m.Descent = 2;
    QImage cell(2, 8, QImage::Format_RGB32);
    color.PaintEffect(9, cell, m);
    ASSERT_EQ(color.CycleStep, 5);
    // Step 5 is step 2: green first.
    color.PaintEffect(4, cell, m);
    EXPECT_EQ(ToPicture(cell), Repeat("GR", 8));
    color.PaintEffect(9, cell, m);
    color.SelectColor(8, false, 2);
    EXPECT_EQ(color.GetForeColor(), clRed);  // step 5 -> 2: red
    EXPECT_EQ(color.CycleStep, 0);
}

TEST(KQColor, Effect2OnACellLowerThanTwoDescentsHasNoMiddle)
{
    TKQColor color;
    TCellMetrics m;
    m.B = 2;
    m.Height = 3;
    m.Descent = 2;
    QImage cell(2, 3, QImage::Format_RGB32);
    cell.fill(ToQColor(Grey));
    color.PaintEffect(2, cell, m);
    // Top band red (2 rows); the empty middle bands still take their steps;
    // the bottom band (the fifth colour, yellow) starts at row 2.
    EXPECT_EQ(ToPicture(cell), (Picture{"RR", "RR", "YY"}));
    EXPECT_EQ(color.CycleStep, 2);
}

// ---- Glyph measures ----

TEST(FontFactory, PixelSizeAt96Dpi)
{
    EXPECT_EQ(PointsToPixels(12), 16);
    EXPECT_EQ(PointsToPixels(10), 13);
    EXPECT_EQ(PointsToPixels(9), 12);
    EXPECT_EQ(PointsToPixels(0), 1);
    const QFont f = TestFont();
    EXPECT_EQ(f.pixelSize(), 16);
    EXPECT_FALSE(f.kerning());
    EXPECT_TRUE(f.styleStrategy() & QFont::NoAntialias);
    EXPECT_FALSE(f.styleStrategy() & QFont::NoFontMerging);
    EXPECT_TRUE(SignTestFont().styleStrategy() & QFont::NoFontMerging);
    const QFontMetrics fm(f);
    EXPECT_EQ(fm.ascent(), 12);
    EXPECT_EQ(fm.descent(), 4);
}

TEST(FontFactory, NoFontAboveTheLargestSize)
{
    // Sizes a damaged file may hold: drawn at the largest size, and their
    // glyphs measured and drawn in bounded pictures.
    EXPECT_EQ(PointsToPixels(768), MaxFontPixels);
    EXPECT_EQ(PointsToPixels(767), 1023);
    for (int points : {769, 3000, 20000, 1331788, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(points);
        EXPECT_EQ(PointsToPixels(points), MaxFontPixels);
        const QFont font = MakeSignFont(testsupport::TestFontFamily(), points);
        EXPECT_EQ(font.pixelSize(), MaxFontPixels);
    }
    QFont large(testsupport::TestFontFamily());
    large.setPixelSize(1331788);
    PrepareSignFont(large);
    EXPECT_EQ(large.pixelSize(), MaxFontPixels);

    const auto glyph = GlyphInfo(large, QStringLiteral("H"), true);
    EXPECT_GT(glyph->B, 2);
    EXPECT_GT(glyph->MaskHeight, MaxFontPixels / 2);
    EXPECT_LE(glyph->MaskHeight, 2 * MaxFontPixels);
    EXPECT_EQ(glyph->Mask.size(), size_t(glyph->MaskWidth) * size_t(glyph->MaskHeight));

    TCellMetrics m;
    GetCharMetrics(cmABC | cmFontHeight, large, QChar('H'), true, m);
    QImage page(m.Width + 4, m.Height + 4, QImage::Format_RGB32);
    page.fill(Qt::black);
    QPainter p(&page);
    p.setFont(large);
    TKQColor color;
    color.SelectColor(3, false);  // an effect: the cell is drawn through a picture
    color.DrawChar(p, 2, 2, QChar('H'), m, true, clWhite);
    p.end();
    qsizetype inked = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            inked += page.pixel(x, y) != qRgb(0, 0, 0);
    EXPECT_GT(inked, qsizetype(MaxFontPixels) * 10);
}

struct AbcCase {
    char16_t ch;
    int a, b, c;
};

class AbcTest : public testing::TestWithParam<AbcCase> {};

// A, B and C are the test font's rectangles, and the drawn ink lies exactly
// in the black box.
TEST_P(AbcTest, EqualsDrawnInk)
{
    const AbcCase c = GetParam();
    const QFont font = TestFont();
    const TCellMetrics m = Measure(font, QChar(c.ch), false);
    EXPECT_EQ(m.A, c.a);
    EXPECT_EQ(m.B, c.b);
    EXPECT_EQ(m.C, c.c);
    EXPECT_EQ(m.Width, c.a + c.b + c.c);

    QImage img = Canvas(40, 16);
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Qt::black);
    PrepareTextPainter(p);
    DrawCellText(p, 10, 0, QString(QChar(c.ch)));
    p.end();
    int first = -1, last = -1;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (Letter(img.pixel(x, y)) == 'K') {
                if (first < 0)
                    first = x;
                last = x;
            }
    if (c.ch == u' ') {
        EXPECT_EQ(first, -1);
    } else {
        EXPECT_EQ(first, 10 + m.A);
        EXPECT_EQ(last - first + 1, m.B);
    }
}

INSTANTIATE_TEST_SUITE_P(TestFont, AbcTest,
                         testing::Values(AbcCase{u'A', 1, 6, 1}, AbcCase{u'I', 1, 2, 1}, AbcCase{u'O', 1, 8, 1},
                                         AbcCase{u'T', 0, 6, 1}, AbcCase{u'g', 0, 4, 1}, AbcCase{u'j', -1, 3, 1},
                                         AbcCase{u'.', 1, 2, 1}, AbcCase{u' ', 0, 4, 0}));

TEST(FontFactory, GlyphsCachedPerSizeAndOutline)
{
    const QFont small = TestFont();
    const QFont large = MakeSignFont(testsupport::TestFontFamily(), 24);  // 32 px: every rectangle doubled
    EXPECT_EQ(Measure(small, u'A', false).B, 6);
    EXPECT_EQ(Measure(large, u'A', false).B, 12);
    EXPECT_EQ(Measure(large, u'A', false).A, 2);
    EXPECT_EQ(Measure(small, u'A', true).B, 8);
    EXPECT_EQ(Measure(small, u'A', false).B, 6);
    EXPECT_EQ(Measure(large, u'A', true).B, 14);
}

TEST(FontFactory, OrdinaryFontAbcMatchesDrawnInk)
{
    const QFont font = MakeSignFont("Times New Roman", 20);
    if (!QFontInfo(font).family().contains("Liberation Serif"))
        GTEST_SKIP() << "Liberation Serif is not installed";
    for (QChar ch : QString("AWfjgy,.")) {
        const TCellMetrics m = Measure(font, ch, false);
        QImage img = Canvas(80, 60);
        QPainter p(&img);
        p.setFont(font);
        p.setPen(Qt::black);
        PrepareTextPainter(p);
        DrawCellText(p, 20, 10, QString(ch));
        p.end();
        int first = -1, last = -1;
        for (int x = 0; x < img.width(); ++x)
            for (int y = 0; y < img.height(); ++y) {
                const char l = Letter(img.pixel(x, y));
                ASSERT_TRUE(l == 'K' || l == '.') << "smoothed pixel in " << ch.toLatin1();
                if (l == 'K') {
                    if (first < 0)
                        first = x;
                    last = x;
                }
            }
        EXPECT_EQ(first, 20 + m.A) << ch.toLatin1();
        EXPECT_EQ(last - first + 1, m.B) << ch.toLatin1();
    }
}

// The plain way to measure a glyph, kept to check the measurer against: the
// glyph drawn with a font height of room on every side of its cell.
struct TReferenceGlyph {
    int Advance = 0;
    int Room = 0;              // the pen stands at column Room, the cell's top at row Room
    int First = 0, Last = -1;  // the picture's ink columns; Last < 0 without ink
    QImage Picture;            // non-zero where ink is
    bool Ink() const { return Last >= 0; }
};

TReferenceGlyph ReferenceGlyph(const QFont &font, const QString &text)
{
    const QFontMetrics fm(font);
    TReferenceGlyph r;
    r.Room = std::max(4, fm.height());
    r.Advance = fm.horizontalAdvance(text);
    r.Picture = QImage(std::max(0, r.Advance) + 2 * r.Room, fm.ascent() + fm.descent() + 2 * r.Room,
                       QImage::Format_Alpha8);
    r.Picture.fill(Qt::transparent);
    QPainter p(&r.Picture);
    PrepareTextPainter(p);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(r.Room, r.Room + fm.ascent(), text);
    p.end();
    r.First = r.Picture.width();
    for (int y = 0; y < r.Picture.height(); ++y)
        for (int x = 0; x < r.Picture.width(); ++x)
            if (r.Picture.constScanLine(y)[x]) {
                r.First = std::min(r.First, x);
                r.Last = std::max(r.Last, x);
            }
    return r;
}

// Cells of the glyph's mask that differ from the reference picture's ink,
// over the cell's rows and the ink's columns with one more on each side.
int64_t MaskDifference(const TGlyphInfo &glyph, const TReferenceGlyph &r, int64_t *ink = nullptr)
{
    int64_t drawn = 0, differ = 0;
    for (int y = 0; y < glyph.MaskHeight; ++y)
        for (int x = r.First - 1; x <= r.Last + 1; ++x) {
            const bool on = x >= 0 && x < r.Picture.width() && r.Picture.constScanLine(r.Room + y)[x] != 0;
            drawn += on;
            differ += on != (glyph.At(x - r.Room - glyph.A, y) == 1);
        }
    if (ink)
        *ink = drawn;
    return differ;
}

// The measurer renders a glyph in a picture sized by the font's ink box;
// the plain way renders it with a font height of room on every side. Random
// fonts (a script font with long swashes among them), styles, sizes up to
// the largest and characters give the same bearings, ink width and mask.
TEST(FontFactory, GlyphMeasuresEqualThoseOfAPictureWithRoomOnEverySide)
{
    const QStringList families = {testsupport::TestFontFamily(), "Times New Roman", "Liberation Sans",
                                  "DejaVu Serif", "Nimbus Mono PS", "URW Bookman", "Z003"};
    const QString chars = QString::fromUtf8("AWfjgy,.|/QJ_@\u00C5\u00C7\u00E9\u00FF\u0192\u20AC\u00DF~%");
    uint32_t seed = 20240611;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int i = 0; i < 240; ++i) {
        const QString family = families[int(next(uint32_t(families.size())))];
        // Mostly the sizes of signs, some up to the largest.
        const uint32_t band = next(20);
        const int pixels = band < 14 ? 5 + int(next(60)) : band < 19 ? 65 + int(next(300)) : 365 + int(next(660));
        const int style = int(next(4));  // bold, italic
        QFont font(family);
        font.setPixelSize(pixels);
        font.setBold(style & fsBold);
        font.setItalic(style & fsItalic);
        PrepareSignFont(font);
        const QString text(chars[int(next(uint32_t(chars.size())))]);
        SCOPED_TRACE(testing::Message() << family.toStdString() << " " << pixels << " px, style " << style
                                        << ", U+" << std::hex << int(text[0].unicode()));

        const TReferenceGlyph r = ReferenceGlyph(font, text);
        const auto glyph = GlyphInfo(font, text, false);
        EXPECT_EQ(glyph->Advance, r.Advance);
        if (!r.Ink()) {
            EXPECT_EQ(glyph->A, 0);
            EXPECT_EQ(glyph->B, r.Advance);
            continue;
        }
        // Drawn elsewhere in a picture, a large glyph's outline may fall a
        // pixel otherwise here and there: the rasteriser's own noise, which
        // the drawn text shows against its measures too.
        EXPECT_NEAR(glyph->A, r.First - r.Room, 1);
        EXPECT_NEAR(glyph->B, r.Last - r.First + 1, 1);
        EXPECT_EQ(glyph->C, r.Advance - glyph->A - glyph->B);
        const QFontMetrics fm(font);
        ASSERT_EQ(glyph->MaskHeight, fm.ascent() + fm.descent());
        int64_t ink = 0;
        const int64_t differ = MaskDifference(*glyph, r, &ink);
        EXPECT_LE(differ, 2 + ink / 1000) << ink;
    }
}

// Peak memory of the process so far, in bytes.
int64_t PeakMemory()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return int64_t(usage.ru_maxrss) * 1024;
}

// Every code point of the basic plane, in the document's default font and
// in the test fonts (an ordinary one that borrows what it lacks from other
// fonts, and a sign font that borrows nothing): each is measured in a
// moment and a little memory, also where no font draws it, and a glyph with
// ink measures as the plain way measures it. The plane is checked in
// shards, each its own test: a busy machine gives each room of its own.
class EveryCodePoint : public testing::TestWithParam<int> {
public:
    static constexpr int Shards = 16;
    static constexpr uint32_t PerShard = 0x10000 / Shards;
    // Code points measured together: their time bounds each one's.
    static constexpr uint32_t Run = 32;
};

TEST_P(EveryCodePoint, IsMeasuredQuicklyInLittleMemoryAsThePlainWayMeasuresIt)
{
    // Sizes no other test measures in, so every glyph is measured here anew.
    const std::vector<QFont> fonts = {MakeSignFont("Times New Roman", 8), MakeSignFont(testsupport::TestFontFamily(), 15),
                                      MakeSignFont(testsupport::TestSignFontFamily(), 15)};
    // A glyph picture takes a few kilobytes here, and a glyph a fraction of
    // a millisecond; the first of a font that stands in for others loads
    // that font. The address sanitizer slows all work and keeps freed memory
    // a while before it reuses it.
#if defined(__SANITIZE_ADDRESS__)
    const int64_t memoryBound = int64_t(1) << 30, timeBound = 4000;
#else
    const int64_t memoryBound = int64_t(64) << 20, timeBound = 1000;
#endif
    const uint32_t first = uint32_t(GetParam()) * PerShard;
    const int64_t memoryBefore = PeakMemory();
    for (const QFont &font : fonts) {
        int64_t inked = 0, blank = 0;
        std::chrono::milliseconds slowest{0};
        for (uint32_t from = first; from < first + PerShard; from += Run) {
            std::array<std::shared_ptr<const TGlyphInfo>, Run> glyphs;
            const auto start = testsupport::processorTime();
            for (uint32_t i = 0; i < Run; ++i)
                glyphs[i] = GlyphInfo(font, QString(QChar(char16_t(from + i))), false);
            const auto spent = testsupport::processorTime() - start;
            slowest = std::max(slowest, spent);
            ASSERT_LT(spent.count(), timeBound) << font.family().toStdString() << ", U+" << std::hex << from;
            ASSERT_LT(PeakMemory() - memoryBefore, memoryBound);

            for (uint32_t i = 0; i < Run; ++i) {
                const uint32_t code = from + i;
                const QString text{QChar(char16_t(code))};
                const TGlyphInfo &glyph = *glyphs[i];
                const TReferenceGlyph r = ReferenceGlyph(font, text);
                const auto where = [&] {
                    return testing::Message() << font.family().toStdString() << ", U+" << std::hex << code;
                };
                ASSERT_EQ(glyph.Advance, r.Advance) << where();
                if (!r.Ink()) {
                    ++blank;
                    ASSERT_EQ((std::vector<int>{glyph.A, glyph.B, glyph.C}), (std::vector<int>{0, r.Advance, 0}))
                        << where();
                    continue;
                }
                ++inked;
                ASSERT_EQ((std::vector<int>{glyph.A, glyph.B, glyph.C}),
                          (std::vector<int>{r.First - r.Room, r.Last - r.First + 1, r.Advance - (r.Last - r.Room + 1)}))
                    << where();
                ASSERT_EQ(MaskDifference(glyph, r), 0) << where();
            }
        }
        std::printf("%s, U+%04X to U+%04X: %lld glyphs with ink, %lld without, slowest %u in %lld ms\n",
                    qPrintable(font.family()), first, first + PerShard - 1, (long long)inked, (long long)blank,
                    Run, (long long)slowest.count());
        EXPECT_EQ(inked + blank, PerShard);
        if (first == 0) {
            EXPECT_GT(inked, 0);  // every font draws its letters
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FontFactory, EveryCodePoint, testing::Range(0, EveryCodePoint::Shards));

TEST(CharMetrics, FlagsFillOnlyWhatTheyAsk)
{
    const QFont font = TestFont();
    TCellMetrics m{-1, -1, -1, -1, -1, -1, -1};
    GetCharMetrics(cmWidth, font, u'A', false, m);
    EXPECT_EQ(m.Width, 8);
    EXPECT_EQ(m.A, -1);
    EXPECT_EQ(m.Height, -1);
    GetCharMetrics(cmTextHeight, font, u'A', true, m);
    EXPECT_EQ(m.Height, 18);
    EXPECT_EQ(m.Ascent, -1);
    GetCharMetrics(cmWidth, font, u'A', true, m);
    EXPECT_EQ(m.Width, 10);

    const TCellMetrics plain = Measure(font, u'A', false);
    EXPECT_EQ((std::vector<int>{plain.Width, plain.A, plain.B, plain.C, plain.Height, plain.Ascent, plain.Descent}),
              (std::vector<int>{8, 1, 6, 1, 16, 12, 4}));
    const TCellMetrics outlined = Measure(font, u'A', true);
    EXPECT_EQ((std::vector<int>{outlined.Width, outlined.A, outlined.B, outlined.C, outlined.Height,
                                outlined.Ascent, outlined.Descent}),
              (std::vector<int>{10, 1, 8, 1, 18, 13, 5}));
}

TEST(CharMetrics, Rotated)
{
    TCellMetrics m;
    GetRotatedCharMetrics(0, TestFont(), u'A', m);
    EXPECT_EQ((std::vector<int>{m.Width, m.A, m.B, m.C, m.Height, m.Ascent, m.Descent}),
              (std::vector<int>{16, 0, 16, 0, 8, 8, 0}));
    // Sign font: the ascent leaves out the right bearing.
    GetRotatedCharMetrics(0, SignTestFont(), u'A', m);
    EXPECT_EQ((std::vector<int>{m.Width, m.A, m.B, m.C, m.Height, m.Ascent, m.Descent}),
              (std::vector<int>{16, 0, 16, 0, 8, 7, 0}));
}

// ---- Sign fonts ----

TEST(SignFont, NamesBeginningWithJvt)
{
    EXPECT_TRUE(IsSignFont(SignTestFont()));
    EXPECT_TRUE(IsSignFont(QFont("jvt 7x5")));
    EXPECT_FALSE(IsSignFont(TestFont()));
    EXPECT_FALSE(IsSignFont(QFont("Arial JVT")));
}

TEST(SignFont, CharCodes)
{
    const struct {
        char16_t ch;
        int code;
    } cases[] = {{0x20AC, 194}, {0x00C0, 187}, {0x0410, 127}, {u'A', 65}, {0x00C7, 128}, {0x00A1, 170},
                 {0x00F8, 172}, {0x0161, 184}, {0x00C1, 186}, {0x00F5, 193}, {0x007F, 127}, {0x00C2, 127},
                 {0x0000, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(SignFontCharCode(QChar(c.ch)), c.code) << int(c.ch);
}

TEST(SignFont, DrawsTheGlyphOfItsCode)
{
    // U+20AC has code 194, drawn as byte 0xC2: the test font's tall bar there.
    EXPECT_EQ(CharDrawText(SignTestFont(), QChar(0x20AC)), QString(QChar(0x00C2)));
    EXPECT_EQ(CharDrawText(TestFont(), QChar(0x20AC)), QString(QChar(0x20AC)));
    {
        // The sign fonts' glyph positions do not move with the locale's code page.
        const testsupport::CodePageScope gbk(CodePageGbk);
        EXPECT_EQ(CharDrawText(SignTestFont(), QChar(0x00C0)), QString(QChar(0x00BB)));
        EXPECT_EQ(CharDrawText(SignTestFont(), QChar(0x20AC)), QString(QChar(0x00C2)));
    }
    const TCellMetrics m = Measure(SignTestFont(), QChar(0x20AC), false);
    EXPECT_EQ((std::vector<int>{m.Width, m.A, m.B, m.C}), (std::vector<int>{6, 1, 4, 1}));

    TKQColor color;
    color.SelectColor(1, false, 2);
    const Picture got = Draw(color, SignTestFont(), QChar(0x00C0), 4);  // code 187 = U+00BB
    EXPECT_EQ(got, Concat({Repeat("....", 8), Repeat(".GG.", 2), Repeat("....", 6)}));
}

// ---- Drawing ----

TEST(DrawChar, PlainColour)
{
    TKQColor color;
    color.SelectColor(0, false, 2);
    EXPECT_EQ(Draw(color, TestFont(), u'I', 5),
              Concat({Repeat(".....", 2), Repeat(".RR..", 10), Repeat(".....", 4)}));
    // Inverse video draws the complement.
    color.SelectColor(0, true, 2);
    EXPECT_EQ(Draw(color, TestFont(), u'I', 5),
              Concat({Repeat(".....", 2), Repeat(".CC..", 10), Repeat(".....", 4)}));
}

TEST(DrawChar, Effect5ColoursSuccessiveCharacters)
{
    TKQColor color;
    color.SelectColor(8, false, 2);
    const QFont font = TestFont();
    const TCellMetrics m = Measure(font, u'I', false);
    QImage img = Canvas(12, 16);
    QPainter p(&img);
    p.setFont(font);
    for (int i = 0; i < 3; ++i)
        color.DrawChar(p, i * 4, 0, u'I', m, false, clBlue);
    p.end();
    EXPECT_EQ(ToPicture(img), Concat({Repeat("............", 2), Repeat(".YY..GG..RR.", 10),
                                      Repeat("............", 4)}));
}

TEST(DrawChar, EffectFillsOnlyTheGlyph)
{
    TKQColor color;
    // Effect 3: one-pixel rows from green at the cell's top: row y has step (2 + y) mod 3.
    color.SelectColor(6, false, 2);
    EXPECT_EQ(Draw(color, TestFont(), u'I', 5),
              Concat({Repeat(".....", 2),
                      {".YY..", ".GG..", ".RR..", ".YY..", ".GG..", ".RR..", ".YY..", ".GG..", ".RR..",
                       ".YY.."},
                      Repeat(".....", 4)}));
    // Effect 2 on "T" (descent 4, middle 8 split 3, 3, 2): red, yellow, green, red, yellow bands.
    color.SelectColor(5, false, 2);
    color.CycleStep = 0;
    EXPECT_EQ(Draw(color, TestFont(), u'T', 7),
              Concat({Repeat(".......", 2), Repeat("RRRRRR.", 2), {"..YY...", "..YY...", "..YY..."},
                      Repeat("..GG...", 3), Repeat("..RR...", 2), Repeat(".......", 4)}));
}

TEST(DrawChar, OutlinedRingAroundTheGlyphAndInItsHoles)
{
    TKQColor color;
    color.SelectColor(1, false, 2);  // green
    EXPECT_EQ(Draw(color, TestFont(), u'O', 12, true, clBlue),
              Concat({Repeat("............", 2),
                      {"..BBBBBBBB..", ".BGGGGGGGGB.", ".BGGGGGGGGB.", ".BGGBBBBGGB."},
                      Repeat(".BGGB..BGGB.", 4),
                      {".BGGBBBBGGB.", ".BGGGGGGGGB.", ".BGGGGGGGGB.", "..BBBBBBBB.."},
                      Repeat("............", 4)}));
}

TEST(DrawChar, OutlinedBlackTextStaysBlack)
{
    TKQColor color;
    color.SelectColor(12, false, 2);  // black on red
    EXPECT_EQ(Draw(color, TestFont(), u'I', 6, true, clWhite),
              Concat({Repeat("......", 2), {"..WW.."}, Repeat(".WKKW.", 10), {"..WW.."},
                      Repeat("......", 4)}));
    // Inverse video complements the fill and the outline.
    color.SelectColor(12, true, 2);
    EXPECT_EQ(Draw(color, TestFont(), u'I', 6, true, clWhite),
              Concat({Repeat("......", 2), {"..KK.."}, Repeat(".KWWK.", 10), {"..KK.."},
                      Repeat("......", 4)}));
}

TEST(DrawChar, OutlinedEffect)
{
    TKQColor color;
    color.SelectColor(6, false, 2);  // effect 3 over the 18-row outlined cell
    EXPECT_EQ(Draw(color, TestFont(), u'I', 6, true, clWhite),
              Concat({Repeat("......", 2), {"..WW.."},
                      {".WGGW.", ".WRRW.", ".WYYW.", ".WGGW.", ".WRRW.", ".WYYW.", ".WGGW.", ".WRRW.",
                       ".WYYW.", ".WGGW."},
                      {"..WW.."}, Repeat("......", 4)}));
}

TEST(DrawChar, EmptyCellDrawsNothing)
{
    TKQColor color;
    color.SelectColor(6, false, 2);
    TCellMetrics m;  // all zero
    QImage img = Canvas(4, 4);
    QPainter p(&img);
    p.setFont(TestFont());
    color.DrawChar(p, 0, 0, u'I', m, true, clWhite);
    p.end();
    EXPECT_EQ(ToPicture(img), Repeat("....", 4));
}

TEST(DrawRotatedChar, TurnsTheCharacterAndCentresItInTheLine)
{
    TKQColor color;
    color.SelectColor(0, false, 2);
    const QFont font = TestFont();
    TCellMetrics m;
    GetRotatedCharMetrics(0, font, u'I', m);
    ASSERT_EQ(m.Width, 16);
    ASSERT_EQ(m.Height, 4);
    QImage img = Canvas(16, 8);
    QPainter p(&img);
    p.setFont(font);
    p.setBrush(Qt::black);
    color.DrawRotatedChar(p, 0, 0, u'I', m, 8);
    p.end();
    // The upright bar (columns 1-2, rows 2-11) turns into rows 1-2, columns
    // 2-11; the cell is 4 high in a line of 8.
    EXPECT_EQ(ToPicture(img), Concat({Repeat("................", 2), {"KKKKKKKKKKKKKKKK"},
                                      Repeat("KKRRRRRRRRRRKKKK", 2), {"KKKKKKKKKKKKKKKK"},
                                      Repeat("................", 2)}));
}

TEST(DrawRotatedChar, EffectPatternCoversTheGlyph)
{
    TKQColor color;
    color.SelectColor(3, false, 2);  // effect 0
    const QFont font = TestFont();
    TCellMetrics m;
    GetRotatedCharMetrics(0, font, u'I', m);
    QImage img = Canvas(16, 4);
    QPainter p(&img);
    p.setFont(font);
    p.setBrush(Qt::black);
    color.DrawRotatedChar(p, 0, 0, u'I', m, 4);
    p.end();
    const Picture got = ToPicture(img);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool glyph = (y == 1 || y == 2) && x >= 2 && x <= 11;
            EXPECT_EQ(got[y][x] != 'K', glyph) << x << "," << y;
        }
}

// ---- Colour lists ----

TEST(ColorList, ItemsByColourType)
{
    EXPECT_EQ(ColorListItems(0), (std::vector<int>{0, 12}));
    EXPECT_EQ(ColorListItems(3), (std::vector<int>{0, 27, 28, 29, 30, 31, 32, 12, 26}));
    EXPECT_EQ(ColorListItems(6), ColorListItems(3));
    EXPECT_EQ(ColorListItems(4), ColorListItems(1));
    EXPECT_EQ(ColorListItems(7), ColorListItems(1));
    EXPECT_EQ(ColorListItems(1).size(), 22u);
    EXPECT_EQ(ColorListItems(1).back(), 26);
    EXPECT_EQ(ColorListItems(5), ColorListItems(2));
    EXPECT_EQ(ColorListItems(8), ColorListItems(2));
    EXPECT_EQ(ColorListItems(2), (std::vector<int>{21, 0, 1, 22, 2, 23, 24, 3, 4, 5, 6, 7, 25, 8, 9, 10, 11, 12,
                                                   13, 14, 15, 16, 17, 18, 19, 20, 26}));
}

TEST(ColorList, MapsBothWays)
{
    for (int32_t type = 0; type < 9; ++type) {
        const std::vector<int> &items = ColorListItems(type);
        for (int i = 0; i < int(items.size()); ++i) {
            EXPECT_EQ(ColorIndexOfItem(i, type), items[size_t(i)]);
            EXPECT_EQ(ItemOfColorIndex(items[size_t(i)], type), i);
        }
        // Items before or past the list count as item 0.
        EXPECT_EQ(ColorIndexOfItem(-3, type), items[0]);
        EXPECT_EQ(ColorIndexOfItem(int(items.size()), type), items[0]);
    }
}

TEST(ColorList, IndexesWithoutAnItem)
{
    const struct {
        int32_t type;
        int index;
        int item;
    } cases[] = {
        {0, 5, 0}, {0, 13, 1}, {0, 20, 1}, {0, 21, 0}, {0, 26, 0}, {0, 30, 0},
        {1, 21, 2}, {1, 22, 1}, {1, 23, 1}, {1, 24, 0}, {1, 25, 3}, {1, 27, 0}, {1, 32, 0},
        {7, 21, 2}, {4, 25, 3},
        {3, 1, 0}, {3, 11, 0}, {3, 13, 7}, {3, 20, 7}, {3, 21, 0}, {3, 25, 0}, {6, 14, 7},
        {2, 27, 0}, {8, 32, 0}, {5, 33, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ItemOfColorIndex(c.index, c.type), c.item) << c.type << "/" << c.index;
}

// A character drawn in a plain colour is drawn from the picture its text drew
// the first time: the pixels are those the text draws, for every character of
// the BMP, in an ordinary font (whose missing characters come from others)
// and in a sign font made bold and underlined, at a painter moved by whole
// pixels, the first time and again. The plane is checked in shards, each its
// own test: a busy machine gives each room of its own.
class PlainCharacters : public testing::TestWithParam<int> {
public:
    static constexpr int Shards = 8;
};

TEST_P(PlainCharacters, DrawTheirTextsPixels)
{
    const struct {
        QString family;
        int style;
    } fonts[] = {{testsupport::TestFontFamily(), 0}, {testsupport::TestSignFontFamily(), fsBold | fsUnderline}};
    constexpr int Cell = 48, PerRow = 32, PerBlock = 512;
    constexpr int PerShard = 0x10000 / PlainCharacters::Shards;
    for (const auto &f : fonts) {
        const QFont font = MakeSignFont(f.family, 12, f.style);
        TKQColor color;
        color.SelectColor(1, false);  // red
        for (int block = GetParam() * PerShard; block < (GetParam() + 1) * PerShard; block += PerBlock) {
            QImage drawn(PerRow * Cell, PerBlock / PerRow * Cell, QImage::Format_RGB32), text(drawn.size(), drawn.format());
            drawn.fill(Qt::gray);
            text.fill(Qt::gray);
            {
                QPainter a(&drawn), b(&text);
                a.translate(3, 5);
                b.translate(3, 5);
                a.setFont(font);
                b.setFont(font);
                // The block's i-th character, offset pixels into its cell, both ways.
                const auto drawBoth = [&](int i, int offset) {
                    const QChar ch(char16_t(block + i));
                    const int x = (i % PerRow) * Cell + offset, y = (i / PerRow) * Cell + offset;
                    color.DrawChar(a, x, y, ch, TCellMetrics(), false, 0);
                    b.save();
                    PrepareTextPainter(b);
                    b.setPen(ToQColor(color.GetForeColor()));
                    DrawCellText(b, x, y, CharDrawText(font, ch));
                    b.restore();
                };
                for (int i = 0; i < PerBlock; ++i)
                    drawBoth(i, 12);
                // Kept pictures, drawn again a pixel away.
                for (int i = 0; i < PerBlock; i += 7)
                    drawBoth(i, 13);
            }
            ASSERT_TRUE(drawn == text) << f.family.toStdString() << " style " << f.style << " from U+"
                                       << QString::number(block, 16).toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(KQColor, PlainCharacters, testing::Range(0, PlainCharacters::Shards));
