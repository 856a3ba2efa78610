// The pipelined transfer against the simulated sign at version 4 in memory
// (virtual time): slots, per-name locks, "$" files waiting, replies out of
// order, lost replies, time-outs, requests the sign refuses, a sign at a
// lower version and cancel; and the stop-and-wait path that other links take
// through the same calls.
#include "foundation/common.h"
#include "foundation/kqexception.h"
#include "platform/clock.h"
#include "signlink/advcomm.h"
#include "signlink/comm.h"
#include "signlink/requests.h"
#include "tests/signlink/linkfixture.h"
#include "tests/support/sim/memlink.h"
#include "tests/support/sim/simrequests.h"

#include <QBuffer>
#include <gtest/gtest.h>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

using linkfixture::codeOf;
using linkfixture::eventually;
using linkfixture::messageOf;
using linkfixture::setProtocol;
using sim::TRequestFault;
using sim::TSimRequestServer;
using sim::TSimSign;

namespace {

using namespace std::chrono_literals;

// Builds test data whose bytes depend on the position and the seed, so files of different seeds
// differ and a block landing in the wrong place shows up. The i / 251 term shifts the sequence
// every 251 bytes, so it does not simply repeat every 256 bytes. Example: pattern(3, 1) is 13, 20,
// 27.
QByteArray pattern(int size, int seed = 0)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed * 13 + i / 251) & 0xFF);
    return b;
}

// Wraps data as a file to queue. Only names starting with '$' (such as "$CMD$" or "$CFG$") get
// KeepName. The tests look the other names up on the sign in lower case, so "Same.TXT" is later
// found as "same.txt".
TKQFile fileOf(const QString &name, const QByteArray &data)
{
    TKQFile f;
    f.Name = name;
    f.KeepName = name.startsWith(u'$');
    f.Size = uint32_t(data.size());
    f.Data = data;
    return f;
}

// The memory link with a gate: while it is shut, the worker's first write
// waits, so that a test can see what queues up behind it.
class GatedLink : public sim::TSimMemoryLink {
public:
    using TSimMemoryLink::TSimMemoryLink;
    // Every write blocks while the gate is shut. The worker therefore stalls on its first send,
    // and the test can count what piles up behind it before calling OpenGate.
    void Write(const void *buffer, int32_t count) override
    {
        {
            std::unique_lock lock(FGateMutex);
            // The predicate form rechecks FOpen after each wake-up, so a spurious wake-up cannot
            // let a write through while the gate is shut.
            FGateChanged.wait(lock, [this] { return FOpen; });
        }
        TSimMemoryLink::Write(buffer, count);
    }
    void ShutGate() { SetGate(false); }
    void OpenGate() { SetGate(true); }

private:
    // Changes the flag under the same mutex the writer waits on, then wakes every waiter. Without
    // the lock, a writer could check FOpen just before it changes and then miss the notification.
    void SetGate(bool open)
    {
        std::lock_guard lock(FGateMutex);
        FOpen = open;
        FGateChanged.notify_all();
    }
    std::mutex FGateMutex;
    std::condition_variable FGateChanged;
    // Starts open so that link.Open in the fixture's constructor, and tests that never touch the
    // gate, write freely.
    bool FOpen = true;
};

class AdvCommTest : public ::testing::Test {
protected:
    // The version sets both the simulated sign and the protocol setting. Members are built in
    // declaration order, so the virtual clock is installed before the sign exists. The link is
    // opened before the worker is attached to the requests.
    explicit AdvCommTest(int version = 4) : sign(version), server(sign), link(sign), requests(link)
    {
        HalfDuplexMode = false;
        setProtocol(version);
        link.Open(true);
        worker.Attach(requests);
    }
    ~AdvCommTest() override
    {
        link.OpenGate();  // never leave the worker stuck at the gate
        // Detaches the worker before the link and requests it uses are destroyed, since the
        // members go in reverse order after this body. HalfDuplexMode is then put back to true.
        worker.DetachTransferLink();
        HalfDuplexMode = true;
    }
    // A missing file yields the marker "<missing>" rather than an empty array. This way a file
    // that never arrived cannot equal the empty data expected for empty.txt or none.txt.
    QByteArray stored(const QByteArray &name)
    {
        auto lock = sign.Lock();
        auto it = server.Files.find(name);
        return it == server.Files.end() ? QByteArray("<missing>") : it->second.Data;
    }
    // Whether a call running on another thread is still waiting after a while.
    static bool stillWaiting(std::future<void> &call) { return call.wait_for(100ms) == std::future_status::timeout; }

