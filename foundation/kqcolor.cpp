#include "foundation/kqcolor.h"

#include "foundation/fontfactory.h"
#include "foundation/signcolor.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPaintDevice>
#include <algorithm>
#include <array>
#include <deque>
#include <unordered_map>
#include <utility>

namespace {

// RGB values of the plain display codes, by n.
constexpr std::array<TColor, 8> PlainColors = {clBlack, clRed, clLime, clYellow,
                                               clWhite, clBlue, clAqua, clFuchsia};

bool IsPlainCode(uint32_t code)
{
    return code >= dcPlain && code < dcPlain + 8;
}

bool IsEffectCode(uint32_t code)
{
    return code >= dcEffect && code < dcEffect + EffectCount;
}

constexpr TColor Complement(TColor c)
{
    return TColor(~uint32_t(c) & 0xFFFFFF);
}

// An RGB colour as an opaque pixel.
constexpr QRgb Pixel(TColor c)
{
    return 0xFF000000u | (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | uint32_t(GetBValue(c));
}

QRgb *Row(QImage &image, int y)
{
    return reinterpret_cast<QRgb *>(image.scanLine(y));
}

void FillRows(QImage &bitmap, int top, int count, TColor color)
{
    const int from = std::max(0, top), to = std::min(bitmap.height(), top + std::max(0, count));
    const QRgb p = Pixel(color);
    for (int y = from; y < to; ++y)
        std::fill_n(Row(bitmap, y), bitmap.width(), p);
}

// The eight-by-eight tiles of effects 6 and 8, as RGB colours.
TColor Tile6(int x, int y)
{
    static const char *const rows[8] = {"00111100", "00011110", "00001111", "00111100",
                                        "11110000", "00111100", "00001111", "00001111"};
    return rows[y & 7][x & 7] == '1' ? clRed : clLime;
}

TColor Tile8(int x, int y)
{
    switch (y & 7) {
    case 0: case 1: return clLime;
    case 2: return (x & 1) ? clYellow : clLime;
    case 3: case 4: return clYellow;
    case 5: return (x & 1) ? clRed : clYellow;
    default: return clRed;
    }
}

// Fore and back of the colour indexes 0 to 32; Default stands for DefaultBack.
constexpr uint32_t Default = 0xFFFFFFFFu;
struct TIndexColors {
    uint32_t Fore;
    uint32_t Back;
};
constexpr TIndexColors IndexColors[33] = {
    {dcRed, Default}, {dcGreen, Default}, {dcYellow, Default},
    {dcEffect + 0, Default}, {dcEffect + 1, Default}, {dcEffect + 2, Default},
    {dcEffect + 3, Default}, {dcEffect + 4, Default},
    {dcEffect + 5, Default}, {dcEffect + 6, Default}, {dcEffect + 7, Default}, {dcEffect + 8, Default},
    {dcBlack, dcRed}, {dcGreen, dcRed}, {dcYellow, dcRed},
    {dcBlack, dcGreen}, {dcRed, dcGreen}, {dcYellow, dcGreen},
    {dcBlack, dcYellow}, {dcRed, dcYellow}, {dcGreen, dcYellow},
    {dcWhite, Default}, {dcBlue, Default}, {dcCyan, Default}, {dcPurple, Default},
    {dcEffect + 9, Default},
    {0, 0},  // 26: the custom pair
    {uint32_t(RGBColor(223, 0, 0)), Default}, {uint32_t(RGBColor(191, 0, 0)), Default},
    {uint32_t(RGBColor(159, 0, 0)), Default}, {uint32_t(RGBColor(127, 0, 0)), Default},
    {uint32_t(RGBColor(95, 0, 0)), Default}, {uint32_t(RGBColor(63, 0, 0)), Default},
};

// The characters of the sign fonts' glyph codes 128 and up; 0 marks the two
// positions without a character.
constexpr char16_t SignFontChars[67] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00B0, 0x00A1, 0,      0x00F8, 0x00D8, 0x0107, 0x0106,
    0x010D, 0x010C, 0x0111, 0x0110, 0x0160, 0x017E, 0x017D, 0x00DF, 0x0161, 0,      0x00C1, 0x00C0,
    0x00C3, 0x00E3, 0x00CA, 0x00CD, 0x00D5, 0x00F5, 0x20AC,
};

enum class TListKind { Single, Bi, Levels, Tri };

TListKind ListKind(int32_t colorType)
{
    switch (colorType) {
    case 0: return TListKind::Single;
    case 1: case 4: case 7: return TListKind::Bi;
    case 3: case 6: return TListKind::Levels;
    default: return TListKind::Tri;
    }
}

} // namespace

