// The boot-loader protocol and the installation of firmware and fonts, against
// the simulated board (its boot loader and its firmware's request servers) in
// virtual time. Frames and sums are written out by hand from the frame layout.
#include "foundation/common.h"
#include "foundation/resstrings.h"
#include "maintenance/instos.h"
#include "maintenance/kqfontfile.h"
#include "platform/clock.h"
#include "platform/exceptions.h"
#include "signlink/advcomm.h"
#include "signlink/comm.h"
#include "signlink/requests.h"
#include "tests/support/sim/memlink.h"
#include "tests/support/sim/simboot.h"
#include "tests/support/sim/simrequests.h"
#include "tests/support/sim/simsettings.h"
#include "tests/maintenance/installtest.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

using sim::TBootFault;
using sim::TRequestFault;
using sim::TSimBootLoader;
using sim::TSimMemoryLink;
using sim::TSimRequestServer;
using sim::TSimSign;

using installtest::firmware;
using installtest::kqf;
using installtest::messageOf;

namespace {

// How the boot loader writes its control codes: '^' and a letter, or raw.
enum class Replies { Caret, Raw };
const Replies BothForms[] = {Replies::Caret, Replies::Raw};
const char *nameOf(Replies form)
{
    return form == Replies::Raw ? "raw control bytes" : "caret form";
}

// The board in front of the link: firmware with its request servers, and
// its boot loader.
struct BoardRig {
    explicit BoardRig(bool inBootLoader, int version = 3, Replies form = Replies::Caret)
        : sign(version), server(sign), boot(sign), link(sign), requests(link)
    {
        sim::setProtocol(version);
        link.Open(true);
        boot.Active = inBootLoader;
        boot.RawReplies = form == Replies::Raw;
        // A wait that never takes the board's answer is cancelled, so that
        // the test fails instead of hanging.
        link.OnTimeout = [this] {
            // Once the link has counted 1000 read timeouts, each further timeout sets the user
            // break, so the pending wait ends with the user-break error.
            if (link.ReadTimeouts >= 1000)
                link.SetUserBreak();
        };
        // The context routes the link, activity texts and log lines into the rig, so tests can
        // check what the job reported; the activity's integer argument is ignored.
        context.Link = &link;
        context.OnActivity = [this](const QString &text, int64_t) { activities << text; };
        context.OnLog = [this](const QString &line) { log << line; };
        // A 1000-byte firmware image is written as kqos.sys in the rig's temporary folder, so
        // osFile can be handed to the install settings and to BootWriteImage.
        image = firmware(1000);
        osFile = QDir(dir.path()).filePath(QStringLiteral("kqos.sys"));
        testsupport::writeFile(osFile, image);
    }
    // Pads with zero bytes to a multiple of four: 1026 bytes gets (4 - 2) % 4 = 2 zeros, while
    // 1000 bytes gets (4 - 0) % 4 = 0, so the outer % 4 leaves aligned sizes as they are.
    QByteArray padded(const QByteArray &b) const { return b + QByteArray((4 - b.size() % 4) % 4, '\0'); }
    // Firmware from the rig's image and fonts from its folder.
    TInstallSettings firmwareAndFonts() const
    {
        // Both firmware and fonts are selected; DataFolder is the rig's temporary folder, where
        // the tests put their .kqf files and fontlist.txt.
        TInstallSettings settings;
        settings.UpdateOS = true;
        settings.UpdateFonts = true;
        settings.OSFile = osFile;
        settings.DataFolder = dir.path();
        return settings;
    }

    // Members are built in declaration order: server, boot and link take sign, and requests takes
    // link, so sign must stay first and link before requests.
    TSimSign sign;
    TSimRequestServer server;
    TSimBootLoader boot;
    TSimMemoryLink link;
    TSignRequests requests;
    TInstallContext context;
    QStringList activities, log;
    QTemporaryDir dir;
    QByteArray image;
    QString osFile;
};

class InstallTest : public ::testing::Test {
protected:
    // HalfDuplexMode is global: each test starts with it on, and tests that turn it off turn it
    // back on before their checks.
    void SetUp() override { HalfDuplexMode = true; }
    TVirtualClock clock;
    // Declared after clock, so the scope is built after it and ends before it; while it lives,
    // link timeouts pass in virtual time.
    TScopedClock scoped{clock};
};

}  // namespace

