#include "foundation/crc.h"

void TCRC16::Update(const void *buffer, int32_t length)
{
    const auto *p = static_cast<const uint8_t *>(buffer);
    for (int32_t i = 0; i < length; ++i) {
        uint8_t b = p[i];
        for (int bit = 0; bit < 8; ++bit) {
            if ((FRegister ^ b) & 1)
                FRegister = uint16_t((FRegister >> 1) ^ 0x8408);
            else
                FRegister = uint16_t(FRegister >> 1);
            b >>= 1;
        }
    }
}

void TCRC32::Update(const void *buffer, int32_t length)
{
    const auto *p = static_cast<const uint8_t *>(buffer);
    for (int32_t i = 0; i < length; ++i) {
        uint8_t b = p[i];
        for (int bit = 0; bit < 8; ++bit) {
            if ((FRegister ^ b) & 1)
                FRegister = (FRegister >> 1) ^ 0xEDB88320u;
            else
                FRegister >>= 1;
            b >>= 1;
        }
    }
}
