#pragma once
// CRC-16/X-25 (link frames), computed bit by bit, and CRC-32 (zlib/PNG),
// computed by zlib: every PNG chunk is checked, so its speed is the reader's.
#include <cstdint>

class TCRC16 {
public:
    TCRC16() { Reset(); }
    void Reset() { FRegister = 0xFFFF; }
    void Update(const void *buffer, int32_t length);
    uint16_t Value() const { return uint16_t(~FRegister); }

private:
    uint16_t FRegister;
};

class TCRC32 {
public:
    TCRC32() { Reset(); }
    void Reset() { FRegister = 0xFFFFFFFFu; }
    void Update(const void *buffer, int32_t length);
    uint32_t Value() const { return ~FRegister; }

private:
    uint32_t FRegister;
};
