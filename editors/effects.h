#pragma once
// The preview's effect renderers: one timer step of an enter or exit effect
// brings the frame picture S into the work bitmap W (the picture on the
// task's area), and Twinkle and Flash act on W during a frame's pause.
//
// Bitmaps are Format_RGB32. Every rectangle is clipped to its bitmap; a part
// of a source rectangle that lies outside S reads as black (a scrolling text
// travels past its page into the gap). Each preview has its own state, the
// random permutation included, so previews never share a buffer.
#include "foundation/rdffile.h"

#include <QImage>
#include <array>
#include <cstdint>

class QRandomGenerator;

// Effect codes as the running description stores them.
enum TEffectCode : uint8_t {
    ecNone = 0,
    ecAsMethodIn = 1,
    ecAuto = 2,
    ecImmediate = 3,
    ecSlide = 4,
    ecCover = 5,
    ecRoll = 6,
    ecInterlacedSlide = 7,
    ecInterlacedRoll = 8,
    ecShutter = 9,
    ecJump = 10,
    ecSnow = 11,
    ecRandom = 12,
    ecShoot = 13,
    ecExplode = 14,
    ecTwinkle = 15,
    ecFlash = 16,
    ecPacMan = 17,
    ecWave = 20,
};

// Directions of Slide, Cover and Roll.
enum TEffectDirection : uint8_t {
    edLeft = 0,
    edRight = 1,
    edUp = 2,
    edDown = 3,
    edFromCentre = 4,
    edToCentre = 5,
};

// What a renderer keeps between the steps of one effect.
struct TEffectState {
    int32_t StepCounter = 0;  // -1 once the effect is complete
    int32_t SubStep = -1;     // inner counter of Snow, Jump and Shoot
    int32_t EffectPos = 0;    // Snow: settled row; Jump, Shoot: distance travelled
    int32_t EffectCountdown = 0;
    int32_t WaveSpan = 0;
    QImage WavePattern;
    std::array<int32_t, 128> EffectBuffer{};  // the random permutation in use
    // The travel of a text scrolling left or up (its running page size).
    int32_t RunningPageWidth = 0;
    int32_t RunningPageHeight = 0;
    // A text scrolling left: W keeps the task's content width while S, its
    // running page, may be longer (0: S's width).
    int32_t WindowWidth = 0;
    // What Twinkle shows instead of W.
    QImage Masked;

    // A phase begins: c = 0 and the inner counters start afresh.
    void Reset()
    {
        StepCounter = 0;
        SubStep = -1;
    }
    bool Finished() const { return StepCounter < 0; }
};

// What one step leaves on the task's content area.
enum class TEffectShow {
    Window,  // W
    Masked,  // TEffectState::Masked (Twinkle)
    Black,   // nothing lit (the dark half of Flash)
};

struct TEffectResult {
    int Interval = 10;  // ms until the next step
    TEffectShow Show = TEffectShow::Window;
};

// buffer[0 .. n-1] := a random permutation of 0 .. n-1, ranking n random
// numbers below 2^31 - 1 (of equal numbers the later one ranks higher).
void RandomPermutation(int32_t *buffer, int n, QRandomGenerator &random);

// One step of the effect of method (never Auto) from W towards S; sourceKind
// is the task's (scrolling texts travel their running page size). Codes
// without a renderer of their own show S at once.
TEffectResult RunEffectStep(TEffectState &state, QImage &window, const QImage &source, const TRdfMethod &method,
                            uint16_t sourceKind, QRandomGenerator &random);

// One step of a pause with Twinkle or Flash; speed is the frame's enter
// speed code, pause its pause in ms (-1: the frame stays, and the effect
// blinks for ever).
TEffectResult TwinkleStep(TEffectState &state, const QImage &window, uint8_t speed, int32_t pause);
TEffectResult FlashStep(TEffectState &state, uint8_t speed, int32_t pause);
