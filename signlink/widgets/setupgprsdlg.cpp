/*
 * Runs the GPRS service settings window: a listening port and an auto-start flag kept in the
 * settings key, plus a button that starts or stops the service. The constructor reads both
 * settings and may start the service at once, so auto-start works even if the window is never
 * shown. Execute fills the controls and sends a service notification so the button and port box
 * match the current state. ServiceChange, registered as the service handler, then relabels the
 * button and locks the port while the service runs.
 */
#include "signlink/widgets/setupgprsdlg.h"

#include "foundation/resstrings.h"
#include "platform/settings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString PortValue = QStringLiteral("GPRSServicePort");
const QString AutoStartValue = QStringLiteral("GPRSAutoStart");

// A port of the settings or the edit box; the default when it is no port.
int32_t portOf(const QString &text)
{
    // Any text that is not a whole number from 1 to 65535 gives the default: "70000", "0" and
    // "abc" all do, while " 8080 " gives 8080.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok && value > 0 && value <= 65535 ? value : DefaultGPRSServicePort;
}
}

TSetupGPRSDlg::TSetupGPRSDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Setup GPRS"));
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    edPort = new QLineEdit(QStringLiteral("5010"), this);
    auto *portLabel = new QLabel(QStringLiteral("GPRS Service Port"), this);
    portLabel->setBuddy(edPort);
    grid->addWidget(portLabel, 0, 0);
    grid->addWidget(edPort, 0, 1);
    chkAutoStart = new QCheckBox(QStringLiteral("Automatically Start GPRS Service"), this);
    grid->addWidget(chkAutoStart, 1, 0, 1, 2);
    btnStartStop = new QPushButton(LoadResString(SStartGPRSService), this);
    // Keeps Enter from starting or stopping the service; Enter goes to OK, the default button.
    btnStartStop->setAutoDefault(false);
    grid->addWidget(btnStartStop, 2, 0, 1, 2);
    layout->addLayout(grid);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnStartStop, &QPushButton::clicked, this, [this] { btnStartStopClick(); });

    // Every later start or stop, from any caller, reaches ServiceChange through this handler.
    AddGPRSServiceHandler(this, [this](const TGPRSServiceEvent &e) { ServiceChange(e); });
    RegistryKey key;
    GPRSServicePort = DefaultGPRSServicePort;
    if (key.ValueExists(PortValue))
        GPRSServicePort = portOf(QString::number(key.ReadInteger(PortValue, DefaultGPRSServicePort)));
    if (key.ReadBool(AutoStartValue, false))
        StartGPRSServer();
}

bool TSetupGPRSDlg::Execute()
{
    chkAutoStart->setChecked(RegistryKey().ReadBool(AutoStartValue, false));
    edPort->setText(QString::number(GPRSServicePort));
    // Sends the current state through the handler so the button label and port box match a service
    // that was started or stopped elsewhere.
    NotifyGPRSServiceChange({GPRSServiceRunning() ? TGPRSServiceEvent::ServiceStarted
                                                   : TGPRSServiceEvent::ServiceStopped,
                             nullptr});
    if (exec() != QDialog::Accepted)
        return false;
    Save();
    return true;
}

void TSetupGPRSDlg::Save()
{
    GPRSServicePort = portOf(edPort->text());
    RegistryKey key;
    key.WriteInteger(PortValue, GPRSServicePort);
    key.WriteBool(AutoStartValue, chkAutoStart->isChecked());
    key.Flush();
}

void TSetupGPRSDlg::btnStartStopClick()
{
    if (GPRSServiceRunning()) {
        StopGPRSServer();
    } else {
        // Saving first means GPRSServicePort holds the port typed in the box before the start. The
        // settings then stay written even if the window is later cancelled.
        Save();
        StartGPRSServer();
    }
}

void TSetupGPRSDlg::ServiceChange(const TGPRSServiceEvent &event)
{
    QPalette palette = edPort->palette();
    if (event.Code == TGPRSServiceEvent::ServiceStarted) {
        btnStartStop->setText(LoadResString(SStopGPRSService));
        edPort->setEnabled(false);
        // Gives the locked port box the button colour, so it looks read-only while the service
        // listens.
        palette.setColor(QPalette::Base, edPort->palette().color(QPalette::Button));
    } else if (event.Code == TGPRSServiceEvent::ServiceStopped) {
        btnStartStop->setText(LoadResString(SStartGPRSService));
        edPort->setEnabled(true);
        palette.setColor(QPalette::Base, QPalette().color(QPalette::Base));
    } else {
        // Other event codes leave the button and port box as they are.
        return;
    }
    edPort->setPalette(palette);
}
