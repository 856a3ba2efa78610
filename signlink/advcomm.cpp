#include "signlink/advcomm.h"

#include "foundation/common.h"
#include "foundation/kqexception.h"
#include "foundation/kqstream.h"
#include "foundation/resstrings.h"
#include "signlink/comm.h"
#include "signlink/requests.h"

#include <QIODevice>
#include <algorithm>
#include <utility>

namespace {

// How long a waiter sleeps before it looks at the flags again (real ms).
constexpr unsigned long PollMs = 50;

std::exception_ptr UserBreak()
{
    return std::make_exception_ptr(Exception(LoadResString(SErrUserBreak)));
}

uint32_t readU32(TCommunication &link)
{
    uint8_t b[4];
    link.ReadBytes(b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint32_t blockLength(uint32_t size, uint32_t offset)
{
    return std::min<uint32_t>(TAdvCommThread::BlockSize, size - offset);
}

}  // namespace

TAdvCommThread::TAdvCommThread()
{
    Resume();
}

TAdvCommThread::~TAdvCommThread()
{
    Terminate();
    {
        QMutexLocker lock(&FMutex);
        FWorkPending = true;
        FChanged.wakeAll();
    }
    wait();
}

bool TAdvCommThread::Pipelined(const TCommunication &link)
{
    return link.ProtocolVersion >= 4 && !HalfDuplexMode.load();
}

void TAdvCommThread::Attach(TSignRequests &requests)
{
    requests.QueueWriteFile = [this, &requests](TKQFile &f) {
        return QueueWriteFile(requests.Link, f) ? TDelivery::Confirmed : TDelivery::Sent;
    };
    requests.QueueReadFile = [this, &requests](const QString &name, QIODevice &destination) {
        QueueReadFile(requests.Link, name, destination);
    };
    requests.WaitQueued = [this] { WaitTransfers(); };
}

int TAdvCommThread::FilesInFlight() const
{
    QMutexLocker lock(&FMutex);
    return MaxSlots - FFreeSlots;
}

int TAdvCommThread::QueuedRequests() const
{
    QMutexLocker lock(&FMutex);
    return int(FQueue.size());
}

// Queue and records -------------------------------------------------------------

void TAdvCommThread::WaitChange()
{
    FChanged.wait(&FMutex, PollMs);
}

std::shared_ptr<TAdvCommThread::TCommPacket> TAdvCommThread::NewPacket(TState state,
                                                                       const std::shared_ptr<TTransfer> &file,
                                                                       uint32_t handle, const QByteArray &arguments)
{
    static const char letters[] = {0, 'E', 'F', 'G', 'H'};
    auto p = std::make_shared<TCommPacket>();
    p->State = state;
    p->Handle = handle;
    p->FileInfo = file;
    p->PacketId = NextPacketId();
    p->Request = char(letters[state]) + U32Bytes(p->PacketId) + arguments;
    return p;
}

void TAdvCommThread::Append(const std::shared_ptr<TCommPacket> &packet)
{
    FQueue.push_back(packet);
    FWorkPending = true;
    FIdle = false;
    FChanged.wakeAll();
}

void TAdvCommThread::ResetLocked(std::exception_ptr reason)
{
    const bool dropping = !FQueue.empty() || !FOpenFiles.empty();
    for (const auto &p : FQueue)
        p->FileInfo->Dropped = true;
    if (dropping && reason && !FError)
        FError = reason;
    FQueue.clear();
    FOpenFiles.clear();
    FFreeSlots = MaxSlots;
    FIdle = true;
    ++FGeneration;
    FChanged.wakeAll();
}

void TAdvCommThread::ResetTransfers()
{
    QMutexLocker lock(&FMutex);
    ResetLocked();
}

void TAdvCommThread::Reset()
{
    qCDebug(lcLink) << "pipelined transfers reset";
    QMutexLocker lock(&FMutex);
    ResetLocked();
    FError = nullptr;
}

bool TAdvCommThread::Stopped() const
{
    return FLink && FLink->UserBreak();
}

bool TAdvCommThread::LockLocked(const QString &name)
{
    const QString key = Key(name);
    for (;;) {
        if (Refusing() || Terminated())
            return false;
        auto it = FOpenFiles.find(key);
        if (it == FOpenFiles.end() || it->second.LockCount == 0)
            break;
        WaitChange();
    }
    TOpenFileRecord &record = FOpenFiles[key];
    record.Name = name;
    record.LockCount = 1;
    record.Blocks = record.BlocksDone = 0;
    return true;
}

void TAdvCommThread::LockFile(const QString &name)
{
    QMutexLocker lock(&FMutex);
    LockLocked(name);
}

void TAdvCommThread::UnlockLocked(const QString &name)
{
    auto it = FOpenFiles.find(Key(name));
    if (it == FOpenFiles.end() || it->second.LockCount == 0)
        return;
    if (--it->second.LockCount == 0)
        FOpenFiles.erase(it);
    FChanged.wakeAll();
}

void TAdvCommThread::UnlockFile(const QString &name)
{
    QMutexLocker lock(&FMutex);
    UnlockLocked(name);
}

// Waits for a free slot, then for the name. Once a file was dropped or the
// job stopped, nothing more is queued: the files already in flight end
// first, so that the sign is left with none open, then the reason is raised.
void TAdvCommThread::TakeSlotAndLock(const QString &name)
{
    while (FFreeSlots == 0 && !Refusing() && !Terminated())
        WaitChange();
    if (FFreeSlots > 0) {
        --FFreeSlots;
        if (LockLocked(name))
            return;
        ++FFreeSlots;
    }
    WaitIdleLocked();
    RaiseRefusal();
}

void TAdvCommThread::AttachTransferLink(TCommunication &link)
{
    QMutexLocker lock(&FMutex);
    if (FLink != &link) {
        while (FInIo)
            WaitChange();
        FLink = &link;
    }
    if (!link.NoAck)
        link.SetNoAck();
}

void TAdvCommThread::DetachTransferLink()
{
    QMutexLocker lock(&FMutex);
    ResetLocked();
    while (FInIo)
        WaitChange();
    FLink = nullptr;
}

// The caller's side ------------------------------------------------------------

bool TAdvCommThread::QueueWriteFile(TCommunication &link, const TKQFile &file)
{
    auto transfer = std::make_shared<TTransfer>();
    transfer->File.AssignWithData(file);
    transfer->Direction = dirWrite;
    // Names the sign's way first: a name that cannot be sent fails here,
    // before a slot is taken.
    const QByteArray header = MakeFileHeader(transfer->File).HeaderBytes();
    const QString name = transfer->File.Name;
    AttachTransferLink(link);
    QMutexLocker lock(&FMutex);
    TakeSlotAndLock(name);
    Append(NewPacket(stOpen, transfer, 0, "W" + QByteArray(1, char(TKQDirEntry::HeaderSize)) + header));
    if (!name.startsWith(u'$'))
        return false;
    WaitIdleLocked();
    return transfer->Done;
}

void TAdvCommThread::QueueReadFile(TCommunication &link, const QString &name, QIODevice &destination)
{
    auto transfer = std::make_shared<TTransfer>();
    transfer->File.Name = name;
    transfer->Direction = dirRead;
    const QByteArray field = TSignRequests::NameField(name);
    AttachTransferLink(link);
    QMutexLocker lock(&FMutex);
    TakeSlotAndLock(name);
    Append(NewPacket(stOpen, transfer, 0, "R" + field));
    WaitIdleLocked();
    if (!transfer->Done)
        throw EKqappException(EKqappException::ecTimeout);
    const QByteArray data = transfer->Buffer;
    lock.unlock();
    if (destination.write(data) != data.size())
        throw Exception(destination.errorString());
}

void TAdvCommThread::WaitTransfers()
{
    QMutexLocker lock(&FMutex);
    if (HalfDuplexMode.load() || !FLink || FLink->ProtocolVersion < 4)
        return;
    WaitIdleLocked();
}

void TAdvCommThread::WaitIdleLocked()
{
    // A dropped file's close still runs, so that the sign's handle is freed.
    while (!FIdle && !Stopped() && !Terminated())
        WaitChange();
    if (Refusing() || Terminated())
        RaiseRefusal();
}

void TAdvCommThread::RaiseRefusal()
{
    // Told once: the caller's next request starts afresh.
    if (auto error = std::exchange(FError, nullptr))
        std::rethrow_exception(error);
    RaiseUserBreak();
}

// Drops one file: its requests leave the queue, and its handle is closed
// (the close reply then frees the slot and the name). The reason is what
// WaitTransfers raises.
void TAdvCommThread::Drop(const std::shared_ptr<TTransfer> &file, std::exception_ptr reason, uint32_t handle)
{
    file->Dropped = true;
    if (!FError)
        FError = reason;
    std::erase_if(FQueue, [&](const auto &p) { return p->FileInfo == file; });
    Append(NewPacket(stClose, file, handle, U32Bytes(handle)));
}

void TAdvCommThread::Finish(const TTransfer &file)
{
    // A reset dropped the file's record and slot already.
    if (FOpenFiles.count(Key(file.File.Name)) == 0)
        return;
    UnlockLocked(file.File.Name);
    FFreeSlots = std::min(MaxSlots, FFreeSlots + 1);
    FChanged.wakeAll();
}

// The worker -------------------------------------------------------------------

void TAdvCommThread::Execute()
{
    int batch = 0;
    // How many requests a batch sends. After a read failure only the oldest
    // request goes, alone, until it is answered: sent again with the whole
    // batch, it could fall on a lost frame every time on a line that loses
    // frames at a fixed period, while the sign refuses the blocks past its
    // gap, and the failures would run out. Each answer lets the batch grow
    // back by one.
    int batchLimit = MaxBatch;
    bool receiving = false;
    int failures = 0;
    uint64_t generation = 0;
    while (!Terminated()) {
        std::shared_ptr<TCommPacket> toSend;
        TCommunication *link = nullptr;
        {
            QMutexLocker lock(&FMutex);
            if (Stopped()) {
                ResetLocked(UserBreak());
                batch = 0;
                receiving = false;
            }
            if (receiving && generation != FGeneration) {
                batch = 0;
                receiving = false;
            }
            if (!receiving) {
                if (FQueue.empty() || !FLink) {
                    FIdle = true;
                    FChanged.wakeAll();
                    while (!FWorkPending && !Terminated())
                        WaitChange();
                    FWorkPending = false;
                    continue;
                }
                if (batch >= int(FQueue.size()))
                    batch = 0;
                toSend = FQueue[batch++];
                if (batch >= batchLimit || batch >= int(FQueue.size())) {
                    receiving = true;
                    generation = FGeneration;
                }
            }
            link = FLink;
            if (!link) {
                batch = 0;
                receiving = false;
                continue;
            }
            FInIo = true;
        }

        std::shared_ptr<TCommPacket> answered;
        bool again = false;
        bool readFailed = false;
        bool lowerVersion = false;
        try {
            if (toSend) {
                link->ClearTransmit();
                link->WriteBytes(toSend->Request.constData(), int32_t(toSend->Request.size()));
                link->SendData();
            } else {
                link->ClearReceive();
                const uint32_t id = readU32(*link);
                const uint32_t status = readU32(*link);
                {
                    QMutexLocker lock(&FMutex);
                    auto it = std::find_if(FQueue.begin(), FQueue.end(),
                                           [id](const auto &p) { return p->PacketId == id; });
                    if (it != FQueue.end())
                        answered = *it;
                }
                if (answered && status == 0) {
                    failures = 0;
                    batchLimit = std::min(MaxBatch, batchLimit + 1);
                    HandleReply(answered, *link);
                } else if (answered) {
                    again = SendAgainLater(*answered);
                    if (!again) {
                        failures = 0;
                        HandleRefusal(answered);
                    }
                }
            }
        } catch (const EKqappException &e) {
            readFailed = true;
            // A sign that answers at a lower version will never answer otherwise.
            lowerVersion = e.Code == EKqappException::ecProtocolUnmatched && link->PeerVersion < link->ProtocolVersion;
        } catch (const std::exception &) {
            readFailed = true;
        }

        QMutexLocker lock(&FMutex);
        FInIo = false;
        FChanged.wakeAll();
        if (readFailed) {
            batch = 0;
            batchLimit = 1;
            receiving = false;
            qCDebug(lcLink) << "pipelined read failed," << (lowerVersion ? "sign at a lower version" : "no reply")
                            << "- failure" << failures + 1 << "of" << MaxReadFailures;
            if (lowerVersion || ++failures >= MaxReadFailures) {
                qCDebug(lcLink) << "pipelined transfers fail, queue reset";
                // The failure ends what is queued; the next request tries the sign again.
                ResetLocked(std::make_exception_ptr(EKqappException(
                    lowerVersion ? EKqappException::ecProtocolUnmatched : EKqappException::ecTimeout)));
                failures = 0;
            }
            continue;
        }
        if (answered) {
            // Gone already when the file was dropped; it was answered all the same.
            if (!again)
                std::erase(FQueue, answered);
            if (--batch <= 0) {
                batch = 0;
                receiving = false;
            }
        }
    }
}

void TAdvCommThread::HandleReply(const std::shared_ptr<TCommPacket> &r, TCommunication &link)
{
    switch (r->State) {
    case stOpen: HandleOpenReply(r, link); break;
    case stClose: HandleCloseReply(r, link); break;
    default: HandleBlockReply(r, link); break;
    }
}

bool TAdvCommThread::SendAgainLater(TCommPacket &r)
{
    QMutexLocker lock(&FMutex);
    if (r.State != stWriteBlock || r.FileInfo->Dropped)
        return false;
    const bool pastAGap = std::any_of(FQueue.begin(), FQueue.end(), [&r](const auto &p) {
        return p->FileInfo == r.FileInfo && p->State == stWriteBlock && p->Offset < r.Offset;
    });
    if (!pastAGap)
        return false;
    // A new id: a sign may answer a repeated id with the answer it gave before.
    r.PacketId = NextPacketId();
    r.Request.replace(1, 4, U32Bytes(r.PacketId));
    return true;
}

void TAdvCommThread::HandleRefusal(const std::shared_ptr<TCommPacket> &r)
{
    TTransfer &t = *r->FileInfo;
    // The name: the refusal may be told while the job is at a later file.
    const auto reason = std::make_exception_ptr(
        Exception(TSignRequests::RefusalMessage(r->Request[0], t.Direction == dirRead, t.File.Name)));
    QMutexLocker lock(&FMutex);
    if (r->State == stReadBlock || r->State == stWriteBlock) {
        if (!t.Dropped)
            Drop(r->FileInfo, reason, r->Handle);
        return;
    }
    // A refused open or close leaves no handle to close.
    if (!t.Dropped) {
        t.Dropped = true;
        if (!FError)
            FError = reason;
    }
    Finish(t);
}

void TAdvCommThread::HandleOpenReply(const std::shared_ptr<TCommPacket> &r, TCommunication &link)
{
    const uint32_t handle = readU32(link);
    TTransfer &t = *r->FileInfo;
    std::exception_ptr refused;
    if (t.Direction == dirRead) {
        uint8_t n = 0;
        link.ReadBytes(&n, 1);
        QByteArray entryBytes(n, '\0');
        link.ReadBytes(entryBytes.data(), n);
        TBoundedReader reader(entryBytes);
        const TKQDirEntry entry = TKQDirEntry::Read(reader, n);
        // The size lies at bytes 20 to 23 of the entry: a shorter one has
        // none; a size above the cap is refused before anything is allocated.
        if (n < TKQDirEntry::MinSizedEntry)
            refused = std::make_exception_ptr(EKqappException(EKqappException::ecProtocolUnmatched));
        else if (entry.FileSize > TSignRequests::MaxFileSize)
            refused = std::make_exception_ptr(EKqappException(EKqappException::ecFileTooLarge));
        QMutexLocker lock(&FMutex);
        if (t.Dropped)
            return;
        if (!refused) {
            const QString name = t.File.Name;
            entry.ToFile(t.File);
            t.File.Name = name;
            t.Buffer = QByteArray(qsizetype(t.File.Size), '\0');
        }
    }
    QMutexLocker lock(&FMutex);
    if (t.Dropped)
        return;
    r->Handle = handle;
    if (refused) {
        Drop(r->FileInfo, refused, handle);
        return;
    }
    const uint32_t size = t.File.Size;
    int blocks = 0;
    for (uint32_t offset = 0; offset < size && !Terminated(); offset += BlockSize, ++blocks) {
        const uint32_t length = blockLength(size, offset);
        QByteArray arguments = U32Bytes(handle) + U32Bytes(offset) + U32Bytes(length);
        if (t.Direction == dirWrite)
            arguments += t.File.Data.mid(offset, length);
        auto block = NewPacket(t.Direction == dirRead ? stReadBlock : stWriteBlock, r->FileInfo, handle, arguments);
        block->Offset = offset;
        block->Length = length;
        Append(block);
    }
    auto record = FOpenFiles.find(Key(t.File.Name));
    if (record != FOpenFiles.end()) {
        record->second.Blocks = blocks;
        record->second.BlocksDone = 0;
    }
    if (size == 0)
        Append(NewPacket(stClose, r->FileInfo, handle, U32Bytes(handle)));
}

void TAdvCommThread::HandleBlockReply(const std::shared_ptr<TCommPacket> &r, TCommunication &link)
{
    TTransfer &t = *r->FileInfo;
    QByteArray data;
    bool malformed = false;
    if (t.Direction == dirRead) {
        const uint32_t length = readU32(link);
        if (length > MaxBlockReply)
            throw EKqappException(EKqappException::ecProtocolUnmatched);
        data = QByteArray(qsizetype(length), '\0');
        link.ReadBytes(data.data(), int32_t(length));
        // Only the block asked for is taken: anything else would leave a gap
        // or write past it.
        malformed = length != r->Length;
    }
    QMutexLocker lock(&FMutex);
    if (t.Dropped)
        return;
    if (malformed) {
        Drop(r->FileInfo, std::make_exception_ptr(EKqappException(EKqappException::ecProtocolUnmatched)), r->Handle);
        return;
    }
    if (t.Direction == dirRead && r->Offset + r->Length <= uint32_t(t.Buffer.size()))
        t.Buffer.replace(r->Offset, r->Length, data);
    auto record = FOpenFiles.find(Key(t.File.Name));
    if (record == FOpenFiles.end())
        return;
    TOpenFileRecord &rec = record->second;
    ++rec.BlocksDone;
    const int64_t blocks = rec.Blocks, done = rec.BlocksDone;
    if (done >= blocks)
        Append(NewPacket(stClose, r->FileInfo, r->Handle, U32Bytes(r->Handle)));
    lock.unlock();
    if (OnProgress) {
        QString text;
        if (!t.File.Name.startsWith(u'$'))
            text = LoadResString(SSendingFile).replace(QStringLiteral("%s"), t.File.Name);
        OnProgress(1, text, blocks, done);
    }
}

void TAdvCommThread::HandleCloseReply(const std::shared_ptr<TCommPacket> &r, TCommunication &link)
{
    TTransfer &t = *r->FileInfo;
    // A write's close answers the sign's frame counts, dropped file or not;
    // whether it was dropped is asked under the lock only, since a reset on
    // the job's thread may drop it meanwhile.
    if (t.Direction == dirWrite) {
        const uint32_t total = readU32(link);
        const uint32_t bad = readU32(link);
        SignFramesTotal = total;
        SignFramesBad = bad;
    }
    QMutexLocker lock(&FMutex);
    if (!t.Dropped)
        t.Done = true;
    Finish(t);
}
