// GIF reader and writer: GIFs written by WriteGif read by Qt and by us, and
// hand-built GIFs (interlaced, local tables, transparency, disposal 2 and 3,
// frames outside the picture, no trailer, bad data).
#include "foundation/gif89a.h"
#include "foundation/signcolor.h"
#include "tests/support/testsupport.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace {

// Builds GIF files by hand. Pixels are coded as root codes only (with clear
// codes before the width would grow, or none at all for a deferred clear),
// which every decoder must accept; the codec under test makes no fixture.
class TGifBuilder {
public:
    TGifBuilder(int w, int h, const std::vector<QRgb> &global, int background = 0)
    {
        FData = QByteArray("GIF89a");
        U16(w);
        U16(h);
        if (global.empty()) {
            FData.append(char(0));
        } else {
            FData.append(char(0x80 | 0x70 | SizeBits(global)));
        }
        FData.append(char(background));
        FData.append(char(0));
        Table(global);
    }
    TGifBuilder &Control(int disposal, bool transparent, int delay, int transparentIndex)
    {
        FData.append("\x21\xF9\x04", 3);
        FData.append(char((disposal << 2) | (transparent ? 1 : 0)));
        U16(delay);
        FData.append(char(transparentIndex));
        FData.append(char(0));
        return *this;
    }
    TGifBuilder &Comment(const QByteArray &text)
    {
        FData.append("\x21\xFE", 2);
        FData.append(char(text.size()));
        FData.append(text);
        FData.append(char(0));
        return *this;
    }
    // indices row by row from the top; clearEvery: root codes between clear
    // codes (0: never, the dictionary fills up and stays full).
    TGifBuilder &Image(int left, int top, int w, int h, const std::vector<int> &indices, int m,
                       bool interlaced = false, const std::vector<QRgb> &local = {}, int clearEvery = -1)
    {
        FData.append(char(0x2C));
        U16(left);
        U16(top);
        U16(w);
        U16(h);
        FData.append(char((local.empty() ? 0 : 0x80 | SizeBits(local)) | (interlaced ? 0x40 : 0)));
        Table(local);
        std::vector<int> order;
        if (interlaced) {
            const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int p = 0; p < 4; ++p)
                for (int y = start[p]; y < h; y += step[p])
                    order.push_back(y);
        } else {
            for (int y = 0; y < h; ++y)
                order.push_back(y);
        }
        std::vector<int> pixels;
        for (int y : order)
            for (int x = 0; x < w; ++x)
                pixels.push_back(indices[size_t(y * w + x)]);
        FData.append(char(m));
        const QByteArray codes = RootCodes(pixels, m, clearEvery < 0 ? (1 << m) - 1 : clearEvery);
        for (qsizetype pos = 0; pos < codes.size(); pos += 255) {
            const qsizetype n = std::min<qsizetype>(255, codes.size() - pos);
            FData.append(char(n));
            FData.append(codes.mid(pos, n));
        }
        FData.append(char(0));
        return *this;
    }
    QByteArray Finish(bool trailer = true) const { return trailer ? FData + ";" : FData; }

private:
    static int SizeBits(const std::vector<QRgb> &t)
    {
        int bits = 0;
        while ((2 << bits) < int(t.size()))
            ++bits;
        return bits;
    }
    void Table(const std::vector<QRgb> &t)
    {
        if (t.empty())
            return;
        const int entries = 2 << SizeBits(t);
        for (int i = 0; i < entries; ++i) {
            const QRgb c = i < int(t.size()) ? t[size_t(i)] : 0;
            FData.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
        }
    }
    void U16(int v) { FData.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); }

    static QByteArray RootCodes(const std::vector<int> &pixels, int m, int clearEvery)
    {
        QByteArray out;
        uint32_t acc = 0;
        int nbits = 0;
        int width = m + 1, next = (1 << m) + 2, sinceClear = 0;
        auto put = [&](int code) {
            acc |= uint32_t(code) << nbits;
            nbits += width;
            while (nbits >= 8) {
                out.append(char(acc & 0xFF));
                acc >>= 8;
                nbits -= 8;
            }
        };
        put(1 << m);
        for (int p : pixels) {
            if (clearEvery > 0 && sinceClear == clearEvery) {
                put(1 << m);
                width = m + 1;
                next = (1 << m) + 2;
                sinceClear = 0;
            }
            put(p);
            // The decoder adds an entry for every code after the first and
            // widens when the next free entry reaches the width's limit.
            if (sinceClear > 0 && next < 4096) {
                ++next;
                if (next == (1 << width) && width < 12)
                    ++width;
            }
            ++sinceClear;
        }
        put((1 << m) + 1);
        if (nbits > 0)
            out.append(char(acc & 0xFF));
        return out;
    }

    QByteArray FData;
};

const QRgb Black = qRgb(0, 0, 0), White = qRgb(255, 255, 255), Red = qRgb(255, 0, 0), Green = qRgb(0, 255, 0),
           Blue = qRgb(0, 0, 255), Odd = qRgb(1, 2, 3);

