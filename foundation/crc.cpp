#include "foundation/crc.h"

#include <zlib.h>

void TCRC16::Update(const void *buffer, int32_t length)
{
    // Reflected: each byte is fed low bit first.
    const auto *p = static_cast<const uint8_t *>(buffer);
    uint16_t reg = FRegister;
    for (int32_t i = 0; i < length; ++i) {
        uint8_t b = p[i];
        for (int bit = 0; bit < 8; ++bit) {
            if ((reg ^ b) & 1)
                reg = uint16_t((reg >> 1) ^ 0x8408);
            else
                reg = uint16_t(reg >> 1);
            b >>= 1;
        }
    }
    FRegister = reg;
}

void TCRC32::Update(const void *buffer, int32_t length)
{
    // zlib takes and gives the complemented register.
    if (length > 0)
        FRegister = ~uint32_t(crc32(~FRegister, static_cast<const Bytef *>(buffer), uInt(length)));
}
