/*
 * Runs a job's life cycle. Resume starts the thread once, run calls the subclass's Execute and
 * keeps any exception's message, and Terminate only cancels the shared token. The destructor
 * cancels and waits, so a running thread is not destroyed. WaitFor keeps the user-interface
 * thread's events flowing, which a job blocked in Synchronize needs.
 */
#include "platform/jobthread.h"

#include "platform/clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <exception>

TJobThread::TJobThread(QObject *parent) : QThread(parent) {}

TJobThread::~TJobThread()
{
    // A job that still synchronises must get its calls through while we wait.
    if (isRunning()) {
        Terminate();
        WaitFor();
    }
}

void TJobThread::Resume()
{
    // exchange lets only the call that changes false to true start the thread, even when several
    // threads call at once.
    if (!FResumed.exchange(true))
        start();
}

void TJobThread::Terminate()
{
    FToken->Cancel();
}

void TJobThread::Synchronize(const std::function<void()> &call)
{
    QCoreApplication *app = QCoreApplication::instance();
    // A blocking queued call made without an application, or from its own thread, would wait
    // forever, so the call runs directly instead.
    if (!app || QThread::currentThread() == app->thread()) {
        call();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        app,
        [&] {
            try {
                call();
            } catch (...) {
                // The exception is caught there and rethrown in the job, so it never escapes into
                // the user-interface thread's event loop.
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

void TJobThread::WaitFor()
{
    if (!FResumed.load())
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        QEventLoop loop;
        connect(this, &QThread::finished, &loop, &QEventLoop::quit);
        // This check comes after connect, so a job that finishes between the two is still noticed.
        if (!isFinished())
            loop.exec();
    }
    wait();
}

bool TJobThread::Pause(int64_t ms)
{
    const int64_t step = 50;
    while (ms > 0) {
        if (Terminated())
            return false;
        // Example: 120 ms sleeps 50, 50 and then 20, checking the token before each step.
        const int64_t now = ms < step ? ms : step;
        Clock().Sleep(now);
        ms -= now;
    }
    return !Terminated();
}

void TJobThread::run()
{
    try {
        Execute();
    } catch (const std::exception &e) {
        FFatalMessage = QString::fromUtf8(e.what());
    } catch (...) {
        FFatalMessage = QStringLiteral("Unknown error");
    }
}
