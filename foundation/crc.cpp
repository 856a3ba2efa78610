#include "foundation/crc.h"

namespace {

// Both checks are reflected CRCs fed low bit first; they differ only in the
// register's width and polynomial.
template <typename TRegister>
TRegister UpdateReflected(TRegister reg, TRegister poly, const void *buffer, int32_t length)
{
    const auto *p = static_cast<const uint8_t *>(buffer);
    for (int32_t i = 0; i < length; ++i) {
        uint8_t b = p[i];
        for (int bit = 0; bit < 8; ++bit) {
            if ((reg ^ b) & 1)
                reg = TRegister((reg >> 1) ^ poly);
            else
                reg = TRegister(reg >> 1);
            b >>= 1;
        }
    }
    return reg;
}

} // namespace

void TCRC16::Update(const void *buffer, int32_t length)
{
    FRegister = UpdateReflected<uint16_t>(FRegister, 0x8408, buffer, length);
}

void TCRC32::Update(const void *buffer, int32_t length)
{
    FRegister = UpdateReflected<uint32_t>(FRegister, 0xEDB88320u, buffer, length);
}
