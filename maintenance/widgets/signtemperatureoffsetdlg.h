#pragma once
// "Sign Temperature Offset": the correction of the sign's temperature sensor,
// a track-bar position of 1 to 99 that the sign takes as (position - 50) / 10
// degrees, kept under "\Config" where the temperature job reads it.
#include <QDialog>

class QLabel;
class QPushButton;
class QSlider;

// The offset of a position as the dialog shows it: "1.2" for 62, "-4.9" for 1.
QString TemperatureOffsetCaption(int position);

class TSignTemperatureOffsetDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSignTemperatureOffsetDlg(QWidget *parent = nullptr);

    // The stored offset, shown modally; on OK stored. True on OK.
    bool Execute();
    void Load();
    void Store();

    QSlider *trTemperatureOffset;
    QLabel *lbValue;
    QPushButton *btnOK;
    QPushButton *btnCancel;
};
