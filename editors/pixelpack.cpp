#include "editors/pixelpack.h"

#include "foundation/kqstream.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <cstdint>
#include <new>
#include <vector>

// Layout (little-endian): u32 width, u32 height, u16 number of colours
// numbered (0: none, colours written whole), that many colours as three
// bytes R, G, B; then pieces until width x height pixels, row after row,
// each a count c as 7 bits a byte (low first, the top bit set on all but
// the last byte) with c = pixels x 2 + 1 for a run of one colour, followed by
// the colour, or c = pixels x 2 for pixels each given, followed by them. A
// colour is its number in one byte, or its three bytes; pixels each given
// are numbers packed low bits first, 8 / bits to a byte, or three bytes each.

namespace {

constexpr uint32_t ColourMask = 0xFFFFFFu;
constexpr size_t MostNumbered = 256;

[[noreturn]] void Damaged()
{
    throw EStreamError(QStringLiteral("The undo journal is damaged."));
}

// Bits a pixel takes when the colours are numbered.
int NumberBits(size_t colours)
{
    return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

// Numbers colours in the order they come, at most MostNumbered.
class TColourNumbers {
public:
    TColourNumbers() { FNumber.fill(-1); }
    // False once there are more than MostNumbered.
    bool Take(const QRgb *pixels, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            if (Find(pixels[i] & ColourMask) < 0)
                return false;
        return true;
    }
    // The number of a colour taken.
    uint8_t Of(uint32_t pixel) { return uint8_t(Find(pixel & ColourMask)); }
    const std::vector<uint32_t> &Table() const { return FTable; }

private:
    static constexpr size_t Slots = 1024; // a power of two, well above MostNumbered
    // The colour's number, numbered now when new; -1 when there is no room.
    int Find(uint32_t c)
    {
        if (c == FLast)
            return FLastNumber;
        size_t slot = (c * 2654435761u) >> 22;
        while (FNumber[slot] >= 0 && FKeys[slot] != c)
            slot = (slot + 1) & (Slots - 1);
        if (FNumber[slot] < 0) {
            if (FTable.size() == MostNumbered)
                return -1;
            FKeys[slot] = c;
            FNumber[slot] = int16_t(FTable.size());
            FTable.push_back(c);
        }
        FLast = c;
        FLastNumber = FNumber[slot];
        return FLastNumber;
    }

    std::array<uint32_t, Slots> FKeys{};
    std::array<int16_t, Slots> FNumber;
    std::vector<uint32_t> FTable;
    uint32_t FLast = ~0u;
    int FLastNumber = 0;
};

uchar *PutU32(uchar *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        *p++ = uchar(v >> (8 * i));
    return p;
}

uchar *PutColour(uchar *p, uint32_t c)
{
    p[0] = uchar(c >> 16);
    p[1] = uchar(c >> 8);
    p[2] = uchar(c);
    return p + 3;
}

// Writes the pieces of pixels given one row after another: a run of at
// least MinRun alike becomes a run, everything else pixels each given (in
// pieces of at most MostGiven).
class TPieceWriter {
public:
    // numbers: the colours' numbers, or null to write colours whole.
    TPieceWriter(QSize size, TColourNumbers *numbers)
        : FNumbers(numbers), FBits(numbers ? NumberBits(numbers->Table().size()) : 24),
          FMinRun(numbers ? size_t(std::max(4, 32 / FBits)) : 3)
    {
        const size_t colours = numbers ? numbers->Table().size() : 0;
        uchar *p = Room(10 + colours * 3);
        p = PutU32(p, uint32_t(size.width()));
        p = PutU32(p, uint32_t(size.height()));
        *p++ = uchar(colours);
        *p++ = uchar(colours >> 8);
        if (numbers)
            for (const uint32_t c : numbers->Table())
                p = PutColour(p, c);
        FUsed = size_t(p - Start());
        FGiven.reserve(MostGiven);
    }

    void AddRow(const QRgb *p, int n)
    {
        int i = 0;
        while (i < n) {
            const uint32_t v = p[i] & ColourMask;
            int j = i + 1;
            while (j < n && (p[j] & ColourMask) == v)
                ++j;
            if (FRunLength == 0 || v != FRunValue) {
                EndRun();
                FRunValue = v;
            }
            FRunLength += size_t(j - i);
            i = j;
        }
    }

    QByteArray Finish()
    {
        EndRun();
        PutGiven();
        FBytes.resize(qsizetype(FUsed));
        return std::move(FBytes);
    }

private:
    static constexpr size_t MostGiven = 4096;

    uchar *Start() { return reinterpret_cast<uchar *>(FBytes.data()); }
    // Room for n more bytes at the end of what is written.
    uchar *Room(size_t n)
    {
        if (FUsed + n > size_t(FBytes.size()))
            FBytes.resize(qsizetype(std::max(FUsed + n, size_t(FBytes.size()) * 2 + 4096)));
        return Start() + FUsed;
    }
    void PutCount(uint32_t c)
    {
        uchar *p = Room(5);
        while (c >= 0x80) {
            *p++ = uchar(c | 0x80);
            c >>= 7;
        }
        *p++ = uchar(c);
        FUsed = size_t(p - Start());
    }
    void EndRun()
    {
        if (FRunLength >= FMinRun) {
            PutGiven();
            for (size_t left = FRunLength; left > 0;) { // (a count fits 31 bits)
                const size_t n = std::min<size_t>(left, 0x3FFFFFFF);
                PutCount(uint32_t(n) * 2 + 1);
                uchar *p = Room(3);
                if (FNumbers)
                    *p++ = FNumbers->Of(FRunValue);
                else
                    p = PutColour(p, FRunValue);
                FUsed = size_t(p - Start());
                left -= n;
            }
        } else {
            for (size_t k = 0; k < FRunLength; ++k) {
                FGiven.push_back(FRunValue);
                if (FGiven.size() == MostGiven)
                    PutGiven();
            }
        }
        FRunLength = 0;
    }
    void PutGiven()
    {
        if (FGiven.empty())
            return;
        const uint32_t n = uint32_t(FGiven.size());
        PutCount(n * 2);
        if (!FNumbers) {
            uchar *p = Room(size_t(n) * 3);
            for (const uint32_t c : FGiven)
                p = PutColour(p, c);
            FUsed = size_t(p - Start());
        } else {
            const uint32_t perByte = uint32_t(8 / FBits);
            uchar *p = Room((size_t(n) * size_t(FBits) + 7) / 8);
            for (uint32_t i = 0; i < n; i += perByte) {
                uint32_t byte = 0;
                const uint32_t count = std::min(n - i, perByte);
                for (uint32_t k = 0; k < count; ++k)
                    byte |= uint32_t(FNumbers->Of(FGiven[i + k])) << (k * uint32_t(FBits));
                *p++ = uchar(byte);
            }
            FUsed = size_t(p - Start());
        }
        FGiven.clear();
    }

    TColourNumbers *FNumbers;
    int FBits;
    size_t FMinRun;
    QByteArray FBytes;
    size_t FUsed = 0;
    std::vector<uint32_t> FGiven;
    uint32_t FRunValue = 0;
    size_t FRunLength = 0;
};

} // namespace

QByteArray PackPixels(QSize size, const TRowSource &rows)
{
    if (size.isEmpty())
        size = QSize(0, 0);
    // Numbered when there are few colours: read once to count them.
    TColourNumbers numbers;
    bool numbered = true;
    for (int y = 0; y < size.height() && numbered; ++y)
        numbered = numbers.Take(rows(y), size_t(size.width()));
    TPieceWriter writer(size, numbered ? &numbers : nullptr);
    for (int y = 0; y < size.height(); ++y)
        writer.AddRow(rows(y), size.width());
    return writer.Finish();
}

QByteArray PackPixels(const QImage &picture, const QRect &area)
{
    const QRect r = area.intersected(picture.rect());
    const QImage rgb = picture.format() == QImage::Format_RGB32 ? picture : picture.convertToFormat(QImage::Format_RGB32);
    return PackPixels(r.size(), [&rgb, &r](int y) {
        return reinterpret_cast<const QRgb *>(rgb.constScanLine(r.top() + y)) + r.left();
    });
}

namespace {

// Where unpacked pixels go: bands of rows of the picture, each handed on
// when full.
class TBands {
public:
    TBands(QSize size, int bandRows, const TBandTaker &take)
        : FSize(size), FBandRows(std::max(1, std::min(bandRows, size.height()))), FTake(take)
    {
    }
    // Room for pixels at the current place: its start, and how many fit
    // before the band is full.
    QRgb *Room(size_t &room)
    {
        if (FBand.isNull() || !FBand.isDetached() || FBand.height() != BandHeight()) {
            FBand = QImage(FSize.width(), BandHeight(), QImage::Format_RGB32);
            if (FBand.isNull())
                throw std::bad_alloc();
        }
        // Thirty-two bits a pixel: the rows follow each other without a gap.
        room = size_t(FBand.width()) * size_t(FBand.height()) - FDone;
        return reinterpret_cast<QRgb *>(FBand.bits()) + FDone;
    }
    // n pixels were written at the place.
    void Wrote(size_t n)
    {
        FDone += n;
        if (FDone == size_t(FBand.width()) * size_t(FBand.height())) {
            FTake(FBand, FTop);
            FTop += FBand.height();
            FDone = 0;
        }
    }

private:
    int BandHeight() const { return std::min(FBandRows, FSize.height() - FTop); }

