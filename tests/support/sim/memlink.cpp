#include "tests/support/sim/memlink.h"

#include "foundation/kqexception.h"
#include "platform/clock.h"

#include <cstring>

namespace sim {

void TSimMemoryLink::Pace(int64_t bytes)
{
    FPacingNs += bytes * ByteTimeNs;
    const int64_t ms = FPacingNs / 1000000;
    if (ms > 0) {
        Clock().Sleep(ms);
        FPacingNs -= ms * 1000000;
    }
}

void TSimMemoryLink::Collect()
{
    const int64_t now = Clock().NowMs();
    for (TSimOutput &out : FSign.TakeOutput()) {
        const int64_t wire = (int64_t(out.Bytes.size()) * ByteTimeNs) / 1000000;
        FIn.push_back({out.Bytes, now + TurnaroundMs + out.DelayMs + wire});
    }
}

void TSimMemoryLink::Write(const void *buffer, int32_t count)
{
    if (!IsOpen())
        throw EKqappException(EKqappException::ecPortNotOpen);
    CheckUserBreak();
    const QByteArray bytes(static_cast<const char *>(buffer), count);
    Sent.append(bytes);
    Pace(count);
    FSign.Feed(bytes);
    Collect();
}

// Waits (on the clock) until the first chunk is readable; false on a time-out.
bool TSimMemoryLink::WaitForBytes()
{
    Collect();
    const int64_t start = Clock().NowMs();
    const int64_t deadline = start + Timeout;
    bool resent = false;
    for (;;) {
        const int64_t now = Clock().NowMs();
        if (!FIn.empty()) {
            if (FIn.front().At <= now)
                return true;
            if (FIn.front().At <= deadline) {
                Clock().Sleep(FIn.front().At - now);
                return true;
            }
        }
        // Nothing in time: give the sign its resend, once per wait.
        if (!resent && start + ResendMs < deadline && FSign.HasPending()) {
            resent = true;
            if (start + ResendMs > now)
                Clock().Sleep(start + ResendMs - now);
            FSign.Idle();
            Collect();
            continue;
        }
        if (deadline > now)
            Clock().Sleep(deadline - now);
        return false;
    }
}

void TSimMemoryLink::Read(void *buffer, int32_t count)
{
    if (!IsOpen())
        throw EKqappException(EKqappException::ecPortNotOpen);
    auto *out = static_cast<uint8_t *>(buffer);
    int32_t done = 0;
    while (done < count) {
        CheckUserBreak();
        if (!WaitForBytes()) {
            ++ReadTimeouts;
            if (OnTimeout)
                OnTimeout();
            throw EKqappException(EKqappException::ecTimeout);
        }
        TChunk &chunk = FIn.front();
        const int32_t n = std::min<int32_t>(count - done, int32_t(chunk.Bytes.size()));
        std::memcpy(out + done, chunk.Bytes.constData(), n);
        chunk.Bytes.remove(0, n);
        if (chunk.Bytes.isEmpty())
            FIn.pop_front();
        done += n;
    }
}

void TSimMemoryLink::Purge(uint32_t flags)
{
    if (flags & (PurgeRxAbort | PurgeRxClear))
        FIn.clear();
    TCommunication::Purge(flags);
    if (!(flags & PurgeDrain))
        return;
    // As the transports drain: read and drop until nothing has come for one
    // short read time-out (a byte's time and the quiet time), which that
    // last empty read waits out.
    const int64_t quiet = DrainQuietMs + (ByteTimeNs + 999999) / 1000000;
    for (int64_t dropped = 0; dropped < 65536;) {
        CheckUserBreak();
        Collect();
        const int64_t now = Clock().NowMs();
        if (FIn.empty() || FIn.front().At > now + quiet) {
            Clock().Sleep(quiet);
            return;
        }
        if (FIn.front().At > now)
            Clock().Sleep(FIn.front().At - now);
        dropped += FIn.front().Bytes.size();
        FIn.pop_front();
    }
}

}  // namespace sim
