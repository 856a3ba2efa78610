/*
 * Creates listening IPv4 TCP sockets on the loopback address and accepts connections on them with
 * a time limit, using plain POSIX calls; every descriptor is opened close-on-exec.
 */
#include "tests/support/sim/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

int ListenLoopback(uint16_t &port, int backlog, uint16_t wanted)
{
    port = 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // SO_REUSEADDR lets a fixed port be bound again while earlier connections on it linger in
    // TIME_WAIT.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(wanted);
    socklen_t len = sizeof a;
    // getsockname reads back the port that the system chose when wanted is 0.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

int AcceptWithin(int listenFd, int ms)
{
    pollfd p{listenFd, POLLIN, 0};
    // poll returns zero on a time-out and a negative value on an error; both give -1.
    if (::poll(&p, 1, ms) <= 0)
        return -1;
    return ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
}

}  // namespace sim
