/*
 * Tests the sign colour routines for colour types 0 to 8: names and pixel formats, snapping,
 * inverting and reducing colours, colour codes, and mapping whole images. It also covers palettes,
 * indexed images and 9-bit colours. The writers that turn an image into bit planes, pixel rows or
 * packed pixels on a TStreamWriter are checked byte by byte, and DrawBitRows reads planes back.
 * Rotation, the black test and the left content edge are tested too. Small helpers build RGB32
 * bitmaps and capture written bytes. One test changes the global SignColorType and restores it
 * before it ends.
 */
#include "foundation/signcolor.h"
#include "tests/support/testsupport.h"

#include <QImage>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using testsupport::fromHex;

namespace {
// An RGB32 bitmap with the given colours, row after row.
QImage MakeBitmap(int w, int h, std::initializer_list<TColor> colors)
{
    // Pixels with no listed colour stay black from the fill; colours go row-major, so with w = 3
    // the fourth colour lands at (0, 1).
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::black);
    int i = 0;
    for (TColor c : colors) {
        img.setPixel(i % w, i / w, ColorToRgb(c));
        ++i;
    }
    return img;
}

QImage Filled(int w, int h, TColor color)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(ColorToRgb(color));
    return img;
}

TColor At(const QImage &img, int x, int y)
{
    return RgbToColor(img.pixel(x, y));
}

// A fresh writer per call means each expectation sees only the bytes of that one write.
QByteArray Written(const std::function<void(TStreamWriter &)> &write)
{
    TStreamWriter w;
    write(w);
    return w.Data();
}

// TColor keeps red in the low byte (0xBBGGRR, as the 0x80C07F note below shows), so Purple is red
// plus blue and Cyan is green plus blue.
constexpr TColor Purple = 0xFF00FF;
constexpr TColor Cyan = 0xFFFF00;
}

// Types 0 to 4 use 8-bit pixels and 5 to 8 use 24-bit pixels. Types outside 0 to 8, such as -1 and
// 9, get an empty name and 24 bits.
TEST(SignColor, NamesAndPixelFormats)
{
    const struct {
        int32_t type;
        const char *name;
        int bits;
    } cases[] = {
        {0, "Single-Colour", 8},      {1, "Bi-Colour", 8},         {2, "Tri-Colour", 8},
        {3, "Single-Colour 8", 8},    {4, "Bi-Colour 64", 8},      {5, "Tri-Colour 512", 24},
        {6, "Single-Colour 256", 24}, {7, "Bi-Colour 65536", 24},  {8, "Tri-Colour 65536", 24},
        {-1, "", 24},                 {9, "", 24},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SignColorTypeName(c.type), QString::fromLatin1(c.name)) << c.type;
        EXPECT_EQ(GetSignPixelFormat(c.type), c.bits) << c.type;
    }
}

TEST(SignColor, RoutinesFollowTheGlobalColourType)
{
    // SignColorType is global state read by the overloads without a type. It is restored at the
    // end so later tests see the value they started with.
    const int32_t saved = SignColorType;
    SignColorType = 0;
    EXPECT_EQ(SnapToSignColor(0x0000C0), 0xFF);
    EXPECT_EQ(ReduceColorCode(7), 1);
    SignColorType = 5;
    EXPECT_EQ(SnapToSignColor(0), 0x1F1F1F);
    EXPECT_EQ(GetSignPixelFormat(), 24);
    SignColorType = saved;
}

