/*
 * A dialog that builds a counter field (a TKQDecounter) from its controls, shows that counter's
 * text as it would read now, and refreshes it every second. Every control change goes through
 * SettingChanged, which rebuilds FCounter with BuildCounter and then updates the preview. A change
 * that moves the count's size can first re-fit the number width. Execute reads the saved values
 * into the controls before the modal run and writes them back only on acceptance.
 * ExecuteInsertCounter then hands the accepted counter to the editor.
 */
#include "textedit/widgets/insertdecdlg.h"

#include "foundation/common.h"
#include "foundation/resstrings.h"
#include "platform/codepage.h"
#include "platform/settings.h"
#include "textedit/kqedit.h"
#include "foundation/widgets/dialogbuttons.h"
#include "textedit/widgets/insertdlgs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QtEndian>
#include <cmath>
#include <limits>

namespace {

// UnitOfItem maps an index in the format list to a counter unit, and ItemOfUnit maps back: item 9
// (Custom) is unit 7 and unit 7 is item 9, items 7 and 8 are units 9 and 10. Unit 8 has no item
// and falls back to item 0.
constexpr uint8_t UnitOfItem[10] = {0, 1, 2, 3, 4, 5, 6, 9, 10, 7};
constexpr uint8_t ItemOfUnit[11] = {0, 1, 2, 3, 4, 5, 6, 9, 0, 7, 8};

// The settings key that LoadSettings reads and SaveSettings writes.
const QString CounterKey = QStringLiteral("\\Counter");

// These three tables run in parallel and in the same order as UnitEdits: even indices hold the
// singular and odd ones the plural, for day, hour, minute and second in turn. BuildCounter relies
// on this order when it takes 2*i and 2*i+1.
const char *const UnitValueNames[8] = {"CustomUnitDay",    "CustomUnitDays",   "CustomUnitHour",
                                       "CustomUnitHours",  "CustomUnitMinute", "CustomUnitMinutes",
                                       "CustomUnitSecond", "CustomUnitSeconds"};
const char *const UnitDefaults[8] = {" day",    " days",    " hour",   " hours",
                                     " minute", " minutes", " second", " seconds"};
const char *const UnitEditNames[8] = {"edUnitDay",    "edUnitDays",    "edUnitHour",   "edUnitHours",
                                      "edUnitMinute", "edUnitMinutes", "edUnitSecond", "edUnitSeconds"};

// The whole trimmed text as a number of type T; false for no number or one out of range.
template <class T>
bool ParseNumber(const QLineEdit *edit, T &value)
{
    bool ok = false;
    // toLongLong fails on empty text, a sign or other non-digits, or a value beyond 64 bits. The
    // range test then holds the value to T, so "3000000000" parses but is refused for an int32_t.
    const qlonglong v = edit->text().trimmed().toLongLong(&ok);
    if (!ok || v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
        return false;
    value = T(v);
    return true;
}

// Counts the digits of the magnitude, with at least one: 0 gives 1, 12345 gives 5, -100 gives 3. A
// negative value is negated in unsigned arithmetic, so the most negative int64_t works too.
int DecimalDigits(int64_t n)
{
    int digits = 1;
    for (uint64_t v = n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n); v >= 10; v /= 10)
        ++digits;
    return digits;
}

}  // namespace

// An index outside the list gives unit 0, the first (days) item.
int CountUnitOfItem(int item)
{
    return item >= 0 && item <= 9 ? UnitOfItem[item] : 0;
}

// A unit outside the table gives item 0.
int CountItemOfUnit(int unit)
{
    return unit >= 0 && unit <= 10 ? ItemOfUnit[unit] : 0;
}

