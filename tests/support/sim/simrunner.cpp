#include "tests/support/sim/simrunner.h"
#include "tests/support/sim/loopback.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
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

// One direction of a paced line: bytes pass once the line has carried them,
// each direction on its own clock (the line is full duplex). The clock runs
// on from where the last bytes ended while the line was busy, so bytes that
// waited do not pay for the time the line was already carrying others.
class TLineTime {
public:
    // When bytes handed to the line at nowNs have been carried.
    int64_t CarriedAt(qsizetype bytes, int64_t byteTimeNs, int64_t nowNs)
    {
        FFreeAtNs = std::max(FFreeAtNs, nowNs) + int64_t(bytes) * byteTimeNs;
        return FFreeAtNs;
    }
    void Carry(qsizetype bytes, int64_t byteTimeNs)
    {
        if (byteTimeNs <= 0)
            return;
        const int64_t now = nowNs();
        const int64_t at = CarriedAt(bytes, byteTimeNs, now);
        if (at > now)
            std::this_thread::sleep_for(std::chrono::nanoseconds(at - now));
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

void TSimRunner::SetHeldAtConnect(const QByteArray &bytes)
{
    std::lock_guard lock(FHeldMutex);
    FHeldAtConnect = bytes;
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
        FSign.NewPeer();
        QByteArray held;
        {
            std::lock_guard lock(FHeldMutex);
            held = FHeldAtConnect;
        }
        if (!held.isEmpty() && !WriteAnswer(fd, held, true)) {
            ::close(fd);
            continue;
        }
        Serve(fd);
        ::close(fd);
    }
}

// Feeds the sign from fd and writes its answers until the peer goes, the
// sign drops a TCP connection, or Stop(). Input and answers run on two
// threads, so that on a paced line neither direction waits for the other.
bool TSimRunner::WriteAnswer(int fd, const QByteArray &bytes, bool socket)
{
    const int64_t gapUs = AnswerByteGapUs;
    if (gapUs <= 0)
        return writeAll(fd, bytes, socket);
    // Each byte is due one gap after the one before (or after now, when the
    // relay was idle), so the time a write takes does not add up.
    int64_t due = nowNs();
    for (char b : bytes) {
        due += gapUs * 1000;
        const int64_t wait = due - nowNs();
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
        if (!writeAll(fd, QByteArray(1, b), socket))
            return false;
    }
    return true;
}

void TSimRunner::Serve(int fd)
{
    const bool pty = fd == FMaster;
    std::atomic<bool> done{false};
    std::mutex outputMutex;
    std::condition_variable outputChanged;
    bool outputDue = false;
    auto wakeWriter = [&] {
        {
            std::lock_guard lock(outputMutex);
            outputDue = true;
        }
        outputChanged.notify_one();
    };
    std::thread writer([&] {
        TLineTime out;
        while (!done && !FStop) {
            const std::vector<TSimOutput> answers = FSign.TakeOutput();
            if (answers.empty()) {
                std::unique_lock lock(outputMutex);
                outputChanged.wait_for(lock, std::chrono::milliseconds(5), [&] { return outputDue || done.load(); });
                outputDue = false;
                continue;
            }
            for (const TSimOutput &answer : answers) {
                if (answer.DelayMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(answer.DelayMs));
                out.Carry(answer.Bytes.size(), ByteTimeNs);
                if (!WriteAnswer(fd, answer.Bytes, !pty)) {
                    done = true;
                    break;
                }
            }
        }
    });

    int64_t lastInput = nowMs();
    char buf[4096];
    TLineTime in;
    // Bytes read but not yet carried by a paced line: when each chunk arrives.
    std::deque<std::pair<int64_t, QByteArray>> carrying;
    while (!FStop && !done) {
        const int64_t byteTimeNs = ByteTimeNs;
        if (!FSign.Connected()) {
            if (!pty)
                break;
            if (nowMs() - lastInput >= ReconnectMs)
                FSign.Connect();
        }
        int64_t waitNs = 5000000;
        if (!carrying.empty())
            waitNs = std::clamp<int64_t>(carrying.front().first - nowNs(), 0, waitNs);
        const timespec wait{time_t(waitNs / 1000000000), long(waitNs % 1000000000)};
        pollfd p{fd, POLLIN, 0};
        const int ready = ::ppoll(&p, 1, &wait, nullptr);
        if (ready > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) {
                if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EIO))
                    continue;
                break;
            }
            if (byteTimeNs > 0) {
                // A paced line hands over a few bytes at a time.
                const int64_t now = nowNs();
                for (ssize_t at = 0; at < n; at += 64) {
                    const QByteArray chunk(buf + at, std::min<ssize_t>(64, n - at));
                    carrying.emplace_back(in.CarriedAt(chunk.size(), byteTimeNs, now), chunk);
                }
            } else {
                FSign.Feed(QByteArray(buf, n));
                lastInput = nowMs();
                wakeWriter();
            }
        } else if (ready > 0 && (p.revents & (POLLHUP | POLLERR)) && !pty) {
            break;
        } else if (carrying.empty() && nowMs() - lastInput >= ResendMs && FSign.HasPending()) {
            FSign.Idle();
            lastInput = nowMs();
            wakeWriter();
        }
        while (!carrying.empty() && carrying.front().first <= nowNs()) {
            FSign.Feed(carrying.front().second);
            carrying.pop_front();
            lastInput = nowMs();
            wakeWriter();
        }
    }
    done = true;
    wakeWriter();
    writer.join();
}

}  // namespace sim
