// Field records of the sign page file: compiled formats, glyph tables and
// their pictures, read back through the test reader. Expected bytes are
// those the page file's layout gives for each field.
#include "textedit/embedded.h"

#include "foundation/common.h"
#include "foundation/fontfactory.h"
#include "foundation/signcolor.h"
#include "textedit/kqedit.h"
#include "textedit/kqobjs.h"
#include "tests/support/embreader.h"
#include "tests/support/testfont.h"

#include <gtest/gtest.h>

#include <QDate>

using testsupport::TEmbField;
using testsupport::TEmbPage;

namespace {

// The test font: 16 px high, ascent 12; "A" advance 8, ink 1..7 up to 10 px
// above the baseline; "H" advance 10, stems 1..3 and 7..9, bar 4..6 px up.
QFont TestFont()
{
    return MakeSignFont(testsupport::TestFontFamily(), 12);
}

// Characters go through uint8_t so that any code above 127 stays positive rather than
// sign-extending.
std::vector<uint32_t> CodesOf(const char *chars)
{
    std::vector<uint32_t> codes;
    for (const char *c = chars; *c; ++c)
        codes.push_back(uint8_t(*c));
    return codes;
}

// Writes the fields' entries as a page body does and reads them back.
TEmbPage WriteAndRead(TEmbeddedObjects &objects, int32_t colorType)
{
    TStreamWriter w;
    // SaveToStream writes only the field records. The FEND tag a page body ends with is appended
    // so that the reader knows where the records stop.
    objects.SaveToStream(w);
    w.Write("FEND", 4);
    TEmbPage page;
    testsupport::ReadEmbFields(w.Data(), uint32_t(colorType), page);
    return page;
}

// One field on a black page, red letters (colour code 0), the test font.
TEmbField ReadOne(const TKQObject &format, int32_t colorType = sctTriColour65536, int32_t charSpace = 0)
{
    TEmbeddedObjects objects(clBlack);
    TEmbeddedObject &o = objects.Add();
    o.Format = &format;
    o.Left = 3;
    // A top of -2 checks that negative positions are written as 16-bit two's complement (read back
    // as 0xFFFE).
    o.Top = -2;
    o.Width = 40;
    o.Height = 16;
    o.ColorCode = 0;
    o.Font = TestFont();
    o.CharSpace = charSpace;
    o.ColorType = colorType;
    const TEmbPage page = WriteAndRead(objects, colorType);
    EXPECT_EQ(page.Fields.size(), 1u);
    return page.Fields.at(0);
}

TDateTime Date(int y, int m, int d)
{
    return DateTimeFromQDateTime(QDateTime(QDate(y, m, d), QTime(0, 0)));
}

} // namespace

// ---- Time fields -----------------------------------------------------------

TEST(EmbFields, DefaultTimeFieldCompilesToTheSignTokensWithThirteenGlyphs)
{
    const TKQTimeFormat field;  // "yyyy/m/d h:nn"
    const TEmbField f = ReadOne(field);
    EXPECT_EQ(f.Tag, "TIME");
    // The blank between date and hour becomes code 0x80, the first literal text. Digits, "/" and
    // ":" are drawn from their own glyphs.
    EXPECT_EQ(f.Format, QByteArray("Y/m/d\x80h:n"));
    std::vector<uint32_t> codes = CodesOf("0123456789/:");
    // The glyph codes come in order: ten digits, "/", ":", and then the literals from 128 on,
    // which makes 13 glyphs for the default format.
    codes.push_back(128);
    EXPECT_EQ(f.Codes(), codes);
    // The literal blank: the blank's advance, all of it ink room.
    const testsupport::TEmbGlyph *blank = f.Glyph(128);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->Advance, 4);
    // A blank has no ink, so its bearings and ink width must still add up to its advance of 4.
    EXPECT_EQ(blank->A + blank->InkWidth + blank->C, blank->Advance);
}

TEST(EmbFields, CellPositionAndFontMetricsAreWrittenAsSixteenBitValues)
{
    const TKQTimeFormat field;
    const TEmbField f = ReadOne(field);
    EXPECT_EQ(f.Left, 3);
    EXPECT_EQ(f.Top, 0xFFFE);  // -2
    EXPECT_EQ(f.Width, 40);
    EXPECT_EQ(f.Height, 16);
    EXPECT_EQ(f.FontHeight, 16);
    EXPECT_EQ(f.Ascent, 12);
    EXPECT_EQ(f.Descent, 4);
    EXPECT_EQ(f.Reserved, 0);
    EXPECT_EQ(f.Background, uint32_t(clBlack));
}

