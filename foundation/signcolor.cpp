/*
 * Reduces colours and bitmaps to what a sign of a given colour type can show, and turns bitmaps
 * into the byte layouts written to a stream. The on/off types (0 to 2) work with 3-bit codes: red
 * in bit 0, green in bit 1 and blue in bit 2, each taken from bit 7 of its channel by both
 * PixelCode and ColorToCode. Types 0 to 4 use a fixed 256-entry palette that SignPalette builds
 * once per type. The other types use either a palette of the pictures' own colours or 24-bit
 * pixels. Readers first pass images through AsRgb32, so that Row can treat every scan line as
 * 32-bit words.
 */
#include "foundation/signcolor.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// 32-bit pixels to read: the image itself when it already is one of the
// plain 32-bit formats (no copy), else a converted copy.
QImage AsRgb32(const QImage &bitmap)
{
    if (bitmap.format() == QImage::Format_RGB32 || bitmap.format() == QImage::Format_ARGB32)
        return bitmap;
    return bitmap.convertToFormat(QImage::Format_RGB32);
}

// Makes a bitmap writable as 32-bit words, keeping its pixels.
void EnsureRgb32(QImage &bitmap)
{
    if (bitmap.format() != QImage::Format_RGB32 && bitmap.format() != QImage::Format_ARGB32)
        bitmap = bitmap.convertToFormat(QImage::Format_RGB32);
}

// Valid only for a 32-bit image, as AsRgb32 or EnsureRgb32 leave it, and for a y within its
// height.
const QRgb *Row(const QImage &image, int y)
{
    return reinterpret_cast<const QRgb *>(image.constScanLine(y));
}

TColor PixelColor(QRgb p)
{
    return RGBColor(qRed(p), qGreen(p), qBlue(p));
}

// Channel-on bits of a pixel (QRgb 0xAARRGGBB): bit 7 of each channel.
constexpr QRgb RedOn = 0x00800000u;
constexpr QRgb GreenOn = 0x00008000u;
constexpr QRgb BlueOn = 0x00000080u;

// Moves bit 7 of red, green and blue into bits 0, 1 and 2, giving the same code ColorToCode gives
// for a TColor. For example, in qRgb(200, 100, 150) red and blue reach 128 and green does not, so
// the code is 1 | 4 = 5.
int PixelCode(QRgb p)
{
    return int(((p >> 23) & 1) | ((p >> 14) & 2) | ((p >> 5) & 4));
}

// A channel of 128 or more becomes fully lit; a lower one is returned as it is.
int SnapOnOff(int channel)
{
    return (channel & 0x80) ? 255 : channel;
}

// The nine levels of an 8-level channel: off, or the level's top 3 bits with
// the low 5 bits set (what SnapToSignColor and the 8-level pickers make).
constexpr int Level9(int i)
{
    // Level9(1) is 31, Level9(3) is 64 | 31 = 95 and Level9(8) is 224 | 31 = 255, so the nine
    // entries are off plus eight lit levels.
    return i == 0 ? 0 : ((i - 1) << 5) | 0x1F;
}