std::vector<int> Pattern(int w, int h, int colours, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<int> v(size_t(w * h));
    for (int &i : v)
        i = int(rng() % uint32_t(colours));
    return v;
}

QImage QtFirstFrame(const QByteArray &gif)
{
    QBuffer buf;
    buf.setData(gif);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf, "GIF");
    QImage img = reader.read();
    return img.isNull() ? img : img.convertToFormat(QImage::Format_RGB32);
}

QImage Render(const QByteArray &gif, int frame)
{
    TGif89a g;
    g.LoadGifData(gif);
    QImage bmp;
    EXPECT_TRUE(g.RenderFrame(frame, bmp));
    return bmp;
}

} // namespace

// ---- Writing --------------------------------------------------------------------

TEST(GifWriter, FourByTwoRedUnderBiColour)
{
    QImage img(4, 2, QImage::Format_RGB32);
    img.fill(Red);
    TStreamWriter out;
    WriteGif(out, img, 1);
    const QByteArray g = out.Data();
    EXPECT_EQ(g.left(6), QByteArray("GIF89a"));
    EXPECT_EQ(g.mid(6, 4).toHex(), QByteArray("04000200"));
    EXPECT_EQ(uint8_t(g[10]), 0xA1);
    EXPECT_EQ(g.mid(13, 12).toHex(), QByteArray("000000ff000000ff00ffff00"));
    EXPECT_EQ(uint8_t(g[25]), 0x2C);
    EXPECT_EQ(g.mid(26, 9).toHex(), QByteArray("000000000400020000"));
    EXPECT_EQ(uint8_t(g[35]), 2);  // LZW minimum code size
    EXPECT_EQ(g.right(2).toHex(), QByteArray("003b"));
    EXPECT_EQ(g.indexOf("\x21\xF9"), -1);  // no graphic control extension
}

TEST(GifWriter, EveryColourTypeReadsBackInQtAndOurs)
{
    for (int colorType = 0; colorType <= 8; ++colorType) {
        for (auto [w, h] : {std::pair{1, 1}, std::pair{3, 1}, std::pair{7, 5}, std::pair{33, 20}, std::pair{90, 70}}) {
            std::mt19937 rng(uint32_t(colorType * 1000 + w));
            QImage img(w, h, QImage::Format_RGB32);
            const bool blue = colorType != 1;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    img.setPixel(x, y, qRgb(int(rng() % 256), int(rng() % 256), blue ? int(rng() % 256) : 0));
            TStreamWriter out;
            WriteGif(out, img, colorType);
            const TSignPalette palette = PicturePalette({img}, colorType);
            const QImage qt = QtFirstFrame(out.Data());
            ASSERT_EQ(qt.size(), img.size()) << colorType << " " << w << "x" << h;
            TGif89a ours;
            ours.LoadGifData(out.Data());
            ASSERT_EQ(ours.FrameCount, 1);
            QImage back;
            ASSERT_TRUE(ours.RenderFrame(0, back));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const QRgb c = img.pixel(x, y);
                    QRgb want;
                    if (colorType < 3)
                        want = qRgb(qRed(c) >= 128 ? 255 : 0, qGreen(c) >= 128 ? 255 : 0, qBlue(c) >= 128 ? 255 : 0);
                    else
                        want = ColorToRgb(palette[PaletteIndex(palette, RgbToColor(c))]);
                    ASSERT_EQ(qt.pixel(x, y), want) << colorType << " " << w << "x" << h << " at " << x << "," << y;
                    ASSERT_EQ(back.pixel(x, y), want) << colorType << " " << w << "x" << h << " at " << x << "," << y;
                }
        }
    }
}

TEST(GifWriter, WriteGifFileAndLoopBlock)
{
    QTemporaryDir dir;
    QImage img(5, 5, QImage::Format_RGB32);
    img.fill(Green);
    const QString name = dir.filePath("a.gif");
    ASSERT_TRUE(WriteGifFile(name, img, 2));
    TGif89a g;
    g.LoadGifFile(name);
    EXPECT_EQ(g.FileName, name);
    EXPECT_EQ(g.FrameCount, 1);
    EXPECT_EQ(g.GetWidth(), 5);
    EXPECT_THROW(g.LoadGifFile(dir.filePath("missing.gif")), EStreamError);
    EXPECT_EQ(g.FrameCount, 0);

    TStreamWriter loop;
    WriteGifLoopBlock(loop);
    EXPECT_EQ(loop.Data(), QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19));
}

