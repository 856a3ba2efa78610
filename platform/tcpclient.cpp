/*
 * Connects to Host:Port over a non-blocking socket and keeps two buffers: FOut collects Write
 * calls until FThreshold bytes or FlushOutput, and FIn holds received bytes that ReceiveSome fills
 * for Read and Poll. Write, FlushOutput and the waiting reads need a connected socket; a lost
 * connection shows as FSocket turning -1. Waits run in poll against deadlines built from the
 * program's clock.
 */
#include "platform/tcpclient.h"

#include "platform/clock.h"

#include <QDeadlineTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Waits for events on fd within the deadline; false when it passed.
bool waitFor(int fd, short events, QDeadlineTimer &deadline)
{
    // poll is retried after EINTR with the time left; any event, an error one included, counts as
    // ready, so the caller checks what happened.
    for (;;) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, int(left));
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
}
}

bool TTcpClient::Connect()
{
    // Drops any earlier socket and both buffers, unsent output included.
    Disconnect();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const QByteArray host = Host.toUtf8();
    const QByteArray port = QByteArray::number(Port);
    LastFailure = TConnectFailure::None;
    LastFailureText.clear();
    if (const int r = ::getaddrinfo(host.constData(), port.constData(), &hints, &found); r != 0 || !found) {
        LastFailure = TConnectFailure::HostNotFound;
        LastFailureText = QString::fromLocal8Bit(::gai_strerror(r));
        // A name that does not resolve still takes the whole ConnectTimeout, as a failed connect
        // does below.
        Clock().Sleep(ConnectTimeout);
        return false;
    }
    // One deadline covers every address: if the first uses it all up, later ones fail at once in
    // waitFor and count as timed out.
    QDeadlineTimer deadline(Clock().RealWaitMs(ConnectTimeout));
    bool ok = false;
    for (addrinfo *a = found; a && !ok; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        int error = r == 0 ? 0 : errno;
        if (r != 0 && errno == EINPROGRESS) {
            // A pending connect finishes when the socket becomes writable; SO_ERROR then holds its
            // outcome.
            if (waitFor(fd, POLLOUT, deadline)) {
                socklen_t len = sizeof error;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
                r = error == 0 ? 0 : -1;
            } else {
                error = ETIMEDOUT;
            }
        }
        // The first address's reason stands, unless a later one was refused.
        if (r != 0 && (LastFailure == TConnectFailure::None || error == ECONNREFUSED)) {
            // For example, a first address that timed out and a second that refused end as
            // Refused, with the refusal's text.
            LastFailure = error == ECONNREFUSED ? TConnectFailure::Refused
                          : error == ETIMEDOUT  ? TConnectFailure::NoAnswer
                                                : TConnectFailure::Other;
            LastFailureText = QString::fromLocal8Bit(std::strerror(error));
        }
        if (r == 0) {
            LastFailure = TConnectFailure::None;
            LastFailureText.clear();
            // TCP_NODELAY sends each flush at once instead of holding small segments back.
            int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            FSocket = fd;
            ok = true;
        } else {
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    if (!ok) {
        // A refused connect comes back at once; the attempt still takes its time-out.
        const qint64 left = deadline.remainingTime();
        if (left > 0)
            ::poll(nullptr, 0, int(left));
        Clock().WaitExpired(ConnectTimeout);
    }
    return ok;
}

void TTcpClient::Disconnect()
{
    if (FSocket >= 0)
        ::close(FSocket);
    FSocket = -1;
    FIn.clear();
    FOut.clear();
}

bool TTcpClient::SendAll(const char *data, qsizetype count)
{
    QDeadlineTimer deadline(Clock().RealWaitMs(ReadTimeout));
    qsizetype done = 0;
    while (done < count) {
        // Sending shares one ReadTimeout deadline across the whole buffer; MSG_NOSIGNAL turns a
        // send to a closed peer into an EPIPE error instead of a SIGPIPE signal.
        const ssize_t n = ::send(FSocket, data + done, size_t(count - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR) && waitFor(FSocket, POLLOUT, deadline))
            continue;
        return false;
    }
    return true;
}

bool TTcpClient::Write(const void *buffer, int32_t count)
{
    if (FSocket < 0)
        return false;
    FOut.append(static_cast<const char *>(buffer), count);
    // True while the bytes only sit in FOut; with a threshold of 1024, three 400-byte writes send
    // all 1200 on the third.
    if (FOut.size() >= FThreshold)
        return FlushOutput();
    return true;
}

bool TTcpClient::FlushOutput()
{
    if (FSocket < 0)
        return false;
    if (FOut.isEmpty())
        return true;
    const bool ok = SendAll(FOut.constData(), FOut.size());
    // FOut is emptied even after a failed send, so those bytes are never sent again.
    FOut.clear();
    return ok;
}

int TTcpClient::ReceiveSome()
{
    char chunk[4096];
    const ssize_t n = ::recv(FSocket, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
        FIn.append(chunk, n);
        return int(n);
    }
    // Nothing yet gives 0; a return of 0 from recv or another error closes the socket, while bytes
    // already in FIn stay readable.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    // The peer closed (what it sent has been read) or the connection failed.
    ::close(FSocket);
    FSocket = -1;
    return -1;
}

void TTcpClient::Poll()
{
    // Bounded, so a peer that never stops sending cannot fill memory.
    while (FSocket >= 0 && FIn.size() < 65536 && ReceiveSome() > 0) {
    }
}

int32_t TTcpClient::Read(void *buffer, int32_t count)
{
    // Waits only when nothing is buffered; with bytes in FIn it returns at once, possibly fewer
    // than count, and after a close or time-out it returns 0.
    if (FIn.isEmpty() && FSocket >= 0) {
        QDeadlineTimer deadline(Clock().RealWaitMs(ReadTimeout));
        while (ReceiveSome() == 0) {
            if (!waitFor(FSocket, POLLIN, deadline)) {
                Clock().WaitExpired(ReadTimeout);
                break;
            }
        }
    }
    const int32_t n = int32_t(std::min<qsizetype>(count, FIn.size()));
    std::memcpy(buffer, FIn.constData(), size_t(n));
    FIn.remove(0, n);
    return n;
}