// Index layouts differ per type. The on/off types put each primary at its own code, so a code is
// its own index. Single-colour 8 fills entries 0 to 8. Bi-colour 64 puts red level r and green
// level g at r * 9 + g, 81 entries in all.
std::array<TColor, 256> MakePalette(int32_t colorType)
{
    std::array<TColor, 256> pal{};  // unused entries stay black
    switch (colorType) {
    case sctSingleColour:
    case sctBiColour:
    case sctTriColour:
        for (int code = 0; code < 8; ++code)
            pal[code] = CodeToColor(code);
        break;
    case sctSingleColour8:
        for (int r = 0; r < 9; ++r)
            pal[r] = RGBColor(Level9(r), 0, 0);
        break;
    case sctBiColour64:
        for (int r = 0; r < 9; ++r)
            for (int g = 0; g < 9; ++g)
                pal[r * 9 + g] = RGBColor(Level9(r), Level9(g), 0);
        break;
    case sctTriColour512: {
        // For pictures of more colours than a palette holds: 8 levels of red
        // and green, blue off, 2, 5 and 7, each lit level with its low bits
        // set as the pickers and snapping give it. Off is 0, so that the
        // nearest entry of a channel is the one of its level.
        const auto level = [](int l) { return l == 0 ? 0 : (l << 5) | 0x1F; };
        // The red level sits in index bits 7 to 5 and the green level in bits 4 to 2, while bits 1
        // and 0 pick a blue level from this table. Index 174 (0b10101110) gives red level 5, green
        // level 3 and blue level 5, that is (191, 127, 191).
        constexpr int blue[4] = {0, 2, 5, 7};
        for (int i = 0; i < 256; ++i)
            pal[i] = RGBColor(level(i >> 5), level((i >> 2) & 7), level(blue[i & 3]));
        break;
    }
    case sctSingleColour256:
        for (int i = 0; i < 256; ++i)
            pal[i] = RGBColor(i, 0, 0);
        break;
    case sctBiColour65536:
        // The low nibble is a red level and the high nibble a green level, each step worth 17, so
        // that level 15 reaches 255.
        for (int i = 0; i < 256; ++i)
            pal[i] = RGBColor((i & 15) * 17, (i >> 4) * 17, 0);
        break;
    default:  // 8 and anything else: evenly spread 3-3-2 levels
        // Red and green levels 0 to 7 are scaled to 0..255 with rounding, so (1 * 255 + 3) / 7 =
        // 36; blue levels 0 to 3 become 0, 85, 170 and 255.
        for (int i = 0; i < 256; ++i)
            pal[i] = RGBColor(((i >> 5) * 255 + 3) / 7, (((i >> 2) & 7) * 255 + 3) / 7, (i & 3) * 85);
        break;
    }
    return pal;
}

// Compares squared RGB distances. The strict comparison lets the lowest index win a tie, so unused
// black entries of a picture palette lose to entry 0, and an exact match ends the search early.
int NearestIndex(const std::array<TColor, 256> &pal, TColor color)
{
    const int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    int best = 0;
    int bestDist = 0x7FFFFFFF;
    for (int i = 0; i < 256; ++i) {
        const int dr = GetRValue(pal[i]) - r, dg = GetGValue(pal[i]) - g, db = GetBValue(pal[i]) - b;
        const int dist = dr * dr + dg * dg + db * db;
        if (dist < bestDist) {
            bestDist = dist;
            best = i;
            if (dist == 0)
                break;
        }
    }
    return best;
}

// Nearest-index lookups with a small direct-mapped cache: sign bitmaps hold
// few distinct colours, so a whole bitmap costs little more than one pass.
class TPaletteLookup {
public:
    explicit TPaletteLookup(const TSignPalette &palette) : FPalette(palette) {}

    uint8_t Index(QRgb p)
    {
        const uint32_t rgb = p & 0xFFFFFFu;
        // Folds the upper bits into the slot number. Two colours that meet in one slot simply
        // evict each other, which costs only a fresh search.
        Slot &slot = FCache[(rgb ^ (rgb >> 11) ^ (rgb >> 19)) & (CacheSize - 1)];
        // The key is stored one higher, so that a zeroed slot never passes for black. Alpha is
        // masked off, so colours that differ only in alpha share one entry.
        if (slot.Key != rgb + 1) {
            slot.Key = rgb + 1;
            slot.Index = uint8_t(NearestIndex(FPalette, PixelColor(p)));
        }
        return slot.Index;
    }

private:
    static constexpr int CacheSize = 4096;
    struct Slot {
        uint32_t Key = 0;  // rgb + 1; 0 is empty
        uint8_t Index = 0;
    };
    // Held by reference, so the palette must outlive the lookup.
    const TSignPalette &FPalette;
    std::array<Slot, CacheSize> FCache{};
};

