/*
 * Implements the lists that a text's object cells index into: fonts, pictures, paragraph formats,
 * colour pairs, and the time, sensor and countdown fields that show changing text. Every list
 * derives from TKQObjectList, whose GetMetrics clears the requested fields and whose Draw paints
 * nothing, so a cell whose index is outside its list takes no room. Items save and load
 * themselves, after the list sets each item's Version. A field reserves a worst-case width from
 * its format (FieldWidth), so its cell keeps its size as the text changes. Its bearings come from
 * the current text, and Draw centres that text and clips it to the reserved width.
 */
#include "textedit/kqobjs.h"

#include "foundation/common.h"
#include "foundation/fontfactory.h"
#include "foundation/resstrings.h"
#include "foundation/signcolor.h"
#include "foundation/streamstr.h"
#include "textedit/kqlayout.h"

#include <QBuffer>
#include <QDate>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// A surrogate half cannot be measured or drawn alone.
QChar Drawable(QChar ch)
{
    // Callers walk a QString one QChar at a time, so each half of a surrogate pair turns into its
    // own replacement character.
    return ch.isSurrogate() ? QChar(QChar::ReplacementCharacter) : ch;
}

// Assembles four bytes with the lowest address as the lowest byte (little-endian), as BMP headers
// store them: bytes 10 00 00 00 give 16. Callers keep offset + 4 within the data.
int32_t ReadI32At(const QByteArray &data, qsizetype offset)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(data[offset + i]);
    return int32_t(v);
}

