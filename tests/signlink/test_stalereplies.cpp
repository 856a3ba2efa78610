// Send jobs of the letter protocol (versions 0 to 2) to a sign behind a relay
// that still holds bytes of an earlier session: answer frames of a session
// broken off, stray control bytes, answers handed on twice. They come at the
// session's start, between requests and inside answers, over a serial line
// and through a network-to-serial box that hands the sign's answers on one
// byte at a time, to a sign that loses every fifth frame. None of them may
// stand in for an answer or use up the job: every file lands byte for byte.
#include "platform/clock.h"
#include "platform/settings.h"
#include "signlink/commthread.h"
#include "tests/signlink/linkfixture.h"
#include "tests/support/sim/answerrelay.h"
#include "tests/support/sim/jobrecorder.h"
#include "tests/support/sim/memlink.h"
#include "tests/support/sim/servedsign.h"
#include "tests/support/sim/simrunner.h"
#include "textedit/kqcaret.h"
#include "textedit/widgets/kqeditview.h"
#include "textedit/widgets/textform.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

namespace {

using sim::TAnswerRelay;
using TPoint = sim::TAnswerRelay::TPoint;

constexpr char Ack = char(sim::TSimSign::Ack), Nak = char(sim::TSimSign::Nak), Ready = char(sim::TSimSign::Ready),
               Reset = char(sim::TSimSign::Reset);

enum class TMedium {
    Serial,  // a serial line, in memory
    Box,     // a network box that hands answers on byte by byte, in memory
    Tcp,     // the same box at the end of a real TCP connection
};

// version, medium
class StaleReplies : public ::testing::TestWithParam<std::tuple<int, TMedium>> {
protected:
    void SetUp() override
    {
        if (medium() == TMedium::Tcp) {
            // A box at 9600 baud, four times as fast.
            runner = sim::TSimRunner::OverTcp(served.sign);
            ASSERT_TRUE(runner);
            runner->AnswerByteGapUs = 250;
        } else {
            clock.emplace();
            scoped.emplace(*clock);
        }
        HalfDuplexMode = true;
        linkfixture::setProtocol(version());
        RegistryKey root;
        root.WriteInteger("SignWidth", 32);
        root.WriteInteger("SignHeight", 16);
        form = std::make_unique<TTextForm>();
        InsertText(form->Editor(), "AB");
        form->Editor().History.RecordTypedCell(kcPageBreak);
        InsertText(form->Editor(), "C");
        form->View().Changed();
    }
    void TearDown() override
    {
        if (runner)
            runner->Stop();
    }
    int version() const { return std::get<0>(GetParam()); }
    TMedium medium() const { return std::get<1>(GetParam()); }

    // The send job on served behind relay; the job's message (empty: it succeeded).
    QString send(sim::TServedSign &served)
    {
        {
            auto lock = served.sign.Lock();
            served.server.StoredOrder.clear();
        }
        TLinkServices services;
        services.CreateCommunication = [&](const TCommSign *) -> std::unique_ptr<TCommunication> {
            if (runner)
                return std::make_unique<TTCPIPComms>("127.0.0.1", runner->Port());
            auto link = std::make_unique<sim::TSimMemoryLink>(served.sign);
            link->NetworkDrain = medium() == TMedium::Box;
            link->AnswerByteMs = medium() == TMedium::Box ? 1 : 0;
            return link;
        };
        sim::TJobRecorder progress;
        TCommThread job(TCommThread::jbSend, services, &progress);
        job.Document = form.get();
        job.Resume();
        job.WaitFor();
        return job.Succeeded() ? QString() : progress.LastMessage();
    }
    // A clean send to a sign that loses every fifth frame: the files it
    // stores, and the answer frames of that session (which the relays of the
    // later sessions hand on again).
    void SetUpReference()
    {
        served.sign.LoseEvery = 5;
        TAnswerRelay recorder;
        recorder.Install(served.sign);
        ASSERT_EQ(send(served), "");
        auto lock = served.sign.Lock();
        expected = served.server.Files;
        answers = recorder.Frames;
        ASSERT_GE(answers.size(), 4);
    }
    // The data of a frame the sign sent.
    QByteArray dataOf(const QByteArray &frame) const
    {
        const int header = version() >= 2 ? 24 : 8;
        return frame.mid(7 + header, frame.size() - 7 - header - 2);
    }
    QByteArray answerTo(char letter) const
    {
        for (const QByteArray &frame : answers)
            if (dataOf(frame).startsWith(QByteArray("/") + letter))
                return frame;
        ADD_FAILURE() << "no answer to " << letter;
        return {};
    }
    void expectLanded(sim::TServedSign &served)
    {
        auto lock = served.sign.Lock();
        EXPECT_EQ(served.server.StoredOrder, QList<QByteArray>({"0000.emb", "0001.emb", "autorun.rdf"}));
        ASSERT_EQ(served.server.Files.size(), expected.size());
        for (const auto &[name, file] : expected) {
            // The header as sent, but for its time stamp (bytes 13 to 17: now).
            QByteArray header = served.server.Files[name].Header;
            EXPECT_EQ(header.replace(13, 5, file.Header.mid(13, 5)), file.Header) << name.constData();
            EXPECT_EQ(served.server.Files[name].Data, file.Data) << name.constData();
        }
    }

