/*
 * Tests locale-aware formatting of TDateTime, a double counting days from 30 December 1899 whose
 * fraction is the time of day. NextFormatToken consumes one literal or field token from the front
 * of a format. FormatDateTimeLocal renders a whole format under one of three locales, which
 * DateTimeLocaleId picks from a locale number. CleanDateTimeFormat rewrites a format into a quoted
 * form that must render to the same text. Most tests are tables of format and expected output, run
 * through ExpectTable against one fixed moment.
 */
#include "foundation/datetimefmt.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>
#include <cmath>
#include <ostream>
#include <vector>

// Gives gtest a readable, quoted form of QString values when an expectation on them fails.
static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Day numbers counted by hand from 30 December 1899: 1 January 2024 is 45292.
constexpr double Mar5_2024 = 45292 + 31 + 29 + 4;

// Adds the clock time as milliseconds past midnight divided by the 86,400,000 milliseconds of a
// day. For Fixed, 15:07:09.045 is 54,429,045 ms, about 0.62997 of a day after day 45356.
TDateTime At(double day, int h, int m, int s = 0, int ms = 0)
{
    return day + (h * 3600000.0 + m * 60000.0 + s * 1000.0 + ms) / 86400000.0;
}

// Tuesday 5 March 2024, 15:07:09.045
const TDateTime Fixed = At(Mar5_2024, 15, 7, 9, 45);

// One table row: a format and the exact text it must produce, both UTF-16 literals so non-Latin
// output can be written as escapes.
struct Case {
    const char16_t *Format;
    const char16_t *Expected;
};

// Formats the same moment with every row under one locale and reports the locale and format on a
// mismatch, so a failing row can be found in a long table.
void ExpectTable(int32_t locale, TDateTime when, const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        const QString format = QString::fromUtf16(c.Format);
        EXPECT_EQ(FormatDateTimeLocal(format, when, locale), QString::fromUtf16(c.Expected))
            << "locale " << locale << " format \"" << format.toStdString() << "\"";
    }
}

// One token as NextFormatToken hands it back: its text and whether it is a field rather than
// literal text. The defaulted equality lets whole token lists be compared in one expectation.
struct Tok {
    QString Text;
    bool IsFormat;
    bool operator==(const Tok &) const = default;
};

// Takes the format by value because NextFormatToken eats it from the front. The loop ends when
// nothing is left. A lone trailing quote still yields one empty literal token, as the last list in
// the NextFormatToken test shows.
std::vector<Tok> Tokens(QString format)
{
    std::vector<Tok> out;
    QString token;
    while (!format.isEmpty()) {
        const bool isFormat = NextFormatToken(format, token);
        out.push_back({token, isFormat});
    }
    return out;
}

// Prints tokens as fmt[...] or text[...] in failure messages.
void PrintTo(const Tok &t, std::ostream *os)
{
    *os << (t.IsFormat ? "fmt[" : "text[") << t.Text.toStdString() << "]";
}

}  // namespace

