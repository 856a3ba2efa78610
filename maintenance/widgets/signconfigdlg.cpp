/*
 * Edits the sign's configuration in six tabs and keeps it in the config key. The constructor
 * builds the controls, fills in defaults and syncs enabled states. Prepare loads stored values
 * when the key exists, hides tabs by ProductTargetLevel and resyncs. accept runs Check and keeps
 * the window open with a message on failure; Store writes everything back after OK. DSTPresetRange
 * turns a preset index and a year into start and end times. FSettingDST stops such programmatic
 * picker changes from clearing the chosen preset. An event filter normalises five numeric fields
 * when they lose focus.
 */
#include "maintenance/widgets/signconfigdlg.h"

#include "foundation/common.h"
#include "foundation/resstrings.h"
#include "foundation/signcolor.h"
#include "maintenance/configkey.h"
#include "foundation/widgets/dialogbuttons.h"
#include "foundation/widgets/editablecombo.h"
#include "maintenance/widgets/signspec.h"
#include "platform/codepage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimeZone>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The values are tab indices and must follow the addTab order in the constructor; Check and
// Prepare use them to open and hide tabs.
enum TPage { pgGeneral, pgRNX, pgDisplayBoard, pgAutoOnOff, pgDateTime, pgOthers };

// The "Maximum EN duty" item of 75 %.
constexpr int kDefaultENDutyIndex = 5;

QDate nthSunday(int year, int month, int n)
{
    QDate day(year, month, 1);
    // QDate::dayOfWeek runs from 1 (Monday) to 7 (Sunday), so (7 - d) % 7 is the number of days to
    // the first Sunday. A month starting on Sunday adds 0 and one starting on Monday adds 6; n = 3
    // then adds 14 more.
    day = day.addDays((7 - day.dayOfWeek()) % 7);
    return day.addDays(7 * (n - 1));
}

QDate lastSunday(int year, int month)
{
    const QDate last(year, month, QDate(year, month, 1).daysInMonth());
    // A Sunday last day gives 7 % 7 = 0 and stays; a Saturday gives 6 and steps back to the Sunday
    // before.
    return last.addDays(-(last.dayOfWeek() % 7));
}

// A trimmed edit text as a decimal integer.
std::optional<int> numberOf(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // Empty text, non-digits, or a value beyond int range make toInt fail, giving no value.
    return ok ? std::optional<int>(n) : std::nullopt;
}

QString textOf(const QObject *control)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(control))
        return edit->text();
    if (const auto *box = qobject_cast<const QComboBox *>(control))
        return box->currentText();
    // Any other control gives an empty string, which numberOf rejects.
    return QString();
}

void setTextOf(QObject *control, const QString &text)
{
    if (auto *edit = qobject_cast<QLineEdit *>(control))
        edit->setText(text);
    else if (auto *box = qobject_cast<QComboBox *>(control))
        box->setEditText(text);
}

