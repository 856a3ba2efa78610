/*
 * Builds the sign's page files: each page's picture, plus a record for every live field (time,
 * temperature or countdown) on the page. Each record holds a compiled format code and a table of
 * glyph pictures. ExportPage checks sizes and the pixel budget before drawing anything, finds the
 * fields by walking the page's lines as painting does, and writes BTMP, bKGD, the field records
 * and FEND; MakePageFile then puts a header before the deflated body. Glyph tables are keyed by
 * everything that shapes their pictures and kept in edit.ExportGlyphTables from one page to the
 * next, so a table already drawn is copied as bytes.
 */
#include "textedit/embedded.h"

#include "foundation/datetimefmt.h"
#include "foundation/fontfactory.h"
#include "foundation/kqcolor.h"
#include "foundation/png.h"
#include "foundation/signcolor.h"
#include "textedit/kqedit.h"
#include "textedit/kqlayout.h"
#include "textedit/kqobjs.h"
#include "textedit/kqpaint.h"
#include "textedit/pageprops.h"

#include <QHash>
#include <functional>
#include <QPainter>
#include <algorithm>

const char EmbSignature[8] = {char(0x8B), 'E', 'M', 'B', 0x0D, 0x0A, 0x1A, 0x0A};

namespace {

// Glyph codes of the name tables of a time field (k from 0, Sunday and
// January first).
constexpr uint32_t ShortDayCode = 208;
constexpr uint32_t LongDayCode = 216;
constexpr uint32_t ShortMonthCode = 224;
constexpr uint32_t LongMonthCode = 240;
constexpr uint32_t LiteralCode = 128;

// A surrogate half cannot be measured or drawn alone.
QChar Drawable(QChar ch)
{
    return ch.isSurrogate() ? QChar(QChar::ReplacementCharacter) : ch;
}

void WriteTag(TStreamWriter &stream, const char *tag)
{
    stream.Write(tag, 4);
}

// A 16-bit field of the page file holds the low 16 bits of a value: as it
// stands when positive, in two's complement when negative. Anything else
// would wrap into another value.
void Check16(int64_t value, const QString &what)
{
    // The accepted range is -32768 to 65535; for example -1 is written as 0xFFFF, while 70000
    // throws.
    if (value < INT16_MIN || value > UINT16_MAX)
        throw EPageFileRange(what, value);
}

// Literal i of a time format has glyph code 128 + i; with names in the
// format the codes must stay below those of the name tables.
int MaxLiterals(const QByteArray &code)
{
    const bool names = code.contains('w') || code.contains('W') || code.contains('e') ||
                       code.contains('E');
    // With day or month names in the code, literals may use 128..207, so at most 80 of them;
    // without names they may use 128..255, so at most 128.
    return int((names ? ShortDayCode : 256) - LiteralCode);
}

}  // namespace

// ---- Page file -------------------------------------------------------------

QByteArray MakePageFile(int32_t pageWidth, int32_t pageHeight, int32_t colorType,
                        bool hasBackgroundPicture, const QByteArray &body)
{
    TStreamWriter out;
    out.Write(EmbSignature, sizeof EmbSignature);
    // ExportPageFile calls ExportPage first, which refuses widths and heights outside 1..65535, so
    // the 16-bit casts below keep the page size whole on that path.
    out.WriteU32(EmbFileVersion);
    out.WriteU16(uint16_t(pageWidth));
    out.WriteU16(uint16_t(pageHeight));
    out.WriteU32(uint32_t(colorType));
    out.WriteU32(hasBackgroundPicture ? 1 : 0);
    DeflateRaw(body, out);
    return out.TakeData();
}

QString PageFileName(int page)
{
    // For example, page 7 becomes "0007.emb".
    return QStringLiteral("%1.emb").arg(page, 4, 10, QLatin1Char('0'));
}

QString SourcePageFileName(int source, int page)
{
    // For example, source 3 and page 12 become "00030012.emb".
    return QStringLiteral("%1%2.emb").arg(source, 4, 10, QLatin1Char('0')).arg(page, 4, 10, QLatin1Char('0'));
}

