#pragma once
// The in-memory link: a TCommunication whose medium is a simulated sign
// driven in the same thread. What the link writes reaches the sign at once;
// the sign's answers become readable after their delay on the program's clock
// (install a TVirtualClock and nothing ever really waits). An empty medium is
// a read time-out, after the sign had one chance to resend what waits for
// its ACK. A drain takes the time a serial line's drain takes: the last quiet
// read time-out and whatever still arrives before it; a link that drains as a
// network link does waits only when the link layer expects a late answer and
// otherwise leaves what has come. Each link is a new connection: a sign whose
// connection dropped hears the next link again.
#include "signlink/comm.h"
#include "signlink/signjob.h"
#include "tests/support/sim/simsign.h"

#include <deque>
#include <functional>

namespace sim {

class TSimMemoryLink : public TCommunication {
public:
    explicit TSimMemoryLink(TSimSign &sign) : FSign(sign) { FSign.Connect(); }
    ~TSimMemoryLink() override { Close(); }

    // Every byte the link wrote, in order.
    QByteArray Sent;
    // Line pacing: time one byte takes on the wire, and the sign's answer delay.
    int64_t ByteTimeNs = 0;
    int64_t TurnaroundMs = 0;
    // How long the sign waits before it resends an unacknowledged frame.
    int64_t ResendMs = 300;
    // A relay in front of the sign (a network-to-serial box) that hands on
    // the sign's answers one byte at a time, this many ms apart (0: whole).
    int64_t AnswerByteMs = 0;
    // Drains as the TCP, GPRS and JTAG links do instead of as a serial line.
    bool NetworkDrain = false;
    int ReadTimeouts = 0;
    // Called at every read time-out (tests cancel from here).
    std::function<void()> OnTimeout;

    void Read(void *buffer, int32_t count) override;
    void Write(const void *buffer, int32_t count) override;
    void Purge(uint32_t flags) override;

private:
    struct TChunk {
        QByteArray Bytes;
        int64_t At;
    };
    void Collect();
    void Pace(int64_t bytes);
    bool WaitForBytes();
    TSimSign &FSign;
    std::deque<TChunk> FIn;
    int64_t FPacingNs = 0;
    // When the relay has handed on the last answer byte.
    int64_t FRelayFreeAt = 0;
};

// Link services whose every link is a new in-memory link to sign at address.
inline TLinkServices MemoryLinkServices(TSimSign &sign, int32_t address = 1)
{
    TLinkServices services;
    services.CreateCommunication = [&sign, address](const TCommSign *) -> std::unique_ptr<TCommunication> {
        auto link = std::make_unique<TSimMemoryLink>(sign);
        link->Address = address;
        return link;
    };
    return services;
}

}  // namespace sim