QLineEdit *edit(QWidget *parent, const char *name, const QString &text = QString())
{
    auto *e = new QLineEdit(text, parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

QCheckBox *check(QWidget *parent, const char *name, const QString &caption)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

QComboBox *list(QWidget *parent, const char *name, const QStringList &items, bool editable = false)
{
    // Editable lists come from EditableCombo so the RNX sizes accept typed numbers.
    auto *b = editable ? EditableCombo(parent) : new QComboBox(parent);
    b->setObjectName(QLatin1String(name));
    b->addItems(items);
    return b;
}

QTimeEdit *timePicker(QWidget *parent, const char *name)
{
    auto *t = new QTimeEdit(parent);
    t->setObjectName(QLatin1String(name));
    t->setDisplayFormat(QStringLiteral("HH:mm"));
    return t;
}

QDateEdit *datePicker(QWidget *parent, const char *name)
{
    auto *d = new QDateEdit(parent);
    d->setObjectName(QLatin1String(name));
    d->setDisplayFormat(QStringLiteral("dd/MM"));
    return d;
}

// Enabled controls white, disabled ones in the style's grey (a grey of
// our own would hide their text).
void enableWhite(QWidget *w, bool on)
{
    w->setEnabled(on);
    w->setStyleSheet(on ? QStringLiteral("background: white;") : QString());
}

// These defaults fill the DST pickers in SetDefaultValues until a preset or a stored value
// replaces them.
const QDateTime kDefaultDSTStart(QDate(2009, 3, 29), QTime(2, 0));
const QDateTime kDefaultDSTEnd(QDate(2009, 10, 25), QTime(2, 0));

}  // namespace

QStringList DSTPresetCaptions()
{
    // Item order matters: the list index is the preset number DSTPresetRange switches on, and Load
    // and Store keep that index as "DSTSchedule".
    return {
        QStringLiteral("0 - Start: Last Sunday in Mar,  End: Last Sunday in Sep"),
        QStringLiteral("1 - Start: First Sunday in Apr,  End: Last Sunday in Oct"),
        QStringLiteral("2 - Start: First Sunday in Apr,  End: First Sunday in Nov"),
        QStringLiteral("3 - Start: Last Sunday in Oct,  End: Last Sunday in Mar"),
        QStringLiteral("4 - Start: First Sunday in Oct,  End: Third Sunday in Mar"),
        QStringLiteral("5 - Start: First Sunday in Oct,  End: First Sunday in Apr"),
        QStringLiteral("6 - Start: 1st May,                    End: 30th Sep"),
        QStringLiteral("7 - Start: Last Sunday in Mar,  End: Last Sunday in Oct"),
        QStringLiteral("8 - Start: Last Sunday in Sep,  End: First Sunday in Apr"),
        QStringLiteral("9 - Start: Second Sunday in Mar,  End: First Sunday in Nov"),
    };
}

std::optional<TDSTRange> DSTPresetRange(int preset, int year, int utcOffsetHours)
{
    // Starts are at 02:00 and ends at 01:00 unless a case changes them.
    int startHour = 2, endHour = 1;
    QDate start, end;
    switch (preset) {
    case 0: start = lastSunday(year, 3); end = lastSunday(year, 9); break;
    case 1: start = nthSunday(year, 4, 1); end = lastSunday(year, 10); break;
    case 2: start = nthSunday(year, 4, 1); end = nthSunday(year, 11, 1); break;
    // Presets 3, 4, 5 and 8 start late in the year and end in the next, hence year + 1. Preset 4
    // for year Y starts on the first Sunday of October Y and ends on the third Sunday of March Y +
    // 1.
    case 3: start = lastSunday(year, 10); end = lastSunday(year + 1, 3); break;
    case 4: start = nthSunday(year, 10, 1); end = nthSunday(year + 1, 3, 3); break;
    case 5: start = nthSunday(year, 10, 1); end = nthSunday(year + 1, 4, 1); break;
    // Fixed days rather than Sundays, with both changes at 02:00.
    case 6: start = QDate(year, 5, 1); end = QDate(year, 9, 30); endHour = 2; break;
    case 7:
        start = lastSunday(year, 3);
        end = lastSunday(year, 10);
        // For preset 7, an offset of 0, 1 or 2 hours puts both changes at that hour. An offset of
        // 1 gives 01:00 for both, while an offset of 5 keeps 02:00 and 01:00.
        if (utcOffsetHours >= 0 && utcOffsetHours <= 2)
            startHour = endHour = utcOffsetHours;
        break;
    case 8: start = lastSunday(year, 9); end = nthSunday(year + 1, 4, 1); break;
    case 9: start = nthSunday(year, 3, 2); end = nthSunday(year, 11, 1); break;
    // Any other index, including -1 for no choice, gives no range, and cbDSTTypeChange then leaves
    // the pickers as they are.
    default: return std::nullopt;
    }
    return TDSTRange{QDateTime(start, QTime(startHour, 0)), QDateTime(end, QTime(endHour, 0))};
}

TSignConfigDlg::TSignConfigDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SignConfigDlg"));
    setWindowTitle(QStringLiteral("Sign Config"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Both are std::function members, so the year and offset that cbDSTTypeChange uses can be
    // replaced.
    Today = [] { return QDate::currentDate(); };
    UtcOffsetHours = [] {
        // The standard offset ignores daylight saving, and integer division drops part hours:
        // 19800 s gives 5.
        return QTimeZone::systemTimeZone().standardTimeOffset(QDateTime::currentDateTime()) / 3600;
    };

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));

    // General
    auto *general = new QWidget;
    general->setObjectName(QStringLiteral("tsGeneral"));
    edSignAddress = edit(general, "edSignAddress", QStringLiteral("1"));
    edSignGroup = edit(general, "edSignGroup", QStringLiteral("1"));
    edSignWidth = edit(general, "edSignWidth", QStringLiteral("128"));
    edSignHeight = edit(general, "edSignHeight", QStringLiteral("32"));
    // Left empty here; FormCreate fills it before SetDefaultValues picks an item.
    cbColorType = list(general, "cbColorType", {});
    auto *generalForm = new QFormLayout(general);
    generalForm->addRow(QStringLiteral("Address"), edSignAddress);
    generalForm->addRow(QStringLiteral("Group"), edSignGroup);
    generalForm->addRow(QStringLiteral("Width"), edSignWidth);
    generalForm->addRow(QStringLiteral("Height"), edSignHeight);
    generalForm->addRow(QStringLiteral("Colour Type"), cbColorType);
    PageControl1->addTab(general, QStringLiteral("General"));

    // RNX
    auto *rnx = new QWidget;
    rnx->setObjectName(QStringLiteral("tsRNX"));
    cbTextASize = list(rnx, "cbTextASize", {QStringLiteral("256"), QStringLiteral("65536")}, true);
    edRNXTimeout = edit(rnx, "edRNXTimeout", QStringLiteral("0"));
    chkEDVTradition = check(rnx, "chkEDVTradition", QStringLiteral("EDV tradition"));
    chkRNXQuickMode = check(rnx, "chkRNXQuickMode", QStringLiteral("quick mode (no shakehands)"));
    cbVarASize = list(rnx, "cbVarASize", {QStringLiteral("0"), QStringLiteral("256"), QStringLiteral("65536")}, true);
    edRunOnPowerUp = edit(rnx, "edRunOnPowerUp");
    cbChecksum = list(rnx, "cbChecksum", {QStringLiteral("auto"), QStringLiteral("strict")});
    cbChecksumMode = list(rnx, "cbChecksumMode", {QStringLiteral("Sum"), QStringLiteral("Crc16")});
    auto *timeout = new QHBoxLayout;
    timeout->addWidget(edRNXTimeout);
    timeout->addWidget(new QLabel(QStringLiteral("seconds"), rnx));
    auto *rnxForm = new QFormLayout(rnx);
    rnxForm->addRow(chkEDVTradition);
    rnxForm->addRow(QStringLiteral("Text A Size"), cbTextASize);
    rnxForm->addRow(QStringLiteral("Var A Size"), cbVarASize);
    rnxForm->addRow(QStringLiteral("Timeout"), timeout);
    rnxForm->addRow(chkRNXQuickMode);
    rnxForm->addRow(QStringLiteral("Run on power up"), edRunOnPowerUp);
    rnxForm->addRow(QStringLiteral("Checksum protecting"), cbChecksum);
    rnxForm->addRow(QStringLiteral("Checksum Mode"), cbChecksumMode);
    PageControl1->addTab(rnx, QStringLiteral("RNX"));

    // Display Board
    auto *board = new QWidget;
    board->setObjectName(QStringLiteral("tsDisplayBoard"));
    auto *boardWarning =
        new QLabel(QStringLiteral("WARNING: do not change display board settings, it should be done in factory."), board);
    boardWarning->setWordWrap(true);
    boardWarning->setStyleSheet(QStringLiteral("color: red;"));
    chkChangeBoardSettings =
        check(board, "chkChangeBoardSettings", QStringLiteral("I want to change display board settings"));
    cbConfiguration =
        list(board, "cbConfiguration", {QStringLiteral("Configuration A"), QStringLiteral("Configuration B")});
    imgConfiguration = new QLabel(board);
    imgConfiguration->setObjectName(QStringLiteral("imgConfiguration"));
    imgConfiguration->setFrameShape(QFrame::Box);
    imgConfiguration->setAlignment(Qt::AlignCenter);
    imgConfiguration->setMinimumSize(200, 60);
    chkENInverted = check(board, "chkENInverted", QStringLiteral("EN signal inverted"));
    chkRGBInverted = check(board, "chkRGBInverted", QStringLiteral("RGB signal inverted"));
    chkOutdoor = check(board, "chkOutdoor", QStringLiteral("Outdoor (JVT-TP-SCAN-C board)"));
    chkEnableLEN = check(board, "chkEnableLEN", QStringLiteral("Enable LEN Control (non-R617 board)"));
    chkDI40FullLines = check(board, "chkDI40FullLines", QStringLiteral("DI40 display interface full lines output"));
    chkMaxCompatibility = check(board, "chkMaxCompatibility", QStringLiteral("Max Compatibility"));
    cbScanMode = list(board, "cbScanMode", {QStringLiteral("1/16"), QStringLiteral("1/8"), QStringLiteral("1/4")});
    QStringList duties;
    // 50 to 100 in steps of 5 gives eleven items, so index 5 is 75%.
    for (int duty = 50; duty <= 100; duty += 5)
        duties.append(QStringLiteral("%1%").arg(duty));
    cbMaxENDuty = list(board, "cbMaxENDuty", duties);
    lbProductSN = new QLabel(QStringLiteral("Product S/N"), board);
    edProductSN = edit(board, "edProductSN");
    auto *boardForm = new QFormLayout(board);
    boardForm->addRow(boardWarning);
    boardForm->addRow(chkChangeBoardSettings);
    boardForm->addRow(QStringLiteral("Display Board configuration"), cbConfiguration);
    boardForm->addRow(imgConfiguration);
    boardForm->addRow(lbProductSN, edProductSN);
    // The board's signal settings are kept but not offered.
    for (QWidget *hidden : std::initializer_list<QWidget *>{chkENInverted, chkRGBInverted, chkOutdoor, chkEnableLEN,
                                                            chkDI40FullLines, chkMaxCompatibility, cbScanMode,
                                                            cbMaxENDuty})
        hidden->hide();
    PageControl1->addTab(board, QStringLiteral("Display Board"));

    // Auto ON/OFF
    auto *autoOn = new QWidget;
    autoOn->setObjectName(QStringLiteral("tsAutoOnOff"));
    chkEnableScheduleAutoOn = check(autoOn, "chkEnableScheduleAutoOn", QStringLiteral("Enable Auto Power On"));
    dtpStartTime = timePicker(autoOn, "dtpStartTime");
    dtpStopTime = timePicker(autoOn, "dtpStopTime");
    auto *times = new QHBoxLayout;
    times->addWidget(new QLabel(QStringLiteral("from"), autoOn));
    times->addWidget(dtpStartTime);
    times->addWidget(new QLabel(QStringLiteral("to"), autoOn));
    times->addWidget(dtpStopTime);
    times->addStretch(1);
    auto *week = new QHBoxLayout;
    static const char *const days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (int d = 0; d < 7; ++d) {
        // The object names join "chk" and the day, as in "chkSun". chkWeekDay[0] is Sunday, which
        // matches bit 0 of the stored week mask.
        chkWeekDay[d] = check(autoOn, QByteArray("chk").append(days[d]).constData(), QLatin1String(days[d]));
        chkWeekDay[d]->setChecked(true);
        week->addWidget(chkWeekDay[d]);
    }
    week->addStretch(1);
    auto *autoLayout = new QVBoxLayout(autoOn);
    autoLayout->addWidget(chkEnableScheduleAutoOn);
    autoLayout->addLayout(times);
    autoLayout->addLayout(week);
    autoLayout->addStretch(1);
    PageControl1->addTab(autoOn, QStringLiteral("Auto ON/OFF"));

    // Date & Time
    auto *dateTime = new QWidget;
    dateTime->setObjectName(QStringLiteral("tsDateTime"));
    chkEnableDST = check(dateTime, "chkEnableDST", QStringLiteral("Enable Daylight Saving Time"));
    gbDSTSchedule = new QGroupBox(QStringLiteral("DST Schedule"), dateTime);
    gbDSTSchedule->setObjectName(QStringLiteral("gbDSTSchedule"));
    cbDSTType = list(gbDSTSchedule, "cbDSTType", DSTPresetCaptions());
    cbDSTType->setPlaceholderText(QStringLiteral("Please select"));
    // Index -1 with the placeholder text means no preset is chosen.
    cbDSTType->setCurrentIndex(-1);
    dtpDSTStartDate = datePicker(gbDSTSchedule, "dtpDSTStartDate");
    dtpDSTEndDate = datePicker(gbDSTSchedule, "dtpDSTEndDate");
    dtpDSTStartTime = timePicker(gbDSTSchedule, "dtpDSTStartTime");
    dtpDSTEndTime = timePicker(gbDSTSchedule, "dtpDSTEndTime");
    auto *dst = new QGridLayout(gbDSTSchedule);
    dst->addWidget(cbDSTType, 0, 0, 1, 3);
    dst->addWidget(new QLabel(QStringLiteral("Start"), gbDSTSchedule), 1, 0);
    dst->addWidget(dtpDSTStartDate, 1, 1);
    dst->addWidget(dtpDSTStartTime, 1, 2);
    dst->addWidget(new QLabel(QStringLiteral("End"), gbDSTSchedule), 2, 0);
    dst->addWidget(dtpDSTEndDate, 2, 1);
    dst->addWidget(dtpDSTEndTime, 2, 2);
    auto *dateLayout = new QVBoxLayout(dateTime);
    dateLayout->addWidget(chkEnableDST);
    dateLayout->addWidget(gbDSTSchedule);
    dateLayout->addStretch(1);
    PageControl1->addTab(dateTime, QStringLiteral("Date && Time"));

    // Others
    auto *others = new QWidget;
    others->setObjectName(QStringLiteral("tsOthers"));
    auto *startup = new QGroupBox(QStringLiteral("Show On Startup "), others);
    ckShowBaud = check(startup, "ckShowBaud", QStringLiteral("Show Baudrate"));
    ckShowAddress = check(startup, "ckShowAddress", QStringLiteral("Show Sign Address"));
    ckShowGroup = check(startup, "ckShowGroup", QStringLiteral("Show Sign Group"));
    ckShowSize = check(startup, "ckShowSize", QStringLiteral("Show Sign Size"));
    auto *startupLayout = new QVBoxLayout(startup);
    for (QCheckBox *c : {ckShowBaud, ckShowAddress, ckShowGroup, ckShowSize})
        startupLayout->addWidget(c);
    chkDisSysBeep = check(others, "chkDisSysBeep", QStringLiteral("Disable System Beep"));
    chkNoSaveContent = check(others, "chkNoSaveContent", QStringLiteral("No data retention during power down"));
    chkENNoCommsWarning = check(others, "chkENNoCommsWarning", QStringLiteral("Enable No COMMS warning"));
    chkENModeminitstring = check(others, "chkENModeminitstring", QStringLiteral("Enable Modem init string"));
    chkENPowerondelay = check(others, "chkENPowerondelay", QStringLiteral("Enable Power on dealy"));
    auto *othersLayout = new QVBoxLayout(others);
    othersLayout->addWidget(startup);
    for (QCheckBox *c : {chkDisSysBeep, chkNoSaveContent, chkENNoCommsWarning, chkENModeminitstring, chkENPowerondelay})
        othersLayout->addWidget(c);
    othersLayout->addStretch(1);
    PageControl1->addTab(others, QStringLiteral("Others"));

    lbMessage = new QLabel(this);
    lbMessage->setObjectName(QStringLiteral("lbMessage"));
    lbMessage->setWordWrap(true);
    lbMessage->setStyleSheet(QStringLiteral("color: red;"));
    lbMessage->hide();
    btnDefaults = new QPushButton(QStringLiteral("Defaults"), this);
    btnDefaults->setObjectName(QStringLiteral("btnDefaults"));
    QHBoxLayout *buttons = OkCancelRow(this, btnOK, btnCancel);
    // Defaults sits to the left of OK and Cancel.
    buttons->insertWidget(0, btnDefaults);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addWidget(lbMessage);
    layout->addLayout(buttons);

    connect(btnDefaults, &QPushButton::clicked, this, [this] { btnDefaultsClick(); });
    // clicked fires only on user clicks, so the setChecked in SetDefaultValues and Load does not
    // rerun the handler; SetDefaultValues sets the size lists itself.
    connect(chkEDVTradition, &QCheckBox::clicked, this, [this] { chkEDVTraditionClick(); });
    connect(chkChangeBoardSettings, &QCheckBox::toggled, this, [this] { chkChangeBoardSettingsClick(); });
    connect(cbConfiguration, &QComboBox::currentIndexChanged, this, [this] { cbConfigurationChange(); });
    connect(chkEnableScheduleAutoOn, &QCheckBox::toggled, this, [this] { chkEnableScheduleAutoOnClick(); });
    connect(chkEnableDST, &QCheckBox::toggled, this, [this] { chkEnableDSTClick(); });
    // activated fires only on a user choice, so Load's setCurrentIndex does not overwrite the
    // stored DST dates with a computed preset.
    connect(cbDSTType, &QComboBox::activated, this, [this] { cbDSTTypeChange(); });
    // A picker edited by hand no longer follows a preset.
    auto leavePreset = [this] {
        // FSettingDST is up while SetDST fills the pickers, so presets and loaded values keep
        // their index.
        if (!FSettingDST)
            cbDSTType->setCurrentIndex(-1);
    };
    connect(dtpDSTStartDate, &QDateEdit::dateChanged, this, leavePreset);
    connect(dtpDSTEndDate, &QDateEdit::dateChanged, this, leavePreset);
    connect(dtpDSTStartTime, &QTimeEdit::timeChanged, this, leavePreset);
    connect(dtpDSTEndTime, &QTimeEdit::timeChanged, this, leavePreset);
    // Width and height are not filtered; only Check tests them.
    for (QObject *e : std::initializer_list<QObject *>{edSignAddress, edSignGroup, cbTextASize, cbVarASize,
                                                       edRNXTimeout})
        e->installEventFilter(this);

    // Order matters: the colour list must be filled before SetDefaultValues picks from it. The
    // handlers then sync enabled states with the defaults.
    FormCreate();
    SetDefaultValues();
    chkChangeBoardSettingsClick();
    cbConfigurationChange();
    chkEnableScheduleAutoOnClick();
    chkEnableDSTClick();
    resize(520, 420);
}

