// The send thread against simulated signs in memory (virtual time): a
// three-page send, an unchanged quick send, a group with one failing sign,
// cancel at "Connecting...", jobs 2 to 5 on a group's first sign only, a group
// that names nobody, the wait for a link another job holds, the pipelined
// path, the sign's snapshot with a damaged size, and a session broken off by
// a dropped connection or a sign that restarts.
#include "foundation/common.h"
#include "foundation/kqexception.h"
#include "platform/clock.h"
#include "signlink/commthread.h"
#include "signlink/jobprogress.h"
#include "signlink/modem.h"
#include "signlink/requests.h"
#include "tests/signlink/linkfixture.h"
#include "tests/support/sim/jobrecorder.h"
#include "tests/support/sim/memlink.h"
#include "tests/support/sim/servedsign.h"
#include "tests/support/sim/simmodem.h"
#include "tests/support/sim/simrunner.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <utility>

using linkfixture::setProtocol;
using sim::TServedSign;
using sim::TSimMemoryLink;

namespace {

using Progress = sim::TJobRecorder;

// Waits until ready() holds, with a generous bound for a busy machine.
bool waitUntil(const std::function<bool()> &ready)
{
    const QDeadlineTimer bound(60000);
    while (!ready()) {
        if (bound.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

// A text-like document: pages made on demand, a sent flag. Given names, its
// files are named so instead (a schedule's pictures among its pages).
struct TestDocument : ISendDocument {
    explicit TestDocument(int pages) : Pages(pages) {}
    explicit TestDocument(const QStringList &names) : Pages(int(names.size())), Names(names) {}
    int Pages;
    QStringList Names;
    bool Sent = false;
    int Made = 0;
    bool Paused = false;
    // The file that cannot be made (-1: none).
    int FailAt = -1;
    QByteArray Page(int i) const { return "page " + QByteArray::number(i) + QByteArray(700 * (i + 1), char('a' + i)); }
    QString Name(int i) const { return Names.isEmpty() ? QStringLiteral("%1.emb").arg(i, 4, 10, QLatin1Char('0')) : Names[i]; }
    TSendPlan PlanSend(bool full) override
    {
        TSendPlan plan;
        if (full || !Sent) {
            for (int i = 0; i < Pages; ++i)
                plan.Files.append(Name(i));
            plan.Script = true;
            plan.SomethingSent = true;
        }
        return plan;
    }
    TSendFile MakeSendFile(int index) override
    {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        ++Made;
        if (index == FailAt)
            throw Exception(QStringLiteral("Page %1 cannot be made.").arg(index));
        return {Name(index), Page(index), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9))};
    }
    QByteArray WriteAutorunRdf() override { return "script of " + QByteArray::number(Pages) + " pages"; }
    void MarkSent(const TSendPlan &) override { Sent = true; }
    void SetPreviewPaused(bool paused) override { Paused = paused; }
};

class CommThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HalfDuplexMode = true;
        setProtocol(3);
    }
    void TearDown() override { HalfDuplexMode = true; }

    // A sign at each address; the link factory reaches them in memory.
    TServedSign &signAt(int address, int version = 3)
    {
        auto &slot = signs[address];
        if (!slot) {
            slot = std::make_unique<TServedSign>(version);
            slot->sign.Address = uint8_t(address);
        }
        return *slot;
    }
    TLinkServices services()
    {
        TLinkServices s;
        s.CreateCommunication = [this](const TCommSign *sign) -> std::unique_ptr<TCommunication> {
            const int address = sign ? sign->Address.toInt() : 1;
            ++created[address];
            if (failing.count(address))
                throw EKqappException(EKqappException::ecCanNotOpenPort);
            auto link = std::make_unique<TSimMemoryLink>(signAt(address).sign);
            link->Address = address;
            return link;
        };
        return s;
    }
    void addGroup(const QString &group, int count)
    {
        for (int i = 1; i <= count; ++i) {
            TCommSign sign;
            sign.Address = QString::number(i);
            sign.Name = QStringLiteral("S%1").arg(i);
            sign.Group = group;
            sign.Interface = "RS232";
            book.AddRow(sign);
            signAt(i);
        }
    }
    void run(TCommThread &job)
    {
        job.Resume();
        job.WaitFor();
        EXPECT_EQ(job.FatalMessage(), QString());
    }

    TVirtualClock clock;
    TScopedClock scoped{clock};
    std::map<int, std::unique_ptr<TServedSign>> signs;
    std::map<int, int> created;
    std::set<int> failing;
    TAddressBook book;
    Progress progress;
};

}  // namespace

