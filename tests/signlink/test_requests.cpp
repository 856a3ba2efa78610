// The letter and packet request protocols against the simulated sign's request
// servers, over memory (virtual time), a pseudo-terminal and TCP loopback.
// Expected bytes are written out from the request layouts, never taken from
// the program's encoders.
#include "foundation/common.h"
#include "foundation/kqexception.h"
#include "foundation/kqstream.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "signlink/advcomm.h"
#include "signlink/comm.h"
#include "signlink/requests.h"
#include "tests/signlink/linkfixture.h"
#include "tests/support/sim/memlink.h"
#include "tests/support/sim/simrequests.h"
#include "tests/support/sim/simrunner.h"
#include "tests/support/testsupport.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <gtest/gtest.h>
#include <memory>

using sim::TFault;
using sim::TRequestFault;
using sim::TSimMemoryLink;
using sim::TSimRequestServer;
using sim::TSimRunner;
using sim::TSimSign;
using testsupport::fromHex;

using linkfixture::codeOf;
using linkfixture::messageOf;
using linkfixture::setProtocol;

namespace {

QByteArray pattern(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + i / 251) & 0xFF);
    return b;
}

TKQFile fileOf(const QString &name, const QByteArray &data)
{
    TKQFile f;
    f.Name = name;
    f.Size = uint32_t(data.size());
    f.Data = data;
    f.Time.SetDateTime(QDateTime(QDate(2007, 3, 5), QTime(14, 30, 59)));
    return f;
}

QByteArray readBack(TSignRequests &requests, const QString &name)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    requests.GetFile(name, buffer);
    return buffer.data();
}

// A link, the sign and its request servers at one version, in memory.
struct MemoryRig {
    // The sign's firmware may speak an older version than the program.
    explicit MemoryRig(int version, int signVersion = -1)
        : sign(signVersion < 0 ? version : signVersion), server(sign), link(sign), requests(link)
    {
        setProtocol(version);
        link.Open(true);
        requests.OnActivity = [this](const QString &text) { activities.append(text); };
        requests.OnProgress = [this](int64_t position, int64_t maximum) {
            progress.append({position, maximum});
        };
    }
    TSimSign sign;
    TSimRequestServer server;
    TSimMemoryLink link;
    TSignRequests requests;
    QStringList activities;
    QList<std::pair<int64_t, int64_t>> progress;
};

class RequestTest : public ::testing::Test {
protected:
    void SetUp() override { HalfDuplexMode = true; }
    TVirtualClock clock;
    TScopedClock scoped{clock};
};

}  // namespace

// Round trips ------------------------------------------------------------------

TEST_F(RequestTest, FilesOfSize0_512_513RoundTripInBothProtocols)
{
    for (int version : {0, 1, 2, 3}) {
        for (int size : {0, 512, 513}) {
            SCOPED_TRACE(testing::Message() << "version " << version << " size " << size);
            MemoryRig rig(version);
            TKQFile f = fileOf("Data.BIN", pattern(size));
            EXPECT_EQ(rig.requests.PutFile(f), TDelivery::Confirmed);
            EXPECT_EQ(f.Name, "data.bin");
            ASSERT_EQ(rig.server.Files.count("data.bin"), 1u);
            EXPECT_EQ(rig.server.Files["data.bin"].Data, pattern(size));
            EXPECT_EQ(rig.server.Files["data.bin"].Header.mid(12, 6), fromHex("00 BB E7 CA 5C 1F"));
            EXPECT_EQ(readBack(rig.requests, "data.bin"), pattern(size));
            EXPECT_EQ(rig.server.CrcMismatches, 0);
            EXPECT_EQ(rig.activities, QStringList({"sending file data.bin...", "Reading data.bin..."}));
            if (version >= 3) {
                // Open, one block per 512 bytes, close; then the same to read.
                const QByteArray blocks = size == 0 ? "" : size == 512 ? "H" : "HH";
                const QByteArray reads = size == 0 ? "" : size == 512 ? "G" : "GG";
                EXPECT_EQ(rig.server.Requests, "E" + blocks + "FE" + reads + "F");
                EXPECT_EQ(rig.server.OpenHandles(), 0);
                // The close reports the request frames the sign took so far.
                EXPECT_EQ(SignFramesTotal.load(), uint32_t(2 + blocks.size()));
                EXPECT_EQ(SignFramesBad.load(), 0u);
            } else {
                EXPECT_EQ(rig.server.Requests, "32");
            }
        }
    }
}

