#pragma once
// The pipelined file transfer of the packet protocol (version 4 and up, not
// half duplex): one worker thread sends the queued requests in batches of up
// to ten without waiting between them and matches the replies by request id;
// up to five files are in flight at a time, two files of one name never at
// once. Every other link transfers stop-and-wait through TSignRequests, and
// WaitTransfers returns at once for it.
//
// A stop of the job reaches the worker through the attached link's break: the
// worker drops the queue at its next turn and every waiter raises
// "User break.".
//
// Locking: FMutex guards the queue, the file records, the slots, the flags
// and the attached link; every waiter sleeps on FChanged and looks its state
// up again after waking, so a reset can drop anything without leaving a
// waiter behind.
#include "foundation/kqfile.h"
#include "platform/jobthread.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QWaitCondition>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>

class QIODevice;
class TCommunication;
class TSignRequests;

class TAdvCommThread : public TJobThread {
    Q_OBJECT
public:
    static constexpr int MaxSlots = 5;
    static constexpr int MaxBatch = 10;
    static constexpr int MaxReadFailures = 10;
    static constexpr int BlockSize = 512;
    // A block reply never carries more than this many bytes.
    static constexpr uint32_t MaxBlockReply = 4096;

    // Starts the worker at once; it runs until the object is destroyed.
    TAdvCommThread();
    ~TAdvCommThread() override;

    // Progress of the running transfer: state 1, the text, blocks in all and done.
    // Called on the worker thread.
    std::function<void(int state, const QString &text, int64_t maximum, int64_t position)> OnProgress;
    // Whether transfers on link go through the worker.
    static bool Pipelined(const TCommunication &link);
    // Makes requests' file transfers pipelined when its link is.
    void Attach(TSignRequests &requests);

    // The link the worker talks through from now on (no acknowledgements);
    // a change waits until the worker no longer uses the last one.
    void AttachTransferLink(TCommunication &link);
    // Drops everything queued and waits until the worker no longer uses the
    // link; the link may then be freed.
    void DetachTransferLink();
    // Queues the upload of file; returns at once, except for "$" names,
    // which wait like WaitTransfers. True when the sign confirmed the file
    // already (a "$" name). Nothing is queued while a dropped file's reason
    // is untold or after a stop: the files in flight end, then the reason
    // is raised instead, so that a refused file stops the job's later ones.
    bool QueueWriteFile(TCommunication &link, const TKQFile &file);
    // Downloads a sign file into destination, waiting for the end.
    void QueueReadFile(TCommunication &link, const QString &name, QIODevice &destination);
    // Waits until the queue is empty. Raises the first reason a file was
    // dropped since the last call that raised one: the worker's failure
    // ("Communication timeout." after 10 read failures in a row, "Protocol
    // unmatched..." for a sign at a lower version), the sign's refusal of a
    // request, a malformed reply; or "User break." after a stop. A reason is
    // raised once; the requests after it reach the sign again.
    void WaitTransfers();
    void LockFile(const QString &name);
    void UnlockFile(const QString &name);
    void ResetTransfers();
    // At the start of every sign job: ResetTransfers, then forgets why files were dropped.
    void Reset();

    // For tests: files in flight and requests queued.
    int FilesInFlight() const;
    int QueuedRequests() const;

protected:
    void Execute() override;

private:
    enum TState : uint8_t { stOpen = 1, stClose = 2, stReadBlock = 3, stWriteBlock = 4 };
    enum TDirection : uint8_t { dirWrite = 0, dirRead = 1 };

    // One file in flight, shared by its requests and, for a read, the caller.
    struct TTransfer {
        TKQFile File;       // name, attribute, time, size; the data of a write
        TDirection Direction = dirWrite;
        QByteArray Buffer;  // the data of a read
        bool Done = false;
        bool Dropped = false;
    };
    struct TCommPacket {
        uint32_t Handle = 0;
        uint32_t PacketId = 0;
        TState State = stOpen;
        QByteArray Request;
        std::shared_ptr<TTransfer> FileInfo;
        uint32_t Offset = 0;
        uint32_t Length = 0;
    };
    struct TOpenFileRecord {
        int LockCount = 0;
        QString Name;
        int Blocks = 0;
        int BlocksDone = 0;
    };

    // All with FMutex held.
    std::shared_ptr<TCommPacket> NewPacket(TState state, const std::shared_ptr<TTransfer> &file, uint32_t handle,
                                           const QByteArray &arguments);
    void Append(const std::shared_ptr<TCommPacket> &packet);
    void ResetLocked(std::exception_ptr reason = nullptr);
    void Drop(const std::shared_ptr<TTransfer> &file, std::exception_ptr reason, uint32_t handle);
    // Frees the slot and the name of a file whose handle is closed or was never opened.
    void Finish(const TTransfer &file);
    void WaitChange();
    // Waits until the queue is empty, then raises as WaitTransfers does.
    void WaitIdleLocked();
    // Raises (and forgets) the reason a file was dropped, or a stop.
    [[noreturn]] void RaiseRefusal();
    void TakeSlotAndLock(const QString &name);
    bool LockLocked(const QString &name);
    // The attached link's job was stopped.
    bool Stopped() const;
    bool Refusing() const { return FError || Stopped(); }
    static QString Key(const QString &name) { return name.toLower(); }
    void UnlockLocked(const QString &name);

    // The worker's reply handlers; they read the rest of a reply with status
    // 0 from link and raise on a malformed one. A request the sign refused
    // (status not 0) ends its file with the request's message, unless it is
    // sent again later (SendAgainLater).
    void HandleReply(const std::shared_ptr<TCommPacket> &r, TCommunication &link);
    void HandleOpenReply(const std::shared_ptr<TCommPacket> &r, TCommunication &link);
    void HandleBlockReply(const std::shared_ptr<TCommPacket> &r, TCommunication &link);
    void HandleCloseReply(const std::shared_ptr<TCommPacket> &r, TCommunication &link);
    void HandleRefusal(const std::shared_ptr<TCommPacket> &r);
    // A write block refused while an earlier block of its file is still
    // unanswered (lost on the way, or its reply lost): a sign may refuse a
    // block past such a gap, so the block stays queued, under a new id, and
    // goes again after the gap is filled. False for a refusal that stands.
    bool SendAgainLater(TCommPacket &r);

    mutable QMutex FMutex;
    QWaitCondition FChanged;
    std::deque<std::shared_ptr<TCommPacket>> FQueue;
    std::map<QString, TOpenFileRecord> FOpenFiles;
    int FFreeSlots = MaxSlots;
    bool FWorkPending = false;
    bool FIdle = false;
    // Why queued files were dropped (the worker's failure, cancel, a refusal),
    // until a caller has been told.
    std::exception_ptr FError;
    // Counts resets, so that the worker knows a batch it waits on is gone.
    uint64_t FGeneration = 0;
    // The worker uses the link only through the copy it takes under FMutex,
    // with FInIo set; the link changes only while FInIo is clear.
    TCommunication *FLink = nullptr;
    bool FInIo = false;
};
