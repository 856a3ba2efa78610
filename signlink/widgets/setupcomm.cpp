/*
 * The "Setup Comm" dialog holds the link settings: protocol, target group or single sign address,
 * port, and the page for the chosen port (serial and modem, JTAG, TCP/IP or GPRS). Its controls
 * are built only on the first show or Execute; until then the constructor only polls for GPRS
 * units while that service runs. ShowSettings loads TLinkSettings into the controls. Change and
 * exit handlers keep the shown page, the enabled states and the number texts consistent. done
 * checks the input and calls SaveSettings, which writes every field to the settings key. Dial and
 * Hang up each run a TDialThread. Its end clicks OK only for the showing that started it: FShowing
 * counts each hiding of the window, and each dial captures its value.
 */
#include "signlink/widgets/setupcomm.h"

#include "foundation/common.h"
#include "foundation/resstrings.h"
#include "foundation/widgets/editablecombo.h"
#include "platform/portio.h"
#include "platform/settings.h"
#include "signlink/comm.h"
#include "signlink/connfactory.h"
#include "signlink/gprscomms.h"
#include "signlink/modem.h"
#include "signlink/widgets/addressform.h"
#include "signlink/widgets/portcombo.h"
#include "signlink/widgets/setupgprsdlg.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Port names are compared after trimming and upper-casing, so "tcpip" or " Gprs " select these
// pages too.
const QString TcpipPort = QStringLiteral("TCPIP");
const QString GprsPort = QStringLiteral("GPRS");
const QString JtagPort = QStringLiteral("JTAG");

// A function-local static, so one handler serves every instance. When it is set it replaces every
// warning box that Ask would show.
TSetupCommDlg::TMessageBoxHandler &messageBoxHandler()
{
    static TSetupCommDlg::TMessageBoxHandler handler;
    return handler;
}

int numberOr(const QString &text, int fallback)
{
    bool ok = false;
    // Surrounding spaces are allowed: " 12 " gives 12, while "", "abc" and numbers too large for
    // int give fallback.
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : fallback;
}

// Digits with an optional sign, however many.
bool isNumberText(const QString &text)
{
    // "+5", "-3" and "007" match; "1.5", "" and "12a" do not. Any number of digits matches, even
    // more than int can hold.
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
    return number.match(text.trimmed()).hasMatch();
}

// A text that is no number becomes fallback; a number too large for the
// field stays, to be refused with a message.
void keepNumber(QLineEdit *edit, const char *fallback)
{
    // "abc" becomes the fallback text, while "-4" or "300000" stay in the box for
    // AddressingAccepted to refuse.
    if (!isNumberText(edit->text()))
        edit->setText(QLatin1String(fallback));
}

// The helper returns the widget it was given, so a control can be created and named in one
// expression.
template <class W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

}

TSetupCommDlg::TSetupCommDlg(QWidget *owner, TAddressForm *addressForm, TSetupGPRSDlg *gprsDialog,
                             TAddressBook &book)
    : QDialog(owner), FAddressForm(addressForm), FGPRSDialog(gprsDialog), FBook(book)
{
    setObjectName(QStringLiteral("SetupCommDlg"));
    // Polls for GPRS units while the service runs, whether the window was
    // made or not; start-up may have started the service before this dialog.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    // PollGPRSClients is called once a second for as long as the service runs.
    connect(Timer1, &QTimer::timeout, this, [] { PollGPRSClients(); });
    // The handler is registered with this dialog as its context, and GPRSServiceChange starts and
    // stops the timer as the service starts and stops.
    AddGPRSServiceHandler(this, [this](const TGPRSServiceEvent &e) { GPRSServiceChange(e); });
    // The service may already be running before the dialog exists, and then no ServiceStarted
    // event would reach it.
    if (GPRSServiceRunning())
        Timer1->start();
}

void TSetupCommDlg::EnsureWindow()
{
    // cbProtocol is created first in BuildWindow, so its presence shows the window has been built.
    if (cbProtocol)
        return;
    BuildWindow();
    // "TCPIP" and "GPRS" are listed as ports next to the system's serial ports, and the list is
    // filled at the first show.
    FillPortsWhenShown(cbComPort, {TcpipPort, GprsPort});
}

void TSetupCommDlg::setVisible(bool visible)
{
    // A plain show() builds the window too, so the controls exist before any showing.
    if (visible)
        EnsureWindow();
    else if (isVisible())
        ++FShowing;
    QDialog::setVisible(visible);
}