// Translates the dialog's check-box flags (cf...) into the counter's own flags. Counting up is not
// a check box, so it comes in as its own argument.
uint8_t DecounterFlagsOf(int dialogFlags, bool countUp)
{
    uint8_t flags = 0;
    if (dialogFlags & cfDisplayUnit)
        flags |= TKQDecounter::dfShowUnit;
    if (dialogFlags & cfWholeFraction)
        flags |= TKQDecounter::dfRoundUp;
    if (dialogFlags & cfLeadingZeros)
        flags |= TKQDecounter::dfLeadingZeros;
    if (dialogFlags & cfCustomUnit)
        flags |= TKQDecounter::dfOwnWords;
    if (countUp)
        flags |= TKQDecounter::dfCountUp;
    return flags;
}

TInsertDecDlg::TInsertDecDlg(QWidget *parent)
    : QDialog(parent), NowFunc(DateTimeNow)
{
    setObjectName(QStringLiteral("InsertDecDlg"));
    setWindowTitle(QStringLiteral("Insert Counter"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    cbCountType = new QComboBox(this);
    named(cbCountType, "cbCountType");
    cbCountType->addItems({QStringLiteral("count down"), QStringLiteral("count up")});
    cbCountFormat = new QComboBox(this);
    named(cbCountFormat, "cbCountFormat");
    cbCountFormat->addItems({QStringLiteral("days"), QStringLiteral("hours"), QStringLiteral("minutes"),
                             QStringLiteral("seconds"), QStringLiteral("hh:nn:ss"), QStringLiteral("hh:nn"),
                             QStringLiteral("nn:ss"), QStringLiteral("dd hh:nn"),
                             QStringLiteral("dd hh:nn:ss"), QStringLiteral("Custom")});
    cbCountFormat->setMaxVisibleItems(10);
    lblCountTime = new QLabel(LoadResString(SCountDownTo), this);
    named(lblCountTime, "lblCountTime");
    DateTimePicker1 = new QDateEdit(this);
    named(DateTimePicker1, "DateTimePicker1");
    DateTimePicker1->setDisplayFormat(DatePickerFormat());
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker2 = new QTimeEdit(this);
    named(DateTimePicker2, "DateTimePicker2");
    DateTimePicker2->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    ComboBox1 = new QComboBox(this);
    named(ComboBox1, "ComboBox1");
    for (int w = 2; w <= 10; ++w)
        ComboBox1->addItem(QString::number(w));
    CheckBox1 = new QCheckBox(QStringLiteral("Display Unit"), this);
    named(CheckBox1, "CheckBox1");
    CheckBox1->setChecked(true);
    CheckBox2 = new QCheckBox(QStringLiteral("Count fraction as a whole"), this);
    named(CheckBox2, "CheckBox2");
    CheckBox2->setChecked(true);
    CheckBox3 = new QCheckBox(QStringLiteral("Display leading zeros"), this);
    named(CheckBox3, "CheckBox3");
    chkCustomUnit = new QCheckBox(QStringLiteral("Customize Unit"), this);
    named(chkCustomUnit, "chkCustomUnit");
    for (int i = 0; i < 8; ++i) {
        UnitEdits[size_t(i)] = new QLineEdit(QLatin1String(UnitDefaults[i]), this);
        named(UnitEdits[size_t(i)], UnitEditNames[i]);
    }
    // Digits only: what the counter's numbers can be typed as.
    auto *digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    // The defaults are a start value of 10000, a step of 1 and an interval of 1 second. The
    // validator lets only digits be typed into these edits.
    edCountOrigin = new QLineEdit(QStringLiteral("10000"), this);
    named(edCountOrigin, "edCountOrigin");
    lblCountStep = new QLabel(LoadResString(SDecrease), this);
    named(lblCountStep, "lblCountStep");
    edCountStep = new QLineEdit(QStringLiteral("1"), this);
    named(edCountStep, "edCountStep");
    edCountInterval = new QLineEdit(QStringLiteral("1"), this);
    named(edCountInterval, "edCountInterval");
    for (QLineEdit *e : {edCountOrigin, edCountStep, edCountInterval})
        e->setValidator(digits);
    Panel1 = NewPreviewPanel(this, QStringLiteral("Panel1"), QStringLiteral("99999999 seconds"));
    QHBoxLayout *buttons = OkCancelRow(this, btnOK, btnCancel);
    // Fires once a second so that the preview follows the clock.
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);

    // Layout: the count, the number, the unit words, the custom counter.
    auto *count = new QGridLayout;
    count->addWidget(new QLabel(QStringLiteral("Type"), this), 0, 0);
    count->addWidget(cbCountType, 0, 1);
    count->addWidget(new QLabel(QStringLiteral("Count in"), this), 0, 2);
    count->addWidget(cbCountFormat, 0, 3);
    count->addWidget(lblCountTime, 1, 0);
    count->addWidget(DateTimePicker1, 1, 1);
    count->addWidget(DateTimePicker2, 1, 2, 1, 2);
    count->addWidget(new QLabel(QStringLiteral("Number Width"), this), 2, 0);
    count->addWidget(ComboBox1, 2, 1);
    count->addWidget(CheckBox1, 3, 0, 1, 2);
    count->addWidget(CheckBox2, 3, 2, 1, 2);
    count->addWidget(CheckBox3, 4, 0, 1, 2);
    count->addWidget(chkCustomUnit, 4, 2, 1, 2);
    auto *words = new QGridLayout;
    for (int i = 0; i < 8; ++i)
        words->addWidget(UnitEdits[size_t(i)], i / 2, i % 2);
    auto *custom = new QHBoxLayout;
    custom->addWidget(new QLabel(QStringLiteral("Start value"), this));
    custom->addWidget(edCountOrigin, 2);
    custom->addWidget(lblCountStep);
    custom->addWidget(edCountStep, 1);
    custom->addWidget(new QLabel(QStringLiteral("every"), this));
    custom->addWidget(edCountInterval, 1);
    custom->addWidget(new QLabel(QStringLiteral("seconds"), this));
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(count);
    layout->addLayout(words);
    layout->addLayout(custom);
    layout->addWidget(Panel1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // A new counter's moment and width, counted in days.
    FCounter = TKQDecounter(NowFunc());
    FCounter.Unit = TKQDecounter::duDays;
    const QDateTime moment = DateTimeToQDateTime(FCounter.CountTime);
    DateTimePicker1->setDate(moment.date());
    DateTimePicker2->setTime(moment.time());
    ComboBox1->setCurrentIndex(FCounter.Width - 2);

    connect(cbCountType, &QComboBox::currentIndexChanged, this, [this] { TypeChanged(); });
    connect(cbCountFormat, &QComboBox::currentIndexChanged, this, [this] { CountFormatChanged(); });
    // Only the date and the whole-fraction box pass true, letting SettingChanged re-fit the width
    // to the count's digits; every other change keeps the chosen width.
    connect(DateTimePicker1, &QDateEdit::dateChanged, this, [this] { SettingChanged(true); });
    connect(DateTimePicker2, &QTimeEdit::timeChanged, this, [this] { SettingChanged(false); });
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { SettingChanged(false); });
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { SettingChanged(false); });
    connect(CheckBox2, &QCheckBox::toggled, this, [this] { SettingChanged(true); });
    connect(CheckBox3, &QCheckBox::toggled, this, [this] { SettingChanged(false); });
    connect(chkCustomUnit, &QCheckBox::toggled, this, [this] {
        UpdateUnitEdits();
        SettingChanged(false);
    });
    for (int i = 0; i < 8; ++i) {
        QLineEdit *edit = UnitEdits[size_t(i)];
        connect(edit, &QLineEdit::textChanged, this, [this] { SettingChanged(false); });
        // The singular word is the plural's first guess.
        if (i % 2 == 0)
            connect(edit, &QLineEdit::textEdited, UnitEdits[size_t(i + 1)], &QLineEdit::setText);
    }
    for (QLineEdit *e : {edCountOrigin, edCountStep, edCountInterval})
        connect(e, &QLineEdit::textChanged, this, [this] { SettingChanged(false); });
    connect(Timer1, &QTimer::timeout, this, [this] { ShowPreview(); });
    // These calls set the labels and the enabled controls for the initial choices, and each one
    // also builds the counter and fills the preview.
    TypeChanged();
    CountFormatChanged();
    Timer1->start();
}