    sim::TServedSign served{version()};
    std::unique_ptr<sim::TSimRunner> runner;
    std::optional<TVirtualClock> clock;
    std::optional<TScopedClock> scoped;
    std::unique_ptr<TTextForm> form;
    std::map<QByteArray, sim::TStoredFile> expected;
    QList<QByteArray> answers;
};

TEST_P(StaleReplies, StaleFramesStrayControlsAndRepeatedAnswersAreSkippedAndTheSendLands)
{
    SetUpReference();
    // Into the data of an answer frame, after its '/'.
    const int intoData = 7 + (version() >= 2 ? 24 : 8) + 1;
    const QByteArray strays = QByteArray() + Ack + Nak + Ready + Reset;
    const struct {
        const char *name;
        TPoint point;
        int nth;
        QByteArray bytes;
        int at;
    } cases[] = {
        // The case of a network box: one answer of a session broken off, right
        // after the sign's ACK of the first request.
        {"an earlier write's answer after the first ACK", TPoint::AfterAck, 1, answerTo('3'), 0},
        {"an earlier answer and strays at the session's start", TPoint::BeforeAck, 1, answerTo('A') + strays, 0},
        {"the clock's answer again after the first write's ACK", TPoint::AfterAck, 3, answerTo('B'), 0},
        {"the clear's answer again before the clock's answer", TPoint::BeforeFrame, 2, answerTo('A'), 0},
        {"strays and copies of controls between requests", TPoint::AfterAck, 2, strays + strays + QByteArray(3, Ready), 0},
        {"strays before the last answer", TPoint::BeforeFrame, 4, strays, 0},
        {"an earlier write's answer inside the script's answer", TPoint::IntoFrame, 5, answerTo('3'), intoData},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TAnswerRelay relay;
        relay.Inject(c.point, c.nth, c.bytes, c.at);
        relay.Install(served.sign);
        EXPECT_EQ(send(served).toStdString(), "");
        EXPECT_EQ(relay.Injected, 1);
        expectLanded(served);
    }
}

// A line that hands on more answers of an earlier session than a wait reads
// past before the sign's own: the send fails in seconds, not after minutes
// of asking again.
TEST_P(StaleReplies, AnAnswerBehindTooManyStaleOnesFailsTheSendInSeconds)
{
    SetUpReference();
    // The answers of the writes, each a frame of its own (not the sign's
    // resends, which the link drops as repeats).
    QList<QByteArray> writes;
    for (const QByteArray &frame : answers)
        if (dataOf(frame).startsWith("/3") && !writes.contains(frame))
            writes.append(frame);
    ASSERT_GE(writes.size(), 2);
    QByteArray stale;
    for (int i = 0; i <= 60; ++i)
        stale += writes[i % writes.size()];
    TAnswerRelay relay;
    relay.Inject(TPoint::AfterAck, 1, stale);
    relay.Install(served.sign);
    const int64_t start = clock->NowMs();
    EXPECT_EQ(send(served).toStdString(), "Communication timeout.");
    EXPECT_LT(clock->NowMs() - start, 10000);
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<int, TMedium>> &info)
{
    static const char *const media[] = {"serial", "box", "tcp"};
    return QStringLiteral("v%1_%2").arg(std::get<0>(info.param)).arg(media[int(std::get<1>(info.param))]).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Letter, StaleReplies,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Values(TMedium::Serial, TMedium::Box)),
                         caseName);

// The case of the network box through a real TCP connection: at version 1
// the send cleared the sign, then waited three minutes and failed.
using StaleRepliesOverTcp = StaleReplies;

