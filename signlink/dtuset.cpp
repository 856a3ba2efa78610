/*
 * Runs TCP listening servers, each on its own thread, that accept data units, read their one-line
 * registration and then move bytes between each unit's socket and its In and Out buffers, which
 * the public DTU_ calls drain and fill. All state sits in one global TState under a single mutex.
 * The server thread holds that mutex except while it polls, and the public calls take it briefly.
 * A server is created by DTU_AddNetServer, bound and given its thread by DTU_Init, and stopped
 * through stopServer from DTU_Uninit, DTU_Delete or the program's end. Callers that queue output
 * or free input room write to the server's eventfd so the poll set is rebuilt at once, and
 * DataArrived wakes DTUWaitReceive on new bytes or a drop.
 */
#include "signlink/dtuset.h"

#include "platform/clock.h"

#include <QList>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace DTULimits;

namespace {

// Real milliseconds the server thread waits for sockets before it looks at
// the registration deadlines again.
constexpr int PollIntervalMs = 20;

// A registered unit, kept under its handle even while disconnected, so that a later registration
// with the same ID on the same server gets the same handle back. Server is the owning server's
// handle and Info the peer's TCP port.
struct TUnit {
    uint32_t Server = 0;
    int Fd = -1;           // -1: not connected
    bool Dropped = false;  // asked to drop: shut down, the server thread closes it
    QByteArray IP, UnitType, UnitName, UnitId, Phone;
    int32_t Info = 0;
    QByteArray In, Out;
    bool Connected() const { return Fd >= 0 && !Dropped; }
};

// A connection that has not registered yet.
struct TPending {
    int Fd;
    int64_t Since;
    QByteArray IP;
    int32_t Port;
    QByteArray Line;
};

// Listen and Wake stay -1 until startServer succeeds. Units holds every unit handle of this
// server, and NewUnits those that DTU_GetNewConnectedClient has not yet handed out.
struct TServer {
    QByteArray Address;
    int32_t Port = 0;
    int Listen = -1;
    int Wake = -1;
    uint16_t BoundPort = 0;
    std::thread Thread;
    bool Stop = false;
    std::vector<TPending> Pending;
    std::vector<uint32_t> Units;
    std::vector<uint32_t> NewUnits;
    std::vector<int> Orphans;  // descriptors of deleted units, closed by the thread
    bool Running() const { return Listen >= 0; }
};

struct TState {
    std::mutex Lock;
    std::condition_variable DataArrived;
    std::map<uint32_t, std::unique_ptr<TServer>> Servers;
    std::map<uint32_t, std::unique_ptr<TUnit>> Units;
    uint32_t NextHandle = 1;
};
// Never destroyed, so that calls made while the program ends find it; the
// servers' threads are stopped by serversEnd below.
TState &st = *new TState;

// Server and unit handles come from one counter, so DTU_Uninit and DTU_Delete can try a handle as
// a server and then as a unit. On wrap-around NextHandle is 0: that value is skipped and 1 is
// returned, because 0 means no handle.
uint32_t newHandle()
{
    uint32_t h = st.NextHandle++;
    if (h == 0)
        h = st.NextHandle++;
    return h;
}

TUnit *unitOf(uint32_t h)
{
    auto it = st.Units.find(h);
    return it == st.Units.end() ? nullptr : it->second.get();
}

TServer *serverOf(uint32_t h)
{
    auto it = st.Servers.find(h);
    return it == st.Servers.end() ? nullptr : it->second.get();
}

void wake(TServer &s)
{
    // Each write adds 1 to the eventfd counter, so several wakes before the thread reads fold into
    // one readable event.
    if (s.Wake >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(s.Wake, &one, sizeof one);
    }
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    // Resetting to -1 makes a second close harmless, and Fd < 0 is how a unit reads as not
    // connected.
    fd = -1;
}

// The registration line: "DTU1 " ID "," name "," type "," phone, each field
// at most DTUTextSize printable ASCII characters without commas, ID not empty.
bool parseRegistration(QByteArray line, TUnit &unit)
{
    // For example "DTU1 17,North,M2,555" gives ID "17", name "North", type "M2" and phone "555".
    // One more comma makes five fields, and the line is refused.
    if (line.endsWith('\r'))
        line.chop(1);
    if (!line.startsWith("DTU1 "))
        return false;
    const QList<QByteArray> fields = line.mid(5).split(',');
    if (fields.size() != 4)
        return false;
    for (const QByteArray &f : fields) {
        if (f.size() > DTUTextSize)
            return false;
        for (char c : f)
            if (uchar(c) < 0x20 || uchar(c) > 0x7E)
                return false;
    }
    // Only the ID must be present, since it is what registerUnit matches reconnecting units by.
    if (fields[0].isEmpty())
        return false;
    unit.UnitId = fields[0];
    unit.UnitName = fields[1];
    unit.UnitType = fields[2];
    unit.Phone = fields[3];
    return true;
}

// A unit dropped its connection or was dropped: close it (server thread).
void disconnect(TUnit &u)
{
    // Out is cleared so that bytes queued for a lost connection never reach the next one. In is
    // kept, so a job can still read what arrived before the drop, and waiters wake to see the unit
    // no longer connected.
    closeFd(u.Fd);
    u.Dropped = false;
    u.Out.clear();
    st.DataArrived.notify_all();
}

// Takes a registered connection in: a known ID gets its new connection under
// its old handle, a new ID a new handle that GetNewConnectedClient reports.
void registerUnit(uint32_t serverHandle, TServer &s, TPending &p, const TUnit &details, const QByteArray &rest)
{
    TUnit *existing = nullptr;
    for (uint32_t h : s.Units) {
        TUnit *u = unitOf(h);
        if (u && u->UnitId.toLower() == details.UnitId.toLower()) {
            existing = u;
            break;
        }
    }
    if (!existing) {
        // The cap applies only to new IDs, so a known unit can reconnect even when the server is
        // full. The closed descriptor is -1, so serve removes the pending entry.
        if (int(s.Units.size()) >= MaxUnits) {
            closeFd(p.Fd);
            return;
        }
        const uint32_t h = newHandle();
        auto u = std::make_unique<TUnit>();
        u->Server = serverHandle;
        existing = u.get();
        st.Units[h] = std::move(u);
        s.Units.push_back(h);
        s.NewUnits.push_back(h);
    } else {
        // The old connection is closed and its input dropped first, so bytes of two connections
        // never mix in one buffer.
        disconnect(*existing);
        existing->In.clear();
    }
    existing->UnitId = details.UnitId;
    existing->UnitName = details.UnitName;
    existing->UnitType = details.UnitType;
    existing->Phone = details.Phone;
    existing->IP = p.IP;
    existing->Info = p.Port;
    existing->Fd = p.Fd;
    // Bytes that followed the newline in the same reads are the unit's first data.
    existing->In = rest;
    // The descriptor now belongs to the unit, and the pending entry, now -1, is erased by serve.
    p.Fd = -1;
    if (!rest.isEmpty())
        st.DataArrived.notify_all();
}

void acceptConnections(TServer &s)
{
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        // The listening socket is non-blocking, so the loop takes every waiting connection and
        // ends at the first failure, usually EAGAIN.
        const int fd = ::accept4(s.Listen, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        if (int(s.Pending.size()) >= MaxPendingConnections) {
            ::close(fd);
            continue;
        }
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char ip[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
        // Since starts the registration timeout that serve checks on each round.
        s.Pending.push_back({fd, Clock().NowMs(), QByteArray(ip), int32_t(ntohs(peer.sin_port)), {}});
    }
}

// Reads what a pending connection sent; false when it is to be closed.
bool readRegistration(uint32_t serverHandle, TServer &s, TPending &p)
{
    char buf[512];
    const ssize_t n = ::recv(p.Fd, buf, sizeof buf, 0);
    // A recv of 0 means the peer closed, and any other error closes the connection too.
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (n <= 0)
        return false;
    p.Line.append(buf, n);
    const qsizetype end = p.Line.indexOf('\n');
    // With no newline yet the connection stays only while under the limit: 160 bytes without a
    // newline closes it.
    if (end < 0)
        return p.Line.size() < MaxRegistrationLine;
    // A newline at index 159 gives a 160-byte line, which is accepted; one at index 160 gives 161
    // bytes, which is refused.
    if (end + 1 > MaxRegistrationLine)
        return false;
    TUnit details;
    if (!parseRegistration(p.Line.left(end), details))
        return false;
    registerUnit(serverHandle, s, p, details, p.Line.mid(end + 1));
    return true;
}

void readUnit(TUnit &u)
{
    // With In full nothing is read, and serve also stops asking for POLLIN, so TCP holds the
    // sender back until DTU_ReceiveData frees room and wakes the thread.
    const qsizetype room = MaxReceiveBuffer - u.In.size();
    if (room <= 0)
        return;
    char buf[16384];
    const ssize_t n = ::recv(u.Fd, buf, size_t(std::min<qsizetype>(room, qsizetype(sizeof buf))), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        disconnect(u);
        return;
    }
    u.In.append(buf, n);
    st.DataArrived.notify_all();
}

void writeUnit(TUnit &u)
{
    // Only the bytes actually sent are removed; the rest waits for the next POLLOUT.
    const ssize_t n = ::send(u.Fd, u.Out.constData(), size_t(u.Out.size()), MSG_NOSIGNAL);
    if (n > 0)
        u.Out.remove(0, n);
    else if (n < 0 && errno != EAGAIN && errno != EINTR)
        disconnect(u);
}

// The server thread: accepts units, takes their registrations and moves
// bytes between their sockets and their buffers.
void serve(uint32_t serverHandle)
{
    std::vector<pollfd> fds;
    // Owners runs parallel to fds, so each poll entry can be traced back to its unit.
    std::vector<uint32_t> owners;  // unit handle per entry, 0 for others
    std::unique_lock guard(st.Lock);
    TServer *s = serverOf(serverHandle);
    while (s && !s->Stop) {
        // Orphaned and dropped descriptors are closed here, before the next poll set is built,
        // because only this thread may close what it polls.
        for (int &fd : s->Orphans)
            closeFd(fd);
        s->Orphans.clear();
        for (uint32_t h : s->Units)
            if (TUnit *u = unitOf(h); u && u->Dropped)
                disconnect(*u);

        // Registrations that take too long are dropped.
        const int64_t now = Clock().NowMs();
        for (TPending &p : s->Pending)
            if (now - p.Since > RegistrationTimeoutMs)
                closeFd(p.Fd);
        std::erase_if(s->Pending, [](const TPending &p) { return p.Fd < 0; });

        fds.clear();
        owners.clear();
        fds.push_back({s->Listen, POLLIN, 0});
        fds.push_back({s->Wake, POLLIN, 0});
        // The first two entries are the listening socket and the eventfd; the loops below start at
        // index 2.
        owners.assign(2, 0);
        for (const TPending &p : s->Pending) {
            fds.push_back({p.Fd, POLLIN, 0});
            owners.push_back(0);
        }
        for (uint32_t h : s->Units) {
            TUnit *u = unitOf(h);
            if (!u || u->Fd < 0)
                continue;
            short events = 0;
            if (u->In.size() < MaxReceiveBuffer)
                events |= POLLIN;
            if (!u->Out.isEmpty())
                events |= POLLOUT;
            fds.push_back({u->Fd, events, 0});
            owners.push_back(h);
        }
        // The mutex is released during poll so public calls can run, and their wake cuts the 20 ms
        // wait short.
        guard.unlock();
        ::poll(fds.data(), nfds_t(fds.size()), PollIntervalMs);
        guard.lock();
        // The server may have been deleted while the mutex was free, so it is looked up again.
        s = serverOf(serverHandle);
        if (!s || s->Stop)
            break;

        // Reading the eventfd resets its counter, so the next poll blocks again.
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            [[maybe_unused]] ssize_t n = ::read(s->Wake, &count, sizeof count);
        }
        // Pending connections, by descriptor (only this thread closes them).
        for (size_t i = 2; i < fds.size(); ++i) {
            if (owners[i] != 0 || !fds[i].revents)
                continue;
            auto it = std::find_if(s->Pending.begin(), s->Pending.end(),
                                   [&](const TPending &p) { return p.Fd == fds[i].fd; });
            if (it != s->Pending.end() && !readRegistration(serverHandle, *s, *it))
                closeFd(it->Fd);
        }
        std::erase_if(s->Pending, [](const TPending &p) { return p.Fd < 0; });
        for (size_t i = 2; i < fds.size(); ++i) {
            TUnit *u = owners[i] ? unitOf(owners[i]) : nullptr;
            // A unit whose descriptor changed during this round, for example through a new
            // registration just above, is skipped so it does not act on another socket's events.
            if (!u || u->Fd != fds[i].fd || !fds[i].revents)
                continue;
            if (fds[i].revents & POLLIN)
                readUnit(*u);
            if (u->Fd >= 0 && (fds[i].revents & POLLOUT))
                writeUnit(*u);
            if (u->Fd >= 0 && (fds[i].revents & (POLLERR | POLLNVAL)))
                disconnect(*u);
            // On a hang-up that comes with POLLIN the read goes first, so the remaining bytes are
            // kept; the recv of 0 then disconnects.
            if (u->Fd >= 0 && (fds[i].revents & POLLHUP) && !(fds[i].revents & POLLIN))
                disconnect(*u);
        }
        if (fds[0].revents & POLLIN)
            acceptConnections(*s);
    }
}

bool startServer(TServer &s)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(s.Port));
    if (s.Address.isEmpty())
        a.sin_addr.s_addr = htonl(INADDR_ANY);
    else if (::inet_pton(AF_INET, s.Address.constData(), &a.sin_addr) != 1)
        return false;
    // The range is checked after the cast, so a port such as 70000, which the cast would wrap, is
    // still refused.
    if (s.Port < 0 || s.Port > 65535)
        return false;
    s.Listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s.Listen < 0)
        return false;
    int on = 1;
    ::setsockopt(s.Listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t len = sizeof a;
    // getsockname yields the port actually bound, which differs from Port when Port is 0.
    if (::bind(s.Listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(s.Listen, 16) != 0
        || ::getsockname(s.Listen, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        closeFd(s.Listen);
        return false;
    }
    s.BoundPort = ntohs(a.sin_port);
    s.Wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s.Wake < 0) {
        closeFd(s.Listen);
        return false;
    }
    return true;
}

// Stops a server's thread and closes everything it had open. Called with the
// lock held; lets it go while the thread ends.
void stopServer(uint32_t handle, std::unique_lock<std::mutex> &guard)
{
    TServer *s = serverOf(handle);
    if (!s || !s->Running())
        return;
    // Stop plus a wake make the thread leave its loop. The join runs with the mutex released
    // because the thread needs the mutex to get there.
    s->Stop = true;
    wake(*s);
    std::thread thread = std::move(s->Thread);
    guard.unlock();
    if (thread.joinable())
        thread.join();
    guard.lock();
    // The mutex was released during the join, so the server is looked up again.
    s = serverOf(handle);
    if (!s)
        return;
    closeFd(s->Listen);
    closeFd(s->Wake);
    for (TPending &p : s->Pending)
        closeFd(p.Fd);
    s->Pending.clear();
    for (int &fd : s->Orphans)
        closeFd(fd);
    s->Orphans.clear();
    // A stopped server forgets its units: their handles answer nothing from now on.
    for (uint32_t h : s->Units) {
        if (TUnit *u = unitOf(h))
            disconnect(*u);
        st.Units.erase(h);
    }
    s->Units.clear();
    s->NewUnits.clear();
    s->BoundPort = 0;
    // Stop is cleared and the TServer stays in the map, so DTU_Init can start the server again.
    s->Stop = false;
}

void fillText(char *buffer, const QByteArray &text)
{
    if (!buffer)
        return;
    // The buffer is zero-filled and at most DTUTextSize bytes are copied, so a 32-character text
    // leaves no terminating zero.
    std::memset(buffer, 0, DTUTextSize);
    std::memcpy(buffer, text.constData(), size_t(std::min<qsizetype>(text.size(), DTUTextSize)));
}

// Servers still running when the program ends are stopped, their threads joined.
struct TServersEnd {
    ~TServersEnd()
    {
        std::unique_lock guard(st.Lock);
        // Handles are collected first because stopServer releases the mutex, during which the map
        // may change.
        std::vector<uint32_t> handles;
        for (const auto &entry : st.Servers)
            handles.push_back(entry.first);
        for (uint32_t h : handles)
            stopServer(h, guard);
    }
} serversEnd;

}  // namespace