// The reply parser ------------------------------------------------------------------

struct ParseCase {
    const char *name;
    QByteArray bytes;
    // The keyword and the two numbers are what Begin expects; accepted and resend are the parser
    // flags expected after every byte is fed.
    QByteArray keyword;
    uint32_t a, b;
    bool accepted, resend;
};

TEST(BootReplyParser, ByteSequences)
{
    // A fixed address part shared by most cases; sync adds a synchronize command with its sum and
    // the closing ^C.
    const QByteArray head = "^B1^D003C6CF5";
    const QByteArray sync = head + "^Asynchronize^D23DB0E6E^C";
    // A command body of over 4096 bytes with no end: the cases check it is refused whatever
    // follows, yet a good frame after its ^C is still taken.
    const QByteArray oversize = head + "^Asynchronize " + QByteArray(5000, 'x');
    // Control bytes 0x02 and 0x04 stand where the caret form has ^B and ^D. The literals are split
    // because a hex escape would otherwise swallow the following hex digits ("\x021" is one
    // escape).
    const QByteArray rawHead = "\x02" "1\x04" "3DF5CED7";
    // In "write with other numbers", Begin expects 128 and 122, so "write 0 128" is refused. A
    // resend frame is accepted with Resend set even though the expected keyword is write.
    const ParseCase cases[] = {
        {"good frame", sync, "synchronize", 0, 0, true, false},
        {"noise before the frame", "??garbage\r\n" + sync, "synchronize", 0, 0, true, false},
        {"bad address sum", "^B1^D003C6CF6^Asynchronize^D23DB0E6E^C", "synchronize", 0, 0, false, false},
        {"address sum without digits", "^B1^D^Asynchronize^D23DB0E6E^C", "synchronize", 0, 0, false, false},
        {"bad command sum", head + "^Asynchronize^D23DB0E6F^C", "synchronize", 0, 0, false, false},
        {"other keyword", head + "^Anand^D90F06618^C", "synchronize", 0, 0, false, false},
        {"keyword is case-sensitive", sync, "Synchronize", 0, 0, false, false},
        {"resend", head + "^Aresend^DA78FADAB^C", "write", 0, 128, true, true},
        {"write with its numbers", head + "^Awrite 0 128^D4A9DE771^C", "write", 0, 128, true, false},
        {"write with other numbers", head + "^Awrite 0 128^D4A9DE771^C", "write", 128, 122, false, false},
        {"^C without a sum", head + "^Asynchronize^C", "synchronize", 0, 0, true, false},
        {"^^B is a caret and ^B", "^^B1^D003C6CF5^Asynchronize^D23DB0E6E^C", "synchronize", 0, 0, true, false},
        {"raw control bytes", rawHead + "\x01write 0 128\x04" "4944C81F\x03", "write", 0, 128, true, false},
        {"raw synchronize", rawHead + "\x01synchronize\x04" "096F298C\x03", "synchronize", 0, 0, true, false},
        {"raw nand", rawHead + "\x01nand\x04" "9BB3A7DC\x03", "nand", 0, 0, true, false},
        {"raw resend", rawHead + "\x01resend\x04" "7C7991A2\x03", "write", 0, 128, true, true},
        {"raw keyword, bad sum", rawHead + "\x01nand\x04" "9BB3A7DD\x03", "nand", 0, 0, false, false},
        {"raw keyword with more letters", rawHead + "\x01nandx\x03", "nand", 0, 0, false, false},
        {"lower-case sum digits", "^B1^D003c6cf5^Asynchronize^D23db0e6e^C", "synchronize", 0, 0, true, false},
        {"over 4096 bytes, then ^C", oversize + "^C", "synchronize", 0, 0, false, false},
        {"over 4096 bytes, then a sum", oversize + "^D23DB0E6E^C", "synchronize", 0, 0, false, false},
        {"over 4096 bytes, then a good frame", oversize + "^C" + sync, "synchronize", 0, 0, true, false},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.name);
        TBootReplyParser p;
        p.Begin(c.keyword, c.a, c.b);
        // Bytes arrive one at a time as from the link; the uint8_t cast keeps bytes above 0x7F
        // from becoming negative.
        for (char ch : c.bytes)
            p.ParseBootByte(uint8_t(ch));
        EXPECT_EQ(p.Accepted, c.accepted);
        EXPECT_EQ(p.Resend, c.resend);
        // Whatever the input, the kept reply never grows past MaxReply; the oversize cases are the
        // ones that test this bound.
        EXPECT_LE(p.BootReply.size(), TBootReplyParser::MaxReply);
    }
}