    TVirtualClock clock;
    // Keeps the virtual clock in force for the whole fixture, so time-outs pass in virtual time.
    TScopedClock scoped{clock};
    TSimSign sign;
    TSimRequestServer server;
    GatedLink link;
    TSignRequests requests;
    TAdvCommThread worker;
};

// The same fixture at version 3, where requests are sent one at a time instead of pipelined
// through the worker.
class StopAndWaitTest : public AdvCommTest {
protected:
    StopAndWaitTest() : AdvCommTest(3) {}
};

}  // namespace

// With the gate shut, five files fill the five slots. The sixth call must block until a slot
// frees, so it runs on another thread. MaxOpenHandles of 5 confirms the sign never held more than
// five files open at once.
TEST_F(AdvCommTest, SixthFileWaitsForASlotAndAllSixArrive)
{
    link.ShutGate();
    for (int i = 0; i < 5; ++i)
        worker.QueueWriteFile(link, fileOf(QString("f%1.bin").arg(i), pattern(1300, i)));
    EXPECT_EQ(worker.FilesInFlight(), 5);
    auto sixth = std::async(std::launch::async, [&] { worker.QueueWriteFile(link, fileOf("f5.bin", pattern(700, 5))); });
    EXPECT_TRUE(stillWaiting(sixth));
    link.OpenGate();
    sixth.get();
    worker.WaitTransfers();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(stored(QString("f%1.bin").arg(i).toLatin1()), pattern(i == 5 ? 700 : 1300, i)) << i;
    auto lock = sign.Lock();
    EXPECT_EQ(server.MaxOpenHandles, 5);
    EXPECT_EQ(server.OpenHandles(), 0);
    EXPECT_EQ(server.CrcMismatches, 0);
    EXPECT_EQ(worker.FilesInFlight(), 0);
}

// The two names differ only in case, so they take the same per-name lock. In the request letters,
// E opens, H writes a block and F closes. "EHHFEHF" is two blocks of the 600-byte file, its close,
// then the 40-byte file.
TEST_F(AdvCommTest, TheSameNameTwiceGoesOneAfterTheOther)
{
    link.ShutGate();
    worker.QueueWriteFile(link, fileOf("Same.TXT", pattern(600, 1)));
    auto second = std::async(std::launch::async, [&] { worker.QueueWriteFile(link, fileOf("same.txt", pattern(40, 2))); });
    EXPECT_TRUE(stillWaiting(second));
    link.OpenGate();
    second.get();
    worker.WaitTransfers();
    EXPECT_EQ(stored("same.txt"), pattern(40, 2));
    auto lock = sign.Lock();
    // The second open only after the first close.
    EXPECT_EQ(server.Requests, "EHHFEHF");
    EXPECT_EQ(server.MaxOpenHandles, 1);
}

// No WaitTransfers is called. The "$" file returns only once the queue is empty, so big.bin is
// already whole and the command has reached the sign when it returns.
TEST_F(AdvCommTest, DollarFileReturnsOnlyWhenTheQueueIsEmpty)
{
    worker.QueueWriteFile(link, fileOf("big.bin", pattern(5000)));
    worker.QueueWriteFile(link, fileOf("$CMD$", "run "));
    EXPECT_EQ(worker.QueuedRequests(), 0);
    EXPECT_EQ(stored("big.bin"), pattern(5000));
    auto lock = sign.Lock();
    EXPECT_EQ(server.Commands, QList<QByteArray>({"run "}));
}

// Ten replies are delivered out of order and two are dropped. RepeatedRequests above zero shows
// that lost replies are recovered by resending, and the CRC count shows no block was stored
// wrongly.
TEST_F(AdvCommTest, RepliesOutOfOrderAndLostRepliesStillGiveWholeFiles)
{
    server.AddFault(TRequestFault::Reorder, 10);
    server.AddFault(TRequestFault::NoReply, 2);
    for (int i = 0; i < 3; ++i)
        worker.QueueWriteFile(link, fileOf(QString("r%1.bin").arg(i), pattern(2100, i)));
    worker.WaitTransfers();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(stored(QString("r%1.bin").arg(i).toLatin1()), pattern(2100, i));
    auto lock = sign.Lock();
    EXPECT_GT(server.RepeatedRequests, 0);  // the batch with the lost reply went again
    EXPECT_EQ(server.CrcMismatches, 0);
    EXPECT_EQ(server.OpenHandles(), 0);
}