TEST(EmbFields, TimeFormatTokensCompileByTheTable)
{
    struct Case {
        const char *Format;
        QByteArray Code;
    };
    // From this table: "d" to "d", "dd" to "D", "ddd" to "w", "dddd" to "W", and "m" to "mmmm" to
    // "m", "M", "e", "E". Each literal run gets its own code from 0x80 up, even when the text
    // repeats. With an am/pm marker, "hh" becomes "O" and "h" becomes "o", and the marker becomes
    // "p".
    const Case cases[] = {
        {"d dd ddd dddd", QByteArray("d\x80" "D\x81w\x82W")},
        {"DDDDDD", "W"},
        {"m/mm/mmm/mmmm", "m/M/e/E"},
        {"yy yyyy", "y\x80Y"},
        {"h:nn:ss", "h:n:s"},
        {"hh:n", "H:n"},
        {"o:nn", "o:n"},
        {"oo:nn", "O:n"},
        {"hh:nn ampm", "O:n\x80p"},
        {"h a/p", "o\x80p"},
        {"HH//MM", "H/M"},
    };
    for (const Case &c : cases) {
        TKQTimeFormat field;
        field.SetFormat(QString::fromLatin1(c.Format));
        TEmbeddedObject o;
        o.Format = &field;
        QStringList strings;
        QByteArray code;
        // CompileTimeFormat fills strings with the literal texts first, followed by the am text
        // and the pm text. It replaces their previous content on each call.
        o.CompileTimeFormat(strings, code);
        EXPECT_EQ(code, c.Code) << c.Format;
    }
}

TEST(EmbFields, AmPmKeepsTheCaseWrittenAndGivesTwelveHourTokens)
{
    TKQTimeFormat field;
    field.SetFormat(QStringLiteral("hh:nn AM/PM"));
    TEmbeddedObject o;
    o.Format = &field;
    QStringList strings;
    QByteArray code;
    o.CompileTimeFormat(strings, code);
    EXPECT_EQ(code, QByteArray("O:n\x80p"));
    // The marker's texts keep the case written in the format, so "AM/PM" gives "AM" and "PM".
    EXPECT_EQ(strings, QStringList({QStringLiteral(" "), QStringLiteral("AM"), QStringLiteral("PM")}));

    field.SetFormat(QStringLiteral("h:nn a/P"));
    o.CompileTimeFormat(strings, code);
    EXPECT_EQ(code, QByteArray("o:n\x80p"));
    EXPECT_EQ(strings.mid(1), QStringList({QStringLiteral("a"), QStringLiteral("P")}));

    // "ampm": the locale's texts.
    field.SetFormat(QStringLiteral("h:nn ampm"));
    o.CompileTimeFormat(strings, code);
    const TDateTimeFormatSettings &s = DateTimeFormatSettings(field.Locale());
    EXPECT_EQ(strings.mid(1), QStringList({s.TimeAMString, s.TimePMString}));

    // Without a marker: two empty texts.
    field.SetFormat(QStringLiteral("hh:nn"));
    o.CompileTimeFormat(strings, code);
    // "hh:nn" has no literal, and ":" has its own glyph, so only the two empty marker texts are
    // left.
    EXPECT_EQ(strings, QStringList({QString(), QString()}));
}

TEST(EmbFields, AmPmGlyphsFollowTheDigitsAndPrecedeTheLiterals)
{
    TKQTimeFormat field;
    field.SetFormat(QStringLiteral("hh:nn AM/PM"));
    const TEmbField f = ReadOne(field, sctTriColour65536, 0);
    // The marker adds glyphs "a" and "p" after "/" and ":", and before the literal at 128.
    std::vector<uint32_t> codes = CodesOf("0123456789/:ap");
    codes.push_back(128);
    EXPECT_EQ(f.Codes(), codes);
    // "AM": the advance of "A" and "M" together; the first character's bearing.
    const testsupport::TEmbGlyph *a = f.Glyph('a');
    ASSERT_NE(a, nullptr);
    // The "AM" glyph starts with the left bearing of "A" (1), and its advance exceeds the 8 of "A"
    // alone because "M" follows.
    EXPECT_EQ(a->A, 1);
    EXPECT_GT(a->Advance, 8);
}

