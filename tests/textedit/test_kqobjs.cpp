// Text objects, their counted list records, and the live fields' texts,
// widths and drawing.
#include "textedit/kqobjs.h"

#include "foundation/common.h"
#include "foundation/fontfactory.h"
#include "foundation/streamstr.h"
#include "tests/support/testfont.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QPainter>
#include <QScopeGuard>
#include <functional>
#include <limits>

namespace {

// The sign test font: every glyph it lacks (digits, "?", "-", ":", "/", "°")
// measures 8 pixels; a blank 4, "." 4.
QFont SignTestFont()
{
    // Every width in FieldWidths depends on this family at 12 points measuring as described above,
    // which is why that test asserts two widths before using them.
    return MakeSignFont(testsupport::TestSignFontFamily(), 12);
}

// Saves the list, loads the bytes into a fresh list of the same type with the same Version, and
// returns the loaded copy for comparison.
template <class List>
List RoundTrip(const List &list, int32_t version = 1)
{
    List copy;
    copy.Version = version;
    // Writer and reader need the same version because the version changes the record layout. The
    // caller's list is left at that version afterwards.
    const_cast<List &>(list).Version = version;
    TStreamWriter w;
    list.SaveToStream(w);
    TBoundedReader r(w.Data());
    copy.LoadFromStream(r);
    // Ending exactly at the end shows the load read every byte the save wrote, no more and no
    // fewer.
    EXPECT_TRUE(r.AtEnd());
    return copy;
}

// Tests compare a canvas with a fresh image of the same colour to prove a call drew nothing.
QImage SolidImage(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Restores the global TimeFieldLocale on destruction, so a test that switches it leaves it as
// found, even when an assertion ends the test early.
struct LocaleGuard {
    int32_t Saved = TimeFieldLocale;
    ~LocaleGuard() { TimeFieldLocale = Saved; }
};

} // namespace

// ---- Fonts, colour pairs, paragraph formats --------------------------------

TEST(KQObjs, FontNamesDifferingInCaseAreDifferentFonts)
{
    TKQFontList list;
    // FindOrAdd returns the index of an equal font or appends the font and returns its new index.
    EXPECT_EQ(list.FindOrAdd(TKQFont(QStringLiteral("Arial"), 1, 0, 10)), 0);
    // Names compare case-sensitively, so "arial" becomes a second entry.
    EXPECT_EQ(list.FindOrAdd(TKQFont(QStringLiteral("arial"), 1, 0, 10)), 1);
    EXPECT_EQ(list.FindOrAdd(TKQFont(QStringLiteral("Arial"), 1, 0, 10)), 0);
    // The second value, the style bits and the size each tell fonts apart: changing any one adds
    // entries 2, 3 and 4.
    EXPECT_EQ(list.FindOrAdd(TKQFont(QStringLiteral("Arial"), 134, 0, 10)), 2);
    EXPECT_EQ(list.FindOrAdd(TKQFont(QStringLiteral("Arial"), 1, 1, 10)), 3);
    EXPECT_EQ(list.FindOrAdd(TKQFont(QStringLiteral("Arial"), 1, 0, 11)), 4);
    EXPECT_EQ(list.Count(), 5);
    // IndexOf only searches: an unseen case form gives -1 and adds nothing.
    EXPECT_EQ(list.IndexOf(TKQFont(QStringLiteral("ARIAL"), 1, 0, 10)), -1);

    // A platform font: name, style and size.
    const QFont f = TKQFont(QStringLiteral("arial"), 1, fsBold | fsItalic, 10).ToQFont();
    EXPECT_EQ(TKQFont(f).Name, QStringLiteral("arial"));
    EXPECT_EQ(TKQFont(f).Style, fsBold | fsItalic);
    // ASSERT stops at the first point size that does not survive the trip through a QFont.
    for (int points = 1; points <= 72; ++points)
        ASSERT_EQ(TKQFont(MakeSignFont(QStringLiteral("X"), points)).Size, points);
    // Looking up a QFont finds entry 1, the lower-case name, not entry 0.
    EXPECT_EQ(list.IndexOf(TKQFont(QStringLiteral("arial"), 1, 0, 10).ToQFont()), 1);
}

TEST(KQObjs, FontRecords)
{
    TKQFontList list;
    list.Add(TKQFont(QStringLiteral("Times New Roman"), 1, 0, 8));
    list.Add(TKQFont(QStringLiteral("JVT 7x5"), 0, fsUnderline | fsStrikeOut, -12));
    TStreamWriter w;
    list.SaveToStream(w);
    EXPECT_EQ(w.Data().left(4), testsupport::fromHex("02 00 00 00"));
    // A font record is a length byte (15) and that many name bytes, then one byte each for the
    // second value and the style, and four little-endian bytes for the size, 8.
    EXPECT_EQ(w.Data().mid(4, 1 + 15 + 6),
              QByteArray("\x0FTimes New Roman\x01\x00\x08\x00\x00\x00", 22));
    const TKQFontList copy = RoundTrip(list);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_TRUE(copy[1].Equals(list[1]));

    // A zero-length name reads as an empty name.
    TKQFont f;
    // A length byte of 0 reads no name bytes; the bytes after it fill the other fields, the last
    // four giving size 9.
    TBoundedReader r(testsupport::fromHex("00 01 02 09 00 00 00"));
    f.LoadFromStream(r);
    EXPECT_TRUE(f.Name.isEmpty());
    EXPECT_EQ(f.Size, 9);
}

TEST(KQObjs, ListLoadIsBoundedAndKeepsTheOldItemsOnError)
{
    TKQTextColorList list;
    list.Add(TKQTextColor(clYellow, clBlue));
    // A count far above the bytes left fails before anything is made.
    TBoundedReader huge(testsupport::fromHex("FF FF FF 0F 01 00 00 00 02 00 00 00"));
    EXPECT_THROW(list.LoadFromStream(huge), EStreamError);
    // A record cut short.
    TBoundedReader cut(testsupport::fromHex("02 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04"));
    EXPECT_THROW(list.LoadFromStream(cut), EStreamError);
    // Both failed loads left the list as it was: the one yellow-on-blue pair added first.
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0].Fore, clYellow);

    const TKQTextColorList copy = RoundTrip(list);
    ASSERT_EQ(copy.Count(), 1);
    EXPECT_TRUE(copy[0].Equals(TKQTextColor(clYellow, clBlue)));
    EXPECT_EQ(TKQTextColor().Fore, clRed);
    EXPECT_EQ(TKQTextColor().Back, clBlack);
}

