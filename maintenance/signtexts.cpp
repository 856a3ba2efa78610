/*
 * Builds the byte texts that carry sign settings and reads their values from the "\Config"
 * settings key. TConfigReader reads one value at a time and uses the caller's field as its
 * default. The Read functions fill the value structs through it, and the Text functions then write
 * those structs through TLines. TLines appends a line for each Add call, in call order, so the
 * order of the calls is the order on the wire. Times become seconds, minutes or a packed number
 * before sending, and brightness levels are clamped to 0-255 when a text is built.
 */
#include "maintenance/signtexts.h"

#include "foundation/common.h"
#include "maintenance/configkey.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/settings.h"

#include <algorithm>

namespace {

// The lines of one text, each "key=value" and CR LF.
class TLines {
public:
    // Every key passed in already ends in "=", as in "width=", so the number follows it directly:
    // Add("width=", 128) appends "width=128" and CR LF.
    void Add(const QByteArray &key, int64_t value) { FText += key + QByteArray::number(value) + "\r\n"; }
    // A flag goes out as the digit 1 or 0.
    void Add(const QByteArray &key, bool value) { Add(key, int64_t(value ? 1 : 0)); }
    // Without this overload, an int32_t argument would be ambiguous between the int64_t and bool
    // overloads, because both need a conversion of the same rank.
    void Add(const QByteArray &key, int32_t value) { Add(key, int64_t(value)); }
    void Add(const QByteArray &key, const QString &value)
    {
        // A line break or NUL would end the line early and start another key.
        if (value.contains(u'\r') || value.contains(u'\n') || value.contains(QChar(0)))
            throw Exception(QStringLiteral("The setting \"%1\" holds a line break and cannot be sent.")
                                .arg(QString::fromLatin1(key.chopped(1))));
        FText += key + ToAnsi(value) + "\r\n";
    }
    // The closing empty line.
    QByteArray Text() const { return FText + "\r\n"; }

private:
    // Lines accumulate here in the order Add is called; nothing is sorted or deduplicated.
    QByteArray FText;
};

// Values of "\Config", each read alone: missing or malformed keeps the default.
class TConfigReader {
public:
    // Each reader opens the key named by ConfigKeyName once and reads every value from that one
    // key object.
    TConfigReader() : FKey(ConfigKeyName) {}
    bool Opens() const { return ConfigKeyExists(); }
    bool Has(const QString &name) const { return FKey.ValueExists(name); }
    // The field's current value is passed as the default, so a caller must set its defaults before
    // calling Read.
    void Read(const QByteArray &name, int32_t &value) const { value = FKey.ReadInteger(QLatin1String(name), value); }
    void Read(const QByteArray &name, bool &value) const { value = FKey.ReadBool(QLatin1String(name), value); }
    void Read(const QByteArray &name, QString &value) const { value = FKey.ReadString(QLatin1String(name), value); }
    void Read(const QByteArray &name, QDateTime &value) const
    {
        // ReadDateTimeValue yields an empty optional when the value is absent or unusable, and
        // value_or then leaves the field unchanged.
        value = ReadDateTimeValue(FKey, QLatin1String(name)).value_or(value);
    }
    void Read(const QByteArray &name, QTime &value) const
    {
        // The time is wrapped in a QDateTime on a fixed date so the date-time reader can be
        // reused. Only the time part is taken back, so any stored date part is discarded.
        QDateTime t(QDate(1899, 12, 30), value);
        Read(name, t);
        value = t.time();
    }

private:
    RegistryKey FKey;
};

int32_t clampLevel(int32_t v)
{
    // For example, 300 becomes 255 and -4 becomes 0.
    return std::clamp<int32_t>(v, 0, 255);
}

}  // namespace

int32_t SecondsOfDay(const QTime &t)
{
    // Seconds are ignored: 13:45:59 gives 13*3600 + 45*60 = 49500.
    return t.hour() * 3600 + t.minute() * 60;
}

int64_t DaylightSavingValue(const QDateTime &t)
{
    const QDate d = t.date();
    // Each field gets its own byte range: minute and hour are each below 256, and day is below
    // 256, so the parts never overlap and the month lands in bits 24 and up.
    return (int64_t(d.month()) << 24) + (int64_t(d.day()) << 16) + (int64_t(t.time().hour()) << 8) +
           t.time().minute();
}

