#pragma once
// What every sign job thread shares: the link services it reaches its signs
// through, CurrentConnection's lease held for the whole run (waited for
// cancellably, with a time-out), the link it uses, its progress window
// reports and the failures of a group's signs. The send thread and the
// maintenance thread derive from it.
//
// Terminate() stops the job wherever it is: the job's cancel token is the
// break of every link it uses (a modem dial included) and so also stops the
// pipelined transfers on that link; a link opened after the stop fails with
// "User break." before it sends anything.
#include "platform/jobthread.h"
#include "signlink/addressbook.h"
#include "signlink/advcomm.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class IJobProgress;
class TCommunication;
class TSignRequests;

// How a job reaches its signs: the connection factory and the modem line.
struct TLinkServices {
    using TStatus = std::function<void(const QString &)>;
    // A new closed link for sign, or for the link settings when null (required).
    std::function<std::unique_ptr<TCommunication>(const TCommSign *sign)> CreateCommunication;
    // Sets the half-duplex mode for a job on link.
    std::function<void(const TCommunication &link, const TCommSign *sign)> UpdateHalfDuplex;
    // A dialled modem line is up: it is CurrentConnection and stays after the job.
    std::function<bool()> ModemConnected;
    // A group's sign may be served: a modem sign is dialled unless the line is
    // up on its number; false (no CONNECT) skips it; failures are raised.
    // The dial's link goes to onDialLink first, so that cancel stops the dial.
    using TDialLink = std::function<void(const std::shared_ptr<TCommunication> &link)>;
    std::function<bool(const TCommSign &sign, const TStatus &status, const TDialLink &onDialLink)> ReachSign;
    // Hangs up a dialled line (before and after a group).
    std::function<void(const TStatus &status)> HangUp;
    // The address-book group the jobs serve (empty: the settings' sign), and
    // the book that holds it.
    std::function<QString()> TargetGroup;
    const TAddressBook *Book = nullptr;
    // A baud change reached sign: its entry keeps the new rate.
    std::function<void(const TCommSign &sign, int32_t baud)> StoreSignBaudRate;
};

// The address-book rows of sign on a serial or modem link (their
// parameter 2 is the baud rate) take baud; true when one changed. A network
// sign's parameter 2 is its port and stays.
bool StoreSignBaudRate(TAddressBook &book, const TCommSign &sign, int32_t baud);

// The services of the link settings: the connection factory, the half-duplex
// rule, the modem line of a group (a dial that does not connect is that
// sign's failure, and the next sign on its number dials again), the target
// group and the program's address book.
TLinkServices SettingsLinkServices();

// "Sign #%s, %s, %s" with the sign's address, name and group.
QString SignCaptionOf(const QString &address, const QString &name, const QString &group);

class TSignJobThread : public TJobThread {
    Q_OBJECT
public:
    // The states of the progress window.
    enum TState { stConnecting = 0, stWorking = 1, stMessage = 2, stActivity = 3 };
    // How long a job waits for another job's link before it gives up.
    static constexpr int64_t LeaseTimeoutMs = 60000;

    // progress may be null (no window).
    TSignJobThread(TLinkServices services, IJobProgress *progress);

    // The address-book group to serve; empty: the sign of the link settings.
    // Taken from the services when they name one.
    QString TargetGroup;
    const TAddressBook *Book = nullptr;
    // Addresses of the signs whose modem call (send: whose job) failed.
    QStringList FailedSigns;

    // The pipelined transfer of this job (for tests).
    TAdvCommThread &Transfers() { return FTransfers; }

protected:
    // For the derived destructors: a job still running is stopped and
    // waited for before its members go.
    void StopAndWait();
    // Runs body holding CurrentConnection's lease; a wait that times out
    // shows the time-out and lets go of the window, a cancelled one ends quietly.
    void RunLeased(const std::function<void()> &body);
    // Reports to the window (unless cancelled); an empty text keeps the last one.
    void Show(int state, const QString &text = QString(), int64_t maximum = 100, int64_t position = 0);
    QString CurrentText();
    // The window lets go of the job, closing after a success.
    void Release(bool close);
    // An ErrorList line "Sign#<address>:<message>" and the address in FailedSigns.
    void ListFailure(const TCommSign &sign, const QString &message);
    // The link for sign, carrying the job's stop: a new one from the services
    // as CurrentConnection, or the held modem line (ownLink false).
    std::shared_ptr<TCommunication> OpenLink(const TCommSign *sign, bool &ownLink);
    // The job's work on sign's link (null: the link settings' sign): takes
    // the link, captions the settings' sign, shows "Connecting..." in
    // connectingState, opens the link, sets its half-duplex mode and runs
    // work with requests on it, its transfers attached; then lets go of the
    // transfers and frees a link it made. A failure goes to onFailure with
    // its message, and the result is false.
    bool RunOnLink(const TCommSign *sign, int connectingState,
                   const std::function<void(TSignRequests &requests, TCommunication &link)> &work,
                   const std::function<void(const QString &message)> &onFailure);
    // Reaches a group's sign through the services (dialling a modem sign on
    // a link that carries the job's stop).
    bool ReachSign(const TCommSign &sign, const TLinkServices::TStatus &status);
    bool ModemUp() const { return FServices.ModemConnected && FServices.ModemConnected(); }

    TLinkServices FServices;
    IJobProgress *FProgress;
    TAdvCommThread FTransfers;
    QString FSignCaption;

private:
    // The last activity text; the transfer worker reports too.
    QMutex FTextLock;
    QString FText;
};