TEST(KQObjs, ParagraphFormatFirstValueIsNeitherComparedNorCopied)
{
    TKQParaFormats list;
    // Three little-endian 32-bit values: 7 goes to Value0, 8 and 0x10 = 16 to FirstIndent and
    // LeftIndent.
    TBoundedReader r(testsupport::fromHex("01 00 00 00  07 00 00 00 08 00 00 00 10 00 00 00"));
    list.LoadFromStream(r);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0].Value0, 7);
    EXPECT_TRUE(list[0].Equals(TKQParaFormat(8, 16)));

    TKQParaFormats editor;
    // FindOrAdd does not match the AddNew entry at 0, so the loaded format is appended at 1.
    editor.AddNew();
    const int i = editor.FindOrAdd(list[0]);
    EXPECT_EQ(i, 1);
    // The appended copy has Value0 0, not the 7 it came from, while both indents are copied.
    EXPECT_EQ(editor[i].Value0, 0);
    EXPECT_EQ(editor[i].FirstIndent, 8);
    EXPECT_EQ(editor[i].LeftIndent, 16);
    EXPECT_EQ(editor.FindOrAdd(TKQParaFormat(8, 16)), 1);
}

TEST(KQObjs, MemoryStreamWritesOnlyWhatFits)
{
    char block[10] = {};
    TKQMemoryStream s(block, sizeof block);
    s.SetPosition(8);
    // Write stores only what fits, 'a' and 'b', returns that count and stops at the end; a write
    // at the end returns 0.
    EXPECT_EQ(s.Write("abcde", 5), 2);
    EXPECT_EQ(s.Position(), 10);
    EXPECT_EQ(block[8], 'a');
    EXPECT_EQ(block[9], 'b');
    EXPECT_EQ(s.Write("x", 1), 0);
    s.SetPosition(7);
    char out[5] = {};
    // Reading 5 from position 7 returns 3 bytes: block[7], still zero, then 'a' and 'b', so out[1]
    // is 'a'.
    EXPECT_EQ(s.Read(out, 5), 3);
    EXPECT_EQ(out[1], 'a');
}

// ---- Pictures --------------------------------------------------------------

TEST(KQObjs, SamePictureIsStoredOnce)
{
    TKQBitmapList list;
    const QImage red = SolidImage(6, 4, Qt::red);
    // Pictures match by content: a separately built red 6 by 4 image finds index 0.
    EXPECT_EQ(list.FindOrAdd(TKQBitmap(red)), 0);
    EXPECT_EQ(list.FindOrAdd(TKQBitmap(SolidImage(6, 4, Qt::red))), 0);
    EXPECT_EQ(list.IndexOf(red), 0);
    EXPECT_EQ(list.FindOrAdd(TKQBitmap(SolidImage(6, 4, Qt::green))), 1);
    EXPECT_EQ(list.Count(), 2);

    // Every field starts at 9 so the checks show GetMetrics overwrote all seven: width 6 all in B,
    // height 4 from the picture, zero ascent and descent.
    TCellMetrics m{9, 9, 9, 9, 9, 9, 9};
    list.GetMetrics(cmABC | cmFontHeight, QFont(), true, m, 0);
    EXPECT_EQ(m.Width, 6);
    EXPECT_EQ(m.A, 0);
    EXPECT_EQ(m.B, 6);
    EXPECT_EQ(m.C, 0);
    EXPECT_EQ(m.Height, 4);
    EXPECT_EQ(m.Ascent, 0);
    EXPECT_EQ(m.Descent, 0);
    EXPECT_EQ(list[0].GetBitmap().pixel(2, 2), QColor(Qt::red).rgb());

    const TKQBitmapList copy = RoundTrip(list);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_TRUE(copy[1].Equals(list[1]));
}

