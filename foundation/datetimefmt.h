#pragma once
// The program's date-time formatter: Delphi's FormatDateTime language plus
// "o"/"oo" (the hour on a 12-hour clock without an AM/PM marker), and the
// small tokenizer that splits and cleans user format texts.
//
// The locale is always a parameter: nothing here switches a process-wide
// setting. Windows' default formats, separators, AM/PM texts, era names and
// day and month names of the three locales the program offers come from our
// own table.
#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>

// Days since 30 December 1899, time of day as the fraction (OLE Automation date).
using TDateTime = double;

constexpr int32_t LocaleEnglishUS = 1033;
constexpr int32_t LocaleEnglishUK = 2057;
constexpr int32_t LocaleChinesePRC = 2052;
constexpr int32_t LocaleUserDefault = 1024;
constexpr int32_t LocaleSystemDefault = 2048;

// The date and time settings of one locale, in the formatter's own tokens.
struct TDateTimeFormatSettings {
    int32_t Locale = LocaleEnglishUK;
    QString ShortDateFormat;
    QString LongDateFormat;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    QString DateSeparator;
    QString TimeSeparator;
    QString TimeAMString;
    QString TimePMString;
    QString EraName;
    std::array<QString, 7> ShortDayNames;  // [0] Sunday .. [6] Saturday
    std::array<QString, 7> LongDayNames;
    std::array<QString, 12> ShortMonthNames;  // [0] January
    std::array<QString, 12> LongMonthNames;
};

// One of 1033, 2057, 2052 for any locale id: the user or system default
// (1024, 2048, 0) follow the system's language, other Chinese ids give 2052,
// every other id 2057.
int32_t DateTimeLocaleId(int32_t locale);
// The settings of DateTimeLocaleId(locale).
const TDateTimeFormatSettings &DateTimeFormatSettings(int32_t locale);

// The formatted text (at most 256 characters); an empty format means "C".
// A value outside 1 January 0001 .. 31 December 9999 (or not a number) gives
// an empty text.
QString FormatDateTimeLocal(const QString &format, TDateTime dateTime, int32_t locale);
void DateTimeToStringLocal(QString &result, const QString &format, TDateTime dateTime,
                           int32_t locale);

// Takes the next token off the front of format (the rest stays, at most 255
// characters of it); true when it is a format token.
bool NextFormatToken(QString &format, QString &token);
// Rebuilds a user format: format tokens stay, everything else is quoted; an
// empty quote stays where it keeps two runs of one letter apart.
void CleanDateTimeFormat(const QString &format, QString &result);
QString CleanDateTimeFormat(const QString &format);
// Whether any format token is "am/pm", "a/p" or "ampm" (any case).
bool FormatHasAmPm(const QString &format);

// The local date and time now.
TDateTime DateTimeNow();

// Conversions at the boundary to Qt; both use local date and time fields.
TDateTime DateTimeFromQDateTime(const QDateTime &dateTime);
// Invalid for a value outside the formatter's range.
QDateTime DateTimeToQDateTime(TDateTime dateTime);
