// The maintenance dialogs: the brightness record and the brightness dialog,
// the configuration dialog with its daylight-saving presets, and the
// temperature offset, baud rate and broadcast-inhibit dialogs, against
// private settings.
#include "foundation/common.h"
#include "maintenance/brightnessrecord.h"
#include "maintenance/configkey.h"
#include "maintenance/widgets/broadcastinhibitdlg.h"
#include "maintenance/widgets/setbauddlg.h"
#include "maintenance/widgets/signbrightnessdlg.h"
#include "maintenance/widgets/signconfigdlg.h"
#include "maintenance/widgets/signtemperatureoffsetdlg.h"
#include "platform/settings.h"
#include "tests/support/typing.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimeEdit>
#include <gtest/gtest.h>

namespace {

// Looks up a named child of any widget type. The EXPECT carries the name, so a missing widget is
// reported by name. The pointer is returned as found, null included.
template <typename T>
T *find(QWidget &dialog, const char *name)
{
    T *w = dialog.findChild<T *>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// A brightness record as a sign sends it: scale 2000 cd/m2 (0x07D0, high
// byte first), manual level 255, automatic 10 to 200.
QByteArray record(uint8_t mode, uint8_t byte31 = 0, int size = TBrightnessRecord::Size)
{
    // The buffer starts zeroed, so every byte not put below reads as 0. A size below
    // TBrightnessRecord::Size builds a cut record.
    QByteArray r(size, '\0');
    // Writes past the end are dropped, so the short records in the tests are built from the same
    // layout without further checks.
    auto put = [&r](int at, uint8_t v) {
        if (at < r.size())
            r[at] = char(v);
    };
    put(31, byte31);
    put(36, 255);
    put(48, 10);
    put(49, 200);
    put(144, 0x07);
    put(145, 0xD0);
    // The tests treat mode 3 as scheduled and mode 0 or 1 as not scheduled. Byte 31 then decides
    // manual against automatic.
    put(146, mode);
    // Range 1 from 420 (0x01A4) to 1140 (0x0474) minutes, little-endian.
    put(147, 0xA4);
    put(148, 0x01);
    put(151, 0x74);
    put(152, 0x04);
    // Bytes 155 and 156 become Range1Min and Range1Max (5 and 250), and 157 and 158 become
    // Range2Min and Range2Max (20 and 100), as the first test checks.
    put(155, 5);
    put(156, 250);
    put(157, 20);
    put(158, 100);
    return r;
}

// Fixture for the dialog tests. Its helpers read back what a dialog wrote under ConfigKeyName, and
// TearDown restores the globals that some tests change.
class MaintDialogTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // These globals outlive a test. Without this, a test that sets the product level or the
        // colour limits would change the dialogs built by every test after it.
        ProductTargetLevel = 0;
        ColourShades = -1;
        ForcedColourType = -1;
    }
    // Returns -999 when the value is missing, so a test can tell an absent key from a stored zero.
    static int configInt(const char *name, int otherwise = -999)
    {
        return RegistryKey(ConfigKeyName).ReadInteger(QLatin1String(name), otherwise);
    }
    static bool configHas(const char *name) { return RegistryKey(ConfigKeyName).ValueExists(QLatin1String(name)); }
    // Sends a focus-out event straight to the widget, so its on-leave rule runs without a shown
    // window or a real focus change.
    static void leave(QWidget *edit)
    {
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(edit, &out);
    }
};

}  // namespace

TEST(BrightnessRecord, FieldsAtTheirOffsets)
{
    // 0x01A4 is 420 minutes, which is 07:00, and 0x0474 is 1140, which is 19:00. That is how
    // Range1Start and Range1End come out of the little-endian words at 147 and 151.
    const std::optional<TBrightnessRecord> scheduled = ParseBrightnessRecord(record(3));
    ASSERT_TRUE(scheduled);
    // Scale is read high byte first: 0x07 * 256 + 0xD0 = 2000.
    EXPECT_EQ(scheduled->Scale, 2000);
    EXPECT_TRUE(scheduled->Scheduled());
    EXPECT_EQ(scheduled->Range1Start, QTime(7, 0));
    EXPECT_EQ(scheduled->Range1End, QTime(19, 0));
    EXPECT_EQ(scheduled->Range1Min, 5);
    EXPECT_EQ(scheduled->Range1Max, 250);
    EXPECT_EQ(scheduled->Range2Min, 20);
    EXPECT_EQ(scheduled->Range2Max, 100);
    EXPECT_EQ(scheduled->ManualLevel, 255);
    EXPECT_EQ(scheduled->AutoMin, 10);
    EXPECT_EQ(scheduled->AutoMax, 200);

    // Bit 7 of byte 31 is the manual flag. 0x80 sets it, while 0x7F sets every other bit and still
    // reads as not manual.
    const std::optional<TBrightnessRecord> manual = ParseBrightnessRecord(record(0, 0x80));
    ASSERT_TRUE(manual);
    EXPECT_TRUE(manual->Manual);
    EXPECT_FALSE(manual->Scheduled());
    EXPECT_FALSE(ParseBrightnessRecord(record(0, 0x7F))->Manual);

    // A longer answer is cut to the record; a shorter one is no record.
    EXPECT_TRUE(ParseBrightnessRecord(record(3) + QByteArray(40, 'x')));
    // With size 158, the last put, at offset 158, is dropped, so the record is one byte short.
    EXPECT_FALSE(ParseBrightnessRecord(record(3, 0, 158)));
    EXPECT_FALSE(ParseBrightnessRecord(QByteArray()));

    // Minutes past the day are not set; the rest of the record stands.
    QByteArray late = record(3);
    // 0x05A0 is 1440, one past the last minute of a day.
    late[151] = char(0xA0);  // 1440
    late[152] = char(0x05);
    const std::optional<TBrightnessRecord> r = ParseBrightnessRecord(late);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->Range1End);
    EXPECT_EQ(r->Range1Start, QTime(7, 0));
    late[151] = char(0x9F);  // 1439
    EXPECT_EQ(ParseBrightnessRecord(late)->Range1End, QTime(23, 59));
}

