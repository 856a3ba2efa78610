#pragma once
// The send thread: one sign job (send, quick send, clock, information,
// snapshot, brightness record) on the sign of the link settings or on every
// sign of an address-book group, under the progress window.
//
// The job holds CurrentConnection's lease for its whole run (waiting for it
// cancellably, with a time-out) and frees only the links it made. Documents
// are reached only through ISendDocument, in calls synchronised with the
// user-interface thread; each file is made when it is its turn and sent at
// once, so that on a pipelined link making and sending overlap. A document
// and what it sent are marked sent only when every sign got them.
#include "foundation/docprotocol.h"
#include "signlink/signjob.h"

#include <QByteArray>
#include <QImage>
#include <QMutex>
#include <QStringList>
#include <functional>
#include <memory>

class IJobProgress;
class TCommunication;
class TSignRequests;

class TCommThread : public TSignJobThread {
    Q_OBJECT
public:
    enum TJob { jbQuickSend = 0, jbSend = 1, jbAdjustTime = 2, jbSignInfo = 3, jbSnapshot = 4, jbBrightness = 5 };
    // Created suspended; progress may be null (no window).
    TCommThread(int job, TLinkServices services, IJobProgress *progress);
    ~TCommThread() override;

    const int Job;
    // The active document for jobs 0 and 1.
    ISendDocument *Document = nullptr;

    // Results, read after the thread ended.
    QStringList InfoLines;
    QImage Snapshot;
    QByteArray BrightnessRecord;
    bool BrightnessValid = false;
    // Every sign the job was for got through it.
    bool Succeeded() const { return FSucceeded; }

protected:
    void Execute() override;

private:
    void RunJob();
    // One sign's job; false when it failed (the failure is shown or listed).
    bool RunSignJob(const TCommSign *sign);
    void DoSignWork(TSignRequests &requests);
    void SendDocument(TSignRequests &requests);
    bool FSomethingSent = false;
    bool FSucceeded = false;
    // The plan of a send and the files made for the first sign, reused for
    // the others.
    bool FPlanned = false;
    TSendPlan FPlan;
    QList<TSendFile> FMade;
    QByteArray FScript;
    bool FScriptMade = false;
};