// Runs longer than a letter's longest form fall back to that form: nine d's act like six, and six
// m's like four. y and yyy choose between two and four year digits. h is the 24-hour clock unless
// an AM/PM marker follows it, and o is the 12-hour hour. Token letters ignore case, and characters
// that are not tokens, such as q and #, pass through as text.
TEST(DateTimeFmt, TokensEnglishUS)
{
    ExpectTable(LocaleEnglishUS, Fixed,
                {{u"c", u"3/5/2024 3:07:09 PM"},
                 {u"", u"3/5/2024 3:07:09 PM"},
                 {u"d", u"5"},
                 {u"dd", u"05"},
                 {u"ddd", u"Tue"},
                 {u"dddd", u"Tuesday"},
                 {u"ddddd", u"3/5/2024"},
                 {u"dddddd", u"Tuesday, March 5, 2024"},
                 {u"ddddddddd", u"Tuesday, March 5, 2024"},
                 {u"m", u"3"},
                 {u"mm", u"03"},
                 {u"mmm", u"Mar"},
                 {u"mmmm", u"March"},
                 {u"mmmmmm", u"March"},
                 {u"y", u"24"},
                 {u"yy", u"24"},
                 {u"yyy", u"2024"},
                 {u"yyyy", u"2024"},
                 {u"e", u"24"},
                 {u"ee", u"24"},
                 {u"eeee", u"2024"},
                 {u"g", u"A.D."},
                 {u"gg", u"A.D."},
                 {u"h", u"15"},
                 {u"hh", u"15"},
                 {u"hhhh", u"15"},
                 {u"o", u"3"},
                 {u"oo", u"03"},
                 {u"ooo", u"03"},
                 {u"n", u"7"},
                 {u"nn", u"07"},
                 {u"s", u"9"},
                 {u"ss", u"09"},
                 {u"t", u"3:07 PM"},
                 {u"tt", u"3:07:09 PM"},
                 {u"z", u"45"},
                 {u"zz", u"45"},
                 {u"zzz", u"045"},
                 {u"zzzz", u"045"},
                 {u"am/pm", u"pm"},
                 {u"AM/PM", u"PM"},
                 {u"Am/pM", u"pM"},
                 {u"a/p", u"p"},
                 {u"A/P", u"P"},
                 {u"ampm", u"PM"},
                 {u"/", u"/"},
                 {u":", u":"},
                 {u"YYYY-MM-DD", u"2024-03-05"},
                 {u"Dd", u"05"},
                 {u"h:nn:ss AM/PM", u"3:07:09 PM"},
                 {u"q#", u"q#"}});
}

// UK English gives day-first dates and 24-hour t and tt. Even so, ampm still yields PM and o still
// gives the 12-hour hour.
TEST(DateTimeFmt, TokensEnglishUK)
{
    ExpectTable(LocaleEnglishUK, Fixed,
                {{u"c", u"05/03/2024 15:07:09"},
                 {u"ddd", u"Tue"},
                 {u"dddd", u"Tuesday"},
                 {u"ddddd", u"05/03/2024"},
                 {u"dddddd", u"05 March 2024"},
                 {u"mmm", u"Mar"},
                 {u"mmmm", u"March"},
                 {u"t", u"15:07"},
                 {u"tt", u"15:07:09"},
                 {u"ampm", u"PM"},
                 {u"g", u"A.D."},
                 {u"dd mmm yyyy", u"05 Mar 2024"},
                 {u"o:nn", u"3:07"}});
}

// Year-first dates and the locale's own names for days, months, the marker and the era. A leading
// ampm marker switches a later h to the 12-hour clock just as a trailing one does.
TEST(DateTimeFmt, TokensChinese)
{
    ExpectTable(LocaleChinesePRC, Fixed,
                {{u"c", u"2024/3/5 15:07:09"},
                 {u"ddd", u"\u5468\u4E8C"},
                 {u"dddd", u"\u661F\u671F\u4E8C"},
                 {u"ddddd", u"2024/3/5"},
                 {u"dddddd", u"2024\u5E743\u67085\u65E5"},
                 {u"mmm", u"3\u6708"},
                 {u"mmmm", u"\u4E09\u6708"},
                 {u"t", u"15:07"},
                 {u"tt", u"15:07:09"},
                 {u"ampm", u"\u4E0B\u5348"},
                 {u"g", u"\u516C\u5143"},
                 // The insert dialog's Chinese samples: the marker in front still
                 // puts the hour on the 12-hour clock.
                 {u"ampmh\"\u70B9\"nn\"\u5206\"", u"\u4E0B\u53483\u70B907\u5206"},
                 {u"ampmh:nn:ss", u"\u4E0B\u53483:07:09"},
                 {u"yyyy\"\u5E74\"m\"\u6708\"d\"\u65E5\"ddd",
                  u"2024\u5E743\u67085\u65E5\u5468\u4E8C"}});
}