TEST(BrightnessRecord, Luminance)
{
    // Every expected value fits (level + 1) * scale / 256, truncated. So 256*2000/256 = 2000,
    // 1*2000/256 = 7, 128*5000/256 = 2500, and 256*65535/256 = 65535 at the top of the scale.
    EXPECT_EQ(BrightnessLuminance(255, 2000), 2000);
    EXPECT_EQ(BrightnessLuminance(0, 2000), 7);
    EXPECT_EQ(BrightnessLuminance(127, 5000), 2500);
    EXPECT_EQ(BrightnessLuminance(255, 0xFFFF), 0xFFFF);
}

TEST_F(MaintDialogTest, BrightnessScheduledRecordShowsTheSignsRanges)
{
    // Stored ranges do not replace those of a sign on its schedule.
    {
        RegistryKey key(ConfigKeyName);
        WriteTimeValue(key, QStringLiteral("Auto1StartTime"), QTime(3, 0));
        key.WriteInteger(QStringLiteral("Auto1MinBrightness"), 77);
        key.WriteInteger(QStringLiteral("BrightnessMode"), 2);
    }
    int reads = 0;
    // The dialog is handed a reader rather than a sign. Counting the calls shows that Prepare asks
    // once.
    TSignBrightnessDlg dlg([&reads]() -> std::optional<QByteArray> {
        ++reads;
        return record(3);
    });
    dlg.Prepare();
    EXPECT_EQ(reads, 1);
    // A record that parses turns UseScanBrightness on and moves Notebook1 to its second page.
    // Notebook2 page 2 and adjust mode 2 follow the record's scheduled mode.
    EXPECT_TRUE(dlg.UseScanBrightness);
    EXPECT_EQ(find<QStackedWidget>(dlg, "Notebook1")->currentIndex(), 1);
    EXPECT_EQ(find<QStackedWidget>(dlg, "Notebook2")->currentIndex(), 2);
    EXPECT_EQ(find<QComboBox>(dlg, "cbAdjustMode")->currentIndex(), 2);
    // Pickers 1 and 2 hold Range1, from 07:00 to 19:00. Pickers 3 and 4 hold the second range,
    // which starts where Range1 ends and ends where it starts.
    EXPECT_EQ(find<QTimeEdit>(dlg, "DateTimePicker1")->time(), QTime(7, 0));
    EXPECT_EQ(find<QTimeEdit>(dlg, "DateTimePicker2")->time(), QTime(19, 0));
    EXPECT_EQ(find<QTimeEdit>(dlg, "DateTimePicker3")->time(), QTime(19, 0));
    EXPECT_EQ(find<QTimeEdit>(dlg, "DateTimePicker4")->time(), QTime(7, 0));
    // TrackBar4, TrackBar5 and TrackBar7 take Range1Min, Range1Max and Range2Max from the record,
    // not the stored 77.
    EXPECT_EQ(find<QSlider>(dlg, "TrackBar4")->value(), 5);
    EXPECT_EQ(find<QSlider>(dlg, "TrackBar5")->value(), 250);
    EXPECT_EQ(find<QSlider>(dlg, "TrackBar7")->value(), 100);
    EXPECT_EQ(find<QLabel>(dlg, "lbLuminance1")->text(), QStringLiteral("2000"));
    // Range1Max 250 gives 251 * 2000 / 256 = 1960 once truncated.
    EXPECT_EQ(find<QLabel>(dlg, "lbLuminance5")->text(), QString::number(251 * 2000 / 256));
    // The older page's choices are still read.
    EXPECT_EQ(find<QComboBox>(dlg, "cbBrightnessMode")->currentIndex(), 2);

    // The two ranges stay complementary.
    find<QTimeEdit>(dlg, "DateTimePicker1")->setTime(QTime(6, 30));
    EXPECT_EQ(find<QTimeEdit>(dlg, "DateTimePicker4")->time(), QTime(6, 30));
    find<QTimeEdit>(dlg, "DateTimePicker3")->setTime(QTime(20, 15));
    EXPECT_EQ(find<QTimeEdit>(dlg, "DateTimePicker2")->time(), QTime(20, 15));
}