int TInsertDecDlg::Unit() const
{
    return CountUnitOfItem(cbCountFormat->currentIndex());
}

int TInsertDecDlg::DialogFlags() const
{
    return (CheckBox1->isChecked() ? cfDisplayUnit : 0) | (CheckBox2->isChecked() ? cfWholeFraction : 0) |
           (CheckBox3->isChecked() ? cfLeadingZeros : 0) | (chkCustomUnit->isChecked() ? cfCustomUnit : 0);
}

void TInsertDecDlg::TypeChanged()
{
    // Item 1 of the type list is "count up".
    const bool up = cbCountType->currentIndex() == 1;
    lblCountTime->setText(LoadResString(up ? SCountUpFrom : SCountDownTo));
    lblCountStep->setText(LoadResString(up ? SIncrease : SDecrease));
    SettingChanged(false);
}

void TInsertDecDlg::CountFormatChanged()
{
    const int u = Unit();
    // The plain number formats are the units below 4 plus the two formats with days. Only they
    // offer unit display and rounding up. Custom also takes a width and leading zeros, plus the
    // start, step and interval. Custom unit words can only be chosen outside the Custom format.
    const bool number = u < 4 || u == TKQDecounter::duDHM || u == TKQDecounter::duDHMS;
    const bool custom = u == TKQDecounter::duCustom;
    CheckBox1->setEnabled(number);
    CheckBox2->setEnabled(number);
    CheckBox3->setEnabled(number || custom);
    ComboBox1->setEnabled(number || custom);
    edCountOrigin->setEnabled(custom);
    edCountStep->setEnabled(custom);
    edCountInterval->setEnabled(custom);
    chkCustomUnit->setEnabled(!custom);
    UpdateUnitEdits();
    SettingChanged(false);
}