// Reset clears what the previous case left in the worker. Reorder needs two replies to swap, so it
// gets a count of 2; the other faults get 1. A failed read must leave the output buffer empty and
// the handle closed.
TEST_F(AdvCommTest, ReadsComeBackWholeAndBadReadsFailWithoutHanging)
{
    server.Store("pic.bmp", pattern(1300, 3));
    server.Store("empty.txt", QByteArray());
    struct Case {
        const char *name;
        TRequestFault fault;
        int code;  // -1: the file arrives
    };
    const Case cases[] = {
        {"pic.bmp", TRequestFault::Reorder, -1},
        {"empty.txt", TRequestFault::StaleId, -1},
        {"pic.bmp", TRequestFault::HugeSize, EKqappException::ecFileTooLarge},
        {"pic.bmp", TRequestFault::ShortEntry, EKqappException::ecProtocolUnmatched},
        {"pic.bmp", TRequestFault::LongBlock, EKqappException::ecProtocolUnmatched},
        {"pic.bmp", TRequestFault::ShortBlock, EKqappException::ecProtocolUnmatched},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        worker.Reset();
        server.AddFault(c.fault, c.fault == TRequestFault::Reorder ? 2 : 1);
        QBuffer out;
        out.open(QIODevice::ReadWrite);
        EXPECT_EQ(codeOf([&] { requests.GetFile(c.name, out); }), c.code);
        if (c.code < 0) {
            EXPECT_EQ(out.data(), stored(c.name));
        } else {
            EXPECT_TRUE(out.data().isEmpty());
        }
        worker.Reset();
        // Even a dropped file's handle is closed, and the next read works.
        QBuffer again;
        again.open(QIODevice::ReadWrite);
        requests.GetFile("pic.bmp", again);
        EXPECT_EQ(again.data(), pattern(1300, 3));
        auto lock = sign.Lock();
        EXPECT_EQ(server.OpenHandles(), 0);
    }
}

// A file with no bytes still sends an open and a close, "EF", with no block in between.
TEST_F(AdvCommTest, AFileOfNoBytesIsOpenedAndClosed)
{
    worker.QueueWriteFile(link, fileOf("none.txt", QByteArray()));
    worker.WaitTransfers();
    EXPECT_EQ(stored("none.txt"), QByteArray());
    auto lock = sign.Lock();
    EXPECT_EQ(server.Requests, "EF");
}

// The sign stays silent for 1000 requests. The gate holds all three files so they are queued
// together, and all three fail together after exactly MaxReadFailures time-outs.
TEST_F(AdvCommTest, TenTimeoutsInARowFailTheQueuedRequestsWithCode4AndLeaveNothingBehind)
{
    server.AddFault(TRequestFault::NoReply, 1000);
    // All three are queued before the worker sends anything.
    link.ShutGate();
    for (int i = 0; i < 3; ++i)
        worker.QueueWriteFile(link, fileOf(QString("t%1.bin").arg(i), pattern(900)));
    link.OpenGate();
    EXPECT_EQ(codeOf([&] { worker.WaitTransfers(); }), EKqappException::ecTimeout);
    EXPECT_EQ(link.ReadTimeouts, TAdvCommThread::MaxReadFailures);
    EXPECT_EQ(worker.QueuedRequests(), 0);
    EXPECT_EQ(worker.FilesInFlight(), 0);
    // Each later request tries the sign again and fails alike while it stays silent.
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    TKQFile later = fileOf("later.bin", pattern(10));
    // Each call must spend its own MaxReadFailures time-outs and leave the queue empty. A failed
    // job therefore leaves no state that makes the next request fail at once.
    const std::pair<const char *, std::function<void()>> calls[] = {
        {"PutFile", [&] {
             requests.PutFile(later);
             worker.WaitTransfers();
         }},
        {"ClearSignMemory", [&] { requests.ClearSignMemory(); }},
        {"SetSignTime", [&] { requests.SetSignTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))); }},
        {"ReadSignInfo", [&] { requests.ReadSignInfo(); }},
        {"ReadBrightness", [&] { requests.ReadBrightness(); }},
        {"GetFile $ROOT$", [&] { requests.GetFile("$ROOT$", out); }},
    };
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        const int timeouts = link.ReadTimeouts;
        EXPECT_EQ(codeOf(call), EKqappException::ecTimeout);
        EXPECT_EQ(link.ReadTimeouts - timeouts, TAdvCommThread::MaxReadFailures);
        EXPECT_EQ(worker.QueuedRequests(), 0);
    }
    EXPECT_TRUE(out.data().isEmpty());

    // The sign answers again: the next request goes through, no reset needed.
    {
        auto lock = sign.Lock();
        // Adds the negative of the remaining NoReply count, which brings it to zero so the sign
        // answers again. This is done under the sign's lock because the worker reads the server's
        // state concurrently.
        server.AddFault(TRequestFault::NoReply, -server.FaultsLeft(TRequestFault::NoReply));
    }
    worker.QueueWriteFile(link, fileOf("later.bin", pattern(10)));
    worker.WaitTransfers();
    EXPECT_EQ(stored("later.bin"), pattern(10));
}