uint32_t DTU_AddNetServer(const QString &address, int32_t port, const QString &options)
{
    (void)options;
    std::lock_guard guard(st.Lock);
    // The server is only recorded here; the address is parsed and the socket bound in startServer.
    auto s = std::make_unique<TServer>();
    s->Address = address.trimmed().toLatin1();
    s->Port = port;
    const uint32_t h = newHandle();
    st.Servers[h] = std::move(s);
    return h;
}

int32_t DTU_Init(uint32_t handle)
{
    std::lock_guard guard(st.Lock);
    TServer *s = serverOf(handle);
    if (!s)
        return 0;
    // Calling it on a running server does nothing and reports success.
    if (s->Running())
        return 1;
    if (!startServer(*s))
        return 0;
    s->Thread = std::thread(serve, handle);
    return 1;
}

int32_t DTU_Uninit(uint32_t handle)
{
    std::unique_lock guard(st.Lock);
    if (serverOf(handle)) {
        stopServer(handle, guard);
        return 1;
    }
    TUnit *u = unitOf(handle);
    if (!u || u->Fd < 0)
        return 0;
    TServer *s = serverOf(u->Server);
    // Shutting the socket down makes poll and recv see its end, and Dropped makes Connected false
    // at once; the server thread then does the close.
    if (s && s->Running()) {
        // The server thread may be polling this descriptor: it closes it.
        ::shutdown(u->Fd, SHUT_RDWR);
        u->Dropped = true;
        wake(*s);
    } else {
        disconnect(*u);
    }
    st.DataArrived.notify_all();
    return 1;
}

