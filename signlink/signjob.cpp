/*
 * Builds the link services from the program's settings and runs a sign job on a thread. The
 * services make links, reach signs through one modem group line shared by the job, and write a
 * learnt baud rate back to the address book. TSignJobThread leases the shared connection, then
 * opens or reuses a link. It sets up a TSignRequests whose activity and progress go to Show, runs
 * the work, and then lets the link go. Progress text is kept under a lock, and updates are passed
 * through Synchronize.
 */
#include "signlink/signjob.h"

#include "foundation/common.h"
#include "foundation/kqexception.h"
#include "foundation/resstrings.h"
#include "platform/clock.h"
#include "signlink/comm.h"
#include "signlink/connfactory.h"
#include "signlink/jobprogress.h"
#include "signlink/modem.h"
#include "signlink/requests.h"

TLinkServices SettingsLinkServices()
{
    TLinkServices services;
    services.CreateCommunication = [](const TCommSign *sign) { return CreateCommunication(sign); };
    services.UpdateHalfDuplex = [](const TCommunication &link, const TCommSign *sign) {
        UpdateHalfDuplex(link, sign);
    };
    services.ModemConnected = [] { return ModemConnected.load(); };
    // One group line per job: it remembers the number it dialled. A dial
    // that did not connect is forgotten, so that the next sign on the same
    // number dials again rather than being skipped.
    auto line = std::make_shared<TModemGroupLine>();
    services.ReachSign = [line](const TCommSign &sign, const TLinkServices::TStatus &status,
                                const TLinkServices::TDialLink &onDialLink) {
        // A sign the link cannot address is refused before the line is
        // touched: it stays up for the signs after it on the same number.
        AddressOfSign(sign);
        bool reached = false;
        try {
            // Finish runs when Reach throws and when it returns false, so the line's state is
            // ended before the error or the result leaves.
            reached = line->Reach(sign, status, onDialLink);
        } catch (...) {
            line->Finish(status);
            throw;
        }
        if (!reached)
            line->Finish(status);
        return reached;
    };
    services.HangUp = [line](const TLinkServices::TStatus &status) { line->Finish(status); };
    services.TargetGroup = [] { return GetTargetGroup(); };
    services.Book = &GlobalAddressBook();
    // The address book is saved only when at least one row took the rate.
    services.StoreSignBaudRate = [](const TCommSign &sign, int32_t baud) {
        if (StoreSignBaudRate(GlobalAddressBook(), sign, baud))
            GlobalAddressBook().SaveFile(TAddressBook::DefaultFileName());
    };
    return services;
}

bool StoreSignBaudRate(TAddressBook &book, const TCommSign &sign, int32_t baud)
{
    static const QStringList serialInterfaces = {QStringLiteral("RS232"), QStringLiteral("RS422"),
                                                 QStringLiteral("RS485"), QStringLiteral("MODEM")};
    // Only serial and modem interfaces store a rate; the match is case-insensitive.
    if (!serialInterfaces.contains(sign.Interface, Qt::CaseInsensitive))
        return false;
    bool changed = false;
    for (int i = 0; i < book.RowCount(); ++i) {
        TCommSign row = book.Row(i);
        // Every row equal to sign is updated, so duplicate rows all get the rate.
        if (row != sign)
            continue;
        row.Parameter2 = QString::number(baud);
        book.SetRow(i, row);
        changed = true;
    }
    return changed;
}

QString SignCaptionOf(const QString &address, const QString &name, const QString &group)
{
    // "Sign #%s, %s, %s": a missing name or group goes with the separator
    // before it.
    const QStringList pieces = LoadResString(SSignNumberFmt).split(QStringLiteral("%s"));
    // With "Sign #%s, %s, %s", address "5", no name and group "G", the pieces are "Sign #", ", ",
    // ", " and "", which give "Sign #5, G".
    QString text = pieces.value(0) + address;
    if (!name.isEmpty())
        text += pieces.value(1) + name;
    if (!group.isEmpty())
        text += pieces.value(2) + group;
    return text + pieces.value(3);
}

TSignJobThread::TSignJobThread(TLinkServices services, IJobProgress *progress)
    : FServices(std::move(services)), FProgress(progress)
{
    // The target group is read once, when the thread is made.
    if (FServices.TargetGroup)
        TargetGroup = FServices.TargetGroup();
    Book = FServices.Book;
}

void TSignJobThread::StopAndWait()
{
    if (isRunning()) {
        Terminate();
        WaitFor();
    }
}