TEST(KQObjs, PictureBytesFollowTheSignColourType)
{
    const QImage image = SolidImage(3, 2, Qt::yellow);
    // SetBitmap's second value picks the depth written, read at BMP header byte 28: types 1 and 4
    // give 8 bits per pixel, 5 and 8 give 24.
    for (auto [type, bits] : {std::pair{1, 8}, std::pair{4, 8}, std::pair{5, 24}, std::pair{8, 24}}) {
        TKQBitmap b;
        b.SetBitmap(image, type);
        ASSERT_GE(b.Data.size(), 54) << type;
        EXPECT_EQ(b.Data.left(2), QByteArray("BM"));
        EXPECT_EQ(uint8_t(b.Data[28]), bits) << type;
        EXPECT_EQ(b.GetBitmap().pixel(1, 1), QColor(Qt::yellow).rgb()) << type;
    }
    // Row padding is written as zeros, so equal pictures give equal bytes.
    TKQBitmap odd;
    odd.SetBitmap(SolidImage(5, 3, Qt::red), 1);
    // The offset of the pixel rows is read from header bytes 10 and 11.
    const int offset = uint8_t(odd.Data[10]) | uint8_t(odd.Data[11]) << 8;
    // At 8 bits a 5-pixel row is padded to 8 bytes, as BMP rows are multiples of 4; three rows
    // give offset + 24, and bytes 5 to 7 of each row must be zero.
    ASSERT_EQ(odd.Data.size(), offset + 3 * 8);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(odd.Data.mid(offset + row * 8 + 5, 3), QByteArray(3, '\0')) << row;
}

TEST(KQObjs, PictureHeadersAreChecked)
{
    TKQBitmapList list;
    TKQBitmap topDown(SolidImage(7, 5, Qt::blue));
    // Make the height negative (a top-down BMP).
    const int32_t negative = -5;
    // Bytes 22 to 25 of a BMP hold the height; GetMetrics below still reports 5.
    topDown.Data.replace(22, 4, reinterpret_cast<const char *>(&negative), 4);
    list.Add(topDown);
    TKQBitmap cut;
    // 25 bytes keep only three of the four height bytes.
    cut.Data = topDown.Data.left(25);  // width and height bytes not whole
    list.Add(cut);
    list.Add(TKQBitmap());

    TCellMetrics m;
    list.GetMetrics(cmWidth | cmFontHeight, QFont(), false, m, 0);
    EXPECT_EQ(m.Width, 7);
    EXPECT_EQ(m.Height, 5);
    // The cut picture, the empty one, and indices 3 and -1 outside the list all overwrite the 1s
    // with zero width and height.
    for (int index : {1, 2, 3, -1}) {
        TCellMetrics z{1, 1, 1, 1, 1, 1, 1};
        list.GetMetrics(cmABC | cmFontHeight, QFont(), false, z, index);
        EXPECT_EQ(z.Width, 0) << index;
        EXPECT_EQ(z.Height, 0) << index;
    }
    // Drawing what cannot be read, or an index outside the list, draws nothing.
    QImage canvas = SolidImage(10, 10, Qt::black);
    {
        QPainter p(&canvas);
        for (int index : {1, 2, 3, 99})
            list.Draw(p, 0, 0, false, m, index, 0);
    }
    EXPECT_TRUE(canvas == SolidImage(10, 10, Qt::black));
}

TEST(KQObjs, PictureRecords)
{
    // Skip 12: the size stands 12 bytes further on.
    TKQBitmap b;
    TBoundedReader r(QByteArray::fromHex("0C000000") + QByteArray(12, 'x') +
                     QByteArray::fromHex("03000000") + QByteArray("abc") + QByteArray("rest"));
    b.LoadFromStream(r);
    EXPECT_EQ(b.Data, QByteArray("abc"));
    EXPECT_EQ(r.Remaining(), 4);

    // Skip or size beyond the bytes left fail before allocating.
    TBoundedReader farSkip(QByteArray::fromHex("FFFFFF7F03000000616263"));
    EXPECT_THROW(b.LoadFromStream(farSkip), EStreamError);
    TBoundedReader farSize(QByteArray::fromHex("00000000FFFFFFFF616263"));
    EXPECT_THROW(b.LoadFromStream(farSize), EStreamError);

    TStreamWriter w;
    b.SaveToStream(w);
    EXPECT_EQ(w.Data(), QByteArray::fromHex("0000000003000000616263"));
}