TEST_F(MaintDialogTest, BrightnessManualRecordAndTheBarsBounds)
{
    {
        RegistryKey key(ConfigKeyName);
        // Both values are expected to show up below, because the record given to this dialog is
        // manual, not scheduled.
        WriteTimeValue(key, QStringLiteral("Auto2StartTime"), QTime(21, 45));
        key.WriteInteger(QStringLiteral("Auto2MaxBirghtness"), 99);
    }
    TSignBrightnessDlg dlg([]() -> std::optional<QByteArray> { return record(0, 0x80); });
    dlg.Prepare();
    // Mode byte 0 with byte 31 at 0x80 selects adjust mode 0 and the manual page. TrackBar1 on
    // that page starts at ManualLevel 255.
    EXPECT_EQ(find<QComboBox>(dlg, "cbAdjustMode")->currentIndex(), 0);
    EXPECT_EQ(find<QStackedWidget>(dlg, "Notebook2")->currentIndex(), 0);
    EXPECT_EQ(find<QSlider>(dlg, "TrackBar1")->value(), 255);
    EXPECT_EQ(find<QLabel>(dlg, "lbLuminance1")->text(), QStringLiteral("2000"));
    // Dropping the level to 0 recomputes the label as 1 * 2000 / 256 = 7.
    find<QSlider>(dlg, "TrackBar1")->setValue(0);
    EXPECT_EQ(find<QLabel>(dlg, "lbLuminance1")->text(), QStringLiteral("7"));
    // Not on its schedule: the stored ranges are shown.
    EXPECT_EQ(find<QTimeEdit>(dlg, "DateTimePicker3")->time(), QTime(21, 45));
    EXPECT_EQ(find<QTimeEdit>(dlg, "DateTimePicker2")->time(), QTime(21, 45));
    EXPECT_EQ(find<QSlider>(dlg, "TrackBar7")->value(), 99);

    // Min Brightness dragged past Max stops at it, and the other way round.
    QSlider *min = find<QSlider>(dlg, "TrackBar2");
    QSlider *max = find<QSlider>(dlg, "TrackBar3");
    // TrackBar3 starts at AutoMax, 200 from byte 49, and TrackBar2 is bounded by it.
    EXPECT_EQ(max->value(), 200);
    // 230 stops at the max of 200, and 3 then leaves max at the min, also 200. Once min is 50, max
    // can fall only to 50.
    min->setValue(230);
    EXPECT_EQ(min->value(), 200);
    max->setValue(3);
    EXPECT_EQ(max->value(), 200);
    min->setValue(50);
    max->setValue(3);
    EXPECT_EQ(max->value(), 50);
    // A max of 50 shows 51 * 2000 / 256 = 398.
    EXPECT_EQ(find<QLabel>(dlg, "lbLuminance3")->text(), QString::number(51 * 2000 / 256));

    // Automatic when bit 7 of byte 31 is clear.
    TSignBrightnessDlg automatic([]() -> std::optional<QByteArray> { return record(1, 0x00); });
    automatic.Prepare();
    // Mode 1 with the manual bit clear selects the automatic page, index 1.
    EXPECT_EQ(find<QStackedWidget>(automatic, "Notebook2")->currentIndex(), 1);
}

// The unit after each luminance reads "cd/m²" whole, on every adjust page.
TEST_F(MaintDialogTest, BrightnessUnitIsShownWhole)
{
    TSignBrightnessDlg dlg([]() -> std::optional<QByteArray> { return record(0, 0x80); });
    dlg.Prepare();
    // The dialog is shown so that isVisible and the label sizes are real. processEvents below lets
    // each page switch settle before the labels are measured.
    dlg.show();
    auto *mode = find<QComboBox>(dlg, "cbAdjustMode");
    int seen = 0;
    for (int page = 0; page < mode->count(); ++page) {
        mode->setCurrentIndex(page);
        QCoreApplication::processEvents();
        // Only visible labels count, so each adjust page adds just its own units; seven are seen
        // over all pages.
        for (QLabel *unit : dlg.findChildren<QLabel *>()) {
            if (!unit->isVisible() || !unit->text().startsWith("cd/m"))
                continue;
            ++seen;
            EXPECT_EQ(unit->text(), QStringLiteral("cd/m\u00B2"));
            const QFontMetrics metrics(unit->font());
            const QRect ink = metrics.boundingRect(unit->text());
            // The contents rect must be at least as wide as the text's advance and as tall as its
            // ink, so no part of the superscript two is cut off.
            EXPECT_GE(unit->contentsRect().width(), metrics.horizontalAdvance(unit->text())) << page;
            EXPECT_GE(unit->contentsRect().height(), ink.height()) << page;
        }
    }
    EXPECT_EQ(seen, 7);
}