TEST_P(StaleRepliesOverTcp, AnEarlierWritesAnswerAfterTheFirstAckIsSkippedAndTheSendLands)
{
    SetUpReference();
    TAnswerRelay relay;
    relay.Inject(TPoint::AfterAck, 1, answerTo('3'));
    relay.Install(served.sign);
    EXPECT_EQ(send(served).toStdString(), "");
    auto lock = served.sign.Lock();
    EXPECT_EQ(relay.Injected, 1);
    expectLanded(served);
}

// A box that still holds an earlier session's refusal of the first request
// hands it on as soon as the link connects: it comes before the sign's ACK of
// that request, so it answers nothing, and the send lands.
TEST_P(StaleRepliesOverTcp, ARefusalHeldInTheBoxAtConnectAnswersNothingAndTheSendLands)
{
    SetUpReference();
    const QByteArray clear = answerTo('A');
    const int header = served.sign.HeaderSize();
    const QByteArray refused = served.sign.BuildFrame(clear.mid(7, header), QByteArray("/A", 2) + char(0));
    // Forty copies trickle in for a tenth of a second after the connect.
    runner->SetHeldAtConnect(refused.repeated(40));
    EXPECT_EQ(send(served).toStdString(), "");
    runner->SetHeldAtConnect({});
    expectLanded(served);
}

// The case of the network box at version 0: a snapshot broken off at 4%,
// then the sign information, which got a block of the picture for its echo.
// The sign still sends the blocks it has begun when the new session asks.
TEST_P(StaleRepliesOverTcp, BlocksOfASnapshotBrokenOffAreSkippedByTheSignInformation)
{
    QImage screen(128, 32, QImage::Format_RGB888);
    screen.fill(Qt::black);
    QBuffer bmp;
    bmp.open(QIODevice::WriteOnly);
    ASSERT_TRUE(screen.save(&bmp, "BMP"));
    {
        auto lock = served.sign.Lock();
        served.server.Screen = bmp.data();
    }
    TLinkServices services;
    services.CreateCommunication = [&](const TCommSign *) -> std::unique_ptr<TCommunication> {
        return std::make_unique<TTCPIPComms>("127.0.0.1", runner->Port());
    };
    {
        sim::TJobRecorder progress;
        TCommThread snapshot(TCommThread::jbSnapshot, services, &progress);
        progress.OnCall = [&](const sim::TJobRecorder::Call &call) {
            if (call.Maximum > 1000 && call.Position * 100 >= call.Maximum * 4)
                snapshot.Terminate();
        };
        snapshot.Resume();
        snapshot.WaitFor();
        ASSERT_FALSE(snapshot.Succeeded());
    }
    sim::TJobRecorder progress;
    TCommThread info(TCommThread::jbSignInfo, services, &progress);
    linkfixture::TLinkLog log;
    info.Resume();
    info.WaitFor();
    EXPECT_TRUE(info.Succeeded()) << progress.LastMessage().toStdString();
    EXPECT_FALSE(log.Lines().filter("read past a frame that answers no request").isEmpty());
    EXPECT_EQ(info.InfoLines, QStringList({"Mainboard=QS-1", "OS=KQOS v1.52", "Display Size=128x32",
                                            "Memory Size=1048576", "Protocol=4"}));
}

INSTANTIATE_TEST_SUITE_P(Letter, StaleRepliesOverTcp, ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Values(TMedium::Tcp)),
                         caseName);

// One stray control byte anywhere in the first answer frame (and just after
// it): the send lands wherever the byte falls, also between the preamble and
// the length, where it made the frame swallow the sign's resends.
using StrayByteFuzz = StaleReplies;

TEST_P(StrayByteFuzz, OneStrayControlByteAnywhereInAnAnswerFrameStillLands)
{
    SetUpReference();
    const int frameSize = int(answers.first().size());
    for (char stray : {Ack, Nak, Ready, Reset}) {
        for (int at = 0; at <= frameSize; ++at) {
            SCOPED_TRACE(testing::Message() << "byte " << at << ", stray " << std::hex << int(uint8_t(stray)));
            sim::TServedSign fresh(version());
            fresh.sign.LoseEvery = 5;
            TAnswerRelay relay;
            relay.Inject(TPoint::IntoFrame, 1, QByteArray(1, stray), at);
            relay.Install(fresh.sign);
            EXPECT_EQ(send(fresh).toStdString(), "");
            expectLanded(fresh);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Letter, StrayByteFuzz,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Values(TMedium::Serial, TMedium::Box)),
                         caseName);

}  // namespace