void WriteSignPicture(const QImage &bitmap, TStreamWriter &stream, int32_t colorType)
{
    // Colour types below sctSingleColour8 are written as four bit planes; the others are written
    // as 24-bit pixel rows.
    if (colorType < sctSingleColour8) {
        WriteBitPlanes(4, bitmap, stream);
        return;
    }
    if (GetSignPixelFormat(colorType) != 8) {
        WritePixelRows(24, bitmap, stream);
        return;
    }
    // Types with a palette: every pixel as its nearest palette colour.
    QImage snapped = bitmap.convertToFormat(QImage::Format_RGB32);
    const std::array<TColor, 256> &palette = SignPalette(colorType);
    // Each distinct RGB value is snapped to the palette only once; later pixels of the same colour
    // reuse the cached result, stored with full alpha.
    QHash<QRgb, QRgb> nearest;
    for (int y = 0; y < snapped.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(snapped.scanLine(y));
        for (int x = 0; x < snapped.width(); ++x) {
            auto it = nearest.constFind(row[x]);
            if (it == nearest.cend())
                it = nearest.insert(row[x], ColorToRgb(palette[SignPaletteIndex(RgbToColor(row[x]), colorType)]) |
                                                0xFF000000u);
            row[x] = *it;
        }
    }
    WritePixelRows(24, snapped, stream);
}

EPageFileRange::EPageFileRange(const QString &what, int64_t value)
    : Exception(QStringLiteral("The page cannot be exported: %1 (%2) does not fit the sign's page file. "
                               "Please check the page setup.")
                    .arg(what)
                    .arg(value))
{
}

// ---- Time format check -----------------------------------------------------

EPageFileTooLarge::EPageFileTooLarge(int32_t page)
    : Exception(QStringLiteral("Page %1 is too large for the sign: its picture and the characters of its live "
                               "fields need more than %2 pixels. Please use smaller fonts, less character "
                               "spacing or fewer live fields on the page.")
                    .arg(int64_t(page) + 1)
                    .arg(MaxPageFilePixels))
{
}

ETimeFormatTooLong::ETimeFormatTooLong()
    : Exception(QStringLiteral("The time format is too long for the sign. Please use fewer parts."))
{
}

void CheckTimeFieldFormat(const QString &format)
{
    // The format is compiled only for the throw ETimeFormatTooLong; the compiled strings and code
    // are thrown away.
    TKQTimeFormat field;
    field.Format = format;
    TEmbeddedObject object;
    object.Format = &field;
    QStringList strings;
    QByteArray code;
    object.CompileTimeFormat(strings, code);
}

// ---- Field records ---------------------------------------------------------

TKQColor TEmbeddedObject::FieldColor() const
{
    TKQColor color;
    // The page background is the default back colour; the custom colours count only for
    // CustomColorCode, and SelectColor then picks the colours for ColorType.
    color.DefaultBack = uint32_t(PageBackground);
    if (ColorCode == CustomColorCode) {
        color.CustomFore = uint32_t(CustomFore);
        color.CustomBack = uint32_t(CustomBack);
    }
    color.SelectColor(ColorCode, false, ColorType);
    return color;
}

TColor TEmbeddedObject::BackColor() const
{
    return FieldColor().GetBackColor();
}

void TEmbeddedObject::CompileTimeFormat(QStringList &strings, QByteArray &code) const
{
    strings.clear();
    code.clear();
    // When the field is not a time field, both outputs stay cleared.
    const auto *field = dynamic_cast<const TKQTimeFormat *>(Format);
    if (!field)
        return;
    const TDateTimeFormatSettings &settings = DateTimeFormatSettings(field->Locale());
    const bool amPm = FormatHasAmPm(field->Format);
    QStringList literals;
    QString am, pm;
    QString rest = field->Format;
    QString token;
    while (!rest.isEmpty()) {
        const bool isFormat = NextFormatToken(rest, token);
        if (token.isEmpty())
            continue;  // shows nothing
        if (!isFormat) {
            // Literal i gets code byte 128 + i and its text at literals[i], so the strings and
            // codes stay paired by index.
            code += char(LiteralCode + uint32_t(literals.size()));
            literals += token;
            continue;
        }
        const QString t = token.toLower();
        const qsizetype n = t.size();
        char c;
        if (t == QLatin1String("am/pm")) {
            // The AM and PM texts keep the case in which the format wrote them: "AM/PM" gives "AM"
            // and "PM", and "a/p" gives "a" and "p".
            am = token.mid(0, 2);
            pm = token.mid(3, 2);
            c = 'p';
        } else if (t == QLatin1String("a/p")) {
            am = token.mid(0, 1);
            pm = token.mid(2, 1);
            c = 'p';
        } else if (t == QLatin1String("ampm")) {
            am = settings.TimeAMString;
            pm = settings.TimePMString;
            c = 'p';
        } else {
            switch (t[0].unicode()) {
            // The length of the run picks the letter: d gives 'd', dd gives 'D', ddd gives 'w',
            // and four or more give 'W'. 'w', 'W', 'e' and 'E' are the letters that MaxLiterals
            // and TimeRecord treat as name tables.
            case u'd': c = n == 1 ? 'd' : n == 2 ? 'D' : n == 3 ? 'w' : 'W'; break;
            // When the format holds an AM/PM part, hours use 'o'/'O' instead of 'h'/'H'.
            case u'h': c = amPm ? (n == 1 ? 'o' : 'O') : (n == 1 ? 'h' : 'H'); break;
            case u'm': c = n == 1 ? 'm' : n == 2 ? 'M' : n == 3 ? 'e' : 'E'; break;
            case u'n': c = 'n'; break;
            case u'o': c = n == 1 ? 'o' : 'O'; break;
            case u's': c = 's'; break;
            case u'y': c = n <= 2 ? 'y' : 'Y'; break;
            // Any other format letter passes through as its own lowercase letter.
            default: c = char(t[0].toLatin1()); break;
            }
        }
        code += c;
    }
    // The count byte and the literal glyph codes bound what the sign can take.
    if (code.size() > 255 || literals.size() > MaxLiterals(code))
        throw ETimeFormatTooLong();
    // The last two strings are always AM and PM, possibly empty; TimeRecord relies on this when it
    // counts the literals as size - 2.
    strings = literals;
    strings << am << pm;
}

