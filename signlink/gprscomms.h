#pragma once
// The GPRS service and transport. Signs with a GPRS data unit (DTU) call in
// to the program's DTU server (dtuset.h); the service starts and stops it,
// takes in the units that registered and tells the windows that list them.
// TGPRSComms carries the link frames to one connected unit.
#include "signlink/comm.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// One unit that connected since the service started.
struct TGPRSClient {
    uint32_t Handle = 0;
    QString IP;
    int32_t Info = 0;
    QString UnitType;
    QString UnitName;
    QString UnitId;
    QString Phone;
};
using TGPRSClientPtr = std::shared_ptr<const TGPRSClient>;

struct TGPRSServiceEvent {
    enum : int32_t { ServiceStarted = 1, ServiceStopped = 2, ClientConnected = 256 };
    int32_t Code = 0;
    TGPRSClientPtr Client;
};
using TGPRSServiceHandler = std::function<void(const TGPRSServiceEvent &)>;

constexpr int32_t DefaultGPRSServicePort = 5010;

// The port the server listens on (user-interface thread).
extern int32_t GPRSServicePort;
// The address the server listens on: empty for every interface (the units
// call in from the network); tests use the loopback address.
extern QString GPRSServiceAddress;
// The server's handle, 0 while the service is stopped.
extern std::atomic<uint32_t> GPRSServer;

// Handlers are called in the order added; a handler whose owner object has
// been destroyed is passed over.
void AddGPRSServiceHandler(QObject *owner, TGPRSServiceHandler handler);
void NotifyGPRSServiceChange(const TGPRSServiceEvent &event);

// True when the service runs afterwards.
bool StartGPRSServer();
void StopGPRSServer();
bool GPRSServiceRunning();
// Takes in the units that registered since the last poll.
void PollGPRSClients();

// The units that connected since the service started. The records are shared,
// so a job thread may keep one while the service stops.
QList<TGPRSClientPtr> GPRSClients();
int GPRSClientCount();
// The first unit whose name, IP, phone or ID (in this order) equals text,
// ignoring case; null when none (an empty text names no unit).
TGPRSClientPtr FindGPRSClient(const QString &text);
TGPRSClientPtr FindGPRSClientByHandle(uint32_t handle);
TGPRSClientPtr GetGPRSClient(int index);

// The link over one GPRS unit. Close frees only the link buffer: the unit
// stays connected to the server.
class TGPRSComms : public TCommunication {
public:
    explicit TGPRSComms(const QString &clientName = QString());

    // Resolved at the first Open, and again when the service restarted since.
    uint32_t ClientHandle = 0;
    // A unit's name, IP, phone or ID.
    QString ClientName;

    // Time without data after which a read fails, and the poll step.
    static constexpr int64_t ReadTimeoutMs = 6000;
    static constexpr int64_t ReadPollMs = 100;

    void Assign(const TCommunication &other) override;
    void Open(bool sync) override;
    QString Medium() const override;
    void Purge(uint32_t flags) override;
    void Read(void *buffer, int32_t count) override;
    void Write(const void *buffer, int32_t count) override;

    [[noreturn]] void RaiseUnavailable() const;

private:
    bool Available() const;
};