TEST(KQObjs, PictureDrawingInvertsWithTheColour)
{
    TKQBitmapList list;
    TKQBitmap picture;
    picture.SetBitmap(SolidImage(2, 2, Qt::red), 8);
    list.Add(picture);
    TKQColor color;
    // The list draws with the TKQColor it points at; Inverse set before the second draw changes
    // the colours drawn.
    list.DrawColor = &color;
    QImage canvas = SolidImage(4, 4, Qt::black);
    TCellMetrics m;
    {
        QPainter p(&canvas);
        list.Draw(p, 1, 0, false, m, 0, 1);
        color.Inverse = true;
        list.Draw(p, 2, 0, false, m, 0, 2);
    }
    // Red stays at (1,1) from the first draw; the inverted draw leaves cyan, red with every
    // channel inverted, at (3,3); (0,0) is never painted.
    EXPECT_EQ(canvas.pixel(1, 1), QColor(Qt::red).rgb());
    EXPECT_EQ(canvas.pixel(3, 3), QColor(Qt::cyan).rgb());
    EXPECT_EQ(canvas.pixel(0, 0), QColor(Qt::black).rgb());
}

// ---- Live field records ----------------------------------------------------

TEST(KQObjs, FieldRecords)
{
    // Time: u32 flags, the format cleaned again when read.
    TKQTimeFormats times;
    // Count 1, flags 0, then a format of length 8; reading quotes the plain word "Uur " just as
    // SetFormat does.
    TBoundedReader tr(QByteArray::fromHex("01000000" "00000000") + QByteArray("\x08" "Uur hh:n", 9));
    times.LoadFromStream(tr);
    ASSERT_EQ(times.Count(), 1);
    EXPECT_EQ(times[0].Flags, 0u);
    EXPECT_EQ(times[0].Format, QStringLiteral("'Uur 'hh:n"));
    TKQTimeFormat t;
    EXPECT_EQ(t.Format, QStringLiteral("yyyy/m/d' 'h:nn"));
    EXPECT_EQ(t.Flags, 1u);
    t.SetFormat(QStringLiteral("Uur hh:nn"));
    EXPECT_EQ(t.Format, QStringLiteral("'Uur 'hh:nn"));
    times.Add(t);
    const TKQTimeFormats timesCopy = RoundTrip(times);
    EXPECT_TRUE(timesCopy[1].Equals(t));

    // Sensor: version 0 has no sensor kind; the reader takes bytes 0 and 4 to 6.
    TKQTempFormats temps;
    temps.Version = 0;
    // The FF bytes at offsets 1 and 2 feed none of the fields checked below.
    TBoundedReader v0(testsupport::fromHex("01000000 00 FF FF 00 01 02 01"));
    temps.LoadFromStream(v0);
    ASSERT_EQ(temps.Count(), 1);
    EXPECT_EQ(temps[0].Flags, 0);
    EXPECT_EQ(temps[0].Unit, 1);
    EXPECT_EQ(temps[0].Digits, 2);
    EXPECT_EQ(temps[0].Decimals, 1);
    EXPECT_EQ(temps[0].Sensor, 0);
    TKQTempFormat humidity;
    humidity.Sensor = 1;
    humidity.Unit = 2;
    humidity.Digits = 4;
    temps.Add(humidity);
    TStreamWriter w;
    temps.Version = 1;
    temps.SaveToStream(w);
    // At version 1 each record is 11 bytes, so the second record starts at 4 + 11 and is compared
    // byte for byte.
    EXPECT_EQ(w.Data().mid(4 + 11), testsupport::fromHex("01 02 00 04 02 04 00 01000000"));
    const TKQTempFormats tempsCopy = RoundTrip(temps);
    EXPECT_TRUE(tempsCopy[1].Equals(humidity));

    // Countdown: own words only with bit 1, custom values only with unit 7.
    TKQDecounter d(45000.0);
    EXPECT_EQ(d.CountTime, 45292.0);  // 1 January 2024
    TStreamWriter dw;
    d.SaveToStream(dw);
    EXPECT_EQ(dw.Data().size(), 14);
    EXPECT_EQ(dw.Data().left(6), testsupport::fromHex("0D 08 00 00 08 03"));
    // Own words and the custom unit add the words and Origin, Step and Interval to the record,
    // which the round trip must restore.
    d.Flags |= TKQDecounter::dfOwnWords;
    d.Unit = TKQDecounter::duCustom;
    d.Singular[0] = QStringLiteral("Tag");
    d.Plural[0] = QStringLiteral("Tage");
    d.Plural[5] = QStringLiteral("kept");
    d.Origin = -3;
    d.Step = 7;
    d.Interval = 0;
    TKQDecounterList counters;
    counters.Add(d);
    const TKQDecounterList copy = RoundTrip(counters);
    ASSERT_EQ(copy.Count(), 1);
    EXPECT_TRUE(copy[0].Equals(d));
    EXPECT_TRUE(copy[0].Singular[1].isEmpty());  // an empty word stays empty
    EXPECT_EQ(copy[0].Plural[5], QStringLiteral("kept"));
    EXPECT_EQ(copy[0].Interval, 0);

    // Equality looks at the words only with bit 1, at the custom values only with unit 7.
    TKQDecounter a(45000.0), b(45000.0);
    b.Singular[0] = QStringLiteral("x");
    b.Origin = 5;
    // a and b differ in Singular[0] and Origin, yet stay equal while neither flag nor unit brings
    // those fields into the comparison.
    EXPECT_TRUE(a.Equals(b));
    a.Flags = b.Flags = TKQDecounter::dfOwnWords;
    EXPECT_FALSE(a.Equals(b));
}