void TKQColor::SetColors(uint32_t foreCode, uint32_t backCode, bool inverse)
{
    ForeCode = foreCode;
    BackCode = backCode;
    Inverse = inverse;
}

void TKQColor::SelectColor(int index, bool inverse, int32_t colorType)
{
    if (index != 26) {
        if (colorType == 0) {
            index = (index >= 12 && index <= 20) ? 12 : 0;
        } else if (colorType == 1) {
            switch (index) {
            case 21: index = 2; break;
            case 22: case 23: index = 1; break;
            case 24: index = 0; break;
            case 25: index = 3; break;
            default: break;
            }
        }
    }
    Inverse = inverse;
    if (index == 26) {
        ForeCode = CustomFore;
        BackCode = CustomBack;
        return;
    }
    const TIndexColors c = (index >= 0 && index <= 32) ? IndexColors[index] : IndexColors[0];
    ForeCode = c.Fore;
    BackCode = c.Back == Default ? DefaultBack : c.Back;
}

TColor TKQColor::GetForeColor()
{
    if (IsPlainCode(ForeCode))
        return PlainColors[ForeCode - dcPlain];
    if (ForeCode == dcEffect + 5) {
        // Successive characters run yellow, green, red. A step left at 3 to 5
        // by effect 9 is taken modulo 3.
        CycleStep = ((CycleStep % 3) + 3) % 3;
        static constexpr TColor colors[3] = {clYellow, clLime, clRed};
        const TColor c = colors[CycleStep];
        NextCycle();
        return c;
    }
    if (IsEffectCode(ForeCode))
        return -1;
    return TColor(ForeCode);
}

TColor TKQColor::GetBackColor() const
{
    TColor c;
    if (IsEffectCode(ForeCode))
        c = clBlack;
    else if (BackCode == dcRed || BackCode == dcGreen || BackCode == dcYellow)
        c = PlainColors[BackCode - dcPlain];
    else if (IsPlainCode(BackCode))
        c = clBlack;
    else
        c = TColor(BackCode);
    return Inverse ? Complement(c) : c;
}

void TKQColor::NextCycle()
{
    if (++CycleStep >= 3)
        CycleStep = 0;
}

TColor TKQColor::CycleColor() const
{
    static constexpr TColor colors[3] = {clRed, clYellow, clLime};
    const TColor c = colors[((CycleStep % 3) + 3) % 3];
    return Inverse ? Complement(c) : c;
}

void TKQColor::PaintBands(QImage &bitmap, const TCellMetrics &m)
{
    // Top and bottom bands Descent high; the middle split in three, the first
    // part rounded up and the last rounded down. Small fonts can have a cell
    // lower than two descents: the middle is then empty.
    const int descent = std::max(0, m.Descent);
    const int middle = std::max(0, m.Height - 2 * descent);
    const int first = middle / 3 + (middle % 3 != 0 ? 1 : 0);
    const int last = middle / 3;
    const int heights[5] = {descent, first, middle - first - last, last, descent};
    int y = 0;
    for (int h : heights) {
        FillRows(bitmap, y, h, CycleColor());
        y += h;
        NextCycle();
    }
}