void TEmbeddedObject::CompileTempFormat(QByteArray &code) const
{
    code.clear();
    const auto *field = dynamic_cast<const TKQTempFormat *>(Format);
    if (!field)
        return;
    // Sensor 1 always gives 'p'; otherwise Unit 0..2 picks from "cfk", and any other Unit gives
    // 'c'. Flag bit 1 turns the letter upper case.
    char unit = field->Sensor == 1 ? 'p' : "cfk"[field->Unit <= 2 ? field->Unit : 0];
    if (field->Flags & 1)
        unit = char(unit - 'a' + 'A');
    // For example, Digits 3, Decimals 1, unit 'c' and Sensor 0 give "31c", and then 'T' is
    // appended, making "31cT"; a Sensor above 5 also gives 'T'.
    code = QString::asprintf("%1d%1d%c", field->Digits, field->Decimals, unit).toLatin1();
    code += "THDWSP"[field->Sensor <= 5 ? field->Sensor : 0];
}

void TEmbeddedObject::CompileCountdownFormat(QByteArray &code) const
{
    code.clear();
    const auto *field = dynamic_cast<const TKQDecounter *>(Format);
    if (!field)
        return;
    // The count time is written in a fixed UK English date format, then a space and Width in hex
    // (20 becomes " 14"), then the unit letter and three flag letters.
    code = FormatDateTimeLocal(QStringLiteral("dd\"/\"mm\"/\"yyyy hh\":\"nn\":\"ss"), field->CountTime,
                               LocaleEnglishUK)
               .toLatin1();
    code += QString::asprintf(" %X", unsigned(field->Width)).toLatin1();
    // Units beyond duDHMS fall back to duAuto's letter.
    char unit = "dhmsuvwxayz"[field->Unit <= TKQDecounter::duDHMS ? int(field->Unit) : int(TKQDecounter::duAuto)];
    if (field->Flags & TKQDecounter::dfShowUnit)
        unit = char(unit - 'a' + 'A');
    code += unit;
    code += (field->Flags & TKQDecounter::dfRoundUp) ? 'F' : 'f';
    code += (field->Flags & TKQDecounter::dfLeadingZeros) ? 'Z' : 'z';
    code += (field->Flags & TKQDecounter::dfCountUp) ? 'U' : 'D';
    if (field->Unit == TKQDecounter::duCustom)
        code += QStringLiteral(" %1 %2 %3").arg(field->Origin).arg(field->Step).arg(field->Interval).toLatin1();
}