// ---- Field texts -----------------------------------------------------------

TEST(KQObjs, FieldTexts)
{
    LocaleGuard guard;
    // English UK pins the day and month names the time texts use.
    TimeFieldLocale = LocaleEnglishUK;
    const TDateTime ct = 45658.0;  // Wednesday 1 January 2025, 00:00
    constexpr double Hour = 1.0 / 24, Minute = Hour / 60, Second = Minute / 60;

    // Builds a counter from ct - 1; Width is the number of digit places, two places showing 150
    // days as "--".
    auto counter = [&](uint8_t flags, uint8_t unit, int width) {
        TKQDecounter d(ct - 1);
        d.Flags = flags;
        d.Unit = unit;
        d.Width = width;
        return d;
    };
    // Singular[1] and Plural[1] replace the hour words, giving "001hr" and "005hrs".
    TKQDecounter own = counter(1 | 2 | 8, TKQDecounter::duHours, 3);
    own.Singular[1] = QStringLiteral("hr");
    own.Plural[1] = QStringLiteral("hrs");
    TKQDecounter custom = counter(8, TKQDecounter::duCustom, 8);
    TKQDecounter noInterval = counter(16, TKQDecounter::duCustom, 8);
    noInterval.Origin = 0;
    noInterval.Interval = 0;
    TKQDecounter huge = counter(16, TKQDecounter::duCustom, 19);
    // With Step the largest int32 and Interval 1, a million days after ct the count stops at the
    // largest 64-bit value instead of wrapping.
    huge.Step = std::numeric_limits<int32_t>::max();
    huge.Interval = 1;

    const TKQDecounter defaults(ct - 1);
    // Traced: 39.5 days before ct shows 040 days, a part day counting as whole; a day after ct a
    // count-down stops at 000 with the singular word; 5 h 30 min before shows 006 hours; exactly
    // 60 s gives 001 minute.
    const struct {
        const char *what;
        TKQDecounter d;
        TDateTime now;
        QString text;
    } counters[] = {
        {"days, rounded up", defaults, ct - 39.5, "040 days"},
        {"a day after, counting down", defaults, ct + 1, "000 day"},
        {"hours", defaults, ct - 5 * Hour - 30 * Minute, "006 hours"},
        {"minutes", defaults, ct - 10 * Minute, "010 minutes"},
        {"seconds", defaults, ct - 30 * Second, "030 seconds"},
        {"one whole minute", defaults, ct - 60 * Second, "001 minute"},
        {"hh:nn:ss", counter(13, TKQDecounter::duHMS, 3), ct - 30 * Hour, "06:00:00"},
        {"hh:nn", counter(13, TKQDecounter::duHM, 3), ct - 2 - 3 * Hour - 4 * Minute - 30 * Second, "03:04"},
        {"nn:ss", counter(13, TKQDecounter::duMS, 3), ct - 2 - 3 * Hour - 4 * Minute - 30 * Second, "04:30"},
        {"dd hh:nn", counter(13, TKQDecounter::duDHM, 3), ct - 2 - 3 * Hour - 4 * Minute - 30 * Second,
         "003 days 03:04"},
        {"dd hh:nn:ss", counter(13, TKQDecounter::duDHMS, 3), ct - 2 - 3 * Hour - 4 * Minute - 30 * Second,
         "003 days 03:04:30"},
        {"width overflow", counter(13, TKQDecounter::duDays, 2), ct - 150, "-- days"},
        {"no leading zeros", counter(1, TKQDecounter::duDays, 4), ct - 12.5, "12 days"},
        {"count up", counter(13 | 16, TKQDecounter::duMinutes, 3), ct + 90 * Second, "002 minutes"},
        {"count up, before", counter(13 | 16, TKQDecounter::duMinutes, 3), ct - 90 * Second, "000 minute"},
        {"own words, plural", own, ct - 5 * Hour, "005hrs"},
        {"own words, singular", own, ct - 1 * Hour, "001hr"},
        {"custom, after", custom, ct + 25 * Second, "09999998"},
        {"custom, before", custom, ct - 5 * Second, "10000001"},
        {"custom, interval 0", noInterval, ct + 25 * Second, "25"},
        {"custom, no overflow", huge, ct + 1e6, "9223372036854775807"},
    };
    // More traces: 30 hours before under hh:nn:ss shows 06:00:00, the whole day dropped; hh:nn
    // shows 3 h 4 min 30 s as 03:04, seconds dropped; counting up, 90 s after ct shows 002 minutes
    // and 90 s before shows 000 minute.
    for (const auto &c : counters)
        EXPECT_EQ(c.d.GetText(c.now), c.text) << c.what;

    // A default sensor format has three digit places, no decimals and °C.
    TKQTempFormat temp;
    TKQTempFormat fahrenheit;
    fahrenheit.Digits = 2;
    fahrenheit.Decimals = 1;
    fahrenheit.Unit = 1;
    TKQTempFormat hidden = fahrenheit;
    hidden.Flags = 0;
    // Sensor 1 shows % in place of a unit; one decimal rounds 45.26 to 45.3.
    TKQTempFormat humidity;
    humidity.Sensor = 1;
    humidity.Decimals = 1;
    TKQTempFormat kelvin;
    kelvin.Unit = 2;
    // A value of 10000 fills every place with "?"; otherwise numbers are right-aligned with
    // blanks, and a minus takes one place, -5 giving " -5".
    const struct {
        const char *what;
        TKQTempFormat t;
        double value;
        QString text;
    } sensors[] = {
        {"defaults", temp, 10000.0, "???\u00B0C"},
        {"fahrenheit placeholder", fahrenheit, 10000.0, "??.?\u00B0F"},
        {"unit hidden", hidden, 10000.0, "??.?"},
        {"humidity", humidity, 45.26, "45.3%"},
        {"padded", temp, 5.0, "  5\u00B0C"},
        {"kelvin", kelvin, 300.0, "300K"},
        {"negative", temp, -5.0, " -5\u00B0C"},
    };
    for (const auto &s : sensors)
        EXPECT_EQ(TKQTempFormats::GetText(s.t, s.value), s.text) << s.what;

    TKQTimeFormat time;
    time.Flags = 0;  // the program's time-field locale
    // No zero before month, day or hour, two digits for minutes.
    EXPECT_EQ(time.GetText(ct + 1 + 3 * Hour + 4 * Minute), QStringLiteral("2025/1/2 3:04"));
    time.SetFormat(QStringLiteral("dddd d mmmm"));
    EXPECT_EQ(time.GetText(ct + 1), QStringLiteral("Thursday 2 January"));
}