void TKQColor::PaintEffect(int effect, QImage &bitmap, const TCellMetrics &m)
{
    if (bitmap.isNull())
        return;
    if (bitmap.format() != QImage::Format_RGB32 && bitmap.format() != QImage::Format_ARGB32)
        bitmap = bitmap.convertToFormat(QImage::Format_RGB32);
    const int w = bitmap.width(), h = bitmap.height();
    // The three-colour effects run on a step of 0 to 2, whatever effect 9 left.
    if (effect != 9)
        CycleStep = ((CycleStep % 3) + 3) % 3;
    switch (effect) {
    case 0:
        CycleStep = 2;
        PaintBands(bitmap, m);
        break;
    case 1:
        CycleStep = 2;
        for (int x0 = 0; x0 < w; x0 += 3) {
            const QRgb p = Pixel(CycleColor());
            for (int y = 0; y < h; ++y)
                std::fill(Row(bitmap, y) + x0, Row(bitmap, y) + std::min(w, x0 + 3), p);
            NextCycle();
        }
        break;
    case 2:
        PaintBands(bitmap, m);
        break;
    case 3:
        CycleStep = 2;
        for (int y = 0; y < h; ++y) {
            FillRows(bitmap, y, 1, CycleColor());
            NextCycle();
        }
        break;
    case 4:
        for (int x = 0; x < w; ++x) {
            const QRgb p = Pixel(CycleColor());
            for (int y = 0; y < h; ++y)
                Row(bitmap, y)[x] = p;
            NextCycle();
        }
        break;
    case 6:
    case 8:
        for (int y = 0; y < h; ++y) {
            QRgb *row = Row(bitmap, y);
            for (int x = 0; x < w; ++x) {
                const TColor c = effect == 6 ? Tile6(x, y) : Tile8(x, y);
                row[x] = Pixel(Inverse ? Complement(c) : c);
            }
        }
        break;
    case 7: {
        // Lines from (x0, 0) to (x0 + h, h), x0 from -h to w - 1, one colour each.
        const int height = m.Height;
        for (int x0 = -height; x0 < w; ++x0) {
            const QRgb p = Pixel(CycleColor());
            for (int i = 0; i < height && i < h; ++i)
                if (x0 + i >= 0 && x0 + i < w)
                    Row(bitmap, i)[x0 + i] = p;
            NextCycle();
        }
        break;
    }
    case 9: {
        static constexpr TColor colors[6] = {clRed, clYellow, clLime, clAqua, clBlue, clFuchsia};
        CycleStep = 3;
        for (int y = 0; y < h; ++y) {
            const TColor c = colors[CycleStep];
            FillRows(bitmap, y, 1, Inverse ? Complement(c) : c);
            CycleStep = (CycleStep + 1) % 6;
        }
        break;
    }
    default:
        break;
    }
}

// ---- Glyph pictures ----------------------------------------------------------

// What a character's text draws in one colour, cut to its ink.
struct TGlyphPicture {
    QImage Ink;      // null: it draws nothing
    QPoint Offset;   // of Ink from the cell's top-left corner
    bool Direct = false;  // no picture holds it exactly: draw the text
};

class TGlyphPictures {
public:
    // The picture of a character in the painter's font and a colour; null
    // when the painter would not draw that picture as it draws the
    // character's text (a transform other than a move by whole pixels,
    // another composition, another kind of device, a text of more than one
    // character).
    const TGlyphPicture *Find(const QPainter &dc, QChar ch, QRgb color);
    size_t Bytes() const { return FBytes; }

private:
    // Bounds what the pictures hold; past any of them the pictures start
    // again. A picture of a large glyph takes a hundred kilobytes: the
    // bytes bound them where a text of many characters is drawn large.
    static constexpr size_t MaxFonts = 32, MaxPictures = 8192, MaxBytes = size_t(32) << 20;
    void Clear();
    // The text drawn as the painter draws it, or Direct when its ink reaches
    // past the room round the cell or is not all of the colour.
    static TGlyphPicture Make(const QFont &font, const QString &text, QRgb color);

    // The pictures of one font by colour and character. Those last found
    // for each low byte of a character are looked at first: a run of text
    // finds most of its characters there without hashing.
    struct TFontPictures {
        explicit TFontPictures(const QFont &font) : Font(font) { Recent.fill({NoCode, nullptr}); }
        QFont Font;
        std::unordered_map<uint64_t, TGlyphPicture> ByCode;  // its items never move
        std::array<std::pair<uint64_t, const TGlyphPicture *>, 256> Recent;
    };
    static constexpr uint64_t NoCode = ~uint64_t(0);  // the colour is 24 bits
    std::deque<TFontPictures> FFonts;  // a deque: Recent stays valid as fonts come
    size_t FLast = 0;
    size_t FCount = 0;
    size_t FBytes = 0;     // of the pictures' pixels
    int FGeneration = -1;  // the installed fonts they were drawn with
};

void TGlyphPictures::Clear()
{
    FFonts.clear();
    FLast = 0;
    FCount = 0;
    FBytes = 0;
}

