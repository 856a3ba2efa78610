#pragma once
// "Portivo Setup": writes the network and serial settings of a
// network-to-serial box into the box over TCP.
#include "signlink/portivo.h"

#include <QDialog>
#include <QPointer>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class TIpEdit;

class TPortivoSetupDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPortivoSetupDlg(QWidget *parent = nullptr);
    ~TPortivoSetupDlg() override;

    // Loads the settings into the controls and shows the window modally.
    int Execute();
    // The settings of "\Portivo" into the controls, each only when it can be read.
    void LoadSettings();

    // The end of a send (on the user-interface thread).
    void ThreadDone(int status);

    QGroupBox *GroupBox1;
    QLineEdit *Edit1;
    QLineEdit *Edit2;
    QGroupBox *GroupBox2;
    TIpEdit *IpEdit1;
    TIpEdit *IpEdit2;
    TIpEdit *IpEdit3;
    QLineEdit *Edit3;
    QComboBox *ComboBox1;
    QPushButton *btnDefault;
    QPushButton *btnSend;
    QPushButton *btnClose;

    // The send in progress, if any.
    TPortivoThread *Thread() const { return FThread; }

    void done(int result) override;

protected:
    // Shows the text of a send's end in a box titled "Send".
    virtual void ShowMessage(const QString &text);

private:
    void btnSendClick();
    void btnDefaultClick();
    void PortExit(QLineEdit *edit);
    void BaudExit();
    // The running send no longer reports to this window and is asked to stop.
    void ReleaseThread();

    QPointer<TPortivoThread> FThread;
    // What the running send writes, stored once it succeeded.
    QString FSentHost;
    uint16_t FSentRemotePort = 0;
    TPortivoConfig FSentConfig;
};
