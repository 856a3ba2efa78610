// The maintenance thread against simulated signs: what goes on the wire for
// every job at protocol versions 0 and 3, the captions, refused job numbers,
// a baud change over a pseudo-terminal and through the network box over TCP,
// a modem that never answers, cancel at "Connecting..." and in each wait,
// and the baud the address book keeps.
#include "foundation/common.h"
#include "foundation/kqexception.h"
#include "foundation/resstrings.h"
#include "maintenance/installthread.h"
#include "maintenance/signtexts.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "signlink/comm.h"
#include "signlink/jobprogress.h"
#include "signlink/modem.h"
#include "tests/maintenance/installtest.h"
#include "tests/support/sim/jobrecorder.h"
#include "tests/support/sim/memlink.h"
#include "tests/support/sim/servedsign.h"
#include "tests/support/sim/simboot.h"
#include "tests/support/sim/simbox.h"
#include "tests/support/sim/simmodem.h"
#include "tests/support/sim/simrunner.h"
#include "tests/support/sim/simsettings.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <memory>

using sim::TServedSign;
using sim::TSimSign;

namespace {

using Recorder = sim::TJobRecorder;

// A memory link that leaves what it wrote behind when the job frees it.
class RecordingLink : public sim::TSimMemoryLink {
public:
    // Keeps a reference to the fixture's wire buffer, so that buffer must outlive every link the
    // job builds.
    RecordingLink(TSimSign &sign, QByteArray &wire) : TSimMemoryLink(sign), FWire(wire) {}
    // The bytes are appended only when the job destroys the link, so the wire holds each finished
    // link's output in the order the links were freed. While a link is still alive, none of its
    // bytes are on the wire.
    ~RecordingLink() override { FWire += Sent; }

private:
    // Not owned; it points at InstallThreadTest::wire or at whatever buffer the caller passed.
    QByteArray &FWire;
};

// Counts the frames the sign received whose data equals the given bytes exactly. For example, on
// protocol 3 a single 'z' end byte repeated five times gives 5.
int framesOf(const TSimSign &sign, const QByteArray &data)
{
    return int(std::count_if(sign.Frames.begin(), sign.Frames.end(),
                             [&](const sim::TSimFrame &f) { return f.Data == data; }));
}

// Each test gets its own virtual clock, its own map of served signs built on demand by address,
// and link services that record every link it creates.
class InstallThreadTest : public ::testing::Test {
protected:
    // These globals outlive a test, so each test starts from half duplex, an empty error list and
    // protocol 3. A test that changes them for a case has to restore them itself.
    void SetUp() override
    {
        HalfDuplexMode = true;
        ErrorList.Clear();
        sim::setProtocol(3);
    }

    // Creates the served sign for an address on first use and returns the same one afterwards. The
    // version therefore counts only on that first call, and the sign's address and group 31 are
    // set once.
    TServedSign &signAt(int address, int version = 3)
    {
        auto &slot = signs[address];
        if (!slot) {
            slot = std::make_unique<TServedSign>(version);
            slot->sign.Address = uint8_t(address);
            slot->sign.Group = 31;
        }
        return *slot;
    }
    // Every link the job asks for is counted in created, bound to the served sign at the requested
    // address and recorded into wire, and then passed to onLink if a test has set one.
    TLinkServices services()
    {
        TLinkServices s;
        s.CreateCommunication = [this](const TCommSign *sign) -> std::unique_ptr<TCommunication> {
            // A null sign means address 1, so a job with no address book still reaches sign #1.
            const int address = sign ? sign->Address.toInt() : 1;
            ++created[address];
            auto link = std::make_unique<RecordingLink>(signAt(address).sign, wire);
            link->Address = address;
            link->Group = 31;
            if (onLink)
                onLink(*link);
            return link;
        };
        s.Book = &book;
        s.TargetGroup = [this] { return group; };
        return s;
    }
    // Starts the job and blocks until its thread ends. A fatal message must never appear even when
    // the job is expected to fail, because expected failures come through Failure() instead.
    void run(TInstallThread &job)
    {
        job.Resume();
        job.WaitFor();
        EXPECT_EQ(job.FatalMessage(), QString());
    }

