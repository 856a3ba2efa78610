// Modem dialling and hang-up against the simulated Hayes modem on a
// pseudo-terminal, and the modem itself as a peer.
#include "tests/support/sim/simmodem.h"

#include <QByteArray>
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
    // What arrives until the line stays quiet for quietMs.
    QByteArray Read(int quietMs = 150)
    {
        QByteArray got;
        char buf[512];
        for (;;) {
            pollfd p{FFd, POLLIN, 0};
            if (::poll(&p, 1, quietMs) <= 0)
                return got;
            const ssize_t n = ::read(FFd, buf, sizeof buf);
            if (n <= 0)
                return got;
            got.append(buf, n);
        }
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
    EXPECT_EQ(line.Read(), QByteArray("AT E1 L2 M1 S0=0\r\r\nOK\r\n"));
    line.Write("AT Q0 V1\r");
    EXPECT_EQ(line.Read(), QByteArray("AT Q0 V1\r\r\nOK\r\n"));
    line.Write("ATFOO\r");
    EXPECT_EQ(line.Read(), QByteArray("ATFOO\r\r\nERROR\r\n"));
    line.Write("hello\r");
    EXPECT_EQ(line.Read(), QByteArray("hello\r")) << "a line without AT is echoed, not answered";

    // Results as the test chose them.
    modem->QueueDial({"BUSY"});
    line.Write("ATD5551234\r");
    EXPECT_EQ(line.Read(), QByteArray("ATD5551234\r\r\nBUSY\r\n"));
    EXPECT_FALSE(modem->LineUp());
    modem->QueueDial({});
    line.Write("ATD1\r");
    EXPECT_EQ(line.Read(300), QByteArray("ATD1\r")) << "silence";
    line.Write("x");
    EXPECT_EQ(line.Read(), QByteArray("\r\nNO CARRIER\r\n")) << "a key abandons the call";

    line.Write("ATD 555 1234\r");
    EXPECT_EQ(line.Read(), QByteArray("ATD 555 1234\r\r\nCONNECT 9600\r\n"));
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
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(modem->Online());
    line.Write("+++");
    EXPECT_EQ(line.Read(300), QByteArray("\r\nOK\r\n"));
    EXPECT_TRUE(modem->LineUp());
    EXPECT_FALSE(modem->Online());
    line.Write("ATO\r");
    EXPECT_EQ(line.Read(), QByteArray("ATO\r\r\nCONNECT\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    line.Write("+++");
    EXPECT_EQ(line.Read(300), QByteArray("\r\nOK\r\n"));
    line.Write("ATH\r");
    EXPECT_EQ(line.Read(), QByteArray("ATH\r\r\nOK\r\n"));
    EXPECT_FALSE(modem->LineUp());
    EXPECT_EQ(modem->HangUps(), 1);

    // Echo off, numeric results, then a dial that stays in command mode.
    line.Write("ATE0V0\r");
    EXPECT_EQ(line.Read(), QByteArray("ATE0V0\r0\r"));
    line.Write("ATD123;\r");
    EXPECT_EQ(line.Read(), QByteArray("0\r"));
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

}  // namespace