void TSignConfigDlg::FormCreate()
{
    // A non-negative ColourShades gives three fixed items; otherwise there is one item per type
    // below SignColorTypeCount.
    if (ColourShades >= 0) {
        cbColorType->addItems({LoadResString(SSingleColour), LoadResString(SBiColour), LoadResString(STriColour)});
    } else {
        for (int32_t type = 0; type < SignColorTypeCount; ++type)
            cbColorType->addItem(SignColorTypeName(type));
    }
    // A non-negative ForcedColourType fixes the colour, so the list is disabled.
    cbColorType->setEnabled(ForcedColourType < 0);
}

bool TSignConfigDlg::ShowHiddens() const
{
    // A missing value reads as false, which keeps the serial number out of Load, Check and Store.
    return RegistryKey(ConfigKeyName).ReadBool(QStringLiteral("ShowHiddens"), false);
}

void TSignConfigDlg::SetDefaultValues()
{
    const int index = ColorTypeToIndex(ForcedColourType >= 0 ? ForcedColourType : 5);
    // The clamp keeps the index inside the list: a result of 7 on a three-item list picks item 2,
    // and -1 picks item 0.
    cbColorType->setCurrentIndex(std::clamp(index, 0, int(cbColorType->count() - 1)));
    edSignAddress->setText(QStringLiteral("1"));
    edSignGroup->setText(QStringLiteral("1"));
    edSignWidth->setText(QStringLiteral("128"));
    edSignHeight->setText(QStringLiteral("32"));
    // Tradition on goes with sizes 256 and 0 and both lists disabled, the same state
    // chkEDVTraditionClick sets for a checked box.
    chkEDVTradition->setChecked(true);
    cbTextASize->setEditText(QStringLiteral("256"));
    cbVarASize->setEditText(QStringLiteral("0"));
    enableWhite(cbTextASize, false);
    enableWhite(cbVarASize, false);
    edRNXTimeout->setText(QStringLiteral("0"));
    edRunOnPowerUp->clear();
    chkRNXQuickMode->setChecked(false);
    cbChecksum->setCurrentIndex(0);
    cbChecksumMode->setCurrentIndex(0);
    for (QCheckBox *c : {chkChangeBoardSettings, chkENInverted, chkRGBInverted, chkOutdoor, chkEnableLEN,
                         chkDI40FullLines, chkMaxCompatibility})
        c->setChecked(false);
    edProductSN->clear();
    cbConfiguration->setCurrentIndex(0);
    cbScanMode->setCurrentIndex(0);
    cbMaxENDuty->setCurrentIndex(kDefaultENDutyIndex);
    ckShowBaud->setChecked(true);
    ckShowAddress->setChecked(true);
    ckShowGroup->setChecked(false);
    ckShowSize->setChecked(false);
    for (QCheckBox *c : {chkDisSysBeep, chkNoSaveContent, chkENNoCommsWarning, chkENModeminitstring, chkENPowerondelay})
        c->setChecked(false);
    chkEnableScheduleAutoOn->setChecked(false);
    chkEnableDST->setChecked(false);
    SetDST(kDefaultDSTStart, kDefaultDSTEnd);
}