TEST_F(RequestTest, LetterWriteGoesInPiecesOf256AndPacketWritesInBlocksOf512)
{
    MemoryRig letter(0);
    TKQFile f = fileOf("a.txt", pattern(513));
    letter.requests.PutFile(f);
    using P = std::pair<int64_t, int64_t>;
    EXPECT_EQ(letter.progress, QList<P>({{0, 513}, {256, 513}, {512, 513}, {513, 513}}));
    // "3", 0x1C, the header and the data in one request frame.
    ASSERT_EQ(letter.sign.Delivered.size(), 1 + 1 + 28 + 513);
    EXPECT_EQ(letter.sign.Delivered.left(2), "3\x1C");
    EXPECT_EQ(letter.sign.Delivered.mid(2, 28),
              QByteArray("a.txt") + QByteArray(7, '\0') + fromHex("00 BB E7 CA 5C 1F 00 00 01 02 00 00") +
                  letter.server.Files["a.txt"].Header.mid(24, 4));

    MemoryRig packet(3);
    PacketId = 41;
    TKQFile g = fileOf("a.txt", pattern(513));
    packet.requests.PutFile(g);
    EXPECT_EQ(packet.progress, QList<P>({{0, 513}, {0, 513}, {512, 513}, {513, 513}}));
    // Every request frame: letter, id, then the arguments.
    const auto &frames = packet.sign.Frames;
    ASSERT_EQ(frames.size(), 4);  // E, H, H, F
    EXPECT_EQ(frames[0].Data.left(7), fromHex("45 2A 00 00 00 57 1C"));
    EXPECT_EQ(frames[1].Data.left(17), fromHex("48 2B 00 00 00 00 01 00 00 00 00 00 00 00 02 00 00"));
    EXPECT_EQ(frames[2].Data.left(17), fromHex("48 2C 00 00 00 00 01 00 00 00 02 00 00 01 00 00 00"));
    EXPECT_EQ(frames[3].Data, fromHex("46 2D 00 00 00 00 01 00 00"));
    EXPECT_EQ(frames[1].Data.size(), 17 + 512);
    EXPECT_EQ(frames[2].Data.mid(17), pattern(513).mid(512));
    for (const auto &frame : frames)
        EXPECT_TRUE(frame.Flags() & 0x40);  // no acknowledgement
}

TEST_F(RequestTest, NamesAreCutTo12BytesAndMissingFilesDiffer)
{
    for (int version : {0, 3}) {
        SCOPED_TRACE(version);
        MemoryRig rig(version);
        TKQFile f = fileOf("ABCDEFGHIJKLMNO.TXT", "x");
        rig.requests.PutFile(f);
        ASSERT_EQ(rig.server.Files.count("abcdefghijkl"), 1u);
        EXPECT_EQ(rig.server.Files["abcdefghijkl"].Header.left(13), "abcdefghijkl" + fromHex("00"));
        EXPECT_EQ(readBack(rig.requests, "abcdefghijklmnop"), "x");
        EXPECT_EQ(TSignRequests::NameField("abcdefghijklmnop"), "abcdefghijkl");
        EXPECT_EQ(TSignRequests::NameField("ab"), "ab" + QByteArray(10, '\0'));
    }
    // A file the sign does not have: empty on the letter protocol, a failure on the packet one.
    MemoryRig letter(0);
    EXPECT_EQ(readBack(letter.requests, "none.txt"), "");
    MemoryRig packet(3);
    EXPECT_EQ(messageOf([&] { readBack(packet.requests, "none.txt"); }), "none.txt: Failed to open file.");
}

TEST_F(RequestTest, CommandFileKeepsItsCapitalsWhateverTheCase)
{
    MemoryRig rig(3);
    EXPECT_EQ(rig.requests.ClearSignMemory(), TDelivery::Confirmed);
    EXPECT_EQ(rig.server.Commands, QList<QByteArray>({"clear "}));
    EXPECT_EQ(rig.server.Clears, 1);
    EXPECT_EQ(rig.activities, QStringList({"Clearing memory..."}));
    EXPECT_EQ(rig.sign.Frames[0].Data.mid(5, 15), "W\x1C$CMD$" + QByteArray(8, '\0'));

    // A "$" name is never announced as a file being sent, in any case; only
    // a name the caller marks as kept keeps its case.
    rig.activities.clear();
    TKQFile mixed = fileOf("$Cmd$", "clear ");
    rig.requests.PutFile(mixed);
    EXPECT_EQ(mixed.Name, "$cmd$");
    EXPECT_TRUE(rig.activities.isEmpty());
    EXPECT_EQ(rig.server.Files.count("$cmd$"), 1u);
    TKQFile kept = fileOf("$CFG$", "brightness=3");
    kept.KeepName = true;
    rig.requests.PutFile(kept);
    EXPECT_EQ(rig.server.Config, "brightness=3");
    rig.requests.PutData(VirtualFile::Command, "settime x");
    EXPECT_EQ(rig.server.Commands.last(), "settime x");

    // The maintenance jobs send the file name of a local path.
    rig.requests.StripPath = true;
    TKQFile local = fileOf("C:\\Signs/Folder\\Logo.PNG", "png");
    rig.requests.PutFile(local);
    EXPECT_EQ(local.Name, "logo.png");
    TKQFile keptPath = fileOf("dir/Keep", "k");
    keptPath.KeepName = true;
    rig.requests.PutFile(keptPath);
    EXPECT_EQ(keptPath.Name, "dir/Keep");
}