// Refusals here are the sign's answers, not silence. A missing file or a full disk fails only that
// one request, and the information, time and file requests around it still go through.
TEST_F(AdvCommTest, ARefusalEndsOnlyItsOwnRequest)
{
    QBuffer missing;
    missing.open(QIODevice::ReadWrite);
    EXPECT_EQ(messageOf([&] { requests.GetFile("missing.txt", missing); }), "missing.txt: Failed to open file.");
    EXPECT_TRUE(requests.ReadSignInfo().contains("OS=KQOS v1.52"));
    EXPECT_EQ(requests.SetSignTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))), TDelivery::Confirmed);
    TKQFile after = fileOf("after.bin", pattern(900, 1));
    requests.PutFile(after);
    worker.WaitTransfers();
    EXPECT_EQ(stored("after.bin"), pattern(900, 1));

    // A file the sign has no room for, then files that fit.
    {
        auto lock = sign.Lock();
        // after.bin already takes 900 bytes, leaving 4000. The 5000-byte big.bin is refused at
        // create, while six 600-byte files (3600 bytes) fit.
        server.DiskTotal = 900 + 4000;
    }
    TKQFile big = fileOf("big.bin", pattern(5000, 2));
    EXPECT_EQ(messageOf([&] {
                  requests.PutFile(big);
                  worker.WaitTransfers();
              }),
              "big.bin: Fail to create file.");
    for (int i = 0; i < 6; ++i) {
        TKQFile small = fileOf(QString("s%1.bin").arg(i), pattern(600, i));
        requests.PutFile(small);
    }
    worker.WaitTransfers();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(stored(QString("s%1.bin").arg(i).toLatin1()), pattern(600, i)) << i;
    EXPECT_EQ(stored("big.bin"), "<missing>");
    auto lock = sign.Lock();
    EXPECT_EQ(server.OpenHandles(), 0);
}