int32_t DTU_Delete(uint32_t handle)
{
    std::unique_lock guard(st.Lock);
    if (serverOf(handle)) {
        stopServer(handle, guard);
        TServer *s = serverOf(handle);
        if (!s)
            return 0;
        for (uint32_t h : s->Units)
            st.Units.erase(h);
        // The thread was joined in stopServer, so destroying the TServer here destroys no running
        // thread.
        st.Servers.erase(handle);
        return 1;
    }
    TUnit *u = unitOf(handle);
    if (!u)
        return 0;
    TServer *s = serverOf(u->Server);
    // While the server runs, the thread may be polling this descriptor, so it is queued in Orphans
    // and closed by the thread.
    if (u->Fd >= 0) {
        if (s && s->Running()) {
            ::shutdown(u->Fd, SHUT_RDWR);
            s->Orphans.push_back(u->Fd);
            wake(*s);
        } else {
            ::close(u->Fd);
        }
        u->Fd = -1;
    }
    // The handle leaves both lists, so DTU_GetNewConnectedClient never returns a deleted unit.
    if (s) {
        std::erase(s->Units, handle);
        std::erase(s->NewUnits, handle);
    }
    st.Units.erase(handle);
    st.DataArrived.notify_all();
    return 1;
}

uint32_t DTU_GetNewConnectedClient(uint32_t server)
{
    std::lock_guard guard(st.Lock);
    TServer *s = serverOf(server);
    if (!s || s->NewUnits.empty())
        return 0;
    // Units are handed out in the order they registered.
    const uint32_t h = s->NewUnits.front();
    s->NewUnits.erase(s->NewUnits.begin());
    return h;
}