void TInsertDecDlg::UpdateUnitEdits()
{
    // The unit word edits depend on the box being both enabled and checked. That is why the format
    // change and the box's toggle both call this.
    const bool on = chkCustomUnit->isEnabled() && chkCustomUnit->isChecked();
    for (QLineEdit *e : UnitEdits)
        e->setEnabled(on);
}

bool TInsertDecDlg::BuildCounter()
{
    // Works on a copy and stores it only when all three numbers parse. A failing edit therefore
    // leaves FCounter and the preview as they were. Without own words, the copy keeps FCounter's
    // previous words.
    TKQDecounter c = FCounter;
    c.Unit = uint8_t(Unit());
    c.Flags = DecounterFlagsOf(DialogFlags(), cbCountType->currentIndex() == 1);
    if (c.Flags & TKQDecounter::dfOwnWords)
        for (int i = 0; i < 4; ++i) {
            c.Singular[size_t(i)] = UnitEdits[size_t(2 * i)]->text();
            c.Plural[size_t(i)] = UnitEdits[size_t(2 * i + 1)]->text();
        }
    // The width comes from the item's text: item 3 reads "5", which gives a width of 5.
    c.Width = ComboBox1->currentText().toInt();
    // CountTime counts days with the time of day as a fraction: whole days from the date's
    // midnight plus the milliseconds over 86400000. For example, 12:00:00 adds 43200000 / 86400000
    // = 0.5.
    c.CountTime = std::floor(DateTimeFromQDateTime(DateTimePicker1->date().startOfDay())) +
                  DateTimePicker2->time().msecsSinceStartOfDay() / 86400000.0;
    if (!ParseNumber(edCountOrigin, c.Origin) || !ParseNumber(edCountStep, c.Step) ||
        !ParseNumber(edCountInterval, c.Interval))
        return false;
    FCounter = c;
    return true;
}

