// The PNG reader's unfilter (per pixel size, vector Paeth) against a plain
// byte-by-byte reference on random and hostile rows split at every kind of
// point, and whole pictures of every filter, pixel size and odd width against
// Qt's reader.
#include "foundation/png.h"
#include "foundation/utilit.h"

#include <QImage>
#include <gtest/gtest.h>
#include <functional>
#include <random>
#include <vector>
#include <zlib.h>

namespace {

// The textbook forms, written out plainly.
int TextbookPaeth(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    if (pb <= pc)
        return b;
    return c;
}

void ReferenceUnfilter(int type, int bpp, std::vector<uint8_t> &row, const std::vector<uint8_t> &prior)
{
    for (size_t i = 0; i < row.size(); ++i) {
        const int a = i >= size_t(bpp) ? row[i - size_t(bpp)] : 0;
        const int b = prior[i];
        const int c = i >= size_t(bpp) ? prior[i - size_t(bpp)] : 0;
        int pred = 0;
        switch (type) {
        case 1: pred = a; break;
        case 2: pred = b; break;
        case 3: pred = (a + b) / 2; break;
        case 4: pred = TextbookPaeth(a, b, c); break;
        default: break;
        }
        row[i] = uint8_t(row[i] + pred);
    }
}

// Rows that hit the edges: all 0, all 255, 0 and 255 alternating by byte and
// by pixel, few distinct values (ties between left, up and upper-left
// everywhere), and plain random bytes.
std::vector<uint8_t> HostileRow(int kind, size_t length, int bpp, std::mt19937 &rng)
{
    static const uint8_t fewValues[] = {0, 1, 2, 127, 128, 129, 254, 255};
    std::vector<uint8_t> row(length);
    for (size_t i = 0; i < length; ++i) {
        switch (kind) {
        case 0: row[i] = 0; break;
        case 1: row[i] = 255; break;
        case 2: row[i] = (i & 1) ? 255 : 0; break;
        case 3: row[i] = ((i / size_t(bpp)) & 1) ? 0 : 255; break;
        case 4: row[i] = fewValues[rng() % 8]; break;
        case 5: row[i] = uint8_t(rng() % 3); break;
        default: row[i] = uint8_t(rng()); break;
        }
    }
    return row;
}
constexpr int HostileKinds = 7;

// Unfilters row in place through PngUnfilter in the pieces that cuts gives
// (ends of pieces, ascending), in buffers with the leading zero pixel.
std::vector<uint8_t> Unfilter(int type, int bpp, const std::vector<uint8_t> &filtered,
                              const std::vector<uint8_t> &prior, const std::vector<size_t> &cuts)
{
    std::vector<uint8_t> r(size_t(bpp), 0), p(size_t(bpp), 0);
    r.insert(r.end(), filtered.begin(), filtered.end());
    p.insert(p.end(), prior.begin(), prior.end());
    size_t from = 0;
    for (const size_t to : cuts) {
        PngUnfilter(type, bpp, r.data() + bpp, p.data() + bpp, qsizetype(from), qsizetype(to));
        from = to;
    }
    return {r.begin() + bpp, r.end()};
}

// ---- Whole pictures ---------------------------------------------------------------

void AppendBE32(QByteArray &out, uint32_t v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

QByteArray Chunk(const char *type, const QByteArray &data)
{
    QByteArray out;
    AppendBE32(out, uint32_t(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    out.append(body);
    AppendBE32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
    return out;
}

struct TPicture {
    int Width, Height, Depth, ColorType;
    bool Interlaced;
    int Channels() const { return ColorType == 2 ? 3 : ColorType == 4 ? 2 : ColorType == 6 ? 4 : 1; }
};

// A PNG of hostile samples in which every row of every pass is filtered with
// filterOf(row number), written by a plain filter and zlib. 16-bit samples
// repeat their high byte, so that Qt's reduction to 8 bits is the high byte.
QByteArray MakePng(const TPicture &t, int kind, const std::function<int(int)> &filterOf, std::mt19937 &rng)
{
    const int bpp = std::max(1, t.Depth * t.Channels() / 8);
    const size_t bytesPerSample = t.Depth == 16 ? 2 : 1;
    std::vector<uint8_t> samples = HostileRow(kind, size_t(t.Width) * t.Height * t.Channels(), t.Channels(), rng);
    struct P {
        int x0, y0, dx, dy;
    };
    const P adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    const P single = {0, 0, 1, 1};
    QByteArray raw;
    int rowNumber = 0;
    for (int pass = 0; pass < (t.Interlaced ? 7 : 1); ++pass) {
        const P &ps = t.Interlaced ? adam7[pass] : single;
        if (ps.x0 >= t.Width || ps.y0 >= t.Height)
            continue;
        std::vector<uint8_t> prior;
        for (int y = ps.y0; y < t.Height; y += ps.dy) {
            std::vector<uint8_t> row;
            uint32_t bits = 0;
            int bitCount = 0;
            for (int x = ps.x0; x < t.Width; x += ps.dx)
                for (int c = 0; c < t.Channels(); ++c) {
                    const uint8_t sample = samples[size_t((y * t.Width + x) * t.Channels() + c)];
                    if (t.Depth >= 8) {
                        row.insert(row.end(), bytesPerSample, sample);
                        continue;
                    }
                    // Samples of less than 8 bits, most significant first.
                    bits = (bits << t.Depth) | (sample >> (8 - t.Depth));
                    bitCount += t.Depth;
                    if (bitCount == 8) {
                        row.push_back(uint8_t(bits));
                        bits = 0;
                        bitCount = 0;
                    }
                }
            if (bitCount)
                row.push_back(uint8_t(bits << (8 - bitCount)));
            if (prior.empty())
                prior.assign(row.size(), 0);
            const int type = filterOf(rowNumber++);
            raw.append(char(type));
            for (size_t i = 0; i < row.size(); ++i) {
                const int a = i >= size_t(bpp) ? row[i - size_t(bpp)] : 0, b = prior[i];
                const int c = i >= size_t(bpp) ? prior[i - size_t(bpp)] : 0;
                const int pred = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2
                                 : type == 4 ? TextbookPaeth(a, b, c) : 0;
                raw.append(char(row[i] - pred));
            }
            prior = row;
        }
    }
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray z(qsizetype(size), '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(z.data()), &size, reinterpret_cast<const Bytef *>(raw.constData()),
                        uLong(raw.size()), 6),
              Z_OK);
    z.resize(qsizetype(size));
    QByteArray ihdr;
    AppendBE32(ihdr, uint32_t(t.Width));
    AppendBE32(ihdr, uint32_t(t.Height));
    ihdr.append(char(t.Depth)).append(char(t.ColorType)).append('\0').append('\0').append(char(t.Interlaced));
    return QByteArray::fromHex("89504E470D0A1A0A") + Chunk("IHDR", ihdr) + Chunk("IDAT", z) + Chunk("IEND", {});
}

// Qt's reading, alpha blended over black with our reader's formula.
QImage QtReading(const QByteArray &png)
{
    const QImage q = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
    QImage out(q.size(), QImage::Format_RGB32);
    for (int y = 0; y < q.height(); ++y)
        for (int x = 0; x < q.width(); ++x) {
            const QRgb c = q.pixel(x, y);
            const int a = qAlpha(c);
            out.setPixel(x, y, qRgb(a * qRed(c) / 255, a * qGreen(c) / 255, a * qBlue(c) / 255));
        }
    return out;
}

} // namespace

TEST(PngUnfilter, PaethPredictorMatchesTheTextbookEverywhere)
{
    int wrong = 0;
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            for (int c = 0; c < 256; ++c)
                wrong += PaethPredictor(uint8_t(a), uint8_t(b), uint8_t(c)) != TextbookPaeth(a, b, c);
    EXPECT_EQ(wrong, 0);
}

TEST(PngUnfilter, PaethRowsMatchTheTextbookForEveryLeftUpAndUpperLeft)
{
    // Rows built so that each byte of an even pixel is unfiltered to a chosen
    // left a over a chosen upper-left c, and the byte after it in the next
    // pixel is predicted from (a, b, c) with a chosen up b: every one of the
    // 2^24 triples in every byte lane of the pixel sizes with a vector path
    // (the byte loop's predictor is checked on all triples above).
    for (const int bpp : {3, 4}) {
        const size_t pixels = 2 * ((65536 + size_t(bpp) - 1) / size_t(bpp));
        const size_t length = pixels * size_t(bpp);
        std::vector<uint8_t> out(length), prior(length);
        std::vector<size_t> leftBytes;  // the bytes of the even pixels
        for (size_t i = 0; i < length; ++i) {
            const size_t pair = i / (2 * size_t(bpp)), lane = i % size_t(bpp);
            const size_t triple = (pair * size_t(bpp) + lane) & 0xFFFF;
            const bool first = (i / size_t(bpp)) % 2 == 0;
            if (first)
                leftBytes.push_back(i);
            out[i] = uint8_t(triple * 7 + lane);
            prior[i] = first ? uint8_t(triple & 0xFF) : uint8_t(triple >> 8);
        }
        for (int a = 0; a < 256; ++a) {
            for (const size_t i : leftBytes)
                out[i] = uint8_t(a);
            std::vector<uint8_t> filtered(length);
            for (size_t i = 0; i < length; ++i) {
                const int left = i >= size_t(bpp) ? out[i - size_t(bpp)] : 0;
                const int upperLeft = i >= size_t(bpp) ? prior[i - size_t(bpp)] : 0;
                filtered[i] = uint8_t(out[i] - TextbookPaeth(left, prior[i], upperLeft));
            }
            ASSERT_EQ(Unfilter(4, bpp, filtered, prior, {length}), out) << bpp << " bytes per pixel, left " << a;
        }
    }
}

TEST(PngUnfilter, EveryFilterAndPixelSizeMatchesThePlainReference)
{
    // Row lengths in pixels: one pixel, short odd rows, rows around the
    // vector loop's 4-byte reads, and a long odd row; each row in one piece,
    // cut byte by byte, at random points (mid-pixel too) and with empty pieces.
    std::mt19937 rng(2024);
    const int pixelSizes[] = {1, 2, 3, 4, 6, 8};
    const int widths[] = {1, 2, 3, 4, 5, 7, 8, 9, 13, 31, 64, 333, 1021};
    int checked = 0;
    for (const int bpp : pixelSizes) {
        for (const int width : widths) {
            const size_t length = size_t(width) * size_t(bpp);
            std::vector<std::vector<size_t>> cutSets = {{length}, {}};
            for (size_t i = 1; i <= length; ++i)
                cutSets[1].push_back(i);
            for (int k = 0; k < 4; ++k) {
                std::vector<size_t> cuts;
                for (size_t at = 0; at < length;) {
                    at = std::min(length, at + rng() % (2 * size_t(bpp) + 6));
                    cuts.push_back(at);
                }
                cutSets.push_back(cuts);
            }
            for (int type = 0; type <= 4; ++type) {
                for (int kind = 0; kind < HostileKinds; ++kind) {
                    for (int priorKind = 0; priorKind < HostileKinds; ++priorKind) {
                        const std::vector<uint8_t> filtered = HostileRow(kind, length, bpp, rng);
                        const std::vector<uint8_t> prior = HostileRow(priorKind, length, bpp, rng);
                        std::vector<uint8_t> expected = filtered;
                        ReferenceUnfilter(type, bpp, expected, prior);
                        for (const auto &cuts : cutSets) {
                            ASSERT_EQ(Unfilter(type, bpp, filtered, prior, cuts), expected)
                                << "filter " << type << ", " << bpp << " bytes per pixel, width " << width
                                << ", rows of kind " << kind << " over " << priorKind << ", " << cuts.size()
                                << " pieces";
                            ++checked;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(checked, 6 * 13 * 5 * HostileKinds * HostileKinds * 6);
}

TEST(PngUnfilter, WholePicturesMatchQt)
{
    // Every colour type and depth Qt reads to the same pixels, filtered with
    // one type on every row and with the types in turn, at odd widths (the
    // large ones reach the reader in pieces that cut rows), plain and Adam7.
    struct TFormat {
        int ColorType, Depth;
    };
    const TFormat formats[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16},
                               {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    const struct {
        int Width, Height;
    } sizes[] = {{1, 1}, {1, 9}, {3, 5}, {97, 13}, {1021, 37}};
    std::mt19937 rng(7);
    int checked = 0;
    for (const TFormat &f : formats) {
        for (const auto &s : sizes) {
            for (const bool interlaced : {false, true}) {
                for (int filter = 0; filter <= 5; ++filter) {
                    const int kind = int(rng() % HostileKinds);
                    const TPicture t{s.Width, s.Height, f.Depth, f.ColorType, interlaced};
                    const auto filterOf = [filter](int row) { return filter == 5 ? row % 5 : filter; };
                    const QByteArray png = MakePng(t, kind, filterOf, rng);
                    const QImage expected = QtReading(png);
                    ASSERT_EQ(expected.size(), QSize(s.Width, s.Height));
                    TPngImage ours;
                    ASSERT_TRUE(ours.LoadPngData(png));
                    for (int y = 0; y < s.Height; ++y)
                        for (int x = 0; x < s.Width; ++x)
                            ASSERT_EQ(ours.Bitmap.pixel(x, y), expected.pixel(x, y))
                                << "type " << f.ColorType << " depth " << f.Depth << " " << s.Width << "x"
                                << s.Height << (interlaced ? " Adam7" : "") << " filter " << filter << " kind "
                                << kind << " at " << x << "," << y;
                    ++checked;
                }
            }
        }
    }
    EXPECT_EQ(checked, 11 * 5 * 2 * 6);
}