TSignConfigValues ReadSignConfig(const std::function<int32_t(int32_t)> &normalizeColorType)
{
    TSignConfigValues v;
    // A non-negative ForcedColourType overrides both the default 5 and any stored value.
    v.ColorType = ForcedColourType >= 0 ? ForcedColourType : 5;
    const TConfigReader r;
    // Without the settings key, the defaults are returned, including the colour type chosen above.
    if (!r.Opens())
        return v;
    // The Has check means normalizeColorType runs only on a stored value and never on the default
    // or the forced type.
    if (ForcedColourType < 0 && r.Has(QStringLiteral("ColorType"))) {
        r.Read("ColorType", v.ColorType);
        if (normalizeColorType)
            v.ColorType = normalizeColorType(v.ColorType);
    }
    r.Read("Address", v.Address);
    r.Read("Group", v.Group);
    r.Read("Width", v.Width);
    r.Read("Height", v.Height);
    r.Read("ShowOnStartup", v.ShowOnStartup);
    r.Read("TextASize", v.TextASize);
    r.Read("Timeout", v.Timeout);
    r.Read("RunOnPowerUp", v.RunOnPowerUp);
    r.Read("Checksum", v.Checksum);
    r.Read("ChecksumMode", v.ChecksumMode);
    // The stored name differs from the field: "DisSysBeep" fills NoSysBeep. Likewise
    // "RNXQuickMode" fills QuickMode, which ConfigurationText sends as "rnxnoresponse".
    r.Read("DisSysBeep", v.NoSysBeep);
    r.Read("EDVTradition", v.EDVTradition);
    r.Read("ChangeBoardSettings", v.ChangeBoardSettings);
    r.Read("NoSaveContent", v.NoSaveContent);
    r.Read("RNXQuickMode", v.QuickMode);
    r.Read("VarASize", v.VarASize);
    r.Read("ENNoCommsWarning", v.NoCommsWarning);
    r.Read("ENPoweronDelay", v.PowerOnDelay);
    r.Read("ENModeminitstring", v.ModemInitString);
    r.Read("ScheduleEnableAutoOn", v.ScheduleAutoOn);
    r.Read("ScheduleAutoOnStartTime", v.ScheduleStart);
    r.Read("ScheduleAutoOnStopTime", v.ScheduleStop);
    r.Read("ScheduleAutoOnWeek", v.ScheduleWeek);
    r.Read("EnableDST", v.EnableDST);
    r.Read("DSTStart", v.DSTStart);
    r.Read("DSTEnd", v.DSTEnd);
    r.Read("DSTSchedule", v.DSTSchedule);
    r.Read("DisplayConfiguration", v.DisplayConfiguration);
    return v;
}

QByteArray ConfigurationText(const TSignConfigValues &v, int productLevel)
{
    TLines text;
    // Level 0 skips this whole block. The schedule and daylight-saving lines below are sent at
    // every level.
    if (productLevel != 0) {
        text.Add("colortype=", v.ColorType);
        text.Add("address=", v.Address);
        text.Add("group=", v.Group);
        text.Add("width=", v.Width);
        text.Add("height=", v.Height);
        text.Add("showonstartup=", v.ShowOnStartup);
        text.Add("textasize=", v.TextASize);
        text.Add("varasize=", v.VarASize);
        text.Add("timeout=", v.Timeout);
        text.Add("runonpowerup=", v.RunOnPowerUp);
        text.Add("checksum=", v.Checksum);
        text.Add("checksummode=", v.ChecksumMode);
        text.Add("nosysbeep=", v.NoSysBeep);
        text.Add("edvtradition=", v.EDVTradition);
        // All four board flags take the same value from DisplayConfiguration. They are sent only
        // when ChangeBoardSettings is set, so otherwise the sign keeps its own values.
        if (v.ChangeBoardSettings) {
            const bool board = v.DisplayConfiguration != 0;
            text.Add("outdoor=", board);
            text.Add("enablelen=", board);
            text.Add("di40fulllines=", board);
            text.Add("maxcompatibility=", board);
        }
        text.Add("nosavecontent=", v.NoSaveContent);
        text.Add("rnxnoresponse=", v.QuickMode);
        text.Add("ennocommswarning=", v.NoCommsWarning);
        text.Add("enmodeminitstring=", v.ModemInitString);
        text.Add("enpowerondelay=", v.PowerOnDelay);
    }
    // Auto on and auto off are always sent switched off, whatever is stored.
    text.Add("enableautoon=", false);
    text.Add("enableautooff=", false);
    text.Add("enablescheduleautoon=", v.ScheduleAutoOn);
    // Start, stop and week go out only when the schedule is on. With it off, only
    // "enablescheduleautoon=0" is sent.
    if (v.ScheduleAutoOn) {
        text.Add("schedulestarttime=", SecondsOfDay(v.ScheduleStart));
        text.Add("schedulestoptime=", SecondsOfDay(v.ScheduleStop));
        text.Add("scheduleautoweek=", v.ScheduleWeek);
    }
    text.Add("enabledst=", v.EnableDST);
    // As with the schedule, the two packed times and the schedule value follow only when daylight
    // saving is enabled.
    if (v.EnableDST) {
        text.Add("dststart=", DaylightSavingValue(v.DSTStart));
        text.Add("dstend=", DaylightSavingValue(v.DSTEnd));
        text.Add("dstschedule=", v.DSTSchedule);
    }
    return text.Text();
}

QByteArray PowerText(bool on)
{
    TLines text;
    // The key is negated: on == true sends "poweroff=0".
    text.Add("poweroff=", !on);
    return text.Text();
}

int32_t ReadTemperatureOffset()
{
    // 50 stays when nothing is stored. No range is applied to the stored value.
    int32_t offset = 50;
    TConfigReader().Read("TemperatureOffset", offset);
    return offset;
}

