#pragma once
// The settings the link layer reads, as the link tests and benchmarks set them.

namespace sim {

// Stores the protocol version the link layer reads, with the software version
// beside it.
void setProtocol(int version);

}  // namespace sim