// Collects bits from the most significant end into a buffer sized by the
// caller for exactly what is written.
class TBitPacker {
public:
    explicit TBitPacker(QByteArray &out) : FOut(reinterpret_cast<uint8_t *>(out.data())) {}
    explicit TBitPacker(uint8_t *out) : FOut(out) {}
    // Appends the low bits of value, which must fit in bits (at most 8), so at most one whole byte
    // is ready per call. For example, Put(5, 3), Put(2, 3), Put(1, 2) collects 101 010 01 and
    // writes 0xA9.
    void Put(uint32_t value, int bits)
    {
        FAcc = (FAcc << bits) | value;
        FCount += bits;
        if (FCount >= 8) {
            FCount -= 8;
            *FOut++ = uint8_t(FAcc >> FCount);
            // Keeps only the bits not yet written, so the accumulator never grows past 15 bits.
            FAcc &= (1u << FCount) - 1;
        }
    }
    // Fills the last byte up with 0 bits.
    void Flush()
    {
        if (FCount > 0)
            *FOut++ = uint8_t(FAcc << (8 - FCount));
        FAcc = 0;
        FCount = 0;
    }

private:
    uint8_t *FOut;
    uint32_t FAcc = 0;
    int FCount = 0;
};

}  // namespace

QString SignColorTypeName(int32_t colorType)
{
    static const char *const names[SignColorTypeCount] = {
        "Single-Colour",    "Bi-Colour",         "Tri-Colour",
        "Single-Colour 8",  "Bi-Colour 64",      "Tri-Colour 512",
        "Single-Colour 256", "Bi-Colour 65536",  "Tri-Colour 65536",
    };
    // An out-of-range type gives an empty name instead of reading outside the table.
    if (colorType < 0 || colorType >= SignColorTypeCount)
        return QString();
    return QString::fromLatin1(names[colorType]);
}

int GetSignPixelFormat(int32_t colorType)
{
    // Types 0 to 4 are shown through a 256-entry palette, the rest as 24-bit colour.
    return colorType >= 0 && colorType <= 4 ? 8 : 24;
}

TColor SnapToSignColor(TColor color, int32_t colorType)
{
    const int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    switch (colorType) {
    case sctSingleColour: return RGBColor(SnapOnOff(r), 0, 0);
    case sctBiColour: return RGBColor(SnapOnOff(r), SnapOnOff(g), 0);
    case sctTriColour: return RGBColor(SnapOnOff(r), SnapOnOff(g), SnapOnOff(b));
    // Keeps the top 3 bits of each used channel and sets the low 5, as Level9 makes them, so red
    // 100 becomes 127. For single-colour 8, a colour of 0 or below is returned unchanged.
    case sctSingleColour8: return color <= 0 ? color : RGBColor(r | 0x1F, 0, 0);
    case sctBiColour64: return RGBColor(r | 0x1F, g | 0x1F, 0);
    case sctTriColour512: return RGBColor(r | 0x1F, g | 0x1F, b | 0x1F);
    case sctSingleColour256: return RGBColor(r, 0, 0);
    case sctBiColour65536: return RGBColor(r, g, 0);
    default: return color;
    }
}

TColor InvertSignColor(TColor color, int32_t colorType)
{
    // TColor holds red in its low byte, as GetRValue reads it, so the masks below keep red alone
    // or red and green. For example, red 64 (0x000040) inverts to 0xFFFFBF, and a single-colour
    // sign keeps 0xBF, which is red 191.
    const TColor inverted = ~RgbToColor(ColorToRgb(color)) & 0xFFFFFF;
    switch (colorType) {
    case sctSingleColour:
    case sctSingleColour8:
    case sctSingleColour256:
        return inverted & 0x0000FF;
    case sctBiColour:
    case sctBiColour64:
    case sctBiColour65536:
        return inverted & 0x00FFFF;
    default:
        return inverted;
    }
}

int ColorToCode(TColor color)
{
    // Uses the same layout as PixelCode: 3 is red plus green (yellow), and 7 is all three.
    return ((GetRValue(color) >> 7) & 1) | ((GetGValue(color) >> 6) & 2) | ((GetBValue(color) >> 5) & 4);
}

TColor CodeToColor(int code)
{
    return RGBColor((code & 1) ? 255 : 0, (code & 2) ? 255 : 0, (code & 4) ? 255 : 0);
}

int ReduceColorCode(int code, int32_t colorType)
{
    // A single-colour sign shows any lit code as red.
    if (colorType == sctSingleColour)
        return code != 0 ? 1 : 0;
    // A bi-colour sign has no blue. Blue and green-blue become green, while red-blue and white
    // become red.
    if (colorType == sctBiColour) {
        switch (code) {
        case 4:
        case 6: return 2;
        case 5:
        case 7: return 1;  // white becomes red, not yellow
        default: return code;
        }
    }
    return code;
}