TEST(EmbFields, NameTablesFollowTheLiterals)
{
    TKQTimeFormat field;
    field.Flags = 0;
    field.SetFormat(QStringLiteral("ddd dddd mmm mmmm"));
    const TEmbField f = ReadOne(field);
    std::vector<uint32_t> codes = CodesOf("0123456789/:");
    // The three blanks between the four names are literals 128 to 130.
    for (uint32_t i = 128; i <= 130; ++i)
        codes.push_back(i);
    // The day names take two blocks of seven codes, 208 and 216, and the month names two blocks of
    // twelve, 224 and 240. The block at 224 holds the short month names, as the later test shows.
    // In all, 12 + 3 + 7 + 7 + 12 + 12 = 53 glyphs.
    for (uint32_t first : {208u, 216u})
        for (uint32_t k = 0; k < 7; ++k)
            codes.push_back(first + k);
    for (uint32_t first : {224u, 240u})
        for (uint32_t k = 0; k < 12; ++k)
            codes.push_back(first + k);
    EXPECT_EQ(f.Codes(), codes);
    EXPECT_EQ(f.Glyphs.size(), 12u + 3u + 38u);
}

TEST(EmbFields, TimeFormatsTheSignCannotHoldAreRefused)
{
    // 255 one-letter tokens fit the count byte; 256 do not.
    QString fits = QStringLiteral("d");
    // "d" plus 127 "/d" is 255 characters, each one a token of its own.
    for (int i = 0; i < 127; ++i)
        fits += QStringLiteral("/d");
    ASSERT_EQ(fits.size(), 255);
    EXPECT_NO_THROW(CheckTimeFieldFormat(fits));
    EXPECT_THROW(CheckTimeFieldFormat(fits + QStringLiteral("/")), ETimeFormatTooLong);
    EXPECT_NO_THROW(CheckTimeFieldFormat(QStringLiteral("yyyy/m/d h:nn")));
    try {
        // The refusal carries a non-empty message for the user.
        CheckTimeFieldFormat(fits + QStringLiteral("/"));
    } catch (const ETimeFormatTooLong &e) {
        EXPECT_FALSE(e.Message().isEmpty());
    }
}

// ---- Sensor fields ---------------------------------------------------------

TEST(EmbFields, SensorFormatsCompileToDigitsDecimalsUnitAndSensor)
{
    struct Case {
        uint8_t Sensor, Flags, Unit;
        int32_t Digits, Decimals;
        const char *Code;
    };
    // The code is the digit count, the decimal count, a unit letter (C, F or K, or P for humidity,
    // uppercase when Flags is 1) and a sensor letter (T, H, D, W, S or P for sensors 0 to 5). A
    // 12-digit count is written in full, giving "120cT".
    const Case cases[] = {
        {0, 1, 0, 3, 0, "30CT"},  // the defaults
        {0, 0, 1, 2, 1, "21fT"},
        {0, 1, 2, 3, 0, "30KT"},
        {1, 1, 0, 3, 0, "30PH"},  // humidity: percent, whatever the unit
        {1, 0, 1, 2, 0, "20pH"},
        {2, 0, 0, 1, 2, "12cD"},
        {3, 1, 1, 3, 1, "31FW"},
        {4, 0, 0, 3, 0, "30cS"},
        {5, 0, 0, 3, 0, "30cP"},
        {0, 0, 0, 12, 0, "120cT"},
    };
    for (const Case &c : cases) {
        TKQTempFormat field;
        field.Sensor = c.Sensor;
        field.Flags = c.Flags;
        field.Unit = c.Unit;
        field.Digits = c.Digits;
        field.Decimals = c.Decimals;
        TEmbeddedObject o;
        o.Format = &field;
        QByteArray code;
        o.CompileTempFormat(code);
        EXPECT_EQ(code, QByteArray(c.Code)) << c.Code;
    }
}

TEST(EmbFields, SensorRecordCarriesSeventeenGlyphs)
{
    TKQTempFormat field;
    field.Digits = 2;
    field.Decimals = 1;
    field.Unit = 1;
    field.Flags = 0;
    const TEmbField f = ReadOne(field);
    EXPECT_EQ(f.Tag, "TMPR");
    EXPECT_EQ(f.Format, QByteArray("21fT"));
    // Ten digits followed by "?-.CFKP", seventeen glyphs in all.
    EXPECT_EQ(f.Codes(), CodesOf("0123456789?-.CFKP"));
    // "°C" is two characters: wider than "K" alone.
    EXPECT_GT(f.Glyph('C')->Advance, f.Glyph('K')->Advance);
}