// A GIF keeps sizes and positions in 16 bits: a picture that does not fit is
// refused with a message before anything is written, and the largest that
// fits reads back at its size.
TEST(GifWriter, SizesPastSixteenBitsAreRefusedBeforeAnythingIsWritten)
{
    const std::string tooLarge = "The picture is too large for a GIF file (at most 65535 x 65535 pixels).";
    QTemporaryDir dir;
    const QString fresh = dir.filePath("fresh.gif");
    const QString kept = dir.filePath("kept.gif");
    struct Case {
        int w, h;
        bool fits;
    };
    const Case cases[] = {{70000, 16, false}, {65536, 1, false}, {1, 65536, false}, {65535, 2, true}, {2, 65535, true}};
    for (const int colorType : {1, 8}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " type " << colorType);
            QImage img(c.w, c.h, QImage::Format_RGB32);
            img.fill(Red);
            TStreamWriter out;
            if (c.fits) {
                WriteGif(out, img, colorType);
                TGif89a back;
                back.LoadGifData(out.Data());
                EXPECT_EQ(back.FrameCount, 1);
                EXPECT_EQ(back.GetWidth(), c.w);
                EXPECT_EQ(back.GetHeight(), c.h);
                continue;
            }
            const auto raised = [](const std::function<void()> &write) {
                try {
                    write();
                } catch (const Exception &e) {
                    return e.Message().toStdString();
                }
                return std::string();
            };
            EXPECT_EQ(raised([&] { WriteGif(out, img, colorType); }), tooLarge);
            EXPECT_EQ(out.Data().size(), 0);
            EXPECT_EQ(raised([&] { (void)WriteGifFile(fresh, img, colorType); }), tooLarge);
            EXPECT_FALSE(QFileInfo::exists(fresh));
            QFile old(kept);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
            old.close();
            EXPECT_EQ(raised([&] { (void)WriteGifFile(kept, img, colorType); }), tooLarge);
            ASSERT_TRUE(old.open(QIODevice::ReadOnly));
            EXPECT_EQ(old.readAll().toStdString(), "old");
        }
    }
    // An image placed past the 16-bit range, or reaching beyond it, is
    // refused too; one that ends at its edge is written.
    QImage two(2, 1, QImage::Format_RGB32);
    two.fill(Red);
    for (const QPoint at : {QPoint(65534, 0), QPoint(0, 70000), QPoint(-1, 0)}) {
        TStreamWriter out;
        EXPECT_THROW(WriteGifImage(2, out, two, at, 1), Exception) << at.x() << "," << at.y();
        EXPECT_EQ(out.Data().size(), 0);
    }
    TStreamWriter out;
    WriteGifImage(2, out, two, QPoint(65533, 65534), 1);
    EXPECT_EQ(out.Data().mid(1, 8).toHex(), QByteArray("fdfffeff02000100"));
}

// ---- Reading hand-built files -------------------------------------------------------

TEST(GifReader, SingleFramesMatchQt)
{
    struct Case {
        const char *name;
        QByteArray gif;
    };
    const std::vector<QRgb> four = {Black, Red, Green, Blue};
    std::vector<QRgb> big;
    for (int i = 0; i < 256; ++i)
        big.push_back(qRgb(i, 255 - i, (i * 7) & 255));
    std::vector<Case> cases;
    // Qt's reader places the rows of interlaced frames lower than 5 rows
    // wrongly; those heights are checked row by row below.
    for (int h : {5, 6, 8, 9, 17}) {
        cases.push_back({"interlaced", TGifBuilder(6, h, four).Image(0, 0, 6, h, Pattern(6, h, 4, uint32_t(h)), 2, true).Finish()});
    }
    cases.push_back({"local table", TGifBuilder(5, 4, four)
                                        .Image(0, 0, 5, 4, Pattern(5, 4, 8, 1), 3, false,
                                               {White, Odd, Red, Green, Blue, Black, qRgb(9, 9, 9), qRgb(200, 1, 1)})
                                        .Finish()});
    cases.push_back({"no global table, local only", TGifBuilder(3, 3, {})
                                        .Image(0, 0, 3, 3, Pattern(3, 3, 2, 2), 2, false, {Green, Blue})
                                        .Finish()});
    cases.push_back({"256 colours", TGifBuilder(40, 30, big).Image(0, 0, 40, 30, Pattern(40, 30, 256, 3), 8).Finish()});
    cases.push_back({"deferred clear", TGifBuilder(100, 60, big)
                                           .Image(0, 0, 100, 60, Pattern(100, 60, 256, 4), 8, false, {}, 0)
                                           .Finish()});
    cases.push_back({"comment and frame inside the screen",
                     TGifBuilder(8, 8, four).Comment("hello").Image(2, 3, 4, 2, Pattern(4, 2, 4, 5), 2).Finish()});
    for (const Case &c : cases) {
        const QImage qt = QtFirstFrame(c.gif);
        ASSERT_FALSE(qt.isNull()) << c.name;
        const QImage ours = Render(c.gif, 0);
        if (QByteArray(c.name).startsWith("comment")) {
            // Qt leaves the area outside the frame transparent; compare the frame only.
            EXPECT_EQ(ours.copy(2, 3, 4, 2), qt.copy(2, 3, 4, 2)) << c.name;
            EXPECT_EQ(ours.pixel(0, 0), Black) << c.name;  // background index 0
        } else {
            EXPECT_EQ(ours, qt) << c.name << " " << ours.width() << "x" << ours.height();
        }
    }
}

