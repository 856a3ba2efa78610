// The link layer against the simulated sign over the in-memory medium, in
// virtual time. Expected frame bytes are written out by hand from the frame
// layout; the checks of frames we cannot fix (random frame ids) use the
// simulated sign's own CRC, never the link's encoder.
#include "foundation/common.h"
#include "foundation/kqexception.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "signlink/comm.h"
#include "tests/signlink/linkfixture.h"
#include "tests/support/sim/memlink.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

using sim::TFault;
using sim::TSimMemoryLink;
using sim::TSimSign;
using testsupport::fromHex;

using linkfixture::codeOf;
using linkfixture::messageOf;
using linkfixture::setProtocol;

namespace {

// A link and its sign at one protocol version, in virtual time.
struct Rig {
    explicit Rig(int version, bool sync = true) : sign(version), link(sign)
    {
        setProtocol(version);
        link.Open(sync);
    }
    void send(const QByteArray &data)
    {
        link.WriteBytes(data.constData(), int32_t(data.size()));
        link.SendData();
    }
    QByteArray read(int n)
    {
        QByteArray b(n, '\0');
        link.ReadBytes(b.data(), n);
        return b;
    }
    TSimSign sign;
    TSimMemoryLink link;
};

class LinkTest : public ::testing::Test {
protected:
    TVirtualClock clock;
    TScopedClock scoped{clock};
};

// Frames -------------------------------------------------------------------

TEST_F(LinkTest, DataFramesBelowVersion2MatchTheLayout)
{
    Rig v0(0);
    v0.send("AB");
    v0.send("C");
    EXPECT_EQ(v0.link.Sent,
              fromHex("24 51 54 53 3E 0A 00 42 01 00 00 00 00 00 00 41 42 39 FF"
                      "24 51 54 53 3E 09 00 42 01 01 20 00 00 00 00 43 58 FF"));
    EXPECT_EQ(v0.sign.Delivered, "ABC");

    // Version 1: every frame is preceded by three raw reset bytes.
    Rig v1(1);
    v1.send("AB");
    EXPECT_EQ(v1.link.Sent, fromHex("FF FF FF 24 51 54 53 3E 0A 00 42 01 00 00 00 01 00 00 41 42 38 FF"));
}

TEST_F(LinkTest, ResetAtOpenAndAcknowledgementFramesMatchTheLayout)
{
    Rig v2(2);
    EXPECT_EQ(v2.link.Sent, fromHex("24 51 54 53 3E 19 00 42 01 00 10 00 02 00 00 00 00 00 00 00 00 5C 81"
                                    "00 00 00 00 00 00 00 00 FF 2C 95"));
    EXPECT_EQ(v2.sign.ResetsReceived, 1);

    const struct {
        int version;
        const char *ack;
    } cases[] = {
        {2, "24 51 54 53 3E 19 00 42 01 00 10 00 02 00 00 00 10 00 00 00 00 1C 35 00 00 00 00 00 00 00 00 FA 81 C2"},
        {3, "24 51 54 53 3E 19 00 42 01 00 10 00 03 00 00 00 10 00 00 00 00 E1 78 00 00 00 00 00 00 00 00 FA 81 C2"},
        {4, "24 51 54 53 3E 19 00 42 01 00 10 00 04 00 00 00 10 00 00 00 00 03 91 00 00 00 00 00 00 00 00 FA 81 C2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        Rig rig(c.version);
        rig.link.Sent.clear();
        rig.sign.SendData("xy");  // the sign's first frame: sequence 0, id 0x1000
        EXPECT_EQ(rig.read(2), "xy");
        EXPECT_EQ(rig.link.Sent, fromHex(c.ack));
    }

    // Below version 2 the acknowledgement is three raw bytes, and Open sends nothing.
    Rig v0(0);
    EXPECT_TRUE(v0.link.Sent.isEmpty());
    v0.sign.SendData("xy");
    EXPECT_EQ(v0.read(2), "xy");
    EXPECT_EQ(v0.link.Sent, fromHex("FA FA FA"));
}

TEST_F(LinkTest, DataFrameFromVersion2CarriesIdFlagsAndBothChecks)
{
    for (int version : {2, 3, 4}) {
        SCOPED_TRACE(version);
        Rig rig(version);
        rig.link.Sent.clear();
        rig.link.Group = 7;
        rig.sign.Group = 7;
        rig.send("hello");
        rig.link.SetNoAck();
        rig.send("again");
        const QByteArray first = rig.link.Sent.left(7 + 24 + 5 + 2);
        const QByteArray second = rig.link.Sent.mid(first.size(), 7 + 24 + 5 + 2);
        for (const QByteArray &f : {first, second}) {
            ASSERT_EQ(f.left(7), fromHex("24 51 54 53 3E 1D 00"));
            const QByteArray header = f.mid(7, 24);
            EXPECT_EQ(uint8_t(header[0]), 0x42);
            EXPECT_EQ(uint8_t(header[1]), 1);
            EXPECT_EQ(uint8_t(header[4]), 7);
            EXPECT_EQ(uint8_t(header[5]), version);
            const uint16_t check = sim::Crc16X25(f.mid(5, 2) + header.left(14));
            EXPECT_EQ(uint8_t(header[14]), check & 0xFF);
            EXPECT_EQ(uint8_t(header[15]), check >> 8);
            EXPECT_EQ(header.mid(16), QByteArray(8, '\0'));
            const uint16_t sum = sim::Crc16X25(header + f.mid(31, 5));
            EXPECT_EQ(uint8_t(f[36]), sum & 0xFF);
            EXPECT_EQ(uint8_t(f[37]), sum >> 8);
        }
        EXPECT_EQ(uint8_t(first[7 + 2]), 0);      // sequence
        EXPECT_EQ(uint8_t(first[7 + 3]), 0x00);   // flags of a first frame
        EXPECT_EQ(uint8_t(second[7 + 2]), 1);
        // Not the first frame; no acknowledgement wanted only from version 3.
        EXPECT_EQ(uint8_t(second[7 + 3]), version >= 3 ? 0x60 : 0x20);
        const QByteArray id = second.mid(7 + 8, 4);
        const uint32_t txId = uint8_t(id[0]) | uint8_t(id[1]) << 8 | uint8_t(id[2]) << 16 | uint32_t(uint8_t(id[3])) << 24;
        EXPECT_EQ(txId, rig.link.TxFrameId);
        EXPECT_NE(first.mid(15, 4), id);
        EXPECT_EQ(rig.sign.Delivered, "helloagain");
    }
}

TEST_F(LinkTest, ChecksumKindsByVersion)
{
    Rig v0(0, false);
    v0.link.BeginChecksum();
    v0.link.AddChecksum("123456789", 9);
    EXPECT_EQ(v0.link.GetChecksum(), uint16_t(~uint16_t(0x31 + 0x32 + 0x33 + 0x34 + 0x35 + 0x36 + 0x37 + 0x38 + 0x39)));
    Rig v2(2, false);
    v2.link.BeginChecksum();
    v2.link.AddChecksum("123456789", 9);
    EXPECT_EQ(v2.link.GetChecksum(), 0x906E);  // CRC-16/X-25 check value
}

// Sending ------------------------------------------------------------------

TEST_F(LinkTest, EmptyDataSendsNothingAndTheThousandthByteSendsAFrame)
{
    Rig rig(3);
    rig.link.Sent.clear();
    rig.link.SendData();
    EXPECT_TRUE(rig.link.Sent.isEmpty());

    QByteArray data(2500, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    rig.link.WriteBytes(data.constData(), int32_t(data.size()));
    ASSERT_EQ(rig.sign.Frames.size(), 2);
    EXPECT_EQ(rig.link.TxCount, 500);
    rig.link.SendData();
    ASSERT_EQ(rig.sign.Frames.size(), 3);
    EXPECT_EQ(rig.sign.Frames[0].Data.size(), 1000);
    EXPECT_EQ(rig.sign.Frames[1].Data.size(), 1000);
    EXPECT_EQ(rig.sign.Frames[2].Data.size(), 500);
    EXPECT_EQ(rig.sign.Delivered, data);
}

TEST_F(LinkTest, BelowVersion2EveryFrameWaitsForTheDrainAndStaleInputIsDropped)
{
    for (int version : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(version);
        Rig rig(version);
        // Stray bytes still arriving when the frame is to go.
        rig.link.TurnaroundMs = 20;
        rig.sign.SendRaw(QByteArray(3, char(0xFA)));
        const int64_t start = clock.NowMs();
        rig.send("x");
        const int64_t took = clock.NowMs() - start;
        if (version < 2) {
            // The strays are read and dropped, then the line stays quiet for
            // one drain time-out; the ACK follows the frame's turnaround.
            EXPECT_EQ(took, 20 + DrainQuietMs + 20);
        } else {
            EXPECT_EQ(took, 20);
        }
        EXPECT_EQ(rig.sign.Delivered, "x");
    }
}

TEST_F(LinkTest, SixtyUnansweredTriesEndInCommunicationTimeout)
{
    for (int version : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(version);
        Rig rig(version);
        rig.sign.AddFault(TFault::Silence, 1000);
        const int64_t before = clock.SleptMs();
        EXPECT_EQ(codeOf([&] { rig.send("x"); }), 4);
        EXPECT_EQ(rig.sign.Ignored, 60);
        // Each try waited one second for its acknowledgement.
        EXPECT_GE(clock.SleptMs() - before, 60 * 1000);
        EXPECT_EQ(messageOf([&] {
                      rig.link.WriteBytes("x", 1);
                      rig.link.SendData();
                  }),
                  "Communication timeout.");
    }
}

TEST_F(LinkTest, RepeatCountSendsEachFrameThatOften)
{
    // As the packet protocol's closing byte: no acknowledgement, five copies.
    Rig rig(3);
    rig.link.SetNoAck();
    rig.link.RepeatCount = 5;
    const int64_t before = clock.SleptMs();
    rig.send("bye");
    EXPECT_EQ(rig.sign.Frames.size(), 5);
    EXPECT_EQ(rig.sign.Repeats, 4);
    EXPECT_EQ(rig.sign.Delivered, "bye");
    EXPECT_GE(clock.SleptMs() - before, 400);
    EXPECT_EQ(rig.link.TxSequence, 1);
}

TEST_F(LinkTest, BroadcastRepliesAndNoAckFramesGoOutOnceWithoutWaiting)
{
    Rig broadcast(3);
    broadcast.link.Address = 0;
    broadcast.sign.AddFault(TFault::Silence, 1000);
    broadcast.send("all");
    EXPECT_EQ(broadcast.link.ReadTimeouts, 0);

    Rig noAck(3);
    noAck.link.SetNoAck();
    noAck.send("fast");
    EXPECT_EQ(noAck.sign.AcksSent, 0);
    EXPECT_EQ(noAck.link.ReadTimeouts, 0);
    EXPECT_EQ(noAck.sign.Delivered, "fast");

    // Version 2 has no no-ack mode: the frame still waits for its ACK.
    Rig v2(2);
    v2.link.SetNoAck();
    v2.send("slow");
    EXPECT_EQ(v2.sign.AcksSent, 1);
}

// Receiving ----------------------------------------------------------------

TEST_F(LinkTest, ReceiverFindsFramesPastBadLengthsStrayDollarsAndBadHeaders)
{
    for (int version : {0, 2, 3}) {
        SCOPED_TRACE(version);
        Rig rig(version, false);
        TSimSign &s = rig.sign;
        QByteArray header(24, '\0');
        header[0] = 0x42;
        header[1] = 1;
        header[5] = char(version);
        auto frame = [&](uint8_t seq, uint32_t id, const QByteArray &data, bool badHeader = false) {
            header[2] = char(seq);
            for (int i = 0; i < 4; ++i)
                header[8 + i] = char(id >> (8 * i));
            return s.BuildFrame(header, data, false, badHeader);
        };
        QByteArray input;
        input += "$QTS>" + fromHex("01 10");                // length 4097
        input += "$QTS>" + fromHex("03 00");                // shorter than a header
        input += frame(0, 1, "bad", true);                   // header check (or marker) wrong
        input += "$" + frame(0, 2, "ok");                    // a stray "$" right before a frame
        s.SendRaw(input);
        rig.link.WriteText("");  // lets the medium collect the sign's bytes
        const uint32_t seenBefore = FramesSeen;
        const uint32_t badBefore = FramesBad;
        EXPECT_EQ(rig.read(2), "ok");
        EXPECT_EQ(s.NaksReceived, 0);
        EXPECT_EQ(s.AcksReceived, 1);
        EXPECT_EQ(FramesSeen - seenBefore, 4u);
        EXPECT_EQ(FramesBad - badBefore, 3u);
    }
}

TEST_F(LinkTest, BadChecksumIsAnsweredWithNakAndTheResentFrameIsTaken)
{
    for (int version : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(version);
        Rig rig(version);
        rig.sign.AddFault(TFault::CorruptChecksum);
        rig.sign.SendData("data");
        EXPECT_EQ(rig.read(4), "data");
        EXPECT_EQ(rig.sign.NaksReceived, 1);
        EXPECT_EQ(rig.sign.FramesSent, 2);
    }
}

TEST_F(LinkTest, RepeatedFrameIsAcknowledgedAgainButDeliveredOnce)
{
    for (int version : {0, 2, 3, 4}) {
        SCOPED_TRACE(version);
        Rig rig(version);
        rig.sign.AddFault(TFault::Duplicate);
        rig.sign.SendData("once");
        EXPECT_EQ(rig.read(4), "once");
        rig.link.SetTimeout(1000);
        EXPECT_EQ(codeOf([&] { rig.read(1); }), 4);
        EXPECT_EQ(rig.sign.AcksReceived, 2);
        EXPECT_EQ(rig.link.Sent.count(char(0xFA)), version >= 2 ? 2 : 6);
    }
}

TEST_F(LinkTest, SequenceWrapsAndStaleSequencesAreIgnoredBelowVersion2)
{
    Rig rig(0, false);
    QByteArray header(8, '\0');
    header[0] = 0x42;
    header[1] = 1;
    auto frame = [&](uint8_t seq, const QByteArray &data) {
        header[2] = char(seq);
        return rig.sign.BuildFrame(header, data);
    };
    rig.sign.SendRaw(frame(255, "A") + frame(0, "B") + frame(0, "B") + frame(9, "X") + frame(1, "C"));
    rig.link.WriteText("");
    EXPECT_EQ(rig.read(3), "ABC");
    // 255, 0, the repeat of 0 and 1 are acknowledged; 9 is outside the window.
    EXPECT_EQ(rig.link.Sent, QByteArray(12, char(0xFA)));
}

TEST_F(LinkTest, EachReadGetsItsOwnRequestsAnswerAfterADamagedAck)
{
    // The sign's ACK of the first request arrives damaged, so the request goes
    // again; the sign acknowledges the repeat and answers it again in a new
    // frame. The first answer, which came while the ACK was awaited, must not
    // stand in for a later one.
    for (int version : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(version);
        Rig rig(version);
        rig.sign.OnData = [](TSimSign &s, const sim::TSimFrame &frame) { s.SendData("/" + frame.Data); };
        rig.sign.AddFault(TFault::CorruptAck);
        for (const QByteArray request : {"first", "second", "third"}) {
            rig.link.ResetSession();
            rig.send(request);
            EXPECT_EQ(rig.read(int(request.size()) + 1), "/" + request);
        }
        EXPECT_EQ(rig.sign.Delivered, "firstsecondthird");
        EXPECT_GE(rig.sign.Repeats, 1);
    }
}

TEST_F(LinkTest, AcknowledgingKeepsDataCollectedForTheNextFrame)
{
    Rig rig(3);
    rig.sign.SendData("in");
    rig.link.WriteBytes("KEEP", 4);
    EXPECT_EQ(rig.read(2), "in");
    EXPECT_EQ(rig.link.TxCount, 4);
    rig.link.SendData();
    EXPECT_EQ(rig.sign.Delivered, "KEEP");
}

TEST_F(LinkTest, SignOneVersionOlderIsUnmatchedOnlyWhereItsFramesCanBeRead)
{
    // The sign answers everything as a sign one version older does. Below
    // version 2 that is raw control bytes and 8-byte frames, which a link at
    // version 2 never reads: it sees no acknowledgement at all. From version 3
    // the sign's reply frames are read, and an acknowledged frame fails on
    // the older version of its ACK; only a no-ack frame reaches the answer.
    const struct {
        int version;
        bool noAck;
        int sendCode, readCode;
    } cases[] = {
        {1, false, -1, 23}, {2, false, 4, 0}, {3, false, 4, 0}, {3, true, -1, 23}, {4, true, -1, 23},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << (c.noAck ? " no-ack" : ""));
        Rig rig(c.version);
        rig.sign.AddFault(TFault::LowerVersion, 1 << 30);
        rig.sign.OnData = [](TSimSign &s, const sim::TSimFrame &) { s.SendData("answer"); };
        if (c.noAck)
            rig.link.SetNoAck();
        EXPECT_EQ(codeOf([&] { rig.send("q"); }), c.sendCode);
        if (c.sendCode == -1)
            EXPECT_EQ(codeOf([&] { rig.read(1); }), c.readCode);
    }
}

TEST_F(LinkTest, BelowVersion2LateCopiesOfALongFrameNeitherAnswerNorUseUpTheNextFrame)
{
    // Through a network-to-serial box that hands bytes on one at a time, three
    // copies of a long answer frame, full of bytes that look like ACKs, are
    // still coming when the next frame goes, and the line loses that frame's
    // first ten tries: no byte of the copies acknowledges it, and the copies
    // do not use up its tries.
    for (int version : {0, 1}) {
        SCOPED_TRACE(version);
        Rig rig(version);
        rig.link.AnswerByteMs = 1;
        rig.link.NetworkDrain = true;
        const QByteArray answer(900, char(0xFA));
        rig.sign.SendData(answer);
        EXPECT_EQ(rig.read(int(answer.size())), answer);
        QByteArray header(8, '\0');
        header[0] = 0x42;
        header[1] = 1;
        header[5] = char(version);
        rig.sign.SendRaw(rig.sign.BuildFrame(header, answer).repeated(3));
        rig.sign.AddFault(TFault::Silence, 10);
        rig.link.ResetSession();
        EXPECT_EQ(messageOf([&] { rig.send("next"); }), "");
        EXPECT_EQ(rig.sign.Delivered, "next");
        EXPECT_EQ(rig.sign.FaultsLeft(TFault::Silence), 0);
    }
}

TEST_F(LinkTest, NoisyPeerEndsInTimeoutInsteadOfHanging)
{
    Rig rig(3);
    rig.sign.SendRaw(QByteArray(70000, '$'));
    rig.link.WriteText("");
    EXPECT_EQ(codeOf([&] { rig.read(1); }), 4);
}

TEST_F(LinkTest, NotOpenIsReported)
{
    TSimSign sign;
    TSimMemoryLink link(sign);
    char b = 0;
    EXPECT_EQ(codeOf([&] { link.WriteBytes(&b, 1); }), 1);
    EXPECT_EQ(codeOf([&] { link.ReadBytes(&b, 1); }), 1);
    EXPECT_EQ(codeOf([&] { link.Read(&b, 1); }), 1);
}

// Faults of the sign -------------------------------------------------------

TEST_F(LinkTest, EveryNamedFaultIsRecoveredFrom)
{
    const struct {
        const char *name;
        TFault fault;
        int count;
        int64_t delay;
    } faults[] = {
        {"drop", TFault::Drop, 1, 0},
        {"corrupt checksum", TFault::CorruptChecksum, 1, 0},
        {"corrupt header", TFault::CorruptHeader, 1, 0},
        {"duplicate", TFault::Duplicate, 1, 0},
        {"short delay", TFault::Delay, 1, 400},
        {"long delay", TFault::Delay, 1, 1500},
        {"drop the ACK", TFault::DropAck, 1, 0},
        {"silence for 3 tries", TFault::Silence, 3, 0},
    };
    for (int version : {0, 1, 2, 3, 4}) {
        for (const auto &f : faults) {
            SCOPED_TRACE(QStringLiteral("version %1, %2").arg(version).arg(f.name).toStdString());
            Rig rig(version);
            rig.sign.OnData = [](TSimSign &s, const sim::TSimFrame &frame) { s.SendData("/" + frame.Data); };
            rig.sign.AddFault(f.fault, f.count, f.delay);
            rig.send("PING");
            EXPECT_EQ(rig.read(5), "/PING");
            EXPECT_EQ(rig.sign.Delivered, "PING");
            // A second exchange after the fault still works.
            rig.send("PONG");
            EXPECT_EQ(rig.read(5), "/PONG");
            EXPECT_EQ(rig.sign.Delivered, "PINGPONG");
        }
    }
}

// Waits and cancel ---------------------------------------------------------

TEST_F(LinkTest, WaitEchoReadsSlashAndTheLetter)
{
    for (int version : {0, 2, 3}) {
        SCOPED_TRACE(version);
        Rig rig(version);
        rig.sign.OnData = [](TSimSign &s, const sim::TSimFrame &) { s.SendData("/R"); };
        rig.send("R");
        rig.link.WaitEcho('R');
        EXPECT_TRUE(rig.link.LongWait);
        rig.sign.OnData = [](TSimSign &s, const sim::TSimFrame &) { s.SendData("/X"); };
        rig.send("R");
        EXPECT_EQ(codeOf([&] { rig.link.WaitEcho('R'); }), 4);
    }

    // Version 1 asks with the ready control and answers the echo afterwards.
    Rig v1(1);
    v1.sign.OnControl = [](TSimSign &s, uint8_t control) {
        if (control == TSimSign::Ready)
            s.SendData("/R");
    };
    v1.send("R");
    v1.link.WaitEcho('R');
    EXPECT_EQ(v1.sign.ReadyReceived, 1);
    EXPECT_EQ(v1.link.Timeout, DefaultLinkTimeout);
}

TEST_F(LinkTest, WaitReadyAtVersion1)
{
    Rig rig(1);
    rig.sign.SendRaw(fromHex("00 41 F1"));
    rig.link.WriteText("");
    rig.link.WaitReady();

    // Nothing comes: 60 failed reads, each answered with the ACK control.
    rig.link.Sent.clear();
    EXPECT_EQ(codeOf([&] { rig.link.WaitReady(); }), 4);
    EXPECT_EQ(rig.link.Sent, QByteArray(180, char(0xFA)));
    EXPECT_EQ(rig.link.Timeout, DefaultLinkTimeout);

    rig.link.PeerVersion = 0;
    EXPECT_EQ(messageOf([&] { rig.link.WaitReady(); }),
              "Protocol unmatched. Please update firmware or select lower protocol version.");
}

TEST_F(LinkTest, UserBreakStopsTheTriesAndSendsNoControls)
{
    for (int version : {0, 3}) {
        SCOPED_TRACE(version);
        Rig rig(version);
        rig.sign.AddFault(TFault::Silence, 1000);
        rig.link.OnTimeout = [&] {
            if (rig.link.ReadTimeouts == 3)
                rig.link.SetUserBreak();
        };
        EXPECT_EQ(messageOf([&] { rig.send("x"); }), "User break.");
        EXPECT_LE(rig.sign.Ignored, 4);
        const QByteArray before = rig.link.Sent;
        rig.link.SendControl(rig.link.AckByte);
        EXPECT_EQ(rig.link.Sent, before);
        // The break outlasts an open, which fails before it sends anything;
        // a fresh break lets the link work again.
        EXPECT_EQ(messageOf([&] { rig.link.Open(true); }), "User break.");
        EXPECT_EQ(rig.link.Sent, before);
        rig.link.SetBreak(nullptr);
        rig.link.Open(true);
        EXPECT_FALSE(rig.link.UserBreak());
    }
}

// Raw text -----------------------------------------------------------------

TEST_F(LinkTest, RawLines)
{
    Rig rig(3);
    rig.link.Sent.clear();
    rig.link.WriteLine("ATZ");
    EXPECT_EQ(rig.link.Sent, "ATZ\r");
    rig.sign.SendRaw("\nOK\r\n\x01" "CONNECT 9600\r");
    rig.link.WriteText("");
    EXPECT_EQ(rig.link.ReadLine(), "OK");
    EXPECT_EQ(rig.link.ReadLine(), "CONNECT 9600");
    EXPECT_EQ(codeOf([&] { rig.link.ReadLine(); }), 4);
}

// Version selection ----------------------------------------------------------

TEST(ProtocolVersion, TablesArePairedAndTheSettingSelects)
{
    // One item for every version the link speaks, newest first; the three
    // older texts keep their versions.
    EXPECT_EQ(ProtocolItems(), QStringList({"QTS 4.x", "QTS 3.x", "QTS 2.5", "QTS 2.x", "QTS 1.x"}));
    const struct { const char *Item; int32_t Version; } items[] = {
        {"QTS 4.x", 4}, {"QTS 3.x", 3}, {"QTS 2.5", 2}, {"QTS 2.x", 1}, {"QTS 1.x", 0}};
    for (const auto &c : items) {
        const int32_t index = ProtocolIndexOfVersion(c.Version);
        ASSERT_GE(index, 0);
        ASSERT_LT(index, ProtocolItems().size());
        EXPECT_EQ(ProtocolItems()[index], c.Item);
        EXPECT_EQ(ProtocolVersionOfIndex(index), c.Version) << c.Item;
    }
    // What is no version or no item stands for the default version 3.
    for (int32_t v : {-1, 5, 9})
        EXPECT_EQ(ProtocolVersionOfIndex(ProtocolIndexOfVersion(v)), 3) << v;
    for (int32_t i : {-1, 5})
        EXPECT_EQ(ProtocolVersionOfIndex(i), 3) << i;

    RegistryKey key;
    key.WriteInteger("SoftwareVersion", int(GetPackedVersion() + 0x10000));
    key.WriteInteger("Protocol", 0);
    key.Flush();
    EXPECT_EQ(GetProtocolVersion(), 3);  // settings of another program version
    for (int v : {0, 1, 2, 3, 4}) {
        setProtocol(v);
        EXPECT_EQ(GetProtocolVersion(), v);
    }
    setProtocol(9);
    EXPECT_EQ(GetProtocolVersion(), 3);
}

TEST(ProtocolVersion, PackedVersionStamp)
{
    EXPECT_EQ(PackedVersionOf(""), 0x01000001u);
    EXPECT_EQ(PackedVersionOf("1.0.0.0"), 0x01000001u);
    EXPECT_EQ(PackedVersionOf("2.5.7.12"), 0x03050013u);
    EXPECT_EQ(PackedVersionOf("12.34.5.99"), 0x13340099u);
    EXPECT_EQ(PackedVersionOf("1.x.3.4"), 0x01000001u);
    EXPECT_EQ(PackedVersionOf("3.4.5"), 0x03040001u);
    EXPECT_EQ(GetPackedVersion(), PackedVersionOf(QStringLiteral("%1.%2.%3.0")
                                                      .arg(LUMACOR_VERSION_MAJOR)
                                                      .arg(LUMACOR_VERSION_MINOR)
                                                      .arg(LUMACOR_VERSION_PATCH)));
}

}  // namespace

// Logging ------------------------------------------------------------------

// The link's log is silent by default and, once switched on, shows each frame
// sent with its bytes.
TEST_F(LinkTest, LinkLogShowsFramesOnlyWhenSwitchedOn)
{
    QStringList lines;
    Rig rig(3);
    {
        linkfixture::TLinkLog off;
        QLoggingCategory::setFilterRules(QString());
        rig.send("AB");
        EXPECT_TRUE(off.Lines().isEmpty()) << off.Lines().join('|').toStdString();
    }
    {
        linkfixture::TLinkLog log;
        rig.send("CD");
        lines = log.Lines();
    }
    EXPECT_TRUE(lines.filter("sent frame").join('|').contains("2 bytes: 43 44")) << lines.join('|').toStdString();
}
