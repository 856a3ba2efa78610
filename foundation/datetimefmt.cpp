/*
 * Formats day-number date-times with format strings made of single-letter codes, quoted text and
 * AM/PM markers, using one of three fixed locale tables. A value's whole part counts days from 30
 * December 1899 and its fraction is the time of day. DecodeDateTime turns the value into a QDate
 * and milliseconds, then the Formatter walks the format with ReadToken and appends to an output
 * capped at MaxFormattedLength. Codes such as c, ddddd and t expand into the locale's own formats
 * through a nested AppendFormat, limited to one extra level. CleanDateTimeFormat and FormatHasAmPm
 * reuse the same tokenizer through NextFormatToken, so what they keep or detect matches what the
 * formatter reads.
 */
#include "foundation/datetimefmt.h"

#include <QLocale>
#include <QStringView>
#include <algorithm>
#include <cmath>

namespace {

constexpr qsizetype MaxFormattedLength = 256;
// NextFormatToken keeps at most this many characters after the token it takes, so callers looping
// over it see no more of a long format than that.
constexpr qsizetype MaxFormatRest = 255;
constexpr qint64 MSecsPerDay = 86400000;
// 1 January 0001 and 1 January 10000 as day numbers.
constexpr double MinDateTime = -693593.0;
// Exclusive: DecodeDateTime accepts only values below it.
constexpr double MaxDateTime = 2958466.0;

const QDate &DateZero()
{
    // Day 0 of the count: 1.5 is 31 December 1899 at 12:00, and -1 is 29 December 1899.
    static const QDate zero(1899, 12, 30);
    return zero;
}

// ---- Locale table ----------------------------------------------------------

// Windows' defaults as Delphi's SysUtils reads them: the time formats are
// built from the 12/24-hour and leading-zero flags, with "AMPM" for the marker.
struct LocaleDefaults {
    int32_t Id;
    const char16_t *ShortDate;
    const char16_t *LongDate;
    const char16_t *ShortTime;
    const char16_t *LongTime;
    const char16_t *DateSeparator;
    const char16_t *TimeSeparator;
    const char16_t *AM;
    const char16_t *PM;
    const char16_t *Era;
    const std::array<const char16_t *, 7> *ShortDays;  // Sunday first
    const std::array<const char16_t *, 7> *LongDays;
    const std::array<const char16_t *, 12> *ShortMonths;
    const std::array<const char16_t *, 12> *LongMonths;
};

// The names Windows gives, fixed here: the sign gets them as glyphs and the
// field's width is made for the widest, so they must not follow the changes
// of Qt's locale data (its British short September is "Sept").
constexpr std::array<const char16_t *, 7> EnglishShortDays = {u"Sun", u"Mon", u"Tue", u"Wed",
                                                              u"Thu", u"Fri", u"Sat"};
constexpr std::array<const char16_t *, 7> EnglishLongDays = {
    u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
constexpr std::array<const char16_t *, 12> EnglishShortMonths = {
    u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
constexpr std::array<const char16_t *, 12> EnglishLongMonths = {
    u"January", u"February", u"March",     u"April",   u"May",      u"June",
    u"July",    u"August",   u"September", u"October", u"November", u"December"};
constexpr std::array<const char16_t *, 7> ChineseShortDays = {
    u"\u5468\u65E5", u"\u5468\u4E00", u"\u5468\u4E8C", u"\u5468\u4E09",
    u"\u5468\u56DB", u"\u5468\u4E94", u"\u5468\u516D"};
constexpr std::array<const char16_t *, 7> ChineseLongDays = {
    u"\u661F\u671F\u65E5", u"\u661F\u671F\u4E00", u"\u661F\u671F\u4E8C", u"\u661F\u671F\u4E09",
    u"\u661F\u671F\u56DB", u"\u661F\u671F\u4E94", u"\u661F\u671F\u516D"};
constexpr std::array<const char16_t *, 12> ChineseShortMonths = {
    u"1\u6708", u"2\u6708", u"3\u6708", u"4\u6708",  u"5\u6708",  u"6\u6708",
    u"7\u6708", u"8\u6708", u"9\u6708", u"10\u6708", u"11\u6708", u"12\u6708"};
constexpr std::array<const char16_t *, 12> ChineseLongMonths = {
    u"\u4E00\u6708", u"\u4E8C\u6708", u"\u4E09\u6708", u"\u56DB\u6708",
    u"\u4E94\u6708", u"\u516D\u6708", u"\u4E03\u6708", u"\u516B\u6708",
    u"\u4E5D\u6708", u"\u5341\u6708", u"\u5341\u4E00\u6708", u"\u5341\u4E8C\u6708"};

// DateTimeFormatSettings builds its table from these entries by index and falls back to the second
// one, the UK entry, when no Id matches.
const LocaleDefaults KnownLocales[] = {
    {LocaleEnglishUS, u"M/d/yyyy", u"dddd, MMMM d, yyyy", u"h:mm AMPM", u"h:mm:ss AMPM", u"/",
     u":", u"AM", u"PM", u"A.D.", &EnglishShortDays, &EnglishLongDays, &EnglishShortMonths,
     &EnglishLongMonths},
    {LocaleEnglishUK, u"dd/MM/yyyy", u"dd MMMM yyyy", u"hh:mm", u"hh:mm:ss", u"/", u":", u"AM",
     u"PM", u"A.D.", &EnglishShortDays, &EnglishLongDays, &EnglishShortMonths,
     &EnglishLongMonths},
    {LocaleChinesePRC, u"yyyy/M/d", u"yyyy'\u5E74'M'\u6708'd'\u65E5'", u"h:mm", u"h:mm:ss",
     u"/", u":", u"\u4E0A\u5348", u"\u4E0B\u5348", u"\u516C\u5143", &ChineseShortDays,
     &ChineseLongDays, &ChineseShortMonths, &ChineseLongMonths},
};

TDateTimeFormatSettings MakeSettings(const LocaleDefaults &d)
{
    TDateTimeFormatSettings s;
    s.Locale = d.Id;
    s.ShortDateFormat = QString::fromUtf16(d.ShortDate);
    s.LongDateFormat = QString::fromUtf16(d.LongDate);
    s.ShortTimeFormat = QString::fromUtf16(d.ShortTime);
    s.LongTimeFormat = QString::fromUtf16(d.LongTime);
    s.DateSeparator = QString::fromUtf16(d.DateSeparator);
    s.TimeSeparator = QString::fromUtf16(d.TimeSeparator);
    s.TimeAMString = QString::fromUtf16(d.AM);
    s.TimePMString = QString::fromUtf16(d.PM);
    s.EraName = QString::fromUtf16(d.Era);
    for (int i = 0; i < 7; ++i) {
        s.ShortDayNames[i] = QString::fromUtf16((*d.ShortDays)[i]);
        s.LongDayNames[i] = QString::fromUtf16((*d.LongDays)[i]);
    }
    for (int i = 0; i < 12; ++i) {
        s.ShortMonthNames[i] = QString::fromUtf16((*d.ShortMonths)[i]);
        s.LongMonthNames[i] = QString::fromUtf16((*d.LongMonths)[i]);
    }
    return s;
}

// ---- Tokens ----------------------------------------------------------------

enum class TokenKind { Format, Quoted, Plain };

// Only A-Z are folded, so no non-ASCII letter ever matches a format letter.
char16_t AsciiLower(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u;
}

bool IsAsciiLetter(QChar c)
{
    const char16_t u = AsciiLower(c);
    return u >= u'a' && u <= u'z';
}

// These are the letters the tokenizer groups into runs. a and p are not among them, so AM/PM
// markers are found by MarkerLength instead.
bool IsFormatLetter(QChar c)
{
    switch (AsciiLower(c)) {
    case u'c': case u'd': case u'e': case u'g': case u'h': case u'm':
    case u'n': case u'o': case u's': case u't': case u'y': case u'z':
        return true;
    default:
        return false;
    }
}

bool IsSeparator(QChar c) { return c == u'/' || c == u':'; }
bool IsQuote(QChar c) { return c == u'\'' || c == u'"'; }

// Length of an AM/PM marker at the front of s, 0 when none.
qsizetype MarkerLength(QStringView s)
{
    if (s.startsWith(u"am/pm", Qt::CaseInsensitive))
        return 5;
    if (s.startsWith(u"ampm", Qt::CaseInsensitive))
        return 4;
    if (s.startsWith(u"a/p", Qt::CaseInsensitive))
        return 3;
    return 0;
}

bool IsMarker(const QString &token)
{
    // The whole token must be a marker: "ampm" is one, but an empty token or "am" is not.
    return MarkerLength(token) == token.size() && !token.isEmpty();
}

// Reads the token at pos and moves pos behind it. A run of one format letter
// is one token whatever the case of its letters.
TokenKind ReadToken(QStringView f, qsizetype &pos, QString &token)
{
    const qsizetype start = pos;
    const QChar c = f[start];
    // An unclosed quote runs to the end: 'abc with no closing quote gives the token abc and leaves
    // pos at the end.
    if (IsQuote(c)) {
        qsizetype end = f.indexOf(c, start + 1);
        if (end < 0)
            end = f.size();
        token = f.mid(start + 1, end - start - 1).toString();
        pos = std::min(end + 1, f.size());
        return TokenKind::Quoted;
    }
    // Separators group like letters: // is one token of count 2, and yyYY is one run of four,
    // while hhmm is two tokens.
    if (IsFormatLetter(c) || IsSeparator(c)) {
        qsizetype end = start + 1;
        while (end < f.size() && AsciiLower(f[end]) == AsciiLower(c))
            ++end;
        token = f.mid(start, end - start).toString();
        pos = end;
        return TokenKind::Format;
    }
    if (const qsizetype n = MarkerLength(f.mid(start))) {
        token = f.mid(start, n).toString();
        pos = start + n;
        return TokenKind::Format;
    }
    // Plain text stops where anything the formatter reads begins, the
    // separators included, so cleaning never turns a separator into text.
    qsizetype end = start + 1;
    // Example: "at" gives the plain token a and then the format run t, because t is a format
    // letter and a is not.
    while (end < f.size() && !IsQuote(f[end]) && !IsFormatLetter(f[end]) &&
           !IsSeparator(f[end]) && MarkerLength(f.mid(end)) == 0)
        ++end;
    token = f.mid(start, end - start).toString();
    pos = end;
    return TokenKind::Plain;
}

// Where the last AM/PM marker token of f ends, -1 when there is none.
qsizetype LastMarkerEnd(QStringView f)
{
    // Takes pos after the token, so the result is the index just past the marker.
    qsizetype last = -1;
    qsizetype pos = 0;
    QString token;
    while (pos < f.size())
        if (ReadToken(f, pos, token) == TokenKind::Format && IsMarker(token))
            last = pos;
    return last;
}

// ---- Formatter -------------------------------------------------------------

class Formatter {
public:
    // Splits the time of day: 45296789 ms gives hour 12, minute 34, second 56 and 789 ms.
    Formatter(const TDateTimeFormatSettings &settings, const QDate &date, int msecOfDay)
        : S(settings), Date(date), Hour(msecOfDay / 3600000), Min(msecOfDay / 60000 % 60),
          Sec(msecOfDay / 1000 % 60), MSec(msecOfDay % 1000)
    {
    }

    void AppendFormat(QStringView f);
    QString Result() const { return Out; }

private:
    void Append(QStringView s)
    {
        // Cuts the text so that Out never grows past MaxFormattedLength characters.
        Out.append(s.left(std::min(s.size(), MaxFormattedLength - Out.size())));
    }
    void AppendNumber(int value, int digits)
    {
        Append(QString::number(value).rightJustified(digits, u'0'));
    }
    void AppendHour12(int digits)
    {
        // 0 becomes 12, 13 to 23 become 1 to 11, and 12 stays 12.
        int h = Hour;
        if (h == 0)
            h = 12;
        else if (h > 12)
            h -= 12;
        AppendNumber(h, digits);
    }
    void AppendMarker(const QString &token);

    const TDateTimeFormatSettings &S;
    QDate Date;
    int Hour, Min, Sec, MSec;
    QString Out;
    // Nesting depth of AppendFormat, checked on entry.
    int Level = 0;
};

void Formatter::AppendMarker(const QString &token)
{
    const bool pm = Hour >= 12;
    // The two marker forms written in the format keep their own case: AM/pm at 15:00 gives pm, and
    // A/P gives P. The ampm form uses the locale's strings.
    if (token.size() == 5)  // am/pm, as written
        Append(QStringView(token).mid(pm ? 3 : 0, 2));
    else if (token.size() == 3)  // a/p, as written
        Append(QStringView(token).mid(pm ? 2 : 0, 1));
    else
        Append(pm ? S.TimePMString : S.TimeAMString);
}

void Formatter::AppendFormat(QStringView f)
{
    // The locale's own formats are formatted one level deep, and no deeper.
    if (Level >= 2)
        return;
    ++Level;
    // The upper-cased letter of the last code or plain letter. Quoted text leaves it as it was, so
    // in h'x'mm the mm is minutes, but in hbmm it is the month.
    char16_t lastToken = u' ';
    bool use12HourClock = false;
    // Computed once over the whole format: with h:mm AMPM at 15:05, the h already sees a marker
    // ahead, and the result is 3:05 PM.
    const qsizetype lastMarkerEnd = LastMarkerEnd(f);
    qsizetype pos = 0;
    QString token;
    while (pos < f.size() && Out.size() < MaxFormattedLength) {
        const TokenKind kind = ReadToken(f, pos, token);
        if (kind == TokenKind::Quoted) {
            Append(token);
            continue;
        }
        if (kind == TokenKind::Plain) {
            Append(token);
            for (const QChar c : std::as_const(token))
                if (IsAsciiLetter(c))
                    lastToken = char16_t(AsciiLower(c) - 32);
            continue;
        }
        if (IsMarker(token)) {
            AppendMarker(token);
            // Stays set for the rest of this call, so hours that follow a marker are 12-hour too.
            use12HourClock = true;
            lastToken = u'A';
            continue;
        }
        // Run lengths above 64 count as 64; each case clamps further where it needs to.
        const int count = int(std::min<qsizetype>(token.size(), 64));
        char16_t t = token[0].unicode();
        if (IsAsciiLetter(token[0])) {
            t = char16_t(AsciiLower(token[0]) - 32);
            // As in Delphi: m or mm right after an hour is minutes.
            if (t == u'M' && lastToken == u'H' && count <= 2)
                t = u'N';
            lastToken = t;
        }
        switch (t) {
        case u'C':
            AppendFormat(S.ShortDateFormat);
            // Milliseconds are ignored here: a value at midnight plus a few milliseconds shows the
            // short date alone.
            if (Hour != 0 || Min != 0 || Sec != 0) {
                Append(u" ");
                AppendFormat(S.LongTimeFormat);
            }
            break;
        case u'D':
            // d and dd give the day number, ddd and dddd the names, ddddd the short date, and six
            // or more the long date. dayOfWeek() % 7 maps Qt's Sunday (7) to 0 to match the
            // Sunday-first tables.
            if (count <= 2)
                AppendNumber(Date.day(), count);
            else if (count == 3)
                Append(S.ShortDayNames[Date.dayOfWeek() % 7]);
            else if (count == 4)
                Append(S.LongDayNames[Date.dayOfWeek() % 7]);
            else if (count == 5)
                AppendFormat(S.ShortDateFormat);
            else
                AppendFormat(S.LongDateFormat);
            break;
        case u'E':
            // The Gregorian era year as the system writes it with "yy" or "yyyy".
            if (count <= 2) {
                // For the year 2005, e gives 5 (one leading zero dropped) and ee gives 05; three
                // or more e give the four-digit year.
                QString year = QString::number(Date.year() % 100).rightJustified(2, u'0');
                if (count == 1 && year.startsWith(u'0'))
                    year.remove(0, 1);
                Append(year);
            } else {
                AppendNumber(Date.year(), 4);
            }
            break;
        case u'G':
            Append(S.EraName);
            break;
        case u'M':
            // m and mm give the number, mmm the short name, and four or more the long name;
            // month() - 1 indexes the January-first tables.
            if (count <= 2)
                AppendNumber(Date.month(), count);
            else if (count == 3)
                Append(S.ShortMonthNames[Date.month() - 1]);
            else
                Append(S.LongMonthNames[Date.month() - 1]);
            break;
        case u'Y':
            // y and yy both give two digits, so 2005 becomes 05; three or more give four digits.
            if (count <= 2)
                AppendNumber(Date.year() % 100, 2);
            else
                AppendNumber(Date.year(), 4);
            break;
        case u'H':
            // A marker before (sticky) or anywhere after the hour makes it 12-hour.
            if (!use12HourClock)
                use12HourClock = lastMarkerEnd > pos;
            // Digits are capped at two, so hhh prints like hh.
            if (use12HourClock)
                AppendHour12(std::min(count, 2));
            else
                AppendNumber(Hour, std::min(count, 2));
            break;
        case u'O':
            // o is always the 12-hour form, whether or not there is a marker.
            AppendHour12(std::min(count, 2));
            break;
        case u'N':
            AppendNumber(Min, std::min(count, 2));
            break;
        case u'S':
            AppendNumber(Sec, std::min(count, 2));
            break;
        case u'T':
            // t alone gives the short time; tt or longer gives the long time.
            AppendFormat(count == 1 ? S.ShortTimeFormat : S.LongTimeFormat);
            break;
        case u'Z':
            // Up to three digits: 5 ms as zzz gives 005, and as z gives 5.
            AppendNumber(MSec, std::min(count, 3));
            break;
        case u'/':
            // Each character of the run writes one DateSeparator, so // writes two.
            for (int i = 0; i < count; ++i)
                Append(S.DateSeparator);
            break;
        case u':':
            for (int i = 0; i < count; ++i)
                Append(S.TimeSeparator);
            break;
        default:
            Append(token);
            break;
        }
    }
    --Level;
}

// Splits a value into its calendar day and the milliseconds of the day;
// false when the value is outside the formatter's range.
bool DecodeDateTime(TDateTime value, QDate &date, int &msecOfDay)
{
    // Rejects NaN, infinities and out-of-range values before any conversion to integers.
    if (!std::isfinite(value) || value < MinDateTime || value >= MaxDateTime)
        return false;
    qint64 days;
    qint64 msecs;
    if (value >= 0) {
        // Rounds to whole milliseconds: 1.75 gives 151200000 ms, which is day 1 plus 64800000 ms,
        // 31 December 1899 at 18:00.
        const qint64 total = std::llround(value * double(MSecsPerDay));
        days = total / MSecsPerDay;
        msecs = total % MSecsPerDay;
    } else {
        // Negative values: the whole part is the day, the fraction counts
        // forward from its midnight.
        days = qint64(std::trunc(value));
        // Example: -1.25 gives day -1 and 21600000 ms, which is 29 December 1899 at 06:00.
        msecs = std::llround(std::fabs(value - double(days)) * double(MSecsPerDay));
        if (msecs >= MSecsPerDay) {
            msecs -= MSecsPerDay;
            ++days;
        }
    }
    date = DateZero().addDays(days);
    msecOfDay = int(msecs);
    // A value just below MaxDateTime can round up into the year 10000, and this check rejects it.
    return date.isValid() && date.year() >= 1 && date.year() <= 9999;
}

}  // namespace

int32_t DateTimeLocaleId(int32_t locale)
{
    // 0 and the two default ids follow the system locale. A Chinese language gives the PRC table,
    // English in the United States gives the US table, and anything else gives the UK table.
    if (locale == LocaleUserDefault || locale == LocaleSystemDefault || locale == 0) {
        const QLocale system = QLocale::system();
        if (system.language() == QLocale::Chinese)
            return LocaleChinesePRC;
        if (system.language() == QLocale::English &&
            system.territory() == QLocale::UnitedStates)
            return LocaleEnglishUS;
        return LocaleEnglishUK;
    }
    if (locale == LocaleEnglishUS)
        return LocaleEnglishUS;
    if ((locale & 0x3FF) == 0x04)  // primary language Chinese
        return LocaleChinesePRC;
    // Any other explicit id formats with the UK table.
    return LocaleEnglishUK;
}

const TDateTimeFormatSettings &DateTimeFormatSettings(int32_t locale)
{
    // Built once, on the first call; later calls return references into the same table.
    static const std::array<TDateTimeFormatSettings, 3> table = {
        MakeSettings(KnownLocales[0]), MakeSettings(KnownLocales[1]),
        MakeSettings(KnownLocales[2])};
    const int32_t id = DateTimeLocaleId(locale);
    for (const TDateTimeFormatSettings &s : table)
        if (s.Locale == id)
            return s;
    return table[1];
}

QString FormatDateTimeLocal(const QString &format, TDateTime dateTime, int32_t locale)
{
    QDate date;
    int msecOfDay = 0;
    // Out-of-range and non-finite values give an empty string.
    if (!DecodeDateTime(dateTime, date, msecOfDay))
        return QString();
    Formatter formatter(DateTimeFormatSettings(locale), date, msecOfDay);
    // An empty format acts as c: the short date, plus the long time when the time is not midnight.
    formatter.AppendFormat(format.isEmpty() ? QStringView(u"C") : QStringView(format));
    return formatter.Result();
}

void DateTimeToStringLocal(QString &result, const QString &format, TDateTime dateTime,
                           int32_t locale)
{
    result = FormatDateTimeLocal(format, dateTime, locale);
}

bool NextFormatToken(QString &format, QString &token)
{
    token.clear();
    if (format.isEmpty())
        return false;
    qsizetype pos = 0;
    // The token is filled for quoted and plain text too, with the quotes stripped, but only a
    // Format kind returns true.
    const TokenKind kind = ReadToken(format, pos, token);
    format = format.mid(pos, MaxFormatRest);
    return kind == TokenKind::Format;
}

void CleanDateTimeFormat(const QString &format, QString &result)
{
    result.clear();
    QChar openQuote;  // null while no literal group is open
    auto closeLiteral = [&] {
        if (!openQuote.isNull()) {
            result.append(openQuote);
            openQuote = QChar();
        }
    };
    // Example: the text it's comes out as 'it' followed by "'s", with the apostrophe inside double
    // quotes.
    auto appendLiteral = [&](const QString &text) {
        for (const QChar c : text) {
            // A quote inside the text cannot stand inside the same kind of
            // quotes: switch to the other kind there.
            if (openQuote.isNull() || c == openQuote) {
                closeLiteral();
                // Opens with the quote kind that differs from c, so a text starting with an
                // apostrophe is wrapped in double quotes.
                openQuote = (c == u'\'') ? QChar(u'"') : QChar(u'\'');
                result.append(openQuote);
            }
            result.append(c);
        }
    };

    QString rest = format;
    QString token;
    char16_t lastRun = 0;  // the letter of a run written last, 0 after anything else
    while (!rest.isEmpty()) {
        const bool isFormat = NextFormatToken(rest, token);
        const char16_t letter = token.isEmpty() ? 0 : AsciiLower(token[0]);
        const bool marker = isFormat && IsMarker(token);
        // Kept codes are separators, markers and runs of d, h, m, n, o, s or y. Runs of c, e, g, t
        // and z, and all text, are written back as quoted literals, so yyyy-MM-dd becomes
        // yyyy'-'MM'-'dd.
        const bool kept = isFormat && (marker || IsSeparator(token[0]) ||
                                       QStringView(u"dhmnosy").contains(QChar(letter)));
        if (kept) {
            closeLiteral();
            // Two runs of one letter written together would read as one
            // ("dddd''d" is not "ddddd"): an empty quote keeps them apart.
            if (!marker && letter == lastRun)
                result.append(QStringLiteral("''"));
            // Five or more d become dddd, the long day name, so the short-date and long-date codes
            // are not carried over.
            result.append(letter == u'd' && token.size() >= 5 ? QStringLiteral("dddd") : token);
            lastRun = marker ? 0 : letter;
        } else if (!token.isEmpty()) {
            appendLiteral(token);
            lastRun = 0;
        }
    }
    // Closes a literal still open at the end of the format.
    closeLiteral();
}

QString CleanDateTimeFormat(const QString &format)
{
    QString result;
    CleanDateTimeFormat(format, result);
    return result;
}

bool FormatHasAmPm(const QString &format)
{
    QString rest = format;
    QString token;
    // Only markers read as format tokens count, so a quoted AMPM does not.
    while (!rest.isEmpty())
        if (NextFormatToken(rest, token) && IsMarker(token))
            return true;
    return false;
}

TDateTime DateTimeFromQDateTime(const QDateTime &dateTime)
{
    // Converted to local time first, so a UTC input counts by the local calendar day and clock.
    const QDateTime local = dateTime.toLocalTime();
    const double days = double(DateZero().daysTo(local.date()));
    const double fraction = double(local.time().msecsSinceStartOfDay()) / double(MSecsPerDay);
    // Negative days subtract the fraction, matching DecodeDateTime: 29 December 1899 at 06:00
    // gives -1.25.
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime DateTimeToQDateTime(TDateTime dateTime)
{
    QDate date;
    int msecOfDay = 0;
    // Out-of-range values give a null QDateTime.
    if (!DecodeDateTime(dateTime, date, msecOfDay))
        return QDateTime();
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(msecOfDay));
}

TDateTime DateTimeNow()
{
    return DateTimeFromQDateTime(QDateTime::currentDateTime());
}