void MapToSignColors(QImage &bitmap, int32_t colorType)
{
    // Only the on/off types are snapped to primaries; any other type, or a null bitmap, is left
    // untouched.
    if (colorType < 0 || colorType > 2 || bitmap.isNull())
        return;
    // Even ARGB32 is converted, so every pixel is one RGB32 word replaced in place.
    if (bitmap.format() != QImage::Format_RGB32)
        bitmap = bitmap.convertToFormat(QImage::Format_RGB32);
    QRgb primary[8];
    for (int code = 0; code < 8; ++code)
        primary[code] = ColorToRgb(CodeToColor(ReduceColorCode(code, colorType)));
    for (int y = 0; y < bitmap.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(bitmap.scanLine(y));
        for (int x = 0; x < bitmap.width(); ++x)
            line[x] = primary[PixelCode(line[x])];
    }
}

bool MapToPaletteColors(QImage &bitmap, int32_t colorType)
{
    // Only palette types apply. The return value tells whether any pixel was moved to a palette
    // colour.
    if (GetSignPixelFormat(colorType) != 8 || bitmap.isNull())
        return false;
    QImage held;
    CopyToSignPixelFormat(bitmap, held, colorType);
    // The source is not null here, so a null result can only mean the indexed copy could not be
    // allocated.
    if (held.isNull())
        throw std::bad_alloc();
    const QList<QRgb> table = held.colorTable();
    bool changed = false;
    for (int y = 0; y < held.height(); ++y) {
        const uchar *index = held.constScanLine(y);
        for (int x = 0; x < held.width(); ++x) {
            // An index beyond the colour table counts as black. The colour is made opaque so that
            // only RGB takes part in the comparison.
            const QRgb c = 0xFF000000u | (index[x] < table.size() ? table[index[x]] : 0);
            if (((bitmap.pixel(x, y) ^ c) & 0xFFFFFFu) == 0)
                continue;
            // The bitmap is converted only at the first differing pixel, so one already in palette
            // colours keeps its format.
            if (!changed && bitmap.format() != QImage::Format_RGB32)
                bitmap = bitmap.convertToFormat(QImage::Format_RGB32);
            changed = true;
            reinterpret_cast<QRgb *>(bitmap.scanLine(y))[x] = c;
        }
    }
    return changed;
}

void CopyToSignColors(const QImage &source, QImage &destination, int32_t colorType)
{
    // Always makes a fresh RGB32 copy; for types other than 0 to 2 the colours stay as they are.
    destination = source.convertToFormat(QImage::Format_RGB32);
    MapToSignColors(destination, colorType);
}

int GetPaletteBitDepth(const QImage &bitmap)
{
    // Any blue at all, even a low level, needs 4 bits per pixel; red and green alone fit in 2.
    const QImage img = AsRgb32(bitmap);
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *line = Row(img, y);
        for (int x = 0; x < img.width(); ++x)
            if (qBlue(line[x]) != 0)
                return 4;
    }
    return 2;
}

TColor ColorFrom9Bit(int value)
{
    // Value bits 8-6, 5-3 and 2-0 are the red, green and blue levels, placed at the top of each
    // channel with the low bits clear, so 0x1FF gives (224, 224, 224). ColorTo9Bit keeps just
    // those top bits and so returns the value a colour was made from.
    return RGBColor(((value >> 6) & 7) << 5, ((value >> 3) & 7) << 5, (value & 7) << 5);
}

int ColorTo9Bit(TColor color)
{
    return ((GetRValue(color) >> 5) << 6) | ((GetGValue(color) >> 5) << 3) | (GetBValue(color) >> 5);
}

bool IsDarkColor(TColor color)
{
    // True exactly when ColorToCode would give 0.
    return GetRValue(color) < 128 && GetGValue(color) < 128 && GetBValue(color) < 128;
}

TColor ShapePreviewColor(TColor color)
{
    switch (color) {
    case clBlack: return 0x606060;
    case clRed: return 0x0000E0;
    case clLime: return 0x00E000;
    case clYellow: return 0x00E0E0;
    // Any other colour is lifted to at least 128 per channel, so 0x102030 becomes 0x90A0B0.
    default: return color | 0x808080;
    }
}