// ---- Countdown fields ------------------------------------------------------

TEST(EmbFields, CountdownFormatCarriesTimeWidthUnitAndFlags)
{
    TKQDecounter field(Date(2026, 6, 1));
    ASSERT_EQ(field.CountTime, Date(2027, 1, 1));
    TEmbeddedObject o;
    o.Format = &field;
    QByteArray code;
    o.CompileCountdownFormat(code);
    // The format is the count time as day/month/year hours:minutes:seconds, then the width in hex
    // ("3"), the unit letter, and three flag letters. In the loop below, with Flags 0, all three
    // come out as "fzD".
    EXPECT_EQ(code, QByteArray("01/01/2027 00:00:00 3AFZD"));

    field.Width = 10;
    field.Unit = TKQDecounter::duHours;
    field.Flags = TKQDecounter::dfCountUp;
    field.CountTime = DateTimeFromQDateTime(QDateTime(QDate(2030, 12, 24), QTime(18, 5, 9)));
    o.CompileCountdownFormat(code);
    // With width 10 ("A" in hex) and a count-up flag, the unit letter is lowercase "h" and the
    // direction letter turns from "D" to "U".
    EXPECT_EQ(code, QByteArray("24/12/2030 18:05:09 AhfzU"));

    field.Width = 255;
    field.Unit = TKQDecounter::duCustom;
    field.Flags = TKQDecounter::dfShowUnit | TKQDecounter::dfLeadingZeros;
    field.Origin = 500;
    field.Step = -2;
    field.Interval = 60;
    o.CompileCountdownFormat(code);
    // Width 255 is "FF". With leading zeros set, "z" becomes "Z". A custom unit appends its
    // origin, step and interval as decimal numbers.
    EXPECT_EQ(code, QByteArray("24/12/2030 18:05:09 FFXfZD 500 -2 60"));

    const char units[] = "dhmsuvwxayz";
    field.Flags = 0;
    field.Width = 3;
    // Each non-custom unit has its letter in units, indexed by the unit value, and with Flags 0 it
    // is lowercase. The custom unit is skipped because it appends three more numbers.
    for (uint8_t u = 0; u <= TKQDecounter::duDHMS; ++u) {
        if (u == TKQDecounter::duCustom)
            continue;
        field.Unit = u;
        o.CompileCountdownFormat(code);
        EXPECT_EQ(code.right(6), QByteArray(" 3") + units[u] + "fzD") << int(u);
    }
}

TEST(EmbFields, CountdownGlyphsUseTheUnitWords)
{
    TKQDecounter field(Date(2026, 6, 1));
    field.Width = 10;
    const TEmbField f = ReadOne(field);
    EXPECT_EQ(f.Tag, "DECN");
    // Position 19 is the blank after the date and time, followed by the width 10 in hex and the
    // unit letter.
    EXPECT_EQ(f.Format.mid(19, 3), QByteArray(" AA"));
    // The uppercase letters D, H, M and S take the singular unit words and the lowercase ones the
    // plural words, as the own-words tests show with "D".
    EXPECT_EQ(f.Codes(), CodesOf("0123456789-DHMSdhms: "));
    // " days" is " day" and one more character.
    EXPECT_GT(f.Glyph('d')->Advance, f.Glyph('D')->Advance);
    EXPECT_EQ(f.Glyph(' ')->Advance, 4);
}