TEST(SignColor, SnapToSignColorForEveryType)
{
    // Columns: 0x000040, 0x0000C0, 0, 0x80C07F (r 7F, g C0, b 80), 0x123456.
    const TColor inputs[5] = {0x000040, 0x0000C0, 0x000000, 0x80C07F, 0x123456};
    // Types 0, 3 and 6 keep only red, types 1, 4 and 7 keep red and green, and types 2, 5 and 8
    // keep all three. Types 0 to 2 raise a channel of 0x80 or more to FF (0xC0 becomes FF, 0x7F
    // stays). Types 3 to 5 set the low five bits, so 0x40 becomes 0x5F. Types 6 to 8 keep the
    // levels, and type 9 changes nothing.
    const struct {
        int32_t type;
        TColor expected[5];
    } cases[] = {
        {0, {0x000040, 0x0000FF, 0x000000, 0x00007F, 0x000056}},
        {1, {0x000040, 0x0000FF, 0x000000, 0x00FF7F, 0x003456}},
        {2, {0x000040, 0x0000FF, 0x000000, 0xFFFF7F, 0x123456}},
        {3, {0x00005F, 0x0000DF, 0x000000, 0x00007F, 0x00005F}},
        {4, {0x001F5F, 0x001FDF, 0x001F1F, 0x00DF7F, 0x003F5F}},
        {5, {0x1F1F5F, 0x1F1FDF, 0x1F1F1F, 0x9FDF7F, 0x1F3F5F}},
        {6, {0x000040, 0x0000C0, 0x000000, 0x00007F, 0x000056}},
        {7, {0x000040, 0x0000C0, 0x000000, 0x00C07F, 0x003456}},
        {8, {0x000040, 0x0000C0, 0x000000, 0x80C07F, 0x123456}},
        {9, {0x000040, 0x0000C0, 0x000000, 0x80C07F, 0x123456}},
    };
    for (const auto &c : cases)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(SnapToSignColor(inputs[i], c.type), c.expected[i])
                << "type " << c.type << " colour " << std::hex << inputs[i];

    // Type 3 leaves a colour of 0 or below (a system colour) as it is.
    const TColor systemColor = TColor(0x80000005u);
    EXPECT_EQ(SnapToSignColor(systemColor, 3), systemColor);
    EXPECT_EQ(SnapToSignColor(systemColor, 8), systemColor);
}

TEST(SignColor, InvertSignColorKeepsTheSignsChannels)
{
    // Inverting 0x123456 gives 0xEDCBA9, which the mask then cuts down to the channels the type
    // keeps, e.g. red only (0x0000A9) for types 0, 3 and 6.
    const TColor masks[9] = {0x0000FF, 0x00FFFF, 0xFFFFFF, 0x0000FF, 0x00FFFF,
                             0xFFFFFF, 0x0000FF, 0x00FFFF, 0xFFFFFF};
    for (int32_t type = 0; type < 9; ++type)
        EXPECT_EQ(InvertSignColor(0x123456, type), 0xEDCBA9 & masks[type]) << type;
    // Black under type 1 inverts to full red and green, with blue left at zero.
    EXPECT_EQ(InvertSignColor(clBlack, 1), 0x00FFFF);

    // A system colour is resolved before it is inverted.
    const TColor systemColor = TColor(0x80000005u);
    // The expected value resolves the system colour by a round trip through ColorToRgb and inverts
    // that.
    const TColor resolved = RgbToColor(ColorToRgb(systemColor));
    EXPECT_EQ(InvertSignColor(systemColor, 8), ~resolved & 0xFFFFFF);
}

TEST(SignColor, ReduceColorCode)
{
    // Type 0 turns any non-zero code into 1 (red). Type 1 keeps codes 0 to 3 and sends 4 and 6 to
    // 2 and 5 and 7 to 1. Types 2 to 8 return the code as given.
    const int type0[8] = {0, 1, 1, 1, 1, 1, 1, 1};
    const int type1[8] = {0, 1, 2, 3, 2, 1, 2, 1};
    for (int code = 0; code < 8; ++code) {
        EXPECT_EQ(ReduceColorCode(code, 0), type0[code]) << code;
        EXPECT_EQ(ReduceColorCode(code, 1), type1[code]) << code;
        for (int32_t type = 2; type <= 8; ++type)
            EXPECT_EQ(ReduceColorCode(code, type), code) << type;
    }
}

TEST(SignColor, ColourCodesNameThePrimaries)
{
    // Code bit 0 is red, bit 1 green and bit 2 blue, so code 5 is red plus blue (Purple) and 6 is
    // green plus blue (Cyan).
    const TColor primaries[8] = {clBlack, clRed, clLime, clYellow, clBlue, Purple, Cyan, clWhite};
    for (int code = 0; code < 8; ++code) {
        EXPECT_EQ(CodeToColor(code), primaries[code]);
        EXPECT_EQ(ColorToCode(primaries[code]), code);
    }
    // A channel counts as on from 0x80: 0x7F7F7F gives 0, 0x808080 gives 7, and 0x800080 (red and
    // blue at 0x80) gives 5.
    EXPECT_EQ(ColorToCode(0x7F7F7F), 0);
    EXPECT_EQ(ColorToCode(0x808080), 7);
    EXPECT_EQ(ColorToCode(0x800080), 5);
}

