#pragma once
// The send thread: one sign job (send, quick send, clock, information,
// snapshot, brightness record) on the sign of the link settings or on every
// sign of an address-book group, under the progress window.
//
// The job holds CurrentConnection's lease for its whole run (waiting for it
// cancellably, with a time-out) and frees only the links it made. Documents
// are reached only through ISendDocument, in calls synchronised with the
// user-interface thread. Every file of a send is made before any sign is
// reached, so that a file that cannot be made stops the job before a sign
// is cleared; the files wait in the temporary folder, not in memory. A
// document and what it sent are marked sent only when every sign got them.
#include "foundation/docprotocol.h"
#include "signlink/sendspool.h"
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
    // Jobs 0 and 1: plans the send and makes its files and script; false
    // when one cannot be made (the failure is shown).
    bool MakeSendFiles();
    void DoSignWork(TSignRequests &requests);
    void SendDocument(TSignRequests &requests);
    bool FSomethingSent = false;
    bool FSucceeded = false;
    // The plan of a send and its files, made once for every sign.
    bool FPlanned = false;
    TSendPlan FPlan;
    TSendSpool FFiles;
    QByteArray FScript;
};
