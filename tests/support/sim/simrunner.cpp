#include "tests/support/sim/simrunner.h"
#include "tests/support/sim/loopback.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {
int64_t nowNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t nowMs()
{
    return nowNs() / 1000000;
}

// One direction of a paced line: bytes pass once the line has carried them.
class TLineTime {
public:
    void Carry(qsizetype bytes, int64_t byteTimeNs)
    {
        if (byteTimeNs <= 0)
            return;
        const int64_t now = nowNs();
        FFreeAtNs = std::max(FFreeAtNs, now) + int64_t(bytes) * byteTimeNs;
        if (FFreeAtNs > now)
            std::this_thread::sleep_for(std::chrono::nanoseconds(FFreeAtNs - now));
    }

private:
    int64_t FFreeAtNs = 0;
};

// A socket whose peer has gone fails the write instead of raising SIGPIPE,
// which would end the whole process (a test run, the runnable sign).
bool writeAll(int fd, const QByteArray &bytes, bool socket)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const char *from = bytes.constData() + done;
        const size_t count = size_t(bytes.size() - done);
        const ssize_t n = socket ? ::send(fd, from, count, MSG_NOSIGNAL) : ::write(fd, from, count);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
            continue;
        }
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}
}

TSimRunner::~TSimRunner()
{
    Stop();
}

void TSimRunner::Stop()
{
    FStop = true;
    if (FThread.joinable())
        FThread.join();
    for (int *fd : {&FMaster, &FSlave, &FListen}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

std::unique_ptr<TSimRunner> TSimRunner::OverPty(TSimSign &sign)
{
    std::unique_ptr<TSimRunner> r(new TSimRunner(sign));
    char name[256] = {};
    if (::openpty(&r->FMaster, &r->FSlave, name, nullptr, nullptr) != 0)
        return nullptr;
    // Raw from the start, so nothing is echoed before the link sets its mode;
    // the slave stays open here so the master never sees a hang-up.
    termios t{};
    ::tcgetattr(r->FSlave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(r->FSlave, TCSANOW, &t);
    r->FDevicePath = QString::fromLocal8Bit(name);
    r->FThread = std::thread([p = r.get()] { p->RunPty(); });
    return r;
}

std::unique_ptr<TSimRunner> TSimRunner::OverTcp(TSimSign &sign, uint16_t port)
{
    std::unique_ptr<TSimRunner> r(new TSimRunner(sign));
    r->FListen = ListenLoopback(r->FPort, 4, port);
    if (r->FListen < 0)
        return nullptr;
    r->FThread = std::thread([p = r.get()] { p->RunTcp(); });
    return r;
}

void TSimRunner::RunPty()
{
    Serve(FMaster);
}

void TSimRunner::RunTcp()
{
    while (!FStop) {
        const int fd = AcceptWithin(FListen, 20);
        if (fd < 0)
            continue;
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ++FConnections;
        FSign.Connect();
        Serve(fd);
        ::close(fd);
    }
}

// Feeds the sign from fd and writes its answers until the peer goes, the
// sign drops a TCP connection, or Stop().
void TSimRunner::Serve(int fd)
{
    const bool pty = fd == FMaster;
    int64_t lastInput = nowMs();
    char buf[4096];
    TLineTime in, out;
    while (!FStop) {
        const int64_t byteTimeNs = ByteTimeNs;
        if (!FSign.Connected()) {
            if (!pty)
                return;
            if (nowMs() - lastInput >= ReconnectMs)
                FSign.Connect();
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 5);
        if (ready > 0 && (p.revents & POLLIN)) {
            // A paced line hands over a few bytes at a time.
            const ssize_t n = ::read(fd, buf, byteTimeNs > 0 ? 64 : sizeof buf);
            if (n <= 0) {
                if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EIO))
                    continue;
                return;
            }
            in.Carry(n, byteTimeNs);
            FSign.Feed(QByteArray(buf, n));
            lastInput = nowMs();
        } else if (ready > 0 && (p.revents & (POLLHUP | POLLERR)) && !pty) {
            return;
        } else if (nowMs() - lastInput >= ResendMs && FSign.HasPending()) {
            FSign.Idle();
            lastInput = nowMs();
        }
        for (const TSimOutput &answer : FSign.TakeOutput()) {
            if (answer.DelayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(answer.DelayMs));
            out.Carry(answer.Bytes.size(), byteTimeNs);
            if (!writeAll(fd, answer.Bytes, !pty))
                return;
        }
    }
}

}  // namespace sim