TEST_F(RequestTest, ClockOf4March2012InBothProtocols)
{
    const QDateTime t(QDate(2012, 3, 4), QTime(9, 7, 3));  // a Sunday
    EXPECT_EQ(TSignRequests::ClockCommand(t), "settime 201203040907030");
    EXPECT_EQ(TSignRequests::ClockBytes(t), fromHex("03 07 09 00 04 03 0C 00"));
    EXPECT_EQ(TSignRequests::ClockBytes(QDateTime(QDate(2255, 12, 31), QTime(23, 59, 59))).mid(3, 4),
              fromHex("01 1F 0C FF"));

    MemoryRig packet(3);
    packet.requests.SetSignTime(t);
    EXPECT_EQ(packet.server.Commands, QList<QByteArray>({"settime 201203040907030"}));
    EXPECT_EQ(packet.activities, QStringList({"Adjusting time..."}));

    for (int version : {0, 1, 2}) {
        SCOPED_TRACE(version);
        MemoryRig letter(version);
        EXPECT_EQ(letter.requests.SetSignTime(t), TDelivery::Confirmed);
        EXPECT_EQ(letter.server.ClockBytes, fromHex("03 07 09 00 04 03 0C 00"));
        EXPECT_EQ(letter.sign.Delivered, "B" + fromHex("03 07 09 00 04 03 0C 00"));
    }
}

TEST_F(RequestTest, AdjustTimeTakesTheClockDialogsTimeOnlyWhenAsked)
{
    RegistryKey config("\\Config");
    config.DeleteValue("UseSystemTime");
    config.DeleteValue("Time");
    const QDateTime chosen(QDate(2011, 5, 6), QTime(7, 8, 9));
    config.WriteFloat("Time", DateTimeFromQDateTime(chosen));
    config.Flush();
    EXPECT_LT(qAbs(TSignRequests::AdjustTimeValue().secsTo(QDateTime::currentDateTime())), 5);
    config.WriteBool("UseSystemTime", false);
    config.Flush();
    EXPECT_EQ(TSignRequests::AdjustTimeValue(), chosen);
    config.DeleteValue("Time");
    config.Flush();
    EXPECT_LT(qAbs(TSignRequests::AdjustTimeValue().secsTo(QDateTime::currentDateTime())), 5);
    config.DeleteValue("UseSystemTime");
}

TEST_F(RequestTest, ClearMemoryOnTheLetterProtocol)
{
    for (int version : {0, 1, 2}) {
        SCOPED_TRACE(version);
        MemoryRig rig(version);
        rig.server.Store("old.txt", "x");
        rig.server.AddFault(TRequestFault::BadStatus, 1, 'A');
        EXPECT_EQ(codeOf([&] { rig.requests.ClearSignMemory(); }), EKqappException::ecUnknownError);
        EXPECT_EQ(rig.server.Files.size(), 1u);
        // Below version 2 the sign takes the same request twice in a row for a
        // repeated frame: another request comes between.
        rig.requests.SetSignTime(QDateTime::currentDateTime());
        EXPECT_EQ(rig.requests.ClearSignMemory(), TDelivery::Confirmed);
        EXPECT_TRUE(rig.server.Files.empty());
    }
}

TEST_F(RequestTest, BroadcastLetterRequestsAreSentButNotConfirmed)
{
    for (int version : {0, 1, 2}) {
        SCOPED_TRACE(version);
        MemoryRig rig(version);
        rig.link.Address = 0;
        const QByteArray before = rig.link.Sent;
        TKQFile f = fileOf("all.txt", "for every sign");
        EXPECT_EQ(rig.requests.PutFile(f), TDelivery::Sent);
        EXPECT_EQ(rig.requests.ClearSignMemory(), TDelivery::Sent);
        EXPECT_EQ(rig.requests.SetSignTime(QDateTime(QDate(2012, 3, 4), QTime(9, 7, 3))), TDelivery::Sent);
        EXPECT_EQ(rig.server.Requests, "3AB");
        EXPECT_EQ(rig.link.ReadTimeouts, 0);
        // Nothing was read and no ready control asked for an answer.
        EXPECT_EQ(rig.sign.ReadyReceived, 0);
    }
}

TEST_F(RequestTest, EndOfSessionByte)
{
    MemoryRig packet(3);
    const int64_t slept = clock.SleptMs();
    packet.requests.EndSession(true);
    EXPECT_EQ(packet.server.EndBytes, "z");
    EXPECT_EQ(packet.sign.Frames.size(), 5);  // five copies of one frame, 100 ms apart
    EXPECT_EQ(packet.sign.Repeats, 4);
    EXPECT_EQ(clock.SleptMs() - slept, 400);
    EXPECT_EQ(packet.link.RepeatCount, 0);
    EXPECT_TRUE(packet.sign.Frames.last().Flags() & 0x40);

    MemoryRig letter(0);
    letter.requests.EndSession(false);
    letter.requests.EndSession(true);
    EXPECT_EQ(letter.server.EndBytes, "yz");
    EXPECT_EQ(letter.sign.Frames.size(), 2);
    EXPECT_EQ(letter.sign.AcksSent, 2);
}

