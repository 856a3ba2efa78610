#include "signlink/gprscomms.h"

#include "foundation/kqexception.h"
#include "foundation/resstrings.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "signlink/dtuset.h"

#include <QMutex>
#include <QMutexLocker>
#include <cstring>

int32_t GPRSServicePort = DefaultGPRSServicePort;
QString GPRSServiceAddress;
std::atomic<uint32_t> GPRSServer{0};

namespace {

struct THandlerEntry {
    QPointer<QObject> Owner;
    bool HasOwner;
    TGPRSServiceHandler Handler;
};

// Never destroyed, so that the service's end below finds them.
QList<THandlerEntry> &handlers()
{
    static auto *list = new QList<THandlerEntry>;
    return *list;
}

// The client list is read by job threads while the user-interface thread
// polls and stops: every access goes through this lock.
QMutex &clientLock = *new QMutex;
QList<TGPRSClientPtr> &clients()
{
    static auto *list = new QList<TGPRSClientPtr>;
    return *list;
}

QString dtuText(const char *buffer)
{
    return FromAnsi(buffer, qsizetype(strnlen(buffer, DTUTextSize)));
}

// Frees every unit handle and the server without telling anyone.
void shutDownService()
{
    QList<TGPRSClientPtr> old;
    {
        QMutexLocker guard(&clientLock);
        old.swap(clients());
    }
    for (const TGPRSClientPtr &c : old) {
        if (c->Handle != 0) {
            DTU_Uninit(c->Handle);
            DTU_Delete(c->Handle);
        }
    }
    if (const uint32_t server = GPRSServer.exchange(0)) {
        DTU_Uninit(server);
        DTU_Delete(server);
    }
}

// The service stops with the program.
struct TServiceEnd {
    ~TServiceEnd() { shutDownService(); }
} serviceEnd;

}  // namespace

void AddGPRSServiceHandler(QObject *owner, TGPRSServiceHandler handler)
{
    handlers().append({QPointer<QObject>(owner), owner != nullptr, std::move(handler)});
}

void NotifyGPRSServiceChange(const TGPRSServiceEvent &event)
{
    // A handler may add handlers: walk a copy.
    const QList<THandlerEntry> list = handlers();
    for (const THandlerEntry &h : list) {
        if (!h.Handler || (h.HasOwner && h.Owner.isNull()))
            continue;
        h.Handler(event);
    }
}

bool GPRSServiceRunning()
{
    return GPRSServer.load() != 0;
}

bool StartGPRSServer()
{
    if (GPRSServer.load() == 0) {
        GPRSServer = DTU_AddNetServer(GPRSServiceAddress, GPRSServicePort, QString());
        if (DTU_Init(GPRSServer) == 0) {
            // Nothing was started, so nobody hears of a stop either.
            const uint32_t server = GPRSServer.exchange(0);
            DTU_Uninit(server);
            DTU_Delete(server);
            return false;
        }
        NotifyGPRSServiceChange({TGPRSServiceEvent::ServiceStarted, nullptr});
    }
    return true;
}

void StopGPRSServer()
{
    const bool wasRunning = GPRSServer.load() != 0;
    shutDownService();
    if (wasRunning)
        NotifyGPRSServiceChange({TGPRSServiceEvent::ServiceStopped, nullptr});
}

void PollGPRSClients()
{
    const uint32_t server = GPRSServer.load();
    if (server == 0)
        return;
    while (const uint32_t handle = DTU_GetNewConnectedClient(server)) {
        char ip[DTUTextSize], type[DTUTextSize], name[DTUTextSize], id[DTUTextSize], phone[DTUTextSize];
        int32_t info = 0;
        DTU_GetClientInfo(handle, ip, &info, type, name, id, phone);
        auto client = std::make_shared<TGPRSClient>();
        client->Handle = handle;
        client->IP = dtuText(ip);
        client->Info = info;
        client->UnitType = dtuText(type);
        client->UnitName = dtuText(name);
        client->UnitId = dtuText(id);
        client->Phone = dtuText(phone);
        {
            QMutexLocker guard(&clientLock);
            clients().append(client);
        }
        NotifyGPRSServiceChange({TGPRSServiceEvent::ClientConnected, client});
    }
}

QList<TGPRSClientPtr> GPRSClients()
{
    QMutexLocker guard(&clientLock);
    return clients();
}

int GPRSClientCount()
{
    QMutexLocker guard(&clientLock);
    return int(clients().size());
}