// The glyph of a text of several characters holds the spacing between them:
// own words "AH" with a spacing of 2 (A: advance 8, ink 1..7; H: advance 10).
TEST(EmbFields, GlyphOfSeveralCharactersIncludesTheCharacterSpacing)
{
    TKQDecounter field(Date(2026, 6, 1));
    field.Flags |= TKQDecounter::dfOwnWords;
    field.Singular[0] = QStringLiteral("AH");
    field.Plural[0] = QStringLiteral("HA");
    for (int32_t type : {int32_t(sctTriColour), int32_t(sctTriColour65536)}) {
        const TEmbField f = ReadOne(field, type, 2);
        EXPECT_EQ(f.CharSpace, 2);
        const testsupport::TEmbGlyph *g = f.Glyph('D');
        ASSERT_NE(g, nullptr);
        // "AH" with a spacing of 2: advance 8, plus 2, plus 10, giving 20. The left bearing of "A"
        // and the right bearing of "H" are each 1, so the ink spans 20 - 1 - 1 = 18 columns.
        EXPECT_EQ(g->Advance, 8 + 2 + 10);
        EXPECT_EQ(g->A, 1);
        EXPECT_EQ(g->C, 1);
        EXPECT_EQ(g->InkWidth, 18);
        ASSERT_EQ(g->Picture.size(), QSize(18, 16));
        const QRgb red = qRgb(255, 0, 0), black = qRgb(0, 0, 0);
        // Row 5 (7 px above the baseline): both of A's columns, both stems of H.
        EXPECT_EQ(g->Picture.pixel(0, 5), red);
        EXPECT_EQ(g->Picture.pixel(5, 5), red);
        EXPECT_EQ(g->Picture.pixel(6, 5), black);
        EXPECT_EQ(g->Picture.pixel(9, 5), black);   // the spacing
        EXPECT_EQ(g->Picture.pixel(10, 5), red);    // H's left stem
        EXPECT_EQ(g->Picture.pixel(13, 5), black);
        EXPECT_EQ(g->Picture.pixel(16, 5), red);    // H's right stem, kept
        EXPECT_EQ(g->Picture.pixel(17, 5), red);
        EXPECT_EQ(g->Picture.pixel(0, 0), black);   // above the ink
    }
}

TEST(EmbFields, TextWithoutInkGivesAnEmptyPicture)
{
    TKQDecounter field(Date(2026, 6, 1));
    field.Flags |= TKQDecounter::dfOwnWords;  // own words left empty
    // With dfOwnWords set and no words given, every unit glyph is the measure of an empty text.
    const TEmbField f = ReadOne(field);
    const testsupport::TEmbGlyph *g = f.Glyph('M');
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Advance, 0);
    EXPECT_EQ(g->InkWidth, 0);
    EXPECT_TRUE(g->Picture.isNull());
    // With no ink, the bearings add up to the advance of 0, and no picture is stored.
    EXPECT_EQ(g->A + g->C, 0);
}

// ---- Colours and encodings -------------------------------------------------

TEST(EmbFields, CustomPairColoursTheGlyphsAndTheBackground)
{
    TKQDecounter field(Date(2026, 6, 1));
    field.Flags |= TKQDecounter::dfOwnWords;
    field.Singular[0] = QStringLiteral("H");
    TEmbeddedObjects objects(clBlack);
    TEmbeddedObject &o = objects.Add();
    o.Format = &field;
    // Code 26 selects the custom pair: CustomFore for the ink, CustomBack for the cell.
    o.ColorCode = 26;
    o.CustomFore = clLime;
    o.CustomBack = clBlue;
    o.Font = TestFont();
    o.ColorType = sctTriColour65536;
    const TEmbPage page = WriteAndRead(objects, sctTriColour65536);
    ASSERT_EQ(page.Fields.size(), 1u);
    const TEmbField &f = page.Fields[0];
    EXPECT_EQ(page.Background, uint32_t(clBlack));
    EXPECT_EQ(f.Background, uint32_t(clBlue));
    const QImage &h = f.Glyph('D')->Picture;
    // The "H" glyph is cropped to its ink, 10 - 1 - 1 = 8 columns.
    ASSERT_EQ(h.width(), 8);
    EXPECT_EQ(h.pixel(0, 5), qRgb(0, 255, 0));  // left stem
    // Unlit pixels inside the glyph take the pair's back colour, not the page's black.
    EXPECT_EQ(h.pixel(3, 5), qRgb(0, 0, 255));  // between the stems, above the bar
}