    // Declared before scoped, so the virtual clock is installed after it exists and uninstalled
    // before it is destroyed.
    TVirtualClock clock;
    TScopedClock scoped{clock};
    std::map<int, std::unique_ptr<TServedSign>> signs;
    // Number of links created per sign address; a test can use it to prove which signs a job
    // reached.
    std::map<int, int> created;
    QByteArray wire;
    // Called with every link a job builds.
    std::function<void(RecordingLink &)> onLink;
    TAddressBook book;
    QString group;
    Recorder progress;
};

// One job number at one protocol version, with the checks that job must leave on the served sign
// and the wire.
struct WireCase {
    int Version;
    int Job;
    // Checks the sign and the bytes on the wire.
    std::function<void(TServedSign &s, const QByteArray &wire)> Check;
};

// The configuration text that jobs 0 and 7 are expected to deliver.
const QByteArray EndUserConfig = ConfigurationText({}, 0);

// The end byte '\0' means the sign must have received no end byte at all. From version 3 up, the
// byte must also appear as exactly five identical frames.
void expectEnd(TServedSign &s, char end)
{
    if (end == '\0') {
        EXPECT_TRUE(s.server.EndBytes.isEmpty()) << s.server.EndBytes.toStdString();
    } else if (s.sign.Version >= 3) {
        // No-ack, five times 100 ms apart.
        EXPECT_EQ(framesOf(s.sign, QByteArray(1, end)), 5);
        EXPECT_EQ(s.server.EndBytes, QByteArray(1, end));
    } else {
        EXPECT_EQ(s.server.EndBytes, QByteArray(1, end));
    }
}

// Builds one case per job and version, 0 and 3, plus version-specific cases for jobs 15 and 2.
std::vector<WireCase> wireCases()
{
    // For configuration jobs: the sign must hold exactly the given text, see the request letters
    // "EHF" on version 3 or "D" on version 0, and then get the given end byte.
    const auto config = [](const QByteArray &text, char end) {
        return [text, end](TServedSign &s, const QByteArray &) {
            EXPECT_EQ(s.server.Config, text);
            EXPECT_EQ(s.server.Requests, s.sign.Version >= 3 ? QByteArray("EHF") : QByteArray("D"));
            expectEnd(s, end);
        };
    };
    // For command jobs: exactly one raw command, nothing on the wire after it, no request letters
    // and no end byte. The clear flag decides whether the clear counter or the restart counter
    // must be 1.
    const auto raw = [](const QByteArray &text, bool clear) {
        return [text, clear](TServedSign &s, const QByteArray &wire) {
            EXPECT_EQ(s.server.RawCommands, QList<QByteArray>{text});
            EXPECT_TRUE(wire.endsWith(text)) << wire.toStdString();  // nothing after it
            EXPECT_EQ(s.server.Clears, clear ? 1 : 0);
            EXPECT_EQ(s.server.Restarts, clear ? 0 : 1);
            EXPECT_TRUE(s.server.Requests.isEmpty());
            expectEnd(s, '\0');
        };
    };
    std::vector<WireCase> cases;
    for (int v : {0, 3}) {
        // Jobs 0, 4, 5 and 13 end with 'z' only on version 3. For example, job 4 at version 0
        // expects no end byte, while at version 3 it expects 'z' five times. Jobs 7 and 14 end
        // with 'z' on both versions.
        const char letterZ = v >= 3 ? 'z' : '\0';
        cases.push_back({v, 0, config(EndUserConfig, letterZ)});
        cases.push_back({v, 7, config(EndUserConfig, 'z')});
        cases.push_back({v, 4, config("poweroff=0\r\n\r\n", letterZ)});
        cases.push_back({v, 5, config("poweroff=1\r\n\r\n", letterZ)});
        cases.push_back({v, 13, config("brightmode=0\r\nbrightness=255\r\n\r\n", letterZ)});
        cases.push_back({v, 14, config("temperatureoffset=50\r\n\r\n", 'z')});
        // Job 3 must produce a clear, and job 6 a restart, each addressed the same way.
        cases.push_back({v, 3, raw("^clear1F01", true)});
        cases.push_back({v, 6, raw("^restart1F01", false)});
    }
    // Job 15 sends a brightness command on version 3. On version 0 it sends no requests, yet it
    // still ends with 'y'.
    cases.push_back({3, 15, [](TServedSign &s, const QByteArray &) {
                         EXPECT_EQ(s.server.Commands, QList<QByteArray>{"brightness 0128 0 0 0 0 0 0 0 0"});
                         expectEnd(s, 'y');
                     }});
    cases.push_back({0, 15, [](TServedSign &s, const QByteArray &) {
                         EXPECT_TRUE(s.server.Requests.isEmpty());
                         expectEnd(s, 'y');
                     }});
    // The baud change uses the 19200 set below: version 3 sends the command and then the
    // confirmation, while version 0 sends request "9" and the sign switches to 19200.
    cases.push_back({3, 2, [](TServedSign &s, const QByteArray &) {
                         EXPECT_EQ(s.server.Commands, (QList<QByteArray>{"baud 19200", "confirm"}));
                         expectEnd(s, 'z');
                     }});
    cases.push_back({0, 2, [](TServedSign &s, const QByteArray &) {
                         EXPECT_EQ(s.server.Requests, "9");
                         EXPECT_EQ(s.server.BaudRates, QList<uint32_t>{19200});
                         expectEnd(s, 'z');
                     }});
    return cases;
}

}  // namespace