void TSignJobThread::Show(int state, const QString &text, int64_t maximum, int64_t position)
{
    QString shown;
    {
        QMutexLocker lock(&FTextLock);
        if (!text.isEmpty())
            FText = text;
        // While connecting, the text is stored but an empty string is shown.
        if (state != stConnecting)
            shown = FText;
    }
    // After termination nothing is passed on to the progress window.
    if (!FProgress || Terminated())
        return;
    Synchronize([&] { FProgress->UpdateProgress(this, state, shown, maximum, position, FSignCaption); });
}

QString TSignJobThread::CurrentText()
{
    QMutexLocker lock(&FTextLock);
    return FText;
}

void TSignJobThread::Release(bool close)
{
    if (FProgress)
        Synchronize([&] { FProgress->ReleaseJob(this, close); });
}

void TSignJobThread::ListFailure(const TCommSign &sign, const QString &message)
{
    ErrorList.Add(LoadResString(SSign) + QStringLiteral("#") + sign.Address + QStringLiteral(":") + message);
    FailedSigns.append(sign.Address);
}

void TSignJobThread::RunLeased(const std::function<void()> &body)
{
    // The lease is waited for until the thread is terminated or LeaseTimeoutMs have passed. On a
    // timeout that is not a termination, the timeout message is shown and the job released. The
    // lease is released whether body returns or throws.
    const int64_t deadline = Clock().NowMs() + LeaseTimeoutMs;
    const bool leased =
        CurrentConnection.Acquire([&] { return Terminated() || Clock().NowMs() > deadline; });
    if (!leased) {
        if (!Terminated()) {
            Show(stMessage, EKqappException(EKqappException::ecTimeout).Message());
            Release(false);
        }
        return;
    }
    try {
        body();
    } catch (...) {
        CurrentConnection.Release();
        throw;
    }
    CurrentConnection.Release();
}

std::shared_ptr<TCommunication> TSignJobThread::OpenLink(const TCommSign *sign, bool &ownLink)
{
    // With the modem down, a new link is made and becomes the current connection. Otherwise the
    // held modem link is reused, and its absence fails with "port not open".
    ownLink = !ModemUp();
    std::shared_ptr<TCommunication> link;
    if (ownLink) {
        if (!FServices.CreateCommunication)
            throw Exception(QStringLiteral("No link is set up."));
        link = std::shared_ptr<TCommunication>(FServices.CreateCommunication(sign).release());
        CurrentConnection.SetConnection(link);
    } else {
        link = CurrentConnection.Connection();
        if (!link)
            throw EKqappException(EKqappException::ecPortNotOpen);
    }
    // The job's cancel token can now break the link's waits.
    link->SetBreak(CancelToken());
    return link;
}

bool TSignJobThread::ReachSign(const TCommSign &sign, const TLinkServices::TStatus &status)
{
    // Without a ReachSign service every sign counts as reached.
    if (!FServices.ReachSign)
        return true;
    return FServices.ReachSign(sign, status,
                               [this](const std::shared_ptr<TCommunication> &link) { link->SetBreak(CancelToken()); });
}

bool TSignJobThread::RunOnLink(const TCommSign *sign, int connectingState,
                               const std::function<void(TSignRequests &, TCommunication &)> &work,
                               const std::function<void(const QString &)> &onFailure)
{
    bool ownLink = false;
    bool ok = false;
    std::shared_ptr<TCommunication> link;
    try {
        link = OpenLink(sign, ownLink);
        // Without a sign, the caption shows only the link's address.
        if (!sign)
            FSignCaption = SignCaptionOf(QString::number(link->Address), QString(), QString());
        Show(connectingState, LoadResString(SConnecting), 100, 0);
        link->Open(true);
        if (FServices.UpdateHalfDuplex)
            FServices.UpdateHalfDuplex(*link, sign);

        TSignRequests requests(*link);
        FTransfers.Attach(requests);
        requests.OnActivity = [this](const QString &text) { Show(stWorking, text, 100, 0); };
        requests.OnProgress = [this](int64_t position, int64_t maximum) {
            Show(stWorking, QString(), maximum, position);
        };
        work(requests, *link);
        // The transfer link is detached on both paths before the outcome is known.
        FTransfers.DetachTransferLink();
        ok = true;
    } catch (const std::exception &e) {
        FTransfers.DetachTransferLink();
        onFailure(QString::fromUtf8(e.what()));
    }
    // A modem line held after the job no longer stops with it.
    if (link)
        link->SetBreak(nullptr);
    // Only a link this call made is freed; a held modem link stays up for the next sign.
    if (ownLink)
        CurrentConnection.FreeConnection();
    return ok;
}
