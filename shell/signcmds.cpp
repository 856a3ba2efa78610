/*
 * Carries out the main window's sign commands: Run maps a command number to a handler, and each
 * handler may show a dialog before it builds a TCommThread or TInstallThread and passes it to
 * RunJob, which runs it under the shared progress form. Every job gets the link settings from a
 * fresh FServices() call and lives only as a local, so results are read right after RunJob
 * returns. Commands that change the sign's settings first go through BroadcastInhibited. Documents
 * are reached only through the FDocuments callbacks, and each callback is tested before it is
 * used.
 */
#include "shell/signcmds.h"

#include "foundation/docprotocol.h"
#include "maintenance/installthread.h"
#include "maintenance/widgets/adjtimedlg.h"
#include "maintenance/widgets/broadcastinhibitdlg.h"
#include "maintenance/widgets/instosdlg.h"
#include "maintenance/widgets/setbauddlg.h"
#include "maintenance/widgets/signbrightnessdlg.h"
#include "maintenance/widgets/signconfigdlg.h"
#include "maintenance/widgets/signinfodlg.h"
#include "maintenance/widgets/signpicturedlg.h"
#include "maintenance/widgets/signspec.h"
#include "maintenance/widgets/signtemperatureoffsetdlg.h"
#include "signlink/connfactory.h"
#include "signlink/widgets/progress.h"

TSignCommands::TSignCommands(QWidget *owner, TProgressForm &progress, std::function<TLinkServices()> services,
                             TDocuments documents)
    : FOwner(owner), FProgress(progress), FServices(std::move(services)), FDocuments(std::move(documents))
{
    // The default dialog step. On Cancel it leaves the job untouched and returns false. On OK it
    // copies the four choices into the job. Being a public member, the owner can replace it.
    AskInstallOS = [this](TInstallThread &job) {
        TInstallOSDlg dialog(FOwner);
        if (!dialog.Execute())
            return false;
        job.FormatDisk = dialog.FormatDisk();
        job.UpdateOS = dialog.UpdateOS();
        job.UpdateFonts = dialog.UpdateFonts();
        job.OSFile = dialog.OSFile();
        return true;
    };
}

void TSignCommands::Run(int command)
{
    // The three send commands share one handler and pass their command number as the tag, so
    // cmQuickSend, cmSend and cmAdjustTime must keep the same values as TCommThread's jbQuickSend,
    // jbSend and jbAdjustTime. Unknown numbers are ignored.
    switch (command) {
    case cmQuickSend:
    case cmSend:
    case cmAdjustTime: miCommSendAllClick(command); break;
    case cmSignInfo: miCommSignInfoClick(); break;
    case cmSignSnapshot: miSignPictureClick(); break;
    case cmSignBrightness: miSignBrightnessClick(); break;
    case cmSignTemperatureOffset: miSignTemperatureOffsetClick(); break;
    case cmSignConfig: miSignConfigClick(); break;
    case cmSignBaudrate: miSignBaudrateClick(); break;
    case cmInstallOS: miInstallOSClick(); break;
    default: break;
    }
}

void TSignCommands::RunJob(TSignJobThread &job)
{
    RunUnderProgress(FProgress, job);
}

void TSignCommands::miCommSendAllClick(int tag)
{
    IDocumentWindow *active = FDocuments.Active ? FDocuments.Active() : nullptr;
    // For the two send jobs, the active document can cancel the send: any nonzero result from
    // CMDocBeforeSend ends the command. Each other open document then gets a queued
    // CMDocResetSent. When no document is active, this block is skipped and the send ends below.
    if ((tag == TCommThread::jbQuickSend || tag == TCommThread::jbSend) && active) {
        if (active->CMDocBeforeSend() != 0)
            return;
        for (IDocumentWindow *doc : FDocuments.All ? FDocuments.All() : QList<IDocumentWindow *>()) {
            if (doc != active && FDocuments.Post)
                FDocuments.Post(doc, [](IDocumentWindow *d) { d->CMDocResetSent(); });
        }
    }
    // Adjust Time needs confirmation; Cancel starts no job.
    if (tag == TCommThread::jbAdjustTime) {
        TAdjtimeDlg dialog(FOwner);
        if (!dialog.Execute())
            return;
    }
    // A null or non-sendable window gives null here, which ends the send jobs. Adjust Time goes on
    // without a document.
    ISendDocument *document = dynamic_cast<ISendDocument *>(active);
    if (tag != TCommThread::jbAdjustTime && !document)
        return;
    TCommThread job(tag, FServices(), &FProgress);
    job.Document = tag == TCommThread::jbAdjustTime ? nullptr : document;
    RunJob(job);
}