// Midnight is 12 on the o clock and with a/p, but 0 on h alone. 13:07 becomes 01 on oo, and noon
// reads 12 both ways. am/pm keeps the letter case it was written in, while ampm uses the locale's
// marker.
TEST(DateTimeFmt, MorningAndMidnightMarkers)
{
    const TDateTime morning = At(Mar5_2024, 9, 0);
    ExpectTable(LocaleEnglishUS, morning,
                {{u"o", u"9"}, {u"am/pm", u"am"}, {u"a/p", u"a"}, {u"ampm", u"AM"},
                 {u"t", u"9:00 AM"}});
    ExpectTable(LocaleChinesePRC, morning, {{u"ampm", u"\u4E0A\u5348"}});
    ExpectTable(LocaleEnglishUS, At(Mar5_2024, 0, 5),
                {{u"oo:nn", u"12:05"}, {u"h:nn", u"0:05"}, {u"h:nn a/p", u"12:05 a"}});
    ExpectTable(LocaleEnglishUS, At(Mar5_2024, 13, 7), {{u"oo:nn", u"01:07"}});
    ExpectTable(LocaleEnglishUS, At(Mar5_2024, 12, 0), {{u"oo a/p", u"12 p"}, {u"hh", u"12"}});
}

// An m is minutes only when an h hour comes before it, even across separators or quoted text. It
// is the month after o, after any letter in between, and from the second m on. mmm always stays a
// month name.
TEST(DateTimeFmt, HourMinuteAndMonth)
{
    const TDateTime at1530 = At(Mar5_2024, 15, 30);
    ExpectTable(LocaleEnglishUK, at1530,
                {{u"hh:nn", u"15:30"},
                 {u"hh:mm", u"15:30"},       // m after an hour is minutes
                 {u"oo:mm", u"03:03"},       // but after o it is the month
                 {u"oo:nn", u"03:30"},
                 {u"h:m", u"15:30"},
                 {u"h:m:m", u"15:30:3"},     // only the first m after the hour
                 {u"h mmm", u"15 Mar"},      // month names stay month names
                 {u"h x m", u"15 x 3"},      // another letter in between ends it
                 {u"h\"x\"m", u"15x30"},     // quoted text does not
                 {u"hh:nn am/pm", u"03:30 pm"},
                 {u"hh:nn AM/PM", u"03:30 PM"},
                 {u"hh 'am/pm'", u"15 am/pm"},  // a quoted marker is text
                 {u"hh:nn 'at' am/pm", u"03:30 at pm"},
                 {u"h:nn, h am/pm", u"3:30, 3 pm"}});
}

// Either quote kind marks literal text and may hold the other kind. An unclosed quote takes the
// rest of the format, and an empty pair adds nothing. Unquoted words are read letter by letter, so
// in the last row T, o, d, y and s become fields while a and i stay text.
TEST(DateTimeFmt, QuotedLiteralsAndPlainText)
{
    ExpectTable(LocaleEnglishUS, Fixed,
                {{u"dd\"/\"mm\"/\"yyyy hh\":\"nn\":\"ss", u"05/03/2024 15:07:09"},
                 {u"'dd' dd", u"dd 05"},
                 {u"\"it's\" h", u"it's 15"},
                 {u"'say \"hi\"' h", u"say \"hi\" 15"},
                 {u"hh 'nn", u"15 nn"},     // an open quote runs to the end
                 {u"''hh", u"15"},
                 {u"Today is dddd", u"3:07 PM35a24 i9 Tuesday"}});
}

// An empty format behaves like c: the short date alone at exact midnight, with the time added once
// a whole second has passed.
TEST(DateTimeFmt, EmptyFormatIsShortDatePlusTimeWhenNotMidnight)
{
    EXPECT_EQ(FormatDateTimeLocal(QString(), Mar5_2024, LocaleEnglishUS), u"3/5/2024");
    EXPECT_EQ(FormatDateTimeLocal(QString(), Mar5_2024, LocaleEnglishUK), u"05/03/2024");
    // Milliseconds alone do not count as a time.
    EXPECT_EQ(FormatDateTimeLocal(u"c"_qs, At(Mar5_2024, 0, 0, 0, 5), LocaleEnglishUK),
              u"05/03/2024");
    EXPECT_EQ(FormatDateTimeLocal(QString(), At(Mar5_2024, 0, 0, 1), LocaleEnglishUK),
              u"05/03/2024 00:00:01");
}