void TInsertDecDlg::SettingChanged(bool autoWidth)
{
    if (!BuildCounter())
        return;
    // The list holds widths 2 to 10, so a count needing 11 or more digits keeps the chosen width.
    // For example, a count of 345 needs 3 digits and selects index 1.
    if (autoWidth && FCounter.Unit <= TKQDecounter::duSeconds) {
        // The width follows the count, when the list has it.
        const int digits = std::max(2, DecimalDigits(FCounter.GetCount(FCounter.Unit, NowFunc())));
        if (digits < ComboBox1->count() + 2 && digits != FCounter.Width) {
            // The index change fires currentIndexChanged, which calls SettingChanged(false). That
            // call rebuilds with the new width and shows the preview, so there is nothing more to
            // do here.
            ComboBox1->setCurrentIndex(digits - 2);  // comes back here with the new width
            return;
        }
    }
    ShowPreview();
}

void TInsertDecDlg::ShowPreview()
{
    // Called on every setting change and on every timer tick, and always uses the last counter
    // that was built.
    Panel1->setText(FCounter.GetText(NowFunc()));
}

void TInsertDecDlg::LoadSettings()
{
    // Setting a control here fires its signal, so the counter is rebuilt along the way; it ends
    // with the values that were read.
    const RegistryKey key(CounterKey);
    // Each value alone: a missing one leaves its control as it is.
    if (key.ValueExists(QStringLiteral("Unit")))
        cbCountFormat->setCurrentIndex(CountItemOfUnit(key.ReadInteger(QStringLiteral("Unit"), 0)));
    if (key.ValueExists(QStringLiteral("Flags"))) {
        const int flags = key.ReadInteger(QStringLiteral("Flags"), DialogFlags());
        CheckBox1->setChecked(flags & cfDisplayUnit);
        CheckBox2->setChecked(flags & cfWholeFraction);
        CheckBox3->setChecked(flags & cfLeadingZeros);
        chkCustomUnit->setChecked(flags & cfCustomUnit);
    }
    if (key.ValueExists(QStringLiteral("Width"))) {
        // The saved width becomes a list index; a width outside 2 to 10 is ignored.
        const int item = key.ReadInteger(QStringLiteral("Width"), 0) - 2;
        if (item >= 0 && item < ComboBox1->count())
            ComboBox1->setCurrentIndex(item);
    }
    if (key.ValueExists(QStringLiteral("Time"))) {
        // The time is stored as a day count with a fraction. A value that gives no valid moment
        // leaves the pickers as they are.
        const QDateTime moment = DateTimeToQDateTime(key.ReadFloat(QStringLiteral("Time"), FCounter.CountTime));
        if (moment.isValid()) {
            DateTimePicker1->setDate(moment.date());
            DateTimePicker2->setTime(moment.time());
        }
    }
    if (key.ValueExists(QStringLiteral("Type"))) {
        const int type = key.ReadInteger(QStringLiteral("Type"), 0);
        if (type >= 0 && type < cbCountType->count())
            cbCountType->setCurrentIndex(type);
    }
    for (int i = 0; i < 8; ++i) {
        const QString word = key.ReadString(QLatin1String(UnitValueNames[i]));
        // An empty stored word leaves the edit's current word in place.
        if (!word.isEmpty())
            UnitEdits[size_t(i)]->setText(word);
    }
    // The start value is stored as 8 little-endian bytes, the full 64-bit value. Data of any other
    // size is ignored.
    const QByteArray origin = key.ReadBinary(QStringLiteral("CountOrigin"));
    if (origin.size() == 8)
        edCountOrigin->setText(QString::number(qFromLittleEndian<qint64>(origin.constData())));
    if (key.ValueExists(QStringLiteral("CountStep")))
        edCountStep->setText(QString::number(key.ReadInteger(QStringLiteral("CountStep"), 1)));
    if (key.ValueExists(QStringLiteral("CountInterval")))
        edCountInterval->setText(QString::number(key.ReadInteger(QStringLiteral("CountInterval"), 1)));
    // Reapplies the labels and enabled states for the type and format that were loaded, even when
    // the list signals did not fire because the index did not change.
    TypeChanged();
    CountFormatChanged();
}

