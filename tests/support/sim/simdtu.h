#pragma once
// A simulated GPRS data unit: it calls the program's DTU server on 127.0.0.1,
// registers with one line (signlink/dtu-protocol.md) and then carries bytes
// between the server and a simulated sign, as the unit in front of a sign's
// serial port does. Without a sign it keeps what the server sent.
#include "tests/support/sim/simsign.h"

#include <QByteArray>
#include <atomic>
#include <mutex>
#include <thread>

namespace sim {

class TSimDtuUnit {
public:
    // sign may be null: the unit then only collects what arrives.
    explicit TSimDtuUnit(TSimSign *sign = nullptr) : FSign(sign) {}
    ~TSimDtuUnit() { Disconnect(); }
    TSimDtuUnit(const TSimDtuUnit &) = delete;
    TSimDtuUnit &operator=(const TSimDtuUnit &) = delete;

    // The registration line of a unit.
    static QByteArray Registration(const QByteArray &id, const QByteArray &name = "Unit",
                                   const QByteArray &type = "DTU", const QByteArray &phone = "");

    // Connects to 127.0.0.1:port and sends registration (any bytes, for tests
    // of refused registrations); false when the connect fails.
    bool Connect(uint16_t port, const QByteArray &registration);
    void Disconnect();
    // Bytes to the server as if the sign had sent them.
    bool SendRaw(const QByteArray &bytes);
    // The server closed the connection.
    bool Closed() const { return FClosed.load(); }
    // Waits up to ms real milliseconds for the server to close the connection.
    bool WaitClosed(int64_t ms) const;
    // What arrived from the server (only without a sign).
    QByteArray Received() const;
    // Waits up to ms real milliseconds until at least n bytes arrived.
    bool WaitReceived(qsizetype n, int64_t ms) const;
    // The unit's TCP port on its side.
    uint16_t LocalPort() const { return FLocalPort; }
    std::atomic<int64_t> ResendMs{300};

private:
    void Run();
    bool WriteAll(const QByteArray &bytes);
    TSimSign *FSign;
    int FFd = -1;
    uint16_t FLocalPort = 0;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FClosed{false};
    mutable std::mutex FLock;
    QByteArray FReceived;
};

}  // namespace sim
