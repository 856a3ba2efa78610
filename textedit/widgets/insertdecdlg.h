#pragma once
// "Insert Counter": builds a countdown or count-up field with a live preview
// and remembers the last settings under "\Counter".
#include "textedit/kqobjs.h"

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class QTimer;

// The unit code of each "Count in" item (an item above 9 counts as 0), and
// back (a code above 10 gives item 0).
int CountUnitOfItem(int item);
int CountItemOfUnit(int unit);

// The dialog's own flag bits, as stored under "\Counter" "Flags".
enum : int { cfDisplayUnit = 1, cfWholeFraction = 2, cfLeadingZeros = 4, cfCustomUnit = 8 };
// The counter's flags for the dialog's flags and the count direction.
uint8_t DecounterFlagsOf(int dialogFlags, bool countUp);

class TInsertDecDlg : public QDialog {
    Q_OBJECT
public:
    explicit TInsertDecDlg(QWidget *parent = nullptr);

    QComboBox *cbCountType;
    QComboBox *cbCountFormat;
    QLabel *lblCountTime;
    QDateEdit *DateTimePicker1;
    QTimeEdit *DateTimePicker2;
    QComboBox *ComboBox1;  // number width
    QCheckBox *CheckBox1;  // Display Unit
    QCheckBox *CheckBox2;  // Count fraction as a whole
    QCheckBox *CheckBox3;  // Display leading zeros
    QCheckBox *chkCustomUnit;
    std::array<QLineEdit *, 8> UnitEdits;  // day, days, hour, hours, minute, minutes, second, seconds
    QLineEdit *edCountOrigin;
    QLabel *lblCountStep;
    QLineEdit *edCountStep;
    QLineEdit *edCountInterval;
    QLabel *Panel1;  // preview
    QPushButton *btnOK;
    QPushButton *btnCancel;
    QTimer *Timer1;

    // "Now" of the preview; the clock unless replaced (tests).
    std::function<TDateTime()> NowFunc;

    // Loads the last settings, shows the dialog modally and on OK stores them.
    bool Execute();
    void LoadSettings();
    void SaveSettings() const;
    // The counter the controls describe.
    const TKQDecounter &Counter() const { return FCounter; }
    // The dialog's flags from its check boxes.
    int DialogFlags() const;

    // Builds the counter from the controls; false when a number edit holds no
    // number (the counter keeps its last state).
    bool BuildCounter();
    // A setting changed; autoWidth for the controls that size the number.
    void SettingChanged(bool autoWidth);
    void TypeChanged();
    void CountFormatChanged();

    static constexpr int HelpContext = 304;

public slots:
    // Checks the number edits first: a bad one gives a message and the
    // dialog stays open.
    void accept() override;

private:
    int Unit() const;
    void UpdateUnitEdits();
    void ShowPreview();
    TKQDecounter FCounter;
};