void TSignConfigDlg::btnDefaultsClick()
{
    SetDefaultValues();
    // The sign specification's values where it has them.
    const RegistryKey root;
    // Values under the root key override the defaults only where they exist; a forced colour type
    // is left alone.
    if (ForcedColourType < 0 && root.ValueExists(QStringLiteral("ColorType"))) {
        const int index = ColorTypeToIndex(root.ReadInteger(QStringLiteral("ColorType"), 5));
        if (index >= 0 && index < cbColorType->count())
            cbColorType->setCurrentIndex(index);
    }
    if (root.ValueExists(QStringLiteral("SignWidth")))
        edSignWidth->setText(QString::number(root.ReadInteger(QStringLiteral("SignWidth"), 128)));
    if (root.ValueExists(QStringLiteral("SignHeight")))
        edSignHeight->setText(QString::number(root.ReadInteger(QStringLiteral("SignHeight"), 32)));
}

void TSignConfigDlg::SetDST(const QDateTime &start, const QDateTime &end)
{
    // Raised so leavePreset keeps the preset index while the four pickers change.
    FSettingDST = true;
    dtpDSTStartDate->setDate(start.date());
    dtpDSTStartTime->setTime(start.time());
    dtpDSTEndDate->setDate(end.date());
    dtpDSTEndTime->setTime(end.time());
    FSettingDST = false;
}