TEST(BootReplyParser, EachWaitStartsWithoutTheLastReply)
{
    TBootReplyParser p;
    p.Begin("nand");
    for (char ch : QByteArray("^B1^D003C6CF5^Anand^D90F06618^C"))
        p.ParseBootByte(uint8_t(ch));
    ASSERT_TRUE(p.Accepted);
    // Begin must drop the last frame's state: after it, a lone ^C (raw byte 3) must not accept the
    // earlier reply again.
    p.Begin("nand");
    p.ParseBootByte(3);  // a stray ^C
    EXPECT_FALSE(p.Accepted);
}

// Frames ----------------------------------------------------------------------------

TEST(BootFrame, GoldenVector)
{
    const QByteArray piece("\x00\x01\x02\x03\x04\x05\x06\x07", 8);
    // Write counts are in 4-byte words: the 8-byte piece is sent as "write 0 2".
    EXPECT_EQ(BuildBootFrame(12, BootWriteCommand(0, piece)), "^B12^D9F849864^Awrite 0 2 AAECAwQFBgc=^DA6396D02^C");
    EXPECT_EQ(BuildBootFrame(1, "nand erase 0 1"), "^B1^D003C6CF5^Anand erase 0 1^D562A6CC6^C");
}

TEST(BootFrame, FirmwareFileNeedsItsSignature)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.sys"), bad = dir.filePath("bad.sys"), empty = dir.filePath("empty.sys");
    testsupport::writeFile(good, firmware(20));
    testsupport::writeFile(bad, QByteArray(20, 'x'));
    testsupport::writeFile(empty, {});
    EXPECT_EQ(ReadFirmwareFile(good), firmware(20));
    // A file without the signature and an empty file get the same version message; a missing
    // file's message names the file.
    EXPECT_EQ(messageOf([&] { ReadFirmwareFile(bad); }), LoadResString(SKQOSV140OrLater));
    EXPECT_EQ(messageOf([&] { ReadFirmwareFile(empty); }), LoadResString(SKQOSV140OrLater));
    EXPECT_TRUE(messageOf([&] { ReadFirmwareFile(dir.filePath("missing.sys")); }).contains("missing.sys"));
}

// Against the simulated boot loader -----------------------------------------------

