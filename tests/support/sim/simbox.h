#pragma once
// The network-to-serial box's web form on 127.0.0.1: it takes
// "POST /goform/ser2netconfigAT" requests on a keep-alive connection and
// answers each with a status line and headers, and the confirmation
// "uart=<baud>,8,n,1 ok" in a header or in the body as told.
#include <QByteArray>
#include <QList>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace sim {

class TSimNetworkBox {
public:
    enum class TConfirm {
        InHeader,  // an "X-Result:" header holds the confirmation
        InBody,    // the body (with Content-Length) holds it
        Never,     // status line and headers only, never a confirmation
    };
    explicit TSimNetworkBox(TConfirm confirm = TConfirm::InHeader);
    ~TSimNetworkBox();

    uint16_t Port() const { return FPort; }
    // Requests before the first one that is confirmed.
    std::atomic<int> RefuseFirst{0};
    // Close the connection after every answer.
    std::atomic<bool> CloseAfterAnswer{false};

    // Every request received (head and body).
    QList<QByteArray> Requests() const;
    int Connections() const { return FConnections.load(); }

private:
    void Run();
    void Serve(int fd);
    TConfirm FConfirm;
    int FListen = -1;
    uint16_t FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FConnections{0};
    mutable std::mutex FLock;
    QList<QByteArray> FRequests;
    std::thread FThread;
};

}  // namespace sim