void TSignCommands::miCommSignInfoClick()
{
    // The dialog receives a fetch callback. Each call runs a new sign-info job and returns its
    // InfoLines, and the dialog decides when to call it.
    TSignInfoDlg dialog(
        [this] {
            TCommThread job(TCommThread::jbSignInfo, FServices(), &FProgress);
            RunJob(job);
            return job.InfoLines;
        },
        FOwner);
    dialog.Execute();
}

void TSignCommands::miSignPictureClick()
{
    TSignPictureDlg dialog(
        [this] {
            TCommThread job(TCommThread::jbSnapshot, FServices(), &FProgress);
            RunJob(job);
            return job.Snapshot;
        },
        FOwner);
    dialog.Execute();
}

void TSignCommands::OnSpecialClick(int tag)
{
    // The tag is used directly as the maintenance job number, with no setup, no dialog and no
    // broadcast test.
    RunMaintenance(tag);
}

void TSignCommands::RunMaintenance(int job, const std::function<void(TInstallThread &)> &setup)
{
    TInstallThread thread(FServices(), &FProgress);
    // Job is set before setup, so setup sees the number and can fill in the fields the job reads
    // before it runs.
    thread.Job = job;
    if (setup)
        setup(thread);
    RunJob(thread);
}

bool TSignCommands::BroadcastInhibited(ResStringId action, ResStringId doing)
{
    // For any address other than broadcast, the caller proceeds. For broadcast, the dialog names
    // the refused action, and the result is true whatever the dialog returns.
    if (!IsBroadcastAddress())
        return false;
    TBroadcastInhibitDlg dialog(FOwner);
    dialog.Execute(LoadResString(action), LoadResString(doing));
    return true;
}

void TSignCommands::miSignBrightnessClick()
{
    if (BroadcastInhibited(SConfigureTheSign, SConfiguringTheSign))
        return;
    TSignBrightnessDlg dialog(
        [this]() -> std::optional<QByteArray> {
            TCommThread job(TCommThread::jbBrightness, FServices(), &FProgress);
            RunJob(job);
            // An empty optional lets the dialog tell a failed read apart from a record.
            if (!job.BrightnessValid)
                return std::nullopt;
            return job.BrightnessRecord;
        },
        FOwner);
    // UseScanBrightness chooses between writing the brightness command and writing the schedule.
    if (dialog.Execute())
        RunMaintenance(dialog.UseScanBrightness ? TInstallThread::ijWriteBrightnessCommand
                                                : TInstallThread::ijWriteBrightnessSchedule);
}

void TSignCommands::miSignTemperatureOffsetClick()
{
    if (BroadcastInhibited(SConfigureTheSign, SConfiguringTheSign))
        return;
    TSignTemperatureOffsetDlg dialog(FOwner);
    if (dialog.Execute())
        RunMaintenance(TInstallThread::ijWriteTemperatureOffset);
}

void TSignCommands::miSignConfigClick()
{
    if (BroadcastInhibited(SConfigureTheSign, SConfiguringTheSign))
        return;
    TSignConfigDlg dialog(FOwner);
    if (dialog.Execute())
        RunMaintenance(TInstallThread::ijWriteConfiguration,
                       [](TInstallThread &job) { job.NormalizeColorType = NormalizeColorType; });
}

void TSignCommands::miSignBaudrateClick()
{
    if (BroadcastInhibited(SChangeBaudRateOnThe, SChangingBaudRateOnThe))
        return;
    TSetBaudDlg dialog(FOwner);
    // The lambda holds the dialog by reference. RunMaintenance calls it before returning, while
    // the dialog still exists.
    if (dialog.Execute())
        RunMaintenance(TInstallThread::ijChangeBaudRate,
                       [&dialog](TInstallThread &job) { job.BaudRate = dialog.BaudRate(); });
}

void TSignCommands::miInstallOSClick()
{
    if (BroadcastInhibited(SInstallOSAndFonts, SInstallingOSAndFonts))
        return;
    // The job exists before the dialog so that AskInstallOS can fill it in. Job and UseBootLoader
    // are set afterwards, so they override anything AskInstallOS wrote into them.
    TInstallThread job(FServices(), &FProgress);
    if (!AskInstallOS(job))
        return;
    job.Job = TInstallThread::ijInstall;
    job.UseBootLoader = true;
    RunJob(job);
}
