/*
 * Collects a sensor field format from a sensor combo box, a precision combo box, a unit radio
 * group and a Display Unit check, and previews it. Every control change ends in SettingChanged,
 * which rebuilds FFormat from all the controls and redraws the preview; a sensor change first goes
 * through TypeChanged, which adjusts the unit choices. Execute loads the last choices from
 * "\Temperature", runs the dialog modally and saves them only on OK. ExecuteInsertSensor inserts
 * the field into the editor after acceptance.
 */
#include "textedit/widgets/inserttempdlg.h"

#include "platform/settings.h"
#include "textedit/kqedit.h"
#include "foundation/widgets/dialogbuttons.h"
#include "textedit/widgets/insertdlgs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

const QString TemperatureKey = QStringLiteral("\\Temperature");

// Item indices of cbSensorType: these must match the order of the items added in the constructor.
constexpr int SensorHumidity = 1;
constexpr int SensorSpeed = 5;

// Digits and decimals of each precision item.
constexpr int PrecisionDigits[6][2] = {{2, 0}, {2, 1}, {2, 2}, {3, 0}, {3, 1}, {3, 2}};

}  // namespace

TInsertTempDlg::TInsertTempDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("InsertTempDlg"));
    setWindowTitle(QStringLiteral("Insert Sensor"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    cbSensorType = new QComboBox(this);
    cbSensorType->setObjectName(QStringLiteral("cbSensorType"));
    cbSensorType->addItems({QStringLiteral("Temperature"), QStringLiteral("Humidity"), QStringLiteral("Dew Point"),
                            QStringLiteral("A Temperature"), QStringLiteral("B Temperature "),
                            QStringLiteral("Speed")});
    cbPrecision = new QComboBox(this);
    cbPrecision->setObjectName(QStringLiteral("cbPrecision"));
    cbPrecision->addItems({QStringLiteral("##"), QStringLiteral("##.#"), QStringLiteral("##.##"),
                           QStringLiteral("###"), QStringLiteral("###.#"), QStringLiteral("###.##")});
    rgTempUnit = new QGroupBox(QStringLiteral("Unit"), this);
    rgTempUnit->setObjectName(QStringLiteral("rgTempUnit"));
    TempUnits = new QButtonGroup(this);
    auto *units = new QVBoxLayout(rgTempUnit);
    const char *const unitNames[3] = {"Celsius", "Fahrenheit", "Kelvin"};
    for (int i = 0; i < 3; ++i) {
        auto *button = new QRadioButton(QLatin1String(unitNames[i]), rgTempUnit);
        button->setObjectName(QStringLiteral("rbUnit%1").arg(i));
        TempUnits->addButton(button, i);
        units->addWidget(button);
    }
    // A checked button from the start keeps checkedId at 0 to 2, so SaveSettings and LoadSettings
    // see a valid unit.
    TempUnits->button(0)->setChecked(true);
    chkDisplayUnit = new QCheckBox(QStringLiteral("Display Unit"), this);
    chkDisplayUnit->setObjectName(QStringLiteral("chkDisplayUnit"));
    chkDisplayUnit->setChecked(true);
    pnPreview = NewPreviewPanel(this, QStringLiteral("pnPreview"), QStringLiteral("20\u00B0C"));
    QHBoxLayout *buttons = OkCancelRow(this, btnOK, btnCancel);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Type of Sensor"), cbSensorType);
    form->addRow(QStringLiteral("Precision"), cbPrecision);
    auto *middle = new QHBoxLayout;
    middle->addWidget(rgTempUnit);
    auto *side = new QVBoxLayout;
    side->addWidget(chkDisplayUnit);
    side->addWidget(pnPreview, 1);
    middle->addLayout(side, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(middle);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cbSensorType, &QComboBox::currentIndexChanged, this, [this] { TypeChanged(); });
    connect(cbPrecision, &QComboBox::currentIndexChanged, this, [this] { SettingChanged(); });
    // idToggled fires for the button losing the check as well as for the one gaining it; reacting
    // only to on updates the format once per switch.
    connect(TempUnits, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on)
            SettingChanged();
    });
    connect(chkDisplayUnit, &QCheckBox::toggled, this, [this] { SettingChanged(); });
    // Builds FFormat and the preview before anything reads TempFormat, even if LoadSettings is
    // never called.
    TypeChanged();
}

double TInsertTempDlg::PreviewValue(const TKQTempFormat &format)
{
    if (format.Sensor == SensorHumidity)
        return 60;
    // Unit 1 gives 68 and unit 2 gives 293, so the preview always shows about the same temperature
    // whatever the scale.
    return format.Unit == 1 ? 68 : format.Unit == 2 ? 293 : 20;
}