void TSignConfigDlg::Load()
{
    const RegistryKey key(ConfigKeyName);
    // Values are read as strings and parsed, so a value that is missing or not a decimal integer
    // gives nothing, and the control keeps its state.
    auto integer = [&key](const char *name) -> std::optional<int> {
        if (!key.ValueExists(QLatin1String(name)))
            return std::nullopt;
        return numberOf(key.ReadString(QLatin1String(name)));
    };
    // An index the list does not hold keeps the list as it is; only the
    // preset list may be left without a choice (-1).
    auto readIndex = [&](const char *name, QComboBox *box) {
        const std::optional<int> index = integer(name);
        if (index && *index >= (box == cbDSTType ? -1 : 0) && *index < box->count())
            box->setCurrentIndex(*index);
    };
    auto readNumber = [&](const char *name, QObject *control) {
        if (const std::optional<int> n = integer(name))
            setTextOf(control, QString::number(*n));
    };
    auto readFlag = [&key](const char *name, QCheckBox *box) {
        box->setChecked(key.ReadBool(QLatin1String(name), box->isChecked()));
    };

    if (ForcedColourType < 0) {
        if (const std::optional<int> type = integer("ColorType")) {
            const int index = ColorTypeToIndex(*type);
            if (index >= 0 && index < cbColorType->count())
                cbColorType->setCurrentIndex(index);
        }
    }
    readNumber("Address", edSignAddress);
    readNumber("Group", edSignGroup);
    readNumber("Width", edSignWidth);
    readNumber("Height", edSignHeight);
    // A set bit hides the item: bit 0 baud, 1 address, 2 group, 3 size. A value of 12 checks baud
    // and address and clears group and size; Store writes the same inverted mask.
    if (const std::optional<int> bits = integer("ShowOnStartup")) {
        QCheckBox *const boxes[] = {ckShowBaud, ckShowAddress, ckShowGroup, ckShowSize};
        for (int bit = 0; bit < 4; ++bit)
            boxes[bit]->setChecked((*bits & (1 << bit)) == 0);
    }
    // The sizes load even under EDV tradition; chkEDVTraditionClick in Prepare then resets them to
    // 256 and 0.
    readNumber("TextASize", cbTextASize);
    readNumber("VarASize", cbVarASize);
    readNumber("Timeout", edRNXTimeout);
    if (key.ValueExists(QStringLiteral("RunOnPowerUp")))
        edRunOnPowerUp->setText(key.ReadString(QStringLiteral("RunOnPowerUp")));
    readIndex("Checksum", cbChecksum);
    readIndex("ChecksumMode", cbChecksumMode);
    readFlag("DisSysBeep", chkDisSysBeep);
    readFlag("EDVTradition", chkEDVTradition);
    readFlag("ChangeBoardSettings", chkChangeBoardSettings);
    readFlag("ENInverted", chkENInverted);
    readFlag("RGBInverted", chkRGBInverted);
    readFlag("Outdoor", chkOutdoor);
    readFlag("EnableLEN", chkEnableLEN);
    readFlag("NoSaveContent", chkNoSaveContent);
    readFlag("RNXQuickMode", chkRNXQuickMode);
    readFlag("ENNoCommsWarning", chkENNoCommsWarning);
    readFlag("ENModeminitstring", chkENModeminitstring);
    readFlag("ENPoweronDelay", chkENPowerondelay);
    readFlag("DI40FullLines", chkDI40FullLines);
    readFlag("MaxCompatibility", chkMaxCompatibility);
    // The serial number is read only when ShowHiddens is set, matching Store.
    if (ShowHiddens() && key.ValueExists(QStringLiteral("ProductSN")))
        edProductSN->setText(key.ReadString(QStringLiteral("ProductSN")));
    readIndex("ScanMode", cbScanMode);
    readIndex("DisplayConfiguration", cbConfiguration);
    readIndex("MaxENDuty", cbMaxENDuty);
    if (const auto t = ReadDateTimeValue(key, QStringLiteral("ScheduleAutoOnStartTime")))
        dtpStartTime->setTime(t->time());
    if (const auto t = ReadDateTimeValue(key, QStringLiteral("ScheduleAutoOnStopTime")))
        dtpStopTime->setTime(t->time());
    if (const std::optional<int> bits = integer("ScheduleAutoOnWeek")) {
        for (int d = 0; d < 7; ++d)
            chkWeekDay[d]->setChecked((*bits & (1 << d)) != 0);
    }
    readFlag("ScheduleEnableAutoOn", chkEnableScheduleAutoOn);
    readFlag("EnableDST", chkEnableDST);
    // A missing DSTStart or DSTEnd keeps the pickers' current date and time.
    const QDateTime start = ReadDateTimeValue(key, QStringLiteral("DSTStart"))
                                .value_or(QDateTime(dtpDSTStartDate->date(), dtpDSTStartTime->time()));
    const QDateTime end = ReadDateTimeValue(key, QStringLiteral("DSTEnd"))
                              .value_or(QDateTime(dtpDSTEndDate->date(), dtpDSTEndTime->time()));
    SetDST(start, end);
    // Read after the pickers. setCurrentIndex does not fire activated, so the stored dates stay
    // even where they differ from what the preset would give.
    readIndex("DSTSchedule", cbDSTType);
}