const std::array<TColor, 256> &SignPalette(int32_t colorType)
{
    // All types' palettes are built together on the first call, as a function-local static.
    static const std::array<std::array<TColor, 256>, SignColorTypeCount> palettes = [] {
        std::array<std::array<TColor, 256>, SignColorTypeCount> all{};
        for (int t = 0; t < SignColorTypeCount; ++t)
            all[t] = MakePalette(t);
        return all;
    }();
    if (colorType < 0 || colorType >= SignColorTypeCount)
        colorType = sctTriColour65536;
    return palettes[colorType];
}

TSignPalette PicturePalette(const QList<QImage> &pictures, int32_t colorType, bool *exact)
{
    if (exact)
        *exact = true;
    // Palette types always use their fixed palette and report it as exact.
    if (GetSignPixelFormat(colorType) == 8)
        return SignPalette(colorType);
    std::vector<QRgb> used; // sorted, black left out: it is entry 0
    for (const QImage &picture : pictures) {
        const QImage img = AsRgb32(picture);
        QRgb last = 0;
        for (int y = 0; y < img.height(); ++y) {
            const QRgb *line = Row(img, y);
            for (int x = 0; x < img.width(); ++x) {
                const QRgb p = line[x] & 0xFFFFFFu;
                // The last colour seen skips runs of one colour without a search; it starts again
                // at black for each picture.
                if (p == 0 || p == last)
                    continue;
                last = p;
                const auto at = std::lower_bound(used.begin(), used.end(), p);
                if (at != used.end() && *at == p)
                    continue;
                // A 256th distinct colour besides black no longer fits, so the fixed palette of
                // the type is returned instead and exact is cleared.
                if (used.size() == 255) {
                    if (exact)
                        *exact = false;
                    return SignPalette(colorType);
                }
                used.insert(at, p);
            }
        }
    }
    // Entry 0 stays black, entries from 1 onward hold the colours in ascending 0xRRGGBB order, and
    // the rest stay black. A picture of blue and red gets blue at 1 and red at 2.
    TSignPalette palette{};
    for (size_t i = 0; i < used.size(); ++i)
        palette[i + 1] = PixelColor(used[i]);
    return palette;
}

uint8_t PaletteIndex(const TSignPalette &palette, TColor color)
{
    return uint8_t(NearestIndex(palette, color));
}

uint8_t SignPaletteIndex(TColor color, int32_t colorType)
{
    return PaletteIndex(SignPalette(colorType), color);
}

namespace {

// Always 256 entries, one per palette index, in the QRgb form a QImage colour table takes.
QList<QRgb> ColorTable(const TSignPalette &palette)
{
    QList<QRgb> table;
    table.reserve(256);
    for (TColor c : palette)
        table.append(ColorToRgb(c));
    return table;
}

// Each pixel of a 32-bit source as the index of its nearest palette entry.
void WriteNearestIndexes(const QImage &src, QImage &out, const TSignPalette &palette)
{
    TPaletteLookup lookup(palette);
    for (int y = 0; y < src.height(); ++y) {
        const QRgb *in = Row(src, y);
        uchar *line = out.scanLine(y);
        for (int x = 0; x < src.width(); ++x)
            line[x] = lookup.Index(in[x]);
    }
}

// Fills an Indexed8 destination of the source's size with palette indexes.
void WriteSignIndexes(const QImage &source, QImage &out, int32_t colorType)
{
    // Called only with a non-null source, so a null conversion means memory ran out.
    const QImage src = AsRgb32(source);
    if (src.isNull())
        throw std::bad_alloc();
    out.setColorTable(ColorTable(SignPalette(colorType)));
    const int w = src.width();
    // For these types MakePalette stores each primary at its code index, so the reduced code is
    // the index itself and no search is needed.
    if (colorType >= 0 && colorType <= 2) {
        // The on/off palettes hold the primaries at their codes.
        uint8_t index[8];
        for (int code = 0; code < 8; ++code)
            index[code] = uint8_t(ReduceColorCode(code, colorType));
        for (int y = 0; y < src.height(); ++y) {
            const QRgb *in = Row(src, y);
            uchar *line = out.scanLine(y);
            for (int x = 0; x < w; ++x)
                line[x] = index[PixelCode(in[x])];
        }
        return;
    }
    WriteNearestIndexes(src, out, SignPalette(colorType));
}

} // namespace

