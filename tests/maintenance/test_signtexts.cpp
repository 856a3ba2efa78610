// The configuration, power, temperature and brightness texts: one table of
// builder cases with the expected bytes written out, the refusals, and the
// readers of the stored settings.
#include "foundation/common.h"
#include "foundation/datetimefmt.h"
#include "maintenance/signtexts.h"
#include "platform/exceptions.h"
#include "platform/settings.h"
#include "tests/maintenance/installtest.h"

#include <gtest/gtest.h>
#include <functional>

namespace {

// One builder case: Name is given to SCOPED_TRACE, Build makes the text, and Expected holds its
// exact bytes.
struct TextCase {
    const char *Name;
    std::function<QByteArray()> Build;
    QByteArray Expected;
};

TSignConfigValues scheduled()
{
    TSignConfigValues v;
    v.ScheduleAutoOn = true;
    v.ScheduleStart = QTime(7, 45, 30);
    v.ScheduleStop = QTime(22, 0);
    // 62 is written unchanged as scheduleautoweek.
    v.ScheduleWeek = 62;
    return v;
}

// Turns board settings on with the given display configuration; 2 makes the board keys 1 and 0
// makes them 0.
TSignConfigValues boards(int displayConfiguration)
{
    TSignConfigValues v;
    v.ChangeBoardSettings = true;
    v.DisplayConfiguration = displayConfiguration;
    return v;
}

// The keys written from level 1 up, from colortype to edvtradition. Board keys, when asked for,
// come between this and DealerTail.
const QByteArray DealerHead = "colortype=5\r\naddress=1\r\ngroup=1\r\nwidth=128\r\nheight=32\r\nshowonstartup=3\r\n"
                              "textasize=256\r\nvarasize=0\r\ntimeout=0\r\nrunonpowerup=\r\nchecksum=0\r\n"
                              "checksummode=0\r\nnosysbeep=0\r\nedvtradition=1\r\n";
const QByteArray DealerTail = "nosavecontent=0\r\nrnxnoresponse=0\r\nennocommswarning=0\r\nenmodeminitstring=0\r\n"
                              "enpowerondelay=0\r\n";
// The keys every level writes when no schedule or daylight saving is on. Like the other texts
// except the brightness command, it ends with an empty line.
const QByteArray EveryLevel = "enableautoon=0\r\nenableautooff=0\r\nenablescheduleautoon=0\r\nenabledst=0\r\n\r\n";

const std::vector<TextCase> &textCases()
{
    // Times of day are written as seconds since midnight, so 07:45:30 in the scheduled case is 7 x
    // 3600 + 45 x 60 + 30 = 27900, and 22:00 is 79200.
    static const std::vector<TextCase> cases = {
        {"end user: only the schedule and daylight-saving keys",
         [] { return ConfigurationText({}, 0); }, EveryLevel},
        {"dealer without board settings: no board keys",
         [] { return ConfigurationText({}, 1); }, DealerHead + DealerTail + EveryLevel},
        {"board keys after edvtradition, all 1",
         [] { return ConfigurationText(boards(2), 2); },
         DealerHead + "outdoor=1\r\nenablelen=1\r\ndi40fulllines=1\r\nmaxcompatibility=1\r\n" + DealerTail + EveryLevel},
        {"board keys 0 without a display configuration",
         [] { return ConfigurationText(boards(0), 1); },
         DealerHead + "outdoor=0\r\nenablelen=0\r\ndi40fulllines=0\r\nmaxcompatibility=0\r\n" + DealerTail +
             EveryLevel},
        {"scheduled auto-on: 07:45:30 is 27900",
         [] { return ConfigurationText(scheduled(), 0); },
         "enableautoon=0\r\nenableautooff=0\r\nenablescheduleautoon=1\r\nschedulestarttime=27900\r\n"
         "schedulestoptime=79200\r\nscheduleautoweek=62\r\nenabledst=0\r\n\r\n"},
        {"daylight saving with the default dates",
         [] {
             TSignConfigValues v;
             // With no dates set, dststart and dstend equal the values DaylightSavingValue gives
             // for 2009-03-29 and 2009-10-25 at 02:00, which the next test checks.
             v.EnableDST = true;
             return ConfigurationText(v, 0);
         },
         "enableautoon=0\r\nenableautooff=0\r\nenablescheduleautoon=0\r\nenabledst=1\r\ndststart=52232704\r\n"
         "dstend=169411072\r\ndstschedule=-1\r\n\r\n"},
        {"power off", [] { return PowerText(false); }, "poweroff=1\r\n\r\n"},
        {"power on", [] { return PowerText(true); }, "poweroff=0\r\n\r\n"},
        {"temperature offset", [] { return TemperatureOffsetText(50); }, "temperatureoffset=50\r\n\r\n"},
        {"brightness: automatic mode is the mode line alone",
         [] {
             TBrightnessSchedule s;
             // Mode 1 writes only the mode line, while the default schedule, mode 0, adds
             // brightness=255.
             s.Mode = 1;
             return BrightnessScheduleText(s);
         },
         "brightmode=1\r\n\r\n"},
        {"brightness: manual", [] { return BrightnessScheduleText({}); }, "brightmode=0\r\nbrightness=255\r\n\r\n"},
        {"brightness: scheduled, ranges 1 and 3 set",
         [] {
             TBrightnessSchedule s;
             s.Mode = 2;
             // Range 1's end of 19:30:59 is written as 70200, which is 19:30 without its seconds.
             // Range 3 runs past midnight, from 23:59 (86340) to 00:01 (60), and its level 999 is
             // capped at 255. Unset ranges write only their enable line.
             s.Ranges[0] = {true, QTime(7, 0), QTime(19, 30, 59), BrightnessLevel(0)};
             s.Ranges[2] = {true, QTime(23, 59), QTime(0, 1), 999};
             return BrightnessScheduleText(s);
         },
         "brightmode=2\r\nSchedule1brightEnable=1\r\nSchedule1brightStart=25200\r\nSchedule1brightEnd=70200\r\n"
         "Schedule1brightness=76\r\nSchedule2brightEnable=0\r\nSchedule3brightEnable=1\r\n"
         "Schedule3brightStart=86340\r\nSchedule3brightEnd=60\r\nSchedule3brightness=255\r\n"
         "Schedule4brightEnable=0\r\n\r\n"},
        {"brightness command: the example",
         [] {
             // The first field is mode x 1000 + level, here 1200, and the times go as minutes:
             // 06:30 is 390 and 22:00 is 1320.
             TBrightnessCommand c{1, 200, 10, 240, QTime(6, 30), QTime(22, 0), 20, 200, 10, 100};
             return BrightnessCommandText(c);
         },
         "brightness 1200 10 240 390 1320 20 200 10 100"},
        {"brightness command: scheduled automatic goes as 3, levels kept within 0-255",
         [] {
             TBrightnessCommand c;
             // Mode 2 is sent as 3, so the first field is 3007. AutoMax 300 becomes 255 and
             // Auto2Min -4 becomes 0.
             c.Mode = 2;
             c.Level = 7;
             c.AutoMax = 300;
             c.Auto2Min = -4;
             return BrightnessCommandText(c);
         },
         "brightness 3007 0 255 0 0 0 0 0 0"},
    };
    return cases;
}

}  // namespace