TEST(KQObjs, DatesBecomeRoundedMilliseconds)
{
    EXPECT_EQ(DateTimeToMs(0), 0);
    // 1.5 days of 86400000 ms each is 129600000.
    EXPECT_EQ(DateTimeToMs(1.5), 129600000);
    // 60 seconds before day 45658 comes out as an exact millisecond count. The -1.25 case below is
    // day -1 plus a quarter day forward from its start.
    EXPECT_EQ(DateTimeToMs(45658.0 - 60.0 / 86400), 45658LL * 86400000 - 60000);
    // Before 1899 the time of day is still the positive fraction.
    EXPECT_EQ(DateTimeToMs(-1.25), -86400000 + 21600000);
    // Nonsense from a file stays in range.
    EXPECT_EQ(DateTimeToMs(std::numeric_limits<double>::quiet_NaN()), 0);
    // NaN gives 0; huge values keep their sign instead of wrapping.
    EXPECT_GT(DateTimeToMs(1e300), 0);
    EXPECT_LT(DateTimeToMs(-1e300), 0);
    TKQDecounter d(0);
    d.CountTime = std::numeric_limits<double>::infinity();
    // Even an infinite CountTime gives an ordinary text.
    EXPECT_EQ(d.GetText(45000), QStringLiteral("000 day"));
}

// ---- Field widths ----------------------------------------------------------