void TInsertDecDlg::SaveSettings() const
{
    // Unit, width, time and the three numbers come from FCounter, while the flags, the type and
    // the words come from the controls. The flags are written in the dialog's cf... form, which is
    // the form LoadSettings reads back.
    RegistryKey key(CounterKey);
    key.WriteInteger(QStringLiteral("Unit"), FCounter.Unit);
    key.WriteInteger(QStringLiteral("Flags"), DialogFlags());
    key.WriteInteger(QStringLiteral("Width"), FCounter.Width);
    key.WriteFloat(QStringLiteral("Time"), FCounter.CountTime);
    key.WriteInteger(QStringLiteral("Type"), cbCountType->currentIndex());
    for (int i = 0; i < 8; ++i)
        key.WriteString(QLatin1String(UnitValueNames[i]), UnitEdits[size_t(i)]->text());
    QByteArray origin(8, '\0');
    qToLittleEndian<qint64>(FCounter.Origin, origin.data());
    key.WriteBinary(QStringLiteral("CountOrigin"), origin);
    key.WriteInteger(QStringLiteral("CountStep"), FCounter.Step);
    key.WriteInteger(QStringLiteral("CountInterval"), FCounter.Interval);
    key.Flush();
}

void TInsertDecDlg::accept()
{
    // An empty edit, a number too long for its field or an interval of 0
    // would leave an old value in the counter or divide by zero.
    int64_t origin = 0;
    int32_t step = 0, interval = 0;
    // Checks the start value, then the step, then the interval (which must be at least 1). The
    // first one that fails is the one reported.
    QLineEdit *bad = !ParseNumber(edCountOrigin, origin)                       ? edCountOrigin
                     : !ParseNumber(edCountStep, step)                         ? edCountStep
                     : !ParseNumber(edCountInterval, interval) || interval < 1 ? edCountInterval
                                                                               : nullptr;
    QString problem = bad ? LoadResString(SInvalidIntegerValue) : QString();
    // The unit words are checked only when custom units are ticked. The assignment keeps the
    // message for the first word AnsiTextProblem refuses.
    if (!bad && chkCustomUnit->isChecked())
        for (QLineEdit *e : UnitEdits)
            if (!(problem = AnsiTextProblem(e->text())).isEmpty()) {
                bad = e;
                break;
            }
    if (bad) {
        QMessageBox::warning(this, windowTitle(), problem);
        // A disabled edit, such as the start value outside the Custom format, cannot take focus,
        // so only the message is shown.
        if (bad->isEnabled()) {
            bad->setFocus();
            bad->selectAll();
        }
        return;
    }
    // Every number has passed ParseNumber at this point, so this build stores the dialog's final
    // counter.
    BuildCounter();
    QDialog::accept();
}

bool TInsertDecDlg::Execute()
{
    // Saved values are loaded before the dialog shows and are written back only when it is
    // accepted.
    LoadSettings();
    if (exec() != QDialog::Accepted)
        return false;
    SaveSettings();
    return true;
}

bool ExecuteInsertCounter(QWidget *parent, TKQEdit &edit)
{
    // The field is inserted only when the dialog is accepted, and the insertion runs through
    // RunRefusableEdit with the counter the dialog built.
    TInsertDecDlg dialog(parent);
    return dialog.Execute() &&
           RunRefusableEdit(parent, [&] { edit.InsertCountdownField(dialog.Counter()); });
}
