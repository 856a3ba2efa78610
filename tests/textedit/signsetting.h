#pragma once
// The sign's colour type and placement for one test, put back after it.
#include "foundation/common.h"

#include <cstdint>

struct TSignSetting {
    int32_t ColorType = SignColorType;
    uint8_t Rotate = SignRotate;
    TSignSetting(int32_t colorType, bool rotate)
    {
        SignColorType = colorType;
        SignRotate = rotate;
    }
    ~TSignSetting()
    {
        SignColorType = ColorType;
        SignRotate = Rotate;
    }
    TSignSetting(const TSignSetting &) = delete;
    TSignSetting &operator=(const TSignSetting &) = delete;
};