const TGlyphPicture *TGlyphPictures::Find(const QPainter &dc, QChar ch, QRgb color)
{
    const QFont &font = dc.font();
    const QTransform &t = dc.transform();
    const QPaintDevice *device = dc.device();
    if (font.pixelSize() <= 0 || !device || device->devType() != QInternal::Image ||
        device->devicePixelRatio() != 1 || t.type() > QTransform::TxTranslate || t.dx() != qRound(t.dx()) ||
        t.dy() != qRound(t.dy()) || dc.compositionMode() != QPainter::CompositionMode_SourceOver ||
        dc.opacity() != 1.0)
        return nullptr;
    if (FGeneration != FontsGeneration() || FCount >= MaxPictures || FBytes >= MaxBytes) {
        Clear();
        FGeneration = FontsGeneration();
    }
    const auto same = [&font](const TFontPictures &entry) {
        return entry.Font == font && entry.Font.resolveMask() == font.resolveMask();
    };
    // A run of characters comes in one font, most often the very font kept.
    if (FLast >= FFonts.size() || !FFonts[FLast].Font.isCopyOf(font) ||
        FFonts[FLast].Font.resolveMask() != font.resolveMask()) {
        FLast = size_t(std::find_if(FFonts.begin(), FFonts.end(), same) - FFonts.begin());
        if (FLast == FFonts.size()) {
            if (FFonts.size() >= MaxFonts)
                Clear();
            FFonts.emplace_back(font);
        }
        FFonts[FLast].Font = font;  // the next character compares the shared font data only
    }
    TFontPictures &pictures = FFonts[FLast];
    const uint64_t code = (uint64_t(color) << 16) | ch.unicode();
    auto &recent = pictures.Recent[ch.unicode() & 0xFF];
    if (recent.first != code) {
        auto it = pictures.ByCode.find(code);
        if (it == pictures.ByCode.end()) {
            TGlyphPicture picture;
            const QString text = CharDrawText(font, ch);
            if (text.size() == 1)
                picture = Make(font, text, color);
            else
                picture.Direct = true;
            FBytes += size_t(picture.Ink.sizeInBytes());
            it = pictures.ByCode.emplace(code, std::move(picture)).first;
            ++FCount;
        }
        recent = {code, &it->second};
    }
    return recent.second->Direct ? nullptr : recent.second;
}

TGlyphPicture TGlyphPictures::Make(const QFont &font, const QString &text, QRgb color)
{
    TGlyphPicture picture;
    const QFontMetrics fm(font);
    // Room round the cell for marks above it, tails below it and overhangs.
    const int room = std::max(8, fm.height());
    const int64_t width = int64_t(std::max(0, fm.horizontalAdvance(text))) + 2 * room;
    const int64_t height = int64_t(std::max(0, fm.ascent() + fm.descent())) + 2 * room;
    if (fm.height() > 256 || width > 1024 || height > 1024) {
        picture.Direct = true;  // a big glyph is drawn rarely enough
        return picture;
    }
    QImage image(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        picture.Direct = true;
        return picture;
    }
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        PrepareTextPainter(p);
        p.setFont(font);
        p.setPen(QColor::fromRgb(color));
        DrawCellText(p, room, room, text);
    }
    const QRgb ink = 0xFF000000u | color;
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] == 0)
                continue;
            if (row[x] != ink || x == 0 || y == 0 || x == image.width() - 1 || y == image.height() - 1) {
                picture.Direct = true;
                return picture;
            }
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    if (right >= 0) {
        picture.Ink = image.copy(left, top, right - left + 1, bottom - top + 1);
        picture.Offset = QPoint(left - room, top - room);
    }
    return picture;
}

// ---- Characters ----------------------------------------------------------------

size_t TKQColor::GlyphPictureBytes() const
{
    return FPictures ? FPictures->Bytes() : 0;
}