TEST_F(InstallThreadTest, EveryJobPutsItsRequestAndEndByteOnTheWire)
{
    for (const WireCase &c : wireCases()) {
        SCOPED_TRACE(testing::Message() << "version " << c.Version << " job " << c.Job);
        // The signs, wire and recorder would otherwise carry one case's traffic into the next
        // case's checks.
        signs.clear();
        wire.clear();
        progress = Recorder();
        sim::setProtocol(c.Version);
        TServedSign &s = signAt(1, c.Version);
        TInstallThread job(services(), &progress);
        job.Job = c.Job;
        job.BaudRate = 19200;
        run(job);
        EXPECT_TRUE(job.Succeeded()) << job.Failure().toStdString();
        EXPECT_TRUE(progress.Closed);
        // The served sign's recorded state is read only while its lock is held.
        auto lock = s.sign.Lock();
        c.Check(s, wire);
        // A finished job must leave no connection held in the global CurrentConnection.
        EXPECT_EQ(CurrentConnection.Connection(), nullptr);
    }
    // After every case has run, the settings hold the 19200 the jobs were given.
    EXPECT_EQ(RegistryKey().ReadInteger(QStringLiteral("BaudRate"), 0), 19200);
}

// A 1000-byte firmware image, one font and a font list are placed in a temporary data folder. The
// job then runs four times: with caret-form or raw boot-loader replies, each either formatting or
// updating firmware and fonts.
TEST_F(InstallThreadTest, FirmwareFontsAndFormatInstallWhetherTheBootLoaderAnswersInCaretsOrRawBytes)
{
    QTemporaryDir dir;
    const QString data = dir.path();
    const QByteArray image = installtest::firmware(1000);
    testsupport::writeFile(QDir(data).filePath("kqos.sys"), image);
    testsupport::writeFile(QDir(data).filePath("SS7.kqf"), installtest::kqf("SS7"));
    testsupport::writeFile(QDir(data).filePath("fontlist.txt"), "SS7\r\n");
    for (const bool raw : {false, true}) {
        for (const bool format : {false, true}) {
            SCOPED_TRACE(testing::Message() << (raw ? "raw control bytes" : "caret form") << (format ? ", format" : ""));
            signs.clear();
            progress = Recorder();
            TServedSign &s = signAt(1);
            sim::TSimBootLoader boot(s.sign);
            boot.RawReplies = raw;
            TInstallThread job(services(), &progress);
            // A board whose answers the job never takes would keep it
            // synchronising until cancelled: end it instead of hanging.
            onLink = [&job](RecordingLink &link) {
                // Ends the job after 1000 read timeouts on one link, so that a boot loader whose
                // replies go unparsed makes the test fail instead of hanging.
                link.OnTimeout = [&job, &link] {
                    if (link.ReadTimeouts >= 1000)
                        job.Terminate();
                };
            };
            job.Job = TInstallThread::ijInstall;
            job.FormatDisk = format;
            // Formatting and updating are exclusive here, so the format runs check the erase and
            // the restart, and the others check the programmed image and the files.
            job.UpdateOS = !format;
            job.UpdateFonts = !format;
            job.OSFile = QDir(data).filePath("kqos.sys");
            job.DataFolder = data;
            run(job);
            // The hook captures this iteration's job, which is destroyed at the end of the
            // iteration. Clearing it keeps a later link from reaching a dead job.
            onLink = nullptr;
            EXPECT_TRUE(job.Succeeded()) << job.Failure().toStdString();
            EXPECT_TRUE(progress.Closed);
            auto lock = s.sign.Lock();
            // Each run synchronises with the boot loader exactly once and leaves it inactive.
            EXPECT_EQ(boot.Syncs, 1);
            EXPECT_FALSE(boot.Active);
            if (format) {
                EXPECT_EQ(boot.Erases, 1);
                EXPECT_EQ(boot.Restarts, 1);
                EXPECT_TRUE(progress.Showed("Formating..."));
            } else {
                EXPECT_EQ(boot.Programmed, image);
                // The font file keeps its name on the sign, while the local fontlist.txt content
                // arrives as fonts.lst.
                EXPECT_EQ(s.server.Files["SS7.kqf"].Data, installtest::kqf("SS7"));
                EXPECT_EQ(s.server.Files["fonts.lst"].Data, "SS7\r\n");
            }
        }
    }
}