void TSignConfigDlg::Prepare()
{
    // Without the key, the controls keep the defaults or the values left from the last showing.
    if (ConfigKeyExists())
        Load();
    // The serial number row shows only for ProductTargetLevel 2 with ShowHiddens set.
    const bool manufacturer = ProductTargetLevel == 2 && ShowHiddens();
    lbProductSN->setVisible(manufacturer);
    edProductSN->setVisible(manufacturer);
    PageControl1->setCurrentIndex(0);
    chkEDVTraditionClick();
    // Board editing is unchecked on each Prepare. toggled fires the handler only on a change, so
    // the explicit call below covers a box that was already unchecked.
    chkChangeBoardSettings->setChecked(false);
    chkChangeBoardSettingsClick();
    cbConfigurationChange();
    chkEnableScheduleAutoOnClick();
    chkEnableDSTClick();
    // Level 0 keeps only the auto on/off and date-and-time tabs and opens on auto on/off.
    for (int page : {pgGeneral, pgRNX, pgDisplayBoard, pgOthers})
        PageControl1->setTabVisible(page, ProductTargetLevel != 0);
    if (ProductTargetLevel == 0)
        PageControl1->setCurrentIndex(pgAutoOnOff);
    lbMessage->hide();
}

void TSignConfigDlg::chkEDVTraditionClick()
{
    // Without a config key the size lists are left as they are.
    if (!ConfigKeyExists())
        return;
    const bool tradition = chkEDVTradition->isChecked();
    if (tradition) {
        cbTextASize->setEditText(QStringLiteral("256"));
        cbVarASize->setEditText(QStringLiteral("0"));
    } else {
        const RegistryKey key(ConfigKeyName);
        // Out of tradition the stored sizes come back, or 65536 and 256 when absent. Store writes
        // them only out of tradition, so they survive a save made under tradition.
        cbTextASize->setEditText(QString::number(key.ReadInteger(QStringLiteral("TextASize"), 65536)));
        cbVarASize->setEditText(QString::number(key.ReadInteger(QStringLiteral("VarASize"), 256)));
    }
    enableWhite(cbTextASize, !tradition);
    enableWhite(cbVarASize, !tradition);
}

