/*
 * Runs one refresh pass of the carried sources on a worker thread and hands the result back
 * through a queued connection. The refresher holds at most one thread object and starts another
 * only after the previous pass has reported through Done.
 */
#include "editors/rdfrefresh.h"

#include "foundation/rdfsources.h"

TRdfRefreshThread::TRdfRefreshThread(TRdfSources &sources) : FSources(sources) {}

void TRdfRefreshThread::Execute()
{
    const bool copied = Work ? Work() : FSources.Refresh();
    emit Refreshed(copied);
}

TRdfRefresher::TRdfRefresher(TRdfSources &sources, QObject *parent) : QObject(parent), FSources(sources) {}

TRdfRefresher::~TRdfRefresher()
{
    if (FThread) {
        // Disconnecting first means a pass that ends during the wait cannot queue Done on an
        // object being destroyed.
        FThread->disconnect(this);
        FThread->Terminate();
        FThread->WaitFor();
        delete FThread;
    }
}

void TRdfRefresher::StartRefreshThread()
{
    if (FRunning)
        return;
    FRunning = true;
    if (FThread) {
        FThread->WaitFor();
        delete FThread;
    }
    FThread = new TRdfRefreshThread(FSources);
    FThread->Work = Work;
    connect(FThread, &TRdfRefreshThread::Refreshed, this, &TRdfRefresher::Done, Qt::QueuedConnection);
    FThread->Resume();
}

void TRdfRefresher::Done(bool copied)
{
    FRunning = false;
    emit Finished(copied);
}
