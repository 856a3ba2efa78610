// Pictures held in shared tiles, against a plain QImage given the same
// changes: contents, parts, lit box, blue, and what a change holds anew;
// pictures packed to bytes and back.
#include "foundation/tiledimage.h"
#include "foundation/kqstream.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <set>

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
    // Tables with black past index 0, and with no blue at all.
    const QList<QRgb> withBlue = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 0, 0)},
                      noBlue = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(255, 255, 0)};
    const std::pair<QImage::Format, QList<QRgb>> kinds[] = {{QImage::Format_Indexed8, withBlue},
                                                            {QImage::Format_Indexed8, noBlue},
                                                            {QImage::Format_RGB888, withBlue}};
    std::mt19937 rng(46);
    for (const auto &[format, table] : kinds) {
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

namespace {

std::set<uint32_t> ColoursOf(const std::vector<TTiledImage> &pictures)
{
    std::set<uint32_t> colours;
    for (const TTiledImage &p : pictures) {
        const QImage img = p.ToRgb32();
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (const uint32_t c = img.pixel(x, y) & 0xFFFFFFu)
                    colours.insert(c);
    }
    return colours;
}

std::set<uint32_t> Counted(const TTiledImage::TColorCensus &census)
{
    std::set<uint32_t> colours;
    for (const auto &[colour, pixels] : census.Colors()) {
        EXPECT_GT(pixels, 0);
        colours.insert(colour);
    }
    return colours;
}

std::vector<const TTiledImage *> Pointers(const std::vector<TTiledImage> &pictures)
{
    std::vector<const TTiledImage *> p;
    for (const TTiledImage &picture : pictures)
        p.push_back(&picture);
    return p;
}

} // namespace

// The colour census follows pictures through patches, copies, insertions,
// deletions, moves and other sizes, and a count after one picture changed
// reads only the tiles that changed.
TEST(TiledImage, TheColourCensusFollowsThePicturesAndReadsWhatChanged)
{
    std::mt19937 rng(7);
    const QSize size(150, 40); // 3 x 3 tiles, the last column and row partial
    std::vector<TTiledImage> pictures;
    for (int i = 0; i < 5; ++i)
        pictures.emplace_back(RandomPart(rng, size, QImage::Format_RGB32, {}));
    TTiledImage::TColorCensus census;
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        const size_t i = rng() % pictures.size();
        switch (rng() % 6) {
        case 0:
        case 1: { // a patch of whole tiles
            const QRect area = pictures[i].TileAligned(QRect(int(rng() % 150), int(rng() % 40), 1 + int(rng() % 70), 1));
            if (!area.isEmpty())
                pictures[i] = pictures[i].Patched(RandomPart(rng, area.size(), QImage::Format_RGB888, {}), area.topLeft());
            break;
        }
        case 2: // a copy inserted, sharing every tile
            pictures.insert(pictures.begin() + std::ptrdiff_t(rng() % pictures.size()), pictures[i]);
            break;
        case 3:
            if (pictures.size() > 1)
                pictures.erase(pictures.begin() + std::ptrdiff_t(i));
            break;
        case 4:
            std::swap(pictures[i], pictures[rng() % pictures.size()]);
            break;
        default: // another size
            pictures[i] = TTiledImage(RandomPart(rng, QSize(1 + int(rng() % 200), 1 + int(rng() % 50)),
                                                 QImage::Format_RGB32, {}));
            break;
        }
        census.Count(Pointers(pictures));
        ASSERT_EQ(Counted(census), ColoursOf(pictures));
        ASSERT_EQ(census.Distinct(), int(ColoursOf(pictures).size()));
    }

    // 300 frames of one picture: a dot on one of them reads the tile it made
    // and the one it replaced, not the frames.
    QImage first(size, QImage::Format_RGB32);
    first.fill(qRgb(10, 20, 30));
    std::vector<TTiledImage> frames(300, TTiledImage(first));
    census.Count(Pointers(frames));
    ASSERT_EQ(Counted(census), (std::set<uint32_t>{0x0A141E}));
    const qint64 read = census.TilesRead();
    QImage dot(64, 16, QImage::Format_RGB888);
    dot.fill(qRgb(10, 20, 30));
    dot.setPixel(3, 3, qRgb(1, 2, 3));
    frames[150] = frames[150].Patched(dot, QPoint(64, 16));
    census.Count(Pointers(frames));
    EXPECT_EQ(Counted(census), (std::set<uint32_t>{0x0A141E, 0x010203}));
    EXPECT_EQ(census.TilesRead() - read, 1); // the old tile stays: 299 frames hold it

    // Pictures of one byte a pixel are not counted.
    QImage indexed(size, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0)});
    indexed.fill(1);
    census.Count({});
    EXPECT_EQ(census.Distinct(), 0);
    const TTiledImage palette(indexed);
    census.Count({&palette});
    EXPECT_EQ(census.Distinct(), 0);
}