TEST(SignColor, MapToSignColorsReducesEveryPixel)
{
    const QImage source = MakeBitmap(4, 2, {clWhite, Cyan, Purple, 0x7F7F7F,
                                            0x800000, 0xF01090, 0x00C000, clYellow});
    // The expected pixels agree with taking the colour code, reducing it as ReduceColorCode does
    // for the type, and going back to a primary. For example, 0xF01090 has red 0x90 and blue 0xF0,
    // which is code 5, and type 1 reduces that to 1, red.
    const struct {
        int32_t type;
        TColor expected[8];
    } cases[] = {
        {0, {clRed, clRed, clRed, clBlack, clRed, clRed, clRed, clRed}},
        {1, {clRed, clLime, clRed, clBlack, clLime, clRed, clLime, clYellow}},
        {2, {clWhite, Cyan, Purple, clBlack, clBlue, Purple, clLime, clYellow}},
    };
    for (const auto &c : cases) {
        QImage img = source;
        MapToSignColors(img, c.type);
        // The in-place mapping leaves the image in RGB32. CopyToSignColors writes the same result
        // into a separate image of the source's size.
        EXPECT_EQ(img.format(), QImage::Format_RGB32);
        QImage copy;
        CopyToSignColors(source, copy, c.type);
        ASSERT_EQ(copy.size(), source.size());
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(At(img, i % 4, i / 4), c.expected[i]) << "type " << c.type << " pixel " << i;
            EXPECT_EQ(At(copy, i % 4, i / 4), c.expected[i]) << "type " << c.type << " pixel " << i;
        }
    }

    // Types 3 and above keep every colour.
    for (int32_t type = 3; type <= 8; ++type) {
        QImage img = source;
        MapToSignColors(img, type);
        EXPECT_EQ(img, source) << type;
        QImage copy;
        CopyToSignColors(source, copy, type);
        EXPECT_EQ(copy, source) << type;
    }
}

TEST(SignColor, MapToSignColorsTakesOtherFormats)
{
    // ARGB32 input is also accepted and comes out as RGB32. Blue under type 1 becomes lime, as
    // code 4 reduces to 2.
    QImage argb(2, 1, QImage::Format_ARGB32);
    argb.setPixel(0, 0, qRgba(0, 0, 255, 255));   // blue
    argb.setPixel(1, 0, qRgba(200, 200, 0, 255)); // yellow
    MapToSignColors(argb, 1);
    EXPECT_EQ(argb.format(), QImage::Format_RGB32);
    EXPECT_EQ(At(argb, 0, 0), clLime);
    EXPECT_EQ(At(argb, 1, 0), clYellow);

    // A null image stays null and is not treated as an error.
    QImage empty;
    MapToSignColors(empty, 0);
    EXPECT_TRUE(empty.isNull());
}

TEST(SignColor, PaletteBitDepth)
{
    // In these cases the result follows blue: 0x010000 and white carry some blue and give 4, while
    // red, lime and yellow carry none and give 2, as does a null image.
    EXPECT_EQ(GetPaletteBitDepth(MakeBitmap(3, 2, {0, 0, 0, 0x010000, 0, 0})), 4);
    EXPECT_EQ(GetPaletteBitDepth(MakeBitmap(3, 1, {clRed, clLime, clYellow})), 2);
    EXPECT_EQ(GetPaletteBitDepth(MakeBitmap(2, 1, {clBlack, 0xFFFFFF})), 4);
    EXPECT_EQ(GetPaletteBitDepth(QImage()), 2);
}

TEST(SignColor, NineBitColours)
{
    // Bits 6 to 8 hold red, 3 to 5 green and 0 to 2 blue, each level v giving a channel of v *
    // 0x20. For example, 0x159 is 101 011 001, which is red 0xA0, green 0x60 and blue 0x20, i.e.
    // 0x2060A0.
    const struct {
        int nineBit;
        TColor color;
    } cases[] = {{0x000, 0x000000}, {0x1FF, 0xE0E0E0}, {0x159, 0x2060A0}, {0x1C0, 0x0000E0}, {0x007, 0xE00000}};
    for (const auto &c : cases) {
        EXPECT_EQ(ColorFrom9Bit(c.nineBit), c.color) << c.nineBit;
        EXPECT_EQ(ColorTo9Bit(c.color), c.nineBit) << c.nineBit;
    }
    // Only the top three bits of each channel count.
    EXPECT_EQ(ColorTo9Bit(0xFFFFFF), 0x1FF);
    // Red 0x5F has top bits 010, green 0x3F has 001 and blue 0x1F has 000.
    EXPECT_EQ(ColorTo9Bit(0x1F3F5F), (2 << 6) | (1 << 3) | 0);
}