TEST_F(MaintDialogTest, BrightnessWithoutARecordOffersTheOlderPageAndStoresEveryChoice)
{
    // A stored schedule level that Store must keep as read.
    RegistryKey(ConfigKeyName).WriteInteger(QStringLiteral("Schedule3Birghtness"), 14);
    // Neither no answer nor a 100-byte answer (too short to parse) makes a record. Each leaves the
    // dialog on the older page with scan brightness off.
    for (const std::optional<QByteArray> &answer : {std::optional<QByteArray>(), std::optional(record(3, 0, 100))}) {
        TSignBrightnessDlg dlg([answer] { return answer; });
        dlg.Prepare();
        EXPECT_FALSE(dlg.UseScanBrightness);
        EXPECT_EQ(find<QStackedWidget>(dlg, "Notebook1")->currentIndex(), 0);
    }

    TSignBrightnessDlg dlg([] { return std::optional<QByteArray>(); });
    dlg.Prepare();
    QComboBox *mode = find<QComboBox>(dlg, "cbBrightnessMode");
    // With nothing stored, mode 0 shows only GroupBox1. Mode 1 hides both boxes and mode 2 shows
    // both.
    EXPECT_EQ(mode->currentIndex(), 0);
    EXPECT_EQ(find<QComboBox>(dlg, "cbManualValue")->currentText(), QStringLiteral("60%"));
    EXPECT_EQ(find<QComboBox>(dlg, "cbScheduleValue3")->currentText(), QStringLiteral("100%"));
    // Each schedule list holds 15 levels; index 14 is shown as "100%".
    EXPECT_EQ(find<QComboBox>(dlg, "cbScheduleValue1")->count(), 15);
    EXPECT_FALSE(find<QGroupBox>(dlg, "GroupBox1")->isHidden());
    EXPECT_TRUE(find<QGroupBox>(dlg, "GroupBox2")->isHidden());
    mode->setCurrentIndex(1);
    EXPECT_TRUE(find<QGroupBox>(dlg, "GroupBox1")->isHidden());
    EXPECT_TRUE(find<QGroupBox>(dlg, "GroupBox2")->isHidden());
    mode->setCurrentIndex(2);
    EXPECT_FALSE(find<QGroupBox>(dlg, "GroupBox1")->isHidden());
    EXPECT_FALSE(find<QGroupBox>(dlg, "GroupBox2")->isHidden());

    // A row is edited only while checked.
    EXPECT_FALSE(find<QTimeEdit>(dlg, "dtpStart2")->isEnabled());
    find<QCheckBox>(dlg, "ckSchedule2")->setChecked(true);
    EXPECT_TRUE(find<QTimeEdit>(dlg, "dtpStart2")->isEnabled());
    EXPECT_TRUE(find<QComboBox>(dlg, "cbScheduleValue2")->isEnabled());
    find<QTimeEdit>(dlg, "dtpStart2")->setTime(QTime(8, 15));
    find<QComboBox>(dlg, "cbScheduleValue2")->setCurrentIndex(3);

    // Store writes combo indexes, not their captions: manual 6, schedule 2 index 3, and schedule 3
    // the 14 it read, alongside the mode and the enabled flag.
    dlg.Store();
    EXPECT_EQ(configInt("BrightnessMode"), 2);
    EXPECT_EQ(configInt("ManualBrightness"), 6);
    EXPECT_EQ(configInt("Schedule2BrightnessEnabled"), 1);
    EXPECT_EQ(configInt("Schedule2Birghtness"), 3);
    EXPECT_EQ(configInt("Schedule3Birghtness"), 14);
    EXPECT_EQ(ReadDateTimeValue(RegistryKey(ConfigKeyName), QStringLiteral("Schedule2StartTime"))->time(),
              QTime(8, 15));
    // Without a record the scan brightness values are still written, here mode 0 and the automatic
    // bounds the bars held.
    EXPECT_EQ(configInt("ScanBrightMode"), 0);
    EXPECT_EQ(configInt("AutoMaxBrightness"), 255);
    EXPECT_EQ(configInt("Auto1MinBrightness"), 1);
    EXPECT_EQ(configInt("Auto2MaxBirghtness"), 254);
    // Only the key names the dialog reads are written, so the "Brightness" spellings of the
    // schedule 2 and Auto2 keys must stay absent.
    EXPECT_FALSE(configHas("Schedule2Brightness"));
    EXPECT_FALSE(configHas("Auto2MaxBrightness"));
}

TEST(DSTPresets, StartAndEndOfEachPreset)
{
    struct TCase {
        int Preset;
        QDateTime Start, End;
    };
    // Builds a whole-hour local date time for the table rows.
    auto at = [](int y, int m, int d, int h) { return QDateTime(QDate(y, m, d), QTime(h, 0)); };
    // Rows 3, 4, 5 and 8 start in autumn and end in the next year, so the range crosses the new
    // year.
    const TCase cases[] = {
        {0, at(2026, 3, 29, 2), at(2026, 9, 27, 1)},   {1, at(2026, 4, 5, 2), at(2026, 10, 25, 1)},
        {2, at(2026, 4, 5, 2), at(2026, 11, 1, 1)},    {3, at(2026, 10, 25, 2), at(2027, 3, 28, 1)},
        {4, at(2026, 10, 4, 2), at(2027, 3, 21, 1)},   {5, at(2026, 10, 4, 2), at(2027, 4, 4, 1)},
        {6, at(2026, 5, 1, 2), at(2026, 9, 30, 2)},    {7, at(2026, 3, 29, 2), at(2026, 10, 25, 1)},
        {8, at(2026, 9, 27, 2), at(2027, 4, 4, 1)},    {9, at(2026, 3, 8, 2), at(2026, 11, 1, 1)},
    };
    // Ten captions match presets 0 to 9; 10 and -1 below get no range.
    ASSERT_EQ(DSTPresetCaptions().size(), 10);
    for (const TCase &c : cases) {
        // An offset of 5 hours leaves preset 7 at the usual hours.
        const std::optional<TDSTRange> r = DSTPresetRange(c.Preset, 2026, 5);
        ASSERT_TRUE(r) << c.Preset;
        EXPECT_EQ(r->Start, c.Start) << c.Preset;
        EXPECT_EQ(r->End, c.End) << c.Preset;
    }
    // Preset 7 takes a standard offset of 0 to 2 hours as both hours.
    for (int offset : {0, 1, 2}) {
        const std::optional<TDSTRange> r = DSTPresetRange(7, 2026, offset);
        EXPECT_EQ(r->Start, at(2026, 3, 29, offset));
        EXPECT_EQ(r->End, at(2026, 10, 25, offset));
    }
    EXPECT_EQ(DSTPresetRange(7, 2026, -5)->Start.time(), QTime(2, 0));
    // March 2023 has four Sundays: the last is the fourth.
    EXPECT_EQ(DSTPresetRange(0, 2023, 0)->Start, at(2023, 3, 26, 2));
    EXPECT_FALSE(DSTPresetRange(10, 2026, 0));
    EXPECT_FALSE(DSTPresetRange(-1, 2026, 0));
}