TEmbeddedObject::TFieldRecord TEmbeddedObject::TimeRecord() const
{
    const auto *field = dynamic_cast<const TKQTimeFormat *>(Format);
    if (!field)
        return {};
    TFieldRecord record;
    record.Tag = "TIME";
    QStringList strings;
    CompileTimeFormat(strings, record.Code);
    const QByteArray &code = record.Code;
    const TDateTimeFormatSettings &settings = DateTimeFormatSettings(field->Locale());
    const qsizetype literals = strings.size() - 2;

    std::vector<TGlyphText> &glyphs = record.Glyphs;
    // Digit glyphs use their ASCII codes, as do '/' and ':' below.
    for (char c : QByteArrayView("0123456789"))
        glyphs.push_back({uint32_t(uint8_t(c)), QString(QLatin1Char(c))});
    glyphs.push_back({'/', settings.DateSeparator});
    glyphs.push_back({':', settings.TimeSeparator});
    // AM and PM glyphs are added only when the PM text is non-empty.
    if (!strings.back().isEmpty()) {
        glyphs.push_back({'a', strings[literals]});
        glyphs.push_back({'p', strings[literals + 1]});
    }
    for (qsizetype i = 0; i < literals; ++i)
        glyphs.push_back({LiteralCode + uint32_t(i), strings[i]});
    // A name table is added only when the code uses its letter; entry k gets code first + k.
    auto names = [&](char letter, uint32_t first, const auto &table) {
        if (code.contains(letter))
            for (size_t k = 0; k < table.size(); ++k)
                glyphs.push_back({first + uint32_t(k), table[k]});
    };
    names('w', ShortDayCode, settings.ShortDayNames);
    names('W', LongDayCode, settings.LongDayNames);
    names('e', ShortMonthCode, settings.ShortMonthNames);
    names('E', LongMonthCode, settings.LongMonthNames);
    return record;
}

TEmbeddedObject::TFieldRecord TEmbeddedObject::TempRecord() const
{
    if (!dynamic_cast<const TKQTempFormat *>(Format))
        return {};
    TFieldRecord record;
    record.Tag = "TMPR";
    CompileTempFormat(record.Code);
    // Glyph codes are the ASCII codes of these characters; 'C' and 'F' draw with a degree sign and
    // 'P' draws as a percent sign.
    for (char c : QByteArrayView("0123456789?-.CFKP")) {
        QString text;
        switch (c) {
        case 'C': text = QStringLiteral("\u00B0C"); break;
        case 'F': text = QStringLiteral("\u00B0F"); break;
        case 'P': text = QStringLiteral("%"); break;
        default: text = QLatin1Char(c); break;
        }
        record.Glyphs.push_back({uint32_t(uint8_t(c)), text});
    }
    return record;
}

TEmbeddedObject::TFieldRecord TEmbeddedObject::CountdownRecord() const
{
    const auto *field = dynamic_cast<const TKQDecounter *>(Format);
    if (!field)
        return {};
    TFieldRecord record;
    record.Tag = "DECN";
    CompileCountdownFormat(record.Code);
    for (char c : QByteArrayView("0123456789-DHMSdhms: ")) {
        // A letter of "dhms" in either case gives its unit index; the upper-case letters draw the
        // singular unit word and the lower-case ones draw UnitWord(unit, 2). Digits, '-', ':' and
        // space draw as themselves.
        const int unit = int(QByteArrayView("dhms").indexOf(char(c | 0x20)));
        QString text;
        if (unit >= 0 && c >= 'A' && c <= 'Z')
            text = field->UnitWord(unit, 1);  // singular: own words or " day"...
        else if (unit >= 0)
            text = field->UnitWord(unit, 2);
        else
            text = QLatin1Char(c);
        record.Glyphs.push_back({uint32_t(uint8_t(c)), text});
    }
    return record;
}

TEmbeddedObject::TFieldRecord TEmbeddedObject::Record() const
{
    if (dynamic_cast<const TKQTimeFormat *>(Format))
        return TimeRecord();
    if (dynamic_cast<const TKQTempFormat *>(Format))
        return TempRecord();
    // When Format is none of the three kinds, CountdownRecord returns an empty record without a
    // Tag.
    return CountdownRecord();
}

void TEmbeddedObject::WriteTimeField(TStreamWriter &stream) const
{
    WriteRecord(stream, TimeRecord());
}

void TEmbeddedObject::WriteTempField(TStreamWriter &stream) const
{
    WriteRecord(stream, TempRecord());
}

void TEmbeddedObject::WriteCountdownField(TStreamWriter &stream) const
{
    WriteRecord(stream, CountdownRecord());
}