// A negative value counts whole days back from day 0 while its fraction is still taken as time
// after midnight. So -1.25 is 29 December at 06:00, and -0.5 is 30 December at 12:00. Values from
// the first day of year 1 to the last day of 9999 are accepted; NaN, infinities and anything
// outside that range give an empty string.
TEST(DateTimeFmt, ValueEdges)
{
    const QString f = u"yyyy-mm-dd hh:nn:ss.zzz"_qs;
    EXPECT_EQ(FormatDateTimeLocal(f, 0.0, LocaleEnglishUK), u"1899-12-30 00:00:00.000");
    EXPECT_EQ(FormatDateTimeLocal(f, -1.25, LocaleEnglishUK), u"1899-12-29 06:00:00.000");
    EXPECT_EQ(FormatDateTimeLocal(f, -0.5, LocaleEnglishUK), u"1899-12-30 12:00:00.000");
    // A fraction a hair below a whole day rounds into the next day, not to 24:00.
    EXPECT_EQ(FormatDateTimeLocal(f, 1.0 - 1e-12, LocaleEnglishUK), u"1899-12-31 00:00:00.000");
    EXPECT_EQ(FormatDateTimeLocal(f, -693593.0, LocaleEnglishUK), u"0001-01-01 00:00:00.000");
    EXPECT_EQ(FormatDateTimeLocal(f, 2958465.5, LocaleEnglishUK), u"9999-12-31 12:00:00.000");
    // e pads the era year to at most two digits only for ee, so 2005 prints as 5 and 05.
    EXPECT_EQ(FormatDateTimeLocal(u"e ee"_qs, 38353.0, LocaleEnglishUK), u"5 05");  // 2005
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, 2958466.0, -693594.0, 1e300})
        EXPECT_EQ(FormatDateTimeLocal(f, bad, LocaleEnglishUK), QString()) << bad;
}

// The 256-character cut applies to literal text and to field output alike; sixty copies of "yyyy "
// would make 300 characters.
TEST(DateTimeFmt, OutputIsLimitedTo256Characters)
{
    EXPECT_EQ(FormatDateTimeLocal(QString(300, u'x'), Fixed, LocaleEnglishUS),
              QString(256, u'x'));
    const QString years = FormatDateTimeLocal(u"yyyy "_qs.repeated(60), Fixed, LocaleEnglishUS);
    EXPECT_EQ(years.size(), 256);
    EXPECT_TRUE(years.startsWith(u"2024 2024 "));
    EXPECT_EQ(DateTimeToQDateTime(Fixed).date(), QDate(2024, 3, 5));
}

// The result parameter is overwritten, not appended to.
TEST(DateTimeFmt, ResultParameterForm)
{
    QString result = u"old"_qs;
    DateTimeToStringLocal(result, u"yyyy"_qs, Fixed, LocaleChinesePRC);
    EXPECT_EQ(result, u"2024");
}

// Every locale number folds into US English, UK English or Simplified Chinese. 1028 joins 2052,
// and 1031 and -1 fall back to 2057. The system default must also land on one of the three.
TEST(DateTimeFmt, LocaleIds)
{
    EXPECT_EQ(DateTimeLocaleId(1033), 1033);
    EXPECT_EQ(DateTimeLocaleId(2057), 2057);
    EXPECT_EQ(DateTimeLocaleId(2052), 2052);
    EXPECT_EQ(DateTimeLocaleId(1028), 2052);  // other Chinese
    EXPECT_EQ(DateTimeLocaleId(1031), 2057);
    EXPECT_EQ(DateTimeLocaleId(-1), 2057);
    const int32_t system = DateTimeLocaleId(LocaleSystemDefault);
    EXPECT_TRUE(system == 1033 || system == 2057 || system == 2052);
    // Formatting under one locale leaves the others as they were.
    EXPECT_EQ(FormatDateTimeLocal(u"ampm"_qs, Fixed, 2052), u"\u4E0B\u5348");
    EXPECT_EQ(FormatDateTimeLocal(u"ampm"_qs, Fixed, 1033), u"PM");
    // The settings tables index days from Sunday at 0 and months from January at 0.
    EXPECT_EQ(DateTimeFormatSettings(2057).LongDayNames[0], u"Sunday");
    EXPECT_EQ(DateTimeFormatSettings(2057).ShortMonthNames[11], u"Dec");
}