TEST_F(MaintDialogTest, ConfigPresetsFollowTheInjectedDayAndHandEditsLeaveThem)
{
    ProductTargetLevel = 0;
    TSignConfigDlg dlg;
    // Today and UtcOffsetHours are injected, so the year 2026 and the one-hour offset decide the
    // preset dates and hours below.
    dlg.Today = [] { return QDate(2026, 6, 14); };
    dlg.UtcOffsetHours = [] { return 1; };
    dlg.Prepare();
    // End users see only the power-on and date pages.
    QTabWidget *pages = find<QTabWidget>(dlg, "PageControl1");
    std::vector<QString> visible;
    // isTabVisible hides tabs without removing them; at product level 0 only two stay visible.
    // "Date && Time" is the tab text, using the doubled ampersand Qt reads as a literal one.
    for (int i = 0; i < pages->count(); ++i) {
        if (pages->isTabVisible(i))
            visible.push_back(pages->tabText(i));
    }
    EXPECT_EQ(visible, (std::vector<QString>{QStringLiteral("Auto ON/OFF"), QStringLiteral("Date && Time")}));

    QComboBox *preset = find<QComboBox>(dlg, "cbDSTType");
    // The preset list starts with no choice and shows its placeholder. It stays disabled until DST
    // is enabled.
    EXPECT_EQ(preset->currentIndex(), -1);
    EXPECT_EQ(preset->placeholderText(), QStringLiteral("Please select"));
    EXPECT_FALSE(preset->isEnabled());
    find<QCheckBox>(dlg, "chkEnableDST")->setChecked(true);
    EXPECT_TRUE(preset->isEnabled());
    preset->setCurrentIndex(7);
    // Applies preset 7 for 2026 with an offset of 1, so both ends land at 01:00, as
    // DSTPresetRange(7, 2026, 1) gives.
    dlg.cbDSTTypeChange();
    EXPECT_EQ(find<QDateEdit>(dlg, "dtpDSTStartDate")->date(), QDate(2026, 3, 29));
    EXPECT_EQ(find<QTimeEdit>(dlg, "dtpDSTStartTime")->time(), QTime(1, 0));
    EXPECT_EQ(find<QDateEdit>(dlg, "dtpDSTEndDate")->date(), QDate(2026, 10, 25));
    EXPECT_EQ(find<QTimeEdit>(dlg, "dtpDSTEndTime")->time(), QTime(1, 0));
    EXPECT_EQ(preset->currentIndex(), 7);
    // Check returns an empty string when every value passes.
    ASSERT_TRUE(dlg.Check().isEmpty());
    dlg.Store();
    EXPECT_EQ(configInt("DSTSchedule"), 7);
    EXPECT_EQ(configInt("EnableDST"), 1);
    const RegistryKey key(ConfigKeyName);
    EXPECT_EQ(ReadDateTimeValue(key, QStringLiteral("DSTStart")), QDateTime(QDate(2026, 3, 29), QTime(1, 0)));
    EXPECT_EQ(ReadDateTimeValue(key, QStringLiteral("DSTEnd")), QDateTime(QDate(2026, 10, 25), QTime(1, 0)));

    // Editing a preset time by hand drops the preset back to no choice.
    find<QTimeEdit>(dlg, "dtpDSTEndTime")->setTime(QTime(3, 0));
    EXPECT_EQ(preset->currentIndex(), -1);

    // The stored choice comes back with its dates.
    TSignConfigDlg again;
    // A second dialog, without the injected day, reads DSTSchedule, the dates and EnableDST back
    // from the stored settings.
    again.Prepare();
    EXPECT_EQ(find<QComboBox>(again, "cbDSTType")->currentIndex(), 7);
    EXPECT_EQ(find<QDateEdit>(again, "dtpDSTEndDate")->date(), QDate(2026, 10, 25));
    EXPECT_TRUE(find<QCheckBox>(again, "chkEnableDST")->isChecked());
}

TEST_F(MaintDialogTest, ConfigLeavingAnEditAppliesItsRule)
{
    // Level 1 with EDVTradition off keeps the size boxes editable, so their rules can be typed
    // against.
    ProductTargetLevel = 1;
    RegistryKey(ConfigKeyName).WriteBool(QStringLiteral("EDVTradition"), false);
    TSignConfigDlg dlg;
    dlg.Prepare();
    struct TCase {
        const char *Control;
        const char *Typed;
        const char *Left;
    };
    // Address falls back to 1 on a non-number, and group falls back to 1 when empty but keeps
    // negatives. Text size is clamped to 256..65536, with 256 for a non-number, and var size to
    // 0..65536, with 0. The RNX timeout keeps 0..32767 and turns anything else, empty included,
    // into 0.
    const TCase cases[] = {
        {"edSignAddress", " 12 ", "12"}, {"edSignAddress", "x", "1"},   {"edSignGroup", "", "1"},
        {"edSignGroup", "-3", "-3"},     {"cbTextASize", "100", "256"}, {"cbTextASize", "70000", "65536"},
        {"cbTextASize", "abc", "256"},   {"cbTextASize", "1024", "1024"}, {"cbVarASize", "-1", "0"},
        {"cbVarASize", "99999", "65536"}, {"cbVarASize", "?", "0"},     {"edRNXTimeout", "32767", "32767"},
        {"edRNXTimeout", "32768", "0"},  {"edRNXTimeout", "-1", "0"},   {"edRNXTimeout", "", "0"},
        {"edSignWidth", "abc", "abc"},   // no rule of its own
    };
    for (const TCase &c : cases) {
        QWidget *control = dlg.findChild<QWidget *>(QLatin1String(c.Control));
        ASSERT_NE(control, nullptr) << c.Control;
        // Line edits and editable combo boxes are both driven through their text, and both are
        // read back the same way after leave.
        if (auto *e = qobject_cast<QLineEdit *>(control))
            e->setText(QLatin1String(c.Typed));
        else
            qobject_cast<QComboBox *>(control)->setEditText(QLatin1String(c.Typed));
        leave(control);
        const QString left = qobject_cast<QLineEdit *>(control) ? qobject_cast<QLineEdit *>(control)->text()
                                                                : qobject_cast<QComboBox *>(control)->currentText();
        EXPECT_EQ(left, QLatin1String(c.Left)) << c.Control << " " << c.Typed;
    }
}