QByteArray TemperatureOffsetText(int32_t offset)
{
    TLines text;
    text.Add("temperatureoffset=", offset);
    return text.Text();
}

int32_t BrightnessLevel(int32_t v)
{
    return clampLevel((5 * v + 30) * 255 / 100);
}

TBrightnessSchedule ReadBrightnessSchedule()
{
    TBrightnessSchedule s;
    const TConfigReader r;
    r.Read("BrightnessMode", s.Mode);
    // Only the low byte of the stored mode is kept: 258 becomes 2.
    s.Mode &= 0xFF;
    // Only a stored choice is mapped through BrightnessLevel. For example, a stored 4 gives (20 +
    // 30) * 255 / 100 = 127.
    if (r.Has(QStringLiteral("ManualBrightness"))) {
        r.Read("ManualBrightness", s.ManualLevel);
        s.ManualLevel = BrightnessLevel(s.ManualLevel);
    }
    for (int n = 0; n < 4; ++n) {
        TBrightnessSchedule::TRange &range = s.Ranges[n];
        // The prefix runs from "Schedule1" to "Schedule4", one for each range.
        const QByteArray prefix = "Schedule" + QByteArray::number(n + 1);
        r.Read(prefix + "BrightnessEnabled", range.Enabled);
        r.Read(prefix + "StartTime", range.Start);
        r.Read(prefix + "EndTime", range.End);
        // The stored names are spelled so.
        const QByteArray level = prefix + "Birghtness";
        // As for the manual level, the mapping applies only when a level is stored, so the default
        // 255 stays as it is.
        if (r.Has(QLatin1String(level))) {
            r.Read(level, range.Level);
            range.Level = BrightnessLevel(range.Level);
        }
    }
    return s;
}

QByteArray BrightnessScheduleText(const TBrightnessSchedule &s)
{
    TLines text;
    text.Add("brightmode=", s.Mode);
    // Mode 0 sends one level and mode 2 sends the four ranges. Any other mode, such as 1, sends
    // only the "brightmode" line.
    if (s.Mode == 0) {
        // Levels are clamped again here because a caller can fill the struct without going through
        // ReadBrightnessSchedule.
        text.Add("brightness=", clampLevel(s.ManualLevel));
    } else if (s.Mode == 2) {
        for (int n = 0; n < 4; ++n) {
            const TBrightnessSchedule::TRange &range = s.Ranges[n];
            const QByteArray prefix = "Schedule" + QByteArray::number(n + 1);
            text.Add(prefix + "brightEnable=", range.Enabled);
            // A disabled range sends only its enable flag and none of its times or level.
            if (!range.Enabled)
                continue;
            text.Add(prefix + "brightStart=", SecondsOfDay(range.Start));
            text.Add(prefix + "brightEnd=", SecondsOfDay(range.End));
            text.Add(prefix + "brightness=", clampLevel(range.Level));
        }
    }
    return text.Text();
}

TBrightnessCommand ReadBrightnessCommand()
{
    TBrightnessCommand c;
    const TConfigReader r;
    // Unlike the schedule, these values are taken as stored and are not mapped through
    // BrightnessLevel. They are clamped only when the command text is built.
    r.Read("ScanBrightMode", c.Mode);
    r.Read("ScanBrightness", c.Level);
    r.Read("AutoMinBrightness", c.AutoMin);
    r.Read("AutoMaxBrightness", c.AutoMax);
    r.Read("Auto1MinBrightness", c.Auto1Min);
    r.Read("Auto1MaxBrightness", c.Auto1Max);
    r.Read("Auto2MinBrightness", c.Auto2Min);
    // The stored name is spelled so.
    r.Read("Auto2MaxBirghtness", c.Auto2Max);
    r.Read("Auto1StartTime", c.Start);
    r.Read("Auto1EndTime", c.End);
    return c;
}

QByteArray BrightnessCommandText(const TBrightnessCommand &c)
{
    if (c.Mode < 0 || c.Mode > 3)
        throw Exception(QStringLiteral("The brightness mode %1 is not one the sign knows (0 to 3).").arg(c.Mode));
    // Stored modes 2 and 3 therefore send the same digit 3. Modes 0 and 1 are sent as they are.
    const int mode = c.Mode == 2 ? 3 : c.Mode;
    // Minutes since midnight: 06:30 gives 390.
    const auto minutes = [](const QTime &t) { return QByteArray::number(t.hour() * 60 + t.minute()); };
    const auto level = [](int32_t v) { return QByteArray::number(clampLevel(v)); };
    // The mode digit and the padded level run together without a blank. Mode 1 with level 5 starts
    // "brightness 1005". The remaining levels and minutes are not padded.
    return "brightness " + QByteArray::number(mode) + level(c.Level).rightJustified(3, '0') + ' ' +
           level(c.AutoMin) + ' ' + level(c.AutoMax) + ' ' + minutes(c.Start) + ' ' + minutes(c.End) + ' ' +
           level(c.Auto1Min) + ' ' + level(c.Auto1Max) + ' ' + level(c.Auto2Min) + ' ' + level(c.Auto2Max);
}