TEST(EmbFields, ColourTypesBelowThreeWritePlanesAndTheOthersPixelRows)
{
    TKQDecounter field(Date(2026, 6, 1));
    field.Flags |= TKQDecounter::dfOwnWords;
    field.Singular[0] = QStringLiteral("H");
    for (int32_t type = 0; type < SignColorTypeCount; ++type) {
        TEmbeddedObjects objects(clBlack);
        TEmbeddedObject &o = objects.Add();
        o.Format = &field;
        o.ColorCode = 0;  // red: a colour of every type
        o.Font = TestFont();
        o.ColorType = type;
        TStreamWriter w;
        objects.SaveToStream(w);
        w.Write("FEND", 4);
        TEmbPage page;
        // Read with the other encoding the record cannot end where it should.
        testsupport::ReadEmbFields(w.Data(), uint32_t(type), page);
        // 8 is one of the pixel-row types and 0 one of the plane types. Reading with the encoding
        // of the other group misreads the picture sizes, and the reader throws.
        const uint32_t other = type < 3 ? 8 : 0;
        TEmbPage wrong;
        EXPECT_ANY_THROW(testsupport::ReadEmbFields(w.Data(), other, wrong)) << type;
        const QImage &h = page.Fields.at(0).Glyph('D')->Picture;
        ASSERT_EQ(h.width(), 8) << type;
        EXPECT_EQ(h.pixel(0, 5), qRgb(255, 0, 0)) << type;
        EXPECT_EQ(h.pixel(3, 5), qRgb(0, 0, 0)) << type;
    }
}

// ---- File wrapper and names ------------------------------------------------

TEST(EmbFile, HeaderAndCompressedBody)
{
    // A 2×1 body has three planes of one row, each one byte wide, hence three bytes.
    const QByteArray body = QByteArray("BTMP") + QByteArray(4, 0) + QByteArray("\x02\x00\x01\x00", 4) +
                            QByteArray(3, '\x80') + QByteArray("bKGD") + QByteArray("\x11\x22\x33\x00", 4) +
                            QByteArray("FEND");
    // MakePageFile writes its first two arguments as little-endian u16 after the signature, then
    // the third as a u32 and the flag as a u32 (1 or 0). The body follows as raw deflate data,
    // which InflateRawBytes undoes.
    const QByteArray file = MakePageFile(0x1234, 0x0040, 2, true, body);
    const QByteArray header("\x8B" "EMB\r\n\x1A\n"
                            "\x00\x00\x33\x01"
                            "\x34\x12\x40\x00"
                            "\x02\x00\x00\x00"
                            "\x01\x00\x00\x00",
                            24);
    EXPECT_EQ(file.left(24), header);
    EXPECT_EQ(testsupport::InflateRawBytes(file.mid(24)), body);
    EXPECT_EQ(MakePageFile(8, 8, 5, false, body).mid(20, 4), QByteArray(4, 0));
}

TEST(EmbFile, PageFileNames)
{
    // Page names are the index padded to four digits. Source names join two four-digit numbers.
    EXPECT_EQ(PageFileName(0), QStringLiteral("0000.emb"));
    EXPECT_EQ(PageFileName(12), QStringLiteral("0012.emb"));
    EXPECT_EQ(SourcePageFileName(2, 0), QStringLiteral("00020000.emb"));
    EXPECT_EQ(SourcePageFileName(13, 7), QStringLiteral("00130007.emb"));
}

TEST(EmbFile, PalettedTypesWriteTheirPaletteColours)
{
    QImage image(2, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(123, 45, 67));
    image.setPixel(1, 0, qRgb(255, 0, 0));
    for (int32_t type : {3, 4, 5, 8}) {
        TStreamWriter w;
        // Types 3, 4, 5 and 8 write three bytes per pixel, so two pixels make six bytes.
        WriteSignPicture(image, w, type);
        ASSERT_EQ(w.Data().size(), 6) << type;
        const auto *b = reinterpret_cast<const uint8_t *>(w.Data().constData());
        const TColor first = RGBColor(b[0], b[1], b[2]);
        const auto &palette = SignPalette(type);
        const bool inPalette = std::find(palette.begin(), palette.end(), first) != palette.end();
        // For types whose pixel format is 8, a colour is written as a palette entry. For the
        // others it is written unchanged. Red is expected unchanged in every type.
        if (GetSignPixelFormat(type) == 8)
            EXPECT_TRUE(inPalette) << type;
        else
            EXPECT_EQ(first, RGBColor(123, 45, 67)) << type;
        EXPECT_EQ(RGBColor(b[3], b[4], b[5]), clRed) << type;
    }
}

