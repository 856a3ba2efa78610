#pragma once
// Runs a simulated sign on its own thread behind a real medium: the master
// side of a pseudo-terminal pair, or a TCP listener on 127.0.0.1 that takes
// one connection after another. Answers are written with their fault delay
// in real milliseconds; a frame that waits for its ACK is resent after
// ResendMs of quiet. When the sign's connection drops, the TCP connection is
// closed (the next one reaches the sign again) and the pseudo-terminal line
// goes dead until it has been quiet for ReconnectMs.
#include "tests/support/sim/simsign.h"

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace sim {

class TSimRunner {
public:
    ~TSimRunner();
    TSimRunner(const TSimRunner &) = delete;
    TSimRunner &operator=(const TSimRunner &) = delete;

    // The sign behind a new pseudo-terminal; DevicePath() names its slave side.
    static std::unique_ptr<TSimRunner> OverPty(TSimSign &sign);
    // The sign behind a TCP listener on 127.0.0.1 at port (0: one the system
    // picks); Port() is its port. Null when the port cannot be had.
    static std::unique_ptr<TSimRunner> OverTcp(TSimSign &sign, uint16_t port);
    static std::unique_ptr<TSimRunner> OverTcp(TSimSign &sign) { return OverTcp(sign, 0); }

    QString DevicePath() const { return FDevicePath; }
    uint16_t Port() const { return FPort; }
    // Connections accepted so far (TCP).
    int Connections() const { return FConnections.load(); }
    std::atomic<int64_t> ResendMs{300};
    std::atomic<int64_t> ReconnectMs{3000};
    // The time one byte takes on the line, each way (0: as fast as the
    // medium); the sign takes and answers bytes no faster.
    std::atomic<int64_t> ByteTimeNs{0};
    // A relay in front of the sign (a network-to-serial box) that hands on
    // the sign's answers one byte per write (one TCP segment each), this many
    // microseconds apart (0: as the sign writes them).
    std::atomic<int64_t> AnswerByteGapUs{0};
    // What the relay still holds of an earlier session, handed on (paced as
    // the answers) as soon as a connection is accepted.
    void SetHeldAtConnect(const QByteArray &bytes);

    void Stop();

private:
    explicit TSimRunner(TSimSign &sign) : FSign(sign) {}
    void Serve(int fd);
    // Writes one answer of the sign, through the relay when there is one.
    bool WriteAnswer(int fd, const QByteArray &bytes, bool socket);
    void RunPty();
    void RunTcp();

    TSimSign &FSign;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::atomic<int> FConnections{0};
    std::mutex FHeldMutex;
    QByteArray FHeldAtConnect;
    int FMaster = -1, FSlave = -1, FListen = -1;
    QString FDevicePath;
    uint16_t FPort = 0;
};

}  // namespace sim
