/*
 * Builds the brightness window as two stacked pages: the older-brightness page at index 0 and the
 * scan-brightness page at index 1. The scan page holds its own stack of manual, automatic and
 * scheduled sub-pages, chosen by cbAdjustMode. Prepare first runs the record reader. A parsed
 * record selects page 1 and fills its bars and ranges; anything else leaves page 0. The stored
 * config choices then fill the older page and, unless the record is scheduled, the scan ranges.
 * FLoading is raised around programmatic bar changes so the min/max pairing is not forced on
 * loaded values, and Store writes both pages back.
 */
#include "maintenance/widgets/signbrightnessdlg.h"

#include "maintenance/configkey.h"
#include "foundation/widgets/dialogbuttons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// The percentage boxes' default: "60%".
constexpr int kDefaultPercentIndex = 6;

QString nth(const char *format, int n)
{
    return QString::fromLatin1(format).arg(n);
}

QComboBox *percentBox(QWidget *parent, const QString &name)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    // 30 to 100 in steps of 5 gives fifteen items, with index 0 being 30%.
    for (int percent = 30; percent <= 100; percent += 5)
        box->addItem(QStringLiteral("%1%").arg(percent));
    box->setCurrentIndex(kDefaultPercentIndex);
    return box;
}

QTimeEdit *timePicker(QWidget *parent, const QString &name)
{
    auto *picker = new QTimeEdit(parent);
    picker->setObjectName(name);
    picker->setDisplayFormat(QStringLiteral("HH:mm"));
    return picker;
}

QLabel *warning(QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("Warning: you can't power off the sign within one minute after config "
                                            "the brightness"),
                             parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("QLabel { background: yellow; color: black; padding: 4px; }"));
    return label;
}

// A stored list index; one the list does not hold keeps the list as it is.
void readIndex(const RegistryKey &key, const QString &name, QComboBox *box)
{
    // The current index is the default, so a missing value keeps the list's choice.
    const int index = key.ReadInteger(name, box->currentIndex());
    if (index >= 0 && index < box->count())
        box->setCurrentIndex(index);
}

void readTime(const RegistryKey &key, const QString &name, QTimeEdit *picker)
{
    // Only the time of day is used; when ReadDateTimeValue gives nothing, the picker keeps its
    // time.
    if (const auto value = ReadDateTimeValue(key, name))
        picker->setTime(value->time());
}

}  // namespace

