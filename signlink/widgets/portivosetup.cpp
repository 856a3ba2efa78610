/*
 * This dialog sends a network and serial configuration to a Portivo box over TCP. It builds its
 * controls with the factory values, and Execute replaces them with those stored under the
 * "\Portivo" key. Number boxes accept only digits, and on leaving they are normalised through
 * PortivoNumberOf. Send copies the controls into member fields and runs one TPortivoThread. The
 * thread's queued Done reaches ThreadDone only while FThread still names that thread. ThreadDone
 * stores the copied values after a success and shows a message for every outcome. Closing the
 * window in any way, or destroying it, disconnects the running send and asks it to stop.
 */
#include "signlink/widgets/portivosetup.h"

#include "foundation/resstrings.h"
#include "foundation/widgets/editablecombo.h"
#include "platform/settings.h"
#include "signlink/comm.h"
#include "signlink/widgets/ipedit.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The settings key read by LoadSettings and written by ThreadDone after a successful send.
const QString SettingsKey = QStringLiteral("\\Portivo");
const QString DefaultPortText = QString::number(PortivoFactoryPort);
const QString DefaultBaudText = QStringLiteral("57600");

// Lets through digits, Backspace and keys that type nothing (arrows, Tab, Return).
class TDigitsOnly : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true swallows the key. Printable non-digits such as "a" or "-" never reach the
    // box, while Backspace, Delete and arrows, which type nothing printable, pass.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const QString typed = static_cast<QKeyEvent *>(event)->text();
            const bool digit = typed.size() == 1 && typed.at(0) >= QLatin1Char('0') && typed.at(0) <= QLatin1Char('9');
            if (!typed.isEmpty() && typed.at(0).isPrint() && !digit)
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};
}