// A board whose running firmware does not answer the request to enter
// programming mode is asked once: the reset prompt follows within one wait
// of the link, not after the normal 60 tries, on the letter protocol (the
// sign does not answer '!') and on the packet protocol (a silent board).
TEST_F(InstallThreadTest, AFirmwareThatDoesNotAnswerProgrammingModeIsAskedOnce)
{
    // Runs on every protocol version 0 to 3. On version 3 a silence fault keeps the board from
    // answering at all.
    QTemporaryDir dir;
    const QByteArray image = installtest::firmware(1000);
    testsupport::writeFile(QDir(dir.path()).filePath("kqos.sys"), image);
    for (const int version : {0, 1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        sim::setProtocol(version);
        signs.clear();
        progress = Recorder();
        TServedSign &s = signAt(1, version);
        sim::TSimBootLoader boot(s.sign);
        if (version >= 3)
            s.sign.AddFault(sim::TFault::Silence, 1000);
        std::map<QString, int64_t> shownAt;
        // emplace keeps only the first time each text was shown, measured on the virtual clock.
        progress.OnCall = [&](const Recorder::Call &call) { shownAt.emplace(call.Text, clock.NowMs()); };
        TInstallThread job(services(), &progress);
        job.Job = TInstallThread::ijInstall;
        job.UpdateOS = true;
        job.OSFile = QDir(dir.path()).filePath("kqos.sys");
        run(job);
        EXPECT_TRUE(job.Succeeded()) << job.Failure().toStdString();
        ASSERT_TRUE(shownAt.count("Trying to enter programming mode..."));
        ASSERT_TRUE(shownAt.count("Please power on reset the target..."));
        // The gap between asking for programming mode and prompting for a reset must stay within
        // three link timeouts.
        const int64_t waited =
            shownAt["Please power on reset the target..."] - shownAt["Trying to enter programming mode..."];
        EXPECT_LE(waited, 3 * DefaultLinkTimeout);
        auto lock = s.sign.Lock();
        EXPECT_EQ(boot.Programmed, image);
    }
}

TEST_F(InstallThreadTest, CaptionsNameTheGroupsFirstSignOnlyWhichAloneIsServed)
{
    // With no book rows and no group, the job serves sign #1 and captions it with its number
    // alone.
    TInstallThread single(services(), &progress);
    run(single);
    EXPECT_EQ(progress.Calls.first().Caption, "Sign #1");
    EXPECT_EQ(single.SignCaption(), "Sign #1");

    for (int i = 3; i <= 5; ++i)
        book.AddRow({QString::number(i), QStringLiteral("S%1").arg(i), "", "G", "RS232", "COM1", "9600", ""});
    group = "G";
    created.clear();
    progress = Recorder();
    TInstallThread job(services(), &progress);
    job.Job = TInstallThread::ijPowerOff;
    run(job);
    EXPECT_TRUE(job.Succeeded());
    // The caption joins the number, the name and the group of the first sign in the group.
    EXPECT_EQ(job.SignCaption(), "Sign #3, S3, G");
    EXPECT_EQ(progress.Calls.last().Caption, "Sign #3, S3, G");
    // Only sign 3 got a link, and only one, even though signs 4 and 5 share its group.
    EXPECT_EQ(created, (std::map<int, int>{{3, 1}}));
    EXPECT_TRUE(progress.Closed);
    auto lock = signs[3]->sign.Lock();
    // A power-off job delivers "poweroff=1" to that sign.
    EXPECT_EQ(signs[3]->server.Config, "poweroff=1\r\n\r\n");
}

TEST_F(InstallThreadTest, JobNumbersOutsideTheTableAreRefused)
{
    // -1 lies below the table, and 16 and 99 lie above it.
    for (int number : {-1, 16, 99}) {
        TInstallThread job(services(), &progress);
        job.Job = number;
        run(job);
        // The refusal names the number, shows it as the last progress message, leaves the window
        // open and creates no link.
        EXPECT_EQ(job.Failure(), QStringLiteral("Unknown maintenance job %1.").arg(number));
        EXPECT_EQ(progress.LastMessage(), job.Failure());
        EXPECT_FALSE(progress.Closed);
    }
    EXPECT_TRUE(created.empty());
}

// On versions 0 and 3, the file jobs run in order on one sign (upload, list, rename, download,
// remove), and each must end with the single end byte 'y'.
TEST_F(InstallThreadTest, FileJobsRunOnTheSignAndEndWithY)
{
    for (int version : {0, 3}) {
        SCOPED_TRACE(version);
        signs.clear();
        sim::setProtocol(version);
        TServedSign &s = signAt(1, version);
        QTemporaryDir dir;
        const QString local = QDir(dir.path()).filePath("up.txt");
        {
            QFile f(local);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("uploaded");
        }
        const auto runJob = [&](int number, const std::function<void(TInstallThread &)> &fill) {
            // The end bytes are cleared before each job so that every job is checked for its own
            // 'y'.
            s.server.EndBytes.clear();
            // Held by pointer so that runJob can return the finished job and the caller can
            // inspect its listing or its last error.
            auto job = std::make_unique<TInstallThread>(services(), &progress);
            job->Job = number;
            fill(*job);
            run(*job);
            EXPECT_TRUE(job->Succeeded()) << number << " " << job->Failure().toStdString();
            EXPECT_EQ(s.server.EndBytes, "y") << number;
            return job;
        };

        runJob(TInstallThread::ijUploadFile, [&](TInstallThread &j) { j.FileNames = {local}; });
        EXPECT_EQ(s.server.Files.at("up.txt").Data, "uploaded");

        QList<TListingRow> rows;
        auto listed = runJob(TInstallThread::ijListDirectory, [&](TInstallThread &j) {
            // Listing batches must be delivered on the application's main thread, not on the job's
            // thread.
            j.ShowListingRows = [&](const QList<TListingRow> &batch) {
                EXPECT_TRUE(QThread::currentThread() == QCoreApplication::instance()->thread());
                rows << batch;
            };
        });
        // Version 3 fills the job's Directory and shows no rows. Version 0 shows the file row
        // followed by a row carrying a total.
        if (version >= 3) {
            EXPECT_TRUE(rows.isEmpty());
            ASSERT_EQ(listed->Directory.Files.size(), 1);
            EXPECT_EQ(listed->Directory.Files[0].Name, "up.txt");
        } else {
            ASSERT_EQ(rows.size(), 2);
            EXPECT_EQ(rows[0].Name, "up.txt");
            EXPECT_FALSE(rows[1].Total.isEmpty());
        }

        auto renamed = runJob(TInstallThread::ijRenameFile, [](TInstallThread &j) {
            j.OldName = "up.txt";
            j.NewName = "down.txt";
        });
        // The rename left no error code behind.
        EXPECT_EQ(renamed->LastError, 0);
        runJob(TInstallThread::ijDownloadFile, [&](TInstallThread &j) {
            j.FileNames = {"down.txt"};
            j.TargetFolder = dir.path();
        });
        QFile read(QDir(dir.path()).filePath("down.txt"));
        ASSERT_TRUE(read.open(QIODevice::ReadOnly));
        EXPECT_EQ(read.readAll(), "uploaded");
        runJob(TInstallThread::ijRemoveFiles, [](TInstallThread &j) { j.FileNames = {"down.txt"}; });
        // Removing the one remaining file leaves the sign's file table empty.
        EXPECT_TRUE(s.server.Files.empty());
    }
}

// An upload of three files where the sign refuses the second: the job ends
// at that file, on the packet protocol stop-and-wait (version 3) and
// pipelined (version 4), with a message that names it; the third is not sent.
TEST_F(InstallThreadTest, AnUploadEndsAtTheFileTheSignRefusesAndNamesIt)
{
    // A protocol version, the request letter the sign refuses, and the failure text expected.
    struct Case {
        int version;
        char letter;
        QString message;
    };
    const Case cases[] = {
        {3, 'E', "two.bin: Fail to create file."}, {4, 'E', "two.bin: Fail to create file."},
        {3, 'H', "two.bin: Fail to write file."},  {4, 'H', "two.bin: Fail to write file."},
        {4, 'F', "two.bin: Fail to close file."},
    };
    QTemporaryDir dir;
    QStringList paths;
    // Each file holds 1300 copies of its name's second letter; for example, one.txt holds 'n' and
    // two.bin holds 'w'.
    for (const char *name : {"one.txt", "two.bin", "three.dat"}) {
        paths << QDir(dir.path()).filePath(name);
        QFile f(paths.last());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1300, name[1]));
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << ", " << c.letter << " refused");
        // Version 4 runs pipelined, so half duplex is switched off for it and turned back on after
        // the loop.
        HalfDuplexMode = c.version < 4;
        sim::setProtocol(c.version);
        signs.clear();
        progress = Recorder();
        TServedSign &s = signAt(1, c.version);
        // Makes the sign answer the case's request letter for two.bin with a bad status.
        s.server.AddFault(sim::TRequestFault::BadStatus, 1, c.letter, "two.bin");
        TInstallThread job(services(), &progress);
        job.Job = TInstallThread::ijUploadFile;
        job.FileNames = paths;
        run(job);
        EXPECT_FALSE(job.Succeeded());
        EXPECT_EQ(job.Failure().toStdString(), c.message.toStdString());
        EXPECT_EQ(progress.LastMessage(), job.Failure());
        // The window's activity line still names the refused file.
        QString activity;
        // Keeps the text of the last non-message progress call, which is the activity line the
        // window still shows.
        for (const auto &call : progress.Calls)
            if (call.State != TSignJobThread::stMessage && !call.Text.isEmpty())
                activity = call.Text;
        EXPECT_TRUE(activity.contains("two.bin")) << activity.toStdString();
        auto lock = s.sign.Lock();
        // The first file arrived whole, nothing of the refused or later files remains, and no file
        // handle on the sign is left open.
        EXPECT_EQ(s.server.Files["one.txt"].Data, QByteArray(1300, 'n'));
        EXPECT_EQ(s.server.Files.count("two.bin"), 0u);
        EXPECT_EQ(s.server.Files.count("three.dat"), 0u);
        EXPECT_EQ(s.server.OpenHandles(), 0);
    }
    HalfDuplexMode = true;
}