// Every month and weekday of the three locales, in both lengths, by the names
// Windows gives: the sign draws them from the glyphs it gets, and a time
// field is made as wide as the widest of them.
TEST(DateTimeFmt, EveryMonthAndWeekdayHasItsWindowsName)
{
    // Expected English names per month, short form first and long form second.
    const char16_t *englishMonths[12][2] = {
        {u"Jan", u"January"}, {u"Feb", u"February"}, {u"Mar", u"March"},     {u"Apr", u"April"},
        {u"May", u"May"},     {u"Jun", u"June"},     {u"Jul", u"July"},      {u"Aug", u"August"},
        {u"Sep", u"September"}, {u"Oct", u"October"}, {u"Nov", u"November"}, {u"Dec", u"December"}};
    const char16_t *englishDays[7][2] = {{u"Sun", u"Sunday"},   {u"Mon", u"Monday"},
                                         {u"Tue", u"Tuesday"},  {u"Wed", u"Wednesday"},
                                         {u"Thu", u"Thursday"}, {u"Fri", u"Friday"},
                                         {u"Sat", u"Saturday"}};
    const QString digitsCn = QStringLiteral("\u4E00\u4E8C\u4E09\u56DB\u4E94\u516D\u4E03\u516B\u4E5D\u5341");
    const QString month = QStringLiteral("\u6708"), week = QStringLiteral("\u661F\u671F"),
                  weekShort = QStringLiteral("\u5468");
    // Weekday endings from Sunday: a separate character for Sunday, then the first six digit
    // characters for Monday to Saturday.
    const QString dayCn[7] = {QStringLiteral("\u65E5"), digitsCn.mid(0, 1), digitsCn.mid(1, 1), digitsCn.mid(2, 1),
                              digitsCn.mid(3, 1),        digitsCn.mid(4, 1), digitsCn.mid(5, 1)};
    // Months one to ten use a single digit character. Eleven and twelve use the ten character at
    // index 9 followed by the units digit, so 11 takes index 9 then index 0.
    const auto chineseMonth = [&](int m) {  // 1..12: one, ..., ten, ten-one, ten-two
        return (m <= 10 ? digitsCn.mid(m - 1, 1) : digitsCn.mid(9, 1) + digitsCn.mid(m - 11, 1)) + month;
    };
    for (const int32_t locale : {LocaleEnglishUS, LocaleEnglishUK, LocaleChinesePRC}) {
        SCOPED_TRACE(locale);
        const bool cn = locale == LocaleChinesePRC;
        // The formatted names and the locale's name tables must match each other as well as the
        // expected text.
        const TDateTimeFormatSettings &s = DateTimeFormatSettings(locale);
        for (int m = 1; m <= 12; ++m) {
            const QString shortName = cn ? QString::number(m) + month : QString::fromUtf16(englishMonths[m - 1][0]);
            const QString longName = cn ? chineseMonth(m) : QString::fromUtf16(englishMonths[m - 1][1]);
            const TDateTime first = DateTimeFromQDateTime(QDateTime(QDate(2024, m, 1), QTime(12, 0)));
            EXPECT_EQ(FormatDateTimeLocal(u"mmm"_qs, first, locale), shortName) << "month " << m;
            EXPECT_EQ(FormatDateTimeLocal(u"mmmm"_qs, first, locale), longName) << "month " << m;
            EXPECT_EQ(s.ShortMonthNames[size_t(m - 1)], shortName);
            EXPECT_EQ(s.LongMonthNames[size_t(m - 1)], longName);
        }
        // 7 January 2024 is a Sunday.
        for (int d = 0; d < 7; ++d) {
            const QString shortName = cn ? weekShort + dayCn[d] : QString::fromUtf16(englishDays[d][0]);
            const QString longName = cn ? week + dayCn[d] : QString::fromUtf16(englishDays[d][1]);
            const TDateTime day = DateTimeFromQDateTime(QDateTime(QDate(2024, 1, 7 + d), QTime(12, 0)));
            EXPECT_EQ(FormatDateTimeLocal(u"ddd"_qs, day, locale), shortName) << "day " << d;
            EXPECT_EQ(FormatDateTimeLocal(u"dddd"_qs, day, locale), longName) << "day " << d;
            EXPECT_EQ(s.ShortDayNames[size_t(d)], shortName);
            EXPECT_EQ(s.LongDayNames[size_t(d)], longName);
        }
    }
}