QImage ToIndexed8(const QImage &bitmap, const TSignPalette &palette)
{
    const QImage src = AsRgb32(bitmap);
    QImage out(src.width(), src.height(), QImage::Format_Indexed8);
    // A failed allocation, or an empty source, gives back the null image.
    if (out.isNull())
        return out;
    out.setColorTable(ColorTable(palette));
    WriteNearestIndexes(src, out, palette);
    return out;
}

QImage ToSignIndexed8(const QImage &bitmap, int32_t colorType)
{
    // For a 24-bit type, the palette is made of the bitmap's own colours when it has no more than
    // 255 besides black.
    return ToIndexed8(bitmap, PicturePalette({bitmap}, colorType));
}

QImage::Format SignPixelFormat(int32_t colorType)
{
    return GetSignPixelFormat(colorType) == 8 ? QImage::Format_Indexed8 : QImage::Format_RGB888;
}

void CopyToSignPixelFormat(const QImage &source, QImage &destination, int32_t colorType)
{
    const QImage::Format format = SignPixelFormat(colorType);
    // A destination that already has the right size and format is reused rather than allocated
    // again.
    if (destination.size() != source.size() || destination.format() != format)
        destination = QImage(source.size(), format);
    // A null source or destination leaves the destination as it stands; SignPixels and
    // MapToPaletteColors treat a null destination as an allocation failure.
    if (source.isNull() || destination.isNull())
        return;
    if (format == QImage::Format_RGB888) {
        // Row by row into place: no whole converted copy on the way.
        const QImage src = AsRgb32(source);
        if (src.isNull())
            throw std::bad_alloc();
        for (int y = 0; y < src.height(); ++y) {
            const QRgb *in = Row(src, y);
            uchar *out = destination.scanLine(y);
            for (int x = 0; x < src.width(); ++x, out += 3) {
                // Bytes go in R, G, B order, as Format_RGB888 lays them out.
                out[0] = uchar(qRed(in[x]));
                out[1] = uchar(qGreen(in[x]));
                out[2] = uchar(qBlue(in[x]));
            }
        }
        return;
    }
    WriteSignIndexes(source, destination, colorType);
}