void TSignConfigDlg::chkChangeBoardSettingsClick()
{
    const bool on = chkChangeBoardSettings->isChecked();
    // The hidden board controls are switched too, so they follow the same state.
    for (QWidget *w : std::initializer_list<QWidget *>{chkENInverted, chkRGBInverted, chkOutdoor, chkEnableLEN,
                                                       chkDI40FullLines, chkMaxCompatibility, cbScanMode, cbMaxENDuty,
                                                       cbConfiguration, imgConfiguration})
        w->setEnabled(on);
    // The serial number edit turns white only while board editing is on.
    enableWhite(edProductSN, on);
}

void TSignConfigDlg::cbConfigurationChange()
{
    // The label shows the name of the chosen configuration.
    imgConfiguration->setText(cbConfiguration->currentIndex() == 0 ? QStringLiteral("Configuration A")
                                                                   : QStringLiteral("Configuration B"));
}

void TSignConfigDlg::chkEnableScheduleAutoOnClick()
{
    const bool on = chkEnableScheduleAutoOn->isChecked();
    dtpStartTime->setEnabled(on);
    dtpStopTime->setEnabled(on);
    for (QCheckBox *day : chkWeekDay)
        day->setEnabled(on);
}

void TSignConfigDlg::chkEnableDSTClick()
{
    const bool on = chkEnableDST->isChecked();
    // The group and its five controls follow the box, and the enabled ones turn white.
    gbDSTSchedule->setEnabled(on);
    for (QWidget *w : std::initializer_list<QWidget *>{cbDSTType, dtpDSTStartDate, dtpDSTEndDate, dtpDSTStartTime,
                                                       dtpDSTEndTime})
        enableWhite(w, on);
}

void TSignConfigDlg::cbDSTTypeChange()
{
    // The current year comes from Today, so choosing the same preset in another year gives other
    // dates.
    const std::optional<TDSTRange> range =
        DSTPresetRange(cbDSTType->currentIndex(), Today().year(), UtcOffsetHours());
    if (range)
        SetDST(range->Start, range->End);
}

bool TSignConfigDlg::eventFilter(QObject *watched, QEvent *event)
{
    // The base result is returned, so the focus event is not consumed.
    if (event->type() == QEvent::FocusOut)
        NormaliseEdit(watched);
    return QDialog::eventFilter(watched, event);
}

void TSignConfigDlg::NormaliseEdit(QObject *control)
{
    const std::optional<int> n = numberOf(textOf(control));
    int value = 0;
    // Trimmed text is written back, so " 12 " becomes "12". An empty or invalid address or group
    // becomes 1. Text A "100" or "" becomes 256, and var A "70000" becomes 65536. A timeout
    // outside 0–32767, such as 40000, becomes 0.
    if (control == edSignAddress || control == edSignGroup)
        value = n.value_or(1);
    else if (control == cbTextASize)
        value = std::clamp(n.value_or(256), 256, 65536);
    else if (control == cbVarASize)
        value = std::clamp(n.value_or(0), 0, 65536);
    else if (control == edRNXTimeout)
        value = n && *n >= 0 && *n <= 32767 ? *n : 0;
    else
        return;
    setTextOf(control, QString::number(value));
}

QString TSignConfigDlg::Check()
{
    struct TNumber {
        QWidget *Control;
        int Page;
    };
    // The fields are listed in tab order, so the first failure reported is the earliest on the
    // tabs.
    std::vector<TNumber> numbers = {{edSignAddress, pgGeneral}, {edSignGroup, pgGeneral},
                                    {edSignWidth, pgGeneral},   {edSignHeight, pgGeneral}};
    // Under EDV tradition the disabled size lists hold fixed values and are skipped.
    if (!chkEDVTradition->isChecked()) {
        numbers.push_back({cbTextASize, pgRNX});
        numbers.push_back({cbVarASize, pgRNX});
    }
    numbers.push_back({edRNXTimeout, pgRNX});
    // On failure the tab holding the control is opened and the control is focused before the
    // message is returned.
    auto fail = [this](QWidget *control, int page, const QString &message) {
        PageControl1->setCurrentIndex(page);
        control->setFocus();
        return message;
    };
    for (const TNumber &number : numbers) {
        const QString text = textOf(number.Control);
        if (!numberOf(text))
            return fail(number.Control, number.Page, QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
    // The sign reads its configuration line by line, in the program's code page.
    std::vector<std::pair<QLineEdit *, int>> texts = {{edRunOnPowerUp, pgRNX}};
    // The serial number is checked only when Store would write it.
    if (ShowHiddens())
        texts.push_back({edProductSN, pgDisplayBoard});
    for (const auto &[control, page] : texts) {
        const QString text = control->text();
        // A carriage return, line feed or NUL character is refused.
        if (text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0)))
            return fail(control, page, QStringLiteral("A configuration value cannot hold a line break."));
        try {
            // The result is dropped; only an exception ToAnsi throws matters, and its what() text
            // becomes the message.
            ToAnsi(text);
        } catch (const std::exception &e) {
            return fail(control, page, QString::fromUtf8(e.what()));
        }
    }
    // An empty string means every field passed, which is what accept tests.
    return QString();
}

