/*
 * Runs the link's traffic against a simulated sign on the program's clock. Write hands bytes to
 * the sign, and Collect turns what the sign produced into chunks stamped with the time they become
 * readable. Read takes bytes from those chunks in order through WaitForBytes, which sleeps until
 * the first chunk is due or the time-out passes, letting the sign resend once. FPacingNs and
 * FRelayFreeAt carry leftover time between calls, so pacing adds up across writes and answers.
 */
#include "tests/support/sim/memlink.h"

#include "foundation/kqexception.h"
#include "platform/clock.h"

#include <algorithm>
#include <cstring>

namespace sim {

void TSimMemoryLink::Pace(int64_t bytes)
{
    // Sub-millisecond remainders stay in FPacingNs: three writes of 400 000 ns each sleep 1 ms on
    // the third and leave 200 000 ns.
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
        // Each output becomes readable after the turnaround, its own delay and its wire time; at 1
        // 040 000 ns a byte, 10 bytes take 10 ms.
        const int64_t wire = (int64_t(out.Bytes.size()) * ByteTimeNs) / 1000000;
        const int64_t at = now + TurnaroundMs + out.DelayMs + wire;
        if (AnswerByteMs <= 0) {
            FIn.push_back({out.Bytes, at});
            continue;
        }
        for (char b : out.Bytes) {
            // Through the relay each byte waits for the one before it: with AnswerByteMs 2 and at
            // 100, three bytes arrive at 102, 104 and 106, or later while earlier answers still
            // occupy the relay.
            FRelayFreeAt = std::max(FRelayFreeAt, at) + AnswerByteMs;
            FIn.push_back({QByteArray(1, b), FRelayFreeAt});
        }
    }
}

void TSimMemoryLink::Write(const void *buffer, int32_t count)
{
    if (!IsOpen())
        throw EKqappException(EKqappException::ecPortNotOpen);
    CheckUserBreak();
    const QByteArray bytes(static_cast<const char *>(buffer), count);
    Sent.append(bytes);
    // Pacing comes before feeding, so the sign sees the bytes after their wire time has passed on
    // the clock.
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
            // A chunk due within the deadline is waited for; a chunk due later counts as nothing
            // in time.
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
        // A time-out still takes its full duration on the clock.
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
        // A read can draw from several chunks and can leave part of one for the next read.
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
    // A network drain drops only what is already readable; answers still in flight stay queued.
    if (NetworkDrain && (flags & (PurgeRxAbort | PurgeRxClear))) {
        // What has come; the rest is still on its way.
        Collect();
        while (!FIn.empty() && FIn.front().At <= Clock().NowMs())
            FIn.pop_front();
    } else if (flags & (PurgeRxAbort | PurgeRxClear)) {
        FIn.clear();
    }
    TCommunication::Purge(flags);
    // Without the drain flag nothing more is done; a network drain also stops here unless the link
    // layer expects a late answer.
    if (!(flags & PurgeDrain) || (NetworkDrain && !LateAnswerMayCome()))
        return;
    // As the transports drain: read and drop until nothing has come for one
    // short read time-out (a byte's time and the quiet time), which that
    // last empty read waits out.
    const int64_t quiet = DrainQuietMs + (ByteTimeNs + 999999) / 1000000;
    DrainInput([&](uint8_t *, int32_t) -> int32_t {
        Collect();
        const int64_t now = Clock().NowMs();
        // Sleeping the quiet time and returning 0 reports an empty read; a chunk due within the
        // quiet time is waited for and its size reported as dropped.
        if (FIn.empty() || FIn.front().At > now + quiet) {
            Clock().Sleep(quiet);
            return 0;
        }
        if (FIn.front().At > now)
            Clock().Sleep(FIn.front().At - now);
        const int32_t n = int32_t(FIn.front().Bytes.size());
        FIn.pop_front();
        return n;
    });
}

}  // namespace sim