void SignPixels(const QRgb *colors, int n, uint32_t *pixels, int32_t colorType)
{
    if (n <= 0)
        return;
    // Wraps the caller's colours as a one-row image. colors must hold n entries, and pixels must
    // have room for n.
    const QImage row(reinterpret_cast<const uchar *>(colors), n, 1, qsizetype(n) * 4, QImage::Format_RGB32);
    QImage out;
    CopyToSignPixelFormat(row, out, colorType);
    if (out.isNull())
        throw std::bad_alloc();
    const uchar *p = out.constScanLine(0);
    // Palette types give the palette index. 24-bit types give R | G << 8 | B << 16, so (1, 2, 3)
    // becomes 0x030201.
    if (out.format() == QImage::Format_Indexed8)
        std::copy(p, p + n, pixels);
    else
        for (int i = 0; i < n; ++i, p += 3)
            pixels[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

void WriteBitPlanes(int planeMode, const QImage &bitmap, TStreamWriter &stream)
{
    const QImage img = AsRgb32(bitmap);
    const int w = img.width(), h = img.height();
    const int shifts[3] = {23, 15, 7};  // bit 7 of red, green, blue in a QRgb
    // Plane mode 2 writes a red and a green plane, and any other mode writes red, green and blue.
    // Each plane is written whole before the next begins.
    const int planes = planeMode == 2 ? 2 : 3;
    // Each row is padded to whole bytes, so a width of 10 takes 2 bytes, the last holding 2 pixels
    // in its top bits.
    const qsizetype rowBytes = (qsizetype(w) + 7) / 8;
    QByteArray out(planes * h * rowBytes, Qt::Uninitialized);
    auto *dst = reinterpret_cast<uint8_t *>(out.data());
    for (int plane = 0; plane < planes; ++plane) {
        const int shift = shifts[plane];
        for (int y = 0; y < h; ++y) {
            const QRgb *line = Row(img, y);
            int x = 0;
            // The leftmost pixel goes into the most significant bit.
            for (; x + 8 <= w; x += 8) {
                uint32_t byte = 0;
                for (int k = 0; k < 8; ++k)
                    byte = (byte << 1) | ((line[x + k] >> shift) & 1);
                *dst++ = uint8_t(byte);
            }
            if (x < w) {
                uint32_t byte = 0;
                for (int k = 0; x < w; ++x, ++k)
                    byte |= ((line[x] >> shift) & 1) << (7 - k);
                *dst++ = uint8_t(byte);
            }
        }
    }
    stream.WriteBytes(out);
}

qsizetype PixelRowSize(int mode, int width)
{
    // Counts bytes per row, rounded up: 3 per pixel for mode 24, four 2-bit pixels per byte for
    // mode 2, and two 4-bit pixels per byte otherwise. A width of 10 gives 30, 3 and 5 bytes.
    if (width <= 0)
        return 0;
    if (mode == 24)
        return qsizetype(width) * 3;
    if (mode == 2)
        return (qsizetype(width) + 3) / 4;
    return (qsizetype(width) + 1) / 2;
}

// Keeps two row buffers, and Row alternates between them, so the row it returned before stays
// valid through the next call.
TPixelRows::TPixelRows(int mode, const QImage &bitmap)
    : FMode(mode), FImage(AsRgb32(bitmap)), FRowSize(PixelRowSize(mode, FImage.width())),
      FRows(2 * static_cast<size_t>(FRowSize))
{
    // A null conversion of a non-null bitmap means memory ran out.
    if (FImage.isNull() && !bitmap.isNull())
        throw std::bad_alloc();
}

const uint8_t *TPixelRows::Row(int y)
{
    const QRgb *line = ::Row(FImage, y);
    const int w = FImage.width();
    FSecond = !FSecond;
    uint8_t *const start = FRows.data() + (FSecond ? FRowSize : 0);
    uint8_t *dst = start;
    if (FMode == 24) {
        for (int x = 0; x < w; ++x) {
            *dst++ = uint8_t(qRed(line[x]));
            *dst++ = uint8_t(qGreen(line[x]));
            *dst++ = uint8_t(qBlue(line[x]));
        }
    } else {
        // Mode 2: green, red; else 0, blue, green, red.
        const int bits = FMode == 2 ? 2 : 4;
        // Mode 2 keeps the red and green bits of the code, and the 4-bit modes keep all three,
        // with the top bit 0. Yellow (code 3) gives 11 or 0011, and the first pixel of a byte
        // takes its high bits.
        const int valueMask = FMode == 2 ? 3 : 7;
        TBitPacker packer(dst);
        for (int x = 0; x < w; ++x)
            packer.Put(PixelCode(line[x]) & valueMask, bits);
        // Pads the last byte, so that the packed row fills exactly RowSize bytes.
        packer.Flush();
    }
    return start;
}

void WritePixelRows(int mode, const QImage &bitmap, TStreamWriter &stream)
{
    TPixelRows rows(mode, bitmap);
    for (int y = 0; y < rows.Height(); ++y)
        stream.Write(rows.Row(y), rows.RowSize());
}

void WritePackedPixels(int bits, const QImage &bitmap, TStreamWriter &stream, int32_t colorType)
{
    const int w = bitmap.width(), h = bitmap.height();
    // For the on/off types, codes are packed across rows without padding, 2 bits (red, green) or 3
    // bits each. So 5 by 3 pixels at 3 bits take 45 bits in 6 bytes.
    if (colorType >= 0 && colorType <= 2) {
        const QImage img = AsRgb32(bitmap);
        const int width = bits == 2 ? 2 : 3;
        const int valueMask = (1 << width) - 1;
        QByteArray out((qsizetype(w) * h * width + 7) / 8, Qt::Uninitialized);
        TBitPacker packer(out);
        for (int y = 0; y < h; ++y) {
            const QRgb *line = Row(img, y);
            for (int x = 0; x < w; ++x)
                packer.Put(PixelCode(line[x]) & valueMask, width);
        }
        packer.Flush();
        stream.WriteBytes(out);
    } else {
        // An Indexed8 bitmap is written with its own indexes as they are; any other is first
        // reduced to the type's palette. Each pixel takes one byte, and rows carry no scan-line
        // padding.
        const QImage indexed = bitmap.format() == QImage::Format_Indexed8 ? bitmap : ToSignIndexed8(bitmap, colorType);
        QByteArray out(qsizetype(w) * h, Qt::Uninitialized);
        auto *dst = reinterpret_cast<uint8_t *>(out.data());
        for (int y = 0; y < h; ++y, dst += w)
            std::memcpy(dst, indexed.constScanLine(y), size_t(w));
        stream.WriteBytes(out);
    }
}

void DrawBitRows(QImage &bitmap, const QByteArray &data, int bitsPerRow, int rows)
{
    if (bitmap.isNull() || bitsPerRow <= 0 || rows <= 0)
        return;
    EnsureRgb32(bitmap);
    const qsizetype bytesPerRow = (qsizetype(bitsPerRow) + 7) / 8;
    // Draws only the whole rows the data holds, and no more than rows or the bitmap's height. For
    // example, 12 bits per row take 2 bytes, so 5 bytes draw 2 rows.
    const qsizetype rowCount = std::min<qsizetype>({rows, bitmap.height(), data.size() / bytesPerRow});
    // Up to bytesPerRow * 8 pixels per row are drawn, within the bitmap's width; the rest of the
    // bitmap is left as it was.
    const int width = int(std::min<qsizetype>(bitmap.width(), bytesPerRow * 8));
    const auto *bytes = reinterpret_cast<const uint8_t *>(data.constData());
    for (qsizetype y = 0; y < rowCount; ++y) {
        const uint8_t *row = bytes + y * bytesPerRow;
        auto *line = reinterpret_cast<QRgb *>(bitmap.scanLine(int(y)));
        // A set bit draws white and a clear bit black, most significant bit first.
        for (int x = 0; x < width; ++x)
            line[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    }
}

// Only RGB counts, not alpha, and an empty or null bitmap counts as black.
bool IsBitmapBlack(const QImage &bitmap)
{
    const QImage img = AsRgb32(bitmap);
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *line = Row(img, y);
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] & 0xFFFFFFu) != 0)
                return false;
    }
    return true;
}

