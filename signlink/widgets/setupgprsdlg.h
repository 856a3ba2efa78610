#pragma once
// "Setup GPRS": the GPRS service port, automatic start and the start/stop
// button. Created at start-up, it lives for the run and starts the service
// when "GPRSAutoStart" is set.
#include "signlink/gprscomms.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

class TSetupGPRSDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSetupGPRSDlg(QWidget *parent = nullptr);

    // Shows the dialog modally; true on OK (the settings are then saved).
    bool Execute();
    // The port text and the check box into the service and the settings.
    void Save();

    QLineEdit *edPort;
    QCheckBox *chkAutoStart;
    QPushButton *btnStartStop;
    QPushButton *btnOK;
    QPushButton *btnCancel;

private:
    void btnStartStopClick();
    void ServiceChange(const TGPRSServiceEvent &event);
};
