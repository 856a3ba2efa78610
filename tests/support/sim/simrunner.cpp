#include "tests/support/sim/simrunner.h"
#include "tests/support/sim/loopback.h"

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
int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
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
        Serve(fd);
        ::close(fd);
    }
}

// Feeds the sign from fd and writes its answers until the peer goes or Stop().
void TSimRunner::Serve(int fd)
{
    int64_t lastInput = nowMs();
    char buf[4096];
    while (!FStop) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 5);
        if (ready > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) {
                if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EIO))
                    continue;
                return;
            }
            FSign.Feed(QByteArray(buf, n));
            lastInput = nowMs();
        } else if (ready > 0 && (p.revents & (POLLHUP | POLLERR)) && fd != FMaster) {
            return;
        } else if (nowMs() - lastInput >= ResendMs && FSign.HasPending()) {
            FSign.Idle();
            lastInput = nowMs();
        }
        for (const TSimOutput &out : FSign.TakeOutput()) {
            if (out.DelayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(out.DelayMs));
            if (!writeAll(fd, out.Bytes))
                return;
        }
    }
}

}  // namespace sim