TSetupCommDlg::~TSetupCommDlg()
{
    // A dial or hang-up still running is asked to stop when the dialog goes away.
    if (FDialThread)
        FDialThread->Terminate();
}

void TSetupCommDlg::SetMessageBoxHandler(TMessageBoxHandler handler)
{
    messageBoxHandler() = std::move(handler);
}

bool TSetupCommDlg::Ask(const QString &caption, const QString &text)
{
    // With a handler set, its answer is returned. Otherwise a warning box is shown, and true means
    // the user left it with Ok.
    if (messageBoxHandler())
        return messageBoxHandler()(this, caption, text);
    return QMessageBox::warning(this, caption, text) == QMessageBox::Ok;
}

void TSetupCommDlg::BuildWindow()
{
    setWindowTitle(QStringLiteral("Setup Comm"));
    auto *layout = new QVBoxLayout(this);

    auto *upper = new QGroupBox(this);
    auto *grid = new QGridLayout(upper);
    cbProtocol = named(new QComboBox(upper), "cbProtocol");
    // The protocol combo is indexed through ProtocolIndexOfVersion and ProtocolVersionOfIndex,
    // which convert between combo indices and protocol versions.
    cbProtocol->addItems(ProtocolItems());
    grid->addWidget(new QLabel(QStringLiteral("Protocol"), upper), 0, 0);
    grid->addWidget(cbProtocol, 0, 1);
    cbTargetSigns = EditableCombo(upper, QStringLiteral("cbTargetSigns"));
    BitBtn1 = named(new QPushButton(QStringLiteral("..."), upper), "BitBtn1");
    BitBtn1->setToolTip(QStringLiteral("Address Book"));
    BitBtn1->setAutoDefault(false);
    grid->addWidget(new QLabel(QStringLiteral("Target Signs"), upper), 1, 0);
    auto *target = new QHBoxLayout;
    target->addWidget(cbTargetSigns, 1);
    target->addWidget(BitBtn1);
    grid->addLayout(target, 1, 1);
    // This panel holds the single-sign address and group, and PortChange hides it for JTAG.
    pnSignAddress = named(new QWidget(upper), "pnSignAddress");
    auto *addressGrid = new QGridLayout(pnSignAddress);
    addressGrid->setContentsMargins(0, 0, 0, 0);
    edSignAddress = named(new QLineEdit(pnSignAddress), "edSignAddress");
    edSignGroup = named(new QLineEdit(pnSignAddress), "edSignGroup");
    addressGrid->addWidget(new QLabel(QStringLiteral("Sign Address"), pnSignAddress), 0, 0);
    addressGrid->addWidget(edSignAddress, 0, 1);
    addressGrid->addWidget(new QLabel(QStringLiteral("Sign Group"), pnSignAddress), 1, 0);
    addressGrid->addWidget(edSignGroup, 1, 1);
    grid->addWidget(pnSignAddress, 2, 0, 1, 2);
    cbComPort = EditableCombo(upper, QStringLiteral("cbComPort"));
    grid->addWidget(new QLabel(QStringLiteral("COM Port"), upper), 3, 0);
    grid->addWidget(cbComPort, 3, 1);
    Button3 = named(new QPushButton(QStringLiteral("Setup GPRS"), upper), "Button3");
    Button3->setAutoDefault(false);
    chkHalfDuplex = named(new QCheckBox(QStringLiteral("Half Duplex ( RS485 )"), upper), "chkHalfDuplex");
    grid->addWidget(Button3, 4, 0);
    grid->addWidget(chkHalfDuplex, 4, 1);
    btnOK = named(new QPushButton(QStringLiteral("OK"), upper), "btnOK");
    btnOK->setDefault(true);
    btnCancel = named(new QPushButton(QStringLiteral("Cancel"), upper), "btnCancel");
    btnCancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 5, 0, 1, 2);
    layout->addWidget(upper);

    auto *lower = new QGroupBox(this);
    auto *lowerLayout = new QVBoxLayout(lower);
    Notebook1 = named(new QStackedWidget(lower), "Notebook1");
    lowerLayout->addWidget(Notebook1);
    // "Default": speed and the modem.
    auto *pageDefault = named(new QWidget(Notebook1), "Default");
    auto *defaultGrid = new QGridLayout(pageDefault);
    cbBaudRate = EditableCombo(pageDefault, QStringLiteral("cbBaudRate"));
    cbBaudRate->addItems({"4800", "9600", "14400", "19200", "28800", "38400", "57600", "115200"});
    defaultGrid->addWidget(new QLabel(QStringLiteral("Baud Rate"), pageDefault), 0, 0);
    defaultGrid->addWidget(cbBaudRate, 0, 1, 1, 3);
    cbPhoneNumbers = EditableCombo(pageDefault, QStringLiteral("cbPhoneNumbers"));
    // Room for a whole international number with an extension.
    cbPhoneNumbers->setMinimumContentsLength(24);
    cbPhoneNumbers->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Typed keys reach the combo box, which hands them to its line edit.
    cbPhoneNumbers->installEventFilter(this);
    cbPhoneNumbers->lineEdit()->installEventFilter(this);
    // In the popup list, Delete removes the highlighted number; see eventFilter.
    cbPhoneNumbers->view()->installEventFilter(this);
    btnDial = named(new QPushButton(QStringLiteral("Dial"), pageDefault), "btnDial");
    btnDial->setAutoDefault(false);
    btnHungup = named(new QPushButton(QStringLiteral("Hang up"), pageDefault), "btnHungup");
    btnHungup->setAutoDefault(false);
    // Hang up stays disabled until a dial starts or TargetGroupChange finds a held line.
    btnHungup->setEnabled(false);
    defaultGrid->addWidget(new QLabel(QStringLiteral("Dial Modem"), pageDefault), 1, 0);
    defaultGrid->addWidget(cbPhoneNumbers, 1, 1);
    defaultGrid->addWidget(btnDial, 1, 2);
    defaultGrid->addWidget(btnHungup, 1, 3);
    labDialStatus = named(new QLabel(LoadResString(SDialing), pageDefault), "labDialStatus");
    defaultGrid->addWidget(labDialStatus, 2, 1, 1, 3);
    defaultGrid->setColumnStretch(1, 1);
    defaultGrid->setRowStretch(3, 1);
    // The pages are added in the order Default, JTAG, TCPIP, GPRS. PortChange selects them by the
    // Page constants, whose indices must follow this order.
    Notebook1->addWidget(pageDefault);
    Notebook1->addWidget(named(new QWidget(Notebook1), "JTAG"));
    // "TCPIP"
    auto *pageTcpip = named(new QWidget(Notebook1), "TCPIP");
    auto *tcpGrid = new QGridLayout(pageTcpip);
    edRemoteHost = named(new QLineEdit(pageTcpip), "edRemoteHost");
    edRemotePort = named(new QLineEdit(pageTcpip), "edRemotePort");
    tcpGrid->addWidget(new QLabel(QStringLiteral("Remote Host"), pageTcpip), 0, 0);
    tcpGrid->addWidget(edRemoteHost, 0, 1);
    tcpGrid->addWidget(new QLabel(QStringLiteral("Remote Port"), pageTcpip), 1, 0);
    tcpGrid->addWidget(edRemotePort, 1, 1);
    tcpGrid->setRowStretch(2, 1);
    Notebook1->addWidget(pageTcpip);
    // "GPRS"
    auto *pageGprs = named(new QWidget(Notebook1), "GPRS");
    auto *gprsGrid = new QGridLayout(pageGprs);
    edGPRSClient = named(new QLineEdit(pageGprs), "edGPRSClient");
    gprsGrid->addWidget(new QLabel(QStringLiteral("GPRS Client"), pageGprs), 0, 0);
    gprsGrid->addWidget(edGPRSClient, 0, 1);
    lvGPRSClients = named(new QTreeWidget(pageGprs), "lvGPRSClients");
    lvGPRSClients->setRootIsDecorated(false);
    lvGPRSClients->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvGPRSClients->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvGPRSClients->setHeaderLabels({"Name", "IP", "Phone", "Type", "ID"});
    // One width per header column, in the same order as the labels.
    const int widths[] = {120, 100, 80, 80, 80};
    for (int c = 0; c < 5; ++c)
        lvGPRSClients->setColumnWidth(c, widths[c]);
    gprsGrid->addWidget(lvGPRSClients, 1, 0, 1, 2);
    Notebook1->addWidget(pageGprs);
    layout->addWidget(lower);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // In an editable combo this signal fires on each keystroke, so the page follows the port as it
    // is typed.
    connect(cbComPort, &QComboBox::currentTextChanged, this, [this] { PortChange(); });
    connect(cbComPort->lineEdit(), &QLineEdit::editingFinished, this, [this] { PortExit(); });
    connect(cbBaudRate->lineEdit(), &QLineEdit::editingFinished, this, [this] { BaudExit(); });
    connect(edSignAddress, &QLineEdit::editingFinished, this, [this] { AddressExit(); });
    connect(edSignGroup, &QLineEdit::editingFinished, this, [this] { GroupExit(); });
    // textEdited fires only for the user's typing, not for setText. So ShowSettings loading an
    // address does not trigger the address-book lookup.
    connect(edSignAddress, &QLineEdit::textEdited, this, [this] { AddressChange(); });
    connect(cbTargetSigns, &QComboBox::currentTextChanged, this, [this] { TargetGroupChange(); });
    // activated fires only for a user choice of protocol. ShowSettings's setCurrentIndex reaches
    // HalfDuplexUpdate through TargetGroupChange instead.
    connect(cbProtocol, &QComboBox::activated, this, [this] { HalfDuplexUpdate(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { AddressBookClick(); });
    connect(Button3, &QPushButton::clicked, this, [this] {
        if (FGPRSDialog)
            FGPRSDialog->Execute();
    });
    connect(btnDial, &QPushButton::clicked, this, &TSetupCommDlg::btnDialClick);
    connect(btnHungup, &QPushButton::clicked, this, &TSetupCommDlg::btnHungupClick);
    // textChanged also fires for setText. When GPRSRowSelected writes a row's name, the row it
    // selects is the same one, so nothing repeats.
    connect(edGPRSClient, &QLineEdit::textChanged, this, [this] { GPRSClientChange(); });
    connect(lvGPRSClients, &QTreeWidget::itemSelectionChanged, this, [this] { GPRSRowSelected(); });
}

// ---------------------------------------------------------------------------
// Execute and the settings

bool TSetupCommDlg::Execute()
{
    EnsureWindow();
    ShowSettings();
    const bool ok = exec() == QDialog::Accepted;
    // A requested dial or hang-up serves only the one showing it was set for.
    DialAction = ActionNone;
    DialNumber.clear();
    return ok;
}

void TSetupCommDlg::ShowSettings()
{
    // ShowSettings may also be called without Execute, so it builds the window itself.
    EnsureWindow();
    QStringList groups;
    FBook.FillGroups(groups);
    cbTargetSigns->clear();
    cbTargetSigns->addItems(groups);

    const TLinkSettings s = TLinkSettings::Load();
    // A stored target group is shown only if the address book still has a group of that name;
    // otherwise the box is left empty.
    cbTargetSigns->setEditText(FBook.IsGroup(s.TargetGroup) ? s.TargetGroup : QString());
    edSignAddress->setText(QString::number(s.SignAddress));
    edSignGroup->setText(QString::number(s.SignGroup));
    cbBaudRate->setEditText(QString::number(s.BaudRate));
    cbComPort->setEditText(s.ComPort);
    cbPhoneNumbers->clear();
    cbPhoneNumbers->addItems(s.PhoneList);
    cbPhoneNumbers->setEditText(s.Phone);
    edRemotePort->setText(QString::number(s.RemotePort));
    edRemoteHost->setText(s.RemoteHost);
    edGPRSClient->setText(s.GPRSClient);

    // The protocol comes from the current protocol version, not from the loaded settings.
    cbProtocol->setCurrentIndex(ProtocolIndexOfVersion(GetProtocolVersion()));
    labDialStatus->clear();

    // These two run explicitly after the values are loaded, so the page and enabled states match
    // whatever signals the setters raised.
    PortChange();
    TargetGroupChange();

    // A pending dial uses DialNumber if one was given and dials only when some number is present.
    // A pending hang-up runs unconditionally.
    if (DialAction == ActionDial) {
        if (!DialNumber.isEmpty())
            cbPhoneNumbers->setEditText(DialNumber);
        if (!cbPhoneNumbers->currentText().trimmed().isEmpty())
            btnDialClick();
    } else if (DialAction == ActionHangUp) {
        btnHungupClick();
    }
    // The service's present state is announced as an event, the same way the service itself would
    // announce it.
    NotifyGPRSServiceChange({GPRSServiceRunning() ? TGPRSServiceEvent::ServiceStarted
                                                   : TGPRSServiceEvent::ServiceStopped,
                             nullptr});
}

void TSetupCommDlg::SaveSettings()
{
    EnsureWindow();
    RegistryKey key;
    key.WriteString(QStringLiteral("ComPort"), cbComPort->currentText().trimmed());
    // These fallbacks, 9600 baud, address 1 and group 0, are the same ones the exit handlers put
    // in the boxes.
    key.WriteInteger(QStringLiteral("BaudRate"), numberOr(cbBaudRate->currentText(), 9600));
    const int address = numberOr(edSignAddress->text(), 1);
    const int group = numberOr(edSignGroup->text(), 0);
    key.WriteInteger(QStringLiteral("SignAddress"), address);
    key.WriteInteger(QStringLiteral("SignGroup"), group);
    // The held modem line serves the new address at once, unless a job is
    // using it now (that job keeps the address it started with).
    if (ModemConnected && CurrentConnection.TryAcquire()) {
        if (const std::shared_ptr<TCommunication> link = CurrentConnection.Connection()) {
            link->Address = address;
            link->Group = group;
        }
        CurrentConnection.Release();
    }

    const QString phone = cbPhoneNumbers->currentText().trimmed();
    key.WriteString(QStringLiteral("Phone"), phone);
    // A typed number joins the list only if no entry matches it exactly, case included. The whole
    // list is then stored with one entry per line.
    if (!phone.isEmpty() && cbPhoneNumbers->findText(phone, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0)
        cbPhoneNumbers->addItem(phone);
    QStringList list;
    for (int i = 0; i < cbPhoneNumbers->count(); ++i)
        list << cbPhoneNumbers->itemText(i);
    // The entries are joined with CRLF, one number per line.
    key.WriteString(QStringLiteral("PhoneList"), list.join(QLatin1String("\r\n")));

    key.WriteString(QStringLiteral("RemoteHost"), edRemoteHost->text().trimmed());
    key.WriteInteger(QStringLiteral("RemotePort"), numberOr(edRemotePort->text(), TTCPIPComms::DefaultPort));
    key.WriteInteger(QStringLiteral("Protocol"), ProtocolVersionOfIndex(cbProtocol->currentIndex()));
    key.WriteInteger(QStringLiteral("SoftwareVersion"), int(GetPackedVersion()));
    key.WriteString(QStringLiteral("TargetGroup"), cbTargetSigns->currentText().trimmed());
    // A disabled check box shows a forced state (an old protocol or a target group), so in that
    // case the stored HalfDuplex value is left unchanged.
    if (chkHalfDuplex->isEnabled())
        key.WriteBool(QStringLiteral("HalfDuplex"), chkHalfDuplex->isChecked());
    // The GPRS client is stored as typed, without trimming, unlike the other texts.
    key.WriteString(QStringLiteral("GPRSClient"), edGPRSClient->text());
}

// ---------------------------------------------------------------------------
// Handlers

void TSetupCommDlg::PortChange()
{
    const QString port = cbComPort->currentText().trimmed().toUpper();
    // JTAG has no sign address, so the address panel is hidden for it; every other port shows it.
    pnSignAddress->setVisible(port != JtagPort);
    if (port == JtagPort)
        Notebook1->setCurrentIndex(PageJTAG);
    else if (port == TcpipPort)
        Notebook1->setCurrentIndex(PageTCPIP);
    else if (port == GprsPort)
        Notebook1->setCurrentIndex(PageGPRS);
    else
        Notebook1->setCurrentIndex(PageDefault);
}

void TSetupCommDlg::PortExit()
{
    const QString port = cbComPort->currentText().trimmed().toUpper();
    // Only real port names are normalised by NormalizeComPort; the three pseudo ports keep the
    // text as typed.
    if (port != JtagPort && port != TcpipPort && port != GprsPort)
        cbComPort->setEditText(NormalizeComPort(cbComPort->currentText()));
}

void TSetupCommDlg::BaudExit()
{
    // "abc" becomes "9600" and " 19200 " becomes "19200".
    cbBaudRate->setEditText(QString::number(numberOr(cbBaudRate->currentText(), 9600)));
}

void TSetupCommDlg::AddressExit()
{
    keepNumber(edSignAddress, "1");
}

void TSetupCommDlg::GroupExit()
{
    keepNumber(edSignGroup, "0");
}

bool TSetupCommDlg::AddressingAccepted()
{
    // Each of the two boxes is checked in turn, and the first bad one stops the check with a
    // message.
    for (QLineEdit *edit : {edSignAddress, edSignGroup}) {
        // A text that is no number stands for the default (the exit handlers).
        bool ok = false;
        const qint64 n = edit->text().trimmed().toLongLong(&ok);
        // A text that is no number passes, since saving replaces it with the default. A number
        // passes only if IsSignAddress accepts it. "99999999999999999999" is number text but
        // overflows qint64, so it is refused.
        if (!isNumberText(edit->text()) || (ok && IsSignAddress(n)))
            continue;
        Ask(LoadResString(SError), QStringLiteral("The sign %1 \"%2\" is not within 0 to %3.")
                                       .arg(edit == edSignAddress ? QStringLiteral("address") : QStringLiteral("group"))
                                       .arg(edit->text().trimmed())
                                       .arg(MaxSignAddress));
        // The refused text is selected, so that typing replaces it.
        edit->setFocus();
        edit->selectAll();
        return false;
    }
    return true;
}

void TSetupCommDlg::AddressChange()
{
    TCommSign sign;
    // If the address book has a sign with the typed address, its interface decides which port
    // fields it fills. TCPIP and GPRS signs set their pseudo port; any other sign supplies port,
    // baud rate and phone number from Parameter1 to Parameter3.
    if (FBook.FindSignByAddress(numberOr(edSignAddress->text(), 1), sign)) {
        const QString iface = sign.Interface.toUpper();
        // The half-duplex box follows the sign only while it is enabled; a disabled one keeps its
        // forced state.
        if (chkHalfDuplex->isEnabled())
            chkHalfDuplex->setChecked(iface == QLatin1String("RS485"));
        if (iface == TcpipPort) {
            cbComPort->setEditText(TcpipPort);
            edRemoteHost->setText(sign.Parameter1);
            edRemotePort->setText(sign.Parameter2);
        } else if (iface == GprsPort) {
            cbComPort->setEditText(GprsPort);
            edGPRSClient->setText(sign.GPRSClient());
        } else {
            cbComPort->setEditText(sign.Parameter1);
            cbBaudRate->setEditText(sign.Parameter2);
            cbPhoneNumbers->setEditText(sign.Parameter3);
        }
    }
    // This runs whether or not a sign was found, so the page always follows the port text.
    PortChange();
}

// Runs as each letter is typed into the box: every control is set once, and
// the box itself is never disabled, or it would lose the keyboard focus.
void TSetupCommDlg::TargetGroupChange()
{
    const bool group = !cbTargetSigns->currentText().trimmed().isEmpty();
    // While a line is up its port and number stay until it is hung up.
    const bool lineFree = !group && !ModemConnected;
    // With a target group chosen, the single-sign address and TCP/IP fields do not apply and are
    // disabled.
    for (QWidget *w : std::initializer_list<QWidget *>{edSignAddress, edSignGroup, edRemoteHost, edRemotePort})
        w->setEnabled(!group);
    for (QWidget *w : std::initializer_list<QWidget *>{cbComPort, cbBaudRate, cbPhoneNumbers, btnDial})
        w->setEnabled(lineFree);
    // With no group and a held modem line, the protocol is locked along with the line controls.
    cbProtocol->setEnabled(group || !ModemConnected);
    cbTargetSigns->setEnabled(true);
    // Hang up is available only for a held line, and only when no group is targeted.
    btnHungup->setEnabled(!group && ModemConnected);
    HalfDuplexUpdate();
}

void TSetupCommDlg::HalfDuplexUpdate()
{
    // From protocol version 4 on, half duplex can be chosen except for a group, and its stored
    // value is shown. Older versions force it on and disable the box, so SaveSettings does not
    // store it.
    if (ProtocolVersionOfIndex(cbProtocol->currentIndex()) >= 4) {
        const bool group = !cbTargetSigns->currentText().trimmed().isEmpty();
        chkHalfDuplex->setEnabled(!group);
        chkHalfDuplex->setChecked(!group && RegistryKey().ReadBool(QStringLiteral("HalfDuplex"), false));
    } else {
        chkHalfDuplex->setChecked(true);
        chkHalfDuplex->setEnabled(false);
    }
}

void TSetupCommDlg::AddressBookClick()
{
    // Without an address form, the group list is still reloaded from the book.
    if (FAddressForm)
        FAddressForm->Execute();
    // The text is taken before clear(), which would empty the edit text.
    const QString text = cbTargetSigns->currentText();
    QStringList groups;
    FBook.FillGroups(groups);
    cbTargetSigns->clear();
    cbTargetSigns->addItems(groups);
    // The typed target survives only if it still names a group after the address book was edited.
    cbTargetSigns->setEditText(FBook.IsGroup(text.trimmed()) ? text : QString());
    TargetGroupChange();
}

// The controls a dial or a held line fixes.
void TSetupCommDlg::SetDialControls(bool enabled)
{
    // Hang up is not in this list; its callers set it separately because its state is the opposite
    // while a line is held.
    for (QWidget *w : std::initializer_list<QWidget *>{cbProtocol, cbTargetSigns, cbComPort, cbBaudRate,
                                                        cbPhoneNumbers, btnDial})
        w->setEnabled(enabled);
}

bool TSetupCommDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (watched == cbPhoneNumbers || watched == cbPhoneNumbers->lineEdit()) {
            const QString text = key->text();
            // Only single printable characters that IsDialCharacter rejects are dropped. Space,
            // control keys and multi-character input pass.
            if (text.size() == 1 && text[0] > QLatin1Char(' ') && !IsDialCharacter(text[0]))
                return true;
        } else if (watched == cbPhoneNumbers->view() && key->key() == Qt::Key_Delete) {
            const int row = cbPhoneNumbers->view()->currentIndex().row();
            if (row >= 0)
                cbPhoneNumbers->removeItem(row);
            // Delete is swallowed in the list even when no row is current.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Dial and hang up

bool TSetupCommDlg::DialRunning() const
{
    // The QPointer also goes null if the thread object is deleted without DialThreadDone clearing
    // it.
    return !FDialThread.isNull();
}

void TSetupCommDlg::btnDialClick()
{
    EnsureWindow();
    // A click while a dial or hang-up runs stops it instead of starting another.
    if (DialRunning()) {
        FDialThread->Terminate();
        return;
    }
    if (!AddressingAccepted())
        return;
    // Only addresses that passed the check are stored before the line is dialled.
    SaveSettings();
    SetDialControls(false);
    // Hang up stays enabled during the dial, because clicking it then stops the running dial.
    btnHungup->setEnabled(true);
    StartDialThread(false);
}

void TSetupCommDlg::btnHungupClick()
{
    EnsureWindow();
    if (DialRunning()) {
        FDialThread->Terminate();
        return;
    }
    // Hang up disables itself as well, since a second hang-up has nothing left to do.
    SetDialControls(false);
    btnHungup->setEnabled(false);
    StartDialThread(true);
}

void TSetupCommDlg::StartDialThread(bool hangUp)
{
    auto *thread = new TDialThread(this);
    thread->HangUp = hangUp;
    thread->PhoneNumber = cbPhoneNumbers->currentText().trimmed();
    // The label is held through a QPointer, so a status arriving after the label is gone is
    // dropped.
    thread->OnStatus = [label = QPointer<QLabel>(labDialStatus)](const QString &status) {
        if (label)
            label->setText(status);
    };
    // The showing is captured when the thread starts. DialThreadDone compares it with the current
    // one.
    connect(thread, &TDialThread::Done, this,
            [this, showing = FShowing](int32_t result, const QString &status) {
                DialThreadDone(showing, result, status);
            });
    // FDialThread is set before Resume, so DialRunning is already true when the thread starts.
    FDialThread = thread;
    thread->Resume();
}

void TSetupCommDlg::DialThreadDone(int showing, int32_t result, const QString &status)
{
    FDialThread = nullptr;
    labDialStatus->setText(status);
    // With a line held, the line controls stay locked and only Hang up is enabled.
    SetDialControls(!ModemConnected);
    btnHungup->setEnabled(ModemConnected);
    // A line dialled or hung up closes the dialog as OK does, but only the
    // showing that started it: one the user cancelled stores nothing, even
    // when the dialog has been opened again meanwhile.
    if (result != TDialThread::ResultNothing && showing == FShowing && isVisible())
        btnOK->click();
}

// ---------------------------------------------------------------------------
// Closing

bool TSetupCommDlg::JtagPortUsable()
{
    // Only the first port's failure is reported, for example LPT1's, even when all three fail.
    QString failure;
    for (const char *name : {"LPT1", "LPT2", "LPT3"}) {
        // Each attempt gets a new port object, which is released at the end of its iteration.
        const std::unique_ptr<PortIo> io = CreatePortIo();
        QString reason;
        // The first parallel port that opens makes JTAG usable; it is closed again at once.
        if (io->Open(QLatin1String(name), &reason)) {
            io->Close();
            return true;
        }
        if (failure.isEmpty())
            failure = QStringLiteral("The JTAG cable's parallel port %1 (%2) cannot be used: %3")
                          .arg(QLatin1String(name), TPpdevPortIo::DeviceName(QLatin1String(name)), reason);
    }
    Ask(QStringLiteral("JTAG"), failure);
    return false;
}

void TSetupCommDlg::done(int result)
{
    EnsureWindow();
    // Cancel saves nothing and also stops a running dial.
    if (result != QDialog::Accepted) {
        if (DialRunning())
            FDialThread->Terminate();
        QDialog::done(result);
        return;
    }
    const QString target = cbTargetSigns->currentText().trimmed();
    // An empty target means a single sign. A non-empty one must name an existing group, and the
    // message puts it in place of "%s".
    if (!target.isEmpty() && !FBook.IsGroup(target)) {
        Ask(LoadResString(SError), LoadResString(STargetSignsDoesNotExist).replace(QStringLiteral("%s"), target));
        cbTargetSigns->setFocus();
        cbTargetSigns->lineEdit()->selectAll();
        return;
    }
    if (!AddressingAccepted())
        return;
    // JTAG is accepted only when one of the parallel ports can be opened; otherwise the dialog
    // stays open.
    if (cbComPort->currentText().trimmed().compare(JtagPort, Qt::CaseInsensitive) == 0 && !JtagPortUsable())
        return;
    if (cbComPort->currentText().trimmed().compare(TcpipPort, Qt::CaseInsensitive) == 0) {
        bool ok = false;
        const qint64 port = edRemotePort->text().trimmed().toLongLong(&ok);
        // A TCP/IP port must be a number that IsTcpPort accepts, 1 to 65535 according to the
        // message. An empty text or "70000" keeps the dialog open.
        if (!ok || !IsTcpPort(port)) {
            Ask(LoadResString(SError), QStringLiteral("The remote port \"%1\" is no TCP/IP port (1 to 65535).")
                                           .arg(edRemotePort->text()));
            edRemotePort->setFocus();
            edRemotePort->selectAll();
            return;
        }
    }
    // While a dial runs, OK leaves the dialog open. DialThreadDone clicks OK again once the dial
    // ends.
    if (DialRunning())
        return;
    SaveSettings();
    QDialog::done(result);
}

// ---------------------------------------------------------------------------
// GPRS units

void TSetupCommDlg::GPRSServiceChange(const TGPRSServiceEvent &event)
{
    switch (event.Code) {
    case TGPRSServiceEvent::ServiceStarted:
        Timer1->start();
        break;
    case TGPRSServiceEvent::ServiceStopped:
        Timer1->stop();
        // The list exists only once the window is built; before that, only the timer is stopped.
        if (lvGPRSClients)
            lvGPRSClients->clear();
        break;
    case TGPRSServiceEvent::ClientConnected: {
        // An event without a client is ignored.
        if (!event.Client)
            return;
        // A connecting unit builds the window if needed, so its row has somewhere to go.
        EnsureWindow();
        const TGPRSClient &c = *event.Client;
        for (int i = 0; i < lvGPRSClients->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *row = lvGPRSClients->topLevelItem(i);
            // A unit is identified by its name, or by its IP address when it has no name, or by
            // its phone number when it has neither. A matching row means it is already listed.
            const bool same = !c.UnitName.isEmpty() ? row->text(0) == c.UnitName
                              : !c.IP.isEmpty()     ? row->text(1) == c.IP
                                                    : row->text(2) == c.Phone;
            if (same)
                return;
        }
        // Columns follow the header order: name, IP, phone, type and ID.
        new QTreeWidgetItem(lvGPRSClients, {c.UnitName, c.IP, c.Phone, c.UnitType, c.UnitId});
        break;
    }
    default:
        break;
    }
}

void TSetupCommDlg::GPRSClientChange()
{
    // The typed text is compared, case-insensitively, with each row's name, IP, phone and ID (not
    // the type). The first match is selected; an empty text selects nothing.
    const QString text = edGPRSClient->text().trimmed();
    for (int i = 0; i < lvGPRSClients->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = lvGPRSClients->topLevelItem(i);
        for (int column : {0, 1, 2, 4}) {
            if (!text.isEmpty() && row->text(column).compare(text, Qt::CaseInsensitive) == 0) {
                lvGPRSClients->setCurrentItem(row);
                return;
            }
        }
    }
}

void TSetupCommDlg::GPRSRowSelected()
{
    const QTreeWidgetItem *row = lvGPRSClients->currentItem();
    // Only a row that is both current and selected counts; a current row that has lost its
    // selection changes nothing.
    if (!row || !row->isSelected())
        return;
    // A unit without a name is named by its IP address. The text is written only when it differs,
    // so typing in another letter case is not overwritten.
    const QString name = row->text(0).isEmpty() ? row->text(1) : row->text(0);
    if (edGPRSClient->text().trimmed().compare(name, Qt::CaseInsensitive) != 0)
        edGPRSClient->setText(name);
}