int32_t DTU_GetClientInfo(uint32_t client, char *ip, int32_t *info, char *unitType, char *unitName, char *unitId,
                          char *phone)
{
    std::lock_guard guard(st.Lock);
    // For an unknown handle every text buffer is zero-filled and info is 0.
    static const TUnit none;
    const TUnit *u = unitOf(client);
    const TUnit &d = u ? *u : none;
    fillText(ip, d.IP);
    if (info)
        *info = d.Info;
    fillText(unitType, d.UnitType);
    fillText(unitName, d.UnitName);
    fillText(unitId, d.UnitId);
    fillText(phone, d.Phone);
    return u ? 1 : 0;
}

int32_t DTU_IsClientAvailable(uint32_t client)
{
    std::lock_guard guard(st.Lock);
    const TUnit *u = unitOf(client);
    return u && u->Connected() ? 1 : 0;
}

int32_t DTU_SendData(uint32_t client, const void *buffer, int32_t count)
{
    std::lock_guard guard(st.Lock);
    TUnit *u = unitOf(client);
    // An oversized request is refused whole, never queued in part: with 262000 bytes queued, 200
    // more exceed the 262144-byte limit and give 0.
    if (!u || !u->Connected() || !buffer || count <= 0 || u->Out.size() + count > MaxSendBuffer)
        return 0;
    u->Out.append(static_cast<const char *>(buffer), count);
    if (TServer *s = serverOf(u->Server))
        wake(*s);
    return count;
}