TEST(SignColor, DarkColoursAndShapePreview)
{
    // Grey 0x7F7F7F counts as dark, but one channel at 0x80 is enough to make a colour not dark.
    EXPECT_TRUE(IsDarkColor(0x7F7F7F));
    EXPECT_TRUE(IsDarkColor(clBlack));
    EXPECT_FALSE(IsDarkColor(0x000080));
    EXPECT_FALSE(IsDarkColor(0x008000));
    EXPECT_FALSE(IsDarkColor(0x800000));

    const struct {
        TColor in, out;
    } cases[] = {{clBlack, 0x606060}, {clRed, 0x0000E0}, {clLime, 0x00E000}, {clYellow, 0x00E0E0},
                 {clBlue, 0xFF8080},  {clWhite, 0xFFFFFF}, {0x123456, 0x92B4D6}};
    for (const auto &c : cases)
        EXPECT_EQ(ShapePreviewColor(c.in), c.out) << std::hex << c.in;
}

TEST(SignColor, WriteBitPlanesBytes)
{
    // A 10-pixel row takes two bytes, FF C0: ten set bits, then six zero fill bits.
    const QImage white = Filled(10, 1, clWhite);
    EXPECT_EQ(Written([&](TStreamWriter &s) { WriteBitPlanes(4, white, s); }), fromHex("FF C0 FF C0 FF C0"));
    // Plane mode 2 leaves out the blue plane.
    EXPECT_EQ(Written([&](TStreamWriter &s) { WriteBitPlanes(2, white, s); }), fromHex("FF C0 FF C0"));

    // Red, green, blue, yellow over two rows of 3: each row ends on a byte.
    const QImage img = MakeBitmap(3, 2, {clRed, clLime, clBlue, clYellow, clBlack, clWhite});
    // Planes come one whole picture at a time, in the order red, green, blue, with the leftmost
    // pixel in the high bit. Red has 80 in row 0 and A0 in row 1 (yellow and white).
    EXPECT_EQ(Written([&](TStreamWriter &s) { WriteBitPlanes(4, img, s); }),
              fromHex("80 A0  40 A0  20 20"));

    // The planes follow what the stream already holds.
    TStreamWriter s;
    // The existing byte 55 stays first. A red pixel then gives 80 in the red plane and 00 in the
    // green and blue planes.
    s.WriteU8(0x55);
    WriteBitPlanes(4, Filled(1, 1, clRed), s);
    EXPECT_EQ(s.Data(), fromHex("55 80 00 00"));
}

TEST(SignColor, WritePixelRowsBytes)
{
    const QImage rgb = MakeBitmap(3, 1, {clRed, clLime, clBlue});
    // Mode 4 puts one colour code per nibble, high nibble first: red 1, lime 2, blue 4, then a
    // zero nibble of fill.
    EXPECT_EQ(Written([&](TStreamWriter &s) { WritePixelRows(4, rgb, s); }), fromHex("12 40"));
    // Mode 2 keeps only the red and green bits, two per pixel: 01 10 00 00, so blue becomes 0.
    EXPECT_EQ(Written([&](TStreamWriter &s) { WritePixelRows(2, rgb, s); }), fromHex("60"));
    EXPECT_EQ(Written([&](TStreamWriter &s) { WritePixelRows(24, rgb, s); }),
              fromHex("FF 00 00  00 FF 00  00 00 FF"));

    // Rows of modes 2 and 4 are each filled up to a byte; mode 24 keeps the levels.
    const QImage two = MakeBitmap(3, 2, {clWhite, clYellow, Cyan, 0x123456, clBlack, clRed});
    // Row 0 is white 7, yellow 3 and cyan 6. In row 1, 0x123456 has no channel at 0x80, so it
    // gives 0, followed by black 0 and red 1.
    EXPECT_EQ(Written([&](TStreamWriter &s) { WritePixelRows(4, two, s); }), fromHex("73 60  00 10"));
    // With the blue bit dropped, white, yellow and cyan give 11 11 10, i.e. F8, and row 1 gives 00
    // 00 01, i.e. 04.
    EXPECT_EQ(Written([&](TStreamWriter &s) { WritePixelRows(2, two, s); }), fromHex("F8  04"));
    // Mode 24 writes red, green and blue bytes in that order, so 0x123456 comes out as 56 34 12.
    EXPECT_EQ(Written([&](TStreamWriter &s) { WritePixelRows(24, two, s); }),
              fromHex("FF FF FF FF FF 00 00 FF FF  56 34 12 00 00 00 FF 00 00"));

    // Bytes per row: 3 pixels x 3 bytes = 9; 5 x 2 bits = 10 bits, rounded up to 2 bytes; 3 x 4
    // bits = 12 bits, also 2 bytes; width 0 gives 0.
    EXPECT_EQ(PixelRowSize(24, 3), 9);
    EXPECT_EQ(PixelRowSize(2, 5), 2);
    EXPECT_EQ(PixelRowSize(4, 3), 2);
    EXPECT_EQ(PixelRowSize(4, 0), 0);
}

