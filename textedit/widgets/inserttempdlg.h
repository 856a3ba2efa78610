#pragma once
// "Insert Sensor": builds a sensor field (temperature, humidity, dew point,
// speed) with a preview of a typical reading; the last settings are kept
// under "\Temperature".
#include "textedit/kqobjs.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

class TInsertTempDlg : public QDialog {
    Q_OBJECT
public:
    explicit TInsertTempDlg(QWidget *parent = nullptr);

    QComboBox *cbSensorType;
    QComboBox *cbPrecision;
    QGroupBox *rgTempUnit;
    QButtonGroup *TempUnits;  // ids 0 Celsius, 1 Fahrenheit, 2 Kelvin
    QCheckBox *chkDisplayUnit;
    QLabel *pnPreview;
    QPushButton *btnOK;
    QPushButton *btnCancel;

    bool Execute();
    void LoadSettings();
    void SaveSettings() const;
    const TKQTempFormat &TempFormat() const { return FFormat; }

    // The format from the controls and its preview.
    void SettingChanged();
    // The unit choice and Display Unit follow the kind of sensor.
    void TypeChanged();
    // The reading a preview shows: 60 (%) for humidity, else 20 degrees
    // Celsius in the chosen unit.
    static double PreviewValue(const TKQTempFormat &format);

    static constexpr int HelpContext = 303;

private:
    TKQTempFormat FFormat;
};