// Turns the source a quarter turn counter-clockwise into a destination that is already sized.
// Source pixel (x, y) goes to column y, row w - 1 - x, so the top-right corner lands top-left.
// Pixels falling outside the destination are dropped, and the rest of the destination is left as
// it was.
void RotateBitmap90(QImage &destination, const QImage &source)
{
    if (destination.isNull())
        return;
    EnsureRgb32(destination);
    const QImage src = AsRgb32(source);
    // An RGB32 destination gets opaque pixels; an ARGB32 one keeps the source's alpha.
    const QRgb alpha = destination.format() == QImage::Format_RGB32 ? 0xFF000000u : 0;
    const int w = src.width(), h = src.height();
    const int dw = destination.width(), dh = destination.height();
    for (int y = 0; y < h && y < dw; ++y) {
        const QRgb *line = Row(src, y);
        for (int x = std::max(0, w - dh); x < w; ++x) {
            auto *dest = reinterpret_cast<QRgb *>(destination.scanLine(w - 1 - x));
            dest[y] = line[x] | alpha;
        }
    }
}

// Scans columns from the left for the first pixel whose RGB differs from the brush. If it is found
// at column 2 or later, the rect starts one column before it, so content at column 5 gives left 4.
// Content in column 0 or 1, or no content at all, keeps the whole rect.
QRect FindLeftContentEdge(const QImage &bitmap, TColor brushColor)
{
    QRect rect = bitmap.rect();
    const QImage img = AsRgb32(bitmap);
    const QRgb brush = ColorToRgb(brushColor) & 0xFFFFFFu;
    for (int x = 0; x < img.width(); ++x) {
        for (int y = 0; y < img.height(); ++y) {
            if ((Row(img, y)[x] & 0xFFFFFFu) != brush) {
                if (x >= 2)
                    rect.setLeft(x - 1);
                return rect;
            }
        }
    }
    return rect;
}