TEST_F(RequestTest, SignInformationBrightnessAndSnapshot)
{
    for (int version : {0, 1, 2, 3}) {
        SCOPED_TRACE(version);
        MemoryRig rig(version);
        rig.server.InfoLines = {"Model: QS-1", "", "Size: 96x16"};
        EXPECT_EQ(rig.requests.ReadSignInfo(), QStringList({"Model: QS-1", "", "Size: 96x16"}));
        EXPECT_EQ(rig.activities, QStringList({"Reading sign info..."}));
    }

    MemoryRig packet(3);
    packet.server.Brightness = pattern(200);
    EXPECT_EQ(packet.requests.ReadBrightness(), pattern(159));
    packet.server.Brightness = pattern(10);
    EXPECT_EQ(packet.requests.ReadBrightness(), pattern(10));
    EXPECT_EQ(packet.activities.last(), "Reading brightness......");
    MemoryRig letter(0);
    EXPECT_FALSE(letter.requests.ReadBrightness().has_value());
    EXPECT_TRUE(letter.sign.Delivered.isEmpty());

    QImage screen(96, 16, QImage::Format_RGB32);
    screen.fill(Qt::red);
    QBuffer bmp;
    bmp.open(QIODevice::WriteOnly);
    screen.save(&bmp, "BMP");
    packet.server.Screen = bmp.data();
    const QImage shot = packet.requests.ReadSnapshot();
    EXPECT_EQ(shot.size(), QSize(96, 16));
    EXPECT_EQ(shot.pixel(5, 5), QColor(Qt::red).rgb());
    EXPECT_EQ(packet.activities.mid(packet.activities.size() - 2),
              QStringList({"Reading sign snapshot...", "Reading screen.bmp..."}));
    packet.server.Screen = "BM garbage";
    EXPECT_EQ(messageOf([&] { packet.requests.ReadSnapshot(); }), "Bitmap image is not valid");
}

TEST_F(RequestTest, SignInformationLinesAndTheirEnds)
{
    // Packet: lines end with CR, LF is skipped; "END" or the end of the text
    // ends the list, and a last line without its CR is dropped.
    MemoryRig packet(3);
    packet.server.Store("$INF$", "stored");  // the virtual file wins over a stored one
    const struct {
        const char *text;
        QStringList lines;
    } cases[] = {
        {"one\r\ntwo\rEND\rafter\r", {"one", "two"}},
        {"one\rtwo", {"one"}},
        {"END\r", {}},
    };
    for (const auto &c : cases) {
        packet.server.InfoRaw = c.text;
        EXPECT_EQ(packet.requests.ReadSignInfo(), c.lines) << c.text;
    }
    // Letter: lines end with LF and bytes below 32 vanish.
    MemoryRig letter(0);
    letter.server.InfoRaw = "a\tb\r\n\nEND\n";
    EXPECT_EQ(letter.requests.ReadSignInfo(), QStringList({"ab", ""}));
    // A sign that never ends its lines is cut off, not read for ever.
    MemoryRig chatter(0);
    chatter.server.InfoRaw = QByteArray(5000, 'x') + "\nEND\n";
    EXPECT_EQ(codeOf([&] { chatter.requests.ReadSignInfo(); }), EKqappException::ecProtocolUnmatched);
}

TEST_F(RequestTest, DirectoryAndLastErrorVirtualFiles)
{
    MemoryRig rig(3);
    rig.server.Store("a.emb", pattern(10), 0x20);
    rig.server.Store("twelve_chars", pattern(3));
    rig.server.LastError = 7;
    EXPECT_EQ(readBack(rig.requests, VirtualFile::Error), fromHex("07 00 00 00"));
    const QByteArray root = readBack(rig.requests, VirtualFile::Root);
    // Header length 16, count 2, entry length 32, disk total, disk free; then the entries.
    ASSERT_EQ(root.size(), 4 + 16 + 2 * 32);
    EXPECT_EQ(root.left(12), fromHex("10 00 00 00 02 00 00 00 20 00 00 00"));
    TBoundedReader r(root.mid(20));
    const TKQDirEntry first = TKQDirEntry::Read(r, 32);
    const TKQDirEntry second = TKQDirEntry::Read(r, 32);
    EXPECT_EQ(first.FileName(), "a.emb");
    EXPECT_EQ(first.Attr, 0x20);
    EXPECT_EQ(first.FileSize, 10u);
    EXPECT_EQ(second.FileName(), "twelve_chars");
    EXPECT_TRUE(rig.activities.isEmpty());  // "$" names show no activity
}

TEST(NextPacketId, RunsFrom1To0xFFFFFFFE)
{
    PacketId = 5;
    EXPECT_EQ(NextPacketId(), 6u);
    EXPECT_EQ(PacketId.load(), 6u);
    PacketId = 0xFFFFFFFDu;
    EXPECT_EQ(NextPacketId(), 0xFFFFFFFEu);
    EXPECT_EQ(NextPacketId(), 1u);
    PacketId = 0xFFFFFFFFu;
    EXPECT_EQ(NextPacketId(), 1u);
}

// Faults --------------------------------------------------------------------------

TEST_F(RequestTest, StaleRepliesAreAnsweredBySendingAgainWithinBoundedTries)
{
    MemoryRig rig(3);
    rig.server.AddFault(TRequestFault::StaleId, 2);
    TKQFile f = fileOf("a.txt", "abc");
    rig.requests.PutFile(f);
    EXPECT_EQ(rig.server.RepeatedRequests, 2);
    EXPECT_EQ(rig.server.Files["a.txt"].Data, "abc");
    EXPECT_EQ(rig.link.ReadTimeouts, 0);

    // A sign that only ever answers with another id: three free resends, then
    // every stray reply uses one of the 60 tries.
    rig.server.AddFault(TRequestFault::StaleId, 1000);
    rig.server.RepeatedRequests = 0;
    EXPECT_EQ(codeOf([&] { rig.requests.PutFile(f); }), EKqappException::ecTimeout);
    EXPECT_EQ(rig.server.RepeatedRequests, TSignRequests::FreeStrayReplies + TSignRequests::MaxTries - 1);
}