TEST(SignColor, WritePackedPixelsBytes)
{
    const QImage rgy = MakeBitmap(3, 1, {clRed, clLime, clYellow});
    // Codes 001 010 011 give 0010 1001 1 followed by seven fill bits, i.e. 29 80.
    EXPECT_EQ(Written([&](TStreamWriter &s) { WritePackedPixels(3, rgy, s, 1); }), fromHex("29 80"));

    // Bits run on across row ends; only the last byte is filled up.
    const QImage two = MakeBitmap(3, 2, {clRed, clLime, clYellow, clYellow, clBlack, clRed});
    // The 2-bit codes 01 10 11 11 00 01 run on across the row end into 0110 1111 0001, and only
    // the last byte is filled, giving 6F 10.
    EXPECT_EQ(Written([&](TStreamWriter &s) { WritePackedPixels(2, two, s, 1); }), fromHex("6F 10"));
    // 001 010 011 011 000 001 -> 0010 1001 1011 0000 01(00 0000)
    EXPECT_EQ(Written([&](TStreamWriter &s) { WritePackedPixels(3, two, s, 2); }), fromHex("29 B0 40"));
    // Blue is kept with 3 bits: blue, purple, cyan, white.
    const QImage blues = MakeBitmap(4, 1, {clBlue, Purple, Cyan, clWhite});
    // Blue 100, purple 101, cyan 110 and white 111 give 1001 0111 0111 0000, i.e. 97 70.
    EXPECT_EQ(Written([&](TStreamWriter &s) { WritePackedPixels(3, blues, s, 2); }), fromHex("97 70"));
}

TEST(SignColor, WritePackedPixelsWritesPaletteIndexesAboveType2)
{
    // For types 3 to 8, each pixel takes a whole byte, its index in the picture's palette, even
    // though 3 bits are asked for. Black is always index 0.
    for (int32_t type = 3; type <= 8; ++type) {
        const TColor a = SnapToSignColor(0x3060FF, type), b = SnapToSignColor(0xC0A010, type);
        const QImage img = MakeBitmap(2, 2, {clBlack, a, b, a});
        const QByteArray bytes = Written([&](TStreamWriter &s) { WritePackedPixels(3, img, s, type); });
        ASSERT_EQ(bytes.size(), 4) << type;
        const TSignPalette palette = PicturePalette({img}, type);
        EXPECT_EQ(uint8_t(bytes[0]), 0) << type;
        EXPECT_EQ(uint8_t(bytes[1]), PaletteIndex(palette, a)) << type;
        EXPECT_EQ(uint8_t(bytes[2]), PaletteIndex(palette, b)) << type;
        EXPECT_EQ(bytes[3], bytes[1]) << type;
    }
}