TEST_F(InstallTest, ImageOf1000BytesGoesInTwoWritesAndFourPages)
{
    BoardRig rig(true);
    TBootLoader boot(rig.context);
    // After synchronizing, the link timeout must be back at its default.
    boot.BootSynchronize();
    EXPECT_EQ(rig.link.Timeout, DefaultLinkTimeout);
    boot.BootWriteImage(rig.osFile, rig.image);
    boot.BootProgram(rig.image);
    ASSERT_EQ(rig.boot.Commands.size(), 3);
    // The image goes in 512-byte writes, with offsets and counts in words: 512 bytes is "write 0
    // 128", and the remaining 488 bytes start at word 128 as 122 words.
    EXPECT_EQ(rig.boot.Commands[0], "write 0 128 " + rig.image.left(512).toBase64());
    EXPECT_EQ(rig.boot.Commands[1], "write 128 122 " + rig.image.mid(512).toBase64());
    EXPECT_EQ(rig.boot.Commands[2], "program 4");
    EXPECT_EQ(rig.boot.Programmed, rig.image);
    EXPECT_EQ(rig.boot.ProgrammedPages, 4);
    EXPECT_EQ(rig.boot.Syncs, 1);
    EXPECT_TRUE(rig.activities.contains("sending file kqos.sys..."));
    EXPECT_TRUE(rig.activities.contains("Please power on reset the target..."));
}

TEST_F(InstallTest, AnOddSizedImageIsPaddedToWords)
{
    BoardRig rig(true);
    const QByteArray image = firmware(1026);
    TBootLoader boot(rig.context);
    boot.BootSynchronize();
    boot.BootWriteImage(rig.osFile, image);
    boot.BootProgram(image);
    // 1026 bytes take three writes; the third starts at word 256 (byte 1024) and is one word: the
    // last 2 bytes plus 2 zero bytes.
    EXPECT_EQ(rig.boot.Commands[2], "write 256 1 " + image.mid(1024).append(2, '\0').toBase64());
    EXPECT_EQ(rig.boot.Programmed, rig.padded(image));
    EXPECT_EQ(rig.boot.ProgrammedPages, 5);
    // Exactly one log line, and it names the unpadded size of 1026 bytes.
    ASSERT_EQ(rig.log.size(), 1);
    EXPECT_TRUE(rig.log[0].contains("1026 bytes"));
}

struct FaultCase {
    const char *name;
    TBootFault fault;
    int count;
    bool fails;
};

TEST_F(InstallTest, BootLoaderFaultsAreRecoveredOrFailAfterTenTries)
{
    const FaultCase cases[] = {
        {"lost reply", TBootFault::DropReply, 1, false},
        {"resend", TBootFault::AskResend, 1, false},
        {"bad reply sum", TBootFault::CorruptReplyCrc, 1, false},
        {"split reply", TBootFault::SplitReply, 3, false},
        {"nine lost replies", TBootFault::DropReply, 9, false},
        {"ten lost replies", TBootFault::DropReply, 10, true},
        {"ten resends", TBootFault::AskResend, 10, true},
    };
    for (const Replies form : BothForms) {
        for (const FaultCase &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << nameOf(form));
            BoardRig rig(true, 3, form);
            TBootLoader boot(rig.context);
            boot.BootSynchronize();
            // Simulated failures are added after synchronizing, so they only hit the write and
            // program exchanges.
            rig.boot.AddFault(c.fault, c.count);
            const QString message = messageOf([&] {
                boot.BootWriteImage(rig.osFile, rig.image);
                boot.BootProgram(rig.image);
            });
            // Nine lost replies still recover but ten fail, so the limit is ten tries per
            // exchange. After a failure, ProgrammedPages stays at -1, because no program step took
            // place.
            if (c.fails) {
                EXPECT_EQ(message, "Failed after retrying 10 times.");
                EXPECT_EQ(rig.boot.ProgrammedPages, -1);
            } else {
                EXPECT_EQ(message, "<no failure>");
                EXPECT_EQ(rig.boot.Programmed, rig.image);
            }
        }
    }
}

