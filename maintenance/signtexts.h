#pragma once
// The texts that put sign settings onto a sign: the configuration, power on
// and off, the brightness schedule and the temperature-sensor offset, each a
// few "key=value" lines ended by CR LF and one empty line; and the one-line
// "brightness" command. The values come from the "\Config" settings that the
// sign dialogs write; the builders are pure, the readers read each value
// alone with its default.
//
// Every text is in the program's ANSI code page. A value that cannot go into
// it, or one that holds CR, LF or NUL (it would add configuration lines), is
// refused with a message rather than sent.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <array>
#include <cstdint>
#include <functional>

// The configuration (job 0).
struct TSignConfigValues {
    int32_t ColorType = 5;
    int32_t Address = 1;
    int32_t Group = 1;
    int32_t Width = 128;
    int32_t Height = 32;
    int32_t ShowOnStartup = 3;
    int32_t TextASize = 256;
    int32_t VarASize = 0;
    int32_t Timeout = 0;
    QString RunOnPowerUp;
    int32_t Checksum = 0;
    int32_t ChecksumMode = 0;
    bool NoSysBeep = false;
    bool EDVTradition = true;
    bool ChangeBoardSettings = false;
    bool NoSaveContent = false;
    bool QuickMode = false;
    bool NoCommsWarning = false;
    bool PowerOnDelay = false;
    bool ModemInitString = false;
    bool ScheduleAutoOn = false;
    QTime ScheduleStart{0, 0};
    QTime ScheduleStop{0, 0};
    int32_t ScheduleWeek = -1;
    bool EnableDST = false;
    QDateTime DSTStart{QDate(2009, 3, 29), QTime(2, 0)};
    QDateTime DSTEnd{QDate(2009, 10, 25), QTime(2, 0)};
    int32_t DSTSchedule = -1;
    // Not 0: the four board flags (outdoor, LEN, full lines, maximum
    // compatibility) are 1.
    int32_t DisplayConfiguration = 0;
};

// The defaults (colour type: ForcedColourType when set) and the "\Config"
// values; the stored colour type goes through normalize when given.
TSignConfigValues ReadSignConfig(const std::function<int32_t(int32_t)> &normalizeColorType = {});
// Product level 0 (end user) sends only the schedule and daylight-saving keys.
QByteArray ConfigurationText(const TSignConfigValues &values, int productLevel);

// Seconds of the day of t's hour and minute (its seconds are dropped).
int32_t SecondsOfDay(const QTime &t);
// month x 2^24 + day x 2^16 + hour x 2^8 + minute.
int64_t DaylightSavingValue(const QDateTime &t);

// Jobs 4 and 5: "poweroff=0" switches the sign on, "poweroff=1" off.
QByteArray PowerText(bool on);

// Job 14: the stored offset (default 50) as it stands.
int32_t ReadTemperatureOffset();
QByteArray TemperatureOffsetText(int32_t offset);

// Job 13, the brightness schedule.
struct TBrightnessSchedule {
    struct TRange {
        bool Enabled = false;
        QTime Start{0, 0};
        QTime End{0, 0};
        int32_t Level = 255;
    };
    int32_t Mode = 0;  // 0 manual, 1 automatic, 2 scheduled
    int32_t ManualLevel = 255;
    std::array<TRange, 4> Ranges;
};
// The level of a stored brightness choice v (30 % and up in steps of 5 %),
// (5 v + 30) x 255 div 100, kept within 0-255.
int32_t BrightnessLevel(int32_t v);
TBrightnessSchedule ReadBrightnessSchedule();
QByteArray BrightnessScheduleText(const TBrightnessSchedule &schedule);

// Job 15, the brightness command.
struct TBrightnessCommand {
    int32_t Mode = 0;  // 0-3; a stored 2 (scheduled automatic) is sent as 3
    int32_t Level = 128;
    int32_t AutoMin = 0, AutoMax = 0;
    QTime Start{0, 0};
    QTime End{0, 0};
    int32_t Auto1Min = 0, Auto1Max = 0, Auto2Min = 0, Auto2Max = 0;
};
TBrightnessCommand ReadBrightnessCommand();
// "brightness " + mode digit + level in three digits, then the rest each
// after a blank; no line end. A mode outside 0-3 is refused, levels are kept
// within 0-255.
QByteArray BrightnessCommandText(const TBrightnessCommand &command);
