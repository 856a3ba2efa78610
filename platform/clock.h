#pragma once
// The program's one clock and sleeper. Every time-out, retry pause and poll
// interval reads the time and sleeps through Clock(), so tests can install a
// virtual clock and run minutes of retries in milliseconds.
#include <cstdint>

class TClock {
public:
    virtual ~TClock() = default;
    // Milliseconds on a monotonic scale.
    virtual int64_t NowMs() const = 0;
    virtual void Sleep(int64_t ms) = 0;
    // A blocking wait on a device or another thread for up to ms of this
    // clock's time blocks this many real milliseconds.
    virtual int64_t RealWaitMs(int64_t ms) const = 0;
    // Such a wait ran out without result: the clock's time moves on by ms.
    virtual void WaitExpired(int64_t ms) { (void)ms; }
};

// The wall clock (steady), sleeping for real.
class TRealClock : public TClock {
public:
    int64_t NowMs() const override;
    void Sleep(int64_t ms) override;
    int64_t RealWaitMs(int64_t ms) const override { return ms; }
};

// Time that moves only when someone sleeps or a wait runs out; device waits
// block 1/RealDivisor of their length (at least 1 ms). Thread-safe.
class TVirtualClock : public TClock {
public:
    explicit TVirtualClock(int64_t realDivisor = 100) : FDivisor(realDivisor) {}
    int64_t NowMs() const override;
    void Sleep(int64_t ms) override { Advance(ms); }
    int64_t RealWaitMs(int64_t ms) const override;
    void WaitExpired(int64_t ms) override { Advance(ms); }
    void Advance(int64_t ms);
    // Total time slept, for tests.
    int64_t SleptMs() const;

private:
    int64_t FDivisor;
    int64_t FNow = 0;
    int64_t FSlept = 0;
};

// The clock in use (a TRealClock unless a test installed another).
TClock &Clock();
// Installs clock (not owned); nullptr restores the real clock.
void SetClock(TClock *clock);

// Installs a clock for the life of a scope (tests).
class TScopedClock {
public:
    explicit TScopedClock(TClock &clock) { SetClock(&clock); }
    ~TScopedClock() { SetClock(nullptr); }
    TScopedClock(const TScopedClock &) = delete;
    TScopedClock &operator=(const TScopedClock &) = delete;
};