TEST(KQObjs, FieldWidths)
{
    LocaleGuard guard;
    TimeFieldLocale = LocaleEnglishUK;
    const QFont font = SignTestFont();
    ASSERT_EQ(DigitWidth(font), 8);
    ASSERT_EQ(TextExtent(font, QStringLiteral(" .:/")), 4 + 4 + 8 + 8);

    // "yyyy/m/d h:nn": 12 digits, two date separators, a blank, a time
    // separator and 15 spacings, whatever the date.
    TKQTimeFormats times;
    // CharSpace goes between characters: the 16 characters of the default time get 15 spacings.
    times.CharSpace = 2;
    TKQTimeFormat time;
    time.Flags = 0;
    // Each digit place is measured as a digit, 8, so every date gives the same width.
    EXPECT_EQ(times.FieldWidth(time, font, false), 12 * 8 + 2 * 8 + 4 + 8 + 15 * 2);
    // Outline adds 2 per character: 16 characters add 32.
    EXPECT_EQ(times.FieldWidth(time, font, true), 12 * 8 + 2 * 8 + 4 + 8 + 15 * 2 + 32);
    time.SetFormat(QStringLiteral("hh:nn am/pm"));
    // Four digit places at 8 + 2, ":" 8 + 2, the blank 4 + 2, and am/pm as two 8-pixel characters
    // with two spacings, less the spacing after the last character.
    EXPECT_EQ(times.FieldWidth(time, font, false), 4 * 10 + 10 + 6 + (16 + 4) - 2);
    time.SetFormat(QStringLiteral("mmm"));
    int extent = 0, length = 0;
    for (const QString &name : DateTimeFormatSettings(LocaleEnglishUK).ShortMonthNames) {
        extent = std::max(extent, TextExtent(font, name));
        length = std::max(length, int(name.size()));
    }
    // The widest short month name and the most characters any name has may come from different
    // names.
    EXPECT_EQ(times.FieldWidth(time, font, false), extent + length * 2 - 2);

    // Sensor: digit places plus the measuring string "-", ".", "-°" and the unit.
    TKQTempFormats temps;
    temps.CharSpace = 2;
    TKQTempFormat temp;
    // Three places at 10, then "-", "-°" and "C" as four 8-pixel glyphs, each with a spacing, less
    // the last.
    EXPECT_EQ(temps.FieldWidth(temp, font, false), 3 * 10 + 32 + 4 * 2 - 2);
    temp.Digits = 2;
    temp.Decimals = 1;
    temp.Unit = 1;
    EXPECT_EQ(temps.FieldWidth(temp, font, false), 3 * 10 + (8 + 4 + 8 + 8 + 8) + 5 * 2 - 2);
    // Outline adds 2 to each of the 8 characters: 6 in the places, 10 in the rest.
    EXPECT_EQ(temps.FieldWidth(temp, font, true), 3 * 12 + (8 + 4 + 8 + 8 + 8) + 5 * 4 - 2);

    // Countdown: digits and the widest unit word.
    TKQDecounterList counters;
    counters.CharSpace = 2;
    TKQDecounter d(45000.0);
    const int minutes = 4 + 7 * 8 + 7 * 2;  // " minutes"
    // The default unit switches between day, hour, minute and second words, as FieldTexts shows,
    // so room is made for " minutes".
    EXPECT_EQ(counters.FieldWidth(d, font, false), 3 * 10 + minutes - 2);
    d.Unit = TKQDecounter::duHMS;
    // Six digits and two separators are eight characters with seven spacings; outline adds 16.
    EXPECT_EQ(counters.FieldWidth(d, font, false), 6 * 8 + 2 * 8 + 7 * 2);
    EXPECT_EQ(counters.FieldWidth(d, font, true), 6 * 8 + 2 * 8 + 7 * 2 + 16);
    d.Unit = TKQDecounter::duHM;
    EXPECT_EQ(counters.FieldWidth(d, font, false), 4 * 8 + 8 + 4 * 2);
    const int days = 3 * 10 + (4 + 4 * 8 + 4 * 2) - 2;  // number and " days"
    d.Unit = TKQDecounter::duDHM;
    EXPECT_EQ(counters.FieldWidth(d, font, false), 4 * 8 + 8 + 4 * 2 + days);
    d.Unit = TKQDecounter::duDays;
    EXPECT_EQ(counters.FieldWidth(d, font, false), days);
    // A custom counter has no unit word to make room for.
    d.Unit = TKQDecounter::duCustom;
    d.Width = 8;
    // Eight places at 10, less the last spacing, and no word.
    EXPECT_EQ(counters.FieldWidth(d, font, false), 8 * 10 - 2);

    // Metrics: the width, bearings that add up to it, the font's height.
    TCellMetrics m;
    counters.Now = 45000;
    counters.GetMetrics(cmABC | cmFontHeight, font, true, m, 0);  // not in the list
    EXPECT_EQ(m.Width, 0);
    counters.Add(d);
    counters.GetMetrics(cmABC | cmFontHeight, font, true, m, 0);
    // With outline each place is 12: 96 less one spacing, 94.
    EXPECT_EQ(m.Width, 8 * 12 - 2);
    EXPECT_EQ(m.A + m.B + m.C, m.Width);
    // Height 18 is the font's ascent 13 plus descent 5.
    EXPECT_EQ(m.Height, 18);
    EXPECT_EQ(m.Ascent, 13);
    EXPECT_EQ(m.Descent, 5);
}