TEST_F(RequestTest, SilenceCostsTriesAndSixtyFailedReadsEndTheRequest)
{
    MemoryRig rig(3);
    rig.sign.AddFault(TFault::Silence, 5);
    TKQFile f = fileOf("a.txt", pattern(700));
    rig.requests.PutFile(f);
    EXPECT_EQ(rig.server.Files["a.txt"].Data, pattern(700));
    EXPECT_EQ(rig.link.ReadTimeouts, 5);

    rig.sign.AddFault(TFault::Silence, 1000);
    rig.link.ReadTimeouts = 0;
    const int64_t start = clock.NowMs();
    EXPECT_EQ(messageOf([&] { rig.requests.PutFile(f); }), "Communication timeout.");
    EXPECT_EQ(rig.link.ReadTimeouts, 60);
    EXPECT_LE(clock.NowMs() - start, 61 * 1000);
    // Nothing came back, so no close was attempted after the failure.
    EXPECT_EQ(rig.sign.FaultsLeft(TFault::Silence), 1000 - 60);
}

TEST_F(RequestTest, SilenceOfASignOnAnOlderVersionIsProtocolUnmatched)
{
    MemoryRig rig(3);
    rig.sign.AddFault(TFault::LowerVersion, 1);
    TKQFile f = fileOf("a.txt", "abc");
    EXPECT_EQ(messageOf([&] { rig.requests.PutFile(f); }),
              "Protocol unmatched. Please update firmware or select lower protocol version.");

    // A link at version 4 whose sign answered at 3 before: its first silence ends it.
    MemoryRig v4(4);
    v4.link.PeerVersion = 3;
    v4.sign.AddFault(TFault::Silence, 1);
    EXPECT_EQ(codeOf([&] { v4.requests.ClearSignMemory(); }), EKqappException::ecProtocolUnmatched);
    EXPECT_EQ(v4.link.ReadTimeouts, 1);
}

TEST_F(RequestTest, SignOnVersion2AnswersTheProgramOnVersion3Or4WithProtocolUnmatched)
{
    // Its frames are read (same layout), but it acknowledges every frame and
    // knows only letter requests, so the first thing read is its version.
    for (int version : {3, 4}) {
        SCOPED_TRACE(version);
        MemoryRig rig(version, 2);
        TKQFile f = fileOf("a.txt", "abc");
        EXPECT_EQ(codeOf([&] { rig.requests.PutFile(f); }), EKqappException::ecProtocolUnmatched);
        EXPECT_EQ(codeOf([&] { readBack(rig.requests, "a.txt"); }), EKqappException::ecProtocolUnmatched);
        // Each request failed at its first reply, without waiting out its tries.
        EXPECT_EQ(rig.link.ReadTimeouts, 0);
        EXPECT_TRUE(rig.server.Files.empty());
        EXPECT_EQ(rig.link.PeerVersion, 2);
    }
}

TEST_F(RequestTest, BadStatusFailsEachPacketRequestWithItsMessageAndClosesTheHandle)
{
    const struct {
        char letter;
        bool write;
        const char *message;
    } cases[] = {
        {'E', true, "a.txt: Fail to create file."},  {'H', true, "a.txt: Fail to write file."},
        {'F', true, "a.txt: Fail to close file."},   {'E', false, "b.txt: Failed to open file."},
        {'G', false, "b.txt: Fail to read file."},   {'F', false, "b.txt: Fail to close file."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.letter << (c.write ? " write" : " read"));
        MemoryRig rig(3);
        rig.server.Store("b.txt", pattern(600));
        rig.server.AddFault(TRequestFault::BadStatus, 1, c.letter);
        TKQFile f = fileOf("a.txt", pattern(600));
        if (c.write)
            EXPECT_EQ(messageOf([&] { rig.requests.PutFile(f); }), c.message);
        else
            EXPECT_EQ(messageOf([&] { readBack(rig.requests, "b.txt"); }), c.message);
        EXPECT_EQ(rig.server.OpenHandles(), 0);
        EXPECT_EQ(rig.server.Files.count("a.txt"), 0u);
    }
}

