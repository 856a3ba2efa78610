#pragma once
// The one modal window under which every sign job runs: the sign's caption,
// the activity, a progress bar or the job's message, and Cancel/Close.
//
// A job reports into it only through calls synchronised with the
// user-interface thread, naming itself: once the window has let go of a job
// (Cancel, or the job's own end) that job's reports change nothing, so a
// cancelled job can never touch the window of the next one.
#include "signlink/jobprogress.h"

#include <QDialog>

#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class TJobThread;

// Opens the error report window; the shell implements it.
class IErrorReportHost {
public:
    virtual ~IErrorReportHost() = default;
    virtual void ShowErrorReport(QWidget *parent) = 0;
};

class TProgressForm : public QDialog, public IJobProgress {
    Q_OBJECT
public:
    // The states a job shows (the maintenance jobs use 1 and 2).
    enum TState { psConnecting = 0, psWorking = 1, psMessage = 2, psActivity = 3 };

    explicit TProgressForm(QWidget *parent = nullptr, IErrorReportHost *reports = nullptr);

    QLabel *Label3;  // the sign of the job
    QLabel *Label2;  // the activity
    QStackedWidget *Notebook1;  // pages "Info" and "Progress"
    QLabel *Label1;  // the message, red
    QPushButton *bnDetail;
    QProgressBar *ProgressBar1;
    QPushButton *Button1;  // "Cancel", "Close" after a failure

    // The job the window shows; none when no job runs or it let go. Cancel
    // (the button, Escape or the title bar's close) terminates it.
    TJobThread *Thread = nullptr;

    // Resets the window and shows it modally; true when it closed with OK.
    bool Execute();

    // From the job (synchronised): its progress, ignored unless job is Thread.
    void UpdateProgress(const TJobThread *job, int state, const QString &text, int64_t maximum, int64_t position,
                        const QString &signCaption) override;
    // From the job at its end (synchronised): the window lets go of it and,
    // after a success, closes with OK; after a failure it stays open with
    // the message until the user closes it.
    void ReleaseJob(const TJobThread *job, bool close) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    // Cancel while a job runs, or the end after a message: the close query.
    void CloseQuery();
    void bnDetailClick();
    IErrorReportHost *FReports;
};

// Runs job under the window: the window holds it, the job starts, the window
// shows modally, and after it closed the wait for the job's end keeps
// serving the job's synchronised calls. The job was created suspended; its
// owner frees it afterwards. True when the window closed with OK.
bool RunUnderProgress(TProgressForm &form, TJobThread &job);