// With a in range, an overflow can only go in b's direction, so b's sign picks the bound:
// INT64_MAX + 1 gives INT64_MAX.
int64_t SaturatedAdd(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

// The true product is negative exactly when one factor is negative, and that picks the bound it
// saturates to.
int64_t SaturatedMul(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        return ((a < 0) != (b < 0)) ? std::numeric_limits<int64_t>::min()
                                    : std::numeric_limits<int64_t>::max();
    return r;
}

// Pads to at least two digits but never cuts: 7 gives "07", 123 stays "123".
QString TwoDigits(int64_t v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// The height fields of a field cell: those of the font (+ 2, + 1, + 1 outlined).
void FontHeightMetrics(int flags, const QFont &font, bool outline, TCellMetrics &metrics)
{
    // Leaves the metrics untouched when no height is asked for.
    if (!(flags & (cmTextHeight | cmFontHeight)))
        return;
    TCellMetrics m;
    // The height is measured on '0' in the field's font and not on its text, so every field in one
    // font gets the same height whatever it currently shows.
    GetCharMetrics(cmFontHeight, font, QLatin1Char('0'), outline, m);
    metrics.Height = m.Height;
    // cmTextHeight alone sets only Height; ascent and descent need cmFontHeight.
    if (flags & cmFontHeight) {
        metrics.Ascent = m.Ascent;
        metrics.Descent = m.Descent;
    }
}

// Width and bearings of a field cell of the given width showing text.
void FieldMetrics(int flags, const QFont &font, bool outline, TCellMetrics &metrics, int width,
                  const QString &text)
{
    // Width is set for cmABC too, as ClearMetrics clears it for either flag.
    if (flags & (cmWidth | cmABC))
        metrics.Width = width;
    if (flags & cmABC) {
        // With no text there are no bearings, and B becomes the whole width.
        if (text.isEmpty()) {
            metrics.A = 0;
            metrics.C = 0;
        } else {
            TCellMetrics first, last;
            // A is the first character's left bearing and C the last one's right bearing; B is
            // what is left, so A + B + C equals the width: width 40, A 2, C 3 gives B 35.
            GetCharMetrics(cmABC, font, Drawable(text.front()), false, first);
            GetCharMetrics(cmABC, font, Drawable(text.back()), false, last);
            metrics.A = first.A;
            metrics.C = last.C;
        }
        metrics.B = width - metrics.A - metrics.C;
    }
    FontHeightMetrics(flags, font, outline, metrics);
}

// Draws the text centred in the cell, one character cell after the other.
// The sign shows a field within the width of its cell: ink that a bearing
// puts left or right of it is cut off here too.
void DrawFieldText(QPainter &dc, TKQColor *color, const QString &text, int x, int y,
                   const TCellMetrics &metrics, int charSpace, bool outline, TColor outlineColor)
{
    // DrawColor may be null; the cell is then measured but never painted.
    if (!color || text.isEmpty())
        return;
    // The clip rectangle's edges are kept within the painter's range even for a cell far off the
    // page.
    const auto drawn = [](int64_t v) { return int(std::clamp<int64_t>(v, -MaxDrawCoord, MaxDrawCoord)); };
    const int from = drawn(x), to = drawn(int64_t(x) + metrics.Width);
    dc.save();
    // Clips to the cell's horizontal span with an effectively unbounded height; IntersectClip
    // keeps any clip already set, such as the page clip, and the restore below brings that back.
    dc.setClipRect(QRect(from, -MaxDrawCoord, to - from, 2 * MaxDrawCoord), Qt::IntersectClip);
    const QFont font = dc.font();
    // In 64 bits: a file may hold any character spacing.
    int64_t width = TextExtent(font, text);
    if (text.size() >= 2)
        width += int64_t(text.size() - 1) * charSpace;
    if (outline)
        width += 2 * int64_t(text.size());
    // Centres the text in the reserved width: cell 60 and text 40 give left = x + 10. A text wider
    // than the cell starts left of x, and the clip cuts it evenly on both sides.
    int64_t left = x + (metrics.Width - width) / 2;
    for (QChar ch : text) {
        ch = Drawable(ch);
        TCellMetrics cell;
        // Each character is measured again for its own advance, but takes the field's height,
        // ascent and descent, so all characters share one baseline.
        GetCharMetrics(cmABC, font, ch, outline, cell);
        cell.Height = metrics.Height;
        cell.Ascent = metrics.Ascent;
        cell.Descent = metrics.Descent;
        if (IsDrawnCoord(left))  // else far off any page
            color->DrawChar(dc, int(left), y, ch, cell, outline, outlineColor);
        // Characters outside the drawable range still advance, so those after them land where they
        // would anyway.
        left += int64_t(cell.Width) + charSpace;
    }
    dc.restore();
}

// GetMetrics and Draw of the text fields (time, sensor, countdown): list is
// the field list, textOf gives an item's current text. An index outside the
// list measures as the base does and draws nothing.
template <class List, class TextOf>
void TextFieldMetrics(List &list, int flags, const QFont &dc, bool outline, TCellMetrics &metrics,
                      int index, TextOf textOf)
{
    // Find gives null for an index outside the list; the base then clears the requested fields.
    const auto *item = list.Find(index);
    if (!item) {
        list.TKQObjectList::GetMetrics(flags, dc, outline, metrics, index);
        return;
    }
    // The width is the reserved one from FieldWidth, not that of the current text. The text is
    // fetched only for cmABC, since only the bearings depend on it.
    const int width = (flags & (cmWidth | cmABC)) ? list.FieldWidth(*item, dc, outline) : 0;
    FieldMetrics(flags, dc, outline, metrics, width, (flags & cmABC) ? textOf(*item) : QString());
}

template <class List, class TextOf>
void DrawTextField(const List &list, QPainter &dc, int x, TColor outlineColor, bool outline,
                   const TCellMetrics &metrics, int index, int y, TextOf textOf)
{
    // Draws the current text with the list's own colour and character spacing.
    if (const auto *item = list.Find(index))
        DrawFieldText(dc, list.DrawColor, textOf(*item), x, y, metrics, list.CharSpace, outline,
                      outlineColor);
}

} // namespace

// The widest of the ten digits, '?' and '-': every character that a number slot of a field may
// show.
int DigitWidth(const QFont &font)
{
    int d = 0;
    for (char c : QByteArrayView("0123456789?-")) {
        TCellMetrics m;
        GetCharMetrics(cmWidth, font, QLatin1Char(c), false, m);
        d = std::max(d, m.Width);
    }
    return d;
}

// Plain sum of character widths, with no kerning and no spacing; callers add CharSpace and the
// outline allowance themselves.
int TextExtent(const QFont &font, const QString &text)
{
    int width = 0;
    for (QChar ch : text) {
        TCellMetrics m;
        GetCharMetrics(cmWidth, font, Drawable(ch), false, m);
        width += m.Width;
    }
    return width;
}

// ---- Base ------------------------------------------------------------------

void ClearMetrics(int flags, TCellMetrics &metrics)
{
    // Only the fields that the flags ask for are cleared; the others keep what the caller had in
    // them.
    if (flags & (cmWidth | cmABC))
        metrics.Width = 0;
    if (flags & cmABC)
        metrics.A = metrics.B = metrics.C = 0;
    if (flags & (cmTextHeight | cmFontHeight))
        metrics.Height = 0;
    if (flags & cmFontHeight)
        metrics.Ascent = metrics.Descent = 0;
}

// A cell with no item behind it takes no room.
void TKQObjectList::GetMetrics(int flags, const QFont &, bool, TCellMetrics &metrics, int)
{
    ClearMetrics(flags, metrics);
}

void TKQObjectList::Draw(QPainter &, int, TColor, bool, const TCellMetrics &, int, int) {}

void TKQObjectList::SaveToStream(TStreamWriter &stream) const
{
    // The count comes first, then each item; every item takes the list's Version before it writes,
    // so its layout follows the list's.
    stream.WriteU32(uint32_t(FItems.size()));
    for (const auto &item : FItems) {
        item->Version = Version;
        item->SaveToStream(stream);
    }
}

void TKQObjectList::LoadFromStream(TBoundedReader &stream)
{
    // The old items are set aside; if reading fails anywhere the list gets them back unchanged and
    // the error goes on. After a load that succeeds, they are destroyed.
    std::vector<std::unique_ptr<TKQObject>> old;
    old.swap(FItems);
    try {
        const uint32_t n = stream.ReadCount(MinRecordSize());
        for (uint32_t i = 0; i < n; ++i) {
            // AddNew gives the index of a new default item, which then reads itself at the list's
            // Version.
            TKQObject &item = *FItems[size_t(AddNew())];
            item.Version = Version;
            item.LoadFromStream(stream);
        }
    } catch (...) {
        FItems.swap(old);
        throw;
    }
}

// The returned index is the item's position, for cells to refer to.
int TKQObjectList::Append(std::unique_ptr<TKQObject> item)
{
    FItems.push_back(std::move(item));
    return int(FItems.size()) - 1;
}

// ---- Fonts -----------------------------------------------------------------

TKQFont::TKQFont() : Name(LoadResString(STimesNewRoman)) {}

// The size is clamped as LoadFromStream clamps it.
TKQFont::TKQFont(const QString &name, uint8_t charset, uint8_t style, int32_t size)
    : Name(name), Charset(charset), Style(style), Size(ClampFontPoints(size))
{
}

// Charset keeps its default, since a QFont carries none.
TKQFont::TKQFont(const QFont &font) : Name(font.family())
{
    Style = uint8_t((font.bold() ? fsBold : 0) | (font.italic() ? fsItalic : 0) |
                    (font.underline() ? fsUnderline : 0) | (font.strikeOut() ? fsStrikeOut : 0));
    // Sign fonts are sized in pixels at 96 DPI; this rounds back exactly.
    Size = font.pointSize() > 0 ? font.pointSize() : int32_t(std::lround(font.pixelSize() * 0.75));
}

QFont TKQFont::ToQFont() const
{
    return MakeSignFont(Name, Size, Style);
}

bool TKQFont::Equals(const TKQFont &other) const
{
    // Compares Charset too, unlike the QFont overload, whose conversion has no charset to compare.
    return Name == other.Name && Charset == other.Charset && Style == other.Style &&
           Size == other.Size;
}

bool TKQFont::Equals(const QFont &font) const
{
    // Converting first makes both sides go through the same style bits and size rounding.
    const TKQFont f(font);
    return Name == f.Name && Style == f.Style && Size == f.Size;
}

void TKQFont::SaveToStream(TStreamWriter &stream) const
{
    WriteShortStr(stream, Name);
    stream.WriteU8(Charset);
    stream.WriteU8(Style);
    stream.WriteI32(Size);
}

void TKQFont::LoadFromStream(TBoundedReader &stream)
{
    Name.clear();  // a stored length of 0 is an empty name
    ReadShortStr(stream, Name);
    Charset = stream.ReadU8();
    Style = stream.ReadU8();
    Size = ClampFontPoints(stream.ReadI32());
}

int TKQFontList::IndexOf(const QFont &font) const
{
    // The first match wins, so among duplicates the lowest index is returned; -1 when none
    // matches.
    for (int i = 0; i < Count(); ++i)
        if ((*this)[i].Equals(font))
            return i;
    return -1;
}

// ---- Pictures --------------------------------------------------------------

void TKQBitmap::SetBitmap(const QImage &bitmap, int32_t colorType)
{
    // Cleared first, so a null image leaves no data; HeaderSize then fails, and the cell measures
    // zero.
    Data.clear();
    if (bitmap.isNull())
        return;
    QImage image = GetSignPixelFormat(colorType) == 8
                       ? ToSignIndexed8(bitmap, colorType)
                       : bitmap.convertToFormat(QImage::Format_RGB32);  // written as 24 bits
    // The BMP writer copies whole scan lines; their padding must not carry
    // stray bytes, or equal pictures would not compare equal.
    const qsizetype used = (qsizetype(image.width()) * image.depth() + 7) / 8;
    if (image.bytesPerLine() > used)
        for (int y = 0; y < image.height(); ++y)
            std::memset(image.scanLine(y) + used, 0, size_t(image.bytesPerLine() - used));
    // The buffer writes straight into Data.
    QBuffer buffer(&Data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
}

QImage TKQBitmap::GetBitmap() const
{
    QImage image;
    // Data that doesn't load as BMP gives a null image.
    if (!image.loadFromData(Data, "BMP"))
        return QImage();
    return image.convertToFormat(QImage::Format_RGB32);
}

bool SameBytes(const QByteArray &a, const QByteArray &b)
{
    // Copies that share one buffer are found equal without comparing their bytes; others are
    // compared byte by byte.
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

const QImage &TKQDecodedPicture::Of(const TKQBitmap &picture)
{
    // Decodes only when the bytes differ from the last ones seen, so painting the same picture
    // again reuses the image.
    if (!SameBytes(picture.Data, FBytes))
        FImage = picture.GetBitmap();
    FBytes = picture.Data;  // equal bytes of another copy keep the image
    return FImage;
}

bool TKQBitmap::HeaderSize(int32_t &width, int32_t &height) const
{
    // File header (14 bytes) and the 40-byte info header must be whole.
    if (Data.size() < 54)
        return false;
    // In a BMP the info header's width is at byte 18 and its height at byte 22. A negative height
    // marks rows stored top-down, so its magnitude is the height; INT32_MIN has no magnitude in 32
    // bits and becomes INT32_MAX, and a negative width becomes 0.
    width = std::max(0, ReadI32At(Data, 18));
    const int32_t h = ReadI32At(Data, 22);
    height = h == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max()
                                                      : std::abs(h);
    return true;
}

void TKQBitmap::SaveToStream(TStreamWriter &stream) const
{
    // A skip count of 0, so LoadFromStream skips nothing before the data.
    stream.WriteU32(0);
    stream.WriteU32(uint32_t(Data.size()));
    stream.WriteBytes(Data);
}

void TKQBitmap::LoadFromStream(TBoundedReader &stream)
{
    // The stream holds a count of bytes to skip before the size and the data.
    const uint32_t skip = stream.ReadU32();
    stream.Skip(qsizetype(skip));  // refused beyond the bytes left
    const uint32_t size = stream.ReadU32();
    Data = stream.ReadBytes(qsizetype(size));  // checked before allocating
}

void TKQBitmapList::GetMetrics(int flags, const QFont &dc, bool outline, TCellMetrics &metrics,
                               int index)
{
    int32_t width = 0, height = 0;
    // A wrong index or data too short for a header measures as no item.
    if (!ValidIndex(index) || !(*this)[index].HeaderSize(width, height)) {
        TKQObjectList::GetMetrics(flags, dc, outline, metrics, index);
        return;
    }
    if (flags & (cmWidth | cmABC))
        metrics.Width = width;
    if (flags & cmABC) {
        metrics.A = 0;
        metrics.B = width;
        metrics.C = 0;
    }
    if (flags & (cmTextHeight | cmFontHeight))
        metrics.Height = height;
    if (flags & cmFontHeight)
        metrics.Ascent = metrics.Descent = 0;
}

void TKQBitmapList::Draw(QPainter &dc, int x, TColor, bool, const TCellMetrics &, int index, int y)
{
    if (!ValidIndex(index))
        return;
    // Decodes the data on each draw.
    QImage image = (*this)[index].GetBitmap();
    if (image.isNull())
        return;
    // An inverse colour inverts this copy only; Data is left alone.
    if (DrawColor && DrawColor->Inverse)
        image.invertPixels();
    // Drawn at its own size with its top-left at (x, y).
    dc.drawImage(x, y, image);
}

// ---- Paragraph formats and colour pairs ------------------------------------

void TKQParaFormat::SaveToStream(TStreamWriter &stream) const
{
    // LoadFromStream reads the three values back in this order.
    stream.WriteI32(Value0);
    stream.WriteI32(FirstIndent);
    stream.WriteI32(LeftIndent);
}

void TKQParaFormat::LoadFromStream(TBoundedReader &stream)
{
    Value0 = stream.ReadI32();
    FirstIndent = stream.ReadI32();
    LeftIndent = stream.ReadI32();
}

void TKQTextColor::SaveToStream(TStreamWriter &stream) const
{
    // LoadFromStream reads them back in this order.
    stream.WriteI32(Fore);
    stream.WriteI32(Back);
}

void TKQTextColor::LoadFromStream(TBoundedReader &stream)
{
    Fore = stream.ReadI32();
    Back = stream.ReadI32();
}

// ---- Fixed memory block stream ---------------------------------------------

qsizetype TKQMemoryStream::Write(const void *buffer, qsizetype count)
{
    // Writes at most the room left in the fixed block, which never grows; a full block takes
    // nothing.
    const qsizetype n = std::min(count, FSize - FPosition);
    if (n < 1)
        return n;
    std::memcpy(FBlock + FPosition, buffer, size_t(n));
    FPosition += n;
    return n;
}

qsizetype TKQMemoryStream::Read(void *buffer, qsizetype count)
{
    // Reads at most what is left; at the end it gives 0.
    const qsizetype n = std::min(count, FSize - FPosition);
    if (n < 1)
        return 0;
    std::memcpy(buffer, FBlock + FPosition, size_t(n));
    FPosition += n;
    return n;
}

// ---- Time fields -----------------------------------------------------------

TKQTimeFormat::TKQTimeFormat() : Format(CleanDateTimeFormat(QStringLiteral("yyyy/m/d h:nn"))) {}

void TKQTimeFormat::SetFormat(const QString &format)
{
    // Stored cleaned, as the constructor's default is.
    Format = CleanDateTimeFormat(format);
}

int32_t TKQTimeFormat::Locale() const
{
    // Flags bit 0 picks the system default locale; otherwise the time field locale is used.
    return (Flags & 1) ? LocaleSystemDefault : TimeFieldLocale;
}

QString TKQTimeFormat::GetText(TDateTime now) const
{
    return FormatDateTimeLocal(Format, now, Locale());
}

void TKQTimeFormat::SaveToStream(TStreamWriter &stream) const
{
    stream.WriteU32(Flags);
    WriteShortStr(stream, Format);
}

void TKQTimeFormat::LoadFromStream(TBoundedReader &stream)
{
    // SetFormat cleans the format read, as it does any other.
    Flags = stream.ReadU32();
    QString format;
    ReadShortStr(stream, format);
    SetFormat(format);
}

bool TKQTimeFormats::TWidthKey::operator==(const TWidthKey &other) const
{
    // Fonts equal in what they ask for may still differ in what they set.
    return Format == other.Format && Locale == other.Locale && Font == other.Font &&
           Font.resolveMask() == other.Font.resolveMask() && Outline == other.Outline &&
           CharSpace == other.CharSpace;
}

// The widths are cached in a mutable table keyed by format, resolved locale id, font, outline and
// spacing, so items whose locales resolve alike share an entry. A change in the installed fonts,
// or 1024 entries, empties the table.
int TKQTimeFormats::FieldWidth(const TKQTimeFormat &item, const QFont &font, bool outline) const
{
    // A width measured before the installed fonts changed may be that of a
    // font that stood in for a missing one; a full table starts over.
    if (FWidthsFonts != FontsGeneration() || FWidths.size() >= 1024) {
        FWidths.clear();
        FWidthsFonts = FontsGeneration();
    }
    const TWidthKey key{item.Format, DateTimeLocaleId(item.Locale()), font, outline, CharSpace};
    const auto it = FWidths.constFind(key);
    if (it != FWidths.constEnd())
        return it.value();
    const int width = MeasureFieldWidth(item, font, outline);
    // Counts the measurements, that is the misses of the cache.
    ++FWidthsMeasured;
    FWidths.insert(key, width);
    return width;
}

// Adds, token by token, the widest width that token can print, with CharSpace and the outline
// allowance for each character; subtracting one CharSpace at the end drops the spacing after the
// last character. For tokens hh, : and nn with d 10, a time separator of width 4, cs 1 and o 0: 22
// + 5 + 22 - 1 = 48.
int TKQTimeFormats::MeasureFieldWidth(const TKQTimeFormat &item, const QFont &font, bool outline) const
{
    const TDateTimeFormatSettings &settings = DateTimeFormatSettings(item.Locale());
    const int64_t cs = CharSpace;  // any value a file holds: the sums are 64-bit
    const int o = outline ? 2 : 0;  // per character
    const int d = DigitWidth(font);
    // The widest of names, with room for the longest one's spacing.
    auto widest = [&](const auto &names) {
        // Extent and length may come from different names, so the result is at least as wide as
        // any one name.
        int extent = 0, length = 0;
        for (const QString &name : names) {
            extent = std::max(extent, TextExtent(font, name));
            length = std::max(length, int(name.size()));
        }
        return extent + length * (cs + o);
    };

    int64_t width = 0;
    QString rest = item.Format;
    QString token;
    while (!rest.isEmpty()) {
        const bool isFormat = NextFormatToken(rest, token);
        // An empty token adds nothing.
        if (token.isEmpty())
            continue;
        if (!isFormat) {
            // Literal text prints as written.
            width += TextExtent(font, token) + int64_t(token.size()) * (cs + o);
            continue;
        }
        const QString t = token.toLower();
        if (t == QLatin1String("am/pm")) {
            // am/pm prints one of its halves in the case written, so the token, not its lower
            // case, is measured.
            width += std::max(TextExtent(font, token.left(2)), TextExtent(font, token.right(2))) +
                     2 * (cs + o);
        } else if (t == QLatin1String("a/p")) {
            width += std::max(TextExtent(font, token.left(1)), TextExtent(font, token.right(1))) +
                     cs + o;
        } else if (t == QLatin1String("ampm")) {
            width += widest(std::array<QString, 2>{settings.TimeAMString, settings.TimePMString});
        } else if (t.startsWith(QLatin1String("yyy"))) {  // longer runs print as yyyy
            width += 4 * (d + cs + o);
        } else if (t.startsWith(QLatin1String("mmmm"))) {
            width += widest(settings.LongMonthNames);
        } else if (t == QLatin1String("mmm")) {
            width += widest(settings.ShortMonthNames);
        } else if (t == QLatin1String("dddd")) {
            width += widest(settings.LongDayNames);
        } else if (t == QLatin1String("ddd")) {
            width += widest(settings.ShortDayNames);
        } else if (t == QLatin1String("/")) {
            width += TextExtent(font, settings.DateSeparator) + cs + o;
        } else if (t == QLatin1String(":")) {
            width += TextExtent(font, settings.TimeSeparator) + cs + o;
        } else {
            // Any other token is reserved as two digits, even a one-digit form such as d, which
            // can print up to two.
            width += 2 * (d + cs + o);
        }
    }
    // An empty format gives -cs here.
    return ClampCoord(width - cs);
}

void TKQTimeFormats::GetMetrics(int flags, const QFont &dc, bool outline, TCellMetrics &metrics,
                                int index)
{
    // The text for the bearings is that of the list's Now.
    TextFieldMetrics(*this, flags, dc, outline, metrics, index,
                     [this](const TKQTimeFormat &item) { return item.GetText(Now); });
}

void TKQTimeFormats::Draw(QPainter &dc, int x, TColor outlineColor, bool outline,
                          const TCellMetrics &metrics, int index, int y)
{
    DrawTextField(*this, dc, x, outlineColor, outline, metrics, index, y,
                  [this](const TKQTimeFormat &item) { return item.GetText(Now); });
}

// ---- Sensor fields ---------------------------------------------------------

void TKQTempFormat::SaveToStream(TStreamWriter &stream) const
{
    // Flags, Unit, a zero, Digits, then Unit, Digits and Decimals again; LoadFromStream skips the
    // three bytes after Flags and reads the second set.
    stream.WriteU8(Flags);
    stream.WriteU8(Unit);
    stream.WriteU8(0);
    stream.WriteU8(uint8_t(Digits));
    stream.WriteU8(Unit);
    stream.WriteU8(uint8_t(Digits));
    stream.WriteU8(uint8_t(Decimals));
    if (Version >= 1)
        stream.WriteU32(Sensor);
}

void TKQTempFormat::LoadFromStream(TBoundedReader &stream)
{
    Flags = stream.ReadU8();
    stream.Skip(3);
    Unit = stream.ReadU8();
    Digits = stream.ReadU8();
    Decimals = stream.ReadU8();
    // Version 1 streams hold the sensor in 32 bits; only the low byte is kept.
    Sensor = Version >= 1 ? uint8_t(stream.ReadU32()) : 0;
}

QString TKQTempFormats::GetText(const TKQTempFormat &item, double value)
{
    const int digits = std::max(0, item.Digits);
    const int decimals = std::max(0, item.Decimals);
    QString text;
    // The printf width is the whole field, including sign and point, padded with spaces: digits 5,
    // decimals 1 and 21.37 give " 21.4". From 1000 up the slots show '?'.
    if (value < 1000.0) {
        text = QString::asprintf("%*.*f", digits, decimals, value);
    } else {
        text = QString(digits, QLatin1Char('?'));
        if (decimals > 0)
            text += QLatin1Char('.') + QString(decimals, QLatin1Char('?'));
    }
    // Flags bit 0 adds a suffix: '%' for sensor 1; otherwise a degree sign unless Unit is 2, then
    // C, F or K for Units 0 to 2, so Unit 2 shows a bare K.
    if (item.Flags & 1) {
        if (item.Sensor == 1) {
            text += QLatin1Char('%');
        } else {
            if (item.Unit != 2)
                text += QChar(0x00B0);
            if (item.Unit <= 2)
                text += QLatin1Char("CFK"[item.Unit]);
        }
    }
    return text;
}

// Reserves Digits + Decimals slots of the widest digit, plus the extent of s, which holds the
// sign, the point and suffix characters, with spacing and outline for each, less one spacing.
// Digits 3, Decimals 1 and no suffix, with digit 10, '-' 6, '.' 4 and cs and o 0, give 40 + 10 =
// 50.
int TKQTempFormats::FieldWidth(const TKQTempFormat &item, const QFont &font, bool outline) const
{
    const int64_t cs = CharSpace;  // any value a file holds: the sums are 64-bit
    const int o = outline ? 2 : 0;
    const int64_t places = int64_t(std::max(0, item.Digits)) + std::max(0, item.Decimals);
    QString s = QStringLiteral("-");
    if (item.Decimals > 0)
        s += QLatin1Char('.');
    if (item.Flags & 1) {
        if (item.Sensor == 1) {
            s += QLatin1Char('%');
        } else {
            if (item.Unit != 2)
                s += QStringLiteral("-") + QChar(0x00B0);
            if (item.Unit <= 2)
                s += QLatin1Char("CFK"[item.Unit]);
        }
    }
    return ClampCoord(places * (DigitWidth(font) + cs + o) + TextExtent(font, s) +
                      int64_t(s.size()) * (cs + o) - cs);
}

void TKQTempFormats::GetMetrics(int flags, const QFont &dc, bool outline, TCellMetrics &metrics,
                                int index)
{
    TextFieldMetrics(*this, flags, dc, outline, metrics, index,
                     [this](const TKQTempFormat &item) { return GetText(item, Value); });
}

void TKQTempFormats::Draw(QPainter &dc, int x, TColor outlineColor, bool outline,
                          const TCellMetrics &metrics, int index, int y)
{
    DrawTextField(*this, dc, x, outlineColor, outline, metrics, index, y,
                  [this](const TKQTempFormat &item) { return GetText(item, Value); });
}

// ---- Countdown fields ------------------------------------------------------

int64_t DateTimeToMs(TDateTime dateTime)
{
    constexpr double MsPerDay = 86400000.0;
    // Far beyond any date the formatter shows; keeps every difference in range.
    constexpr double MaxDays = 1e7;
    // A non-finite value counts as 0; the clamp keeps every result and difference far within 64
    // bits.
    if (!std::isfinite(dateTime))
        dateTime = 0;
    dateTime = std::clamp(dateTime, -MaxDays, MaxDays);
    const double days = std::trunc(dateTime);
    // The fraction counts forward as time of day even on a negative day: -1.25 gives -86400000 +
    // 21600000.
    return int64_t(days) * 86400000 + std::llround(std::fabs(dateTime - days) * MsPerDay);
}

TKQDecounter::TKQDecounter() : TKQDecounter(DateTimeNow()) {}

TKQDecounter::TKQDecounter(TDateTime now)
{
    const QDate epoch(1899, 12, 30);
    // Counts days from the epoch of TDateTime day 0; floor, not trunc, puts a negative fractional
    // day on the day before.
    const QDate today = epoch.addDays(int64_t(std::floor(std::isfinite(now) ? now : 0)));
    // The default target is midnight at the start of the year after the one that holds now.
    CountTime = TDateTime(epoch.daysTo(QDate(today.year() + 1, 1, 1)));
}

int TKQDecounter::AutoUnit(TDateTime now) const
{
    // The largest unit that the absolute difference reaches at least once: 5400 s is 90 minutes
    // but 1 hour, so hours.
    const int64_t secs = std::abs(DateTimeToMs(now) - DateTimeToMs(CountTime)) / 1000;
    if (secs < 60)
        return duSeconds;
    if (secs / 60 < 60)
        return duMinutes;
    if (secs / 3600 < 24)
        return duHours;
    return duDays;
}

// Whole units of the absolute difference, plus one for a remainder when rounding up. A count-up
// shows only after CountTime, a countdown only before, 0 otherwise. 90 s before in minutes gives
// 1, or 2 rounding up. Clock units such as duHMS fall to a divisor of 1 and count seconds.
int64_t TKQDecounter::GetCount(int u, TDateTime now) const
{
    const int64_t diff = DateTimeToMs(now) - DateTimeToMs(CountTime);  // > 0: now is after
    const int64_t secs = std::abs(diff) / 1000;
    if (u == duAuto)
        u = AutoUnit(now);
    if (u == duCustom)
        return diff < 0 ? -secs : secs;
    const int64_t per = u == duDays ? 86400 : u == duHours ? 3600 : u == duMinutes ? 60 : 1;
    const int64_t n = secs / per;
    const int64_t extra = ((Flags & dfRoundUp) && secs % per != 0) ? 1 : 0;
    if (Flags & dfCountUp)
        return diff > 0 ? n + extra : 0;
    return diff < 0 ? n + extra : 0;
}

QString TKQDecounter::UnitWord(int u, int64_t n) const
{
    // Units outside days to seconds have no word.
    if (u < duDays || u > duSeconds)
        return QString();
    if (Flags & dfOwnWords)
        return n < 2 ? Singular[size_t(u)] : Plural[size_t(u)];
    static const ResStringId singular[] = {SDay, SHour, SMinute, SSecond};
    static const ResStringId plural[] = {SDays, SHours, SMinutes, SSeconds};
    return LoadResString(n >= 2 ? plural[u] : singular[u]);
}

QString TKQDecounter::NumberText(int64_t count, int u) const
{
    // Width 3 gives 7 as "007" with leading zeros and 1234 as "---"; with Width 0 any number shows
    // no digits.
    const int width = std::max(0, Width);
    QString text = QString::number(count);
    if ((Flags & dfLeadingZeros) && text.size() < width)
        text.prepend(QString(width - text.size(), QLatin1Char('0')));
    if (text.size() > width)
        text = QString(width, QLatin1Char('-'));
    // The word follows the number with no space between.
    if (Flags & dfShowUnit)
        text += UnitWord(u, count);
    return text;
}

QString TKQDecounter::GetText(TDateTime now) const
{
    switch (Unit) {
    case duHMS:
    case duHM:
    case duMS:
    case duDHM:
    case duDHMS: {
        // Seconds split into hours wrapped at 24, minutes and seconds: 93784 s gives 02:03:04.
        const int64_t s = GetCount(Unit, now);
        const QString hh = TwoDigits((s / 3600) % 24), mm = TwoDigits((s / 60) % 60),
                      ss = TwoDigits(s % 60);
        const QString colon = QStringLiteral(":");
        if (Unit == duHMS)
            return hh + colon + mm + colon + ss;
        if (Unit == duHM)
            return hh + colon + mm;
        if (Unit == duMS)
            return mm + colon + ss;
        // The day forms put the day count before the clock, so with duDHMS 93784 s shows the day
        // number 1, a space, then 02:03:04.
        const QString dayPart = NumberText(GetCount(duDays, now), duDays) + QLatin1Char(' ');
        return Unit == duDHM ? dayPart + hh + colon + mm : dayPart + hh + colon + mm + colon + ss;
    }
    case duCustom: {
        // Signed seconds since CountTime; a negative count is moved down before the division so
        // the step falls at its floor: interval 10 and -3 s give -12.
        int64_t e = GetCount(duCustom, now);
        const int64_t interval = std::max<int32_t>(1, Interval);  // a step needs an interval
        if (e < 0)
            e -= interval - 1;
        // Steps taken: Origin 100, Step 5, Interval 60 and 125 s give 625 / 60 = 10; a countdown
        // shows 90.
        const int64_t v = SaturatedMul(e, Step) / interval;
        int64_t value = (Flags & dfCountUp) ? SaturatedAdd(Origin, v)
                                            : SaturatedAdd(Origin, v == INT64_MIN ? INT64_MAX : -v);
        // Values below zero show as 0.
        if (value < 0)
            value = 0;
        return NumberText(value, -1);
    }
    default:
        // duAuto shows the word of the unit it resolves to.
        return NumberText(GetCount(Unit, now), Unit == duAuto ? AutoUnit(now) : Unit);
    }
}

bool TKQDecounter::Equals(const TKQDecounter &other) const
{
    // Only what GetText shows and the stream holds is compared: the words only with dfOwnWords,
    // the step values only for duCustom.
    if (Flags != other.Flags || Unit != other.Unit || Width != other.Width ||
        CountTime != other.CountTime)
        return false;
    if ((Flags & dfOwnWords) && (Singular != other.Singular || Plural != other.Plural))
        return false;
    if (Unit == duCustom &&
        (Origin != other.Origin || Step != other.Step || Interval != other.Interval))
        return false;
    return true;
}

void TKQDecounter::SaveToStream(TStreamWriter &stream) const
{
    // Flags, Unit, two zero bytes, then Unit again and Width; LoadFromStream skips the three bytes
    // after Flags and reads the second Unit.
    stream.WriteU8(Flags);
    stream.WriteU8(Unit);
    stream.WriteU16(0);
    stream.WriteU8(Unit);
    stream.WriteU8(uint8_t(Width));
    stream.WriteDouble(CountTime);
    // The words and the step values are written only for the Flags and Unit written above them.
    if (Flags & dfOwnWords)
        for (size_t i = 0; i < Singular.size(); ++i) {
            WriteShortStr(stream, Singular[i]);
            WriteShortStr(stream, Plural[i]);
        }
    if (Unit == duCustom) {
        stream.WriteI64(Origin);
        stream.WriteI32(Step);
        stream.WriteI32(Interval);
    }
}

void TKQDecounter::LoadFromStream(TBoundedReader &stream)
{
    Flags = stream.ReadU8();
    stream.Skip(3);
    Unit = stream.ReadU8();
    Width = stream.ReadU8();
    CountTime = stream.ReadDouble();
    // Tests the Flags and Unit just read, so they must be read before the parts they choose.
    if (Flags & dfOwnWords)
        for (size_t i = 0; i < Singular.size(); ++i) {
            // An empty word reads back as empty.
            Singular[i].clear();
            Plural[i].clear();
            ReadShortStr(stream, Singular[i]);
            ReadShortStr(stream, Plural[i]);
        }
    if (Unit == duCustom) {
        Origin = stream.ReadI64();
        Step = stream.ReadI32();
        Interval = stream.ReadI32();
    }
}

// Clock units reserve fixed slots: duHMS has six digits and two colons, eight characters, so seven
// spacings and eight outline allowances; d 10, colon 4, cs 1 and o 0 give 75. Day forms add a day
// counter.
int TKQDecounterList::FieldWidth(const TKQDecounter &item, const QFont &font, bool outline) const
{
    const int64_t cs = CharSpace;  // any value a file holds: the sums are 64-bit
    const int o = outline ? 2 : 0;
    const int d = DigitWidth(font);
    const int k = TextExtent(font, QStringLiteral(":"));
    // A number of Width digits with its widest unit word.
    auto counterWidth = [&](int unit) -> int64_t {
        const int64_t width = std::max(0, item.Width);
        // Each of the Width places takes the wider of a digit and '-', since a number too long
        // shows as dashes.
        int64_t w = (std::max(d, TextExtent(font, QStringLiteral("-"))) + cs + o) * width;
        if (item.Flags & TKQDecounter::dfShowUnit) {
            int64_t widest = 0;
            // Only the given unit's word, or with duAuto the widest of all, in the form used for
            // 2.
            for (int u = 0; u <= TKQDecounter::duSeconds; ++u) {
                if (unit != TKQDecounter::duAuto && u != unit)
                    continue;
                const QString word = item.UnitWord(u, 2);
                if (!word.isEmpty())  // no word takes no room
                    widest = std::max(widest, TextExtent(font, word) + int64_t(word.size() - 1) * cs +
                                                  int64_t(word.size()) * o);
            }
            w += widest;
        }
        return w - cs;
    };
    switch (item.Unit) {
    case TKQDecounter::duHMS:
        return ClampCoord(6 * d + 2 * k + 7 * cs + 8 * o);
    case TKQDecounter::duDHMS:
        return ClampCoord(6 * d + 2 * k + 7 * cs + 8 * o + counterWidth(TKQDecounter::duDays));
    case TKQDecounter::duHM:
    case TKQDecounter::duMS:
        return ClampCoord(4 * d + k + 4 * cs + 5 * o);
    case TKQDecounter::duDHM:
        return ClampCoord(4 * d + k + 4 * cs + 5 * o + counterWidth(TKQDecounter::duDays));
    default:
        return ClampCoord(counterWidth(item.Unit));
    }
}

void TKQDecounterList::GetMetrics(int flags, const QFont &dc, bool outline, TCellMetrics &metrics,
                                  int index)
{
    TextFieldMetrics(*this, flags, dc, outline, metrics, index,
                     [this](const TKQDecounter &item) { return item.GetText(Now); });
}

void TKQDecounterList::Draw(QPainter &dc, int x, TColor outlineColor, bool outline,
                            const TCellMetrics &metrics, int index, int y)
{
    DrawTextField(*this, dc, x, outlineColor, outline, metrics, index, y,
                  [this](const TKQDecounter &item) { return item.GetText(Now); });
}
