#pragma once
// The base of every job thread, and the cancel token its waits check.
// A job is created suspended and runs when its starter calls Resume().
// Terminate() is the one way to stop a job: it cancels the job's token, and
// everything the job waits on checks that token (a sign job hands it to the
// link it uses as the link's break, which also stops the link's pipelined
// transfers), so the job ends at its next check. Synchronize() runs a call on
// the user-interface thread and waits for it.
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

// Set once by whoever cancels; checked by every wait loop of a job.
class TCancelToken {
public:
    void Cancel() { FCancelled.store(true); }
    bool IsCancelled() const { return FCancelled.load(); }

private:
    std::atomic<bool> FCancelled{false};
};

class TJobThread : public QThread {
    Q_OBJECT
public:
    explicit TJobThread(QObject *parent = nullptr);
    ~TJobThread() override;

    // Starts the job (it was created suspended). Only the first call counts.
    void Resume();
    // The stop request: cancels the token, so Terminated() holds from now on.
    // Any thread may call it, any number of times.
    void Terminate();
    bool Terminated() const { return FToken->IsCancelled(); }
    // Shared so that a link or a wait can hold it beyond the thread object.
    std::shared_ptr<TCancelToken> CancelToken() const { return FToken; }

    // Runs call on the user-interface thread and waits until it returned;
    // runs it directly when already there. An exception of call comes back here.
    static void Synchronize(const std::function<void()> &call);

    // Waits for the end of the job. On the user-interface thread this runs a
    // local event loop, so that the job's synchronised calls still get through.
    void WaitFor();

    // The message of the exception that ended Execute, empty after a normal end.
    QString FatalMessage() const { return FFatalMessage; }

protected:
    // The job's work; exceptions are caught and kept in FatalMessage.
    virtual void Execute() = 0;
    // Sleeps ms on the program's clock in short steps; false when the job
    // was terminated first.
    bool Pause(int64_t ms);

private:
    void run() final;
    std::shared_ptr<TCancelToken> FToken = std::make_shared<TCancelToken>();
    std::atomic<bool> FResumed{false};
    QString FFatalMessage;
};