TEST_F(CommThreadTest, SendClearsSetsTheClockAndSendsEveryPageThenTheScriptLast)
{
    TServedSign &s = signAt(1);
    TestDocument doc(3);
    TCommThread job(TCommThread::jbSend, services(), &progress);
    job.Document = &doc;
    run(job);
    EXPECT_TRUE(job.Succeeded());
    auto lock = s.sign.Lock();
    EXPECT_EQ(s.server.StoredOrder, QList<QByteArray>({"0000.emb", "0001.emb", "0002.emb", "autorun.rdf"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(s.server.Files[QByteArray("000") + char('0' + i) + ".emb"].Data, doc.Page(i));
    EXPECT_EQ(s.server.Files["autorun.rdf"].Data, "script of 3 pages");
    // The page's time stamp is the one the document gave: 2024-05-06 07:08:09.
    const QByteArray stamp = s.server.Files["0001.emb"].Header.mid(13, 5);
    EXPECT_EQ(uint8_t(stamp[0]) & 0x3F, 9);
    ASSERT_EQ(s.server.Commands.size(), 2);
    EXPECT_EQ(s.server.Commands[0], "clear ");
    EXPECT_TRUE(s.server.Commands[1].startsWith("settime "));
    EXPECT_EQ(s.server.EndBytes, "z");
    EXPECT_TRUE(doc.Sent);
    EXPECT_FALSE(doc.Paused);
    EXPECT_EQ(progress.Released, 1);
    EXPECT_TRUE(progress.Closed);
    // Every page is made, "preparing...", before the sign is reached.
    const auto connecting = std::find_if(progress.Calls.begin(), progress.Calls.end(),
                                         [](const Progress::Call &c) { return c.State == TCommThread::stConnecting; });
    ASSERT_NE(connecting, progress.Calls.end());
    EXPECT_EQ(connecting->Caption, "Sign #1");
    ASSERT_EQ(connecting - progress.Calls.begin(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(progress.Calls[i].Text, "preparing...");
        EXPECT_EQ(progress.Calls[i].Position, i);
        EXPECT_EQ(progress.Calls[i].Maximum, 3);
    }
    EXPECT_EQ(CurrentConnection.Connection(), nullptr);
    EXPECT_FALSE(CurrentConnection.IsHeld());
}

// The progress window's first line shows the parts of a sign there are.
TEST(SignCaption, ShowsOnlyThePartsThereAre)
{
    const struct { const char *Address, *Name, *Group, *Caption; } cases[] = {
        {"1", "", "", "Sign #1"},
        {"1", "Gate", "", "Sign #1, Gate"},
        {"1", "", "North", "Sign #1, North"},
        {"7", "Gate", "North", "Sign #7, Gate, North"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SignCaptionOf(c.Address, c.Name, c.Group).toStdString(), c.Caption);
}

TEST_F(CommThreadTest, QuickSendOfAnUnchangedDocumentSendsOnlyTheEndByte)
{
    TServedSign &s = signAt(1);
    TestDocument doc(2);
    doc.Sent = true;
    TCommThread job(TCommThread::jbQuickSend, services(), &progress);
    job.Document = &doc;
    run(job);
    auto lock = s.sign.Lock();
    EXPECT_TRUE(s.server.StoredOrder.isEmpty());
    EXPECT_TRUE(s.server.Commands.isEmpty());
    EXPECT_EQ(s.server.EndBytes, "y");
    EXPECT_EQ(doc.Made, 0);
}

TEST_F(CommThreadTest, AGroupWithOneFailingSignServesTheOthersAndKeepsTheDocumentUnsent)
{
    addGroup("Hall", 3);
    failing.insert(2);
    ErrorList.Add("left over from an earlier job");
    TestDocument doc(2);
    TCommThread job(TCommThread::jbQuickSend, services(), &progress);
    job.Document = &doc;
    job.TargetGroup = "Hall";
    job.Book = &book;
    run(job);
    for (int address : {1, 3}) {
        auto lock = signAt(address).sign.Lock();
        EXPECT_EQ(signAt(address).server.StoredOrder.size(), 3) << address;
        EXPECT_EQ(signAt(address).server.EndBytes, "z");
    }
    EXPECT_EQ(doc.Made, 2);  // made once, sent to both
    EXPECT_EQ(ErrorList.Lines(), QStringList({"Sign#2:" + EKqappException(EKqappException::ecCanNotOpenPort).Message()}));
    EXPECT_EQ(job.FailedSigns, QStringList({"2"}));
    EXPECT_EQ(progress.LastMessage(), "2,");
    EXPECT_FALSE(progress.Closed);
    EXPECT_FALSE(job.Succeeded());
    // Sign 2 got nothing: the document is still to be sent.
    EXPECT_FALSE(doc.Sent);
    QStringList captions;
    for (const auto &call : progress.Calls)
        if (call.State == TCommThread::stConnecting && !captions.contains(call.Caption))
            captions.append(call.Caption);
    EXPECT_EQ(captions, QStringList({"Sign #1, S1, Hall", "Sign #2, S2, Hall", "Sign #3, S3, Hall"}));
}

// A session broken off in the middle of sign 2's send, at the letter (0) and
// the packet (3) protocol: the connection drops, or the sign restarts and
// forgets the file it was taking. Sign 2 alone is listed as failed, and the
// next send lands whole on every sign.
class BrokenSession : public CommThreadTest, public ::testing::WithParamInterface<std::tuple<sim::TFault, int>> {
};

TEST_P(BrokenSession, FailsThatSignAloneAndTheNextSendLandsWhole)
{
    const auto [fault, version] = GetParam();
    setProtocol(version);
    for (int address : {1, 2, 3})
        signAt(address, version);
    addGroup("Hall", 3);
    signAt(2).sign.AddFault(fault, 1, 4);  // after four link frames: mid-request
    TestDocument doc(3);
    auto send = [&] {
        TCommThread job(TCommThread::jbSend, services(), &progress);
        job.Document = &doc;
        job.TargetGroup = "Hall";
        job.Book = &book;
        run(job);
        return job.FailedSigns;
    };
    EXPECT_EQ(send(), QStringList({"2"}));
    ASSERT_EQ(ErrorList.Count(), 1);
    EXPECT_TRUE(ErrorList.Lines().first().startsWith("Sign#2:")) << ErrorList.Lines().first().toStdString();
    EXPECT_FALSE(doc.Sent);
    {
        auto lock = signAt(2).sign.Lock();
        EXPECT_EQ(signAt(2).sign.Disconnects + signAt(2).sign.Restarts, 1);
        EXPECT_EQ(signAt(2).server.Files.count("autorun.rdf"), 0u);
    }

    EXPECT_EQ(send(), QStringList());
    EXPECT_EQ(ErrorList.Count(), 0);
    EXPECT_TRUE(doc.Sent);
    for (int address : {1, 2, 3}) {
        SCOPED_TRACE(address);
        auto lock = signAt(address).sign.Lock();
        const auto &files = signAt(address).server.Files;
        ASSERT_EQ(files.size(), 4u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(files.at(QByteArray("000") + char('0' + i) + ".emb").Data, doc.Page(i));
        EXPECT_TRUE(signAt(address).server.EndBytes.endsWith('z'));
    }
}

INSTANTIATE_TEST_SUITE_P(DroppedOrRestarted, BrokenSession,
                         ::testing::Combine(::testing::Values(sim::TFault::Disconnect, sim::TFault::Restart),
                                            ::testing::Values(0, 3)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param) == sim::TFault::Disconnect ? "Dropped"
                                                                                                  : "Restarted") +
                                    "AtVersion" + std::to_string(std::get<1>(info.param));
                         });

TEST_F(CommThreadTest, CancelAtConnectingReachesNoSign)
{
    // Cancel while the window shows "Connecting..." with the sign's link made:
    // the sign of the settings for Adjust Time and Send, and the second sign
    // of a group of three for Send.
    struct Case {
        int Job;
        bool Group;
    };
    for (const Case c : {Case{TCommThread::jbAdjustTime, false}, Case{TCommThread::jbSend, false},
                         Case{TCommThread::jbSend, true}}) {
        SCOPED_TRACE(testing::Message() << c.Job << (c.Group ? " group" : ""));
        signs.clear();
        created.clear();
        progress = Progress();
        if (c.Group)
            addGroup("Hall", 3);
        else
            signAt(1);
        std::map<int, QByteArray> received;
        for (auto &[address, s] : signs) {
            s->sign.OnRawInput = [&received, address = address](sim::TSimSign &, const QByteArray &bytes) {
                received[address] += bytes;
                return false;
            };
        }
        const int cancelled = c.Group ? 2 : 1;
        TestDocument doc(2);
        TCommThread job(c.Job, services(), &progress);
        job.Document = &doc;
        if (c.Group) {
            job.TargetGroup = "Hall";
            job.Book = &book;
        }
        progress.OnCall = [&](const Progress::Call &call) {
            if (call.State == TCommThread::stConnecting && created[cancelled] == 1)
                job.Terminate();
        };
        run(job);
        EXPECT_EQ(created[cancelled], 1);
        for (int address = cancelled; address <= (c.Group ? 3 : 1); ++address)
            EXPECT_EQ(received[address], QByteArray()) << address;
        if (c.Group) {
            auto lock = signAt(1).sign.Lock();
            EXPECT_EQ(signAt(1).server.EndBytes, "z");
        }
        EXPECT_EQ(created[3], 0);
        EXPECT_FALSE(job.Succeeded());
        EXPECT_FALSE(doc.Sent);
        EXPECT_FALSE(CurrentConnection.IsHeld());
        EXPECT_EQ(CurrentConnection.Connection(), nullptr);
    }
}

TEST_F(CommThreadTest, JobsTwoToFiveServeOnlyTheGroupsFirstSign)
{
    addGroup("Hall", 3);
    signAt(1).server.InfoLines = {"SN=11"};
    signAt(1).server.Brightness = QByteArray(200, '\x07');
    for (int jobNumber : {TCommThread::jbAdjustTime, TCommThread::jbSignInfo, TCommThread::jbBrightness}) {
        SCOPED_TRACE(jobNumber);
        created.clear();
        TCommThread job(jobNumber, services(), &progress);
        job.TargetGroup = "Hall";
        job.Book = &book;
        run(job);
        EXPECT_EQ(created[1], 1);
        EXPECT_EQ(created[2] + created[3], 0);
        if (jobNumber == TCommThread::jbSignInfo) {
            EXPECT_EQ(job.InfoLines, QStringList({"SN=11"}));
        }
        if (jobNumber == TCommThread::jbBrightness) {
            EXPECT_TRUE(job.BrightnessValid);
            EXPECT_EQ(job.BrightnessRecord, QByteArray(159, '\x07'));
        }
    }
    auto lock = signAt(1).sign.Lock();
    EXPECT_TRUE(signAt(1).server.Commands.first().startsWith("settime "));
}

TEST_F(CommThreadTest, AGroupThatNamesNoSignIsAFailure)
{
    addGroup("Hall", 1);
    TCommThread job(TCommThread::jbAdjustTime, services(), &progress);
    job.TargetGroup = "Nowhere";
    job.Book = &book;
    run(job);
    EXPECT_FALSE(job.Succeeded());
    EXPECT_EQ(progress.LastMessage(), "Target signs \"Nowhere\" does not exist.");
    EXPECT_FALSE(progress.Closed);
    EXPECT_TRUE(created.empty());
}

TEST_F(CommThreadTest, TheWaitForAHeldLinkEndsOnCancelOrAfterItsTime)
{
    signAt(1);
    ASSERT_TRUE(CurrentConnection.TryAcquire());
    {
        TCommThread job(TCommThread::jbAdjustTime, services(), &progress);
        job.Resume();
        ASSERT_TRUE(waitUntil([] { return CurrentConnection.Waiters() == 1; }));
        job.Terminate();
        job.WaitFor();
        EXPECT_TRUE(created.empty());
        EXPECT_EQ(progress.Released, 0);
    }
    {
        TCommThread job(TCommThread::jbAdjustTime, services(), &progress);
        job.Resume();
        ASSERT_TRUE(waitUntil([] { return CurrentConnection.Waiters() == 1; }));
        clock.Advance(TCommThread::LeaseTimeoutMs + 1);
        job.WaitFor();
        EXPECT_EQ(progress.LastMessage(), "Communication timeout.");
        EXPECT_TRUE(created.empty());
    }
    CurrentConnection.Release();
}

TEST_F(CommThreadTest, AFailedSingleSignJobKeepsTheWindowWithTheMessageAndListsNothing)
{
    failing.insert(1);
    TCommThread job(TCommThread::jbSignInfo, services(), &progress);
    run(job);
    EXPECT_EQ(progress.LastMessage(), EKqappException(EKqappException::ecCanNotOpenPort).Message());
    EXPECT_FALSE(progress.Closed);
    EXPECT_EQ(progress.Released, 1);
    EXPECT_EQ(ErrorList.Count(), 0);
    EXPECT_TRUE(job.InfoLines.isEmpty());
}

// Every file is made before a sign is reached: one that cannot be made stops
// the send before the sign is cleared or gets its clock, on the settings'
// sign and on every sign of a group, and no sign counts as failed, since
// none was tried.
TEST_F(CommThreadTest, AFileThatCannotBeMadeStopsTheSendBeforeAnySignIsReached)
{
    for (const bool group : {false, true}) {
        SCOPED_TRACE(group ? "group" : "the settings' sign");
        signs.clear();
        created.clear();
        progress = Progress();
        if (group)
            addGroup("Hall", 2);
        else
            signAt(1);
        for (auto &[address, s] : signs)
            s->server.Store("kept.emb", "kept");
        TestDocument doc(3);
        doc.FailAt = 2;
        TCommThread job(TCommThread::jbSend, services(), &progress);
        job.Document = &doc;
        if (group) {
            job.TargetGroup = "Hall";
            job.Book = &book;
        }
        run(job);
        EXPECT_FALSE(job.Succeeded());
        EXPECT_EQ(progress.LastMessage(), "Page 2 cannot be made.");
        EXPECT_EQ(progress.Released, 1);
        EXPECT_FALSE(progress.Closed);
        EXPECT_TRUE(created.empty());
        EXPECT_TRUE(job.FailedSigns.isEmpty());
        EXPECT_EQ(ErrorList.Count(), 0);
        EXPECT_EQ(doc.Made, 3);
        EXPECT_FALSE(doc.Sent);
        EXPECT_FALSE(doc.Paused);
        for (auto &[address, s] : signs) {
            auto lock = s->sign.Lock();
            EXPECT_EQ(s->sign.Delivered, QByteArray()) << address;
            EXPECT_EQ(s->server.Clears, 0) << address;
            ASSERT_EQ(s->server.Files.size(), 1u) << address;
            EXPECT_EQ(s->server.Files["kept.emb"].Data, "kept") << address;
        }
    }
}

// The request that opens the first page reaches the sign only once the job
// has queued the next page, so files are in flight together however the
// threads are scheduled.
TEST_F(CommThreadTest, PipelinedSendHasSeveralFilesInFlight)
{
    HalfDuplexMode = false;
    setProtocol(4);
    TServedSign &s = signAt(1, 4);
    TestDocument doc(8);
    TCommThread job(TCommThread::jbSend, services(), &progress);
    job.Document = &doc;
    bool held = false;  // under the sign's lock
    std::atomic<bool> madeWhileSending = false;
    s.sign.OnRawInput = [&](sim::TSimSign &, const QByteArray &bytes) {
        if (bytes.contains("0000.emb") && !std::exchange(held, true))
            madeWhileSending = waitUntil([&] { return job.Transfers().FilesInFlight() >= 2; });
        return false;
    };
    run(job);
    s.sign.OnRawInput = nullptr;
    EXPECT_TRUE(madeWhileSending) << "the next file was not queued while the first one waited to go";
    EXPECT_TRUE(job.Succeeded());
    auto lock = s.sign.Lock();
    ASSERT_EQ(s.server.Files.size(), 9u);
    EXPECT_EQ(s.server.Files["0007.emb"].Data, doc.Page(7));
    EXPECT_GT(s.server.MaxOpenHandles, 1);  // files were in flight together
    EXPECT_EQ(s.server.EndBytes, "z");
}

// A line that loses frames the program writes, every nth one or at random:
// lost requests and lost replies are sent again, whether the sign refuses a
// block past the gap a lost block leaves or takes blocks in any order. With
// a fixed period the stuck request must not land on a lost frame every time
// it is sent again.
TEST_F(CommThreadTest, APipelinedSendOverALineLosingFramesLandsWhole)
{
    HalfDuplexMode = false;
    setProtocol(4);
    struct Loss {
        int every;     // every nth frame lost (0: none)
        int oneIn;     // each frame lost by a chance of one in oneIn (0: none)
        uint32_t seed;
    };
    const Loss losses[] = {{2, 0, 0}, {3, 0, 0}, {5, 0, 0}, {8, 0, 0}, {0, 4, 1}, {0, 4, 2}, {0, 3, 3}};
    for (const Loss &loss : losses) {
        for (const bool anyOrder : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1, %2")
                             .arg(loss.every ? QStringLiteral("every %1th frame lost").arg(loss.every)
                                             : QStringLiteral("one frame in %1 lost at random, seed %2")
                                                   .arg(loss.oneIn)
                                                   .arg(loss.seed))
                             .arg(anyOrder ? "blocks in any order" : "a block past a gap refused")
                             .toStdString());
            signs.clear();
            TServedSign &s = signAt(1, 4);
            s.sign.LoseEvery = loss.every;
            s.sign.LoseRandomly(loss.oneIn, loss.seed);
            s.server.BlocksInAnyOrder = anyOrder;
            TestDocument doc(20);
            TCommThread job(TCommThread::jbSend, services(), &progress);
            job.Document = &doc;
            run(job);
            EXPECT_TRUE(job.Succeeded()) << progress.LastMessage().toStdString();
            auto lock = s.sign.Lock();
            EXPECT_GT(s.sign.FramesLost, 20);
            EXPECT_EQ(s.server.Files.size(), 21u);
            for (int i = 0; i < 20; ++i) {
                const QByteArray name = QStringLiteral("%1.emb").arg(i, 4, 10, QLatin1Char('0')).toLatin1();
                EXPECT_EQ(s.server.Files[name].Data, doc.Page(i)) << name.constData();
            }
            EXPECT_EQ(s.server.Files["autorun.rdf"].Data, doc.WriteAutorunRdf());
            EXPECT_EQ(s.server.CrcMismatches, 0);
            EXPECT_EQ(s.server.OpenHandles(), 0);
        }
    }
}

// The sign refuses one page once, at the packet protocol stop-and-wait
// (version 3) and pipelined (version 4): the send ends with a message that
// names that page and never sends the script, which would name a page the
// sign lacks. The pages after it race with the refusal when pipelined, so
// each case runs many times.
TEST_F(CommThreadTest, ARefusedPageEndsTheSendNamingItAndTheScriptNeverGoes)
{
    struct Case {
        int version;
        int pages;
        QByteArray refused;
        char letter;  // the request refused: the open or the first write block
        QString message;
        int runs;
    };
    const Case cases[] = {
        {3, 3, "0000.emb", 'H', "0000.emb: Fail to write file.", 10},
        {4, 3, "0000.emb", 'H', "0000.emb: Fail to write file.", 50},
        {4, 3, "0001.emb", 'E', "0001.emb: Fail to create file.", 50},
        {3, 20, "0007.emb", 'H', "0007.emb: Fail to write file.", 3},
        {4, 20, "0007.emb", 'H', "0007.emb: Fail to write file.", 20},
        {4, 20, "0019.emb", 'H', "0019.emb: Fail to write file.", 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << ", " << c.refused.constData() << " of "
                                        << c.pages << " pages refused (" << c.letter << "), " << c.runs << " runs");
        HalfDuplexMode = c.version < 4;
        setProtocol(c.version);
        int succeeded = 0, scriptsLeft = 0, refusedLeft = 0, handlesLeft = 0;
        QStringList messages;
        for (int attempt = 0; attempt < c.runs; ++attempt) {
            signs.clear();
            progress = Progress();
            TServedSign &s = signAt(1, c.version);
            s.server.AddFault(sim::TRequestFault::BadStatus, 1, c.letter, c.refused);
            TestDocument doc(c.pages);
            TCommThread job(TCommThread::jbSend, services(), &progress);
            job.Document = &doc;
            run(job);
            succeeded += job.Succeeded() || doc.Sent;
            if (!messages.contains(progress.LastMessage()))
                messages << progress.LastMessage();
            auto lock = s.sign.Lock();
            scriptsLeft += int(s.server.Files.count("autorun.rdf"));
            refusedLeft += int(s.server.Files.count(c.refused));
            handlesLeft += s.server.OpenHandles() > 0;
        }
        EXPECT_EQ(scriptsLeft, 0) << "runs that left the script on the sign";
        EXPECT_EQ(refusedLeft, 0);
        EXPECT_EQ(handlesLeft, 0) << "runs that left files open on the sign";
        EXPECT_EQ(succeeded, 0);
        EXPECT_EQ(messages.join(" | ").toStdString(), c.message.toStdString());
    }
}

// At versions 0 to 2 (the letter protocol) the sign refuses one file of a
// send, a page or a picture that the send uploads: the send ends with the
// letter protocol's message after the name of that file, sends none of the
// files after it and never the script.
TEST_F(CommThreadTest, ARefusedFileOnTheLetterProtocolEndsTheSendNamingIt)
{
    struct Case {
        QStringList files;
        QByteArray refused;
    };
    const Case cases[] = {
        {{"0000.emb", "0001.emb", "0002.emb"}, "0001.emb"},
        {{"0000.emb", "0001.png", "0002.emb"}, "0001.png"},
    };
    for (int version : {0, 1, 2}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "version " << version << ", " << c.refused.constData() << " refused");
            setProtocol(version);
            signs.clear();
            progress = Progress();
            TServedSign &s = signAt(1, version);
            s.server.AddFault(sim::TRequestFault::BadStatus, 1, '3', c.refused);
            TestDocument doc(c.files);
            TCommThread job(TCommThread::jbSend, services(), &progress);
            job.Document = &doc;
            run(job);
            EXPECT_FALSE(job.Succeeded());
            EXPECT_FALSE(doc.Sent);
            EXPECT_EQ(progress.LastMessage().toStdString(), c.refused.toStdString() + ": Writing disk failed.");
            auto lock = s.sign.Lock();
            EXPECT_EQ(s.server.FaultsLeft(sim::TRequestFault::BadStatus, '3', c.refused), 0);
            EXPECT_EQ(s.server.StoredOrder, QList<QByteArray>({"0000.emb"}));
        }
    }
}

TEST_F(CommThreadTest, SnapshotIsReadAndAnOversizedOneRefusedBeforeDecoding)
{
    QImage picture(16, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QBuffer bmp;
    bmp.open(QIODevice::WriteOnly);
    picture.save(&bmp, "BMP");
    signAt(1).server.Screen = bmp.data();
    {
        TCommThread job(TCommThread::jbSnapshot, services(), &progress);
        run(job);
        EXPECT_EQ(job.Snapshot.size(), QSize(16, 8));
    }
    QByteArray huge = bmp.data();
    huge[18] = char(0xFF);
    huge[19] = char(0xFF);
    huge[20] = char(0x0F);  // about a million pixels wide
    signAt(1).server.Screen = huge;
    TCommThread job(TCommThread::jbSnapshot, services(), &progress);
    run(job);
    EXPECT_TRUE(job.Snapshot.isNull());
    EXPECT_EQ(progress.LastMessage(), "Bitmap image is not valid");
}

TEST(CommThreadMedia, ASendReachesTheSignOverAPseudoTerminalAndTcpLoopback)
{
    HalfDuplexMode = true;
    setProtocol(3);
    for (bool tcp : {false, true}) {
        SCOPED_TRACE(tcp);
        TServedSign s(3);
        auto runner = tcp ? sim::TSimRunner::OverTcp(s.sign) : sim::TSimRunner::OverPty(s.sign);
        ASSERT_TRUE(runner);
        TLinkServices services;
        services.CreateCommunication = [&](const TCommSign *) -> std::unique_ptr<TCommunication> {
            if (tcp)
                return std::make_unique<TTCPIPComms>("127.0.0.1", runner->Port());
            return std::make_unique<TSerialComms>(runner->DevicePath(), 115200);
        };
        TestDocument doc(3);
        Progress progress;
        TCommThread job(TCommThread::jbSend, services, &progress);
        job.Document = &doc;
        job.Resume();
        job.WaitFor();
        EXPECT_TRUE(job.Succeeded()) << progress.LastMessage().toStdString();
        runner->Stop();
        auto lock = s.sign.Lock();
        EXPECT_EQ(s.server.StoredOrder, QList<QByteArray>({"0000.emb", "0001.emb", "0002.emb", "autorun.rdf"}));
        EXPECT_EQ(s.server.Files["0002.emb"].Data, doc.Page(2));
        EXPECT_EQ(s.server.EndBytes, "z");
    }
}

TEST(CommThreadMedia, ATcpConnectionTheSignDropsFailsThatSendAndTheNextConnectionServes)
{
    HalfDuplexMode = true;
    setProtocol(3);
    TServedSign s(3);
    s.sign.AddFault(sim::TFault::Disconnect, 1, 4);
    auto runner = sim::TSimRunner::OverTcp(s.sign);
    ASSERT_TRUE(runner);
    TLinkServices services;
    services.CreateCommunication = [&](const TCommSign *) -> std::unique_ptr<TCommunication> {
        return std::make_unique<TTCPIPComms>("127.0.0.1", runner->Port());
    };
    TestDocument doc(3);
    for (bool first : {true, false}) {
        SCOPED_TRACE(first);
        Progress progress;
        TCommThread job(TCommThread::jbSend, services, &progress);
        job.Document = &doc;
        job.Resume();
        job.WaitFor();
        EXPECT_EQ(job.Succeeded(), !first) << progress.LastMessage().toStdString();
    }
    EXPECT_EQ(runner->Connections(), 2);
    runner->Stop();
    auto lock = s.sign.Lock();
    EXPECT_EQ(s.sign.Disconnects, 1);
    EXPECT_EQ(s.server.Files.size(), 4u);
    EXPECT_EQ(s.server.Files["0002.emb"].Data, doc.Page(2));
}

// Address-book signs behind the simulated Hayes modem on a pseudo-terminal,
// served through the program's own link services.
class CommThreadModem : public ::testing::Test {
protected:
    void SetUp() override
    {
        HalfDuplexMode = true;
        setProtocol(3);
        ModemConnected = false;
        ErrorList.Clear();
        modem = sim::TSimModem::OverPty(&s.sign);
        ASSERT_TRUE(modem);
        modem->GuardMs = 0;
        modem->DialDelayMs = 5;
    }
    void TearDown() override
    {
        if (modem)
            modem->Stop();
        CurrentConnection.FreeConnection();
    }
    // A row of group "G" on the modem's port.
    void addRow(const QString &address, const QString &name, const QString &phone)
    {
        book.AddRow({address, name, "", "G", "MODEM", modem->DevicePath(), "9600", phone});
    }
    // Runs job on group "G".
    void run(TCommThread &job)
    {
        job.Resume();
        job.WaitFor();
    }
    TLinkServices services()
    {
        TLinkServices services = SettingsLinkServices();
        services.Book = &book;
        services.TargetGroup = [] { return QStringLiteral("G"); };
        return services;
    }

    // A modem's reply waits keep their full length in real time: a dial
    // command whose echo a busy machine delays past a shortened wait is sent
    // again, and the modem drops the call in progress.
    TVirtualClock clock{1};
    TScopedClock scoped{clock};
    TServedSign s{3};
    std::unique_ptr<sim::TSimModem> modem;
    TAddressBook book;
    Progress progress;
};

// Jobs 2 to 5 serve the first sign of a group they reach: a failed dial is
// listed and the next sign is tried.
TEST_F(CommThreadModem, AdjustTimeGoesOnToTheNextSignAfterAFailedDial)
{
    s.sign.Address = 5;
    modem->QueueDial({"BUSY"});
    modem->QueueDial({"NO CARRIER"});
    addRow("3", "A", "555-1234");
    addRow("4", "B", "555-9999");
    addRow("5", "C", "555-7777");
    addRow("6", "D", "555-8888");
    TCommThread job(TCommThread::jbAdjustTime, services(), &progress);
    run(job);
    EXPECT_EQ(modem->Dials(), 3);  // sign 6 is not dialled: sign 5 was served
    EXPECT_EQ(job.FailedSigns, QStringList({"3", "4"}));
    ASSERT_EQ(ErrorList.Count(), 2);
    EXPECT_TRUE(ErrorList.Lines()[0].startsWith("Sign#3:")) << ErrorList.Lines()[0].toStdString();
    EXPECT_TRUE(ErrorList.Lines()[1].startsWith("Sign#4:")) << ErrorList.Lines()[1].toStdString();
    EXPECT_EQ(progress.LastMessage(), "3,4,");
    EXPECT_FALSE(ModemConnected);
    modem->Stop();
    auto lock = s.sign.Lock();
    ASSERT_EQ(s.server.Commands.size(), 1);
    EXPECT_TRUE(s.server.Commands[0].startsWith("settime ")) << s.server.Commands[0].toStdString();
}

TEST_F(CommThreadModem, ABusyDialIsThatSignsFailureAndTheNextSignOnTheNumberDialsAgain)
{
    s.sign.Address = 4;
    modem->QueueDial({"BUSY"});
    addRow("3", "A", "555-1234");
    addRow("4", "B", "555-1234");
    TestDocument doc(2);
    TCommThread job(TCommThread::jbSend, services(), &progress);
    job.Document = &doc;
    run(job);
    EXPECT_EQ(modem->Dials(), 2);
    ASSERT_EQ(ErrorList.Count(), 1);
    EXPECT_TRUE(ErrorList.Lines().first().startsWith("Sign#3:")) << ErrorList.Lines().first().toStdString();
    EXPECT_TRUE(ErrorList.Lines().first().contains("BUSY"));
    EXPECT_EQ(job.FailedSigns, QStringList({"3"}));
    EXPECT_EQ(progress.LastMessage(), "3,");
    EXPECT_FALSE(ModemConnected);  // hung up after the group
    EXPECT_FALSE(doc.Sent);
    modem->Stop();
    auto lock = s.sign.Lock();
    EXPECT_EQ(s.server.StoredOrder, QList<QByteArray>({"0000.emb", "0001.emb", "autorun.rdf"}));
}

// Address-book rows whose address is no number, on the phone number of a
// sign just served or alone on their own: each is that row's failure, named,
// before its number is dialled or the line is touched. None goes to the sign
// dialled before it or to the default address, and the line stays up for
// the rows after it on the same number.
TEST_F(CommThreadModem, ARowWithoutANumericAddressIsRefusedAndReachesNoSign)
{
    s.sign.Address = 7;
    addRow("abc", "Alone", "555-0000");
    addRow("7", "Seven", "555-1234");
    for (const char *address : {"", "4x", "99999999999", "abc"})
        addRow(address, "Beside", "555-1234");
    addRow("7", "Seven again", "555-1234");
    TestDocument doc(1);
    TCommThread job(TCommThread::jbSend, services(), &progress);
    job.Document = &doc;
    run(job);
    EXPECT_FALSE(job.Succeeded());
    EXPECT_EQ(job.FailedSigns, QStringList({"abc", "", "4x", "99999999999", "abc"}));
    const QString refused = QStringLiteral("Sign#%1:Sign #%1 (%2) of the address book has no numeric address.");
    EXPECT_EQ(ErrorList.Lines(), QStringList({refused.arg("abc", "Alone"), refused.arg("", "Beside"),
                                              refused.arg("4x", "Beside"), refused.arg("99999999999", "Beside"),
                                              refused.arg("abc", "Beside")}));
    EXPECT_EQ(progress.LastMessage(), "abc,,4x,99999999999,abc,");
    // Only sign 7's number was dialled, once, for both of its rows.
    EXPECT_EQ(modem->Numbers(), QList<QByteArray>({"5551234"}));
    EXPECT_FALSE(ModemConnected);
    modem->Stop();
    auto lock = s.sign.Lock();
    EXPECT_EQ(s.server.StoredOrder, QList<QByteArray>({"0000.emb", "autorun.rdf", "0000.emb", "autorun.rdf"}));
    EXPECT_EQ(s.server.Clears, 2);
}