TSignBrightnessDlg::TSignBrightnessDlg(std::function<std::optional<QByteArray>()> readRecord, QWidget *parent)
    : QDialog(parent), FReadRecord(std::move(readRecord))
{
    setObjectName(QStringLiteral("SignBrightnessDlg"));
    setWindowTitle(QStringLiteral("Sign Brightness"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    Notebook1 = new QStackedWidget(this);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    // Insertion order fixes the page indices that btnRefreshClick, ShowRecord and Prepare compare
    // against: the older page must be 0 and the scan page 1.
    Notebook1->addWidget(makeOlderPage());
    Notebook1->addWidget(makeScanPage());

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Notebook1, 1);
    layout->addLayout(OkCancelRow(this, btnOK, btnCancel, QStringLiteral("Ok")));
    resize(605, 432);
}

QWidget *TSignBrightnessDlg::makeOlderPage()
{
    auto *page = new QWidget;
    cbBrightnessMode = new QComboBox(page);
    cbBrightnessMode->setObjectName(QStringLiteral("cbBrightnessMode"));
    cbBrightnessMode->addItems({QStringLiteral("Manual adjustment"), QStringLiteral("Auto adjustment"),
                                QStringLiteral("Schedule adjustment")});
    // Any index change, by the user or by readIndex, re-shows the group boxes.
    connect(cbBrightnessMode, &QComboBox::currentIndexChanged, this, [this] { cbBrightnessModeChange(); });

    GroupBox1 = new QGroupBox(page);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    cbManualValue = percentBox(GroupBox1, QStringLiteral("cbManualValue"));
    auto *manual = new QHBoxLayout(GroupBox1);
    manual->addWidget(new QLabel(QStringLiteral("Brightness value"), GroupBox1));
    manual->addWidget(cbManualValue);
    manual->addStretch(1);

    GroupBox2 = new QGroupBox(page);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto *rows = new QGridLayout(GroupBox2);
    for (int i = 0; i < 4; ++i) {
        ckSchedule[i] = new QCheckBox(GroupBox2);
        ckSchedule[i]->setObjectName(nth("ckSchedule%1", i + 1));
        dtpStart[i] = timePicker(GroupBox2, nth("dtpStart%1", i + 1));
        dtpEnd[i] = timePicker(GroupBox2, nth("dtpEnd%1", i + 1));
        cbScheduleValue[i] = percentBox(GroupBox2, nth("cbScheduleValue%1", i + 1));
        rows->addWidget(ckSchedule[i], i, 0);
        rows->addWidget(new QLabel(QStringLiteral("from"), GroupBox2), i, 1);
        rows->addWidget(dtpStart[i], i, 2);
        rows->addWidget(new QLabel(QStringLiteral("to"), GroupBox2), i, 3);
        rows->addWidget(dtpEnd[i], i, 4);
        rows->addWidget(cbScheduleValue[i], i, 5);
        // The row is edited only while it is checked.
        auto follow = [this, i] {
            const bool on = ckSchedule[i]->isChecked();
            dtpStart[i]->setEnabled(on);
            dtpEnd[i]->setEnabled(on);
            cbScheduleValue[i]->setEnabled(on);
        };
        connect(ckSchedule[i], &QCheckBox::toggled, this, follow);
        // Run once so that an unchecked row starts with its pickers and percentage disabled.
        follow();
    }
    rows->setColumnStretch(6, 1);

    auto *mode = new QHBoxLayout;
    mode->addWidget(new QLabel(QStringLiteral("Brightness adjust mode "), page));
    mode->addWidget(cbBrightnessMode);
    mode->addStretch(1);
    auto *layout = new QVBoxLayout(page);
    layout->addLayout(mode);
    layout->addWidget(GroupBox1);
    layout->addWidget(GroupBox2);
    layout->addStretch(1);
    // Hidden until cbBrightnessModeChange, which Prepare calls, shows it for mode 2; mode 0, the
    // first item, needs only GroupBox1.
    GroupBox2->hide();
    return page;
}

QWidget *TSignBrightnessDlg::makeScanPage()
{
    auto *page = new QWidget;
    cbAdjustMode = new QComboBox(page);
    cbAdjustMode->setObjectName(QStringLiteral("cbAdjustMode"));
    cbAdjustMode->addItems({QStringLiteral("Manual adjustment"), QStringLiteral("Auto adjustment"),
                            QStringLiteral("Schedule Auto adjustment")});
    connect(cbAdjustMode, &QComboBox::currentIndexChanged, this, [this] { cbAdjustModeChange(); });

    for (int i = 0; i < 7; ++i) {
        TrackBar[i] = new QSlider(Qt::Horizontal, page);
        TrackBar[i]->setObjectName(nth("TrackBar%1", i + 1));
        // The bar holds the raw level; its label shows what BrightnessLuminance derives from that
        // level and Scale.
        TrackBar[i]->setRange(0, 255);
        lbLuminance[i] = new QLabel(QStringLiteral("0"), page);
        lbLuminance[i]->setObjectName(nth("lbLuminance%1", i + 1));
        lbLuminance[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lbLuminance[i]->setMinimumWidth(40);
        connect(TrackBar[i], &QSlider::valueChanged, this, [this, i] { TrackBarChange(i); });
    }
    // FLoading must be up here. With every bar still at 0, setting TrackBar[3] to 1 would exceed
    // its maximum TrackBar[4], and TrackBarChange would pull it back to 0.
    FLoading = true;
    TrackBar[2]->setValue(255);
    TrackBar[3]->setValue(1);
    TrackBar[4]->setValue(254);
    TrackBar[5]->setValue(1);
    TrackBar[6]->setValue(254);
    FLoading = false;
    for (int i = 0; i < 4; ++i) {
        DateTimePicker[i] = timePicker(page, nth("DateTimePicker%1", i + 1));
        // The two ranges share their ends: the second runs from the end of
        // the first to its start.
        const int mirror = 3 - i;
        connect(DateTimePicker[i], &QTimeEdit::timeChanged, this,
                [this, mirror](QTime t) { DateTimePicker[mirror]->setTime(t); });
    }

    // A track bar, its luminance and the unit, in a grid row.
    auto addBar = [page](QGridLayout *grid, int row, const QString &caption, QSlider *bar, QLabel *luminance) {
        grid->addWidget(new QLabel(caption, page), row, 0);
        grid->addWidget(bar, row, 1);
        grid->addWidget(luminance, row, 2);
        // Plain text with the superscript two, so the label measures what it draws.
        grid->addWidget(new QLabel(QStringLiteral("cd/m") + QChar(0x00B2), page), row, 3);
    };

    Notebook2 = new QStackedWidget(page);
    Notebook2->setObjectName(QStringLiteral("Notebook2"));
    auto *manual = new QWidget;
    auto *manualGrid = new QGridLayout;
    // The manual sub-page has no caption; its index 0 in Notebook2 matches cbAdjustMode item 0.
    addBar(manualGrid, 0, QString(), TrackBar[0], lbLuminance[0]);
    auto *manualLayout = new QVBoxLayout(manual);
    manualLayout->addLayout(manualGrid);
    manualLayout->addWidget(warning(manual));
    manualLayout->addStretch(1);
    Notebook2->addWidget(manual);

    auto *automatic = new QWidget;
    auto *autoGrid = new QGridLayout;
    addBar(autoGrid, 0, QStringLiteral(" Min Brightness"), TrackBar[1], lbLuminance[1]);
    addBar(autoGrid, 1, QStringLiteral("Max Brightness"), TrackBar[2], lbLuminance[2]);
    auto *autoLayout = new QVBoxLayout(automatic);
    autoLayout->addLayout(autoGrid);
    autoLayout->addWidget(warning(automatic));
    autoLayout->addStretch(1);
    Notebook2->addWidget(automatic);

    auto *scheduled = new QWidget;
    auto *schedLayout = new QVBoxLayout(scheduled);
    // Range 0 takes pickers 0 and 1 with bars 3 and 4; range 1 takes pickers 2 and 3 with bars 5
    // and 6. Each minimum bar is therefore odd-indexed and sits directly before its maximum.
    for (int range = 0; range < 2; ++range) {
        auto *box = new QGroupBox(scheduled);
        auto *grid = new QGridLayout(box);
        auto *times = new QHBoxLayout;
        times->addWidget(new QLabel(QStringLiteral("from"), box));
        times->addWidget(DateTimePicker[2 * range]);
        times->addWidget(new QLabel(QStringLiteral("to"), box));
        times->addWidget(DateTimePicker[2 * range + 1]);
        times->addStretch(1);
        grid->addLayout(times, 0, 0, 1, 4);
        addBar(grid, 1, QStringLiteral(" Min Brightness"), TrackBar[3 + 2 * range], lbLuminance[3 + 2 * range]);
        addBar(grid, 2, QStringLiteral("Max Brightness"), TrackBar[4 + 2 * range], lbLuminance[4 + 2 * range]);
        schedLayout->addWidget(box);
    }
    schedLayout->addStretch(1);
    Notebook2->addWidget(scheduled);

    auto *mode = new QHBoxLayout;
    mode->addWidget(new QLabel(QStringLiteral("Birghtness adjust mode"), page));
    mode->addWidget(cbAdjustMode);
    mode->addStretch(1);
    auto *layout = new QVBoxLayout(page);
    layout->addLayout(mode);
    layout->addWidget(Notebook2, 1);
    return page;
}

void TSignBrightnessDlg::TrackBarChange(int index)
{
    // Bars 2, 4, 6 (from 1) are minimums, each before its maximum.
    if (!FLoading && index > 0) {
        const bool isMin = index % 2 == 1;
        QSlider *other = TrackBar[isMin ? index + 1 : index - 1];
        const int value = TrackBar[index]->value();
        // A minimum above its maximum, or a maximum below its minimum, is set to its partner's
        // value. Bar 3 dragged to 200 with bar 4 at 150 goes to 150. That setValue re-enters here,
        // passes the test and writes the label. Bar 0 has no partner and only gets its label.
        if (isMin ? value > other->value() : value < other->value()) {
            TrackBar[index]->setValue(other->value());
            return;  // the change to the bound shows the luminance
        }
    }
    // This also runs while FLoading is up, so loaded values still get labels, computed with the
    // Scale current at that moment.
    lbLuminance[index]->setText(QString::number(BrightnessLuminance(TrackBar[index]->value(), Scale)));
}

void TSignBrightnessDlg::cbBrightnessModeChange()
{
    const int mode = cbBrightnessMode->currentIndex();
    // Mode 0 (manual) shows only the percentage box, mode 1 (auto) shows neither box, and mode 2
    // (schedule) shows both.
    GroupBox1->setVisible(mode == 0 || mode == 2);
    GroupBox2->setVisible(mode == 2);
}

void TSignBrightnessDlg::cbAdjustModeChange()
{
    const int mode = cbAdjustMode->currentIndex();
    // Any index other than 0 or 1, including -1 for no selection, shows the scheduled sub-page.
    Notebook2->setCurrentIndex(mode == 0 || mode == 1 ? mode : 2);
}

void TSignBrightnessDlg::btnRefreshClick()
{
    // With no reader, no bytes, or bytes that ParseBrightnessRecord rejects, the older page is
    // shown and Record and Scale keep their previous values.
    const std::optional<QByteArray> bytes = FReadRecord ? FReadRecord() : std::nullopt;
    const std::optional<TBrightnessRecord> record = bytes ? ParseBrightnessRecord(*bytes) : std::nullopt;
    if (!record) {
        Notebook1->setCurrentIndex(0);
        return;
    }
    ShowRecord(*record);
}

void TSignBrightnessDlg::ShowRecord(const TBrightnessRecord &record)
{
    // Scale is set before any bar, so the labels written while loading use the record's scale.
    Notebook1->setCurrentIndex(1);
    Record = record;
    Scale = record.Scale;
    FLoading = true;
    if (record.Scheduled()) {
        cbAdjustMode->setCurrentIndex(2);
        // A range end the sign holds beyond the day is not set: the pickers keep theirs.
        if (record.Range1Start) {
            // Both mirrored pickers are set directly; FLoading does not block the mirror
            // connections either way.
            DateTimePicker[0]->setTime(*record.Range1Start);
            DateTimePicker[3]->setTime(*record.Range1Start);
        }
        if (record.Range1End) {
            DateTimePicker[1]->setTime(*record.Range1End);
            DateTimePicker[2]->setTime(*record.Range1End);
        }
        // The bars are set while FLoading is up, so a record whose minimum exceeds its maximum is
        // shown unchanged.
        TrackBar[3]->setValue(record.Range1Min);
        TrackBar[4]->setValue(record.Range1Max);
        TrackBar[5]->setValue(record.Range2Min);
        TrackBar[6]->setValue(record.Range2Max);
    } else {
        cbAdjustMode->setCurrentIndex(record.Manual ? 0 : 1);
    }
    // Called directly because setCurrentIndex emits nothing when the index is already chosen,
    // which would leave Notebook2 on the wrong sub-page.
    cbAdjustModeChange();
    TrackBar[0]->setValue(record.ManualLevel);
    TrackBar[1]->setValue(record.AutoMin);
    TrackBar[2]->setValue(record.AutoMax);
    // Relabelling follows because a bar whose value did not change emitted no signal, so its label
    // would still reflect the old scale.
    FLoading = false;
    // The scale changed: every luminance again.
    for (int i = 0; i < 7; ++i)
        lbLuminance[i]->setText(QString::number(BrightnessLuminance(TrackBar[i]->value(), Scale)));
}

void TSignBrightnessDlg::LoadSettings()
{
    // The same key Store writes.
    const RegistryKey key(ConfigKeyName);
    readIndex(key, QStringLiteral("BrightnessMode"), cbBrightnessMode);
    readIndex(key, QStringLiteral("ManualBrightness"), cbManualValue);
    for (int i = 0; i < 4; ++i) {
        // The checkbox's current state is the default, so a missing flag changes nothing.
        ckSchedule[i]->setChecked(key.ReadBool(nth("Schedule%1BrightnessEnabled", i + 1), ckSchedule[i]->isChecked()));
        readTime(key, nth("Schedule%1StartTime", i + 1), dtpStart[i]);
        readTime(key, nth("Schedule%1EndTime", i + 1), dtpEnd[i]);
        readIndex(key, nth("Schedule%1Birghtness", i + 1), cbScheduleValue[i]);
    }
    // A sign on its schedule keeps the ranges it runs.
    if (cbAdjustMode->currentIndex() == 2)
        return;
    // i from 0 to 3 reads Auto1StartTime, Auto1EndTime, Auto2StartTime and Auto2EndTime. Each set
    // also moves the mirror picker, so the later read wins for each pair: picker 0 ends with
    // Auto2EndTime and picker 1 with Auto2StartTime when those exist.
    for (int i = 0; i < 4; ++i)
        readTime(key, nth(i % 2 == 0 ? "Auto%1StartTime" : "Auto%1EndTime", i / 2 + 1), DateTimePicker[i]);
    const QString levels[] = {QStringLiteral("Auto1MinBrightness"), QStringLiteral("Auto1MaxBrightness"),
                              QStringLiteral("Auto2MinBrightness"), QStringLiteral("Auto2MaxBirghtness")};
    // Stored levels go in without the pairing rule, as the sign's values do; each bar's current
    // value is the default.
    FLoading = true;
    for (int i = 0; i < 4; ++i)
        TrackBar[3 + i]->setValue(key.ReadInteger(levels[i], TrackBar[3 + i]->value()));
    FLoading = false;
}

void TSignBrightnessDlg::Prepare()
{
    // Order matters: the refresh sets the page, Scale and cbAdjustMode, and LoadSettings tests
    // cbAdjustMode before touching the scan ranges.
    btnRefreshClick();
    LoadSettings();
    // Called directly because readIndex may leave cbBrightnessMode on its current index, which
    // emits no change signal.
    cbBrightnessModeChange();
    // True only when this Prepare parsed a record.
    UseScanBrightness = Notebook1->currentIndex() == 1;
}

void TSignBrightnessDlg::Store()
{
    // Both pages are written whichever page is shown. The older page's lists are stored as indices
    // and the scan bars as raw 0–255 levels.
    RegistryKey key(ConfigKeyName);
    key.WriteInteger(QStringLiteral("BrightnessMode"), cbBrightnessMode->currentIndex());
    key.WriteInteger(QStringLiteral("ManualBrightness"), cbManualValue->currentIndex());
    for (int i = 0; i < 4; ++i) {
        key.WriteBool(nth("Schedule%1BrightnessEnabled", i + 1), ckSchedule[i]->isChecked());
        WriteTimeValue(key, nth("Schedule%1StartTime", i + 1), dtpStart[i]->time());
        WriteTimeValue(key, nth("Schedule%1EndTime", i + 1), dtpEnd[i]->time());
        key.WriteInteger(nth("Schedule%1Birghtness", i + 1), cbScheduleValue[i]->currentIndex());
    }
    key.WriteInteger(QStringLiteral("ScanBrightMode"), cbAdjustMode->currentIndex());
    key.WriteInteger(QStringLiteral("ScanBrightness"), TrackBar[0]->value());
    key.WriteInteger(QStringLiteral("AutoMinBrightness"), TrackBar[1]->value());
    key.WriteInteger(QStringLiteral("AutoMaxBrightness"), TrackBar[2]->value());
    for (int i = 0; i < 4; ++i)
        WriteTimeValue(key, nth(i % 2 == 0 ? "Auto%1StartTime" : "Auto%1EndTime", i / 2 + 1),
                       DateTimePicker[i]->time());
    key.WriteInteger(QStringLiteral("Auto1MinBrightness"), TrackBar[3]->value());
    key.WriteInteger(QStringLiteral("Auto1MaxBrightness"), TrackBar[4]->value());
    key.WriteInteger(QStringLiteral("Auto2MinBrightness"), TrackBar[5]->value());
    key.WriteInteger(QStringLiteral("Auto2MaxBirghtness"), TrackBar[6]->value());
    key.Flush();
}

bool TSignBrightnessDlg::Execute()
{
    Prepare();
    return RunModal(this, [this] { Store(); });
}