// Pictures packed and read back are what they were, in their own formats,
// and share their tiles as they did: the bytes and what the pictures read
// back hold follow the distinct tiles, not the pictures. Damaged bytes are
// refused with the stream's error. SamePixels compares colours, whatever
// the formats.
TEST(TiledImage, PackedPicturesComeBackSharingTheirTiles)
{
    const QList<QRgb> table = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 0, 255)};
    std::mt19937 rng(7);
    const QSize size(300, 70);
    std::vector<TTiledImage> pictures;
    pictures.emplace_back(RandomPart(rng, size, QImage::Format_RGB888, table));
    for (int i = 1; i < 30; ++i) // each the one before with a few dots
        pictures.push_back(pictures.back().Patched(RandomPart(rng, QSize(64, 16), QImage::Format_RGB888, table),
                                                   QPoint(64 * (i % 4), 16 * (i % 4))));
    pictures.emplace_back(RandomPart(rng, QSize(20, 10), QImage::Format_Indexed8, table));
    pictures.emplace_back(); // a null picture
    std::vector<const TTiledImage *> list;
    for (const TTiledImage &p : pictures)
        list.push_back(&p);

    const QByteArray packed = TTiledImage::Pack(list);
    const std::vector<TTiledImage> back = TTiledImage::Unpack(packed);
    ASSERT_EQ(back.size(), pictures.size());
    std::vector<const TTiledImage *> backList;
    for (size_t i = 0; i < back.size(); ++i) {
        backList.push_back(&back[i]);
        EXPECT_EQ(back[i].IsNull(), pictures[i].IsNull()) << i;
        if (pictures[i].IsNull())
            continue;
        EXPECT_EQ(back[i].Format(), pictures[i].Format()) << i;
        EXPECT_EQ(back[i].ColorTable(), pictures[i].ColorTable()) << i;
        EXPECT_EQ(back[i].ToImage(), pictures[i].ToImage()) << i;
        EXPECT_EQ(back[i].LitRect(), pictures[i].LitRect()) << i;
    }
    EXPECT_EQ(TTiledImage::BytesHeld(backList), TTiledImage::BytesHeld(list));
    EXPECT_LT(packed.size(), TTiledImage::BytesHeld(list));
    EXPECT_TRUE(TTiledImage::SamePixels(list, backList));

    for (const QByteArray &damaged : {packed.left(packed.size() / 2), QByteArray("not packed pictures"),
                                      qCompress(QByteArray(8, '\xFF'))})
        EXPECT_THROW(TTiledImage::Unpack(damaged), EStreamError);
}

TEST(TiledImage, SamePixelsComparesColoursWhateverTheFormat)
{
    QImage indexed(70, 20, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0)});
    indexed.fill(0);
    indexed.setPixel(66, 17, 1);
    const TTiledImage a(indexed);
    const TTiledImage b(indexed.convertToFormat(QImage::Format_RGB888));
    EXPECT_TRUE(TTiledImage::SamePixels({&a}, {&b}));
    QImage other = indexed.convertToFormat(QImage::Format_RGB888);
    other.setPixel(66, 17, qRgb(254, 0, 0));
    const TTiledImage c(other);
    EXPECT_FALSE(TTiledImage::SamePixels({&a}, {&c}));
    const TTiledImage smaller(indexed.copy(0, 0, 69, 20));
    EXPECT_FALSE(TTiledImage::SamePixels({&a}, {&smaller}));
    EXPECT_FALSE(TTiledImage::SamePixels({&a}, {&a, &b}));
}