TPortivoSetupDlg::TPortivoSetupDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PortivoSetupDlg"));
    setWindowTitle(QStringLiteral("Portivo Setup"));
    // One filter object serves all three number boxes and lives as long as the dialog.
    auto *digits = new TDigitsOnly(this);

    GroupBox1 = new QGroupBox(QStringLiteral("Connection"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    Edit1 = new QLineEdit(TTCPIPComms::DefaultHost, GroupBox1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2 = new QLineEdit(DefaultPortText, GroupBox1);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    // Five digits hold any port up to 65535. Larger values are left to PortivoNumberOf when the
    // box is left.
    Edit2->setMaxLength(5);
    Edit2->installEventFilter(digits);
    auto *connection = new QFormLayout(GroupBox1);
    connection->addRow(QStringLiteral("Remote Host"), Edit1);
    connection->addRow(QStringLiteral("Remote Port"), Edit2);

    GroupBox2 = new QGroupBox(QStringLiteral("Configuration"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    IpEdit1 = new TIpEdit(GroupBox2);
    IpEdit1->setObjectName(QStringLiteral("IpEdit1"));
    // The three TIpEdit boxes start at the factory address, mask and gateway, and LoadSettings may
    // replace them.
    IpEdit1->SetValue(PortivoFactoryIpAddress);
    IpEdit2 = new TIpEdit(GroupBox2);
    IpEdit2->setObjectName(QStringLiteral("IpEdit2"));
    IpEdit2->SetValue(PortivoFactorySubnetMask);
    IpEdit3 = new TIpEdit(GroupBox2);
    IpEdit3->setObjectName(QStringLiteral("IpEdit3"));
    IpEdit3->SetValue(PortivoFactoryGateway);
    Edit3 = new QLineEdit(DefaultPortText, GroupBox2);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setMaxLength(5);
    Edit3->installEventFilter(digits);
    ComboBox1 = EditableCombo(GroupBox2, QStringLiteral("ComboBox1"));
    ComboBox1->addItems({QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("14400"),
                         QStringLiteral("19200"), QStringLiteral("28800"), QStringLiteral("38400"), QStringLiteral("57600")});
    // Six digits leave room for any baud rate in the list.
    ComboBox1->lineEdit()->setMaxLength(6);
    ComboBox1->lineEdit()->installEventFilter(digits);
    ComboBox1->setEditText(DefaultBaudText);
    btnDefault = new QPushButton(QStringLiteral("Load Factory Defaults"), GroupBox2);
    btnDefault->setObjectName(QStringLiteral("btnDefault"));
    // Only Send keeps auto-default behaviour, so Return does not land on the factory-defaults or
    // Close buttons.
    btnDefault->setAutoDefault(false);
    auto *configuration = new QFormLayout(GroupBox2);
    configuration->addRow(QStringLiteral("IP Address"), IpEdit1);
    configuration->addRow(QStringLiteral("Subnet Mask"), IpEdit2);
    configuration->addRow(QStringLiteral("Gateway"), IpEdit3);
    configuration->addRow(QStringLiteral("Port"), Edit3);
    configuration->addRow(QStringLiteral("Baudrate"), ComboBox1);
    configuration->addRow(btnDefault);

    btnSend = new QPushButton(QStringLiteral("Send"), this);
    btnSend->setObjectName(QStringLiteral("btnSend"));
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSend);
    buttons->addWidget(btnClose);

    auto *page = new QVBoxLayout(this);
    page->addWidget(GroupBox1);
    page->addWidget(GroupBox2);
    page->addLayout(buttons);
    // The window takes the size of its layout and cannot be resized.
    page->setSizeConstraint(QLayout::SetFixedSize);

    // Leaving a port box rewrites it as the number PortivoNumberOf gives, with the factory port as
    // the fallback.
    connect(Edit2, &QLineEdit::editingFinished, this, [this] { PortExit(Edit2); });
    connect(Edit3, &QLineEdit::editingFinished, this, [this] { PortExit(Edit3); });
    connect(ComboBox1->lineEdit(), &QLineEdit::editingFinished, this, &TPortivoSetupDlg::BaudExit);
    connect(btnDefault, &QPushButton::clicked, this, &TPortivoSetupDlg::btnDefaultClick);
    connect(btnSend, &QPushButton::clicked, this, &TPortivoSetupDlg::btnSendClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

TPortivoSetupDlg::~TPortivoSetupDlg()
{
    // A send still running when the dialog is destroyed no longer reports to it and is asked to
    // stop.
    ReleaseThread();
}

int TPortivoSetupDlg::Execute()
{
    // The stored values are read again on each opening, so changes made but never sent are not
    // kept.
    LoadSettings();
    return exec();
}

void TPortivoSetupDlg::LoadSettings()
{
    // Nothing is written here; values the key lacks keep the factory defaults set by the
    // constructor.
    RegistryKey key(SettingsKey);
    const QString host = key.ReadString(QStringLiteral("RemoteHost"));
    if (!host.isEmpty())
        Edit1->setText(host);
    // Each value falls back to what the control shows already.
    Edit2->setText(QString::number(key.ReadInteger(QStringLiteral("RemotePort"), Edit2->text().toInt())));
    IpEdit1->SetValue(uint32_t(key.ReadInteger(QStringLiteral("IPAddress"), int(IpEdit1->GetValue()))));
    IpEdit2->SetValue(uint32_t(key.ReadInteger(QStringLiteral("SubnetMask"), int(IpEdit2->GetValue()))));
    IpEdit3->SetValue(uint32_t(key.ReadInteger(QStringLiteral("Gateway"), int(IpEdit3->GetValue()))));
    Edit3->setText(QString::number(key.ReadInteger(QStringLiteral("Port"), Edit3->text().toInt())));
    // The baud fallback is the number the combo shows, 57600 from the constructor unless the user
    // changed it.
    ComboBox1->setEditText(QString::number(key.ReadInteger(QStringLiteral("Baudrate"), ComboBox1->currentText().toInt())));
}

void TPortivoSetupDlg::PortExit(QLineEdit *edit)
{
    // Whatever PortivoNumberOf returns for the text, with the factory port as fallback, becomes
    // the box's text.
    edit->setText(QString::number(PortivoNumberOf(edit->text(), PortivoFactoryPort)));
}

void TPortivoSetupDlg::BaudExit()
{
    ComboBox1->setEditText(QString::number(PortivoNumberOf(ComboBox1->currentText(), PortivoFactoryBaudrate)));
}

void TPortivoSetupDlg::btnDefaultClick()
{
    // Only the box's own settings are reset; the remote host and remote port of the connection
    // group stay.
    IpEdit1->SetValue(PortivoFactoryIpAddress);
    IpEdit2->SetValue(PortivoFactorySubnetMask);
    IpEdit3->SetValue(PortivoFactoryGateway);
    Edit3->setText(DefaultPortText);
    ComboBox1->setEditText(QString::number(PortivoFactoryBaudrate));
}

void TPortivoSetupDlg::btnSendClick()
{
    // Only one send runs at a time. Further clicks are ignored until ThreadDone or ReleaseThread
    // clears FThread, and the button is disabled meanwhile.
    if (FThread)
        return;
    // A box still being typed in counts with the value it gets on leaving.
    PortExit(Edit2);
    PortExit(Edit3);
    BaudExit();
    btnSend->setEnabled(false);
    // The values are copied into members so that ThreadDone stores exactly what this send carried,
    // even if the boxes change while it runs.
    FSentHost = Edit1->text().trimmed();
    FSentRemotePort = PortivoNumberOf(Edit2->text(), PortivoFactoryPort);
    FSentConfig.IpAddress = IpEdit1->GetValue();
    FSentConfig.SubnetMask = IpEdit2->GetValue();
    FSentConfig.Gateway = IpEdit3->GetValue();
    FSentConfig.Port = PortivoNumberOf(Edit3->text(), PortivoFactoryPort);
    FSentConfig.Baudrate = PortivoNumberOf(ComboBox1->currentText(), PortivoFactoryBaudrate);
    // The host and remote port go to the thread's constructor, and the box settings go into its
    // Config before it runs.
    auto *thread = new TPortivoThread(this, FSentHost, FSentRemotePort);
    thread->Config = FSentConfig;
    // An end that arrives after the window let go of the send is not reported.
    connect(thread, &TPortivoThread::Done, this, [this, thread](int status) {
        if (FThread == thread)
            ThreadDone(status);
    }, Qt::QueuedConnection);
    // FThread is set before Resume, so the check in the lambda already matches when the first Done
    // arrives.
    FThread = thread;
    thread->Resume();
}

void TPortivoSetupDlg::ThreadDone(int status)
{
    // FThread is cleared before the message box opens, so a new send is possible as soon as the
    // message is closed.
    FThread = nullptr;
    btnSend->setEnabled(true);
    QString text;
    // psDone means success. Any other status names the phase the send had reached when it ended:
    // still connecting gives a connection timeout, sending gives a communication timeout, and
    // anything else counts as broken off by the user.
    switch (status) {
    case TPortivoThread::psDone: {
        text = LoadResString(SSendConfigurationOk);
        // What was written into the box, not what the boxes show since.
        RegistryKey key(SettingsKey);
        key.WriteString(QStringLiteral("RemoteHost"), FSentHost);
        key.WriteInteger(QStringLiteral("RemotePort"), FSentRemotePort);
        key.WriteInteger(QStringLiteral("IPAddress"), int(FSentConfig.IpAddress));
        key.WriteInteger(QStringLiteral("SubnetMask"), int(FSentConfig.SubnetMask));
        key.WriteInteger(QStringLiteral("Gateway"), int(FSentConfig.Gateway));
        key.WriteInteger(QStringLiteral("Port"), FSentConfig.Port);
        key.WriteInteger(QStringLiteral("Baudrate"), FSentConfig.Baudrate);
        // The values are flushed at once, so they are kept even if the program ends before the key
        // is released.
        key.Flush();
        break;
    }
    case TPortivoThread::psConnecting:
        text = LoadResString(SConnectionTimeout);
        break;
    case TPortivoThread::psSending:
        text = LoadResString(SErrCommTimeout);
        break;
    default:
        text = LoadResString(SErrUserBreak);
        break;
    }
    ShowMessage(text);
}

void TPortivoSetupDlg::ShowMessage(const QString &text)
{
    // The box is modal to this dialog and blocks until it is closed. Because ShowMessage is
    // virtual, a subclass can show the text another way.
    QMessageBox box(QMessageBox::NoIcon, LoadResString(SSend), text, QMessageBox::Ok, this);
    box.exec();
}

void TPortivoSetupDlg::ReleaseThread()
{
    if (FThread) {
        // Disconnecting stops further Done signals, and clearing FThread makes the lambda ignore
        // one that is already queued.
        disconnect(FThread, nullptr, this, nullptr);
        FThread->Terminate();
        FThread = nullptr;
    }
    // Send is enabled again even when no thread was running.
    btnSend->setEnabled(true);
}

void TPortivoSetupDlg::done(int result)
{
    // Accept, reject and Close all pass through here, so no way of closing the window leaves a
    // send reporting to it.
    ReleaseThread();
    QDialog::done(result);
}
