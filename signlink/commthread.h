#pragma once
// The send thread: one sign job (send, quick send, clock, information,
// snapshot, brightness record) on the sign of the link settings or on every
// sign of an address-book group, under the progress window.
//
// The job holds CurrentConnection's lease for its whole run (waiting for it
// cancellably, with a time-out) and frees only the links it made. Documents
// are reached only through ISendDocument, in calls synchronised with the
// user-interface thread; each file is made when it is its turn and sent at
// once, so that on a pipelined link making and sending overlap. A document
// and what it sent are marked sent only when every sign got them.
#include "foundation/docprotocol.h"
#include "platform/jobthread.h"
#include "signlink/addressbook.h"
#include "signlink/advcomm.h"

#include <QByteArray>
#include <QImage>
#include <QMutex>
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
    std::function<bool(const TCommSign &sign, const TStatus &status)> ReachSign;
    // Hangs up a dialled line (before and after a group).
    std::function<void(const TStatus &status)> HangUp;
    // The address-book group the jobs serve (empty: the settings' sign), and
    // the book that holds it.
    std::function<QString()> TargetGroup;
    const TAddressBook *Book = nullptr;
};

// The services of the link settings: the connection factory, the half-duplex
// rule, the modem line of a group (a dial that does not connect is that
// sign's failure, and the next sign on its number dials again), the target
// group and the program's address book.
TLinkServices SettingsLinkServices();

class TCommThread : public TJobThread {
    Q_OBJECT
public:
    enum TJob { jbQuickSend = 0, jbSend = 1, jbAdjustTime = 2, jbSignInfo = 3, jbSnapshot = 4, jbBrightness = 5 };
    enum TState { stConnecting = 0, stWorking = 1, stMessage = 2, stActivity = 3 };
    // How long a job waits for another job's link before it gives up.
    static constexpr int64_t LeaseTimeoutMs = 60000;

    // Created suspended; progress may be null (no window).
    TCommThread(int job, TLinkServices services, IJobProgress *progress);
    ~TCommThread() override;

    const int Job;
    // The active document for jobs 0 and 1.
    ISendDocument *Document = nullptr;
    // The address-book group to serve; empty: the sign of the link settings.
    // Taken from the services when they name one.
    QString TargetGroup;
    const TAddressBook *Book = nullptr;

    // Results, read after the thread ended.
    QStringList InfoLines;
    QImage Snapshot;
    QByteArray BrightnessRecord;
    bool BrightnessValid = false;
    QStringList FailedSigns;
    // Every sign the job was for got through it.
    bool Succeeded() const { return FSucceeded; }

    // From the user-interface thread: stops the job, its own link and its
    // transfers at their next wait.
    void Cancel();
    // The pipelined transfer of this job (for tests).
    TAdvCommThread &Transfers() { return FTransfers; }

protected:
    void Execute() override;

private:
    void RunJob();
    // One sign's job; false when it failed (the failure is shown or listed).
    bool RunSignJob(const TCommSign *sign);
    void DoSignWork(TSignRequests &requests);
    void SendDocument(TSignRequests &requests);
    void Show(int state, const QString &text = QString(), int64_t maximum = 100, int64_t position = 0);
    void Release(bool close);
    void ListFailure(const TCommSign &sign, const QString &message);
    std::shared_ptr<TCommunication> OpenLink(const TCommSign *sign, bool &ownLink);
    void SetLink(std::shared_ptr<TCommunication> link);
    bool ModemUp() const { return FServices.ModemConnected && FServices.ModemConnected(); }

    TLinkServices FServices;
    IJobProgress *FProgress;
    TAdvCommThread FTransfers;
    QString FSignCaption;
    // The last activity text; the transfer worker reports too.
    QMutex FTextLock;
    QString FText;
    QString CurrentText();
    bool FSomethingSent = false;
    bool FSucceeded = false;
    // The plan of a send and the files made for the first sign, reused for
    // the others.
    bool FPlanned = false;
    TSendPlan FPlan;
    QList<TSendFile> FMade;
    QByteArray FScript;
    bool FScriptMade = false;
    QMutex FLinkLock;
    std::shared_ptr<TCommunication> FLink;
};