TEST_F(InstallTest, UnansweredSyncIsSentAgainUntilCancelled)
{
    BoardRig rig(true);
    rig.boot.AddFault(TBootFault::IgnoreSync, 3);
    TBootLoader boot(rig.context);
    boot.BootSynchronize();
    EXPECT_EQ(rig.boot.Syncs, 1);
    // Three ignored syncs mean four rounds, and each round sends 32 '?' bytes; Syncs counts only
    // the one that was answered.
    EXPECT_EQ(rig.link.Sent.count('?'), 4 * 32);

    // This board runs firmware and is never reset by hand, so the boot loader never answers. Its
    // own OnTimeout replaces the rig's and breaks after 50 timeouts.
    BoardRig dead(false);
    dead.boot.ResetByHand = false;
    int timeouts = 0;
    dead.link.OnTimeout = [&] {
        if (++timeouts == 50)
            dead.link.SetUserBreak();
    };
    TBootLoader none(dead.context);
    EXPECT_EQ(messageOf([&] { none.BootSynchronize(); }), LoadResString(SErrUserBreak));
    // Even when cancelled, synchronizing leaves the link timeout at its default.
    EXPECT_EQ(dead.link.Timeout, DefaultLinkTimeout);
}

namespace {
// A line that answers every read with noise, and gives up only far past the
// bound a wait must keep.
class ChatteringLink : public TCommunication {
public:
    int64_t BytesRead = 0;
    void Read(void *buffer, int32_t count) override
    {
        // It throws only far past the noise bound, so a wait that ignores the bound fails with a
        // different message from the expected timeout.
        if (BytesRead > 16 * int64_t(MaxNoiseBytes))
            throw Exception(QStringLiteral("The wait never ends."));
        std::memset(buffer, '?', size_t(count));
        BytesRead += count;
    }
    void Write(const void *, int32_t) override {}
};
}  // namespace

TEST_F(InstallTest, NoiseEndsABootLoaderWaitAsSilenceDoes)
{
    ChatteringLink link;
    TInstallContext context;
    context.Link = &link;
    TBootLoader boot(context);
    // Begin sets the expected reply without sending anything, so WaitBootReply sees nothing but
    // '?' noise and must end as it would on silence.
    boot.Parser.Begin("write", 0, 1);
    EXPECT_EQ(messageOf([&] { boot.WaitBootReply(); }), "Communication timeout.");
    EXPECT_LE(link.BytesRead, MaxNoiseBytes);
    // A write on such a line uses up its tries.
    link.BytesRead = 0;
    EXPECT_EQ(messageOf([&] { boot.BootWriteImage("kqos.sys", firmware(100)); }),
              LoadResString(SFailedAfterRetrying10Times));
    // Each of the BootTries tries may read up to MaxNoiseBytes before giving up.
    EXPECT_LE(link.BytesRead, BootTries * int64_t(MaxNoiseBytes));
}

TEST_F(InstallTest, FormatErasesAndRestarts)
{
    for (const Replies form : BothForms) {
        SCOPED_TRACE(nameOf(form));
        BoardRig rig(false, 3, form);
        // With two resend requests, the erase command is sent three times, as the count below
        // checks.
        rig.boot.AddFault(TBootFault::AskResend, 2);
        TInstallSettings settings;
        settings.FormatDisk = true;
        settings.UpdateOS = true;  // format alone is done
        Install(rig.context, rig.requests, settings);
        EXPECT_EQ(rig.boot.Erases, 1);
        EXPECT_EQ(rig.boot.Restarts, 1);
        EXPECT_EQ(rig.boot.Commands.count("nand erase 0 1"), 3);
        EXPECT_EQ(rig.boot.Commands.back(), "restart");
        // Formatting stores no image, and one hand reset is needed because the board starts in its
        // firmware.
        EXPECT_TRUE(rig.boot.Image.isEmpty());
        EXPECT_EQ(rig.boot.HandResets, 1);
        EXPECT_TRUE(rig.activities.contains("Formating..."));
    }
}

// The whole job ------------------------------------------------------------------------