int32_t DTU_ReceiveData(uint32_t client, void *buffer, int32_t count)
{
    std::lock_guard guard(st.Lock);
    TUnit *u = unitOf(client);
    if (!u || !buffer || count <= 0)
        return 0;
    // With count 100 and 30 bytes waiting, 30 bytes are moved; bytes left from a dropped
    // connection can still be read.
    const int32_t n = int32_t(std::min<qsizetype>(count, u->In.size()));
    std::memcpy(buffer, u->In.constData(), size_t(n));
    u->In.remove(0, n);
    // Room again: the server thread reads the socket once more.
    if (TServer *s = serverOf(u->Server))
        wake(*s);
    return n;
}

int32_t DTU_GetReceiveDataCount(uint32_t client)
{
    std::lock_guard guard(st.Lock);
    const TUnit *u = unitOf(client);
    return u ? int32_t(u->In.size()) : 0;
}

bool DTUWaitReceive(uint32_t client, int64_t realMs)
{
    std::unique_lock guard(st.Lock);
    auto ready = [&] {
        const TUnit *u = unitOf(client);
        // Waiting ends when bytes are present or the unit is gone or disconnected; only the first
        // case returns true.
        return !u || !u->In.isEmpty() || !u->Connected();
    };
    // A negative realMs becomes 0, so the condition is checked once without blocking.
    st.DataArrived.wait_for(guard, std::chrono::milliseconds(std::max<int64_t>(realMs, 0)), ready);
    const TUnit *u = unitOf(client);
    return u && !u->In.isEmpty();
}

uint16_t DTUServerPort(uint32_t server)
{
    std::lock_guard guard(st.Lock);
    const TServer *s = serverOf(server);
    return s ? s->BoundPort : 0;
}
