#pragma once
// A network-to-serial box for the set-up tests: listens on 127.0.0.1, takes
// one connection and keeps every byte until the sender closes it.
#include "tests/support/sim/loopback.h"

#include <QByteArray>
#include <atomic>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class TFakePortivoBox {
public:
    TFakePortivoBox()
    {
        FListen = sim::ListenLoopback(FPort);
        FThread = std::thread([this] { Run(); });
    }
    ~TFakePortivoBox()
    {
        FStop = true;
        FThread.join();
        ::close(FListen);
    }

    uint16_t Port() const { return FPort; }
    // Whether the sender closed its connection after sending.
    bool Closed() const { return FClosed.load(); }
    QByteArray Received() const
    {
        std::lock_guard lock(FLock);
        return FReceived;
    }

    // A port on 127.0.0.1 where nothing listens (connects are refused).
    static uint16_t DeadPort()
    {
        uint16_t port = 0;
        ::close(sim::ListenLoopback(port));
        return port;
    }

private:
    void Run()
    {
        int fd = -1;
        while (!FStop && fd < 0)
            fd = sim::AcceptWithin(FListen, 20);
        while (!FStop && fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                FClosed = true;
                break;
            }
            std::lock_guard lock(FLock);
            FReceived.append(buffer, n);
        }
        if (fd >= 0)
            ::close(fd);
    }

    int FListen = -1;
    uint16_t FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FClosed{false};
    mutable std::mutex FLock;
    QByteArray FReceived;
    std::thread FThread;
};