// On version 0 a bad status for the 'D' request fails the default job. The failure is shown as the
// timeout message, the window stays open, and nothing is added to the error list.
TEST_F(InstallThreadTest, ASignThatRefusesTheTextFailsTheJobOnTheMessagePage)
{
    sim::setProtocol(0);
    TServedSign &s = signAt(1, 0);
    s.server.AddFault(sim::TRequestFault::BadStatus, 1, 'D');
    TInstallThread job(services(), &progress);
    run(job);
    EXPECT_FALSE(job.Succeeded());
    EXPECT_EQ(progress.LastMessage(), EKqappException(EKqappException::ecTimeout).Message());
    EXPECT_FALSE(progress.Closed);
    EXPECT_EQ(ErrorList.Count(), 0);
}

TEST_F(InstallThreadTest, CancelInEachWaitEndsWithUserBreak)
{
    const QString userBreak = QStringLiteral("User break.");
    // The letter protocol's wait for the sign's echo.
    {
        // A silent version-0 sign never echoes, so each read times out and the link's timeout hook
        // cancels the job inside that wait.
        sim::setProtocol(0);
        TServedSign &s = signAt(1, 0);
        s.sign.AddFault(sim::TFault::Silence, 1000);
        TInstallThread *running = nullptr;
        TLinkServices silent = services();
        silent.CreateCommunication = [&](const TCommSign *) -> std::unique_ptr<TCommunication> {
            auto link = std::make_unique<sim::TSimMemoryLink>(s.sign);
            // The hook dereferences running, which is set before the job is started.
            link->OnTimeout = [&running] { running->Terminate(); };
            return link;
        };
        TInstallThread job(silent, &progress);
        running = &job;
        run(job);
        EXPECT_EQ(job.Failure(), userBreak);
    }
    // The pause of a baud change.
    {
        signs.clear();
        sim::setProtocol(3);
        TServedSign &s = signAt(1);
        TInstallThread job(services(), &progress);
        job.Job = TInstallThread::ijChangeBaudRate;
        job.BaudRate = 38400;
        // Cancels as soon as the baud-change caption is shown. The sign may have received the baud
        // command by then, but never the confirmation.
        progress.OnCall = [&](const Recorder::Call &call) {
            if (call.Text == LoadResString(SChangingBaudrate))
                job.Terminate();
        };
        run(job);
        EXPECT_EQ(job.Failure(), userBreak);
        auto lock = s.sign.Lock();
        EXPECT_TRUE(s.server.Commands.isEmpty() || s.server.Commands == QList<QByteArray>{"baud 38400"});
        EXPECT_FALSE(s.server.Commands.contains("confirm"));
    }
}

