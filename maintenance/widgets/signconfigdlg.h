#pragma once
// "Sign Config": the settings the configuration job sends to a sign (address,
// size, colour type, the RNX protocol, the display board, automatic power-on
// and daylight saving, what the sign shows when it starts), kept under
// "\Config". End users see only the power-on and date pages.
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QStringList>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimeEdit;

// The daylight-saving presets: the list's captions, and the start and end
// of preset (0-9) in year; preset 7's hours follow the computer's standard
// offset from UTC when it is 0, 1 or 2 hours. None for other numbers.
struct TDSTRange {
    QDateTime Start;
    QDateTime End;
};
QStringList DSTPresetCaptions();
std::optional<TDSTRange> DSTPresetRange(int preset, int year, int utcOffsetHours);

class TSignConfigDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSignConfigDlg(QWidget *parent = nullptr);

    // The stored settings, shown modally; on OK (every number checked first)
    // all are stored. True on OK.
    bool Execute();
    // Everything Execute does before showing the window.
    void Prepare();
    // Writes every value to "\Config"; call only after Check passed.
    void Store();
    // The first value that cannot be stored: its message, with its page
    // shown and its control focused; empty when all can.
    QString Check();

    void btnDefaultsClick();
    void chkEDVTraditionClick();
    void chkChangeBoardSettingsClick();
    void cbConfigurationChange();
    void chkEnableScheduleAutoOnClick();
    void chkEnableDSTClick();
    // Sets the four daylight-saving pickers from the chosen preset.
    void cbDSTTypeChange();

    // The day whose year the presets use, and the standard offset from UTC
    // in hours (both the computer's unless set).
    std::function<QDate()> Today;
    std::function<int()> UtcOffsetHours;

    QTabWidget *PageControl1;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    QPushButton *btnDefaults;
    QLabel *lbMessage;
    // General
    QLineEdit *edSignAddress;
    QLineEdit *edSignGroup;
    QLineEdit *edSignWidth;
    QLineEdit *edSignHeight;
    QComboBox *cbColorType;
    // RNX
    QComboBox *cbTextASize;
    QLineEdit *edRNXTimeout;
    QCheckBox *chkEDVTradition;
    QCheckBox *chkRNXQuickMode;
    QComboBox *cbVarASize;
    QLineEdit *edRunOnPowerUp;
    QComboBox *cbChecksum;
    QComboBox *cbChecksumMode;
    // Display Board
    QCheckBox *chkChangeBoardSettings;
    QComboBox *cbConfiguration;
    QLabel *imgConfiguration;
    QCheckBox *chkENInverted;
    QCheckBox *chkRGBInverted;
    QCheckBox *chkOutdoor;
    QCheckBox *chkEnableLEN;
    QCheckBox *chkDI40FullLines;
    QCheckBox *chkMaxCompatibility;
    QComboBox *cbScanMode;
    QComboBox *cbMaxENDuty;
    QLabel *lbProductSN;
    QLineEdit *edProductSN;
    // Auto ON/OFF; the week days from Sunday
    QCheckBox *chkEnableScheduleAutoOn;
    QTimeEdit *dtpStartTime;
    QTimeEdit *dtpStopTime;
    QCheckBox *chkWeekDay[7];
    // Date & Time
    QCheckBox *chkEnableDST;
    QGroupBox *gbDSTSchedule;
    QComboBox *cbDSTType;
    QDateEdit *dtpDSTStartDate;
    QDateEdit *dtpDSTEndDate;
    QTimeEdit *dtpDSTStartTime;
    QTimeEdit *dtpDSTEndTime;
    // Others
    QCheckBox *ckShowBaud;
    QCheckBox *ckShowAddress;
    QCheckBox *ckShowGroup;
    QCheckBox *ckShowSize;
    QCheckBox *chkDisSysBeep;
    QCheckBox *chkNoSaveContent;
    QCheckBox *chkENNoCommsWarning;
    QCheckBox *chkENModeminitstring;
    QCheckBox *chkENPowerondelay;

public Q_SLOTS:
    // OK keeps the window open while a value cannot be stored.
    void accept() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void Load();
    // The values of a new configuration, without the sign specification's.
    void SetDefaultValues();
    // Leaving an edit: its text made a number within the edit's rule.
    void NormaliseEdit(QObject *edit);
    void SetDST(const QDateTime &start, const QDateTime &end);
    bool ShowHiddens() const;

    // Set while the program fills the daylight-saving pickers.
    bool FSettingDST = false;
};
