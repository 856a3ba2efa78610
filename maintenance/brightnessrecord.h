#pragma once
// The sign's brightness record ("$BRIGHT$"): the manual, automatic and
// scheduled brightness the sign runs with, and the luminance of its full
// level. Only the fields the brightness dialog shows are read.
#include <QByteArray>
#include <QTime>
#include <cstdint>
#include <optional>

struct TBrightnessRecord {
    static constexpr int Size = 159;
    // Mode byte value of the scheduled automatic brightness.
    static constexpr uint8_t ScheduledMode = 3;

    bool Manual = false;  // when the mode is not scheduled: manual, else automatic
    uint8_t ManualLevel = 0;
    uint8_t AutoMin = 0;
    uint8_t AutoMax = 0;
    uint16_t Scale = 0;  // cd/m2 of the full level
    uint8_t Mode = 0;
    // Range 1 of the scheduled brightness; range 2 is the rest of the day.
    // A time the sign holds beyond the day's last minute is not set.
    std::optional<QTime> Range1Start;
    std::optional<QTime> Range1End;
    uint8_t Range1Min = 0;
    uint8_t Range1Max = 0;
    uint8_t Range2Min = 0;
    uint8_t Range2Max = 0;

    bool Scheduled() const { return Mode == ScheduledMode; }
};

// The record's fields; none when fewer than 159 bytes came, since the rest
// would be bytes the sign never sent.
std::optional<TBrightnessRecord> ParseBrightnessRecord(const QByteArray &bytes);

// The luminance in cd/m2 shown for level (0-255): (level + 1) x scale div 256.
int BrightnessLuminance(int level, int scale);
