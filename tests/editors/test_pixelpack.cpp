// The undo journal's pixel packing: every kind of picture comes back pixel
// for pixel, whole or band by band, in about the bytes its colours need;
// bytes it did not make are refused, never read past or trusted for a size.
#include "editors/pixelpack.h"
#include "foundation/kqstream.h"

#include <QImage>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A picture whose pixels take `colours` colours at random (0: every pixel
// its own), with runs of `run` alike.
QImage Noise(QSize size, int colours, int run = 1, uint32_t seed = 7)
{
    QImage img(size, QImage::Format_RGB32);
    QRgb c = 0;
    for (int i = 0; i < size.width() * size.height(); ++i) {
        if (i % run == 0) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t v = seed >> 8;
            c = 0xFF000000u | (colours > 0 ? (v % uint32_t(colours)) * 0x010203u : v & 0xFFFFFFu);
        }
        img.setPixel(i % size.width(), i / size.width(), c);
    }
    return img;
}

struct PackCase {
    const char *Name;
    QImage Picture;
    QRect Area;
    qint64 MostBytes; // what the pixels may take, besides the head
};

std::vector<PackCase> Cases()
{
    const QSize s(301, 97);
    const qint64 n = qint64(s.width()) * s.height();
    QImage blank(s, QImage::Format_RGB32);
    blank.fill(0xFF102030u);
    QImage seeThrough = Noise(QSize(5, 3), 3);
    seeThrough.setPixel(2, 1, 0x00FF0000u); // the alpha byte is no colour
    return {
        {"one colour", blank, blank.rect(), 16},
        {"two colours", Noise(s, 2), QRect(QPoint(0, 0), s), n / 8 + 64},
        {"four colours", Noise(s, 4), QRect(QPoint(0, 0), s), n / 4 + 64},
        {"sixteen colours", Noise(s, 16), QRect(QPoint(0, 0), s), n / 2 + 64},
        {"256 colours", Noise(s, 256), QRect(QPoint(0, 0), s), n + 64},
        {"257 colours", Noise(s, 257), QRect(QPoint(0, 0), s), 3 * n + 64},
        {"a photograph", Noise(s, 0), QRect(QPoint(0, 0), s), 3 * n + 64},
        {"runs across rows", Noise(s, 0, 450), QRect(QPoint(0, 0), s), n / 10},
        {"an area inside", Noise(s, 0), QRect(17, 5, 40, 60), 3 * 40 * 60 + 64},
        {"one pixel", Noise(s, 0), QRect(300, 96, 1, 1), 8},
        {"a column", Noise(s, 3), QRect(3, 0, 1, 97), 97},
        {"alpha", seeThrough, seeThrough.rect(), 16},
    };
}

TEST(PixelPack, EveryPictureComesBackInTheBytesItsColoursNeed)
{
    for (const PackCase &c : Cases()) {
        SCOPED_TRACE(c.Name);
        const QByteArray packed = PackPixels(c.Picture, c.Area);
        const QImage expected = c.Picture.copy(c.Area).convertToFormat(QImage::Format_RGB32);
        const QImage whole = UnpackPixels(packed, 1 << 20);
        ASSERT_EQ(whole.size(), c.Area.size());
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                ASSERT_EQ(whole.pixel(x, y), expected.pixel(x, y) | 0xFF000000u) << x << ", " << y;
        EXPECT_LE(packed.size(), 10 + 3 * 256 + c.MostBytes);
        // Band by band: the same rows, top to bottom.
        for (const int rows : {1, 7, 64}) {
            int next = 0;
            UnpackPixels(packed, 1 << 20, rows, [&](const QImage &band, int top) {
                EXPECT_EQ(top, next);
                EXPECT_LE(band.height(), rows);
                EXPECT_EQ(band, whole.copy(0, top, whole.width(), band.height()));
                next = top + band.height();
            });
            EXPECT_EQ(next, whole.height()) << rows;
        }
    }
}

TEST(PixelPack, AnEmptyAreaIsAPictureOfNoPixels)
{
    const QImage picture = Noise(QSize(4, 4), 2);
    EXPECT_TRUE(UnpackPixels(PackPixels(picture, QRect()), 100).isNull());
    EXPECT_TRUE(UnpackPixels(PackPixels(picture, QRect(10, 10, 3, 3)), 100).isNull());
}

TEST(PixelPack, RowsGivenOneByOnePackAsThePicture)
{
    const QImage picture = Noise(QSize(33, 9), 0, 5);
    int asked = 0;
    const QByteArray packed = PackPixels(picture.size(), [&](int y) {
        ++asked;
        return reinterpret_cast<const QRgb *>(picture.constScanLine(y));
    });
    EXPECT_EQ(packed, PackPixels(picture, picture.rect()));
    EXPECT_EQ(asked, 2 * picture.height()); // each row read twice, no more
}

TEST(PixelPack, BytesItDidNotMakeAreRefused)
{
    for (const PackCase &c : Cases()) {
        SCOPED_TRACE(c.Name);
        const QByteArray packed = PackPixels(c.Picture, c.Area);
        // Cut anywhere, or one byte too many.
        for (qsizetype n = 0; n < packed.size(); n += std::max<qsizetype>(1, packed.size() / 97))
            EXPECT_THROW(UnpackPixels(packed.left(n), 1 << 20), EStreamError) << n;
        EXPECT_THROW(UnpackPixels(packed + '\0', 1 << 20), EStreamError);
        // Larger than the caller allows.
        EXPECT_THROW(UnpackPixels(packed, qint64(c.Area.width()) * c.Area.height() - 1), EStreamError);
    }
    // A size too large to be true, a number past the colours, a piece of
    // no pixels, a piece past the picture.
    const auto bytes = [](std::initializer_list<int> b) {
        QByteArray a;
        for (const int v : b)
            a.append(char(v));
        return a;
    };
    const QByteArray bad[] = {
        bytes({-1, -1, -1, 127, -1, -1, -1, 127, 0, 0}),
        bytes({2, 0, 0, 0, 1, 0, 0, 0, 3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 4, 0b1111}), // 2 x 1, numbers 3, 3 of 3
        bytes({1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 2, 3}),                 // a run of 0
        bytes({1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 5, 1, 2, 3}),                 // a run of 2 in 1 pixel
        bytes({1, 0, 0, 0, 1, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, 1}),  // a count past 32 bits
    };
    for (const QByteArray &b : bad)
        EXPECT_THROW(UnpackPixels(b, 1 << 20), EStreamError) << b.toHex().constData();
}

} // namespace