TEST(SignColor, PalettesHoldTheSignsColours)
{
    // Index 0 is black in every palette, and for types 0 to 2 entries 0 to 7 are the colour codes'
    // primaries.
    for (int32_t type = 0; type < SignColorTypeCount; ++type)
        EXPECT_EQ(SignPalette(type)[0], clBlack) << type;
    for (int32_t type = 0; type <= 2; ++type)
        for (int code = 0; code < 8; ++code)
            EXPECT_EQ(SignPalette(type)[code], CodeToColor(code));

    // The 8-bit form of each type with a fixed palette: a few entries that
    // pin it, and whether every colour the type holds is an exact entry (so
    // its 8-bit files lose nothing). Type 5 has more colours than a palette
    // holds: a picture's own colours make its palette (below); this fixed
    // one serves pictures of more colours, by the nearest level of each
    // channel (blue keeps off, 2, 5 and 7).
    const struct {
        int32_t type;
        bool exact;
        std::vector<std::pair<int, TColor>> entries;
    } forms[] = {
        {3, true, {{1, 0x00001F}, {8, 0x0000FF}, {9, clBlack}}},
        {4, true, {{1, 0x001F00}, {9, 0x00001F}, {80, 0x00FFFF}, {81, clBlack}}},
        {5, false, {{1, 0x5F0000}, {3, 0xFF0000}, {4, 0x003F00}, {0x20, 0x00003F}, {0xE0, 0x0000FF}, {0xFF, 0xFFFFFF}}},
        {6, true, {{1, 0x000001}, {0x80, 0x000080}, {0xFF, 0x0000FF}}},
        {7, false, {{1, 0x000011}, {0x10, 0x001100}, {0xFF, 0x00FFFF}}},
        {8, false, {{1, 0x550000}, {0x04, 0x002400}, {0x20, 0x000024}, {0xFF, 0xFFFFFF}}},
    };
    // A fixed seed makes the random colours the same on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (const auto &form : forms) {
        SCOPED_TRACE(form.type);
        for (const auto &[index, color] : form.entries)
            EXPECT_EQ(SignPalette(form.type)[size_t(index)], color) << index;
        if (form.exact) {
            for (int i = 0; i < 200; ++i) {
                // For a type whose palette is exact, any snapped colour must find an entry equal
                // to itself.
                const TColor snapped = SnapToSignColor(TColor(rng() & 0xFFFFFF), form.type);
                EXPECT_EQ(SignPalette(form.type)[SignPaletteIndex(snapped, form.type)], snapped);
            }
            EXPECT_EQ(SignPalette(form.type)[SignPaletteIndex(0x0000FF, form.type)], 0x0000FF);
        }
        // The 8-bit types keep their fixed palette; the 24-bit ones take a
        // picture's own colours, each exactly.
        bool exact = false;
        // The optional flag reports whether every colour of the picture got an exact entry.
        const TSignPalette own = PicturePalette({MakeBitmap(2, 1, {0x123456, 0x654321})}, form.type, &exact);
        EXPECT_TRUE(exact);
        if (form.type <= 4) {
            EXPECT_EQ(own, SignPalette(form.type));
        } else {
            EXPECT_EQ(own[0], clBlack);
            for (TColor c : {0x123456, 0x654321})
                EXPECT_EQ(own[PaletteIndex(own, c)], c);
        }
    }

    // Under type 1, the indexed image uses the colour codes as indexes (black 0, red 1, yellow 3)
    // and carries a 256-entry table.
    const QImage img = MakeBitmap(3, 1, {clBlack, clRed, clYellow});
    const QImage indexed = ToSignIndexed8(img, 1);
    ASSERT_EQ(indexed.format(), QImage::Format_Indexed8);
    EXPECT_EQ(indexed.pixelIndex(0, 0), 0);
    EXPECT_EQ(indexed.pixelIndex(1, 0), 1);
    EXPECT_EQ(indexed.pixelIndex(2, 0), 3);
    EXPECT_EQ(indexed.colorCount(), 256);
}

// Colours the program's own tools give under type 5 keep their exact value
// through the 8-bit form: the snapped primaries, and the picker's 9-bit
// colours. Beyond 255 colours besides black the fixed palette serves, and
// snapped colours keep at least the levels of their red and green.
TEST(SignColor, TriColour512PicturesKeepTheirColours)
{
    std::vector<TColor> tools;
    for (TColor c : {clBlack, clRed, clLime, clYellow, clBlue, clWhite, TColor(0x00003F)})
        tools.push_back(SnapToSignColor(c, 5));
    tools.push_back(0x00003F); // dark red from the picker
    // Every third 9-bit value (0, 3, ... 510) is added with each non-zero channel raised by 0x1F,
    // the same low bits type 5 snapping sets. Together with the 8 colours above, this gives 179,
    // within a palette.
    for (int value = 0; value < 512; value += 3) {
        const TColor c = ColorFrom9Bit(value);
        tools.push_back(RGBColor(GetRValue(c) ? GetRValue(c) | 0x1F : 0, GetGValue(c) ? GetGValue(c) | 0x1F : 0,
                                 GetBValue(c) ? GetBValue(c) | 0x1F : 0));
    }
    ASSERT_LE(tools.size(), 256u);
    // Row 1 holds the same colours in reverse order, so the index of a colour must not depend on
    // where it first appears.
    QImage picture(int(tools.size()), 2, QImage::Format_RGB32);
    for (int x = 0; x < picture.width(); ++x) {
        picture.setPixel(x, 0, ColorToRgb(tools[size_t(x)]));
        picture.setPixel(x, 1, ColorToRgb(tools[size_t(picture.width() - 1 - x)]));
    }
    const TSignPalette palette = PicturePalette({picture}, 5);
    EXPECT_EQ(palette[0], clBlack);
    const QImage indexed = ToSignIndexed8(picture, 5);
    ASSERT_EQ(indexed.format(), QImage::Format_Indexed8);
    // With 8 bits per pixel under type 5, each byte must match the indexed image's index for that
    // pixel.
    const QByteArray packed = Written([&](TStreamWriter &s) { WritePackedPixels(8, picture, s, 5); });
    ASSERT_EQ(packed.size(), picture.width() * 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < picture.width(); ++x) {
            EXPECT_EQ(RgbToColor(indexed.pixel(x, y)), At(picture, x, y)) << x;
            EXPECT_EQ(uint8_t(packed[y * picture.width() + x]), indexed.pixelIndex(x, y)) << x;
        }

    // One colour more than a palette holds: the fixed one, nearest levels.
    QImage many(256, 1, QImage::Format_RGB32);
    for (int x = 0; x < 256; ++x)
        many.setPixel(x, 0, qRgb(x, 0x80, 0x80));
    bool exact = true;
    EXPECT_EQ(PicturePalette({picture, many}, 5, &exact), SignPalette(5));
    EXPECT_FALSE(exact);
    for (TColor c : {clBlack, clRed, clLime, clYellow}) {
        const TColor snapped = SnapToSignColor(c, 5);
        const TColor kept = SignPalette(5)[SignPaletteIndex(snapped, 5)];
        EXPECT_EQ(ColorTo9Bit(kept), ColorTo9Bit(snapped)) << std::hex << snapped;
    }
}