TEmbeddedObject::TGlyphTable TEmbeddedObject::MeasureGlyphs(const TFieldRecord &record) const
{
    const bool outline = Outline != 0;
    TGlyphTable table;
    TCellMetrics &h = table.H;
    // One height, ascent and descent, measured on 'H', serves every glyph of the table.
    GetCharMetrics(cmFontHeight, Font, QLatin1Char('H'), outline, h);
    Check16(h.Height, QStringLiteral("the height of a live field's font"));
    Check16(h.Ascent, QStringLiteral("the ascent of a live field's font"));
    Check16(h.Descent, QStringLiteral("the descent of a live field's font"));

    // The glyph spans the characters with the spacing between them, as the
    // field's cell does in the editor.
    table.Boxes.reserve(record.Glyphs.size());
    for (const TGlyphText &glyph : record.Glyphs) {
        TGlyphBox box;
        for (qsizetype i = 0; i < glyph.Text.size(); ++i) {
            TCellMetrics m;
            GetCharMetrics(cmABC, Font, Drawable(glyph.Text[i]), outline, m);
            // Worked example: for "12" with widths 8 and 8 and CharSpace 2, the advance is 18. A
            // comes from the first character and C from the last, and the ink is 18 - A - C.
            box.Advance += m.Width + (i > 0 ? int64_t(CharSpace) : 0);
            if (i == 0)
                box.A = m.A;
            box.C = m.C;
        }
        box.Ink = box.Advance - box.A - box.C;
        if (box.Ink < 0) {
            // No ink: an empty picture, the bearings still adding up to the advance.
            box.Ink = 0;
            // This keeps A + Ink + C equal to Advance.
            box.C = box.Advance - box.A;
        }
        Check16(box.Advance, QStringLiteral("the advance of a live field's character"));
        Check16(box.A, QStringLiteral("the left bearing of a live field's character"));
        Check16(box.Ink, QStringLiteral("the ink width of a live field's character"));
        Check16(box.C, QStringLiteral("the right bearing of a live field's character"));
        // Each glyph costs a fixed GlyphCostPixels plus ink width times font height; this sum is
        // what ExportPage checks against MaxPageFilePixels.
        table.Pixels += GlyphCostPixels + (h.Height > 0 ? box.Ink * h.Height : 0);
        table.Boxes.push_back(box);
    }
    return table;
}

void TGlyphTables::KeepUsed()
{
    // Tables are dropped only when some table was used since the last call; if none was used, all
    // are kept. Every Used flag is then cleared for the next page.
    const bool any = std::any_of(Tables.cbegin(), Tables.cend(), [](const TTable &t) { return t.Used; });
    for (auto it = Tables.begin(); it != Tables.end();) {
        if (any && !it->Used) {
            it = Tables.erase(it);
        } else {
            it->Used = false;
            ++it;
        }
    }
}

TGlyphTables::TTable &TGlyphTables::Find(const TKey &key)
{
    // A new key gets a default-made table; the callers fill in Pixels and Bytes on first use.
    TTable &table = Tables[key];
    table.Used = true;
    return table;
}

TGlyphTables::TKey TEmbeddedObject::TableKey(const TFieldRecord &record) const
{
    // The key holds the tag, the fonts generation, each glyph's code, length and UTF-8 text, the
    // colour, outline and spacing values, the font's resolve mask, and the font itself. Two fields
    // with equal keys draw the same table.
    TStreamWriter inputs;
    inputs.Write(record.Tag, 4);
    // A table kept for later pages is drawn in the fonts installed now.
    inputs.WriteU32(uint32_t(FontsGeneration()));
    for (const TGlyphText &glyph : record.Glyphs) {
        inputs.WriteU32(glyph.Code);
        inputs.WriteU32(uint32_t(glyph.Text.size()));
        inputs.WriteBytes(glyph.Text.toUtf8());
    }
    for (const int64_t value : {int64_t(ColorCode), int64_t(PageBackground), int64_t(CustomFore),
                                int64_t(CustomBack), int64_t(Outline), int64_t(OutlineColor), int64_t(CharSpace),
                                int64_t(ColorType)})
        inputs.WriteU32(uint32_t(value));
    // Fonts equal in what they ask for may still differ in what they set.
    inputs.WriteU32(uint32_t(Font.resolveMask()));
    return {inputs.TakeData(), Font};
}

int64_t TEmbeddedObject::GlyphTablePixels(TGlyphTables *tables) const
{
    const TFieldRecord record = Record();
    if (!record.Tag)
        return 0;
    // Without a cache, the glyphs are measured on every call.
    if (!tables)
        return MeasureGlyphs(record).Pixels;
    TGlyphTables::TTable &table = tables->Find(TableKey(record));
    // A negative Pixels marks a table that has not yet been measured.
    if (table.Pixels < 0)
        table.Pixels = MeasureGlyphs(record).Pixels;
    return table.Pixels;
}

