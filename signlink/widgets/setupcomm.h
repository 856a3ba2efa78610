#pragma once
// "Setup Comm": the link settings of the root key (port, speed, sign address
// and group, protocol, address-book group, TCP/IP host, GPRS unit), the
// modem's Dial and Hang up, and the GPRS units that called in. Created at
// start-up, it lives for the whole run; its controls are made when it is
// first shown or used.
#include "signlink/addressbook.h"

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class QTreeWidget;
class TAddressForm;
class TDialThread;
class TSetupGPRSDlg;
struct TGPRSServiceEvent;

class TSetupCommDlg : public QDialog {
    Q_OBJECT
public:
    // addressForm and gprsDialog (either may be null) are the windows its
    // address-book and "Setup GPRS" buttons show.
    explicit TSetupCommDlg(QWidget *owner = nullptr, TAddressForm *addressForm = nullptr,
                           TSetupGPRSDlg *gprsDialog = nullptr, TAddressBook &book = GlobalAddressBook());
    ~TSetupCommDlg() override;

    enum : int32_t { ActionNone = 0, ActionDial = 1, ActionHangUp = 2 };
    // Done when the dialog opens, then cleared by Execute.
    int32_t DialAction = ActionNone;
    QString DialNumber;

    // Makes the controls below, once; showing the window, Execute, the
    // settings, dialling and a GPRS unit calling in make them too.
    void EnsureWindow();

    // Shows the dialog modally with the stored settings; true, and the
    // settings saved, when it is closed with OK.
    bool Execute();
    // Execute's preparation (stored settings into the controls, the pending
    // dial action), without the modal loop.
    void ShowSettings();
    // The controls into the settings.
    void SaveSettings();
    // A dial or hang-up is running.
    bool DialRunning() const;

    // Where the dialog's messages go; empty restores the real message box.
    // The handler answers whether the user said yes.
    using TMessageBoxHandler = std::function<bool(QWidget *parent, const QString &caption, const QString &text)>;
    static void SetMessageBoxHandler(TMessageBoxHandler handler);

    // Components.
    QComboBox *cbProtocol = nullptr;
    QComboBox *cbTargetSigns = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QWidget *pnSignAddress = nullptr;
    QLineEdit *edSignAddress = nullptr;
    QLineEdit *edSignGroup = nullptr;
    QComboBox *cbComPort = nullptr;
    QPushButton *Button3 = nullptr;
    QCheckBox *chkHalfDuplex = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
    QStackedWidget *Notebook1 = nullptr;
    QComboBox *cbBaudRate = nullptr;
    QComboBox *cbPhoneNumbers = nullptr;
    QPushButton *btnDial = nullptr;
    QPushButton *btnHungup = nullptr;
    QLabel *labDialStatus = nullptr;
    QLineEdit *edRemoteHost = nullptr;
    QLineEdit *edRemotePort = nullptr;
    QLineEdit *edGPRSClient = nullptr;
    QTreeWidget *lvGPRSClients = nullptr;
    QTimer *Timer1 = nullptr;

    enum { PageDefault, PageJTAG, PageTCPIP, PageGPRS };

public Q_SLOTS:
    void btnDialClick();
    void btnHungupClick();

protected:
    // The close query: an unknown address-book group or an unusable JTAG
    // port keeps the dialog open on OK, and so does a running dial.
    void done(int result) override;
    void setVisible(bool visible) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildWindow();
    bool Ask(const QString &caption, const QString &text);
    void PortChange();
    void PortExit();
    void BaudExit();
    void AddressExit();
    void GroupExit();
    void AddressChange();
    void TargetGroupChange();
    void HalfDuplexUpdate();
    void AddressBookClick();
    void SetDialControls(bool enabled);
    void StartDialThread(bool hangUp);
    // The end of a dial or hang-up that started in the given showing.
    void DialThreadDone(int showing, int32_t result, const QString &status);
    void GPRSServiceChange(const TGPRSServiceEvent &event);
    void GPRSClientChange();
    void GPRSRowSelected();
    bool JtagPortUsable();
    // Refuses, with a message, a sign address or group out of range.
    bool AddressingAccepted();

    TAddressForm *FAddressForm;
    TSetupGPRSDlg *FGPRSDialog;
    TAddressBook &FBook;
    QPointer<TDialThread> FDialThread;
    // Counts the times the dialog was closed: a dial or hang-up belongs to
    // the showing it started in.
    int FShowing = 0;
};