TEST_F(MaintDialogTest, ConfigTypedSizesAreTakenAsTypedNotCompletedToAListedSize)
{
    // Each starts a listed size ("256", "65536"): what was typed is what the
    // rule applies to and what is stored.
    ProductTargetLevel = 1;
    RegistryKey(ConfigKeyName).WriteBool(QStringLiteral("EDVTradition"), false);
    TSignConfigDlg dlg;
    dlg.Prepare();
    // The dialog is shown with the tsRNX page current, so the typed keys reach the combo box and
    // its completer as a user's would.
    dlg.show();
    find<QTabWidget>(dlg, "PageControl1")->setCurrentWidget(find<QWidget>(dlg, "tsRNX"));
    const struct {
        const char *Control;
        const char *Typed;
        const char *Left;
    } cases[] = {
        {"cbVarASize", "2", "2"},
        {"cbVarASize", "6553", "6553"},
        {"cbTextASize", "655", "655"},
        {"cbTextASize", "2", "256"},  // below the least, as the rule has it
    };
    for (const auto &c : cases) {
        auto *box = find<QComboBox>(dlg, c.Control);
        // TypeInto sends the keys and then Tab, so focus leaves and the rule runs on the typed
        // text.
        testsupport::TypeInto(box, QLatin1String(c.Typed), Qt::Key_Tab);
        EXPECT_EQ(box->currentText().toStdString(), c.Left) << c.Control << " " << c.Typed;
    }
}

TEST_F(MaintDialogTest, ConfigChecksEveryValueBeforeWritingAny)
{
    ProductTargetLevel = 2;
    // 7 is the value that must survive the rejected accept below.
    RegistryKey(ConfigKeyName).WriteInteger(QStringLiteral("Address"), 7);
    TSignConfigDlg dlg;
    dlg.Prepare();
    find<QLineEdit>(dlg, "edSignAddress")->setText(QStringLiteral("9"));
    find<QLineEdit>(dlg, "edSignHeight")->setText(QStringLiteral("tall"));
    // Check reports the first failing value and switches PageControl1 to the page that holds it:
    // page 0 for the height, and page 1 for RunOnPowerUp below.
    EXPECT_EQ(dlg.Check(), QStringLiteral("'tall' is not a valid integer value"));
    EXPECT_EQ(find<QTabWidget>(dlg, "PageControl1")->currentIndex(), 0);
    // On a failed check, accept leaves the dialog Rejected, shows the message in lbMessage and
    // writes nothing. Address keeps 7 and ColorType is never created.
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(find<QLabel>(dlg, "lbMessage")->text(), QStringLiteral("'tall' is not a valid integer value"));
    EXPECT_EQ(configInt("Address"), 7);
    EXPECT_FALSE(configHas("ColorType"));

    find<QLineEdit>(dlg, "edSignHeight")->setText(QStringLiteral("16"));
    find<QLineEdit>(dlg, "edRunOnPowerUp")->setText(QStringLiteral("a\rtimeout=1"));
    // A carriage return is refused, and so is "Ω"; plain "msg1" passes.
    EXPECT_EQ(dlg.Check(), QStringLiteral("A configuration value cannot hold a line break."));
    EXPECT_EQ(find<QTabWidget>(dlg, "PageControl1")->currentIndex(), 1);
    find<QLineEdit>(dlg, "edRunOnPowerUp")->setText(QStringLiteral("Ω"));
    EXPECT_FALSE(dlg.Check().isEmpty());
    find<QLineEdit>(dlg, "edRunOnPowerUp")->setText(QStringLiteral("msg1"));
    EXPECT_TRUE(dlg.Check().isEmpty());
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // Store writes the checked values: Address 9, Height 16 and the RunOnPowerUp string.
    dlg.Store();
    EXPECT_EQ(configInt("Address"), 9);
    EXPECT_EQ(configInt("Height"), 16);
    EXPECT_EQ(RegistryKey(ConfigKeyName).ReadString(QStringLiteral("RunOnPowerUp")), QStringLiteral("msg1"));
}