TEST(EmbFields, NegativeSpacingThatLeavesNoInkGivesAnEmptyPicture)
{
    TKQDecounter field(Date(2026, 6, 1));
    field.Flags |= TKQDecounter::dfOwnWords;
    field.Singular[0] = QStringLiteral("AH");
    // A spacing of -20 makes the advance of "AH" 8 - 20 + 10 = -2, written as 16 bits, hence the
    // int16_t reads.
    const TEmbField f = ReadOne(field, sctTriColour65536, -20);
    const testsupport::TEmbGlyph *g = f.Glyph('D');
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(int16_t(g->Advance), 8 - 20 + 10);
    EXPECT_EQ(g->A, 1);
    EXPECT_EQ(g->InkWidth, 0);
    // With no ink, A (1) plus C (-3) still adds up to the advance of -2.
    EXPECT_EQ(g->A + g->C, int16_t(g->Advance));
    EXPECT_TRUE(g->Picture.isNull());
}

// In the sign test font every character it lacks measures 8 px, a blank 4:
// the glyphs of several characters take the spacing between them as well.
TEST(EmbFields, UnitAndNameGlyphsSpanTheirSpacing)
{
    const QFont sign = MakeSignFont(testsupport::TestSignFontFamily(), 12);
    auto glyphs = [&](const TKQObject &format) {
        TEmbeddedObjects objects(clBlack);
        TEmbeddedObject &o = objects.Add();
        o.Format = &format;
        o.Font = sign;
        o.CharSpace = 3;
        o.ColorType = sctTriColour;
        return WriteAndRead(objects, sctTriColour).Fields.at(0);
    };
    const TEmbField sensor = glyphs(TKQTempFormat());
    // The sign test font measures each character it lacks at 8 px and a blank at 4 px. "°C" is
    // therefore 8 + 3 + 8 with the spacing of 3, while "K" alone is 8.
    EXPECT_EQ(sensor.Glyph('C')->Advance, 8 + 3 + 8);  // "°C"
    EXPECT_EQ(sensor.Glyph('K')->Advance, 8);
    const TEmbField countdown = glyphs(TKQDecounter(Date(2026, 6, 1)));
    // " days" is one blank and four letters, with four spacings between its five characters: 4 +
    // 32 + 12 = 48.
    EXPECT_EQ(countdown.Glyph('d')->Advance, 4 + 4 * 8 + 4 * 3);  // " days"
    TKQTimeFormat time;
    time.SetFormat(QStringLiteral("mmm hh:nn AM/PM"));
    const TEmbField t = glyphs(time);
    EXPECT_EQ(t.Glyph('a')->Advance, 8 + 3 + 8);  // "AM"
    const QString may = DateTimeFormatSettings(time.Locale()).ShortMonthNames[4];
    // Index 4 of the short month names sits at glyph code 228. A name of n characters measures 8n
    // plus 3(n - 1) for the spacing.
    EXPECT_EQ(t.Glyph(224 + 4)->Advance, 8 * int(may.size()) + 3 * int(may.size() - 1));
    EXPECT_EQ(t.Glyph(224 + 4)->InkWidth + t.Glyph(224 + 4)->A + t.Glyph(224 + 4)->C,
              t.Glyph(224 + 4)->Advance);
}

// A field that fills its line, followed by a tab with no room left after the
// character spacing: the tab starts the next line and the field stays shown
// and sent.
TEST(EmbFields, AFieldBeforeATabThatStartsTheNextLineIsSent)
{
    TKQEdit e;
    e.FontList[0] = TKQFont(testsupport::TestFontFamily(), 1, 0, 12);
    e.SelectedFont = e.FontList[0];
    e.PageWidth = 1000;
    e.CharSpace = 1;
    e.InsertTempField(TKQTempFormat());
    e.Reformat();
    // The sensor field alone is measured first on a wide page. The page is then narrowed to
    // exactly that width.
    const int32_t fieldWidth = e.TextInfo.Pages[0].Lines[0].Width;
    ASSERT_GT(fieldWidth, 0);
    e.PutInGap(kcTab);
    e.InsertChars(QStringLiteral("A"));
    // Once the spacing after the field is counted, the tab has no room left, so the tab moves to
    // the next line.
    e.PageWidth = fieldWidth;
    e.Reformat();
    ASSERT_GE(e.TextInfo.Pages[0].Count(), 2);
    EXPECT_EQ(e.TextInfo.Pages[0].Lines[0].CellCount, 1);  // the field alone
    TEmbeddedObjects objects;
    CollectPageFields(e, 0, objects, SignColorType);
    // The field stays the only cell of the first line and is still collected for sending.
    EXPECT_EQ(objects.Count(), 1);
}