    QSize FSize;
    int FBandRows;
    const TBandTaker &FTake;
    QImage FBand;
    int FTop = 0;
    size_t FDone = 0;
};

} // namespace

void UnpackPixels(const QByteArray &packed, qint64 maxPixels, int bandRows, const TBandTaker &take)
{
    const uchar *p = reinterpret_cast<const uchar *>(packed.constData());
    const uchar *const end = p + packed.size();
    const auto need = [&](size_t n) {
        if (size_t(end - p) < n)
            Damaged();
    };
    const auto u32 = [&] {
        need(4);
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        return v;
    };
    const uint32_t w = u32(), h = u32();
    if (w > uint32_t(INT_MAX) || h > uint32_t(INT_MAX) || qint64(w) * qint64(h) > maxPixels)
        Damaged();
    need(2);
    const size_t numbered = size_t(p[0]) | size_t(p[1]) << 8;
    p += 2;
    if (numbered > MostNumbered)
        Damaged();
    need(numbered * 3);
    std::array<QRgb, MostNumbered> table{};
    for (size_t i = 0; i < numbered; ++i, p += 3)
        table[i] = qRgb(p[0], p[1], p[2]);
    const int bits = NumberBits(numbered);
    const uint32_t mask = (1u << bits) - 1;
    const size_t total = size_t(w) * size_t(h);
    const auto number = [&](size_t i) { // of the i-th pixel given from p on
        const size_t n = (p[i * size_t(bits) / 8] >> (i * size_t(bits) % 8)) & mask;
        if (n >= numbered)
            Damaged();
        return table[n];
    };
    TBands bands(QSize(int(w), int(h)), bandRows, take);
    size_t done = 0;
    while (done < total) {
        uint32_t c = 0;
        for (int shift = 0;; shift += 7) {
            need(1);
            if (shift > 28)
                Damaged();
            const uchar byte = *p++;
            c |= uint32_t(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                break;
        }
        const size_t n = c >> 1;
        if (n == 0 || n > total - done)
            Damaged();
        QRgb run = 0;
        if (c & 1) {
            if (numbered == 0) {
                need(3);
                run = qRgb(p[0], p[1], p[2]);
                p += 3;
            } else {
                need(1);
                if (*p >= numbered)
                    Damaged();
                run = table[*p++];
            }
        } else {
            need(numbered == 0 ? n * 3 : (n * size_t(bits) + 7) / 8);
        }
        // The piece's pixels, band after band.
        for (size_t i = 0; i < n;) {
            size_t room = 0;
            QRgb *out = bands.Room(room);
            const size_t k = std::min(room, n - i);
            if (c & 1)
                std::fill_n(out, k, run);
            else if (numbered == 0)
                for (size_t j = 0; j < k; ++j)
                    out[j] = qRgb(p[(i + j) * 3], p[(i + j) * 3 + 1], p[(i + j) * 3 + 2]);
            else
                for (size_t j = 0; j < k; ++j)
                    out[j] = number(i + j);
            bands.Wrote(k);
            i += k;
        }
        if (!(c & 1))
            p += numbered == 0 ? n * 3 : (n * size_t(bits) + 7) / 8;
        done += n;
    }
    if (p != end)
        Damaged();
}

QImage UnpackPixels(const QByteArray &packed, qint64 maxPixels)
{
    QImage picture;
    UnpackPixels(packed, maxPixels, INT_MAX, [&picture](const QImage &band, int) { picture = band; });
    return picture;
}
