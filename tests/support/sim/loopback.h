#pragma once
// Listening sockets on 127.0.0.1 for the simulated peers and the port fixtures.
#include <cstdint>

namespace sim {

// A socket listening on 127.0.0.1 at a port the system picks, stored in port;
// -1 when it cannot be set up.
int ListenLoopback(uint16_t &port, int backlog = 4);

// The next connection on a listening socket, waiting at most ms; -1: none yet.
int AcceptWithin(int listenFd, int ms);

}  // namespace sim
