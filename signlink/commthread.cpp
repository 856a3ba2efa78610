/*
 * Runs one sign job on the thread. RunJob finds the target signs, and MakeSendFiles prepares a
 * send once on the user-interface thread through Synchronize. RunSignJob then opens a link per
 * sign through RunOnLink and hands it to DoSignWork, which goes on to SendDocument for the two
 * send jobs. Release is called once with the job's outcome: by RunSignJob when there is no group,
 * and by RunJob after the last sign of a group. These steps share FSucceeded, FPlan, FFiles and
 * FScript, and the plan is made before any sign is reached.
 */
#include "signlink/commthread.h"

#include "foundation/common.h"
#include "foundation/kqexception.h"
#include "foundation/kqfile.h"
#include "foundation/resstrings.h"
#include "platform/clock.h"
#include "signlink/comm.h"
#include "signlink/jobprogress.h"
#include "signlink/requests.h"

namespace {

// Turns a made file into the form PutFile takes; the size is the data's byte count, and a made
// file without a valid time is stamped with the current time.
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

TCommThread::TCommThread(int job, TLinkServices services, IJobProgress *progress)
    : TSignJobThread(std::move(services), progress), Job(job)
{
}

TCommThread::~TCommThread()
{
    StopAndWait();
}

void TCommThread::Execute()
{
    // Results of an earlier run are cleared, so the failure list reflects only this run.
    ErrorList.Clear();
    FailedSigns.clear();
    RunLeased([this] { RunJob(); });
}

void TCommThread::RunJob()
{
    // Transfer progress goes to the progress window, and status turns modem hang-up messages into
    // activity lines.
    FTransfers.OnProgress = [this](int state, const QString &text, int64_t maximum, int64_t position) {
        Show(state, text, maximum, position);
    };
    const TLinkServices::TStatus status = [this](const QString &text) { Show(stActivity, text); };

    TCommSignList signs;
    if (!TargetGroup.isEmpty()) {
        if (Book)
            Book->CollectGroup(TargetGroup, signs);
        // Also reached when Book is null, since then nothing is collected.
        if (signs.Count() == 0) {
            // A group that names no sign reaches nobody: that is no success.
            Show(stMessage, LoadResString(STargetSignsDoesNotExist).replace(QStringLiteral("%s"), TargetGroup));
            Release(false);
            return;
        }
    }
    // Files are made before any dial or connection, so a failure here ends the job with no sign
    // touched; MakeSendFiles has already shown it and released.
    if (!MakeSendFiles())
        return;

    if (TargetGroup.isEmpty()) {
        FSucceeded = RunSignJob(nullptr);
    } else {
        // A modem left up from earlier is hung up before the first dial, and again after the last
        // sign.
        if (ModemUp() && FServices.HangUp)
            FServices.HangUp(status);
        bool allServed = true;
        for (int i = 0; i < signs.Count() && !Terminated(); ++i) {
            const TCommSign &sign = signs.GetItem(i);
            FSignCaption = SignCaptionOf(sign.Address, sign.Name, sign.Group);
            Show(stConnecting);
            bool reached = true;
            QString failure;
            // A thrown dial error counts as not reached, with its message as the reason; after a
            // dial that returns, the current progress text is the reason, used only when reached
            // is false.
            try {
                reached = ReachSign(sign, status);
                failure = CurrentText();  // the modem's answer (BUSY, NO CARRIER ...)
            } catch (const std::exception &e) {
                reached = false;
                failure = QString::fromUtf8(e.what());
            }
            // A dial that does not connect is that sign's failure; the job
            // goes on with the next sign, also jobs 2 to 5, which serve the
            // first sign they reach.
            if (!reached) {
                ListFailure(sign, failure);
                allServed = false;
                continue;
            }
            if (!RunSignJob(&sign))
                allServed = false;
            // Jobs 2 to 5 stop after the first sign reached, whether its job succeeded or not; a
            // failure there still clears allServed.
            if (Job >= jbAdjustTime)
                break;
        }
        if (ModemUp() && FServices.HangUp)
            FServices.HangUp(status);
        // A stopped job is never a success, even when no sign was listed as failed.
        FSucceeded = allServed && !Terminated();
        if (ErrorList.Count() == 0) {
            Release(true);
        } else {
            QString text;
            // The message lists each failed sign's address followed by a comma, e.g. "3,7," for
            // signs 3 and 7.
            for (const QString &address : FailedSigns)
                text += address + QStringLiteral(",");
            Show(stMessage, text);
            Release(false);
        }
    }
    // Only a planned send that every sign got marks the document sent, on the user-interface
    // thread.
    if (FSucceeded && Document && FPlanned && (Job == jbSend || Job == jbQuickSend))
        Synchronize([&] { Document->MarkSent(FPlan); });
}

bool TCommThread::MakeSendFiles()
{
    // Other jobs, and a job without a document, need no files and go on.
    if (!Document || (Job != jbSend && Job != jbQuickSend))
        return true;
    try {
        // The plan is made once for the whole job, so that every sign of a
        // group gets the same files, whatever a quick send found changed.
        Synchronize([&] { FPlan = Document->PlanSend(Job == jbSend); });
        // FPlanned is set even for an empty plan, so a send with nothing to send can still be
        // marked sent.
        FPlanned = true;
        if (FPlan.Files.isEmpty() && !FPlan.Script)
            return true;
        // The preview stays paused while files are made and is resumed by TResume's destructor on
        // every exit, also when a Synchronize call throws; the destructor swallows errors because
        // a throw during unwinding would end the program.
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
        const int count = int(FPlan.Files.size());
        for (int i = 0; i < count; ++i) {
            // A stop raises "User break.", which the catch below shows and releases like any other
            // failure.
            if (Terminated())
                RaiseUserBreak();
            // Progress counts the files made so far out of count, e.g. 2 of 5 before the third.
            Show(stWorking, LoadResString(SPreparing), count, i);
            TSendFile made;
            Synchronize([&] { made = Document->MakeSendFile(i); });
            FFiles.Append(made);
        }
        if (FPlan.Script)
            Synchronize([&] { FScript = Document->WriteAutorunRdf(); });
    } catch (const std::exception &e) {
        Show(stMessage, QString::fromUtf8(e.what()));
        Release(false);
        return false;
    }
    return true;
}

bool TCommThread::RunSignJob(const TCommSign *sign)
{
    // Transfer state and the sent flag are reset per sign, so neither carries into the next sign's
    // session.
    FTransfers.Reset();
    FSomethingSent = false;
    const bool ok = RunOnLink(
        sign, stConnecting,
        [&](TSignRequests &requests, TCommunication &) {
            DoSignWork(requests);
            // The information and snapshot jobs start no transfers; every other job waits for its
            // transfers before the session ends.
            if (Job != jbSignInfo && Job != jbSnapshot)
                FTransfers.WaitTransfers();
            requests.EndSession(FSomethingSent);
        },
        [&](const QString &message) {
            Show(stMessage, message);
            // Without a group the failure ends the job here; in a group it is listed against the
            // sign and RunJob releases at the end.
            if (!sign)
                Release(false);
            // Cleared so that partly read information is not taken as a result.
            InfoLines.clear();
            if (sign)
                ListFailure(*sign, message);
        });
    // Success is released here only for the single sign; a group's outcome is released by RunJob.
    if (ok && !sign)
        Release(true);
    return ok;
}

void TCommThread::DoSignWork(TSignRequests &requests)
{
    switch (Job) {
    case jbSend:
    case jbQuickSend:
        if (Job == jbSend) {
            // A full send clears the sign's memory and sets its clock before anything is sent.
            requests.ClearSignMemory();
            requests.SetSignTime(QDateTime::currentDateTime());
            Show(stWorking, LoadResString(SPreparing), 100, 0);
        }
        // A false Pause means the wait was broken off, which ends the job as a user break.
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
        // BrightnessValid is set only when a record came; otherwise the fields keep their earlier
        // values.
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
    for (int i = 0; i < FFiles.Count(); ++i) {
        // A stop is checked between files, not within one.
        if (Terminated())
            RaiseUserBreak();
        TKQFile f = fileOf(FFiles.At(i));
        requests.PutFile(f);
    }
    if (FPlan.Script) {
        // The script names the files sent before it: it goes only once every
        // one of them has landed, and not at all when the sign refused one.
        requests.WaitTransfers();
        // The script goes under the fixed name autorun.rdf, stamped with the current time.
        TKQFile f = fileOf({QStringLiteral("autorun.rdf"), FScript, QDateTime::currentDateTime()});
        requests.PutFile(f);
    }
    // Whether something counts as sent comes from the plan, and EndSession gets it through
    // RunSignJob.
    FSomethingSent = FPlan.SomethingSent;
}
