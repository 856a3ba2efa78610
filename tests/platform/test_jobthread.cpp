// The job thread base, its cancel token and the injectable clock.
#include "platform/clock.h"
#include "platform/jobthread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Runs whatever Work holds as the job body. Pause is made public so the lambda can call it, and
// PauseFinished keeps Pause's result for the test to read.
class TProbeJob : public TJobThread {
public:
    std::function<void(TProbeJob &)> Work;
    bool PauseFinished = false;
    using TJobThread::Pause;

protected:
    // Runs on the job thread once it has been resumed, so Work must be set before Resume.
    void Execute() override { Work(*this); }
};

TEST(JobThread, CreatedSuspendedAndRunsAfterResume)
{
    std::atomic<bool> ran{false};
    TProbeJob job;
    job.Work = [&](TProbeJob &) { ran = true; };
    // The wait gives a wrongly started thread time to run, so ran staying false shows that
    // construction alone does not start Execute.
    QThread::msleep(20);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(job.isRunning());
    job.Resume();
    job.Resume();  // a second resume does nothing
    job.WaitFor();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(job.FatalMessage().isEmpty());
}

TEST(JobThread, SynchronizeRunsOnTheUserInterfaceThreadWhileTheStarterWaits)
{
    QThread *uiThread = QCoreApplication::instance()->thread();
    QThread *seenThread = nullptr;
    int value = 0;
    TProbeJob job;
    job.Work = [&](TProbeJob &) {
        // Called from the job thread, this blocks the job until the lambda has run on the
        // user-interface thread.
        TJobThread::Synchronize([&] {
            seenThread = QThread::currentThread();
            value = 42;
        });
        // The call has returned before Synchronize did.
        EXPECT_EQ(value, 42);
        // An exception thrown inside the synchronised call is thrown again in the job thread,
        // where the caller can catch it.
        EXPECT_THROW(TJobThread::Synchronize([] { throw std::runtime_error("boom"); }), std::runtime_error);
    };
    job.Resume();
    job.WaitFor();  // a local event loop lets the synchronised calls through
    EXPECT_EQ(seenThread, uiThread);
    // On the user-interface thread the call is direct.
    bool direct = false;
    TJobThread::Synchronize([&] { direct = true; });
    EXPECT_TRUE(direct);
}

TEST(JobThread, ExceptionsEndTheJobWithTheirMessage)
{
    TProbeJob job;
    job.Work = [](TProbeJob &) { throw std::runtime_error("Communication timeout."); };
    job.Resume();
    job.WaitFor();
    EXPECT_EQ(job.FatalMessage(), "Communication timeout.");
}

TEST(JobThread, TerminateCancelsTheTokenAndEndsPauses)
{
    TProbeJob job;
    std::shared_ptr<TCancelToken> token = job.CancelToken();
    // Without an early end, Pause would block for a full minute. Its false result marks that it
    // was cut short.
    job.Work = [](TProbeJob &self) { self.PauseFinished = self.Pause(60000); };
    QElapsedTimer timer;
    timer.start();
    job.Resume();
    // The single shot fires through the event loop that WaitFor runs, 50 ms after the job has
    // started.
    QTimer::singleShot(50, [&] { job.Terminate(); });
    job.WaitFor();
    EXPECT_TRUE(job.Terminated());
    EXPECT_TRUE(token->IsCancelled());
    EXPECT_FALSE(job.PauseFinished);
    EXPECT_LT(timer.elapsed(), 30000);  // half the pause: ended by the stop
}

TEST(Clock, VirtualClockSleepsWithoutWaiting)
{
    // The asserts below show what 100 does: RealWaitMs(1000) gives 10 and RealWaitMs(5) gives 1,
    // which matches dividing by 100 with a minimum of 1.
    TVirtualClock clock(100);
    {
        TScopedClock scoped(clock);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 60; ++i)
            Clock().Sleep(1000);
        EXPECT_LT(timer.elapsed(), 30000);  // half the minute slept
        // Virtual time moves only by what was slept: 60 × 1000 ms = 60000.
        EXPECT_EQ(Clock().NowMs(), 60000);
        EXPECT_EQ(Clock().RealWaitMs(1000), 10);
        EXPECT_EQ(Clock().RealWaitMs(5), 1);
        Clock().WaitExpired(500);
        // SleptMs counts WaitExpired as well: 60000 + 500 = 60500.
        EXPECT_EQ(clock.SleptMs(), 60500);
    }
    // Back on the real clock.
    EXPECT_EQ(Clock().RealWaitMs(1000), 1000);
    const int64_t before = Clock().NowMs();
    Clock().Sleep(20);
    // 19 rather than 20 leaves room for 1 ms of timer rounding on the real clock.
    EXPECT_GE(Clock().NowMs() - before, 19);
}

}  // namespace