TEST(GifReader, InterlacedRowsLandInTheirPlaces)
{
    // One colour per row: row y has index y % 4; every height from 1 to 12
    // (low frames have passes without rows).
    const QRgb colours[4] = {Black, Red, Green, Blue};
    for (int h = 1; h <= 12; ++h) {
        std::vector<int> idx;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 3; ++x)
                idx.push_back(y % 4);
        const QByteArray gif = TGifBuilder(3, h, {Black, Red, Green, Blue}).Image(0, 0, 3, h, idx, 2, true).Finish();
        TGif89a g;
        g.LoadGifData(gif);
        EXPECT_TRUE(g.IsInterlaced(0));
        const QImage bmp = Render(gif, 0);
        for (int y = 0; y < h; ++y)
            EXPECT_EQ(bmp.pixel(2, y), colours[y % 4]) << "height " << h << " row " << y;
    }
}

TEST(GifReader, TransparencyAndFrameInfo)
{
    const std::vector<QRgb> pal = {Black, Red, Green, White};
    const QByteArray gif = TGifBuilder(2, 1, pal, 3)
                               .Image(0, 0, 2, 1, {1, 1}, 2)
                               .Control(1, true, 25, 2)
                               .Image(0, 0, 2, 1, {2, 0}, 2)
                               .Finish();
    TGif89a g;
    g.LoadGifData(gif);
    ASSERT_EQ(g.FrameCount, 2);
    EXPECT_EQ(g.BackgroundColor, clWhite);
    // Frame 0: no control extension: delay 0, disposal 0, opaque.
    EXPECT_EQ(g.GetDelay(0), 0);
    EXPECT_EQ(g.GetDisposal(0), 0);
    EXPECT_FALSE(g.IsTransparent(0));
    EXPECT_EQ(g.SelectFrame(1), 250);
    TGifFrameInfo info;
    ASSERT_TRUE(g.GetFrameInfo(info));
    EXPECT_EQ(info.Width, 2);
    EXPECT_EQ(info.Height, 1);
    EXPECT_TRUE(info.Transparent);
    EXPECT_EQ(info.TransparentColor, clLime);
    EXPECT_EQ(info.Delay, 250);
    EXPECT_EQ(g.GetDisposal(1), 1);
    EXPECT_EQ(g.SelectFrame(2), 0);
    EXPECT_FALSE(g.GetFrameInfo(info));
    EXPECT_EQ(info.Width, 0);
    EXPECT_EQ(info.Delay, 0);
    EXPECT_EQ(g.GetColor(5, 1), clWhite);
    EXPECT_EQ(g.GetDisposal(5), 0);

    // Index 2 is transparent in frame 1: frame 0's red shows through; index 0 is drawn.
    const QImage bmp = Render(gif, 1);
    EXPECT_EQ(bmp.pixel(0, 0), Red);
    EXPECT_EQ(bmp.pixel(1, 0), Black);
}

TEST(GifReader, DisposalRestoreToBackground)
{
    // Frame 0 fills the screen green, frame 1 (disposal 2) paints a red
    // square, frame 2 a blue pixel elsewhere: the background shows where frame 1 was.
    const std::vector<QRgb> pal = {Black, Red, Green, Blue, White};
    const QByteArray gif = TGifBuilder(4, 4, pal, 4)
                               .Image(0, 0, 4, 4, std::vector<int>(16, 2), 3)
                               .Control(2, false, 0, 0)
                               .Image(1, 1, 2, 2, {1, 1, 1, 1}, 3)
                               .Image(3, 3, 1, 1, {3}, 3)
                               .Finish();
    const QImage bmp = Render(gif, 2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            QRgb want = Green;
            if (x >= 1 && x <= 2 && y >= 1 && y <= 2)
                want = White;
            if (x == 3 && y == 3)
                want = Blue;
            EXPECT_EQ(bmp.pixel(x, y), want) << x << "," << y;
        }
    EXPECT_EQ(Render(gif, 1).pixel(1, 1), Red);
}

TEST(GifReader, DisposalRestorePreviousKeepsFullColour)
{
    // Frame 0 in a colour an 8-bit palette would not keep, frame 1 (disposal 3)
    // over part of it, frame 2 elsewhere: after frame 1 the area is as before.
    const std::vector<QRgb> pal = {Odd, Red, qRgb(250, 251, 252), Blue};
    const QByteArray gif = TGifBuilder(3, 2, pal)
                               .Image(0, 0, 3, 2, {0, 2, 0, 2, 0, 2}, 2)
                               .Control(3, false, 0, 0)
                               .Image(0, 0, 2, 2, {1, 1, 1, 1}, 2)
                               .Image(2, 1, 1, 1, {3}, 2)
                               .Finish();
    const QImage bmp = Render(gif, 2);
    EXPECT_EQ(bmp.pixel(0, 0), Odd);
    EXPECT_EQ(bmp.pixel(1, 0), qRgb(250, 251, 252));
    EXPECT_EQ(bmp.pixel(0, 1), qRgb(250, 251, 252));
    EXPECT_EQ(bmp.pixel(1, 1), Odd);
    EXPECT_EQ(bmp.pixel(2, 0), Odd);
    EXPECT_EQ(bmp.pixel(2, 1), Blue);
    EXPECT_EQ(Render(gif, 1).pixel(1, 1), Red);
}

