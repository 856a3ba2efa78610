#pragma once
// "Sign Brightness": reads the sign's brightness record and offers the scan
// brightness (levels in cd/m2: manual, automatic, or automatic on two time
// ranges) when the sign has one, else the older brightness (manual
// percentage, automatic, or four scheduled percentages). On OK every choice
// goes to "\Config", where the brightness jobs read it.
#include "maintenance/brightnessrecord.h"

#include <QByteArray>
#include <QDialog>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QStackedWidget;
class QTimeEdit;

class TSignBrightnessDlg : public QDialog {
    Q_OBJECT
public:
    // readRecord runs the brightness job under the progress window and gives
    // the record read, none when the sign gave none.
    explicit TSignBrightnessDlg(std::function<std::optional<QByteArray>()> readRecord, QWidget *parent = nullptr);

    // The record, the stored choices and the page to use, shown modally; on
    // OK the choices are stored. True on OK.
    bool Execute();
    // Everything Execute does before showing the window.
    void Prepare();
    // Writes every choice to "\Config".
    void Store();

    void btnRefreshClick();
    void cbBrightnessModeChange();
    void cbAdjustModeChange();

    QPushButton *btnOK;
    QPushButton *btnCancel;
    QStackedWidget *Notebook1;
    // Page 0: the older brightness.
    QComboBox *cbBrightnessMode;
    QGroupBox *GroupBox1;
    QComboBox *cbManualValue;
    QGroupBox *GroupBox2;
    QCheckBox *ckSchedule[4];
    QTimeEdit *dtpStart[4];
    QTimeEdit *dtpEnd[4];
    QComboBox *cbScheduleValue[4];
    // Page 1: the scan brightness. TrackBar[0] is TrackBar1 and so on; each
    // has its luminance label.
    QComboBox *cbAdjustMode;
    QStackedWidget *Notebook2;
    QSlider *TrackBar[7];
    QLabel *lbLuminance[7];
    QTimeEdit *DateTimePicker[4];

    TBrightnessRecord Record;
    int Scale = 0;
    bool UseScanBrightness = false;

private:
    QWidget *makeOlderPage();
    QWidget *makeScanPage();
    void TrackBarChange(int index);
    void ShowRecord(const TBrightnessRecord &record);
    void LoadSettings();

    std::function<std::optional<QByteArray>()> FReadRecord;
    // Set while values come from the sign or the settings: they are shown as
    // they are, without the minimum and maximum rule.
    bool FLoading = false;
};
