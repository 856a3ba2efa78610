#pragma once
// Helpers shared by the link tests: the protocol version in the settings,
// the code or message of a failure, a request and its echo, and a port of
// 127.0.0.1.
#include "foundation/kqexception.h"
#include "signlink/comm.h"
#include "tests/support/sim/loopback.h"
#include "tests/support/sim/simsettings.h"
#include "tests/support/sim/simsign.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>
#include <cstdint>
#include <exception>
#include <unistd.h>

namespace linkfixture {

using sim::setProtocol;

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