// A plane written by WriteBitPlanes and drawn back by DrawBitRows shows the
// channel's on pixels white.
TEST(SignColor, BitPlanesDrawBack)
{
    // A width of 13 makes each row two bytes with three fill bits, and a height of 5 gives each
    // plane 10 bytes.
    const int w = 13, h = 5;
    std::mt19937 rng(3);
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, ColorToRgb(CodeToColor(int(rng() % 8))));
    const QByteArray planes = Written([&](TStreamWriter &s) { WriteBitPlanes(4, img, s); });
    const int planeSize = h * ((w + 7) / 8);
    ASSERT_EQ(planes.size(), 3 * planeSize);

    // Plane n holds bit n of the colour code. The bitmap starts red, so any pixel that is not
    // drawn fails the check.
    for (int plane = 0; plane < 3; ++plane) {
        QImage drawn = Filled(w, h, clRed);
        DrawBitRows(drawn, planes.mid(plane * planeSize, planeSize), w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool on = (ColorToCode(At(img, x, y)) >> plane) & 1;
                ASSERT_EQ(At(drawn, x, y), on ? clWhite : clBlack) << plane << " " << x << "," << y;
            }
    }
}

TEST(SignColor, DrawBitRowsStaysInsideBitmapAndData)
{
    // The row's fill bits are pixels too, up to the bitmap's width; pixels
    // beyond the row's bytes are left alone.
    QImage img = Filled(20, 1, clRed);
    // Ten bits per row means two bytes. All 16 bits, fill included, are drawn because the bitmap
    // is 20 wide; pixels 16 to 19 have no bits and stay red.
    DrawBitRows(img, fromHex("F0 C0"), 10, 1);
    const TColor expected[20] = {clWhite, clWhite, clWhite, clWhite, clBlack, clBlack, clBlack, clBlack,
                                 clWhite, clWhite, clBlack, clBlack, clBlack, clBlack, clBlack, clBlack,
                                 clRed,   clRed,   clRed,   clRed};
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(At(img, x, 0), expected[x]) << x;

    // More rows than the bitmap has, or than the data holds: the rest is skipped.
    QImage small = Filled(8, 2, clRed);
    // Three rows of data are given, but the bitmap has two, so row 2 is skipped.
    DrawBitRows(small, fromHex("FF 00 FF"), 8, 3);
    EXPECT_EQ(At(small, 0, 0), clWhite);
    EXPECT_EQ(At(small, 0, 1), clBlack);

    QImage tall = Filled(8, 4, clRed);
    // Two bytes hold only two 8-bit rows, so rows 2 and 3 keep their red.
    DrawBitRows(tall, fromHex("80 80"), 8, 4);
    EXPECT_EQ(At(tall, 0, 1), clWhite);
    EXPECT_EQ(At(tall, 0, 2), clRed);

    QImage indexed(4, 1, QImage::Format_Indexed8);
    indexed.setColorCount(1);
    indexed.setColor(0, qRgb(255, 0, 0));
    indexed.fill(0);
    // The bitmap's one-colour table has neither white nor black, yet the drawn pixels read back as
    // white and black.
    DrawBitRows(indexed, fromHex("A0"), 4, 1);
    EXPECT_EQ(At(indexed, 0, 0), clWhite);
    EXPECT_EQ(At(indexed, 1, 0), clBlack);

    DrawBitRows(img, QByteArray(), 10, 1);   // nothing to draw
    DrawBitRows(img, fromHex("FF"), 0, 1);   // no bits per row
}