void TEmbeddedObject::WriteRecord(TStreamWriter &stream, const TFieldRecord &record, TGlyphTables *tables) const
{
    if (!record.Tag)
        return;
    WriteTag(stream, record.Tag);
    // Position, size and code are written in 16 and 8 bits; on the ExportPage path, CheckRange has
    // already run on each field.
    stream.WriteU16(uint16_t(Left));
    stream.WriteU16(uint16_t(Top));
    stream.WriteU16(uint16_t(Width));
    stream.WriteU16(uint16_t(Height));
    stream.WriteU8(uint8_t(record.Code.size()));
    stream.WriteBytes(record.Code);
    if (!tables) {
        WriteGlyphTable(stream, record);
        return;
    }
    TGlyphTables::TTable &table = tables->Find(TableKey(record));
    // The first field with a key draws its table and keeps the bytes it wrote from the stream;
    // later fields with the same key copy those bytes. FDrawn counts the tables drawn.
    if (table.Bytes.isEmpty()) {
        const qsizetype start = stream.Position();
        WriteGlyphTable(stream, record);
        table.Bytes = stream.Data().mid(start);
        ++tables->FDrawn;
    } else {
        stream.WriteBytes(table.Bytes);
    }
}

void TEmbeddedObject::WriteGlyphTable(TStreamWriter &stream, const TFieldRecord &record) const
{
    // Every glyph is measured and checked before any is drawn.
    const TGlyphTable table = MeasureGlyphs(record);
    // Measuring and the pixel check both come before the first byte of the table is written.
    if (table.Pixels > MaxPageFilePixels)
        throw EPageFileRange(QStringLiteral("the glyph pictures of a live field"), table.Pixels);
    const TCellMetrics &h = table.H;
    const bool outline = Outline != 0;
    TKQColor color = FieldColor();
    const QColor back = ToQColor(color.GetBackColor());

    // The table header holds the glyph count, the shared height, ascent and descent, and a 16-bit
    // zero.
    stream.WriteU32(uint32_t(record.Glyphs.size()));
    stream.WriteU16(uint16_t(h.Height));
    stream.WriteU16(uint16_t(h.Ascent));
    stream.WriteU16(uint16_t(h.Descent));
    stream.WriteU16(0);

    for (size_t g = 0; g < record.Glyphs.size(); ++g) {
        const TGlyphText &glyph = record.Glyphs[g];
        const TGlyphBox &box = table.Boxes[g];
        stream.WriteU32(glyph.Code);
        stream.WriteU16(uint16_t(box.Advance));
        stream.WriteI16(int16_t(box.A));
        stream.WriteU16(uint16_t(box.Ink));
        stream.WriteI16(int16_t(box.C));
        // A glyph with no ink, or a font without height, gets its box but no picture.
        if (box.Ink == 0 || h.Height <= 0)
            continue;

        QImage picture(int(box.Ink), h.Height, QImage::Format_RGB32);
        picture.fill(back);
        {
            QPainter painter(&picture);
            painter.setFont(Font);
            // Starting at -A shifts the first character's left bearing out of the picture, so the
            // ink begins at x 0.
            int64_t x = -box.A;
            for (QChar ch : glyph.Text) {
                ch = Drawable(ch);
                TCellMetrics m;
                GetCharMetrics(cmABC | cmFontHeight, Font, ch, outline, m);
                if (IsDrawnCoord(x))  // else far outside the picture
                    color.DrawChar(painter, int(x), 0, ch, m, outline, OutlineColor);
                // The step matches the advance summed in MeasureGlyphs.
                x += m.Width + int64_t(CharSpace);
            }
        }
        WriteSignPicture(picture, stream, ColorType);
    }
}

void TEmbeddedObject::CheckRange() const
{
    Check16(Left, QStringLiteral("the left edge of a live field"));
    Check16(Top, QStringLiteral("the top of a live field"));
    Check16(Width, QStringLiteral("the width of a live field"));
    Check16(Height, QStringLiteral("the height of a live field"));
    Check16(CharSpace, QStringLiteral("the character spacing"));
}

void TEmbeddedObject::SaveToStream(TStreamWriter &stream, TGlyphTables *tables) const
{
    const TFieldRecord record = Record();
    if (!record.Tag)
        return;  // not a live field: nothing the sign could read
    // Each field record is preceded by a bKGD holding the field's own back colour, and followed by
    // its character spacing.
    WriteTag(stream, "bKGD");
    stream.WriteI32(BackColor());
    WriteRecord(stream, record, tables);
    stream.WriteU16(uint16_t(CharSpace));
}

