/*
 * Drives a simulated data unit's TCP link to the server on loopback. Connect opens the socket,
 * sends the registration and starts Run on a thread; Run passes server bytes to the sign, or into
 * FReceived without one, and writes the sign's output back. WriteAll is shared by the caller's
 * thread and Run, and FLock keeps their writes from interleaving; the same mutex guards FReceived.
 * FClosed is set by the thread when the server closes or a write fails. The Wait methods poll it
 * or Received() every 2 ms against the steady clock.
 */
#include "tests/support/sim/simdtu.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

namespace {
int64_t nowMs()
{
    using namespace std::chrono;
    // A steady clock, so deadlines do not move when the wall clock is set.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}

QByteArray TSimDtuUnit::Registration(const QByteArray &id, const QByteArray &name, const QByteArray &type,
                                     const QByteArray &phone)
{
    // Example: Registration("7", "Unit", "DTU", "") gives "DTU1 7,Unit,DTU,\r\n"; an empty phone
    // still leaves its comma.
    return "DTU1 " + id + "," + name + "," + type + "," + phone + "\r\n";
}

bool TSimDtuUnit::Connect(uint16_t port, const QByteArray &registration)
{
    // Stopping and joining any earlier thread and closing the old socket first lets Connect be
    // called again on the same unit.
    Disconnect();
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    // A failed socket() and a failed connect share one path; FFd is left at -1, so SendRaw refuses
    // later writes.
    if (FFd < 0 || ::connect(FFd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
        return false;
    }
    // TCP_NODELAY sends small frames at once instead of holding them to be joined.
    int on = 1;
    ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // getsockname reads back the port the kernel chose for this end.
    socklen_t len = sizeof a;
    ::getsockname(FFd, reinterpret_cast<sockaddr *>(&a), &len);
    FLocalPort = ntohs(a.sin_port);
    // Both flags are reset before Run starts, since an earlier connection may have left them set.
    FStop = false;
    FClosed = false;
    if (!registration.isEmpty())
        WriteAll(registration);
    FThread = std::thread([this] { Run(); });
    return true;
}

void TSimDtuUnit::Disconnect()
{
    FStop = true;
    if (FThread.joinable())
        FThread.join();
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

bool TSimDtuUnit::WriteAll(const QByteArray &bytes)
{
    // The lock makes each call's bytes go out whole. send may write only part, so the loop resumes
    // at done.
    std::lock_guard guard(FLock);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(FFd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        // EINTR and EAGAIN retry; zero or any other error counts as failure.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool TSimDtuUnit::SendRaw(const QByteArray &bytes)
{
    // A unit that never connected, or was disconnected, has FFd -1 and returns false without
    // sending.
    return FFd >= 0 && WriteAll(bytes);
}

bool TSimDtuUnit::WaitClosed(int64_t ms) const
{
    const int64_t end = nowMs() + ms;
    // The flag itself is returned, so a close that lands right at the deadline still counts.
    while (!FClosed && nowMs() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return FClosed;
}

QByteArray TSimDtuUnit::Received() const
{
    std::lock_guard guard(FLock);
    return FReceived;
}

bool TSimDtuUnit::WaitReceived(qsizetype n, int64_t ms) const
{
    const int64_t end = nowMs() + ms;
    while (Received().size() < n && nowMs() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return Received().size() >= n;
}

// Moves bytes between the server and the sign until Disconnect() or the
// server closes the connection.
void TSimDtuUnit::Run()
{
    // lastInput marks the last bytes from the server or the last Idle call, and drives the resend
    // timer.
    int64_t lastInput = nowMs();
    char buf[4096];
    while (!FStop) {
        pollfd p{FFd, POLLIN, 0};
        // The 5 ms timeout keeps the loop turning, so FStop, the resend timer and the sign's
        // output are checked even without input.
        const int ready = ::poll(&p, 1, 5);
        // POLLHUP and POLLERR also go to recv, whose zero or error result ends the thread with
        // FClosed set.
        if (ready > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(FFd, buf, sizeof buf, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0) {
                FClosed = true;
                return;
            }
            if (FSign) {
                FSign->Feed(QByteArray(buf, n));
            } else {
                std::lock_guard guard(FLock);
                FReceived.append(buf, n);
            }
            lastInput = nowMs();
        } else if (FSign && nowMs() - lastInput >= ResendMs && FSign->HasPending()) {
            FSign->Idle();
            lastInput = nowMs();
        }
        if (!FSign)
            continue;
        // The sign's output, from this round's input or Idle, is written in order. A DelayMs
        // sleeps this thread, so reading pauses meanwhile.
        for (const TSimOutput &out : FSign->TakeOutput()) {
            if (out.DelayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(out.DelayMs));
            // A failed write ends the thread just as a close from the server does.
            if (!WriteAll(out.Bytes)) {
                FClosed = true;
                return;
            }
        }
    }
}

}  // namespace sim