void TKQColor::DrawChar(QPainter &dc, int x, int y, QChar ch, const TCellMetrics &m, bool outlined,
                        TColor outlineColor)
{
    const TColor fore = GetForeColor();
    const bool oneColor = !outlined && fore >= 0;
    const TColor plainColor = Inverse ? Complement(fore) : fore;
    if (oneColor) {
        if (!FPictures)
            FPictures = std::make_shared<TGlyphPictures>();
        if (const TGlyphPicture *picture = FPictures->Find(dc, ch, Pixel(plainColor) & 0xFFFFFFu)) {
            if (!picture->Ink.isNull())
                dc.drawImage(x + picture->Offset.x(), y + picture->Offset.y(), picture->Ink);
            return;
        }
    }
    const QFont font = dc.font();
    const QString text = CharDrawText(font, ch);
    if (oneColor) {
        dc.save();
        PrepareTextPainter(dc);
        dc.setPen(ToQColor(plainColor));
        DrawCellText(dc, x, y, text);
        dc.restore();
        return;
    }
    const int w = m.B, h = m.Height;
    if (w <= 0 || h <= 0)
        return;

    // The fill of the glyph: the pattern, or the plain colour.
    QImage fill;
    QRgb plain = 0;
    if (fore < 0) {
        fill = QImage(w, h, QImage::Format_RGB32);
        PaintEffect(int(ForeCode - dcEffect), fill, m);
        if (outlined) {
            // A one-pixel black frame round the cell; glyph pixels never lie on it.
            const QRgb black = Pixel(clBlack);
            std::fill_n(Row(fill, 0), w, black);
            std::fill_n(Row(fill, h - 1), w, black);
            for (int row = 0; row < h; ++row)
                Row(fill, row)[0] = Row(fill, row)[w - 1] = black;
        }
    } else {
        plain = Pixel(Inverse ? Complement(fore) : fore);
    }
    const QRgb ring = Pixel(Inverse ? Complement(outlineColor) : outlineColor);

    // The glyph is drawn at x = -A (outlined: 1 - A) in the cell; its mask
    // starts at its first ink column (outlined: the ring column before it).
    const auto glyph = GlyphInfo(font, text, outlined);
    const int dx = glyph->A - m.A;
    QImage cell(w, h, QImage::Format_ARGB32_Premultiplied);
    if (cell.isNull() || (fore < 0 && fill.isNull()))
        return;  // a cell too large to allocate
    for (int row = 0; row < h; ++row) {
        QRgb *out = Row(cell, row);
        const QRgb *pattern = fill.isNull() ? nullptr : reinterpret_cast<const QRgb *>(fill.constScanLine(row));
        for (int col = 0; col < w; ++col) {
            switch (glyph->At(col - dx, row)) {
            case 1: out[col] = pattern ? pattern[col] : plain; break;
            case 2: out[col] = ring; break;
            default: out[col] = 0; break;
            }
        }
    }
    dc.drawImage(x + m.A, y, cell);
}

void TKQColor::DrawRotatedChar(QPainter &canvas, int x, int y, QChar ch, const TCellMetrics &m,
                               int lineHeight)
{
    // The upright character is Height wide and Width high; turned, it fills
    // the Width x Height cell.
    if (m.Width <= 0 || m.Height <= 0)
        return;
    const QFont font = canvas.font();
    const QString text = CharDrawText(font, ch);
    const TColor brush = FromQColor(canvas.brush().color());
    const TColor fore = GetForeColor();

    QImage upright(m.Height, m.Width, QImage::Format_RGB32);
    if (upright.isNull())
        return;  // a cell too large to allocate
    upright.fill(Pixel(brush));
    if (fore >= 0) {
        QPainter p(&upright);
        PrepareTextPainter(p);
        p.setFont(font);
        p.setPen(ToQColor(Inverse ? Complement(fore) : fore));
        DrawCellText(p, 0, 0, text);
    } else {
        // The pattern is painted on the whole upright cell and shows through the glyph.
        const auto glyph = GlyphInfo(font, text, false);
        QImage pattern(upright.size(), QImage::Format_RGB32);
        TCellMetrics cell;
        cell.B = cell.Width = upright.width();
        cell.Height = upright.height();
        cell.Descent = QFontMetrics(font).descent();
        PaintEffect(int(ForeCode - dcEffect), pattern, cell);
        for (int row = 0; row < upright.height(); ++row) {
            QRgb *out = Row(upright, row);
            const QRgb *src = reinterpret_cast<const QRgb *>(pattern.constScanLine(row));
            for (int col = 0; col < upright.width(); ++col)
                if (glyph->At(col - glyph->A, row) == 1)
                    out[col] = src[col];
        }
    }

    QImage turned(m.Width, m.Height, QImage::Format_RGB32);
    turned.fill(Pixel(brush));
    RotateBitmap90(turned, upright);
    // From one column before the first content column to the right edge,
    // spread over the whole cell width.
    const QRect source = FindLeftContentEdge(turned, brush);
    QImage cell(m.Width, m.Height, QImage::Format_RGB32);
    const int left = source.left(), span = m.Width - left;
    for (int row = 0; row < m.Height; ++row) {
        const QRgb *src = reinterpret_cast<const QRgb *>(turned.constScanLine(row));
        QRgb *out = Row(cell, row);
        for (int col = 0; col < m.Width; ++col)
            out[col] = src[left + int(int64_t(col) * span / m.Width)];
    }
    canvas.drawImage(x, y + (lineHeight - m.Height) / 2, cell);
}

