#pragma once
// "Change Baudrate": the sign's new baud rate, from a fixed list (the network
// box's rates only, on a TCP/IP link); the link's current rate is chosen at
// first.
#include <QDialog>

class QComboBox;
class QPushButton;

class TSetBaudDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSetBaudDlg(QWidget *parent = nullptr);

    // The list for the link settings, shown modally. True on OK.
    bool Execute();
    void Prepare();
    // The chosen rate.
    int BaudRate() const;

    QComboBox *cbBaudRate;
    QPushButton *btnOK;
    QPushButton *btnCancel;
};