// BadStatus refuses the first request with the given letter. A zero letter instead reads a file
// the sign does not have, which gives status 2.
TEST_F(AdvCommTest, ARefusedRequestEndsItsFileWithThePacketProtocolsMessage)
{
    server.Store("pic.bmp", pattern(1300, 3));
    struct Case {
        const char *what;
        char letter;  // the request the sign refuses (status 1); 0: a read of a missing file (status 2)
        bool read;
        QString message;
    };
    const Case cases[] = {
        {"missing file", 0, true, "missing.txt: Failed to open file."},
        {"open for writing", 'E', false, "new.bin: Fail to create file."},
        {"write block", 'H', false, "new.bin: Fail to write file."},
        {"read block", 'G', true, "pic.bmp: Fail to read file."},
        {"close", 'F', false, "new.bin: Fail to close file."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        worker.Reset();
        if (c.letter)
            server.AddFault(TRequestFault::BadStatus, 1, c.letter);
        const int timeouts = link.ReadTimeouts;
        QBuffer out;
        out.open(QIODevice::ReadWrite);
        TKQFile f = fileOf("new.bin", pattern(1300));
        EXPECT_EQ(messageOf([&] {
                      if (c.read) {
                          requests.GetFile(c.letter ? "pic.bmp" : "missing.txt", out);
                      } else {
                          requests.PutFile(f);
                          worker.WaitTransfers();
                      }
                  }),
                  c.message);
        // The sign's answer counts, not ten time-outs (the replies to a dropped
        // file's blocks may cost one).
        EXPECT_LE(link.ReadTimeouts - timeouts, c.letter ? 1 : 0);
        EXPECT_EQ(worker.FilesInFlight(), 0);
        auto lock = sign.Lock();
        EXPECT_EQ(server.OpenHandles(), 0);
    }
}

// Three files in flight together, the sign refuses the second: the refusal
// names that file, whichever call tells it, and no file after it is queued
// until it has been told; the files after that go as ever.
TEST_F(AdvCommTest, ARefusalNamesTheRefusedFileAndStopsTheFilesQueuedAfterIt)
{
    // The second file is refused at each of the three stages: create, block write and close.
    const std::pair<char, QString> refusals[] = {{'E', "two.bin: Fail to create file."},
                                                  {'H', "two.bin: Fail to write file."},
                                                  {'F', "two.bin: Fail to close file."}};
    for (const auto &[letter, message] : refusals) {
        SCOPED_TRACE(letter);
        worker.Reset();
        {
            auto lock = sign.Lock();
            server.Files.clear();
        }
        // The fault is bound to "two.bin", so one.txt and three.dat, in flight alongside it, are
        // stored whole.
        server.AddFault(TRequestFault::BadStatus, 1, letter, "two.bin");
        link.ShutGate();
        for (const char *name : {"one.txt", "two.bin", "three.dat"})
            worker.QueueWriteFile(link, fileOf(name, pattern(1300)));
        link.OpenGate();
        // Told once, by the wait; the sign holds the others whole.
        EXPECT_EQ(messageOf([&] { worker.WaitTransfers(); }).toStdString(), message.toStdString());
        EXPECT_EQ(stored("one.txt"), pattern(1300));
        EXPECT_EQ(stored("two.bin"), "<missing>");
        EXPECT_EQ(stored("three.dat"), pattern(1300));

        // Refused while nothing waits: the next write tells it, against the
        // refused file, and is not sent.
        server.AddFault(TRequestFault::BadStatus, 1, letter, "two.bin");
        worker.QueueWriteFile(link, fileOf("two.bin", pattern(1300)));
        ASSERT_TRUE(eventually([&] { return worker.FilesInFlight() == 0; }));
        EXPECT_EQ(messageOf([&] { worker.QueueWriteFile(link, fileOf("four.txt", pattern(100))); }).toStdString(),
                  message.toStdString());
        worker.WaitTransfers();
        EXPECT_EQ(stored("four.txt"), "<missing>");
        worker.QueueWriteFile(link, fileOf("four.txt", pattern(100)));
        worker.WaitTransfers();
        EXPECT_EQ(stored("four.txt"), pattern(100));
        auto lock = sign.Lock();
        EXPECT_EQ(server.OpenHandles(), 0);
    }
}

// The lower version makes the sign's answers fail as protocol unmatched. No time-out is counted,
// so the mismatch is recognised from the replies rather than waited out.
TEST_F(AdvCommTest, ASignAtALowerVersionFailsEveryRequestWithProtocolUnmatched)
{
    sign.AddFault(sim::TFault::LowerVersion, 1000);
    TKQFile f = fileOf("a.bin", pattern(100));
    EXPECT_EQ(codeOf([&] {
                  requests.PutFile(f);
                  worker.WaitTransfers();
              }),
              EKqappException::ecProtocolUnmatched);
    EXPECT_EQ(link.ReadTimeouts, 0);
    EXPECT_EQ(codeOf([&] { requests.ClearSignMemory(); }), EKqappException::ecProtocolUnmatched);
}

// The break is set before the gate opens, so the worker meets it on its first turn. Both the
// blocked sixth call and the wait report "User break." After that, nothing is queued.
TEST_F(AdvCommTest, CancelDropsTheQueueAndFreesEverySlot)
{
    link.ShutGate();
    for (int i = 0; i < 5; ++i)
        worker.QueueWriteFile(link, fileOf(QString("c%1.bin").arg(i), pattern(3000, i)));
    auto sixth = std::async(std::launch::async, [&] { worker.QueueWriteFile(link, fileOf("c5.bin", pattern(10))); });
    EXPECT_TRUE(stillWaiting(sixth));
    link.SetUserBreak();  // the job's stop
    link.OpenGate();
    // It gives up: nothing more is queued after a cancel.
    EXPECT_EQ(messageOf([&] { sixth.get(); }), "User break.");
    EXPECT_EQ(messageOf([&] { worker.WaitTransfers(); }), "User break.");
    // The worker drops the queue at its next turn.
    EXPECT_TRUE(eventually([&] { return worker.QueuedRequests() == 0; }));
    EXPECT_EQ(worker.FilesInFlight(), 0);

    // The next job brings its own stop.
    link.SetBreak(nullptr);
    worker.Reset();
    EXPECT_NO_THROW(worker.WaitTransfers());
    for (int i = 0; i < 5; ++i)
        worker.QueueWriteFile(link, fileOf(QString("d%1.bin").arg(i), pattern(100, i)));
    worker.WaitTransfers();
    EXPECT_EQ(stored("d4.bin"), pattern(100, 4));
}

// OnProgress is called from the worker thread, hence the mutex. The 1100-byte P.TXT reports steps
// 1 to 3 of 3 under its lower-case name, and "$CFG$" reports one step with no text. The callback
// can be cleared right after because the "$" file returns only when the queue is empty.
TEST_F(AdvCommTest, ProgressCountsBlocksOfTheRunningFile)
{
    QStringList texts;
    QList<std::pair<int64_t, int64_t>> steps;
    std::mutex m;
    worker.OnProgress = [&](int state, const QString &text, int64_t maximum, int64_t position) {
        std::lock_guard lock(m);
        EXPECT_EQ(state, 1);
        texts.append(text);
        steps.append({position, maximum});
    };
    worker.QueueWriteFile(link, fileOf("P.TXT", pattern(1100)));
    worker.QueueWriteFile(link, fileOf("$CFG$", "x"));
    worker.OnProgress = nullptr;
    using P = std::pair<int64_t, int64_t>;
    EXPECT_EQ(steps, QList<P>({{1, 3}, {2, 3}, {3, 3}, {1, 1}}));
    EXPECT_EQ(texts, QStringList({"sending file p.txt...", "sending file p.txt...", "sending file p.txt...", ""}));
}

// PutFile only queues, so it reports Sent. The "$" PutData waits for its close reply and reports
// Confirmed. Because the queue is empty by then, via.requests is already stored and can be read
// back at once.
TEST_F(AdvCommTest, RequestsOnAVersion4LinkGoThroughTheWorker)
{
    TKQFile f = fileOf("Via.Requests", pattern(700));
    // Queued: sent, but not confirmed before its close reply came.
    EXPECT_EQ(requests.PutFile(f), TDelivery::Sent);
    // A "$" file waits for its close reply.
    EXPECT_EQ(requests.PutData("$CMD$", QByteArray("run ")), TDelivery::Confirmed);
    EXPECT_EQ(stored("via.requests"), pattern(700));
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    requests.GetFile("via.requests", out);
    EXPECT_EQ(out.data(), pattern(700));
}

// At version 3, PutFile completes the transfer itself. Attaching the transfer link afterwards
// leaves nothing to wait for. "EHHHFEGGGF" is the 1300-byte write in three H blocks, then the read
// back in three G blocks.
TEST_F(StopAndWaitTest, OtherVersionsTransferStopAndWaitAndWaitTransfersReturnsAtOnce)
{
    TKQFile f = fileOf("a.bin", pattern(1300));
    requests.PutFile(f);
    worker.AttachTransferLink(link);
    EXPECT_NO_THROW(worker.WaitTransfers());
    EXPECT_EQ(stored("a.bin"), pattern(1300));
    EXPECT_EQ(worker.QueuedRequests(), 0);
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    requests.GetFile("a.bin", out);
    EXPECT_EQ(out.data(), pattern(1300));
    auto lock = sign.Lock();
    EXPECT_EQ(server.Requests, "EHHHFEGGGF");
}