TEST_F(MaintDialogTest, ConfigStoresBitsSizesAndHiddenValues)
{
    ProductTargetLevel = 2;
    {
        RegistryKey key(ConfigKeyName);
        // 5 sets bits 0 and 2; 0x41 sets bits 0 and 6.
        key.WriteInteger(QStringLiteral("ShowOnStartup"), 5);
        key.WriteInteger(QStringLiteral("ScheduleAutoOnWeek"), 0x41);
        key.WriteInteger(QStringLiteral("TextASize"), 1024);
        key.WriteString(QStringLiteral("ProductSN"), QStringLiteral("SN-1"));
        key.WriteBool(QStringLiteral("ChangeBoardSettings"), true);
    }
    TSignConfigDlg dlg;
    dlg.Prepare();
    // A box is checked when its bit is clear.
    EXPECT_FALSE(find<QCheckBox>(dlg, "ckShowBaud")->isChecked());
    EXPECT_TRUE(find<QCheckBox>(dlg, "ckShowAddress")->isChecked());
    EXPECT_FALSE(find<QCheckBox>(dlg, "ckShowGroup")->isChecked());
    EXPECT_TRUE(find<QCheckBox>(dlg, "ckShowSize")->isChecked());
    const char *days[] = {"chkSun", "chkMon", "chkTue", "chkWed", "chkThu", "chkFri", "chkSat"};
    // Bit d of ScheduleAutoOnWeek is day d counted from Sunday, so 0x41 checks Sunday and
    // Saturday.
    for (int d = 0; d < 7; ++d)
        EXPECT_EQ(find<QCheckBox>(dlg, days[d])->isChecked(), d == 0 || d == 6) << days[d];
    // The board settings are never left on to change.
    EXPECT_FALSE(find<QCheckBox>(dlg, "chkChangeBoardSettings")->isChecked());
    EXPECT_FALSE(find<QComboBox>(dlg, "cbConfiguration")->isEnabled());
    // Without "ShowHiddens" the serial number is neither read nor shown.
    EXPECT_TRUE(find<QLineEdit>(dlg, "edProductSN")->text().isEmpty());
    EXPECT_TRUE(find<QLineEdit>(dlg, "edProductSN")->isHidden());
    // EDV tradition: the sizes are fixed and not stored.
    EXPECT_EQ(find<QComboBox>(dlg, "cbTextASize")->currentText(), QStringLiteral("256"));
    EXPECT_FALSE(find<QComboBox>(dlg, "cbTextASize")->isEnabled());
    for (QCheckBox *c : {find<QCheckBox>(dlg, "ckShowBaud"), find<QCheckBox>(dlg, "ckShowAddress"),
                         find<QCheckBox>(dlg, "ckShowGroup"), find<QCheckBox>(dlg, "ckShowSize")})
        c->setChecked(false);
    find<QCheckBox>(dlg, "chkMon")->setChecked(true);
    dlg.Store();
    // Clearing all four boxes sets bits 0 to 3, giving 15. Checking Monday adds bit 1 to 0x41,
    // giving 0x43.
    EXPECT_EQ(configInt("ShowOnStartup"), 15);
    EXPECT_EQ(configInt("ScheduleAutoOnWeek"), 0x43);
    // TextASize keeps 1024 and VarASize stays absent, because under the tradition the sizes show
    // 256 and are not written.
    EXPECT_EQ(configInt("TextASize"), 1024);
    EXPECT_FALSE(configHas("VarASize"));
    EXPECT_EQ(RegistryKey(ConfigKeyName).ReadString(QStringLiteral("ProductSN")), QStringLiteral("SN-1"));
    // The stored true is shown unchecked and written back as 0.
    EXPECT_EQ(configInt("ChangeBoardSettings"), 0);

    // Turning the tradition off shows the stored sizes (a missing one its default).
    find<QCheckBox>(dlg, "chkEDVTradition")->click();
    EXPECT_EQ(find<QComboBox>(dlg, "cbTextASize")->currentText(), QStringLiteral("1024"));
    EXPECT_EQ(find<QComboBox>(dlg, "cbVarASize")->currentText(), QStringLiteral("256"));
    EXPECT_TRUE(find<QComboBox>(dlg, "cbVarASize")->isEnabled());
    find<QComboBox>(dlg, "cbVarASize")->setEditText(QStringLiteral("512"));
    dlg.Store();
    EXPECT_EQ(configInt("VarASize"), 512);
    EXPECT_EQ(configInt("EDVTradition"), 0);

    // With "ShowHiddens" a manufacturer sees and keeps the serial number.
    RegistryKey(ConfigKeyName).WriteBool(QStringLiteral("ShowHiddens"), true);
    // A fresh dialog is prepared after the flag is written, and it shows the field with the stored
    // number.
    TSignConfigDlg hidden;
    hidden.Prepare();
    EXPECT_FALSE(find<QLineEdit>(hidden, "edProductSN")->isHidden());
    EXPECT_EQ(find<QLineEdit>(hidden, "edProductSN")->text(), QStringLiteral("SN-1"));
    find<QLineEdit>(hidden, "edProductSN")->setText(QStringLiteral("SN-2"));
    hidden.Store();
    EXPECT_EQ(RegistryKey(ConfigKeyName).ReadString(QStringLiteral("ProductSN")), QStringLiteral("SN-2"));
}