// Cancels when "Connecting..." appears. Whether the job clears memory or powers off, it must fail
// with a user break, put no byte on the wire and leave no connection held.
TEST_F(InstallThreadTest, CancelAtConnectingReachesNoSign)
{
    for (int jobNumber : {TInstallThread::ijClearMemory, TInstallThread::ijPowerOff}) {
        SCOPED_TRACE(jobNumber);
        wire.clear();
        TInstallThread job(services(), &progress);
        job.Job = jobNumber;
        progress.OnCall = [&](const Recorder::Call &call) {
            if (call.Text == LoadResString(SConnecting))
                job.Terminate();
        };
        run(job);
        EXPECT_EQ(job.Failure(), QStringLiteral("User break."));
        EXPECT_FALSE(job.Succeeded());
        EXPECT_EQ(wire, QByteArray());
        EXPECT_FALSE(CurrentConnection.IsHeld());
    }
}

TEST_F(InstallThreadTest, TheAddressBookKeepsTheNewBaudOfSerialAndModemSignsOnly)
{
    // The seventh field is the baud, which Parameter2 holds, as the row checks below show.
    const TCommSign serial{"3", "A", "", "G", "RS232", "COM1", "9600", ""};
    const TCommSign modem{"4", "B", "", "G", "MODEM", "COM2", "9600", "555"};
    const TCommSign network{"5", "C", "", "G", "TCPIP", "HOST", "5005", ""};
    for (const TCommSign &sign : {serial, modem, network})
        book.AddRow(sign);
    // Only serial and modem rows take the new baud. The TCP/IP row is refused and keeps its 5005.
    EXPECT_TRUE(StoreSignBaudRate(book, serial, 19200));
    EXPECT_TRUE(StoreSignBaudRate(book, modem, 38400));
    EXPECT_FALSE(StoreSignBaudRate(book, network, 19200));
    EXPECT_EQ(book.Row(0).Parameter2, "19200");
    EXPECT_EQ(book.Row(1).Parameter2, "38400");
    EXPECT_EQ(book.Row(2).Parameter2, "5005");

    // The job hands the served sign over after the change.
    group = "G";
    // With group "G", the served sign is row 3. The job must pass it and the 57600 to the
    // StoreSignBaudRate service it was given, in place of the address book.
    TCommSign stored;
    int32_t storedBaud = 0;
    TLinkServices s = services();
    s.StoreSignBaudRate = [&](const TCommSign &sign, int32_t baud) {
        stored = sign;
        storedBaud = baud;
    };
    TInstallThread job(s, &progress);
    job.Job = TInstallThread::ijChangeBaudRate;
    job.BaudRate = 57600;
    run(job);
    EXPECT_TRUE(job.Succeeded()) << job.Failure().toStdString();
    EXPECT_EQ(stored.Address, "3");
    EXPECT_EQ(storedBaud, 57600);
}