TEST_F(InstallTest, FirmwareAndFontsEndToEndAtVersion3)
{
    for (const Replies form : BothForms) {
        SCOPED_TRACE(nameOf(form));
        BoardRig rig(false, 3, form);
        const QString data = rig.dir.path();
        testsupport::writeFile(QDir(data).filePath("SS7.kqf"), kqf("SS7"));
        testsupport::writeFile(QDir(data).filePath("big.kqf"), kqf("sf10"));
        // A bare line names a font whose file carries its name; "sf10 = big.kqf" gives the font
        // another file. The sign receives upper-cased names: SF10.kqf, and "SF10" in fonts.lst.
        testsupport::writeFile(QDir(data).filePath("fontlist.txt"), "SS7\r\nsf10 = big.kqf\r\n");
        TInstallSettings settings = rig.firmwareAndFonts();
        Install(rig.context, rig.requests, settings);

        ASSERT_FALSE(rig.server.Commands.isEmpty());
        // The first request sent to the firmware is "iap" followed by eight upper-case hex digits.
        EXPECT_TRUE(QRegularExpression("^iap [0-9A-F]{8}$").match(QString::fromLatin1(rig.server.Commands[0])).hasMatch());
        EXPECT_EQ(rig.boot.HandResets, 1);
        EXPECT_EQ(rig.boot.Programmed, rig.image);
        EXPECT_FALSE(rig.boot.Active);
        ASSERT_TRUE(rig.server.Files.count("SS7.kqf"));
        ASSERT_TRUE(rig.server.Files.count("SF10.kqf"));
        EXPECT_EQ(rig.server.Files["SF10.kqf"].Data, kqf("sf10"));
        EXPECT_EQ(uint8_t(rig.server.Files["SS7.kqf"].Header[12]), 32);
        ASSERT_TRUE(rig.server.Files.count("fonts.lst"));
        EXPECT_EQ(rig.server.Files["fonts.lst"].Data, "SS7\r\nSF10\r\n");
        EXPECT_EQ(uint8_t(rig.server.Files["fonts.lst"].Header[12]), 32);
        EXPECT_EQ(rig.server.CrcMismatches, 0);
        EXPECT_EQ(rig.link.Timeout, DefaultLinkTimeout);
        // The end-session byte depends only on UpdateFonts here: 'z' with fonts, zero without.
        EXPECT_EQ(InstallEndSessionByte(settings), 'z');
        settings.UpdateFonts = false;
        EXPECT_EQ(InstallEndSessionByte(settings), '\0');
    }
}

namespace {
const QByteArray ThreeFonts[] = {"SS7", "SF10", "BIG16"};

// Three font files and the list that names them, in the data folder; the list.
QByteArray writeThreeFonts(const QString &data)
{
    QByteArray list;
    for (const QByteArray &name : ThreeFonts) {
        testsupport::writeFile(QDir(data).filePath(name + ".kqf"), kqf(name));
        list += name + "\r\n";
    }
    testsupport::writeFile(QDir(data).filePath("fontlist.txt"), list);
    return list;
}
}  // namespace

TEST_F(InstallTest, FontsOnAPipelinedLinkAllLandBeforeTheJobLetsGoOfIt)
{
    // Half-duplex off lets the transfer thread keep several requests in flight; it is turned back
    // on once the thread has let go of the link.
    HalfDuplexMode = false;
    BoardRig rig(false, 4);
    TAdvCommThread transfers;
    transfers.Attach(rig.requests);
    const QString data = rig.dir.path();
    const QByteArray list = writeThreeFonts(data);
    EXPECT_EQ(InstallFonts(rig.context, rig.requests, data), QStringList({"SS7", "SF10", "BIG16"}));
    // What the job does after the installation: whatever is still queued goes.
    transfers.DetachTransferLink();
    HalfDuplexMode = true;
    for (const QByteArray &name : ThreeFonts)
        EXPECT_EQ(rig.server.Files[name + ".kqf"].Data, kqf(name)) << name.constData();
    EXPECT_EQ(rig.server.Files["fonts.lst"].Data, list);
    // More than one file handle open at once on the server shows that the transfers overlapped.
    EXPECT_GT(rig.server.MaxOpenHandles, 1);  // the fonts went pipelined
}