bool IsSignFont(const QFont &font)
{
    return IsSignFontName(font.family());
}

int SignFontCharCode(QChar ch)
{
    const char16_t u = ch.unicode();
    if (u < 128)
        return u;
    for (int i = 0; i < 67; ++i)
        if (SignFontChars[i] != 0 && SignFontChars[i] == u)
            return 128 + i;
    return 127;
}

QString CharDrawText(const QFont &font, QChar ch)
{
    if (IsSignFont(font))
        return SingleByteText(font, uint8_t(SignFontCharCode(ch)));
    return QString(ch);
}

void GetCharMetrics(int flags, const QFont &font, QChar ch, bool outlined, TCellMetrics &m)
{
    const int grow = outlined ? 2 : 0;
    const QFontMetrics fm(font);
    if (flags & (cmWidth | cmABC)) {
        const auto glyph = GlyphInfo(font, CharDrawText(font, ch), outlined);
        if (flags & cmWidth)
            m.Width = glyph->Advance + grow;
        if (flags & cmABC) {
            m.A = glyph->A;
            m.B = glyph->B;  // already + 2 when outlined
            m.C = glyph->C;
            m.Width = m.A + m.B + m.C;
        }
    }
    if (flags & cmTextHeight)
        m.Height = fm.ascent() + fm.descent() + grow;
    if (flags & cmFontHeight) {
        m.Height = fm.ascent() + fm.descent() + grow;
        m.Ascent = fm.ascent() + grow / 2;
        m.Descent = fm.descent() + grow / 2;
    }
}

void GetRotatedCharMetrics([[maybe_unused]] int flags, const QFont &font, QChar ch, TCellMetrics &m)
{
    const QFontMetrics fm(font);
    const auto glyph = GlyphInfo(font, CharDrawText(font, ch), false);
    if (IsSignFont(font)) {
        m.Height = glyph->Advance;
        m.Ascent = m.Height - glyph->C;
        m.Width = fm.ascent() + fm.descent();
    } else {
        m.Height = m.Ascent = glyph->A + glyph->B + glyph->C;
        m.Width = fm.ascent() + fm.descent() - fm.leading();
    }
    m.Descent = 0;
    m.A = m.C = 0;
    m.B = m.Width;
}

const std::vector<int> &ColorListItems(int32_t colorType)
{
    static const std::vector<int> single = {0, 12};
    static const std::vector<int> bi = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                        13, 14, 15, 16, 17, 18, 19, 20, 26};
    static const std::vector<int> levels = {0, 27, 28, 29, 30, 31, 32, 12, 26};
    static const std::vector<int> tri = {21, 0, 1, 22, 2, 23, 24, 3, 4, 5, 6, 7, 25, 8, 9,
                                         10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 26};
    switch (ListKind(colorType)) {
    case TListKind::Single: return single;
    case TListKind::Bi: return bi;
    case TListKind::Levels: return levels;
    default: return tri;
    }
}

int ColorIndexOfItem(int item, int32_t colorType)
{
    const std::vector<int> &items = ColorListItems(colorType);
    // An item before or past the list counts as the first.
    if (item < 0 || item >= int(items.size()))
        item = 0;
    return items[size_t(item)];
}

int ItemOfColorIndex(int index, int32_t colorType)
{
    const std::vector<int> &items = ColorListItems(colorType);
    const auto it = std::find(items.begin(), items.end(), index);
    if (it != items.end())
        return int(it - items.begin());
    switch (ListKind(colorType)) {
    case TListKind::Single:
        return (index >= 12 && index <= 20) ? 1 : 0;
    case TListKind::Bi:
        switch (index) {
        case 21: return 2;
        case 22: case 23: return 1;
        case 25: return 3;
        default: return 0;
        }
    case TListKind::Levels:
        return (index >= 13 && index <= 20) ? 7 : 0;
    default:
        return 0;
    }
}
