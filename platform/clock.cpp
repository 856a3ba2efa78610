/*
 * Clock() returns whichever clock is installed in an atomic pointer, the real steady clock by
 * default. The virtual clock's current time and slept total share one mutex, so threads can read
 * and advance it together.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {
TRealClock realClock;
std::atomic<TClock *> currentClock{&realClock};
std::mutex virtualLock;
}

int64_t TRealClock::NowMs() const
{
    using namespace std::chrono;
    // The steady clock's epoch is unspecified, so values are only compared with each other.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void TRealClock::Sleep(int64_t ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t TVirtualClock::NowMs() const
{
    std::lock_guard lock(virtualLock);
    return FNow;
}

int64_t TVirtualClock::RealWaitMs(int64_t ms) const
{
    if (ms <= 0)
        return 0;
    // With divisor 100, 5000 ms waits 50 real ms and 50 ms gives 0, which is raised to 1; a
    // divisor of 0 or less waits the full length.
    const int64_t real = FDivisor > 0 ? ms / FDivisor : ms;
    return real < 1 ? 1 : real;
}

void TVirtualClock::Advance(int64_t ms)
{
    if (ms <= 0)
        return;
    std::lock_guard lock(virtualLock);
    FNow += ms;
    FSlept += ms;
}

int64_t TVirtualClock::SleptMs() const
{
    std::lock_guard lock(virtualLock);
    return FSlept;
}

TClock &Clock()
{
    return *currentClock.load();
}

void SetClock(TClock *clock)
{
    // A null pointer falls back to the real clock.
    currentClock.store(clock ? clock : &realClock);
}
