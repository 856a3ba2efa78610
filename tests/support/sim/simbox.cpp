/*
 * Runs the box's web form on a loopback port in a background thread that accepts one connection at
 * a time and serves it until the client closes it, an error occurs or the box stops. Serve gathers
 * bytes until a whole head and its Content-Length body are in. It records the request under FLock
 * for Requests() and answers with a status line plus the confirmation or "busy", placed as
 * FConfirm says. RefuseFirst and CloseAfterAnswer are atomics a test may change while the thread
 * runs.
 */
#include "tests/support/sim/simbox.h"
#include "tests/support/sim/loopback.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

TSimNetworkBox::TSimNetworkBox(TConfirm confirm) : FConfirm(confirm)
{
    FListen = ListenLoopback(FPort);
    // The thread starts last, after FListen is set, since Run uses it at once.
    FThread = std::thread([this] { Run(); });
}

TSimNetworkBox::~TSimNetworkBox()
{
    // Run and Serve wait at most 20 ms per round and check FStop each time, so the join returns
    // soon even with a client connected.
    FStop = true;
    FThread.join();
    ::close(FListen);
}

QList<QByteArray> TSimNetworkBox::Requests() const
{
    std::lock_guard lock(FLock);
    return FRequests;
}

void TSimNetworkBox::Run()
{
    while (!FStop) {
        // A negative result means nothing was accepted; the loop goes round and tests FStop again.
        const int fd = AcceptWithin(FListen, 20);
        if (fd < 0)
            continue;
        ++FConnections;
        Serve(fd);
        ::close(fd);
    }
}

void TSimNetworkBox::Serve(int fd)
{
    QByteArray in;
    char buf[2048];
    while (!FStop) {
        // On a keep-alive connection several requests may sit in the buffer at once; each round
        // answers the first whole one before reading more.
        const qsizetype headEnd = in.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            const QByteArray head = in.left(headEnd);
            qsizetype length = 0;
            // The header match ignores case, and mid(15) skips the 15 characters of
            // "content-length:". Without the header the body length is 0.
            for (const QByteArray &line : head.split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            // Example: a head of 100 bytes with Content-Length 20 needs 124 bytes buffered before
            // the request is taken.
            if (in.size() >= headEnd + 4 + length) {
                const QByteArray request = in.left(headEnd + 4 + length);
                in.remove(0, request.size());
                QByteArray baud;
                // The baud is the text between "uart=" and the next comma, e.g. "uart=9600,8"
                // gives "9600".
                const qsizetype at = request.indexOf("uart=");
                if (at >= 0)
                    baud = request.mid(at + 5, request.indexOf(',', at) - at - 5);
                {
                    std::lock_guard lock(FLock);
                    FRequests.append(request);
                }
                // fetch_sub runs only when FConfirm is not Never and returns the value before the
                // decrement. With RefuseFirst 2, the first two requests get "busy" and the third
                // is confirmed.
                const bool confirm = FConfirm != TConfirm::Never && RefuseFirst.fetch_sub(1) <= 0;
                const QByteArray result = confirm ? "uart=" + baud + ",8,n,1 ok" : QByteArray("busy");
                QByteArray answer = "HTTP/1.1 200 OK\r\nServer: box\r\n";
                QByteArray body;
                if (FConfirm == TConfirm::InHeader)
                    answer += "X-Result: " + result + "\r\n";
                else if (FConfirm == TConfirm::InBody)
                    body = "<html><body>\r\n" + result + "\r\n</body></html>\r\n";
                // Only a body brings a Content-Length header; with InHeader or Never the answer
                // ends at the blank line.
                if (!body.isEmpty())
                    answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
                answer += "\r\n" + body;
                // A box that closes sends its end with the answer, so the
                // client never sees the one without the other.
                if (CloseAfterAnswer) {
                    int on = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
                }
                ::send(fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
                // Shutting down the write side sends the close after the corked answer. Returning
                // lets Run close the descriptor and accept the next connection.
                if (CloseAfterAnswer) {
                    ::shutdown(fd, SHUT_WR);
                    return;
                }
                continue;
            }
        }
        pollfd p{fd, POLLIN, 0};
        // A timeout or poll error goes back to the loop top, where FStop is checked.
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero means the client closed and negative an error; either ends this connection.
        if (n <= 0)
            return;
        in.append(buf, n);
        // Once more than 1 MiB is buffered, the connection is dropped.
        if (in.size() > 1 << 20)
            return;
    }
}

}  // namespace sim
