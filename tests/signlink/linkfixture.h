#pragma once
// Helpers shared by the link tests: the protocol version in the settings,
// the code or message of a failure, a request and its echo, and a port of
// 127.0.0.1.
#include "foundation/kqexception.h"
#include "platform/clock.h"
#include "signlink/comm.h"
#include "tests/support/sim/loopback.h"
#include "tests/support/sim/simsettings.h"
#include "tests/support/sim/simsign.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <cstdint>
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace linkfixture {

using sim::setProtocol;

// How long a test waits in real time for something that must happen: long
// enough for a busy machine, so running out means it did not happen.
constexpr int64_t EventBoundMs = 20000;

// Waits for cond, up to EventBoundMs; whether it came.
template <class F>
bool eventually(F cond)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > EventBoundMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A virtual clock that runs a hook whenever a wait runs out, so a test can
// act at fixed points of the reader's own time instead of racing it.
class THookedClock : public TVirtualClock {
public:
    using TVirtualClock::TVirtualClock;
    std::function<void()> OnWaitExpired;
    void WaitExpired(int64_t ms) override
    {
        TVirtualClock::WaitExpired(ms);
        if (OnWaitExpired)
            OnWaitExpired();
    }
};

// Runs f and returns the code of the EKqappException it raised (-1: none,
// -2: some other exception); message, if given, receives its text.
template <class F>
int codeOf(F f, QString *message = nullptr)
{
    try {
        f();
    } catch (const EKqappException &e) {
        if (message)
            *message = e.Message();
        return e.Code;
    } catch (const std::exception &) {
        return -2;
    }
    return -1;
}

// Runs f and returns the text of the exception it raised (empty: none).
template <class F>
QString messageOf(F f)
{
    try {
        f();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// One request and its echo, as the request protocols do it.
inline void exchange(TCommunication &link, const QByteArray &request)
{
    link.ResetSession();
    link.WriteBytes(request.constData(), int32_t(request.size()));
    link.SendData();
    // The sign echoes the last frame of the request (frames hold 1000 bytes).
    const QByteArray expected = "/" + request.mid((request.size() - 1) / 1000 * 1000);
    QByteArray answer(expected.size(), '\0');
    link.ReadBytes(answer.data(), int32_t(answer.size()));
    EXPECT_TRUE(answer == expected) << answer.left(40).toStdString();
}

// A port of 127.0.0.1 held by a listening socket (or, not held, just found free).
class TPort {
public:
    explicit TPort(bool hold = true)
    {
        FFd = sim::ListenLoopback(Port, 1);
        if (!hold) {
            ::close(FFd);
            FFd = -1;
        }
    }
    ~TPort()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TPort(const TPort &) = delete;
    TPort &operator=(const TPort &) = delete;
    uint16_t Port;

private:
    int FFd;
};

// A port of 127.0.0.1 whose listener never answers a connect: its queue is
// full and never taken, so the system drops every further connect request
// unanswered, as a host that is down does.
class TUnansweredPort {
public:
    TUnansweredPort()
    {
        FListener = sim::ListenLoopback(Port, 0);
        FFiller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(Port);
        Filled = ::connect(FFiller, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~TUnansweredPort()
    {
        ::close(FFiller);
        ::close(FListener);
    }
    TUnansweredPort(const TUnansweredPort &) = delete;
    TUnansweredPort &operator=(const TUnansweredPort &) = delete;
    uint16_t Port;
    bool Filled = false;

private:
    int FListener;
    int FFiller;
};

// The lines of the link log ("lumacor.link") written while this lives; the
// log is switched on for that time.
class TLinkLog {
public:
    TLinkLog()
    {
        Current() = this;
        FPrevious = qInstallMessageHandler(&TLinkLog::Keep);
        QLoggingCategory::setFilterRules(QStringLiteral("lumacor.link.debug=true"));
    }
    ~TLinkLog()
    {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(FPrevious);
        Current() = nullptr;
    }
    TLinkLog(const TLinkLog &) = delete;
    TLinkLog &operator=(const TLinkLog &) = delete;
    QStringList Lines() const
    {
        std::lock_guard<std::mutex> hold(FLock);
        return FLines;
    }

private:
    static TLinkLog *&Current()
    {
        static TLinkLog *log = nullptr;
        return log;
    }
    static void Keep(QtMsgType, const QMessageLogContext &context, const QString &text)
    {
        if (TLinkLog *log = Current(); log && QByteArray(context.category) == "lumacor.link") {
            std::lock_guard<std::mutex> hold(log->FLock);
            log->FLines << text;
        }
    }
    QtMessageHandler FPrevious;
    mutable std::mutex FLock;
    QStringList FLines;
};

// Below version 2 every control comes three times: undrained, the two ready
// copies and the first ACK would fill the first wait, and the two ACK copies
// left over would acknowledge a frame the sign missed. link is open at
// version 1.
inline void expectDrainKeepsStaleAcksOff(TCommunication &link, sim::TSimSign &sign)
{
    // The ready control comes three times; the wait takes the first copy.
    sign.SendRaw(QByteArray(3, char(sim::TSimSign::Ready)));
    link.WaitReady();
    auto send = [&](const QByteArray &data) {
        link.WriteBytes(data.constData(), int32_t(data.size()));
        link.SendData();
    };
    send("first");
    sign.AddFault(sim::TFault::Silence);
    send("second");
    auto lock = sign.Lock();
    EXPECT_EQ(sign.Delivered, "firstsecond");
    EXPECT_EQ(sign.FaultsLeft(sim::TFault::Silence), 0);
}

} // namespace linkfixture