TEST(SignColor, IsBitmapBlack)
{
    // Any non-zero pixel, even the faint 0x010000, makes the bitmap not black. A null bitmap
    // counts as black.
    EXPECT_TRUE(IsBitmapBlack(Filled(4, 3, clBlack)));
    EXPECT_FALSE(IsBitmapBlack(MakeBitmap(2, 2, {0, 0, 0, 0x010000})));
    EXPECT_TRUE(IsBitmapBlack(QImage()));
}

TEST(SignColor, RotateBitmap90TurnsAnticlockwise)
{
    // Source 3 x 2:  A B C     Destination 2 x 3:  C F
    //                D E F                         B E
    //                                              A D
    const TColor A = 0x000001, B = 0x000002, C = 0x000003, D = 0x000004, E = 0x000005, F = 0x000006;
    const QImage src = MakeBitmap(3, 2, {A, B, C, D, E, F});
    QImage dest(2, 3, QImage::Format_RGB32);
    dest.fill(Qt::white);
    // The destination comes first and must already have its size. Its pixels are overwritten from
    // the source.
    RotateBitmap90(dest, src);
    const TColor expected[6] = {C, F, B, E, A, D};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(At(dest, i % 2, i / 2), expected[i]) << i;

    // A destination sized too small takes what fits.
    QImage tooSmall(1, 2, QImage::Format_RGB32);
    tooSmall.fill(Qt::white);
    RotateBitmap90(tooSmall, src);
    // The 1 x 2 destination keeps only the first column of the turn: C above B.
    EXPECT_EQ(At(tooSmall, 0, 0), C);
    EXPECT_EQ(At(tooSmall, 0, 1), B);
}

TEST(SignColor, FindLeftContentEdge)
{
    // The left edge is one column before the first column that differs from the background, but
    // never below 0. The rect always spans the full width to the right and the full height.
    const struct {
        int column;  // -1: no content
        int left;
    } cases[] = {{-1, 0}, {0, 0}, {1, 0}, {2, 1}, {5, 4}, {9, 8}};
    for (const auto &c : cases) {
        QImage img = Filled(10, 4, clRed);
        if (c.column >= 0)
            img.setPixel(c.column, 3, qRgb(0, 0, 0));
        // A later column with content does not count.
        img.setPixel(9, 0, qRgb(0, 255, 0));
        const QRect r = FindLeftContentEdge(img, clRed);
        // With no content in the tested row, the green pixel at column 9 is the first content, so
        // the left edge is 8.
        EXPECT_EQ(r.left(), c.column >= 0 ? c.left : 8) << c.column;
        EXPECT_EQ(r.right(), 9);
        EXPECT_EQ(r.top(), 0);
        EXPECT_EQ(r.bottom(), 3);
    }
    // A bitmap that is all background gives the whole bitmap.
    EXPECT_EQ(FindLeftContentEdge(Filled(5, 5, clBlack), clBlack), QRect(0, 0, 5, 5));
}

TEST(SignColor, EmptyBitmapWritesNothing)
{
    const QImage empty;
    // A null bitmap produces no bytes from any writer, in every mode and type tried.
    EXPECT_TRUE(Written([&](TStreamWriter &s) { WriteBitPlanes(4, empty, s); }).isEmpty());
    for (int mode : {2, 4, 24})
        EXPECT_TRUE(Written([&](TStreamWriter &s) { WritePixelRows(mode, empty, s); }).isEmpty()) << mode;
    for (int32_t type : {1, 8})
        EXPECT_TRUE(Written([&](TStreamWriter &s) { WritePackedPixels(3, empty, s, type); }).isEmpty()) << type;
    QImage dest;
    // Rotating into a null destination leaves it null rather than creating a new image.
    RotateBitmap90(dest, Filled(2, 2, clRed));
    EXPECT_TRUE(dest.isNull());
}