TGPRSClientPtr FindGPRSClient(const QString &text)
{
    // An empty text would pick whichever unit left a field empty.
    if (text.isEmpty())
        return nullptr;
    QMutexLocker guard(&clientLock);
    for (const TGPRSClientPtr &c : clients()) {
        for (const QString *field : {&c->UnitName, &c->IP, &c->Phone, &c->UnitId})
            if (field->compare(text, Qt::CaseInsensitive) == 0)
                return c;
    }
    return nullptr;
}

TGPRSClientPtr FindGPRSClientByHandle(uint32_t handle)
{
    QMutexLocker guard(&clientLock);
    for (const TGPRSClientPtr &c : clients())
        if (c->Handle == handle)
            return c;
    return nullptr;
}

TGPRSClientPtr GetGPRSClient(int index)
{
    QMutexLocker guard(&clientLock);
    return index >= 0 && index < clients().size() ? clients().at(index) : nullptr;
}

// Transport ------------------------------------------------------------------

TGPRSComms::TGPRSComms(const QString &clientName) : ClientName(clientName) {}

void TGPRSComms::Assign(const TCommunication &other)
{
    if (const auto *g = dynamic_cast<const TGPRSComms *>(&other)) {
        ClientHandle = g->ClientHandle;
        ClientName = g->ClientName;
    }
}

void TGPRSComms::RaiseUnavailable() const
{
    QString name = ClientName;
    if (name.isEmpty()) {
        if (const TGPRSClientPtr c = FindGPRSClientByHandle(ClientHandle))
            name = c->UnitName.isEmpty() ? c->IP : c->UnitName;
    }
    throw Exception(LoadResString(SGPRSDTUIsUnavailable).replace(QStringLiteral("%s"), name));
}

bool TGPRSComms::Available() const
{
    return DTU_IsClientAvailable(ClientHandle) != 0;
}

QString TGPRSComms::Medium() const
{
    return QStringLiteral("GPRS unit \"%1\"").arg(ClientName);
}

void TGPRSComms::Open(bool sync)
{
    CheckAddressing();
    if (!GPRSServiceRunning())
        throw Exception(QStringLiteral("You should start GPRS service first"));
    // A handle from before a restart of the service names no unit any more.
    if (ClientHandle != 0 && !ClientName.isEmpty() && !FindGPRSClientByHandle(ClientHandle))
        ClientHandle = 0;
    if (ClientHandle == 0) {
        const TGPRSClientPtr c = FindGPRSClient(ClientName);
        if (!c)
            RaiseUnavailable();
        ClientHandle = c->Handle;
    }
    if (!Available())
        RaiseUnavailable();
    TCommunication::Open(sync);
}

void TGPRSComms::Purge(uint32_t flags)
{
    // As on a TCP link a drain waits for quiet only when a late answer may
    // still come; clearing the input drops what the unit has sent, bounded so
    // that a unit that never stops cannot keep it going.
    if (flags & (PurgeRxAbort | PurgeRxClear)) {
        uint8_t chunk[4096];
        for (int32_t dropped = 0, n; dropped < 65536 && (n = DTU_ReceiveData(ClientHandle, chunk, sizeof chunk)) > 0;)
            dropped += n;
    }
    TCommunication::Purge(flags);
    if (!(flags & PurgeDrain) || !LateAnswerMayCome())
        return;
    DrainInput([this](uint8_t *buffer, int32_t count) {
        // A unit that is gone leaves nothing to drain; the next write reports it.
        if (!DTUWaitReceive(ClientHandle, Clock().RealWaitMs(DrainQuietMs))) {
            Clock().WaitExpired(DrainQuietMs);
            return 0;
        }
        return DTU_ReceiveData(ClientHandle, buffer, count);
    });
}

void TGPRSComms::Read(void *buffer, int32_t count)
{
    auto *p = static_cast<uint8_t *>(buffer);
    int32_t done = 0;
    int64_t last = Clock().NowMs();
    while (done < count) {
        CheckUserBreak();
        if (!Available())
            RaiseUnavailable();
        const int32_t waiting = DTU_GetReceiveDataCount(ClientHandle);
        const int32_t n = std::min(waiting, count - done);
        if (n > 0) {
            done += DTU_ReceiveData(ClientHandle, p + done, n);
            last = Clock().NowMs();
            continue;
        }
        // Wait for the next bytes, at most one poll step.
        if (!DTUWaitReceive(ClientHandle, Clock().RealWaitMs(ReadPollMs)))
            Clock().WaitExpired(ReadPollMs);
        if (Clock().NowMs() - last > ReadTimeoutMs)
            throw EKqappException(EKqappException::ecTimeout);
    }
}

void TGPRSComms::Write(const void *buffer, int32_t count)
{
    if (!Available())
        RaiseUnavailable();
    DTU_SendData(ClientHandle, buffer, count);
}
