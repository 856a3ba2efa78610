#pragma once
// The background refresh of a schedule's carried files: one pass of
// TRdfSources::Refresh on a worker thread, which copies again every file that
// changed on disk. The owner (the schedule window) hears of the end through a
// queued signal, and only while it exists.
#include "platform/jobthread.h"

#include <QObject>
#include <functional>

class TRdfSources;

class TRdfRefreshThread : public TJobThread {
    Q_OBJECT
public:
    explicit TRdfRefreshThread(TRdfSources &sources);

    // The pass; tests may stand in a slower one. True when a file was copied.
    std::function<bool()> Work;

signals:
    // From the worker thread at the end of the pass.
    void Refreshed(bool copied);

protected:
    void Execute() override;

private:
    TRdfSources &FSources;
};

// Starts refresh passes one at a time and reports their end on the owner's
// thread.
class TRdfRefresher : public QObject {
    Q_OBJECT
public:
    explicit TRdfRefresher(TRdfSources &sources, QObject *parent = nullptr);
    // Stops listening, then waits for a running pass (serving the event loop
    // meanwhile) before the sources it copies go.
    ~TRdfRefresher() override;

    // Nothing while a pass runs.
    void StartRefreshThread();
    bool RefreshRunning() const { return FRunning; }

    // Set on each new thread before it starts (tests slow the pass down).
    std::function<bool()> Work;

signals:
    // On the owner's thread: the pass ended; copied when a file was copied.
    void Finished(bool copied);

private:
    void Done(bool copied);

    TRdfSources &FSources;
    TRdfRefreshThread *FThread = nullptr;
    bool FRunning = false;
};
