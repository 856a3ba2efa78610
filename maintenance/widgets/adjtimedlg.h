#pragma once
// "Adjust Time": the time the clock job sets, the computer's clock ("Use
// system time") or a fixed date and time, stored under "\Config" where the
// clock job reads it.
#include <QDialog>

class QCheckBox;
class QDateEdit;
class QPushButton;
class QTimeEdit;
class QTimer;

class TAdjtimeDlg : public QDialog {
    Q_OBJECT
public:
    explicit TAdjtimeDlg(QWidget *parent = nullptr);

    QDateEdit *DateTimePicker1;
    QTimeEdit *DateTimePicker2;
    QCheckBox *CheckBox1;
    QPushButton *btnOK;
    QPushButton *btnCancel;
    QTimer *Timer1;

    // The stored choice into the window, shown modally; on OK the choice is
    // stored. True on OK.
    bool Execute();
    // Loads the stored choice; Store writes the window's choice.
    void Load();
    void Store();
    // The pickers follow the check box: the clock, or the stored time.
    void CheckBox1Click();

    static constexpr int HelpContext = 601;
};