TEST(SignTexts, BuildersGiveTheSignsBytes)
{
    for (const TextCase &c : textCases()) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Build(), c.Expected);
    }
    EXPECT_EQ(DaylightSavingValue(QDateTime(QDate(2009, 3, 29), QTime(2, 0))), 52232704);
    EXPECT_EQ(DaylightSavingValue(QDateTime(QDate(2009, 10, 25), QTime(2, 0))), 169411072);
    // BrightnessLevel maps a setting onto 0-255: 14 gives 255 and 0 gives 76.
    EXPECT_EQ(BrightnessLevel(14), 255);
    EXPECT_EQ(BrightnessLevel(0), 76);
    TSignConfigValues v;
    // A character of the code page is written as its single byte, é as 0xE9, and a negative
    // address is written as given.
    v.RunOnPowerUp = QStringLiteral("caf\u00e9.rdf");
    v.Address = -3;
    const QByteArray text = ConfigurationText(v, 1);
    EXPECT_TRUE(text.contains("\r\naddress=-3\r\n"));
    EXPECT_TRUE(text.contains("\r\nrunonpowerup=caf\xe9.rdf\r\n"));
}

TEST(SignTexts, ValuesThatWouldBreakTheTextAreRefused)
{
    // Line breaks and NUL could start a new key in the text, and the last value has no byte in the
    // code page. Each of them makes the dealer text throw.
    for (const QString &bad : {QStringLiteral("a\r\nwidth=1"), QStringLiteral("a\nb"), QStringLiteral("a") + QChar(0),
                               QStringLiteral("\u65e5\u672c")}) {
        TSignConfigValues v;
        v.RunOnPowerUp = bad;
        EXPECT_NE(installtest::messageOf([&] { ConfigurationText(v, 1); }), "<no failure>") << bad.toStdString();
        // The end-user text does not carry it.
        EXPECT_EQ(ConfigurationText(v, 0), EveryLevel);
    }
    // Modes -1, 4 and 258 each make the command builder throw.
    for (int mode : {-1, 4, 258}) {
        TBrightnessCommand c;
        c.Mode = mode;
        EXPECT_NE(installtest::messageOf([&] { BrightnessCommandText(c); }), "<no failure>") << mode;
    }
}