TEST_F(MaintDialogTest, ConfigDefaultsTakeTheSignSpecification)
{
    ProductTargetLevel = 1;
    {
        // A default RegistryKey writes at the settings root, not under ConfigKeyName; the defaults
        // button takes the colour type and width from there.
        RegistryKey root;
        root.WriteInteger(QStringLiteral("ColorType"), 2);
        root.WriteInteger(QStringLiteral("SignWidth"), 96);
    }
    TSignConfigDlg dlg;
    dlg.Prepare();
    find<QLineEdit>(dlg, "edSignAddress")->setText(QStringLiteral("5"));
    find<QCheckBox>(dlg, "ckShowSize")->setChecked(true);
    find<QCheckBox>(dlg, "chkEDVTradition")->setChecked(false);
    // The click undoes the edits made before it: the address goes back to 1 and EDV tradition is
    // on again. ShowOnStartup 12 sets bits 2 and 3, so group and size end unchecked and baud and
    // address checked.
    find<QPushButton>(dlg, "btnDefaults")->click();
    EXPECT_EQ(find<QComboBox>(dlg, "cbColorType")->currentText(), QStringLiteral("Tri-Colour"));
    EXPECT_EQ(find<QLineEdit>(dlg, "edSignWidth")->text(), QStringLiteral("96"));
    EXPECT_EQ(find<QLineEdit>(dlg, "edSignHeight")->text(), QStringLiteral("32"));
    EXPECT_EQ(find<QLineEdit>(dlg, "edSignAddress")->text(), QStringLiteral("1"));
    EXPECT_EQ(find<QComboBox>(dlg, "cbMaxENDuty")->currentText(), QStringLiteral("75%"));
    EXPECT_TRUE(find<QCheckBox>(dlg, "chkEDVTradition")->isChecked());
    EXPECT_EQ(find<QDateEdit>(dlg, "dtpDSTEndDate")->date(), QDate(2009, 10, 25));
    dlg.Store();
    EXPECT_EQ(configInt("ShowOnStartup"), 12);
    EXPECT_EQ(configInt("ColorType"), 2);
    EXPECT_EQ(configInt("Width"), 96);

    // Limited shades: three items; a forced type disables the list.
    ColourShades = 8;
    ForcedColourType = 4;
    TSignConfigDlg limited;
    limited.Prepare();
    QComboBox *colours = find<QComboBox>(limited, "cbColorType");
    EXPECT_EQ(colours->count(), 3);
    EXPECT_FALSE(colours->isEnabled());
    EXPECT_EQ(colours->currentText(), QStringLiteral("Bi-Colour"));
    limited.Store();
    EXPECT_EQ(configInt("ColorType"), 4);
}

TEST_F(MaintDialogTest, TemperatureOffset)
{
    // Each position maps to (position - 50) / 10 with one decimal and no trailing zero: 62 gives
    // 1.2, 60 gives 1, and 1 gives -4.9.
    const std::pair<int, const char *> shown[] = {{50, "0"}, {99, "4.9"}, {62, "1.2"}, {1, "-4.9"}, {60, "1"},
                                                  {45, "-0.5"}};
    for (const auto &[position, text] : shown)
        EXPECT_EQ(TemperatureOffsetCaption(position), QLatin1String(text)) << position;

    TSignTemperatureOffsetDlg dlg;
    QSlider *bar = find<QSlider>(dlg, "trTemperatureOffset");
    // With nothing stored, Load puts the bar at 50, the zero offset, within 1 to 99.
    dlg.Load();
    EXPECT_EQ(bar->value(), 50);
    EXPECT_EQ(find<QLabel>(dlg, "lbValue")->text(), QStringLiteral("0"));
    EXPECT_EQ(bar->minimum(), 1);
    EXPECT_EQ(bar->maximum(), 99);
    bar->setValue(62);
    EXPECT_EQ(find<QLabel>(dlg, "lbValue")->text(), QStringLiteral("1.2"));
    // The raw bar position is stored, not its caption.
    dlg.Store();
    EXPECT_EQ(configInt("TemperatureOffset"), 62);
    TSignTemperatureOffsetDlg again;
    again.Load();
    EXPECT_EQ(find<QSlider>(again, "trTemperatureOffset")->value(), 62);
}

TEST_F(MaintDialogTest, BaudRateListFollowsTheLink)
{
    // Joins every item, so the whole list is compared in order.
    auto items = [](QComboBox *box) {
        QStringList all;
        for (int i = 0; i < box->count(); ++i)
            all.append(box->itemText(i));
        return all.join(u',');
    };
    {
        TSetBaudDlg dlg;
        QComboBox *list = find<QComboBox>(dlg, "cbBaudRate");
        // The list is not editable, so only listed rates can be picked. With nothing stored, 9600
        // is selected.
        EXPECT_FALSE(list->isEditable());
        EXPECT_EQ(items(list), QStringLiteral("4800,9600,14400,19200,28800,38400,57600,115200"));
        EXPECT_EQ(dlg.BaudRate(), 9600);
    }
    {
        RegistryKey root;
        // With a "tcpip" port the list drops 14400 and 28800, and the stored 57600 is selected.
        root.WriteString(QStringLiteral("ComPort"), QStringLiteral("tcpip"));
        root.WriteInteger(QStringLiteral("BaudRate"), 57600);
    }
    TSetBaudDlg dlg;
    QComboBox *list = find<QComboBox>(dlg, "cbBaudRate");
    EXPECT_EQ(items(list), QStringLiteral("4800,9600,19200,38400,57600,115200"));
    EXPECT_EQ(dlg.BaudRate(), 57600);
    list->setCurrentText(QStringLiteral("115200"));
    EXPECT_EQ(dlg.BaudRate(), 115200);
}

TEST(BroadcastInhibit, FillsWhatWasTried)
{
    TBroadcastInhibitDlg dlg;
    // The first text completes "You are trying to", and the second ends the sentence after it; the
    // title is fixed.
    dlg.SetTexts(QStringLiteral("install OS and fonts"), QStringLiteral("installing OS and fonts"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Broadcasting inhibit"));
    EXPECT_EQ(dlg.findChild<QLabel *>(QStringLiteral("labInfo"))->text(),
              QStringLiteral("You are trying to install OS and fonts, but you have setup the sign address to zero. "
                             "Brodcasting is forbidden when installing OS and fonts."));
}
