// Pictures held in shared tiles, against a plain QImage given the same
// changes: contents, parts, lit box, blue, and what a change holds anew.
#include "foundation/tiledimage.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace {

QImage RandomPart(std::mt19937 &rng, QSize size, QImage::Format format, const QList<QRgb> &table)
{
    QImage part(size, format);
    part.setColorTable(table);
    part.fill(0);
    const int dots = int(rng() % 6);
    for (int k = 0; k < dots; ++k) {
        const int x = int(rng() % uint32_t(size.width())), y = int(rng() % uint32_t(size.height()));
        if (format == QImage::Format_Indexed8)
            part.setPixel(x, y, uint(rng() % uint32_t(table.size())));
        else
            part.setPixel(x, y, qRgb(int(rng() & 255), int(rng() & 1) * 255, int(rng() % 3 == 0) * 200));
    }
    return part;
}

} // namespace

TEST(TiledImage, PatchesMatchAPlainPictureAndHoldOnlyWhatChanged)
{
    const QList<QRgb> table = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 0, 0)};
    std::mt19937 rng(46);
    for (const QImage::Format format : {QImage::Format_Indexed8, QImage::Format_RGB888}) {
        for (int round = 0; round < 40; ++round) {
            const QSize size(1 + int(rng() % 200), 1 + int(rng() % 60));
            QImage plain(size, format);
            plain.setColorTable(table);
            plain.fill(0);
            TTiledImage tiled(size, format, table);
            ASSERT_EQ(tiled.ToImage(), plain);
            for (int step = 0; step < 8; ++step) {
                const QRect area(int(rng() % uint32_t(size.width())), int(rng() % uint32_t(size.height())),
                                 1 + int(rng() % 70), 1 + int(rng() % 20));
                const QRect aligned = tiled.TileAligned(area);
                ASSERT_TRUE(aligned.contains(area.intersected(plain.rect())));
                const QImage part = RandomPart(rng, aligned.size(), format, table);
                for (int y = 0; y < part.height(); ++y)
                    std::memcpy(plain.scanLine(aligned.top() + y) + aligned.left() * (plain.depth() / 8),
                                part.constScanLine(y), size_t(part.width()) * (plain.depth() / 8));
                const TTiledImage next = tiled.Patched(part, aligned.topLeft());
                ASSERT_EQ(next.ToImage(), plain) << round << " " << step;
                // Only tiles under the part can be new.
                const int tiles = ((aligned.width() + TTiledImage::TileWidth - 1) / TTiledImage::TileWidth) *
                                  ((aligned.height() + TTiledImage::TileHeight - 1) / TTiledImage::TileHeight);
                EXPECT_LE(next.BytesBeyond(tiled),
                          TTiledImage::TableBytes(size) + tiles * (TTiledImage::TileWidth * TTiledImage::TileHeight * 4 + 96));
                tiled = next;
                const QRect cut(int(rng() % uint32_t(size.width())), int(rng() % uint32_t(size.height())),
                                1 + int(rng() % 90), 1 + int(rng() % 30));
                ASSERT_EQ(tiled.Copy(cut), plain.copy(cut.intersected(plain.rect())));
            }
            // The lit box and blue, read from the plain picture.
            QRect lit;
            bool blue = false;
            const QImage rgb = plain.convertToFormat(QImage::Format_RGB32);
            for (int y = 0; y < rgb.height(); ++y)
                for (int x = 0; x < rgb.width(); ++x) {
                    const QRgb p = rgb.pixel(x, y);
                    if ((p & 0xFFFFFF) != 0)
                        lit |= QRect(x, y, 1, 1);
                    blue = blue || qBlue(p) != 0;
                }
            EXPECT_EQ(tiled.LitRect(), lit) << round;
            EXPECT_EQ(tiled.HasBlue(), blue) << round;
            // The same picture made anew like this one shares every tile.
            const TTiledImage again(plain, tiled);
            EXPECT_EQ(again.BytesBeyond(tiled), TTiledImage::TableBytes(size)) << format << " " << round << " " << size.width() << "x" << size.height();
            EXPECT_EQ(TTiledImage::BytesHeld({&tiled, &again}), tiled.BytesBeyond() + TTiledImage::TableBytes(size));
        }
    }
}