// The simulated sign's faults aimed at one request letter, or at one letter
// of one file: only that request loses its reply or is refused.
TEST_F(RequestTest, FaultsAimedAtALetterOrAFileStrikeOnlyThatRequest)
{
    const struct {
        const char *what;
        TRequestFault fault;
        char letter;
        QByteArray name;
        int timeouts;     // read time-outs of the two writes (a lost reply costs one)
        QString message;  // what the write of b.txt fails with (empty: it lands)
    } cases[] = {
        {"no reply to a write block", TRequestFault::NoReply, 'H', {}, 1, {}},
        {"no reply to b.txt's open", TRequestFault::NoReply, 'E', "b.txt", 1, {}},
        {"no reply to b.txt's close", TRequestFault::NoReply, 'F', "b.txt", 1, {}},
        {"b.txt's write block refused", TRequestFault::BadStatus, 'H', "b.txt", 0, "b.txt: Fail to write file."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MemoryRig rig(3);
        rig.server.AddFault(c.fault, 1, c.letter, c.name);
        TKQFile a = fileOf("a.txt", pattern(600));
        const int repeatsBefore = rig.server.RepeatedRequests;
        rig.requests.PutFile(a);
        // A fault aimed at b.txt leaves a.txt alone.
        EXPECT_EQ(rig.server.RepeatedRequests - repeatsBefore, c.name.isEmpty() ? c.timeouts : 0);
        TKQFile b = fileOf("b.txt", pattern(600));
        EXPECT_EQ(messageOf([&] { rig.requests.PutFile(b); }), c.message);
        EXPECT_EQ(rig.link.ReadTimeouts, c.timeouts);
        EXPECT_EQ(rig.server.FaultsLeft(c.fault, c.letter, c.name), 0);
        EXPECT_EQ(rig.server.Files["a.txt"].Data, pattern(600));
        EXPECT_EQ(rig.server.Files.count("b.txt"), c.message.isEmpty() ? 1u : 0u);
    }
}

TEST_F(RequestTest, BadStatusOfALetterWriteIsWritingDiskFailedForThatFile)
{
    for (int version : {0, 1, 2}) {
        SCOPED_TRACE(version);
        MemoryRig rig(version);
        rig.server.AddFault(TRequestFault::BadStatus, 1, '3');
        TKQFile f = fileOf("A.txt", "abc");
        EXPECT_EQ(messageOf([&] { rig.requests.PutFile(f); }), "a.txt: Writing disk failed.");
        TKQFile g = fileOf("b.txt", "abc");
        EXPECT_EQ(codeOf([&] { rig.requests.PutFile(g); }), -1);  // the next one goes through
    }
}

TEST_F(RequestTest, BlockRepliesLongerThanAskedOrEmptyFailAndShorterOnesAreFollowedUp)
{
    for (TRequestFault fault : {TRequestFault::LongBlock, TRequestFault::EmptyBlock}) {
        MemoryRig rig(3);
        rig.server.Store("b.txt", pattern(1000));
        rig.server.AddFault(fault, 1);
        QBuffer out;
        out.open(QIODevice::ReadWrite);
        EXPECT_EQ(codeOf([&] { rig.requests.GetFile("b.txt", out); }), EKqappException::ecProtocolUnmatched);
        EXPECT_TRUE(out.data().isEmpty());
        EXPECT_EQ(rig.server.OpenHandles(), 0);  // the handle was closed
        EXPECT_EQ(rig.server.Requests, "EGF");
        EXPECT_EQ(rig.link.ReadTimeouts, 0);
    }
    MemoryRig rig(3);
    rig.server.Store("b.txt", pattern(1000));
    rig.server.AddFault(TRequestFault::ShortBlock, 1);
    EXPECT_EQ(readBack(rig.requests, "b.txt"), pattern(1000));
    EXPECT_EQ(rig.server.Requests, "EGGGF");  // 256, then 512, then the last 232
}

TEST_F(RequestTest, ShortOrHugeDirectoryEntriesAreRefusedBeforeAnyData)
{
    for (int version : {0, 3}) {
        SCOPED_TRACE(version);
        MemoryRig rig(version);
        rig.server.Store("b.txt", pattern(100));
        rig.server.Store("c.txt", pattern(100));
        rig.server.AddFault(TRequestFault::ShortEntry, 1);
        EXPECT_EQ(codeOf([&] { readBack(rig.requests, "b.txt"); }), EKqappException::ecProtocolUnmatched);
        rig.server.AddFault(TRequestFault::HugeSize, 1);
        QBuffer out;
        out.open(QIODevice::ReadWrite);
        EXPECT_EQ(codeOf([&] { rig.requests.GetFile("c.txt", out); }), EKqappException::ecFileTooLarge);
        EXPECT_TRUE(out.data().isEmpty());
        EXPECT_EQ(rig.server.OpenHandles(), 0);
    }
}

TEST_F(RequestTest, UserBreakEndsASilentRequestAtOnce)
{
    MemoryRig rig(3);
    rig.sign.AddFault(TFault::Silence, 1000);
    rig.link.OnTimeout = [&] {
        if (rig.link.ReadTimeouts == 3)
            rig.link.SetUserBreak();
    };
    TKQFile f = fileOf("a.txt", "abc");
    EXPECT_EQ(messageOf([&] { rig.requests.PutFile(f); }), "User break.");
    EXPECT_EQ(rig.link.ReadTimeouts, 3);
}

// A network-to-serial box in front of the sign hands its answers on one byte
// at a time, and the line loses every fifth frame the program writes: a reply
// byte counts only for the frame it answers, so every file lands whole at
// every version, whatever else befalls the answers (late, lost, damaged,
// repeated), on a link that drains as a serial line and on one that drains
// as a network link. Below version 2 the late copies of an ACK came after the
// network drain before the next frame and acknowledged a frame the line lost.
TEST(RequestRelay, FilesLandWholeWhenAnswersComeByteByByteAndFramesAreLost)
{
    struct Case {
        const char *name;
        int loseEvery;
        TFault fault;
        int count;
        int64_t ms;
    };
    const Case cases[] = {
        {"lose every 5th", 5, TFault::Silence, 0, 0},  // count 0: no fault besides the loss
        {"lose every 7th", 7, TFault::Silence, 0, 0},
        {"an answer 1.5 s late", 5, TFault::Delay, 1, 1500},
        {"ACKs lost", 5, TFault::DropAck, 4, 0},
        {"ACKs damaged", 5, TFault::CorruptAck, 4, 0},
        {"answers repeated", 5, TFault::Duplicate, 4, 0},
    };
    auto send = [](int version, bool network, const Case &c) {
        SCOPED_TRACE(testing::Message() << "version " << version << (network ? ", network" : ", serial")
                                        << " drain, " << c.name);
        TVirtualClock clock;
        TScopedClock scoped(clock);
        HalfDuplexMode = version < 4;
        setProtocol(version);
        TSimSign sign(version);
        TSimRequestServer server(sign);
        sign.LoseEvery = c.loseEvery;
        if (c.count > 0)
            sign.AddFault(c.fault, c.count, c.ms);
        TSimMemoryLink link(sign);
        link.AnswerByteMs = 1;
        link.NetworkDrain = network;
        link.Open(true);
        TSignRequests requests(link);
        TAdvCommThread worker;
        if (version >= 4)
            worker.Attach(requests);
        EXPECT_EQ(messageOf([&] {
                      for (int page = 0; page < 6; ++page) {
                          TKQFile f = fileOf(QStringLiteral("%1.emb").arg(page, 4, 10, QLatin1Char('0')),
                                             pattern(3000 + page));
                          requests.PutFile(f);
                      }
                      requests.WaitTransfers();
                      requests.EndSession(true);
                  }).toStdString(),
                  "");
        if (version >= 4)
            worker.DetachTransferLink();
        auto lock = sign.Lock();
        EXPECT_GT(sign.FramesLost, 0);
        for (int page = 0; page < 6; ++page) {
            const QByteArray name = QStringLiteral("%1.emb").arg(page, 4, 10, QLatin1Char('0')).toLatin1();
            EXPECT_EQ(server.Files[name].Data, pattern(3000 + page)) << name.constData();
        }
        EXPECT_EQ(server.CrcMismatches, 0);
    };
    for (int version : {0, 1, 3, 4})
        for (bool network : {false, true})
            for (const Case &c : cases)
                send(version, network, c);
    HalfDuplexMode = true;
}

// Real media -----------------------------------------------------------------------

namespace {

using LinkFactory = std::function<std::unique_ptr<TCommunication>(TSimRunner &)>;

struct Medium {
    const char *name;
    std::unique_ptr<TSimRunner> (*start)(TSimSign &);
    LinkFactory link;
};

const Medium media[] = {
    {"pty", &TSimRunner::OverPty,
     [](TSimRunner &r) -> std::unique_ptr<TCommunication> {
         return std::make_unique<TSerialComms>(r.DevicePath(), 115200);
     }},
    {"tcp", &TSimRunner::OverTcp,
     [](TSimRunner &r) -> std::unique_ptr<TCommunication> {
         return std::make_unique<TTCPIPComms>("127.0.0.1", r.Port());
     }},
};

}  // namespace

TEST(RequestMedia, FilesRoundTripOverAPseudoTerminalAndTcpLoopback)
{
    HalfDuplexMode = true;
    for (const Medium &m : media) {
        for (int version : {0, 1, 3}) {
            SCOPED_TRACE(testing::Message() << m.name << " version " << version);
            setProtocol(version);
            TSimSign sign(version);
            TSimRequestServer server(sign);
            auto runner = m.start(sign);
            ASSERT_TRUE(runner);
            auto link = m.link(*runner);
            link->Open(true);
            TSignRequests requests(*link);
            for (int size : {0, 512, 513}) {
                TKQFile f = fileOf(QStringLiteral("F%1.bin").arg(size), pattern(size));
                requests.PutFile(f);
                EXPECT_EQ(readBack(requests, f.Name), pattern(size));
            }
            EXPECT_EQ(requests.ReadSignInfo(), QStringList({"Mainboard=QS-1", "OS=KQOS v1.52", "Display Size=128x32",
                                                          "Memory Size=1048576", "Protocol=4"}));
            requests.SetSignTime(QDateTime(QDate(2012, 3, 4), QTime(9, 7, 3)));
            requests.EndSession(true);
            link->Close();
            runner->Stop();
            auto lock = sign.Lock();
            EXPECT_EQ(server.Files.size(), 3u);
            EXPECT_EQ(server.CrcMismatches, 0);
            if (version >= 3)
                EXPECT_EQ(server.Commands.last(), "settime 201203040907030");
            else
                EXPECT_EQ(server.ClockBytes, fromHex("03 07 09 00 04 03 0C 00"));
            EXPECT_EQ(server.EndBytes, "z");
        }
    }
}

TEST(RequestMedia, FaultsOverAPseudoTerminalAndTcpLoopbackFailOrRecoverInBoundedTime)
{
    HalfDuplexMode = true;
    // A second of link time-out is 10 ms here.
    TVirtualClock clock(100);
    TScopedClock scoped(clock);
    setProtocol(3);
    for (const Medium &m : media) {
        SCOPED_TRACE(m.name);
        TSimSign sign(3);
        TSimRequestServer server(sign);
        auto runner = m.start(sign);
        ASSERT_TRUE(runner);
        auto link = m.link(*runner);
        link->Open(true);
        TSignRequests requests(*link);
        TKQFile f = fileOf("a.txt", pattern(700));

        server.AddFault(TRequestFault::StaleId, 2);
        requests.PutFile(f);
        sign.AddFault(TFault::Silence, 2);
        EXPECT_EQ(readBack(requests, "a.txt"), pattern(700));

        server.AddFault(TRequestFault::LongBlock, 1);
        EXPECT_EQ(codeOf([&] { readBack(requests, "a.txt"); }), EKqappException::ecProtocolUnmatched);
        server.AddFault(TRequestFault::BadStatus, 1, 'H');
        EXPECT_EQ(messageOf([&] { requests.PutFile(f); }), "a.txt: Fail to write file.");

        sign.AddFault(TFault::Silence, 1000);
        EXPECT_EQ(codeOf([&] { requests.ClearSignMemory(); }), EKqappException::ecTimeout);
        link->Close();
        runner->Stop();
        auto lock = sign.Lock();
        EXPECT_EQ(server.OpenHandles(), 0);
    }
}

// Below version 2 every frame first deals with stale input. A serial line is
// drained until it has been quiet for a while; a network link waits for no
// quiet (its reader reads past stale frames), so a 1 MB write over TCP takes
// no longer at versions 0 and 1 than at version 2. The clock counts what the waits that ran out add up to.
TEST(RequestMedia, BelowVersion2OnlyASerialLineWaitsForQuietBeforeEachFrame)
{
    TVirtualClock clock(1);
    TScopedClock scoped(clock);
    struct Case {
        const Medium &medium;
        int size;
        bool waitsForQuiet;
    };
    const Case cases[] = {{media[0], 9000, true}, {media[1], 1 << 20, false}};
    for (int version : {0, 1}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.medium.name << " version " << version);
            setProtocol(version);
            TSimSign sign(version);
            TSimRequestServer server(sign);
            auto runner = c.medium.start(sign);
            ASSERT_TRUE(runner);
            auto link = c.medium.link(*runner);
            link->Open(true);
            TSignRequests requests(*link);
            TKQFile f = fileOf("big.bin", pattern(c.size));
            QElapsedTimer real;
            real.start();
            const int64_t start = clock.NowMs();
            requests.PutFile(f);
            const int64_t waited = clock.NowMs() - start;
            // The request letter, the header length and the header come first.
            const int64_t frames = (30 + c.size + 999) / 1000;
            if (c.waitsForQuiet) {
                EXPECT_GE(waited, frames * DrainQuietMs);
            } else {
                EXPECT_LT(waited, DrainQuietMs);
                EXPECT_LT(real.elapsed(), 30000);
            }
            link->Close();
            runner->Stop();
            auto lock = sign.Lock();
            EXPECT_EQ(server.Files["big.bin"].Data, pattern(c.size));
        }
    }
}

