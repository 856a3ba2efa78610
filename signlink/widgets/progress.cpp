/*
 * One reusable modal dialog shows the progress of a single sign job at a time. The job reports
 * through UpdateProgress and ReleaseJob, and both do nothing unless the job is the one held in
 * Thread. Page 0 shows the red message with an optional Detail button, and page 1 shows the
 * progress bar. CloseQuery decides the result: with a job still held it terminates the job and
 * rejects, and without one it accepts. RunUnderProgress hands the job to the window, starts it,
 * shows the window, and afterwards waits for the job. Its handler on the job's finished signal
 * covers jobs that end without calling ReleaseJob.
 */
#include "signlink/widgets/progress.h"

#include "foundation/common.h"
#include "foundation/resstrings.h"
#include "platform/jobthread.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The labels wrap, so long sign captions and messages take more lines instead of widening the
// fixed-size window.
QLabel *wrappingLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

}  // namespace

TProgressForm::TProgressForm(QWidget *parent, IErrorReportHost *reports) : QDialog(parent), FReports(reports)
{
    setObjectName(QStringLiteral("ProgressForm"));
    setModal(true);
    // The title bar shows no "?" help button.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    Label3 = wrappingLabel(QStringLiteral("Label3"), this);
    Label2 = wrappingLabel(QStringLiteral("Label2"), this);

    Notebook1 = new QStackedWidget(this);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    auto *info = new QWidget(Notebook1);
    info->setObjectName(QStringLiteral("Info"));
    Label1 = wrappingLabel(QStringLiteral("Label1"), info);
    // Only the message label is red; the caption and activity labels keep the normal text colour.
    QPalette red = Label1->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label1->setPalette(red);
    bnDetail = new QPushButton(QStringLiteral("Detail..."), info);
    bnDetail->setObjectName(QStringLiteral("bnDetail"));
    auto *infoLayout = new QHBoxLayout(info);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->addWidget(Label1, 1);
    infoLayout->addWidget(bnDetail, 0, Qt::AlignTop);

    auto *progress = new QWidget(Notebook1);
    progress->setObjectName(QStringLiteral("Progress"));
    ProgressBar1 = new QProgressBar(progress);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    auto *progressLayout = new QVBoxLayout(progress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->addWidget(ProgressBar1);
    progressLayout->addStretch(1);
    Notebook1->addWidget(info);      // page 0
    Notebook1->addWidget(progress);  // page 1

    Button1 = new QPushButton(LoadResString(SCancel), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    // Button1 routes through CloseQuery, so it cancels a running job and closes the window once
    // the job has let go.
    connect(Button1, &QPushButton::clicked, this, [this] { CloseQuery(); });
    connect(bnDetail, &QPushButton::clicked, this, [this] { bnDetailClick(); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label3);
    layout->addWidget(Label2);
    layout->addWidget(Notebook1, 1);
    layout->addLayout(buttons);
    // The window has a fixed size, which is why the labels wrap rather than grow the window.
    setFixedSize(433, 153);
}

bool TProgressForm::Execute()
{
    // Each run starts from the connecting state with Cancel, because the same window shows one job
    // after another. Detail stays hidden until a message with errors arrives.
    bnDetail->hide();
    setWindowTitle(LoadResString(SProgress));
    Label1->clear();
    Label2->setText(LoadResString(SConnecting));
    Label3->clear();
    Notebook1->setCurrentIndex(0);
    ProgressBar1->setValue(0);
    Button1->setText(LoadResString(SCancel));
    // The window is centred on the parent's top-level window, even when the parent is a child
    // widget.
    if (parentWidget())
        move(parentWidget()->window()->geometry().center() - rect().center());
    return exec() == QDialog::Accepted;
}

void TProgressForm::UpdateProgress(const TJobThread *job, int state, const QString &text, int64_t maximum,
                                   int64_t position, const QString &signCaption)
{
    // Reports from a job the window has let go of, or one already asked to stop, change nothing.
    if (!job || job != Thread || Thread->Terminated())
        return;
    switch (state) {
    case psConnecting:
        setWindowTitle(LoadResString(SProgress));
        Label2->setText(LoadResString(SConnecting));
        Label1->clear();
        Notebook1->setCurrentIndex(0);
        Button1->setText(LoadResString(SCancel));
        Label3->setText(signCaption);
        break;
    case psWorking: {
        Label2->setText(text);
        Notebook1->setCurrentIndex(1);
        Button1->setText(LoadResString(SCancel));
        Label3->setText(signCaption);
        // With no usable maximum, position is read as a percentage. For example, maximum 2048 and
        // position 512 give 512 * 100 / 2048 = 25, and the result is clamped to 0..100.
        const int64_t max = maximum <= 0 ? 100 : maximum;
        ProgressBar1->setValue(int(std::clamp<int64_t>(position * 100 / max, 0, 100)));
        break;
    }
    case psActivity:
        setWindowTitle(LoadResString(SProgress));
        Label2->setText(text);
        Label1->clear();
        Notebook1->setCurrentIndex(0);
        Button1->setText(LoadResString(SCancel));
        Label3->setText(signCaption);
        break;
    case psMessage:
        Notebook1->setCurrentIndex(0);
        Button1->setText(LoadResString(SClose));
        // With entries in ErrorList, the message gets the failure prefix and Detail opens the
        // error report. Button1 turns into Close in both cases.
        if (ErrorList.Count() > 0) {
            bnDetail->show();
            Label1->setText(LoadResString(SFailWithSigns) + text);
        } else {
            Label1->setText(text);
        }
        break;
    default:
        break;
    }
}

void TProgressForm::ReleaseJob(const TJobThread *job, bool close)
{
    if (!job || job != Thread)
        return;
    // Thread is cleared first, so the CloseQuery that follows accepts the dialog instead of
    // terminating the job.
    Thread = nullptr;
    if (close)
        CloseQuery();
}

void TProgressForm::CloseQuery()
{
    // With no job held, which includes after a failure message, the window closes as Accepted.
    if (!Thread) {
        done(QDialog::Accepted);
        return;
    }
    TJobThread *job = Thread;
    // Thread is cleared before Terminate, so reports the job sends while stopping are already
    // ignored.
    Thread = nullptr;
    job->Terminate();
    done(QDialog::Rejected);
}

void TProgressForm::closeEvent(QCloseEvent *event)
{
    // The title bar's close button acts as the button below.
    event->ignore();
    CloseQuery();
}

void TProgressForm::reject()
{
    // Escape: the button is the cancel button.
    CloseQuery();
}

void TProgressForm::bnDetailClick()
{
    // Without a report host, Detail does nothing.
    if (FReports)
        FReports->ShowErrorReport(this);
}

bool RunUnderProgress(TProgressForm &form, TJobThread &job)
{
    // Thread is set before Resume so that the job's first reports are shown.
    form.Thread = &job;
    // A job that ends without letting go (it failed before it could) still
    // leaves the window: with its message, or closed after a clean end.
    QObject::connect(&job, &QThread::finished, &form, [&form, &job] {
        // A window that has already let go of this job, because of Cancel or ReleaseJob, ignores
        // the job's end.
        if (form.Thread != &job)
            return;
        if (job.FatalMessage().isEmpty()) {
            form.ReleaseJob(&job, true);
        } else {
            form.UpdateProgress(&job, TProgressForm::psMessage, job.FatalMessage(), 0, 0, QString());
            form.ReleaseJob(&job, false);
        }
    });
    job.Resume();
    // The job runs while the modal loop runs; Execute returns once CloseQuery has called done.
    const bool ok = form.Execute();
    // From here on, any late report from the job is ignored.
    form.Thread = nullptr;
    job.WaitFor();
    // The handler holds references to form and job, so it is disconnected before the caller can
    // destroy either.
    QObject::disconnect(&job, &QThread::finished, &form, nullptr);
    return ok;
}