TEST(TiledImage, BlackHoldsNoTilesAndCopiesShareTheTable)
{
    QImage black(300, 100, QImage::Format_RGB888);
    black.fill(0);
    const TTiledImage tiled(black);
    EXPECT_EQ(tiled.BytesBeyond(), TTiledImage::TableBytes(black.size()));
    EXPECT_TRUE(tiled.LitRect().isEmpty());
    EXPECT_TRUE(tiled.IsDetached());
    TTiledImage copy = tiled;
    EXPECT_FALSE(tiled.IsDetached());
    copy = TTiledImage();
    EXPECT_TRUE(tiled.IsDetached());
    EXPECT_EQ(tiled.ToImage(), black);

    // Other formats are held in three bytes a pixel; black is black.
    QImage wide(70, 3, QImage::Format_RGB32);
    wide.fill(Qt::black);
    wide.setPixel(69, 2, qRgb(0, 0, 9));
    const TTiledImage held(wide);
    EXPECT_EQ(held.Format(), QImage::Format_RGB888);
    EXPECT_EQ(held.ToImage().convertToFormat(QImage::Format_RGB32), wide);
    EXPECT_EQ(held.LitRect(), QRect(69, 2, 1, 1));
    EXPECT_TRUE(held.HasBlue());
}

// The whole picture in 32 bits, made from the tiles, is Qt's conversion of
// the picture in the held format to the bit: colour tables short, empty or
// with alpha, indexes past the table, black tiles, full-colour pixels.
TEST(TiledImage, ToRgb32IsQtsConversionBitForBit)
{
    std::mt19937 rng(52);
    for (int round = 0; round < 300; ++round) {
        const bool indexed = round % 3 != 0;
        const QSize size(1 + int(rng() % 200), 1 + int(rng() % 60));
        QImage plain(size, indexed ? QImage::Format_Indexed8 : QImage::Format_RGB888);
        QList<QRgb> table;
        if (indexed) {
            const int entries = round % 7 == 1 ? 0 : 1 + int(rng() % 256);
            for (int i = 0; i < entries; ++i)
                table << (rng() % 5 == 0 ? QRgb(rng()) : qRgb(int(rng() & 255), int(rng() & 255), int(rng() & 255)));
            plain.setColorTable(table);
        }
        plain.fill(0);
        // Dots and bands, leaving some tiles black.
        const int marks = int(rng() % 40);
        for (int k = 0; k < marks; ++k) {
            const int y = int(rng() % uint32_t(size.height())), x0 = int(rng() % uint32_t(size.width()));
            const int n = std::min(size.width() - x0, 1 + int(rng() % 80));
            uchar *line = plain.scanLine(y);
            for (int x = x0; x < x0 + n; ++x) {
                if (indexed)
                    line[x] = uchar(rng() % (rng() % 4 == 0 ? 256u : uint32_t(std::max<qsizetype>(1, table.size()))));
                else
                    for (int c = 0; c < 3; ++c)
                        line[x * 3 + c] = uchar(rng());
            }
        }
        const TTiledImage tiled(plain);
        const QImage want = plain.convertToFormat(QImage::Format_RGB32), got = tiled.ToRgb32();
        ASSERT_EQ(got.format(), QImage::Format_RGB32);
        ASSERT_EQ(got.size(), size);
        for (int y = 0; y < size.height(); ++y)
            ASSERT_EQ(std::memcmp(got.constScanLine(y), want.constScanLine(y), size_t(size.width()) * 4), 0)
                << "round " << round << " row " << y;
    }
}

// Pictures made one after another, each from the one before where tiles are
// shared, are each the picture made whole: whether the one before is still
// held, was let go, or was drawn on by its holder, and across changes of
// size and format.
TEST(TiledImage, PicturesMadeOneAfterAnotherAreEachMadeWhole)
{
    const QList<QRgb> table = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(255, 255, 0)};
    std::mt19937 rng(5201);
    TTiledImage::TPictureMaker maker;
    QImage held;
    for (int run = 0; run < 30; ++run) {
        const QImage::Format format = run % 3 == 2 ? QImage::Format_RGB888 : QImage::Format_Indexed8;
        const QSize size(1 + int(rng() % 200), 1 + int(rng() % 60));
        TTiledImage picture(size, format, table);
        for (int step = 0; step < 20; ++step) {
            const QRect area = picture.TileAligned(QRect(int(rng() % uint32_t(size.width())),
                                                         int(rng() % uint32_t(size.height())), 1 + int(rng() % 90),
                                                         1 + int(rng() % 30)));
            picture = picture.Patched(RandomPart(rng, area.size(), format, table), area.topLeft());
            const QImage made = maker.Make(picture);
            ASSERT_EQ(made.format(), QImage::Format_RGB32);
            const QImage whole = picture.ToRgb32();
            for (int y = 0; y < size.height(); ++y)
                ASSERT_EQ(std::memcmp(made.constScanLine(y), whole.constScanLine(y), size_t(size.width()) * 4), 0)
                    << "run " << run << " step " << step << " row " << y;
            switch (rng() % 3) {
            case 0: // kept by its holder while the next is made
                held = made;
                break;
            case 1: // drawn on by its holder
                held = made;
                held.setPixel(0, 0, qRgb(1, 2, 3));
                break;
            default: // let go
                held = QImage();
                break;
            }
        }
    }
}