void TInsertTempDlg::SettingChanged()
{
    // max(0, ...) turns the -1 of "no current item" or "no checked button" into item 0.
    FFormat.Sensor = uint8_t(std::max(0, cbSensorType->currentIndex()));
    FFormat.Flags = chkDisplayUnit->isChecked() ? 1 : 0;
    FFormat.Unit = uint8_t(std::max(0, TempUnits->checkedId()));
    // The clamp keeps the lookup inside the six rows. For example, item 4 ("###.#") gives 3 digits
    // and 1 decimal.
    const int precision = std::clamp(cbPrecision->currentIndex(), 0, 5);
    FFormat.Digits = PrecisionDigits[precision][0];
    FFormat.Decimals = PrecisionDigits[precision][1];
    pnPreview->setText(TKQTempFormats::GetText(FFormat, PreviewValue(FFormat)));
}

void TInsertTempDlg::TypeChanged()
{
    const int sensor = cbSensorType->currentIndex();
    // The hidden unit group keeps its checked button, and SettingChanged still copies that unit
    // into FFormat.
    rgTempUnit->setVisible(sensor != SensorHumidity && sensor != SensorSpeed);
    {
        // Blocking toggled means SettingChanged runs once, below, rather than once for the check
        // change. Leaving Speed turns Display Unit back on.
        const QSignalBlocker block(chkDisplayUnit);
        // A speed has no unit the sign shows.
        chkDisplayUnit->setChecked(sensor != SensorSpeed);
        chkDisplayUnit->setEnabled(sensor != SensorSpeed);
    }
    SettingChanged();
}

void TInsertTempDlg::LoadSettings()
{
    const RegistryKey key(TemperatureKey);
    const QString type = QStringLiteral("SensorType"), precision = QStringLiteral("Precision"),
                  unit = QStringLiteral("Unit"), flags = QStringLiteral("Flags");
    // The three choices go together; the unit flag alone.
    if (key.ValueExists(type) && key.ValueExists(precision) && key.ValueExists(unit)) {
        // The three values are applied only together and only if each is within its control's
        // range; otherwise the controls keep their current choices.
        const int t = key.ReadInteger(type, 0), p = key.ReadInteger(precision, 0), u = key.ReadInteger(unit, 0);
        if (t >= 0 && t < cbSensorType->count() && p >= 0 && p < cbPrecision->count() && u >= 0 && u < 3) {
            // With the sensor combo box silent, TypeChanged runs once, below, after all three
            // controls are set.
            const QSignalBlocker block(cbSensorType);
            cbSensorType->setCurrentIndex(t);
            cbPrecision->setCurrentIndex(p);
            TempUnits->button(u)->setChecked(true);
        }
    }
    // TypeChanged resets Display Unit to the sensor's default, so the stored flag must be applied
    // after it.
    TypeChanged();
    // A speed never shows a unit.
    if (key.ValueExists(flags) && cbSensorType->currentIndex() != SensorSpeed)
        chkDisplayUnit->setChecked(key.ReadInteger(flags, 1) & 1);
    // Builds the final format even when the stored flag left the check unchanged and no toggled
    // signal fired.
    SettingChanged();
}

void TInsertTempDlg::SaveSettings() const
{
    RegistryKey key(TemperatureKey);
    key.WriteInteger(QStringLiteral("SensorType"), cbSensorType->currentIndex());
    key.WriteInteger(QStringLiteral("Precision"), cbPrecision->currentIndex());
    key.WriteInteger(QStringLiteral("Unit"), TempUnits->checkedId());
    key.WriteInteger(QStringLiteral("Flags"), chkDisplayUnit->isChecked() ? 1 : 0);
    // Flush writes the values out at once instead of waiting for the key to go away.
    key.Flush();
}

bool TInsertTempDlg::Execute()
{
    // The controls are set from storage just before showing, so a cancelled dialog saves nothing.
    LoadSettings();
    if (exec() != QDialog::Accepted)
        return false;
    SaveSettings();
    return true;
}

bool ExecuteInsertSensor(QWidget *parent, TKQEdit &edit)
{
    TInsertTempDlg dialog(parent);
    // The field is inserted only if the dialog was accepted; the result is then whatever
    // RunRefusableEdit reports.
    return dialog.Execute() && RunRefusableEdit(parent, [&] { edit.InsertTempField(dialog.TempFormat()); });
}
