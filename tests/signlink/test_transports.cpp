// The serial transport over a pseudo-terminal and the TCP/IP transport over
// 127.0.0.1, each against the simulated sign on its own thread; the box's
// web form against a local fake box.
#include "foundation/kqexception.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "signlink/comm.h"
#include "tests/signlink/linkfixture.h"
#include "tests/support/sim/simbox.h"
#include "tests/support/sim/simrunner.h"

#include <gtest/gtest.h>
#include <condition_variable>
#include <mutex>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>

using sim::TFault;
using sim::TSimRunner;
using sim::TSimSign;

using linkfixture::EventBoundMs;
using linkfixture::THookedClock;
using linkfixture::codeOf;
using linkfixture::eventually;
using linkfixture::exchange;
using linkfixture::messageOf;
using linkfixture::setProtocol;

namespace {

// Bytes that have come in on the link's line and wait to be read.
int bytesWaiting(const TSerialComms &link)
{
    int n = 0;
    return ::ioctl(link.Handle(), FIONREAD, &n) == 0 ? n : -1;
}

void echoing(TSimSign &sign)
{
    sign.OnData = [](TSimSign &s, const sim::TSimFrame &frame) {
        if (frame.Data.size() < 1000)
            s.SendData("/" + frame.Data);
    };
}

// Serial -------------------------------------------------------------------

TEST(SerialComms, ExchangeOverAPseudoTerminalAtEveryVersion)
{
    for (int version : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(version);
        setProtocol(version);
        TSimSign sign(version);
        echoing(sign);
        auto runner = TSimRunner::OverPty(sign);
        ASSERT_TRUE(runner);
        TSerialComms link(runner->DevicePath(), 115200);
        link.Open(true);
        EXPECT_GE(link.Handle(), 0);
        exchange(link, "hello");
        exchange(link, QByteArray(2300, 'z'));
        exchange(link, "again");
        // Opening again applies the settings without reopening.
        const int handle = link.Handle();
        link.Open(false);
        EXPECT_EQ(link.Handle(), handle);
        link.Close();
        EXPECT_EQ(link.Handle(), -1);
        auto lock = sign.Lock();
        EXPECT_EQ(sign.Delivered, "hello" + QByteArray(2300, 'z') + "again");
    }
}

TEST(SerialComms, PortNamesMapToDevices)
{
    EXPECT_EQ(TSerialComms::DeviceName("COM1"), "/dev/ttyS0");
    EXPECT_EQ(TSerialComms::DeviceName("\\\\.\\COM2"), "/dev/ttyS1");
    EXPECT_EQ(TSerialComms::DeviceName("/dev/pts/7"), "/dev/pts/7");
    EXPECT_EQ(TSerialComms::DeviceName("ttyUSB0"), "/dev/ttyUSB0");
    RegistryKey("\\SerialPorts").WriteString("COM3", "/dev/ttyUSB1");
    EXPECT_EQ(TSerialComms::DeviceName("COM3"), "/dev/ttyUSB1");
    EXPECT_EQ(TSerialComms::DeviceName("com3"), "/dev/ttyUSB1");
    // Listing the machine's ports works even where there are none.
    (void)TSerialComms::PortNames();
}

TEST(SerialComms, OpenFailureNamesThePortAndTheReason)
{
    RegistryKey("\\SerialPorts").WriteString("COM9", "/nonexistent/ttyQ9");
    TSerialComms link("COM9", 9600);
    const QString message = messageOf([&] { link.Open(true); });
    EXPECT_TRUE(message.startsWith("Can not open. COM9 does not exists. (")) << message.toStdString();
    EXPECT_FALSE(link.IsOpen());

    // A port in use by another link is refused, with the reason.
    TSimSign sign(3);
    auto runner = TSimRunner::OverPty(sign);
    setProtocol(3);
    TSerialComms first(runner->DevicePath(), 9600);
    first.Open(false);
    TSerialComms second(runner->DevicePath(), 9600);
    EXPECT_TRUE(messageOf([&] { second.Open(false); }).startsWith("Can not open."));
}

TEST(SerialComms, ShortReadFailsAfterOneEmptyReadAndClosedLinkIsReported)
{
    TSimSign sign(3);
    auto runner = TSimRunner::OverPty(sign);
    setProtocol(3);
    TSerialComms link(runner->DevicePath(), 115200);
    char buffer[10];
    EXPECT_EQ(codeOf([&] { link.Read(buffer, 1); }), 1);
    EXPECT_EQ(codeOf([&] { link.Write(buffer, 1); }), 1);
    link.Open(false);
    link.SetTimeout(100);
    sign.SendRaw("1234");
    ASSERT_TRUE(eventually([&] { return bytesWaiting(link) == 4; }));
    TVirtualClock clock;
    TScopedClock scoped(clock);
    EXPECT_EQ(codeOf([&] { link.Read(buffer, 10); }), 4);
    // The wait that brought the four bytes and one empty one (about 100 ms
    // each), not a third.
    EXPECT_LT(clock.NowMs(), 300);
}

TEST(SerialComms, BaudRatesIncludingNonStandardOnes)
{
    TSimSign sign(3);
    auto runner = TSimRunner::OverPty(sign);
    setProtocol(3);
    TSerialComms link(runner->DevicePath(), 9600);
    link.Open(false);
    termios t{};
    ASSERT_EQ(tcgetattr(link.Handle(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    link.SetBaudRate(19200);
    ASSERT_EQ(tcgetattr(link.Handle(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    EXPECT_EQ(link.BaudRate, 19200);
    link.SetBaudRate(250000);  // through termios2
    EXPECT_EQ(link.BaudRate, 250000);
    echoing(sign);
    exchange(link, "still fine");
}

TEST(SerialComms, AssignedLinkSharesTheLineAndLeavesItOpen)
{
    setProtocol(3);
    TSimSign sign(3);
    echoing(sign);
    auto runner = TSimRunner::OverPty(sign);
    TSerialComms owner(runner->DevicePath(), 57600);
    owner.Open(true);
    owner.Address = 1;
    owner.TxSequence = 9;
    TSerialComms shared;
    shared.Assign(owner);
    EXPECT_TRUE(shared.Shared);
    EXPECT_TRUE(shared.IsOpen());
    EXPECT_EQ(shared.Handle(), owner.Handle());
    EXPECT_EQ(shared.BaudRate, 57600);
    EXPECT_EQ(shared.PortName, owner.PortName);
    EXPECT_EQ(shared.TxSequence, 9);
    exchange(shared, "via the copy");
    shared.Close();
    EXPECT_GE(owner.Handle(), 0);
    exchange(owner, "still open");
}

TEST(SerialComms, DrainDropsStaleInputAndRestoresTheTimeouts)
{
    setProtocol(0);
    TSimSign sign(0);
    echoing(sign);
    auto runner = TSimRunner::OverPty(sign);
    TSerialComms link(runner->DevicePath(), 115200);
    link.Open(false);
    link.SetTimeout(100);
    sign.SendRaw("stale bytes");
    ASSERT_TRUE(eventually([&] { return bytesWaiting(link) == 11; }));
    link.Purge(TCommunication::PurgeDrain);
    char b;
    EXPECT_EQ(codeOf([&] { link.Read(&b, 1); }), 4);
    // Below version 2 every frame first drains; the exchange still works.
    exchange(link, "fresh");

    // A cancel during the drain fails with "User break.".
    link.SetUserBreak();
    EXPECT_EQ(messageOf([&] { link.Purge(TCommunication::PurgeDrain); }), "User break.");
}

TEST(SerialComms, CancelFromAnotherThreadEndsTheWaitWithinOneTimeout)
{
    // Waits of full length in real time, so the stop can come during one.
    THookedClock clock(1);
    TScopedClock scoped(clock);
    TSimSign sign(3);
    sign.AddFault(TFault::Silence, 1000);
    auto runner = TSimRunner::OverPty(sign);
    setProtocol(3);
    TSerialComms link(runner->DevicePath(), 115200);
    link.Open(true);
    link.SetTimeout(200);
    // The sign never answers. Once the job's first ACK wait has run out, this
    // thread stops it; the job is held after its second wait until then, so
    // it cannot use up its tries first.
    std::mutex m;
    std::condition_variable changed;
    int expired = 0;
    bool stopped = false;
    clock.OnWaitExpired = [&] {
        std::unique_lock lock(m);
        ++expired;
        changed.notify_all();
        changed.wait(lock, [&] { return stopped || expired < 2; });
    };
    QString message;
    std::thread job([&] {
        message = messageOf([&] {
            link.WriteBytes("x", 1);
            link.SendData();
        });
    });
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(EventBoundMs), [&] { return expired > 0; }));
    }
    link.SetUserBreak();
    int64_t stoppedAt;
    {
        std::lock_guard lock(m);
        stopped = true;
        stoppedAt = clock.NowMs();
        changed.notify_all();
    }
    job.join();
    clock.OnWaitExpired = nullptr;
    EXPECT_EQ(message, "User break.");
    // At most the one ACK wait (1 s) it was in when stopped, not a second.
    EXPECT_LT(clock.NowMs() - stoppedAt, 2000);
}

// TCP/IP -------------------------------------------------------------------

TEST(TCPIPComms, ExchangeOverLoopbackAtEveryVersion)
{
    for (int version : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(version);
        setProtocol(version);
        TSimSign sign(version);
        echoing(sign);
        auto runner = TSimRunner::OverTcp(sign);
        ASSERT_TRUE(runner);
        TTCPIPComms link("127.0.0.1", runner->Port());
        EXPECT_EQ(link.GetHost(), "127.0.0.1");
        EXPECT_EQ(link.GetPort(), runner->Port());
        link.Open(true);
        exchange(link, "hello");
        exchange(link, QByteArray(2999, 'q'));
        link.Close();
        auto lock = sign.Lock();
        EXPECT_EQ(sign.Delivered, "hello" + QByteArray(2999, 'q'));
    }
}

TEST(TCPIPComms, FaultsOverLoopbackAreRecoveredFrom)
{
    setProtocol(3);
    TSimSign sign(3);
    echoing(sign);
    auto runner = TSimRunner::OverTcp(sign);
    runner->ResendMs = 100;
    TTCPIPComms link("127.0.0.1", runner->Port());
    link.Open(true);
    link.SetTimeout(300);
    for (TFault fault : {TFault::CorruptChecksum, TFault::CorruptHeader, TFault::Duplicate, TFault::DropAck,
                         TFault::Silence, TFault::Drop}) {
        sign.AddFault(fault);
        exchange(link, "step");
    }
}

TEST(TCPIPComms, DrainBeforeEachFrameBelowVersion2KeepsStaleAcksFromAcknowledgingALostFrame)
{
    TVirtualClock clock(10);
    TScopedClock scoped(clock);
    setProtocol(1);
    TSimSign sign(1);
    auto runner = TSimRunner::OverTcp(sign);
    TTCPIPComms link("127.0.0.1", runner->Port());
    link.Open(true);
    linkfixture::expectDrainKeepsStaleAcksOff(link, sign);
}

// Sixty connects of 1 s each, then a failure that names the host and port
// and whether the host refused or never answered; the link log shows every
// attempt with host, port and protocol version.
TEST(TCPIPComms, SixtyFailedConnectsNameHostPortAndWhy)
{
    linkfixture::TUnansweredPort unanswered;
    ASSERT_TRUE(unanswered.Filled);
    linkfixture::TPort closed(false);
    // Each connect waits a twentieth of its second for the refusal, not a
    // hundredth: on a busy machine the refusal may come later than that.
    const struct {
        uint16_t Port;
        const char *Why;
        int64_t RealDivisor;
    } cases[] = {{closed.Port, "refused the connection", 20}, {unanswered.Port, "does not answer", 100}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Why);
        TVirtualClock clock(c.RealDivisor);
        TScopedClock scoped(clock);
        setProtocol(4);
        TTCPIPComms link("127.0.0.1", c.Port);
        QString message;
        QStringList log;
        {
            linkfixture::TLinkLog linkLog;
            message = messageOf([&] { link.Open(true); });
            log = linkLog.Lines();
        }
        EXPECT_EQ(message.toStdString(),
                  QStringLiteral("Connect timeout: 127.0.0.1 port %1 %2.").arg(c.Port).arg(c.Why).toStdString());
        EXPECT_GE(clock.SleptMs(), 60 * 1000);
        EXPECT_EQ(link.Timeout, DefaultLinkTimeout);
        EXPECT_FALSE(link.IsOpen());
        const QStringList attempts = log.filter("connect attempt");
        ASSERT_EQ(attempts.size(), 60) << log.join('\n').toStdString();
        EXPECT_EQ(attempts.first().toStdString(),
                  QStringLiteral("connect attempt 1 of 60 to 127.0.0.1 port %1, protocol version 4: 127.0.0.1 port %1 %2")
                      .arg(c.Port)
                      .arg(c.Why)
                      .toStdString());
        EXPECT_TRUE(attempts.last().startsWith(QStringLiteral("connect attempt 60 of 60 to 127.0.0.1 port %1,")
                                                   .arg(c.Port)));
    }
    setProtocol(3);
}

// A link that opens says in the log where it goes and at which version.
TEST(TCPIPComms, OpenLogsThePortAndVersionInUse)
{
    // The connect wait at its full length in real time: a shortened one runs
    // out on a busy machine and the link rightly tries again.
    TVirtualClock clock(1);
    TScopedClock scoped(clock);
    setProtocol(4);
    TSimSign sign(4);
    auto runner = TSimRunner::OverTcp(sign);
    TTCPIPComms link("127.0.0.1", runner->Port());
    QStringList log;
    {
        linkfixture::TLinkLog linkLog;
        link.Open(false);
        log = linkLog.Lines();
    }
    EXPECT_TRUE(log.contains(QStringLiteral("open TCP/IP 127.0.0.1 port %1, protocol version 4, address 1 group 0")
                                 .arg(runner->Port())))
        << log.join('\n').toStdString();
    EXPECT_EQ(log.filter("connect attempt").size(), 1);
    link.Close();
    setProtocol(3);
}

TEST(TCPIPComms, ReadTriesFollowNoAckAndLongWait)
{
    TVirtualClock clock;
    TScopedClock scoped(clock);
    setProtocol(3);
    TSimSign sign(3);
    sign.AddFault(TFault::Silence, 1000);
    auto runner = TSimRunner::OverTcp(sign);
    TTCPIPComms link("127.0.0.1", runner->Port());
    link.Open(false);
    char b;
    const struct {
        bool noAck, longWait;
        int64_t waited;
    } cases[] = {{true, false, 1000}, {false, false, 3000}, {false, true, 60000}};
    for (const auto &c : cases) {
        link.NoAck = c.noAck;
        link.LongWait = c.longWait;
        const int64_t before = clock.SleptMs();
        EXPECT_EQ(codeOf([&] { link.Read(&b, 1); }), 4);
        EXPECT_EQ(clock.SleptMs() - before, c.waited);
    }
}

TEST(TCPIPComms, ClosedLinkIsReported)
{
    TTCPIPComms link("127.0.0.1", 1);
    char b = 0;
    EXPECT_EQ(codeOf([&] { link.Read(&b, 1); }), 1);
    EXPECT_EQ(codeOf([&] { link.Write(&b, 1); }), 1);
}

// Network box ---------------------------------------------------------------
// The box answers from its own thread: a busy machine may hold it up for long,
// so waits on it have virtual lengths in real time (the clock's divisor 1).
// Nothing here waits them out unless the box fails.

TEST(TCPIPComms, BoxBaudRateChangeThroughTheWebForm)
{
    TVirtualClock clock(1);
    TScopedClock scoped(clock);
    setProtocol(3);
    sim::TSimNetworkBox box(sim::TSimNetworkBox::TConfirm::InHeader);
    TTCPIPComms link("127.0.0.1", 5005);
    link.BoxWebPort = box.Port();
    link.SetBoxBaudRate(19200);
    EXPECT_EQ(link.GetPort(), 5005);
    EXPECT_FALSE(link.IsOpen());
    const QList<QByteArray> requests = box.Requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0], "POST /goform/ser2netconfigAT HTTP/1.1\r\n"
                           "Host:127.0.0.1\r\n"
                           "Connection: keep-alive\r\n"
                           "Authorization: Basic Zm9vYmFyOnF1dXg=\r\n"
                           "Content-Length:40\r\n"
                           "\r\n"
                           "uart=19200,8,n,1&net_commit=1&reconn=1\r\n");
}

TEST(TCPIPComms, BoxConfirmationInTheBodyAfterRefusals)
{
    TVirtualClock clock(1);
    TScopedClock scoped(clock);
    setProtocol(3);
    // The stored credential is removed again, so the default one holds for
    // the other tests, also on a repeated run.
    struct TCredential {
        TCredential() { RegistryKey("\\Portivo").WriteString("BoxCredential", "dXNlcjpwdw=="); }
        ~TCredential() { RegistryKey("\\Portivo").DeleteValue("BoxCredential"); }
    } credential;
    sim::TSimNetworkBox box(sim::TSimNetworkBox::TConfirm::InBody);
    box.RefuseFirst = 2;
    box.CloseAfterAnswer = true;
    TTCPIPComms link("127.0.0.1", 5005);
    link.BoxWebPort = box.Port();
    link.SetBoxBaudRate(38400);
    const QList<QByteArray> requests = box.Requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_TRUE(requests[2].contains("Authorization: Basic dXNlcjpwdw==\r\n"));
    EXPECT_EQ(box.Connections(), 3);
    EXPECT_EQ(link.GetPort(), 5005);
}

TEST(TCPIPComms, BoxThatNeverConfirmsFailsAfterTenRequests)
{
    TVirtualClock clock(1);
    TScopedClock scoped(clock);
    setProtocol(3);
    sim::TSimNetworkBox box(sim::TSimNetworkBox::TConfirm::Never);
    TTCPIPComms link("127.0.0.1", 5005);
    link.BoxWebPort = box.Port();
    EXPECT_EQ(codeOf([&] { link.SetBoxBaudRate(9600); }), 25);
    EXPECT_EQ(box.Requests().size(), 10);
    // No link frame ever went to the web server.
    for (const QByteArray &r : box.Requests())
        EXPECT_TRUE(r.startsWith("POST "));

    TTCPIPComms bad("127.0.0.1\r\nX-Evil: 1", 5005);
    bad.BoxWebPort = box.Port();
    EXPECT_EQ(codeOf([&] { bad.SetBoxBaudRate(9600); }), 25);
    EXPECT_EQ(box.Requests().size(), 10);
}

}  // namespace