// The same through a relay on TCP loopback that hands the sign's answers on
// one byte per segment, 1 ms apart (a box at 9600 baud), with every seventh
// frame lost (the third frame of the second file): versions 0 and 1 wait for
// no quiet before each frame, and still no late copy of an ACK stands in for
// the ACK of a lost frame.
TEST(RequestMedia, BelowVersion2FilesLandWholeThroughABoxThatHandsAnswersOnByteByByte)
{
    HalfDuplexMode = true;
    // A second of link time-out is 100 ms here.
    TVirtualClock clock(10);
    TScopedClock scoped(clock);
    for (int version : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        setProtocol(version);
        TSimSign sign(version);
        TSimRequestServer server(sign);
        sign.LoseEvery = 7;
        auto runner = TSimRunner::OverTcp(sign);
        ASSERT_TRUE(runner);
        runner->AnswerByteGapUs = 1000;
        TTCPIPComms link("127.0.0.1", runner->Port());
        link.Open(true);
        TSignRequests requests(link);
        EXPECT_EQ(messageOf([&] {
                      for (int page = 0; page < 3; ++page) {
                          TKQFile f = fileOf(QStringLiteral("%1.emb").arg(page, 4, 10, QLatin1Char('0')),
                                             pattern(3000 + page));
                          requests.PutFile(f);
                      }
                      requests.EndSession(true);
                  }).toStdString(),
                  "");
        link.Close();
        runner->Stop();
        auto lock = sign.Lock();
        EXPECT_GT(sign.FramesLost, 0);
        for (int page = 0; page < 3; ++page) {
            const QByteArray name = QStringLiteral("%1.emb").arg(page, 4, 10, QLatin1Char('0')).toLatin1();
            EXPECT_EQ(server.Files[name].Data, pattern(3000 + page)) << name.constData();
        }
    }
}
