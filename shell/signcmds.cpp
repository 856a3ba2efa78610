#include "shell/signcmds.h"

#include "foundation/docprotocol.h"
#include "maintenance/installthread.h"
#include "maintenance/widgets/adjtimedlg.h"
#include "maintenance/widgets/signinfodlg.h"
#include "maintenance/widgets/signpicturedlg.h"
#include "signlink/widgets/progress.h"

TSignCommands::TSignCommands(QWidget *owner, TProgressForm &progress, std::function<TLinkServices()> services,
                             TDocuments documents)
    : FOwner(owner), FProgress(progress), FServices(std::move(services)), FDocuments(std::move(documents))
{
}

void TSignCommands::RunJob(TSignJobThread &job)
{
    RunUnderProgress(FProgress, job, [&job](TJobThread *) { job.Cancel(); });
}

void TSignCommands::miCommSendAllClick(int tag)
{
    IDocumentWindow *active = FDocuments.Active ? FDocuments.Active() : nullptr;
    if ((tag == TCommThread::jbQuickSend || tag == TCommThread::jbSend) && active) {
        if (active->CMDocBeforeSend() != 0)
            return;
        for (IDocumentWindow *doc : FDocuments.All ? FDocuments.All() : QList<IDocumentWindow *>()) {
            if (doc != active && FDocuments.Post)
                FDocuments.Post(doc, [](IDocumentWindow *d) { d->CMDocResetSent(); });
        }
    }
    if (tag == TCommThread::jbAdjustTime) {
        TAdjtimeDlg dialog(FOwner);
        if (!dialog.Execute())
            return;
    }
    ISendDocument *document = dynamic_cast<ISendDocument *>(active);
    if (tag != TCommThread::jbAdjustTime && !document)
        return;
    TCommThread job(tag, FServices(), &FProgress);
    job.Document = tag == TCommThread::jbAdjustTime ? nullptr : document;
    RunJob(job);
}

void TSignCommands::miCommSignInfoClick()
{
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
    TInstallThread job(FServices(), &FProgress);
    job.Job = tag;
    RunJob(job);
}
