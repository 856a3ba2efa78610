#include "signlink/commthread.h"

#include "foundation/common.h"
#include "foundation/kqexception.h"
#include "foundation/kqfile.h"
#include "foundation/resstrings.h"
#include "platform/clock.h"
#include "signlink/comm.h"
#include "signlink/connfactory.h"
#include "signlink/jobprogress.h"
#include "signlink/modem.h"
#include "signlink/requests.h"

namespace {

QString signCaption(const QString &address, const QString &name, const QString &group)
{
    QString text = LoadResString(SSignNumberFmt);
    for (const QString &part : {address, name, group})
        text.replace(text.indexOf(QStringLiteral("%s")), 2, part);
    return text;
}

TKQFile fileOf(const TSendFile &made)
{
    TKQFile f;
    f.Name = made.Name;
    f.Data = made.Data;
    f.Size = uint32_t(made.Data.size());
    f.Time.SetDateTime(made.Time.isValid() ? made.Time : QDateTime::currentDateTime());
    return f;
}

}  // namespace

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
    services.ReachSign = [line](const TCommSign &sign, const TLinkServices::TStatus &status) {
        bool reached = false;
        try {
            reached = line->Reach(sign, status);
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
    return services;
}

TCommThread::TCommThread(int job, TLinkServices services, IJobProgress *progress)
    : Job(job), FServices(std::move(services)), FProgress(progress)
{
    if (FServices.TargetGroup)
        TargetGroup = FServices.TargetGroup();
    Book = FServices.Book;
}

TCommThread::~TCommThread()
{
    if (isRunning()) {
        Cancel();
        WaitFor();
    }
}

void TCommThread::Cancel()
{
    Terminate();
    FTransfers.ResetRequest = true;
    QMutexLocker lock(&FLinkLock);
    if (FLink)
        FLink->SetUserBreak();
}

void TCommThread::SetLink(std::shared_ptr<TCommunication> link)
{
    QMutexLocker lock(&FLinkLock);
    FLink = std::move(link);
    if (FLink && Terminated())
        FLink->SetUserBreak();
}

void TCommThread::Show(int state, const QString &text, int64_t maximum, int64_t position)
{
    QString shown;
    {
        QMutexLocker lock(&FTextLock);
        if (!text.isEmpty())
            FText = text;
        if (state != stConnecting)
            shown = FText;
    }
    if (!FProgress || Terminated())
        return;
    Synchronize([&] { FProgress->UpdateProgress(this, state, shown, maximum, position, FSignCaption); });
}

QString TCommThread::CurrentText()
{
    QMutexLocker lock(&FTextLock);
    return FText;
}

void TCommThread::Release(bool close)
{
    if (FProgress)
        Synchronize([&] { FProgress->ReleaseJob(this, close); });
}

void TCommThread::ListFailure(const TCommSign &sign, const QString &message)
{
    ErrorList.Add(LoadResString(SSign) + QStringLiteral("#") + sign.Address + QStringLiteral(":") + message);
    FailedSigns.append(sign.Address);
}

void TCommThread::Execute()
{
    ErrorList.Clear();
    FailedSigns.clear();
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
        RunJob();
    } catch (...) {
        CurrentConnection.Release();
        throw;
    }
    CurrentConnection.Release();
}

void TCommThread::RunJob()
{
    FTransfers.OnProgress = [this](int state, const QString &text, int64_t maximum, int64_t position) {
        Show(state, text, maximum, position);
    };
    const TLinkServices::TStatus status = [this](const QString &text) { Show(stActivity, text); };

    if (TargetGroup.isEmpty()) {
        FSucceeded = RunSignJob(nullptr);
    } else {
        TCommSignList signs;
        if (Book)
            Book->CollectGroup(TargetGroup, signs);
        if (signs.Count() == 0) {
            // A group that names no sign reaches nobody: that is no success.
            Show(stMessage, LoadResString(STargetSignsDoesNotExist).replace(QStringLiteral("%s"), TargetGroup));
            Release(false);
            return;
        }
        if (ModemUp() && FServices.HangUp)
            FServices.HangUp(status);
        bool allServed = true;
        for (int i = 0; i < signs.Count() && !Terminated(); ++i) {
            const TCommSign &sign = signs.GetItem(i);
            FSignCaption = signCaption(sign.Address, sign.Name, sign.Group);
            Show(stConnecting);
            bool reached = true;
            QString failure;
            if (FServices.ReachSign) {
                try {
                    reached = FServices.ReachSign(sign, status);
                    failure = CurrentText();  // the modem's answer (BUSY, NO CARRIER ...)
                } catch (const std::exception &e) {
                    reached = false;
                    failure = QString::fromUtf8(e.what());
                }
            }
            // A dial that does not connect is that sign's failure.
            if (!reached) {
                ListFailure(sign, failure);
                allServed = false;
            } else if (!RunSignJob(&sign)) {
                allServed = false;
            }
            if (Job >= jbAdjustTime)
                break;
        }
        if (ModemUp() && FServices.HangUp)
            FServices.HangUp(status);
        FSucceeded = allServed && !Terminated();
        if (ErrorList.Count() == 0) {
            Release(true);
        } else {
            QString text;
            for (const QString &address : FailedSigns)
                text += address + QStringLiteral(",");
            Show(stMessage, text);
            Release(false);
        }
    }
    if (FSucceeded && Document && FPlanned && (Job == jbSend || Job == jbQuickSend))
        Synchronize([&] { Document->MarkSent(FPlan); });
}