TEST(InstallThreadMedia, OverAPseudoTerminalTheConfigurationGoesAndTheCurrentBaudSendsNothing)
{
    HalfDuplexMode = true;
    sim::setProtocol(3);
    TServedSign s(3);
    // The pseudo-terminal may not be available, so the test stops here if no runner was made.
    auto runner = sim::TSimRunner::OverPty(s.sign);
    ASSERT_TRUE(runner);
    TLinkServices services;
    services.CreateCommunication = [&](const TCommSign *) -> std::unique_ptr<TCommunication> {
        return std::make_unique<TSerialComms>(runner->DevicePath(), 115200);
    };
    Recorder progress;
    // A job with default settings: its checks below match the configuration case, with the
    // end-user text, "EHF" and 'z'.
    TInstallThread config(services, &progress);
    config.Resume();
    config.WaitFor();
    EXPECT_TRUE(config.Succeeded()) << config.Failure().toStdString();

    TInstallThread baud(services, &progress);
    baud.Job = TInstallThread::ijChangeBaudRate;
    baud.BaudRate = 115200;
    baud.Resume();
    baud.WaitFor();
    // Asking for the 115200 the link already uses is refused, and that job sends nothing to the
    // sign.
    EXPECT_EQ(baud.Failure(), "This baudrate is currently used.");
    runner->Stop();
    auto lock = s.sign.Lock();
    EXPECT_EQ(s.server.Config, EndUserConfig);
    EXPECT_EQ(s.server.Requests, "EHF");  // the configuration only
    EXPECT_EQ(s.server.EndBytes, "z");
}

TEST(InstallThreadMedia, OverTcpTheBaudChangeGoesThroughTheNetworkBoxAndWaitsForTheLink)
{
    // The waits for the box's and the sign's answers take their full length
    // (a busy machine may answer late; a read cut short would send the box's
    // form again); the job's own pauses pass at once.
    TVirtualClock clock{1};
    TScopedClock scoped{clock};
    HalfDuplexMode = true;
    sim::setProtocol(3);
    TServedSign s(3);
    auto runner = sim::TSimRunner::OverTcp(s.sign);
    ASSERT_TRUE(runner);
    // The simulated network box confirms in the header of its answer.
    sim::TSimNetworkBox box(sim::TSimNetworkBox::TConfirm::InHeader);
    TLinkServices services;
    services.CreateCommunication = [&](const TCommSign *) -> std::unique_ptr<TCommunication> {
        // The link reaches the simulated sign over local TCP and sends the baud form to the box's
        // web port.
        auto link = std::make_unique<TTCPIPComms>("127.0.0.1", runner->Port());
        link->BoxWebPort = box.Port();
        return link;
    };
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        Recorder progress;
        TInstallThread job(services, &progress);
        job.Job = TInstallThread::ijChangeBaudRate;
        job.BaudRate = 19200;
        if (cancel) {
            // The cancelled run is stopped inside the connect wait, once its position has reached
            // 20.
            progress.OnCall = [&](const Recorder::Call &call) {
                if (call.Text == "Waiting TCP/IP connect" && call.Position >= 20)
                    job.Terminate();
            };
        }
        job.Resume();
        job.WaitFor();
        if (cancel) {
            EXPECT_EQ(job.Failure(), QStringLiteral("User break."));
            continue;
        }
        EXPECT_TRUE(job.Succeeded()) << job.Failure().toStdString();
        EXPECT_TRUE(progress.Showed("Changing TCPIP/IP baudrate..."));
        EXPECT_TRUE(progress.Showed("Confirming baudrate..."));
        EXPECT_GE(progress.Calls.last().Position, 0);
        // waited ends as the largest position reported with "Waiting TCP/IP connect": 11 × 4 + 20
        // × 3 = 44 + 60 = 104.
        int64_t waited = 0;
        for (const Recorder::Call &call : progress.Calls)
            if (call.Text == "Waiting TCP/IP connect")
                waited = std::max(waited, call.Position);
        EXPECT_EQ(waited, 104);  // 11 passes of 4 and 20 of 3
    }
    runner->Stop();
    // Across both runs the box received two forms, and the first sets the UART to 19200, commits
    // it and reconnects.
    ASSERT_EQ(box.Requests().size(), 2);
    EXPECT_TRUE(box.Requests()[0].endsWith("uart=19200,8,n,1&net_commit=1&reconn=1\r\n"));
    auto lock = s.sign.Lock();
    // The full run's baud command and confirmation come first, followed by the cancelled run's
    // baud command, which was never confirmed.
    EXPECT_EQ(s.server.Commands, (QList<QByteArray>{"baud 19200", "confirm", "baud 19200"}));
    EXPECT_EQ(RegistryKey().ReadInteger(QStringLiteral("BaudRate"), 0), 19200);
}

namespace {
// Sign 4 behind a simulated modem, listed in group "G" of an address book.
struct ModemRig {
    // Resets the globals the modem tests depend on and serves sign 4 behind a simulated modem on a
    // pseudo-terminal. The modem pointer may be null, which each test asserts against.
    ModemRig() : s(3)
    {
        HalfDuplexMode = true;
        sim::setProtocol(3);
        ModemConnected = false;
        ErrorList.Clear();
        s.sign.Address = 4;
        modem = sim::TSimModem::OverPty(&s.sign);
    }
    // The job's services, the sign listed with number.
    TLinkServices services(const QString &number)
    {
        // A fresh book is built on each call, so every case lists sign 4 in group "G" with only
        // its own phone number.
        book = std::make_unique<TAddressBook>();
        book->AddRow({"4", "B", "", "G", "MODEM", modem->DevicePath(), "9600", number});
        // Starts from the settings-based services and replaces only the book and the target group.
        TLinkServices services = SettingsLinkServices();
        services.Book = book.get();
        services.TargetGroup = [] { return QStringLiteral("G"); };
        return services;
    }
    TServedSign s;
    std::unique_ptr<sim::TSimModem> modem;
    std::unique_ptr<TAddressBook> book;
};
}  // namespace

