// The box set-up record and the job that writes it into the box.
#include "portivobox.h"
#include "platform/clock.h"
#include "signlink/portivo.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {
QByteArray zeros(int n)
{
    return QByteArray(n, '\0');
}

// The record laid out field by field, written by hand.
QByteArray expectedRecord(const char *ip, const char *gateway, const char *mask, const char *port, const char *baud)
{
    QByteArray r;
    r += "write_eerom_start";
    r += zeros(60);
    r += QByteArray::fromHex(ip);
    r += QByteArray::fromHex("C0A80164");  // second address: always the factory one
    r += QByteArray::fromHex(gateway);
    r += QByteArray::fromHex(mask);
    r += QByteArray::fromHex(port);
    r += QByteArray::fromHex("0104050101");
    r += zeros(2);
    r += QByteArray::fromHex("03");
    r += zeros(4);
    r += QByteArray::fromHex(baud);
    r += zeros(1);
    r += QByteArray::fromHex("010801");
    r += zeros(122);
    r += "write_eerom_end";
    return r;
}

// 192.168.1.200, gateway 192.168.1.1, mask 255.255.255.0, port 5005, 9600 baud.
QByteArray factoryRecord()
{
    return expectedRecord("C0A801C8", "C0A80101", "FFFFFF00", "8D13", "8025");
}

// Runs a send to 127.0.0.1:port and waits for its end; returns the status.
int runSend(uint16_t port, const TPortivoConfig &config, QPointer<TPortivoThread> *kept = nullptr)
{
    auto *thread = new TPortivoThread(nullptr, QStringLiteral("127.0.0.1"), port);
    thread->Config = config;
    QSignalSpy done(thread, &TPortivoThread::Done);
    QPointer<TPortivoThread> watch(thread);
    thread->Resume();
    // The send may end before this thread gets to wait: wait until the signal
    // has come, not for it to come again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 20000));
    if (kept)
        *kept = watch;
    return done.isEmpty() ? -1 : done.first().first().toInt();
}
}

TEST(PortivoRecord, FactoryRecordMatchesTheLayout)
{
    const QByteArray expected = factoryRecord();
    ASSERT_EQ(expected.size(), 250);
    uint8_t buffer[PortivoRecordSize];
    std::memset(buffer, 0xAA, sizeof buffer);
    FillPortivoRecord(buffer);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(buffer), PortivoRecordSize).toHex(' '), expected.toHex(' '));
    EXPECT_EQ(PortivoRecord(TPortivoConfig{}).toHex(' '), expected.toHex(' '));
}

TEST(PortivoRecord, ChosenValuesGoIntoTheirFields)
{
    TPortivoConfig config;
    config.IpAddress = PortivoAddress(10, 0, 0, 7);
    config.Gateway = PortivoAddress(10, 0, 0, 1);
    config.SubnetMask = PortivoAddress(255, 255, 0, 0);
    config.Port = 4001;
    config.Baudrate = 57600;
    const QByteArray expected = expectedRecord("0A000007", "0A000001", "FFFF0000", "A10F", "00E1");
    EXPECT_EQ(PortivoRecord(config).toHex(' '), expected.toHex(' '));
}

TEST(PortivoRecord, NumbersOfPortAndBaudBoxes)
{
    const struct {
        const char *text;
        uint16_t fallback;
        uint16_t expected;
    } cases[] = {
        {"5005", 5005, 5005},   {"80", 5005, 80},          {" 23 ", 5005, 23},   {"65535", 5005, 65535},
        {"", 5005, 5005},       {"abc", 5005, 5005},       {"0", 5005, 5005},    {"65536", 5005, 5005},
        {"99999", 5005, 5005},  {"115200", 9600, 9600},    {"57600", 9600, 57600}, {"-1", 9600, 9600},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PortivoNumberOf(QString::fromLatin1(c.text), c.fallback), c.expected) << c.text;
}

TEST(PortivoThread, WritesTheRecordToTheBoxAndFreesItself)
{
    TFakePortivoBox box;
    TPortivoConfig config;
    config.IpAddress = PortivoAddress(10, 0, 0, 7);
    config.Gateway = PortivoAddress(10, 0, 0, 1);
    config.SubnetMask = PortivoAddress(255, 255, 0, 0);
    config.Port = 4001;
    config.Baudrate = 57600;
    QPointer<TPortivoThread> thread;
    EXPECT_EQ(runSend(box.Port(), config, &thread), TPortivoThread::psDone);

    // The record alone, raw: no link frames before or after it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.Closed(); }, 20000));
    EXPECT_EQ(box.Received().toHex(' '), expectedRecord("0A000007", "0A000001", "FFFF0000", "A10F", "00E1").toHex(' '));

    // The thread deletes itself once it has finished (qWaitFor delivers deferred deletes).
    EXPECT_TRUE(QTest::qWaitFor([&] { return thread.isNull(); }, 20000));
}

TEST(PortivoThread, BoxThatDoesNotAnswerEndsAfterSixtyConnectAttempts)
{
    TVirtualClock clock(1000);
    TScopedClock scoped{clock};
    EXPECT_EQ(runSend(TFakePortivoBox::DeadPort(), TPortivoConfig{}), TPortivoThread::psConnecting);
    // Sixty attempts of one second each on the program's clock.
    EXPECT_GE(clock.NowMs(), 60000);
    EXPECT_LT(clock.NowMs(), 62000);
}

TEST(PortivoThread, StopBreaksTheConnectAttempts)
{
    TVirtualClock clock(10);
    TScopedClock scoped{clock};
    auto *thread = new TPortivoThread(nullptr, QStringLiteral("127.0.0.1"), TFakePortivoBox::DeadPort());
    QSignalSpy done(thread, &TPortivoThread::Done);
    thread->Resume();
    // Let it get into its attempts, then stop it.
    while (clock.NowMs() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    thread->Terminate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 20000));
    // Stopped while connecting: the send never got further.
    EXPECT_EQ(done.first().first().toInt(), TPortivoThread::psConnecting);
    EXPECT_LT(clock.NowMs(), 20000);
}