std::shared_ptr<TCommunication> TCommThread::OpenLink(const TCommSign *sign, bool &ownLink)
{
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
    SetLink(link);
    return link;
}

bool TCommThread::RunSignJob(const TCommSign *sign)
{
    FTransfers.Reset();
    bool ownLink = false;
    bool ok = false;
    try {
        std::shared_ptr<TCommunication> link = OpenLink(sign, ownLink);
        if (!sign)
            FSignCaption = signCaption(QString::number(link->Address), QString(), QString());
        FSomethingSent = false;
        Show(stConnecting);
        link->Open(true);
        if (FServices.UpdateHalfDuplex)
            FServices.UpdateHalfDuplex(*link, sign);

        TSignRequests requests(*link);
        FTransfers.Attach(requests);
        requests.OnActivity = [this](const QString &text) { Show(stWorking, text, 100, 0); };
        requests.OnProgress = [this](int64_t position, int64_t maximum) {
            Show(stWorking, QString(), maximum, position);
        };
        DoSignWork(requests);
        if (Job != jbSignInfo && Job != jbSnapshot)
            FTransfers.WaitTransfers();
        requests.EndSession(FSomethingSent);
        FTransfers.DetachTransferLink();
        ok = true;
        if (!sign)
            Release(true);
    } catch (const std::exception &e) {
        FTransfers.DetachTransferLink();
        const QString message = QString::fromUtf8(e.what());
        Show(stMessage, message);
        if (!sign)
            Release(false);
        InfoLines.clear();
        if (sign)
            ListFailure(*sign, message);
    }
    SetLink(nullptr);
    if (ownLink)
        CurrentConnection.FreeConnection();
    return ok;
}

void TCommThread::DoSignWork(TSignRequests &requests)
{
    switch (Job) {
    case jbSend:
    case jbQuickSend:
        if (Job == jbSend) {
            requests.ClearSignMemory();
            requests.SetSignTime(QDateTime::currentDateTime());
            Show(stWorking, LoadResString(SPreparing), 100, 0);
        }
        if (!Pause(100))
            RaiseUserBreak();
        SendDocument(requests);
        break;
    case jbAdjustTime:
        requests.AdjustTime();
        break;
    case jbSignInfo:
        InfoLines = requests.ReadSignInfo();
        break;
    case jbSnapshot:
        Snapshot = requests.ReadSnapshot();
        break;
    case jbBrightness:
        if (auto record = requests.ReadBrightness()) {
            BrightnessRecord = *record;
            BrightnessValid = true;
        }
        break;
    default:
        break;
    }
}

void TCommThread::SendDocument(TSignRequests &requests)
{
    if (!Document)
        return;
    // The plan is made once for the whole job, so that every sign of a
    // group gets the same files, whatever a quick send found changed.
    if (!FPlanned) {
        Synchronize([&] { FPlan = Document->PlanSend(Job == jbSend); });
        FPlanned = true;
    }
    Synchronize([&] { Document->SetPreviewPaused(true); });
    struct TResume {
        TCommThread &Thread;
        ~TResume()
        {
            try {
                Thread.Synchronize([this] { Thread.Document->SetPreviewPaused(false); });
            } catch (...) {
            }
        }
    } resume{*this};

    for (int i = 0; i < FPlan.Files.size(); ++i) {
        if (Terminated())
            RaiseUserBreak();
        if (i >= FMade.size()) {
            TSendFile made;
            Synchronize([&] { made = Document->MakeSendFile(i); });
            FMade.append(made);
        }
        TKQFile f = fileOf(FMade[i]);
        requests.PutFile(f);
    }
    if (FPlan.Script) {
        if (!FScriptMade) {
            Synchronize([&] { FScript = Document->WriteAutorunRdf(); });
            FScriptMade = true;
        }
        TKQFile f = fileOf({QStringLiteral("autorun.rdf"), FScript, QDateTime::currentDateTime()});
        requests.PutFile(f);
    }
    FSomethingSent = FPlan.SomethingSent;
}