TEST_F(InstallTest, FirmwareThenFontsAtVersion4AllLandWhenProgrammingModeGetsNoAnswer)
{
    HalfDuplexMode = false;
    BoardRig rig(false, 4);
    TAdvCommThread transfers;
    transfers.Attach(rig.requests);
    // The board leaves its firmware without answering "iap": the worker's
    // tries run out on the programming-mode step, which the job ignores.
    rig.server.AddFault(TRequestFault::NoReply, TAdvCommThread::MaxReadFailures);
    const QString data = rig.dir.path();
    const QByteArray list = writeThreeFonts(data);
    TInstallSettings settings = rig.firmwareAndFonts();
    Install(rig.context, rig.requests, settings);
    transfers.DetachTransferLink();
    HalfDuplexMode = true;

    // Zero NoReply left means every missed reply was used up on the programming-mode step, yet
    // firmware and fonts still arrived.
    EXPECT_EQ(rig.server.FaultsLeft(TRequestFault::NoReply), 0);
    EXPECT_EQ(rig.boot.Programmed, rig.image);
    for (const QByteArray &name : ThreeFonts)
        EXPECT_EQ(rig.server.Files[name + ".kqf"].Data, kqf(name)) << name.constData();
    EXPECT_EQ(rig.server.Files["fonts.lst"].Data, list);
}

TEST_F(InstallTest, ProgrammingModeOnTheLetterProtocolFailsQuietly)
{
    BoardRig rig(false, 1);
    // On protocol version 1, entering programming mode sends '!' and returns without throwing.
    EnterProgrammingMode(rig.context, rig.requests);
    EXPECT_TRUE(rig.sign.Delivered.contains('!'));
    EXPECT_TRUE(rig.activities.contains("Trying to enter programming mode..."));
}

TEST_F(InstallTest, ABadFirmwareFileTouchesNothing)
{
    BoardRig rig(false);
    testsupport::writeFile(rig.osFile, QByteArray(100, 'x'));
    TInstallSettings settings;
    settings.UpdateOS = true;
    settings.OSFile = rig.osFile;
    EXPECT_EQ(messageOf([&] { Install(rig.context, rig.requests, settings); }), "KQOS v1.40 or later is required.");
    // The firmware file is checked before any request or sync '?' goes out on the link.
    EXPECT_TRUE(rig.server.Commands.isEmpty());
    EXPECT_EQ(rig.link.Sent.count('?'), 0);
}

TEST_F(InstallTest, AFontThatDoesNotLoadStopsBeforeAnythingIsSent)
{
    struct Case {
        const char *name;
        QByteArray list;
        QString message;
    };
    const Case cases[] = {
        {"wrong name inside", "SS7\r\nWRONG = SS7.kqf\r\n", "WRONG"},
        {"not a font", "SS7\r\nJUNK\r\n", "JUNK"},
        {"missing file", "SS7\r\nGONE\r\n", "GONE.kqf does not exists."},
        {"name over 8", "SS7\r\nLONGNAME9\r\n", LoadResString(SFontNameTooLong)},
        // Nothing to install: "fonts.lst" would leave the sign without fonts.
        {"empty list", "", EmptyFontListMessage()},
        {"blank lines", "\r\n \r\n", EmptyFontListMessage()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BoardRig rig(false);
        const QString data = rig.dir.path();
        testsupport::writeFile(QDir(data).filePath("SS7.kqf"), kqf("SS7"));
        testsupport::writeFile(QDir(data).filePath("JUNK.kqf"), "not a font");
        testsupport::writeFile(QDir(data).filePath("LONGNAME9.kqf"), kqf("LONGNAME9"));
        testsupport::writeFile(QDir(data).filePath("fontlist.txt"), c.list);
        const QString message = messageOf([&] { InstallFonts(rig.context, rig.requests, data); });
        // Each case must end with a message that contains the expected text, and with no file at
        // all on the server.
        EXPECT_TRUE(message.contains(c.message)) << message.toStdString();
        EXPECT_TRUE(rig.server.Files.empty());
    }
}
