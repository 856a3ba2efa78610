#pragma once
// A simulated sign with the request server that answers for it: what a job
// sends lands in the server's store, the fixture the job tests share.
#include "tests/support/sim/simrequests.h"
#include "tests/support/sim/simsign.h"

namespace sim {

struct TServedSign {
    explicit TServedSign(int version = 3) : sign(version), server(sign) {}
    TSimSign sign;
    TSimRequestServer server;
};

}  // namespace sim
