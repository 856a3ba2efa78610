#pragma once
// Listening sockets on 127.0.0.1 for the simulated peers and the port fixtures.
#include <cstdint>

namespace sim {

// A socket listening on 127.0.0.1 at port wanted, or at a port the system
// picks when wanted is 0; the port is stored in port; -1 when it cannot be set up.
int ListenLoopback(uint16_t &port, int backlog = 4, uint16_t wanted = 0);

// The next connection on a listening socket, waiting at most ms; -1: none yet.
int AcceptWithin(int listenFd, int ms);

}  // namespace sim