// A time field's width is kept for the fields alike, and measured again when
// anything it is measured from changes: the format, the names' locale, the
// font, the outline, the spacing, the installed fonts. One list measures each
// change in turn as a list that never measured before does.
TEST(KQObjs, TimeFieldWidthsFollowEverythingTheyAreMeasuredFrom)
{
    LocaleGuard guard;
    TimeFieldLocale = LocaleEnglishUK;
    TKQTimeFormats kept;
    TKQTimeFormat time;
    time.Flags = 0;
    time.SetFormat(QStringLiteral("'AHOT' mmmm dddd"));
    // Not installed until the last step: another font stands in for it.
    const QString family = QStringLiteral("Luma Late");
    // Installing the family in the last step changes what this same QFont measures, though the
    // font value itself stays unchanged.
    QFont font = MakeSignFont(family, 12);
    bool outline = false;
    int fontId = -1;
    // Removes the installed font when the test ends, even after a failed assertion, so later tests
    // measure without it.
    const auto uninstall = qScopeGuard([&] {
        if (fontId >= 0)
            QFontDatabase::removeApplicationFont(fontId);
    });
    // A new list with the kept spacing measures from nothing, giving the width the kept list must
    // match after each change.
    const auto fresh = [&] {
        TKQTimeFormats list;
        list.CharSpace = kept.CharSpace;
        return list.FieldWidth(time, font, outline);
    };
    int width = kept.FieldWidth(time, font, outline);
    EXPECT_EQ(width, fresh());
    // Each step changes one input and keeps the earlier changes, so every step measures a new
    // combination.
    const std::pair<const char *, std::function<void()>> changes[] = {
        {"format", [&] { time.SetFormat(QStringLiteral("'AHOT' mmm ddd")); }},
        {"the program's locale", [&] { TimeFieldLocale = LocaleChinesePRC; }},
        {"the machine's locale", [&] { time.Flags = 1; }},
        {"font size", [&] { font = MakeSignFont(family, 24); }},
        {"bold", [&] { font = MakeSignFont(family, 24, fsBold); }},
        {"outline", [&] { outline = true; }},
        {"spacing", [&] { kept.CharSpace = 5; }},
        {"installed fonts", [&] {
             fontId = QFontDatabase::addApplicationFont(testsupport::dataPath(QStringLiteral("lumalate.ttf")));
             ASSERT_GE(fontId, 0);
         }},
    };
    for (const auto &[what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        const int before = width;
        // Nothing tells the kept list a change happened; it must notice by itself.
        width = kept.FieldWidth(time, font, outline);
        EXPECT_EQ(width, fresh());
        EXPECT_NE(width, before);  // else the step shows nothing
    }
}

TEST(KQObjs, FieldTextIsDrawnCentredInItsCell)
{
    const QFont font = MakeSignFont(testsupport::TestFontFamily(), 12);
    TKQTimeFormats times;
    TKQTimeFormat literal;
    literal.SetFormat(QStringLiteral("'HI'"));  // plain text: H 10 wide, I 4
    times.Add(literal);
    TCellMetrics m;
    times.GetMetrics(cmABC | cmFontHeight, font, false, m, 0);
    ASSERT_EQ(m.Width, 14);
    // 10 spare pixels, which centring splits 5 and 5.
    m.Width = 24;  // 5 pixels on each side

    QImage canvas = SolidImage(30, 16, Qt::black);
    TKQColor color;
    color.SelectColor(0, false);  // red
    {
        QPainter p(&canvas);
        PrepareTextPainter(p);
        p.setFont(font);
        times.Draw(p, 0, 0, false, m, 0, 0);  // no colour to draw with: nothing
        EXPECT_TRUE(canvas == SolidImage(30, 16, Qt::black));
        times.DrawColor = &color;
        times.Draw(p, 0, 0, false, m, 0, 0);
        times.Draw(p, 0, 0, false, m, 5, 0);  // not in the list: nothing
    }
    const QRgb red = QColor(Qt::red).rgb();
    // H's left stem at 1..3, I's stem at 10 + 1..3, shifted by 5; rows 2..11.
    EXPECT_EQ(canvas.pixel(6, 5), red);
    EXPECT_EQ(canvas.pixel(7, 5), red);
    EXPECT_NE(canvas.pixel(5, 5), red);
    EXPECT_EQ(canvas.pixel(16, 5), red);
    EXPECT_NE(canvas.pixel(18, 5), red);
    EXPECT_NE(canvas.pixel(6, 1), red);
}
