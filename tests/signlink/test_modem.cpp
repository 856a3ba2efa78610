// Modem dialling and hang-up against the simulated Hayes modem on a
// pseudo-terminal, and the modem itself as a peer.
#include "foundation/common.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "signlink/comm.h"
#include "signlink/modem.h"
#include "tests/signlink/linkfixture.h"
#include "tests/support/sim/simmodem.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QStringList>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using sim::TSimModem;
using sim::TSimSign;

namespace {

// The program's side of the line, raw, for checking the peer itself.
class TRawLine {
public:
    explicit TRawLine(const QString &path)
    {
        FFd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t{};
        ::tcgetattr(FFd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(FFd, TCSANOW, &t);
    }
    ~TRawLine() { ::close(FFd); }
    bool IsOpen() const { return FFd >= 0; }
    void Write(const QByteArray &bytes) { (void)!::write(FFd, bytes.constData(), size_t(bytes.size())); }
    // What arrives until the line stays quiet for quietMs, once at least
    // `atLeast` bytes came (waiting for those as long as a busy machine needs).
    QByteArray Read(int quietMs = 150, qsizetype atLeast = 0)
    {
        QByteArray got;
        char buf[512];
        for (;;) {
            pollfd p{FFd, POLLIN, 0};
            if (::poll(&p, 1, got.size() < atLeast ? 30000 : quietMs) <= 0)
                return got;
            const ssize_t n = ::read(FFd, buf, sizeof buf);
            if (n <= 0)
                return got;
            got.append(buf, n);
        }
    }

    // Whether the peer answers exactly `expected`, showing what came if not.
    ::testing::AssertionResult Answers(const QByteArray &expected)
    {
        const QByteArray got = Read(150, expected.size());
        if (got == expected)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "answered \"" << got.toStdString() << "\"";
    }

private:
    int FFd = -1;
};

TEST(SimModem, HayesCommandsDialEscapeAndHangUp)
{
    TSimSign sign(3);
    sign.OnData = [](TSimSign &s, const sim::TSimFrame &f) { s.SendData("/" + f.Data); };
    auto modem = TSimModem::OverPty(&sign);
    ASSERT_TRUE(modem);
    modem->GuardMs = 100;
    TRawLine line(modem->DevicePath());
    ASSERT_TRUE(line.IsOpen());

    line.Write("AT E1 L2 M1 S0=0\r");
    EXPECT_TRUE(line.Answers("AT E1 L2 M1 S0=0\r\r\nOK\r\n"));
    line.Write("AT Q0 V1\r");
    EXPECT_TRUE(line.Answers("AT Q0 V1\r\r\nOK\r\n"));
    line.Write("ATFOO\r");
    EXPECT_TRUE(line.Answers("ATFOO\r\r\nERROR\r\n"));
    line.Write("hello\r");
    EXPECT_TRUE(line.Answers("hello\r")) << "a line without AT is echoed, not answered";

    // Results as the test chose them.
    modem->QueueDial({"BUSY"});
    line.Write("ATD5551234\r");
    EXPECT_TRUE(line.Answers("ATD5551234\r\r\nBUSY\r\n"));
    EXPECT_FALSE(modem->LineUp());
    modem->QueueDial({});
    line.Write("ATD1\r");
    EXPECT_TRUE(line.Answers("ATD1\r")) << "silence";
    line.Write("x");
    EXPECT_TRUE(line.Answers("\r\nNO CARRIER\r\n")) << "a key abandons the call";

    line.Write("ATD 555 1234\r");
    EXPECT_TRUE(line.Answers("ATD 555 1234\r\r\nCONNECT 9600\r\n"));
    EXPECT_TRUE(modem->Online());
    EXPECT_EQ(modem->Numbers(), (QList<QByteArray>{"5551234", "1", " 555 1234"}));

    // Data reaches the sign and its answer comes back; no echo while online.
    const QByteArray frame = [&] {
        QByteArray header(24, '\0');
        header[0] = 0x42;
        header[1] = 1;
        header[5] = 3;
        header[3] = 0x40;  // no ACK wanted
        return sign.BuildFrame(header, "ping");
    }();
    line.Write(frame);
    EXPECT_TRUE(line.Read().contains("/ping"));

    // "+++" without the guard before it is data; with it, command mode.
    line.Write("a+++");
    // The guard counts from when the modem took the bytes in, not from when
    // they were written.
    ASSERT_TRUE(modem->WaitFor([&] { return modem->Received().endsWith("a+++"); }, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(modem->Online());
    line.Write("+++");
    EXPECT_TRUE(line.Answers("\r\nOK\r\n"));
    EXPECT_TRUE(modem->LineUp());
    EXPECT_FALSE(modem->Online());
    line.Write("ATO\r");
    EXPECT_TRUE(line.Answers("ATO\r\r\nCONNECT\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    line.Write("+++");
    EXPECT_TRUE(line.Answers("\r\nOK\r\n"));
    line.Write("ATH\r");
    EXPECT_TRUE(line.Answers("ATH\r\r\nOK\r\n"));
    EXPECT_FALSE(modem->LineUp());
    EXPECT_EQ(modem->HangUps(), 1);

    // Echo off, numeric results, then a dial that stays in command mode.
    line.Write("ATE0V0\r");
    EXPECT_TRUE(line.Answers("ATE0V0\r0\r"));
    line.Write("ATD123;\r");
    EXPECT_TRUE(line.Answers("0\r"));
    EXPECT_FALSE(modem->LineUp());
}

TEST(SimModem, DeadModemAndIgnoredEscape)
{
    auto modem = TSimModem::OverPty(nullptr);
    ASSERT_TRUE(modem);
    TRawLine line(modem->DevicePath());
    modem->Dead = true;
    line.Write("AT\r");
    EXPECT_EQ(line.Read(), QByteArray());
    modem->Dead = false;
    modem->GuardMs = 0;
    modem->IgnoreEscape = true;
    line.Write("ATD1\r");
    EXPECT_TRUE(line.Read().endsWith("CONNECT 9600\r\n"));
    line.Write("+++");
    EXPECT_EQ(line.Read(), QByteArray());
    EXPECT_TRUE(modem->Online());
}

// The program's dialling ------------------------------------------------------

// A simulated modem on a pseudo-terminal, the program's clock virtual, and
// the shared modem state reset around each test. A modem's reply waits keep
// their full length in real time unless a test makes them shorter: a command
// whose echo a busy machine delays past a shortened wait is sent again, and
// the modem drops the call in progress.
class ModemDialling : public ::testing::Test {
protected:
    explicit ModemDialling(int64_t realDivisor = 1) : clock(realDivisor) {}
    void SetUp() override
    {
        ModemConnected = false;
        modem = TSimModem::OverPty(&sign);
        ASSERT_TRUE(modem);
        modem->GuardMs = 0;  // the program's guard waits pass on the fast clock
        modem->DialDelayMs = 5;
        sign.OnData = [](TSimSign &s, const sim::TSimFrame &f) { s.SendData("/" + f.Data); };
    }
    void TearDown() override
    {
        CurrentConnection.FreeConnection();
        ModemConnected = false;
    }
    std::unique_ptr<TSerialComms> openLink()
    {
        auto link = std::make_unique<TSerialComms>(modem->DevicePath(), 9600);
        link->Open(false);
        return link;
    }
    TModemStatus recorder()
    {
        return [this](const QString &s) { statuses.append(s); };
    }

    TVirtualClock clock;
    TScopedClock scopedClock{clock};
    TSimSign sign{3};
    std::unique_ptr<TSimModem> modem;
    QStringList statuses;
};

TEST_F(ModemDialling, ConnectSetsTheStateAndTimeAndCarriesFrames)
{
    auto link = openLink();
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    EXPECT_TRUE(ModemDial(*link, "555-1234", recorder()));
    EXPECT_TRUE(ModemConnected);
    EXPECT_GE(ModemConnectTime.load(), before);
    EXPECT_LE(ModemConnectTime.load(), QDateTime::currentMSecsSinceEpoch());
    EXPECT_EQ(statuses, (QStringList{"Dialing...", "Dialing...CONNECT 9600"}));
    EXPECT_EQ(modem->Numbers(), (QList<QByteArray>{"5551234"}));
    EXPECT_EQ(modem->Commands().first(), QByteArray("AT E1 L2 M1 S0=0"));
    // The line now carries the link's frames to the sign.
    link->Open(true);
    linkfixture::exchange(*link, "over the line");
}

TEST_F(ModemDialling, ResultLinesOtherThanConnectEndTheDial)
{
    struct TCase {
        QList<QByteArray> Replies;
        bool Connected;
        QString LastStatus;
    };
    const TCase cases[] = {
        {{"BUSY"}, false, "Dialing...BUSY"},
        {{"ERROR", "NO CARRIER"}, false, "Dialing...NO CARRIER"},
        {{"NO ANSWER"}, false, "Dialing...NO ANSWER"},
        {{"connect 2400"}, true, "Dialing...connect 2400"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.LastStatus.toStdString());
        ModemConnected = false;
        statuses.clear();
        modem->QueueDial(c.Replies);
        auto link = openLink();
        EXPECT_EQ(ModemDial(*link, "1", recorder()), c.Connected);
        EXPECT_EQ(ModemConnected.load(), c.Connected);
        EXPECT_EQ(statuses.last(), c.LastStatus);
        if (c.Connected)
            EXPECT_TRUE(ModemHangUp(*link, THangUpConfirm::Ok, recorder()).isEmpty());
    }
}

// Waits that run out 60 times in a row, made short.
class ModemSilence : public ModemDialling {
protected:
    ModemSilence() : ModemDialling(20) {}
};

TEST_F(ModemSilence, SilenceFailsAndCancelBreaks)
{
    // Nothing after the dial's echo: 60 read failures.
    modem->QueueDial({});
    auto link = openLink();
    EXPECT_EQ(linkfixture::messageOf([&] { ModemDial(*link, "1", recorder()); }), "Modem timeout");
    EXPECT_FALSE(ModemConnected);
    link.reset();

    // No answer at all: 60 tries of "OK" and the echo.
    modem->Dead = true;
    link = openLink();
    EXPECT_EQ(linkfixture::messageOf([&] { ModemDial(*link, "1", recorder()); }), "Modem failed");
    modem->Dead = false;
    link.reset();

    // A stop request while the dial waits for its result.
    modem->QueueDial({});
    link = openLink();
    std::thread stopper([&] {
        modem->WaitFor([&] { return modem->Dials() == 2; }, 5000);
        link->SetUserBreak();
    });
    EXPECT_EQ(linkfixture::messageOf([&] { ModemDial(*link, "2", recorder()); }), "User break.");
    stopper.join();
    EXPECT_FALSE(ModemConnected);
}

TEST_F(ModemDialling, NumbersAreDialledAsWrittenOrRefusedNamingThem)
{
    const struct {
        const char *number;
        const char *dialled;  // null: refused
        const char *refused;
    } cases[] = {
        {"555-1234", "5551234", nullptr},
        {" (01) 23.45, 67 ", "01 2345, 67", nullptr},
        {"*70,5551234", nullptr, "*"},
        {"(01) 23,4*5#w9p8t", nullptr, "*#wpt"},
        {"12ab-()x", nullptr, "abx"},
        {"123;ATS0=1\r\nATD9", nullptr, ";ATS=\\x0d\\x0aD"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.number);
        if (c.dialled) {
            EXPECT_EQ(DialString(c.number), c.dialled);
            continue;
        }
        QString shown = QString::fromLatin1(c.number);
        shown.replace("\r", "\\x0d").replace("\n", "\\x0a");
        EXPECT_EQ(linkfixture::messageOf([&] { DialString(c.number); }),
                  QStringLiteral("The phone number \"%1\" holds \"%2\"; only digits, commas and blanks are dialled.")
                      .arg(shown, QLatin1String(c.refused)));
    }
    // A refused number puts nothing on the line: no command reaches the modem.
    auto link = openLink();
    EXPECT_TRUE(linkfixture::messageOf([&] { ModemDial(*link, "*70,5551234", recorder()); })
                    .startsWith("The phone number \"*70,5551234\""));
    EXPECT_TRUE(modem->Received().isEmpty());
    EXPECT_TRUE(statuses.isEmpty());
    modem->QueueDial({"NO CARRIER"});
    EXPECT_FALSE(ModemDial(*link, " (01) 23-45 ", recorder()));
    EXPECT_EQ(modem->Numbers(), (QList<QByteArray>{"01 2345"}));
}

TEST_F(ModemDialling, HangUpConfirmsOrStillDropsTheLine)
{
    for (THangUpConfirm confirm : {THangUpConfirm::Echo, THangUpConfirm::Ok}) {
        auto link = openLink();
        ASSERT_TRUE(ModemDial(*link, "1", recorder()));
        statuses.clear();
        EXPECT_EQ(ModemHangUp(*link, confirm, recorder()), QString());
        EXPECT_FALSE(ModemConnected);
        EXPECT_EQ(statuses, (QStringList{"Hanging up...", "Hanging up...OK"}));
        EXPECT_FALSE(modem->LineUp());
    }
    EXPECT_EQ(modem->HangUps(), 2);

    // A modem that takes "+++" as data: the failure is reported, the line is
    // considered down all the same.
    modem->IgnoreEscape = true;
    auto link = openLink();
    ASSERT_TRUE(ModemDial(*link, "1", recorder()));
    EXPECT_EQ(ModemHangUp(*link, THangUpConfirm::Ok, recorder()), "Communication timeout.");
    EXPECT_FALSE(ModemConnected);
}

TEST_F(ModemDialling, GroupDialsOnceForSignsOfOneNumber)
{
    ASSERT_TRUE(CurrentConnection.TryAcquire());
    const QString port = modem->DevicePath();
    const TCommSign first{"3", "A", "", "G", "MODEM", port, "9600", "555-1234"};
    const TCommSign second{"4", "B", "", "G", "MODEM", port, "9600", "555-1234"};
    const TCommSign serial{"5", "C", "", "G", "RS232", "COM1", "9600", ""};
    TModemGroupLine line;
    EXPECT_TRUE(line.Reach(first, recorder()));
    EXPECT_EQ(CurrentConnection.Connection()->Address, 3);
    EXPECT_TRUE(line.Reach(second, recorder()));
    EXPECT_EQ(CurrentConnection.Connection()->Address, 4);
    EXPECT_EQ(modem->Dials(), 1);
    // A serial sign hangs the line up; the number is dialled again after it.
    EXPECT_TRUE(line.Reach(serial, recorder()));
    EXPECT_FALSE(ModemConnected);
    EXPECT_FALSE(CurrentConnection.Connection());
    EXPECT_TRUE(line.Reach(first, recorder()));
    EXPECT_EQ(modem->Dials(), 2);
    line.Finish(recorder());
    EXPECT_FALSE(ModemConnected);
    EXPECT_FALSE(CurrentConnection.Connection());
    // A number that did not connect is not dialled again for the next sign.
    modem->QueueDial({"BUSY"});
    EXPECT_FALSE(line.Reach(first, recorder()));
    EXPECT_FALSE(line.Reach(second, recorder()));
    EXPECT_EQ(modem->Dials(), 3);
    CurrentConnection.Release();
}

// Runs a dial thread to its end while serving its status calls.
struct TDialRun {
    int32_t Result = -1;
    QString Status;
    QStringList Shown;
};

TDialRun runDialThread(bool hangUp, const QString &number, const std::function<void(TDialThread &)> &during = {})
{
    TDialRun run;
    auto *thread = new TDialThread;
    thread->HangUp = hangUp;
    thread->PhoneNumber = number;
    thread->OnStatus = [&run](const QString &s) { run.Shown.append(s); };
    QEventLoop loop;
    QObject::connect(thread, &TDialThread::Done, &loop, [&](int32_t result, const QString &status) {
        run.Result = result;
        run.Status = status;
    });
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread->Resume();
    if (during)
        during(*thread);
    loop.exec();
    return run;
}

TEST_F(ModemDialling, DialThreadDialsFromTheSettingsAndHangsUpTheHeldLine)
{
    RegistryKey().WriteString("ComPort", modem->DevicePath());
    TDialRun run = runDialThread(false, "555 1234");
    EXPECT_EQ(run.Result, TDialThread::ResultConnected);
    EXPECT_EQ(run.Shown, (QStringList{"Dialing...", "Dialing...CONNECT 9600"}));
    EXPECT_TRUE(ModemConnected);
    const std::shared_ptr<TCommunication> held = CurrentConnection.Connection();
    ASSERT_TRUE(held);
    EXPECT_FALSE(CurrentConnection.IsHeld());

    // The hang-up uses the held line, even when the settings name another port.
    RegistryKey().WriteString("ComPort", "/nonexistent/tty");
    run = runDialThread(true, QString());
    EXPECT_EQ(run.Result, TDialThread::ResultHungUp);
    EXPECT_EQ(run.Status, "Hanging up...OK");
    EXPECT_FALSE(ModemConnected);
    EXPECT_FALSE(CurrentConnection.Connection());
    EXPECT_EQ(modem->HangUps(), 1);

    // A port that does not open is the thread's status.
    run = runDialThread(false, "1");
    EXPECT_EQ(run.Result, TDialThread::ResultNothing);
    EXPECT_TRUE(run.Status.startsWith("Can not open. /nonexistent/tty does not exists.")) << run.Status.toStdString();
}

TEST_F(ModemDialling, DialThreadStopsWithUserBreak)
{
    RegistryKey().WriteString("ComPort", modem->DevicePath());
    modem->QueueDial({});
    const TDialRun run = runDialThread(false, "1", [&](TDialThread &thread) {
        // The thread's status calls are served meanwhile.
        for (int i = 0; i < 4000 && modem->Dials() == 0; ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        thread.Terminate();
    });
    EXPECT_EQ(run.Result, TDialThread::ResultNothing);
    EXPECT_EQ(run.Status, "User break.");
    EXPECT_FALSE(ModemConnected);
    EXPECT_FALSE(CurrentConnection.Connection());
}

}  // namespace
