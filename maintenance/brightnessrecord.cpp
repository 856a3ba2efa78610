/*
 * Picks the brightness dialog's fields out of fixed offsets in a raw record and turns a level into
 * luminance.
 */
#include "maintenance/brightnessrecord.h"

#include "foundation/kqstream.h"

namespace {

std::optional<QTime> minutesOfDay(uint32_t minutes)
{
    // 24 x 60 = 1440 minutes, so values from 1440 upward stay unset instead of wrapping into the
    // next day.
    if (minutes >= 24 * 60)
        return std::nullopt;
    return QTime(int(minutes / 60), int(minutes % 60));
}

}  // namespace

std::optional<TBrightnessRecord> ParseBrightnessRecord(const QByteArray &bytes)
{
    if (bytes.size() < TBrightnessRecord::Size)
        return std::nullopt;
    TBoundedReader in(bytes.left(TBrightnessRecord::Size));
    TBrightnessRecord r;
    in.Seek(31);
    // Only the top bit of this byte counts.
    r.Manual = (in.ReadU8() & 0x80) != 0;
    in.Seek(36);
    r.ManualLevel = in.ReadU8();
    in.Seek(48);
    r.AutoMin = in.ReadU8();
    r.AutoMax = in.ReadU8();
    in.Seek(144);
    // The scale alone is big-endian.
    const uint8_t high = in.ReadU8();
    r.Scale = uint16_t(high << 8 | in.ReadU8());
    r.Mode = in.ReadU8();
    r.Range1Start = minutesOfDay(in.ReadU32());
    r.Range1End = minutesOfDay(in.ReadU32());
    r.Range1Min = in.ReadU8();
    r.Range1Max = in.ReadU8();
    r.Range2Min = in.ReadU8();
    r.Range2Max = in.ReadU8();
    return r;
}

int BrightnessLuminance(int level, int scale)
{
    // Example: level 255 with scale 500 gives 256 x 500 / 256 = 500, and level 0 gives 500 / 256 =
    // 1 after integer division.
    return (level + 1) * scale / 256;
}