TEST(GifReader, FramesReachingOutsideThePictureAreClipped)
{
    const std::vector<QRgb> pal = {Black, Red, Green, Blue};
    const QByteArray gif = TGifBuilder(4, 3, pal)
                               .Control(3, false, 0, 0)
                               .Image(2, 1, 5, 4, std::vector<int>(20, 1), 2)
                               .Control(2, false, 0, 0)
                               .Image(3, 2, 300, 200, std::vector<int>(60000, 2), 2)
                               .Image(60000, 60000, 2, 2, {3, 3, 3, 3}, 2)
                               .Image(1, 0, 1, 1, {3}, 2)
                               .Finish();
    TGif89a g;
    g.LoadGifData(gif);
    ASSERT_EQ(g.FrameCount, 4);
    QImage bmp;
    ASSERT_TRUE(g.RenderFrame(0, bmp));
    EXPECT_EQ(bmp.size(), QSize(4, 3));
    EXPECT_EQ(bmp.pixel(3, 2), Red);
    EXPECT_EQ(bmp.pixel(2, 1), Red);
    EXPECT_EQ(bmp.pixel(1, 1), Black);
    ASSERT_TRUE(g.RenderFrame(1, bmp));
    EXPECT_EQ(bmp.pixel(3, 2), Green);
    EXPECT_EQ(bmp.pixel(2, 2), Black);  // frame 0 restored: background
    ASSERT_TRUE(g.RenderFrame(3, bmp));
    EXPECT_EQ(bmp.pixel(3, 2), Black);  // frame 1 disposed to the background
    EXPECT_EQ(bmp.pixel(1, 0), Blue);
}

TEST(GifReader, ColourIndexPastASmallTableIsBlack)
{
    // A 2-entry global table and a minimum code size of 3: indexes 2 to 7 have no colour.
    const QByteArray gif = TGifBuilder(4, 1, {White, Red}).Image(0, 0, 4, 1, {0, 1, 2, 7}, 3).Finish();
    const QImage bmp = Render(gif, 0);
    EXPECT_EQ(bmp.pixel(0, 0), White);
    EXPECT_EQ(bmp.pixel(1, 0), Red);
    EXPECT_EQ(bmp.pixel(2, 0), Black);
    EXPECT_EQ(bmp.pixel(3, 0), Black);
    TGif89a g;
    g.LoadGifData(gif);
    EXPECT_EQ(g.GetColor(0, 7), clBlack);
    EXPECT_EQ(g.GetColor(0, 300), clBlack);
}

TEST(GifReader, DamagedFiles)
{
    const std::vector<QRgb> pal = {Black, Red, Green, Blue};
    const QByteArray good = TGifBuilder(4, 4, pal).Image(0, 0, 4, 4, Pattern(4, 4, 4, 9), 2).Finish();
    struct Case {
        const char *name;
        QByteArray data;
    };
    const Case noFrames[] = {
        {"no trailer", good.left(good.size() - 1)},
        {"cut inside the image data", good.left(good.size() - 6)},
        {"cut inside the header", good.left(9)},
        {"empty", QByteArray()},
        {"not a GIF", QByteArray("PNG89a") + good.mid(6)},
        {"unknown block", good.left(good.size() - 1) + "\x99;"},
    };
    for (const Case &c : noFrames) {
        TGif89a g;
        g.LoadGifData(c.data);
        EXPECT_EQ(g.FrameCount, 0) << c.name;
        EXPECT_EQ(g.GetWidth(), 0) << c.name;
        EXPECT_EQ(g.GetHeight(), 0) << c.name;
        QImage bmp;
        EXPECT_FALSE(g.DrawFrame(0, bmp)) << c.name;
    }

    // Frames whose data are bad end quietly with false.
    QByteArray badFirst = good;
    const qsizetype dataPos = 13 + 12 + 10;  // minimum code size byte
    badFirst[dataPos + 2] = char(0xFF);       // first code bytes: clear, then a code far above the table
    QByteArray hugeCodeSize = good;
    hugeCodeSize[dataPos] = char(12);
    const Case badData[] = {{"bad code", badFirst}, {"minimum code size 12", hugeCodeSize}};
    for (const Case &c : badData) {
        TGif89a g;
        g.LoadGifData(c.data);
        ASSERT_EQ(g.FrameCount, 1) << c.name;
        QImage bmp;
        EXPECT_FALSE(g.RenderFrame(0, bmp)) << c.name;
        EXPECT_EQ(bmp.size(), QSize(4, 4)) << c.name;
    }

    // Random bytes after a valid header: no crash, no hang.
    std::mt19937 rng(5);
    for (int round = 0; round < 200; ++round) {
        QByteArray junk = good;
        for (int i = 0; i < 6; ++i)
            junk[qsizetype(13 + rng() % uint32_t(junk.size() - 13))] = char(rng());
        TGif89a g;
        g.LoadGifData(junk);
        QImage bmp;
        for (int f = 0; f < g.FrameCount; ++f)
            (void)g.RenderFrame(f, bmp);
    }
}