TEST(SignTexts, ReadersTakeEachStoredValueAloneWithItsDefault)
{
    // With no stored values the reader gives defaults that build the same text as empty values,
    // and the temperature offset defaults to 50.
    EXPECT_EQ(ConfigurationText(ReadSignConfig(), 0), EveryLevel);  // no "\Config" key yet
    EXPECT_EQ(ReadTemperatureOffset(), 50);
    {
        RegistryKey key(QStringLiteral("\\Config"));
        // Each value is read on its own: the bad Width falls back to 128 without stopping Height
        // from being read as 16, and the stop time "late" reads as midnight.
        key.WriteString(QStringLiteral("Width"), QStringLiteral("wide"));
        key.WriteInteger(QStringLiteral("Height"), 16);
        key.WriteInteger(QStringLiteral("ColorType"), 7);
        key.WriteBool(QStringLiteral("ScheduleEnableAutoOn"), true);
        // The stored time carries a date part, but only its time of day, 27900 seconds, is used.
        key.WriteFloat(QStringLiteral("ScheduleAutoOnStartTime"),
                       DateTimeFromQDateTime(QDateTime(QDate(2024, 2, 3), QTime(7, 45, 30))));
        key.WriteString(QStringLiteral("ScheduleAutoOnStopTime"), QStringLiteral("late"));
        key.WriteInteger(QStringLiteral("TemperatureOffset"), 12);
        // 0x102 reads back as mode 2.
        key.WriteInteger(QStringLiteral("BrightnessMode"), 0x102);
        key.WriteInteger(QStringLiteral("ManualBrightness"), 4);
        key.WriteBool(QStringLiteral("Schedule2BrightnessEnabled"), true);
        key.WriteInteger(QStringLiteral("Schedule2Birghtness"), 0);
        key.WriteInteger(QStringLiteral("ScanBrightMode"), 2);
        key.WriteInteger(QStringLiteral("Auto2MaxBirghtness"), 99);
        key.Flush();
    }
    // The callback maps the stored type 7 to 70, unless config.ini forces a type.
    const TSignConfigValues v = ReadSignConfig([](int32_t type) { return type * 10; });
    EXPECT_EQ(v.Width, 128);
    EXPECT_EQ(v.Height, 16);
    EXPECT_EQ(v.ColorType, ForcedColourType >= 0 ? ForcedColourType : 70);
    EXPECT_EQ(SecondsOfDay(v.ScheduleStart), 27900);
    EXPECT_EQ(SecondsOfDay(v.ScheduleStop), 0);
    EXPECT_TRUE(ConfigurationText(v, 0).contains("schedulestarttime=27900\r\n"));
    EXPECT_EQ(ReadTemperatureOffset(), 12);
    const TBrightnessSchedule s = ReadBrightnessSchedule();
    EXPECT_EQ(s.Mode, 2);
    EXPECT_EQ(s.ManualLevel, BrightnessLevel(4));
    EXPECT_TRUE(s.Ranges[1].Enabled);
    // Schedule 2's stored level 0 goes through BrightnessLevel to 76, while range 1, with nothing
    // stored, has 255.
    EXPECT_EQ(s.Ranges[1].Level, 76);
    EXPECT_EQ(s.Ranges[0].Level, 255);
    const TBrightnessCommand c = ReadBrightnessCommand();
    EXPECT_EQ(c.Mode, 2);
    // With nothing stored for the command level, it reads as 128.
    EXPECT_EQ(c.Level, 128);
    EXPECT_EQ(c.Auto2Max, 99);
}