TEmbeddedObject &TEmbeddedObjects::Add()
{
    Items.push_back(std::make_unique<TEmbeddedObject>());
    return *Items.back();
}

void TEmbeddedObjects::SaveToStream(TStreamWriter &stream)
{
    WriteTag(stream, "bKGD");
    stream.WriteI32(PageBackground);
    for (const auto &item : Items) {
        // Every field takes the page background before it is saved, so its colours and its table
        // key follow the current background.
        item->PageBackground = PageBackground;
        item->SaveToStream(stream, &Tables);
    }
}

// ---- Page export -----------------------------------------------------------

int ExportPageCount(const TKQEdit &edit)
{
    // In running mode the last page is left out of the count.
    return GetPageCount(edit, edit.TextInfo.Pages) - (edit.RunningMode ? 1 : 0);
}

QImage RenderExportPicture(TKQEdit &edit, int32_t page)
{
    QImage bitmap = NewPagePicture(edit);
    QPainter painter(&bitmap);
    // Selection and field cells are left out of the picture; ExportPage writes each field as a
    // record instead.
    edit.PaintPage(po::NoSelection | po::PageAtOrigin | po::NoFields, painter, page);
    return bitmap;
}

void CollectPageFields(TKQEdit &edit, int32_t page, TEmbeddedObjects &objects, int32_t colorType)
{
    // A page outside the text has no fields.
    if (page < 0 || page >= edit.TextInfo.Count())
        return;
    const TKQPageInfo &info = edit.TextInfo.Pages[size_t(page)];
    TKQCanvas canvas(edit);
    const std::function<void(const TKQLineState &, TKQCell, int64_t)> visit = [&](const TKQLineState &at,
                                                                                  TKQCell cell, int64_t top) {
        const TKQCell kind = CellKind(cell);
        const int index = int(CellValue(cell));
        const TKQObject *format = kind == kcTimeField   ? edit.TimeFormats.Find(index)
                                  : kind == kcTempField ? static_cast<const TKQObject *>(edit.TempFormats.Find(index))
                                  : kind == kcCountdown ? edit.DecounterList.Find(index)
                                                        : nullptr;
        // Only time, temperature and countdown cells whose format is found become fields.
        if (!format)
            return;
        canvas.SelectFont(at.Font);
        TCellMetrics m;
        edit.GetCellMetrics(cmABC | cmFontHeight, canvas.Font(), at.Outline != 0, m, cell);

        TEmbeddedObject &o = objects.Add();
        o.Format = format;
        // A field left of the page edge is placed at 0.
        o.Left = std::max(at.X, 0);
        // Where painting draws it (on a turned sign the line's measures are
        // those of turned characters, not of the field's font).
        o.Top = ClampCoord(top);
        o.Width = m.Width;
        o.Height = m.Height;
        // The custom colour's index is the low 15 bits of the colour; when no pair is found, a
        // default TKQTextColor supplies both colours.
        if (at.Color & kcCustomColor) {
            const TKQTextColor *pair = edit.TextColorList.Find(at.Color & 0x7FFF);
            const TKQTextColor fallback;
            o.ColorCode = CustomColorCode;
            o.CustomFore = (pair ? pair : &fallback)->Fore;
            o.CustomBack = (pair ? pair : &fallback)->Back;
        } else {
            o.ColorCode = at.Color;
        }
        o.PageBackground = objects.PageBackground;
        o.Font = canvas.Font();
        o.Outline = at.Outline;
        o.OutlineColor = at.OutlineColor;
        o.CharSpace = edit.CharSpace;
        o.ColorType = colorType;
    };
    // One walk over the page's lines meets every field where painting puts it.
    TKQLineState s;
    s.Options = po::PageAtOrigin;
    s.Page = page;
    s.AvailWidth = edit.GetAvailWidth(s);
    s.Visit = &visit;
    TKQCanvas walk(edit);
    s.Y = edit.GetFirstLineTop(s);
    for (int line = 0; line < info.Count(); ++line) {
        s.LineSpacing = edit.GetLineSpacing(s, line);
        edit.PrepareLine(s, line);
        edit.DrawLine(dlVisitCells, walk, s);
        // Y is summed in 64 bits and clamped, so a long page cannot overflow it.
        s.Y = ClampCoord(int64_t(s.Y) + s.Height + s.LineSpacing);
    }
}