TEST(GifReader, HugeScreenIsNotAllocated)
{
    const QByteArray gif = TGifBuilder(65535, 65535, {Black, Red}).Image(0, 0, 1, 1, {1}, 2).Finish();
    TGif89a g;
    g.LoadGifData(gif);
    ASSERT_EQ(g.FrameCount, 1);
    EXPECT_EQ(g.GetWidth(), 65535);
    QImage bmp;
    EXPECT_FALSE(g.RenderFrame(0, bmp));
    EXPECT_TRUE(bmp.isNull());
    // Drawing onto a bitmap of the caller's size still works.
    QImage small(2, 2, QImage::Format_RGB32);
    small.fill(0);
    EXPECT_TRUE(g.DrawFrame(0, small));
    EXPECT_EQ(small.pixel(0, 0), Red);
}

TEST(GifReader, DrawAndDisposeOnAnEightBitBitmap)
{
    // A caller's bitmap in another format becomes Format_RGB32 before any pixel is touched.
    const QByteArray gif = TGifBuilder(3, 3, {Black, Red, Green, White}, 3)
                               .Control(2, false, 0, 0)
                               .Image(0, 0, 3, 3, std::vector<int>(9, 1), 2)
                               .Finish();
    TGif89a g;
    g.LoadGifData(gif);
    QImage bmp(3, 3, QImage::Format_Indexed8);
    bmp.setColorCount(1);
    bmp.setColor(0, Blue);
    bmp.fill(0);
    EXPECT_TRUE(g.DrawFrame(0, bmp));
    EXPECT_EQ(bmp.format(), QImage::Format_RGB32);
    EXPECT_EQ(bmp.pixel(2, 2), Red);
    QImage other(3, 3, QImage::Format_Indexed8);
    other.setColorCount(1);
    other.setColor(0, Blue);
    other.fill(0);
    g.DisposeFrame(0, other);
    EXPECT_EQ(other.format(), QImage::Format_RGB32);
    EXPECT_EQ(other.pixel(1, 1), White);
}

TEST(GifReader, MoreFramesThanTheCapAreRefusedWhileScanning)
{
    const QByteArray atCap = testsupport::tinyFramesGif(2, 1, TGif89a::MaxListedFrames);
    TGif89a g;
    g.LoadGifData(atCap);
    EXPECT_EQ(g.FrameCount, TGif89a::MaxListedFrames);
    EXPECT_FALSE(g.TooManyFrames);
    g.LoadFrameList(atCap);
    EXPECT_EQ(g.FrameCount, TGif89a::MaxListedFrames);

    // One frame more: no frames, and told apart from a damaged file; a
    // reader that tells the user raises the cap's message.
    const QByteArray pastCap = testsupport::tinyFramesGif(2, 1, TGif89a::MaxListedFrames + 1);
    g.LoadGifData(pastCap);
    EXPECT_EQ(g.FrameCount, 0);
    EXPECT_EQ(g.GetWidth(), 0);
    EXPECT_TRUE(g.TooManyFrames);
    try {
        g.LoadFrameList(pastCap);
        ADD_FAILURE() << "not refused";
    } catch (const ETooManyFrames &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("The animation is too large to open (more than 30000 frames)."));
    }
    EXPECT_EQ(g.FrameCount, 0);
    g.LoadGifData(atCap.left(atCap.size() - 1)); // without the trailer
    EXPECT_EQ(g.FrameCount, 0);
    EXPECT_FALSE(g.TooManyFrames);
}

