// The progress window: its state table, a job that succeeds, fails on one
// sign, fails on a group, ends without letting go, and Cancel (button and
// title bar) while the job waits; reports of a job the window let go of
// change nothing.
#include "foundation/common.h"
#include "platform/jobthread.h"
#include "signlink/widgets/progress.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <gtest/gtest.h>
#include <atomic>
#include <functional>

namespace {

// A job whose work is a function of the job itself.
class ScriptJob : public TJobThread {
public:
    explicit ScriptJob(std::function<void(ScriptJob &)> script) : FScript(std::move(script)) {}
    using TJobThread::Pause;

protected:
    // Runs the script on the job's own thread and passes the job itself, so a script can name
    // itself in UpdateProgress and ReleaseJob and poll Terminated().
    void Execute() override { FScript(*this); }

private:
    std::function<void(ScriptJob &)> FScript;
};

// Counts ShowErrorReport calls; the group-failure case expects exactly one, from the Detail click.
struct Reports : IErrorReportHost {
    int Shown = 0;
    void ShowErrorReport(QWidget *) override { ++Shown; }
};

// What the window shows, as one line per field.
struct Shown {
    // shown() fills these fields by position, so their order must match its initializer list and
    // the expected rows in StateTable.
    QString Caption, Label2, Label1, Page, Button, Label3;
    int Bar;
    // Taken from !isHidden rather than isVisible, because StateTable never shows the window and
    // isVisible would then always be false.
    bool Detail;
    bool operator==(const Shown &) const = default;
};

Shown shown(const TProgressForm &form)
{
    return {form.windowTitle(),
            form.Label2->text(),
            form.Label1->text(),
            form.Notebook1->currentWidget()->objectName(),
            form.Button1->text(),
            form.Label3->text(),
            form.ProgressBar1->value(),
            !form.bnDetail->isHidden()};
}

// Lets gtest print a whole Shown when an EXPECT_EQ on two of them fails.
void PrintTo(const Shown &s, std::ostream *os)
{
    *os << qPrintable(QStringList({s.Caption, s.Label2, s.Label1, s.Page, s.Button, s.Label3}).join(" | ")) << " | "
        << s.Bar << " | " << s.Detail;
}

// Runs check once the window is up (inside its modal loop).
void whenShown(TProgressForm &form, std::function<void()> check)
{
    // Parented to the form, so a timer that never fires is destroyed with it.
    auto *timer = new QTimer(&form);
    QObject::connect(timer, &QTimer::timeout, &form, [&form, timer, check] {
        // Before RunUnderProgress shows the window and enters its modal loop, each 5 ms tick does
        // nothing.
        if (!form.isVisible())
            return;
        timer->stop();
        // The timer is stopped and deleted later, not at once, because this runs inside its own
        // timeout slot; check runs only once.
        timer->deleteLater();
        check();
    });
    timer->start(5);
}

// Waits in the event loop until done() holds (at most about 20 s).
bool eventually(const std::function<bool()> &done)
{
    for (int i = 0; i < 2000 && !done(); ++i) {
        // Serving events here also serves the job's Synchronize calls, which would otherwise block
        // the job while the check waits.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    // Asked again so a condition that turns true during the last round still counts.
    return done();
}

class ProgressTest : public ::testing::Test {
protected:
    // ErrorList is shared by all tests, so errors added by one test must not change the
    // Fail-with-signs text of the next.
    void SetUp() override { ErrorList.Clear(); }
    void TearDown() override { ErrorList.Clear(); }
    Reports reports;
    TProgressForm form{nullptr, &reports};
};

}  // namespace

TEST_F(ProgressTest, StateTable)
{
    ScriptJob job([](ScriptJob &) {});  // never started: only named
    // Set directly so UpdateProgress accepts reports from this job.
    form.Thread = &job;
    form.bnDetail->hide();
    struct Row {
        int state;
        const char *text;
        int64_t maximum, position;
        bool errors;
        Shown expected;
    };
    // Worked rows: state 1 with maximum 400 and position 100 gives 100*100/400 = 25; with maximum
    // 0 the bar takes the position as it is (0 or 100). State 2 puts its text in Label1 and turns
    // Cancel into Close; state 3 turns it back to Cancel. With ErrorList non-empty, state 2 reads
    // its text as a list of signs and shows Detail.
    const Row rows[] = {
        {0, "ignored", 0, 0, false, {"Progress", "Connecting...", "", "Info", "Cancel", "Sign 1", 0, false}},
        {1, "sending file a.emb...", 400, 100, false,
         {"Progress", "sending file a.emb...", "", "Progress", "Cancel", "Sign 1", 25, false}},
        {1, "sending file a.emb...", 0, 0, false,
         {"Progress", "sending file a.emb...", "", "Progress", "Cancel", "Sign 1", 0, false}},
        {1, "x", 0, 100, false, {"Progress", "x", "", "Progress", "Cancel", "Sign 1", 100, false}},
        {2, "Communication timeout.", 0, 0, false,
         {"Progress", "x", "Communication timeout.", "Info", "Close", "Sign 1", 100, false}},
        {3, "Reading Sign Info...", 0, 0, false,
         {"Progress", "Reading Sign Info...", "", "Info", "Cancel", "Sign 1", 100, false}},
        {2, "1,3,", 0, 0, true,
         {"Progress", "Reading Sign Info...", "Fail with signs: 1,3,", "Info", "Close", "Sign 1", 100, true}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.state);
        // Added before the call so that state 2 sees the error when it runs.
        if (row.errors)
            ErrorList.Add("Sign 1: Communication timeout.");
        form.UpdateProgress(&job, row.state, row.text, row.maximum, row.position, "Sign 1");
        EXPECT_EQ(shown(form), row.expected);
    }
    // A job the window does not show, or one that was terminated, changes nothing.
    const Shown before = shown(form);
    ScriptJob other([](ScriptJob &) {});
    form.UpdateProgress(&other, 0, "", 0, 0, "Sign 9");
    // Thread still points to job, yet reports made after Terminate are ignored.
    job.Terminate();
    form.UpdateProgress(&job, 0, "", 0, 0, "Sign 9");
    EXPECT_EQ(shown(form), before);
    // The job is a local destroyed before the fixture's form, so the form must not keep pointing
    // at it.
    form.Thread = nullptr;
}

TEST_F(ProgressTest, ASuccessfulJobClosesTheWindowWithOk)
{
    QStringList seen;
    ScriptJob job([&](ScriptJob &self) {
        // Synchronize runs the lambda on the GUI thread, so the labels are updated and read there;
        // position 5 of 10 shows as 50.
        TJobThread::Synchronize([&] {
            form.UpdateProgress(&self, 1, "sending file 0000.emb...", 10, 5, "Sign 1");
            seen << form.Label2->text() << QString::number(form.ProgressBar1->value());
        });
        TJobThread::Synchronize([&] { form.ReleaseJob(&self, true); });
    });
    EXPECT_TRUE(RunUnderProgress(form, job));
    EXPECT_TRUE(job.isFinished());
    EXPECT_EQ(seen, QStringList({"sending file 0000.emb...", "50"}));
    EXPECT_EQ(form.Thread, nullptr);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(ProgressTest, AFailureOnOneSignStaysUntilClosedAndAGroupFailureOffersDetail)
{
    // Without group, the text is the failure of one sign; with group, two errors in ErrorList turn
    // "1,2," into a list of signs and bring up Detail.
    for (bool group : {false, true}) {
        SCOPED_TRACE(group);
        ErrorList.Clear();
        ScriptJob job([&](ScriptJob &self) {
            TJobThread::Synchronize([&] {
                if (group) {
                    ErrorList.Add("1: Communication timeout.");
                    ErrorList.Add("2: Communication timeout.");
                }
                form.UpdateProgress(&self, 2, group ? "1,2," : "Communication timeout.", 0, 0, "");
                form.ReleaseJob(&self, false);
            });
        });
        Shown atEnd;
        whenShown(form, [&] {
            ASSERT_TRUE(eventually([&] { return job.isFinished(); }));
            // Flushes updates still queued from the job before the window's state is read.
            QCoreApplication::processEvents();
            atEnd = shown(form);
            if (group)
                form.bnDetail->click();
            // Close ends the modal loop; RunUnderProgress still returns true for a failed job.
            form.Button1->click();
        });
        const int before = reports.Shown;
        EXPECT_TRUE(RunUnderProgress(form, job));
        EXPECT_EQ(atEnd.Button, "Close");
        EXPECT_EQ(atEnd.Detail, group);
        EXPECT_EQ(atEnd.Label1, group ? "Fail with signs: 1,2," : "Communication timeout.");
        EXPECT_EQ(reports.Shown - before, group ? 1 : 0);
    }
}

TEST_F(ProgressTest, AJobThatEndsWithoutLettingGoStillLeavesTheWindow)
{
    // Throws instead of reporting, so the window must take the message from the exception and let
    // go of the job by itself.
    ScriptJob failing([](ScriptJob &) { throw std::runtime_error("Port is not open."); });
    Shown atEnd;
    whenShown(form, [&] {
        ASSERT_TRUE(eventually([&] { return form.Thread == nullptr; }));
        atEnd = shown(form);
        form.Button1->click();
    });
    EXPECT_TRUE(RunUnderProgress(form, failing));
    EXPECT_EQ(atEnd.Label1, "Port is not open.");
    EXPECT_EQ(atEnd.Button, "Close");

    ScriptJob quiet([](ScriptJob &) {});
    // No check is queued here, so this call returns only if the window closes on its own.
    EXPECT_TRUE(RunUnderProgress(form, quiet));
}

TEST_F(ProgressTest, CancelStopsTheJobItShowsAndItsLateReportsChangeNothing)
{
    for (bool titleBar : {false, true}) {
        SCOPED_TRACE(titleBar);
        // Atomic because the job thread sets it while the GUI thread polls it.
        std::atomic<bool> waiting{false};
        QString afterCancel;
        ScriptJob job([&](ScriptJob &self) {
            waiting = true;
            // The job waits until Cancel terminates it, so the cancel always lands while the job
            // is still running.
            while (!self.Terminated())
                QThread::msleep(5);
            // A late report of the cancelled job.
            TJobThread::Synchronize([&] {
                form.UpdateProgress(&self, 3, "late", 0, 0, "Sign 7");
                form.ReleaseJob(&self, true);
                afterCancel = form.Label2->text();
            });
        });
        whenShown(form, [&] {
            ASSERT_TRUE(eventually([&] { return waiting.load(); }));
            if (titleBar)
                form.close();
            else
                form.Button1->click();
        });
        // A cancelled run returns false and comes back only after the job thread has finished.
        EXPECT_FALSE(RunUnderProgress(form, job));
        EXPECT_TRUE(job.isFinished());
        EXPECT_TRUE(job.Terminated());
        EXPECT_EQ(afterCancel, "Connecting...");
    }
}
