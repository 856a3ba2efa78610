// The simulated modem as a program, for trying the program by hand: it prints
// the pseudo-terminal to type as the port and answers every dial with
// "CONNECT 9600", bridging to a simulated sign, until it is interrupted.
//   simmodem [guard ms]
#include "tests/support/sim/simmodem.h"
#include "tests/support/sim/simrequests.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) { stopRequested = 1; }
}

int main(int argc, char **argv)
{
    sim::TSimSign sign(3);
    sim::TSimRequestServer server(sign);
    auto modem = sim::TSimModem::OverPty(&sign);
    if (!modem) {
        std::fprintf(stderr, "simmodem: no pseudo-terminal\n");
        return 1;
    }
    if (argc > 1)
        modem->GuardMs = std::atoll(argv[1]);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("%s\n", qPrintable(modem->DevicePath()));
    std::fflush(stdout);
    while (!stopRequested)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    modem->Stop();
    return 0;
}