namespace {

// One frame of a random GIF as a plain decoder takes it.
struct TPlainFrame {
    QRect Rect;
    bool Interlaced = false;
    bool Transparent = false;
    int TransparentIndex = 0;
    const std::vector<QRgb> *Table = nullptr; // local, else global, else none
    int MinCodeSize = 8;
    QByteArray Codes; // the data sub-blocks joined
};

// Every code of the data decoded, with a table of whole strings: up to the
// end code, a bad code or the end of the data (missing high bits of a last,
// partial code read as 0). A full table stops growing.
std::vector<int> PlainLzw(const QByteArray &data, int m)
{
    std::vector<int> out;
    if (m < 0 || m > 11)
        return out;
    const int clear = 1 << m, end = clear + 1;
    std::vector<std::vector<int>> table;
    int width = m + 1, prev = -1;
    const auto reset = [&] {
        table.assign(size_t(clear + 2), {});
        for (int i = 0; i < clear; ++i)
            table[size_t(i)] = {i};
        width = m + 1;
        prev = -1;
    };
    reset();
    const qsizetype bits = data.size() * 8;
    for (qsizetype bit = 0; bit < bits;) {
        int code = 0;
        for (int k = 0; k < width; ++k, ++bit)
            if (bit < bits && (uint8_t(data[bit >> 3]) >> (bit & 7) & 1))
                code |= 1 << k;
        if (code == end)
            break;
        if (code == clear) {
            reset();
            continue;
        }
        if (prev < 0) {
            if (code > clear)
                break;
            out.push_back(code);
            prev = code;
            continue;
        }
        std::vector<int> s;
        if (size_t(code) < table.size()) {
            s = table[size_t(code)];
        } else if (size_t(code) == table.size()) {
            s = table[size_t(prev)];
            s.push_back(s.front());
        } else {
            break;
        }
        out.insert(out.end(), s.begin(), s.end());
        if (table.size() < 4096) {
            std::vector<int> entry = table[size_t(prev)];
            entry.push_back(s.front());
            table.push_back(std::move(entry));
            if (table.size() == (size_t(1) << width) && width < 12)
                ++width;
        }
        prev = code;
    }
    return out;
}

// The frame drawn from the plain decoder's values: row by row (interlaced
// rows in their passes), each value that lands on the bitmap and is not
// transparent in its colour; values past the frame are dropped.
void PlainDrawFrame(const TPlainFrame &f, QImage &bitmap)
{
    std::vector<int> rows;
    if (f.Interlaced) {
        const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int p = 0; p < 4; ++p)
            for (int y = start[p]; y < f.Rect.height(); y += step[p])
                rows.push_back(y);
    } else {
        for (int y = 0; y < f.Rect.height(); ++y)
            rows.push_back(y);
    }
    const std::vector<int> values = PlainLzw(f.Codes, f.MinCodeSize);
    const size_t n = std::min(values.size(), size_t(f.Rect.width()) * size_t(f.Rect.height()));
    for (size_t i = 0; i < n; ++i) {
        const int v = values[i];
        const QPoint at(f.Rect.left() + int(i % size_t(f.Rect.width())), f.Rect.top() + rows[i / size_t(f.Rect.width())]);
        if (!bitmap.rect().contains(at) || (f.Transparent && v == f.TransparentIndex))
            continue;
        QRgb colour = v < 256 ? White : Black;
        if (f.Table)
            colour = size_t(v) < f.Table->size() ? (*f.Table)[size_t(v)] : Black;
        bitmap.setPixel(at, colour);
    }
}

// Codes packed least significant bit first, each at the width a decoder
// reads it at.
class TCodeWriter {
public:
    explicit TCodeWriter(int m) : FM(m), FWidth(m + 1), FNext((1 << m) + 2) {}
    void Clear()
    {
        Put(1 << FM);
        FWidth = FM + 1;
        FNext = (1 << FM) + 2;
        FFirst = true;
    }
    // A code a decoder takes as a string (adding an entry unless it is the
    // first after a clear).
    void String(int code)
    {
        Put(code);
        if (!FFirst && FNext < 4096 && ++FNext == (1 << FWidth) && FWidth < 12)
            ++FWidth;
        FFirst = false;
    }
    void End() { Put((1 << FM) + 1); }
    int Next() const { return FNext; }
    QByteArray Done()
    {
        if (FBits > 0)
            FOut.append(char(FAcc & 0xFF));
        FBits = 0;
        return FOut;
    }

private:
    void Put(int code)
    {
        FAcc |= uint32_t(code) << FBits;
        FBits += FWidth;
        for (; FBits >= 8; FBits -= 8, FAcc >>= 8)
            FOut.append(char(FAcc & 0xFF));
    }
    int FM, FWidth, FNext;
    bool FFirst = true;
    uint32_t FAcc = 0;
    int FBits = 0;
    QByteArray FOut;
};

// The codes of a frame: the values compressed by the GIF writer's LZW, or a
// chain of codes each one value longer than the one before (the strings
// grow to thousands of values); then, at random, cut short, with bytes
// changed, or with bytes after the end code.
QByteArray RandomCodes(std::mt19937 &rng, int m, int pixels)
{
    const auto pick = [&rng](int n) { return int(rng() % uint32_t(n)); };
    QByteArray codes;
    if (pick(6) == 0) {
        TCodeWriter w(m);
        w.Clear();
        w.String(pick(1 << m));
        for (int k = pick(1000); k > 0 && w.Next() < 4096; --k)
            w.String(w.Next());
        for (int k = pick(30), last = w.Next() - 1; k > 0; --k)
            w.String(last);
        w.End();
        codes = w.Done();
    } else {
        // As many values as the frame holds, fewer, or more.
        const int kind = pick(4);
        const int n = kind == 0 ? pick(pixels + 1) : kind == 1 ? pixels + 1 + pick(pick(4) == 0 ? 20000 : 2000) : pixels;
        const int spread = 1 + pick(pick(3) == 0 ? (1 << m) : std::min(1 << m, 6));
        TStreamWriter packed;
        uint32_t acc = 0;
        int bits = 0;
        for (int i = 0; i < n;) {
            const int value = pick(spread);
            for (int run = 1 + pick(20); run > 0 && i < n; --run, ++i) {
                acc = acc << m | uint32_t(value);
                for (bits += m; bits >= 8; bits -= 8)
                    packed.WriteU8(uint8_t(acc >> (bits - 8)));
            }
        }
        if (bits > 0)
            packed.WriteU8(uint8_t(acc << (8 - bits)));
        TBoundedReader source(packed.Data());
        TStreamWriter out;
        TLzwStream lzw;
        lzw.PixelBits = m;
        lzw.EncodeStream(source, out);
        codes = out.Data();
    }
    switch (pick(6)) {
    case 0: // cut short
        codes.truncate(pick(int(codes.size()) + 1));
        break;
    case 1: // bad codes
        for (int k = 1 + pick(3); k > 0 && !codes.isEmpty(); --k)
            codes[pick(int(codes.size()))] = char(rng());
        break;
    case 2: // bytes after the end code
        for (int k = 1 + pick(300); k > 0; --k)
            codes.append(char(rng()));
        break;
    default:
        break;
    }
    return codes;
}

} // namespace