int32_t DrawnPageRight(TKQEdit &edit, int32_t page)
{
    if (page < 0 || page >= edit.TextInfo.Count())
        return 0;
    int64_t right = 0;
    // A page too large to draw has no picture to look at; its send refuses it.
    if (PictureSizeAllowed(std::max(1, edit.PageWidth), std::max(1, edit.PageHeight))) {
        // The page is compared with the picture of a blank page (-1). Each row is scanned from the
        // right only down to the edge found so far: once right is 40, later rows look only at x of
        // 40 or more.
        const QImage drawn = RenderExportPicture(edit, page), blank = RenderExportPicture(edit, -1);
        for (int y = 0; y < drawn.height(); ++y) {
            const auto *a = reinterpret_cast<const QRgb *>(drawn.constScanLine(y));
            const auto *b = reinterpret_cast<const QRgb *>(blank.constScanLine(y));
            for (int x = drawn.width() - 1; x >= right; --x)
                if (a[x] != b[x]) {
                    right = x + 1;
                    break;
                }
        }
    }
    TEmbeddedObjects fields;
    CollectPageFields(edit, page, fields);
    // Fields also reach right; their widths come from the same walk CollectPageFields makes.
    for (const auto &field : fields.Items)
        right = std::max(right, int64_t(field->Left) + field->Width);
    return int32_t(std::min<int64_t>(right, INT32_MAX));
}

void ExportPage(TKQEdit &edit, int32_t page, TStreamWriter &stream, int32_t colorType)
{
    // Whatever the page file cannot hold is refused before anything is drawn.
    for (const auto &[size, what] : {std::pair{edit.PageWidth, QStringLiteral("the page width")},
                                     std::pair{edit.PageHeight, QStringLiteral("the page height")}})
        if (size < 1 || size > UINT16_MAX)
            throw EPageFileRange(what, size);
    if (!PictureSizeAllowed(edit.PageWidth, edit.PageHeight))
        throw EPageTooLarge(edit.PageWidth, edit.PageHeight);
    TEmbeddedObjects objects(edit.BackgroundColor);
    // The tables come back only from a page written whole, and the last
    // page's are no longer needed.
    if (edit.ExportGlyphTables)
        objects.Tables = std::move(*edit.ExportGlyphTables);
    edit.ExportGlyphTables.reset();
    CollectPageFields(edit, page, objects, colorType);
    // Every field's geometry is checked before any glyph is measured.
    for (const auto &item : objects.Items)
        item->CheckRange();
    // The pixel budget starts at the page area (100 x 40 gives 4000) and grows by each field's
    // glyph pixels, throwing as soon as it passes MaxPageFilePixels.
    int64_t pixels = int64_t(edit.PageWidth) * edit.PageHeight;
    for (const auto &item : objects.Items) {
        pixels += item->GlyphTablePixels(&objects.Tables);
        if (pixels > MaxPageFilePixels)
            throw EPageFileTooLarge(page);
    }
    const QImage picture = RenderExportPicture(edit, page);

    // Written in place; should a write still fail, the stream is cut back.
    const qsizetype start = stream.Position();
    // The reserve assumes 3 bits per pixel for the low colour types and 24 bits for the others,
    // plus 4096 bytes.
    stream.Reserve(pixels * (colorType < sctSingleColour8 ? 3 : 24) / 8 + 4096);
    try {
        WriteTag(stream, "BTMP");
        stream.WriteU32(0);
        stream.WriteU16(uint16_t(picture.width()));
        stream.WriteU16(uint16_t(picture.height()));
        WriteSignPicture(picture, stream, colorType);
        objects.SaveToStream(stream);
        WriteTag(stream, "FEND");
    } catch (...) {
        // The stream is cut back to where this page began, so no half-written page remains before
        // the rethrow.
        stream.Truncate(start);
        throw;
    }
    // Tables are kept only when another page follows; KeepUsed drops those this page did not use,
    // provided it used any.
    if (page + 1 < ExportPageCount(edit)) {
        objects.Tables.KeepUsed();
        edit.ExportGlyphTables = std::make_shared<TGlyphTables>(std::move(objects.Tables));
    }
}

QByteArray ExportPageFile(TKQEdit &edit, int32_t page, int32_t colorType)
{
    TStreamWriter body;
    ExportPage(edit, page, body, colorType);
    // ExportPage throws before the header is written, so a failing page produces no file.
    return MakePageFile(edit.PageWidth, edit.PageHeight, colorType, HasBackgroundPicture(edit), body.Data());
}

void TKQEdit::ExportPage(int32_t page, TStreamWriter &stream)
{
    ::ExportPage(*this, page, stream);
}