// Fixed built with At lies within 1e-9 days of the converted QDateTime and converts back exactly.
// The same negative value as in ValueEdges comes out of the reverse conversion, and NaN gives an
// invalid QDateTime.
TEST(DateTimeFmt, QDateTimeRoundTrip)
{
    const QDateTime when(QDate(2024, 3, 5), QTime(15, 7, 9, 45));
    EXPECT_NEAR(DateTimeFromQDateTime(when), Fixed, 1e-9);
    EXPECT_EQ(DateTimeToQDateTime(Fixed), when);
    EXPECT_DOUBLE_EQ(DateTimeFromQDateTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
    EXPECT_FALSE(DateTimeToQDateTime(std::nan("")).isValid());
}

// / and : are field tokens while spaces and other punctuation are text. An AM/PM or ampm marker is
// one token even when an hour follows directly. An a that does not begin a marker is text, and a
// quoted run becomes a single literal without its quotes.
TEST(DateTimeFmt, NextFormatToken)
{
    using V = std::vector<Tok>;
    EXPECT_EQ(Tokens(u"yyyy/m/d h:nn"_qs),
              (V{{u"yyyy"_qs, true}, {u"/"_qs, true}, {u"m"_qs, true}, {u"/"_qs, true},
                 {u"d"_qs, true}, {u" "_qs, false}, {u"h"_qs, true}, {u":"_qs, true},
                 {u"nn"_qs, true}}));
    EXPECT_EQ(Tokens(u"'Today is 'dd"_qs), (V{{u"Today is "_qs, false}, {u"dd"_qs, true}}));
    EXPECT_EQ(Tokens(u"\"open"_qs), (V{{u"open"_qs, false}}));
    EXPECT_EQ(Tokens(u"\"it's\"//"_qs), (V{{u"it's"_qs, false}, {u"//"_qs, true}}));
    EXPECT_EQ(Tokens(u"AM/PMh"_qs), (V{{u"AM/PM"_qs, true}, {u"h"_qs, true}}));
    EXPECT_EQ(Tokens(u"ampmh"_qs), (V{{u"ampm"_qs, true}, {u"h"_qs, true}}));
    EXPECT_EQ(Tokens(u"A/p"_qs), (V{{u"A/p"_qs, true}}));
    EXPECT_EQ(Tokens(u"at"_qs), (V{{u"a"_qs, false}, {u"t"_qs, true}}));
    EXPECT_EQ(Tokens(u"Dd"_qs), (V{{u"Dd"_qs, true}}));
    EXPECT_EQ(Tokens(u"xam/pm"_qs), (V{{u"x"_qs, false}, {u"am/pm"_qs, true}}));
    EXPECT_EQ(Tokens(u"mmm. d, "_qs),
              (V{{u"mmm"_qs, true}, {u". "_qs, false}, {u"d"_qs, true}, {u", "_qs, false}}));
    EXPECT_EQ(Tokens(u"hh'"_qs), (V{{u"hh"_qs, true}, {QString(), false}}));

    // An empty format returns false and clears whatever the token held.
    QString format;
    QString token = u"stale"_qs;
    EXPECT_FALSE(NextFormatToken(format, token));
    EXPECT_TRUE(token.isEmpty());

    // What stays behind is cut to 255 characters.
    format = u"d"_qs + QString(300, u'x');
    EXPECT_TRUE(NextFormatToken(format, token));
    EXPECT_EQ(token, u"d");
    EXPECT_EQ(format, QString(255, u'x'));
}

// Cleaning turns double quotes into single ones and quotes each run of literal text, including
// separators other than / and :. It cuts runs of d longer than four to four and quotes the letters
// t, c, e, g and z. Empty quotes are dropped unless they keep apart two runs of the same letter
// that would otherwise merge.
TEST(DateTimeFmt, CleanDateTimeFormat)
{
    const std::vector<Case> cases = {
        {u"\"Today is \"dd/mm/yyyy", u"'Today is 'dd/mm/yyyy"},
        {u"'Today is 'dd/mm/yyyy", u"'Today is 'dd/mm/yyyy"},
        // Unquoted words are cut where their letters are tokens.
        {u"Today is dd/mm/yyyy", u"'T'od'a'y' i's' 'dd/mm/yyyy"},
        {u"ddddddd", u"dddd"},
        {u"ddddd", u"dddd"},
        {u"DDDD", u"DDDD"},
        {u"t", u"'t'"},
        {u"hh:nn t", u"hh:nn' t'"},
        {u"c", u"'c'"},
        {u"e gg zzz", u"'e gg zzz'"},
        {u"yyyy.m.d", u"yyyy'.'m'.'d"},
        {u"mmm. d, yy", u"mmm'. 'd', 'yy"},
        {u"h:nn AM/PM", u"h:nn' 'AM/PM"},
        {u"ampmh\"\u70B9\"nn\"\u5206\"", u"ampmh'\u70B9'nn'\u5206'"},
        {u"oo:nn:ss a/p", u"oo:nn:ss' 'a/p"},
        {u"'a''b'", u"'ab'"},
        {u"\"it's\"", u"'it'\"'s\""},
        {u"", u""},
        // An empty quote that keeps two runs of one letter apart stays.
        {u"dddd''d", u"dddd''d"},
        {u"D\"\"d", u"D''d"},
        {u"m''mm''yy", u"m''mmyy"},
        {u"/\"\"/", u"/''/"},
        {u"d''m", u"dm"},
        {u"am/pm''m", u"am/pmm"},
        {u"''d''", u"d"},
    };
    for (const Case &c : cases) {
        const QString format = QString::fromUtf16(c.Format);
        QString result = u"stale"_qs;
        CleanDateTimeFormat(format, result);
        EXPECT_EQ(result, QString::fromUtf16(c.Expected)) << format.toStdString();
        // The returning overload must give the same text as the one that fills a result string.
        EXPECT_EQ(CleanDateTimeFormat(format), result);
    }
}

// Cleaning must not change what a format shows: each sample, cleaned or not, renders the same text
// for Fixed under every locale.
TEST(DateTimeFmt, CleanedFormatsShowTheSameText)
{
    // The insert dialog's suggested formats and a few hand-written ones.
    const char16_t *formats[] = {
        u"m/d/yyyy", u"yyyy-mm-dd", u"d mmm yy", u"mmm. d, yy", u"dddd", u"hh:nn:ss",
        u"h:nn AM/PM", u"o:nn:ss", u"dd/mm/yy", u"ddd dd mmm yyyy", u"\"yyyy\"/\"m\"/\"d\"",
        u"yyyy\"\u5E74\"m\"\u6708\"d\"\u65E5\"ddd", u"ampmh\"\u70B9\"nn\"\u5206\"",
        u"ampmh:nn:ss", u"hh:mm", u"\"it's\" hh 'say \"x\"'", u"dddd''d", u"h\"\"hh", u"/''/"};
    for (int32_t locale : {LocaleEnglishUS, LocaleEnglishUK, LocaleChinesePRC}) {
        for (const char16_t *f : formats) {
            const QString format = QString::fromUtf16(f);
            EXPECT_EQ(FormatDateTimeLocal(CleanDateTimeFormat(format), Fixed, locale),
                      FormatDateTimeLocal(format, Fixed, locale))
                << locale << " " << format.toStdString();
        }
    }
}

// Only an unquoted AM/PM, am/pm, A/P or AMPM marker counts. A quoted marker, a word merely
// starting with a, and an empty format do not.
TEST(DateTimeFmt, FormatHasAmPm)
{
    EXPECT_TRUE(FormatHasAmPm(u"h:nn AMPM"_qs));
    EXPECT_TRUE(FormatHasAmPm(u"h:nn am/pm"_qs));
    EXPECT_TRUE(FormatHasAmPm(u"A/P h"_qs));
    EXPECT_FALSE(FormatHasAmPm(u"hh:nn"_qs));
    EXPECT_FALSE(FormatHasAmPm(u"hh:nn 'am/pm'"_qs));
    EXPECT_FALSE(FormatHasAmPm(u"hh:nn at"_qs));
    EXPECT_FALSE(FormatHasAmPm(QString()));
}