// Against a dead modem, a run left alone must fail with "Modem failed", and a run cancelled while
// dialling must fail with a user break.
TEST(InstallThreadModem, AModemThatNeverAnswersListsTheSignAndShowsItsAddress)
{
    TVirtualClock clock{50};
    TScopedClock scoped{clock};
    ModemRig rig;
    TServedSign &s = rig.s;
    auto &modem = rig.modem;
    ASSERT_TRUE(modem);
    modem->Dead = true;
    const TLinkServices services = rig.services("555-1234");
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        Recorder progress;
        TInstallThread job(services, &progress);
        job.Job = TInstallThread::ijPowerOn;
        if (cancel) {
            progress.OnCall = [&](const Recorder::Call &call) {
                if (call.Text.startsWith(LoadResString(SDialing)))
                    job.Terminate();
            };
        }
        job.Resume();
        job.WaitFor();
        EXPECT_FALSE(job.Succeeded());
        if (cancel) {
            EXPECT_EQ(job.Failure(), QStringLiteral("User break."));
            continue;
        }
        EXPECT_EQ(job.Failure(), "Modem failed");
        ASSERT_EQ(ErrorList.Count(), 1);
        // The failure is logged once against sign 4, the sign is listed as failed, its address
        // shows as "4,", and the connection is released once.
        EXPECT_EQ(ErrorList.Lines().first(), "Sign#4:Modem failed");
        EXPECT_EQ(job.FailedSigns, QStringList{"4"});
        EXPECT_EQ(progress.LastMessage(), "4,");
        EXPECT_FALSE(progress.Closed);
        EXPECT_EQ(progress.Released, 1);
    }
    // Neither run connected, the sign received no request, and the global connection is freed
    // before the next test.
    EXPECT_FALSE(ModemConnected);
    modem->Stop();
    auto lock = s.sign.Lock();
    EXPECT_TRUE(s.server.Requests.isEmpty());
    CurrentConnection.FreeConnection();
}

TEST(InstallThreadModem, AnAddressBookNumberIsDialledAsWrittenOrRefusedNamingIt)
{
    // The modem's reply waits at their full length in real time, as a busy
    // machine needs them.
    TVirtualClock clock{1};
    TScopedClock scoped{clock};
    ModemRig rig;
    TServedSign &s = rig.s;
    auto &modem = rig.modem;
    ASSERT_TRUE(modem);
    // No guard time and a 5 ms dial delay keep the real-time waits of this test short.
    modem->GuardMs = 0;
    modem->DialDelayMs = 5;
    const struct {
        const char *number;
        const char *dialled;  // null: refused
        const char *refused;
    } cases[] = {
        {"*70,5551234", nullptr, "*"},
        {"555 1234;ATS0=1", nullptr, ";ATS="},
        {"P5551234W", nullptr, "PW"},
        {"(02) 555-1234", "02 5551234", nullptr},
    };
    // Only digits, commas and blanks are dialled. Other characters are named in the refusal once
    // each, in the order they appear, so "555 1234;ATS0=1" names ";ATS=". Parentheses and hyphens
    // are dropped instead, so "(02) 555-1234" dials "02 5551234".
    for (const auto &c : cases) {
        SCOPED_TRACE(c.number);
        ErrorList.Clear();
        Recorder progress;
        // The modem keeps every number it has dialled across cases, so each case compares against
        // a snapshot taken before it runs.
        const QList<QByteArray> before = modem->Numbers();
        TInstallThread job(rig.services(c.number), &progress);
        job.Job = TInstallThread::ijPowerOn;
        job.Resume();
        job.WaitFor();
        if (c.dialled) {
            EXPECT_TRUE(job.Succeeded()) << job.Failure().toStdString();
            // An accepted number is dialled once, and the power-on job then delivers "poweroff=0".
            EXPECT_EQ(modem->Numbers(), before + QList<QByteArray>{c.dialled});
            auto lock = s.sign.Lock();
            EXPECT_EQ(s.server.Config, "poweroff=0\r\n\r\n");
            continue;
        }
        const QString message = QStringLiteral("The phone number \"%1\" holds \"%2\"; only digits, commas and blanks "
                                               "are dialled.")
                                    .arg(QLatin1String(c.number), QLatin1String(c.refused));
        EXPECT_EQ(job.Failure(), message);
        // A refused number is never dialled, is logged once against sign 4 with the same message,
        // and leaves the window open.
        EXPECT_EQ(modem->Numbers(), before);
        ASSERT_EQ(ErrorList.Count(), 1);
        EXPECT_EQ(ErrorList.Lines().first(), "Sign#4:" + message);
        EXPECT_FALSE(progress.Closed);
    }
    EXPECT_FALSE(ModemConnected);
    modem->Stop();
    CurrentConnection.FreeConnection();
}