void TSignConfigDlg::accept()
{
    const QString message = Check();
    if (!message.isEmpty()) {
        lbMessage->setText(message);
        lbMessage->show();
        // The window stays open with the message shown, and the failing tab and control are
        // already focused.
        return;
    }
    QDialog::accept();
}

void TSignConfigDlg::Store()
{
    RegistryKey key(ConfigKeyName);
    // Check has parsed every field written here before OK, so the 0 fallback is reached only when
    // Store runs without it.
    auto number = [](const QObject *control) { return numberOf(textOf(control)).value_or(0); };
    // ColorTypeFromIndex maps back the list index that Load obtains with ColorTypeToIndex.
    key.WriteInteger(QStringLiteral("ColorType"), ColorTypeFromIndex(cbColorType->currentIndex()));
    key.WriteInteger(QStringLiteral("Address"), number(edSignAddress));
    key.WriteInteger(QStringLiteral("Group"), number(edSignGroup));
    key.WriteInteger(QStringLiteral("Width"), number(edSignWidth));
    key.WriteInteger(QStringLiteral("Height"), number(edSignHeight));
    int show = 0;
    const QCheckBox *boxes[] = {ckShowBaud, ckShowAddress, ckShowGroup, ckShowSize};
    // A checked box leaves its bit clear, so all four checked writes 0.
    for (int bit = 0; bit < 4; ++bit)
        show |= boxes[bit]->isChecked() ? 0 : 1 << bit;
    key.WriteInteger(QStringLiteral("ShowOnStartup"), show);
    // Under tradition the stored sizes are not touched, so chkEDVTraditionClick can restore them
    // later.
    if (!chkEDVTradition->isChecked()) {
        key.WriteInteger(QStringLiteral("TextASize"), number(cbTextASize));
        key.WriteInteger(QStringLiteral("VarASize"), number(cbVarASize));
    }
    key.WriteInteger(QStringLiteral("Timeout"), number(edRNXTimeout));
    key.WriteString(QStringLiteral("RunOnPowerUp"), edRunOnPowerUp->text());
    key.WriteInteger(QStringLiteral("Checksum"), cbChecksum->currentIndex());
    key.WriteInteger(QStringLiteral("ChecksumMode"), cbChecksumMode->currentIndex());
    const std::pair<const char *, QCheckBox *> flags[] = {
        {"DisSysBeep", chkDisSysBeep},
        {"EDVTradition", chkEDVTradition},
        {"ChangeBoardSettings", chkChangeBoardSettings},
        {"ENInverted", chkENInverted},
        {"RGBInverted", chkRGBInverted},
        {"Outdoor", chkOutdoor},
        {"EnableLEN", chkEnableLEN},
        {"NoSaveContent", chkNoSaveContent},
        {"RNXQuickMode", chkRNXQuickMode},
        {"ENNoCommsWarning", chkENNoCommsWarning},
        {"ENModeminitstring", chkENModeminitstring},
        {"ENPoweronDelay", chkENPowerondelay},
        {"DI40FullLines", chkDI40FullLines},
        {"MaxCompatibility", chkMaxCompatibility},
        {"ScheduleEnableAutoOn", chkEnableScheduleAutoOn},
        {"EnableDST", chkEnableDST},
    };
    for (const auto &[name, box] : flags)
        key.WriteBool(QLatin1String(name), box->isChecked());
    // Without ShowHiddens, the stored serial number is left unchanged.
    if (ShowHiddens())
        key.WriteString(QStringLiteral("ProductSN"), edProductSN->text());
    key.WriteInteger(QStringLiteral("ScanMode"), cbScanMode->currentIndex());
    key.WriteInteger(QStringLiteral("DisplayConfiguration"), cbConfiguration->currentIndex());
    key.WriteInteger(QStringLiteral("MaxENDuty"), cbMaxENDuty->currentIndex());
    WriteTimeValue(key, QStringLiteral("ScheduleAutoOnStartTime"), dtpStartTime->time());
    WriteTimeValue(key, QStringLiteral("ScheduleAutoOnStopTime"), dtpStopTime->time());
    int week = 0;
    for (int d = 0; d < 7; ++d)
        week |= chkWeekDay[d]->isChecked() ? 1 << d : 0;
    key.WriteInteger(QStringLiteral("ScheduleAutoOnWeek"), week);
    // The picker date carries the year, so the stored start and end are full date-times.
    WriteDateTimeValue(key, QStringLiteral("DSTStart"), QDateTime(dtpDSTStartDate->date(), dtpDSTStartTime->time()));
    WriteDateTimeValue(key, QStringLiteral("DSTEnd"), QDateTime(dtpDSTEndDate->date(), dtpDSTEndTime->time()));
    // When no preset is chosen, -1 is stored, which Load's readIndex accepts for this list.
    key.WriteInteger(QStringLiteral("DSTSchedule"), cbDSTType->currentIndex());
    key.Flush();
}

bool TSignConfigDlg::Execute()
{
    Prepare();
    return RunModal(this, [this] { Store(); });
}