// Random GIFs drawn frame by frame on a random bitmap against the plain
// decoder: frames in and past the screen (some of many kilobytes of codes),
// interlaced, transparent, with local tables, minimum code sizes 2 to 11
// (and bad ones), data that end short, run past the frame's end, hold bad
// codes or go on after the end code, in sub-blocks of random sizes.
TEST(GifReader, RandomFramesDrawAsAPlainDecoderDrawsThem)
{
    std::mt19937 rng(5211);
    const auto pick = [&rng](int n) { return int(rng() % uint32_t(n)); };
    const auto table = [&](int bits) {
        std::vector<QRgb> t;
        for (int i = 0; i < (2 << bits); ++i)
            t.push_back(qRgb(pick(256), pick(256), pick(256)));
        return t;
    };
    const auto u16 = [](QByteArray &b, int v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const int w = 1 + pick(pick(4) == 0 ? 300 : 40), h = 1 + pick(pick(4) == 0 ? 150 : 40);
        const bool hasGlobal = pick(5) != 0;
        const int globalBits = pick(8);
        const std::vector<QRgb> global = table(globalBits);
        QByteArray gif("GIF89a");
        u16(gif, w);
        u16(gif, h);
        gif.append(char((hasGlobal ? 0x80 : 0) | globalBits)).append(char(0)).append(char(0));
        if (hasGlobal)
            for (QRgb c : global)
                gif.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
        std::vector<TPlainFrame> frames(size_t(1 + pick(4)));
        std::vector<std::vector<QRgb>> locals(frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            TPlainFrame &f = frames[i];
            const bool big = pick(8) == 0; // codes of many sub-blocks
            f.Rect = QRect(pick(w + 8) - (pick(3) == 0 ? 0 : 4), pick(h + 8), 1 + pick(big ? 400 : 60),
                           1 + pick(big ? 200 : 50));
            f.Rect.moveLeft(std::max(0, f.Rect.left()));
            f.Interlaced = pick(3) == 0;
            f.Transparent = pick(3) == 0;
            f.TransparentIndex = pick(4);
            if (f.Transparent) {
                gif.append("\x21\xF9\x04\x01\x00\x00", 6);
                gif.append(char(f.TransparentIndex)).append(char(0));
            }
            const bool hasLocal = pick(4) == 0;
            const int localBits = pick(8);
            if (hasLocal)
                locals[i] = table(localBits);
            f.Table = hasLocal ? &locals[i] : hasGlobal ? &global : nullptr;
            gif.append(char(0x2C));
            u16(gif, f.Rect.left());
            u16(gif, f.Rect.top());
            u16(gif, f.Rect.width());
            u16(gif, f.Rect.height());
            gif.append(char((hasLocal ? 0x80 | localBits : 0) | (f.Interlaced ? 0x40 : 0)));
            for (QRgb c : locals[i])
                gif.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
            const int m = pick(8) == 0 ? 9 + pick(3) : 2 + pick(7);
            f.Codes = RandomCodes(rng, m, f.Rect.width() * f.Rect.height());
            f.MinCodeSize = pick(40) == 0 ? 12 : m;
            gif.append(char(f.MinCodeSize));
            const int block = pick(3) == 0 ? 255 : 1 + pick(255);
            for (qsizetype pos = 0; pos < f.Codes.size(); pos += block) {
                const qsizetype n = std::min<qsizetype>(block, f.Codes.size() - pos);
                gif.append(char(n)).append(f.Codes.mid(pos, n));
            }
            gif.append(char(0));
        }
        gif.append(';');

        TGif89a ours;
        ours.LoadGifData(gif);
        ASSERT_EQ(ours.FrameCount, int(frames.size()));
        QImage drawn(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                drawn.setPixel(x, y, qRgb(pick(256), pick(256), pick(256)));
        QImage plain = drawn.copy();
        for (size_t i = 0; i < frames.size(); ++i) {
            ours.DrawFrame(int(i), drawn);
            PlainDrawFrame(frames[i], plain);
            ASSERT_EQ(drawn, plain) << "frame " << i << " of " << frames.size() << " at " << frames[i].Rect.x() << ","
                                    << frames[i].Rect.y() << " " << frames[i].Rect.width() << "x"
                                    << frames[i].Rect.height();
        }
    }
}
