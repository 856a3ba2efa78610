// The preview's effect renderers: every effect ends with the new picture in
// place, inside its bitmaps and in a bounded number of steps; the step counts,
// travels and intervals that the sign's effects have.
#include "editors/effects.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <set>

namespace {

// Speed codes of the levels 0, 7, 8 and 15.
constexpr uint8_t SpeedLevel0 = 15, SpeedLevel7 = 1, SpeedLevel8 = 0, SpeedLevel15 = 14;

// Builds an opaque RGB32 picture whose colours come from a generator seeded with the given seed,
// so the same seed repeats the picture. Different seeds make source and window differ almost
// everywhere, which gives the end-of-effect checks something to see.
QImage Noise(int w, int h, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, 0xFF000000u | random.bounded(0x1000000u));
    return image;
}

// Only Effect, Speed and Direction are set; every other field of TRdfMethod keeps its default.
// Left unset, the speed is level 0 and the direction is 0.
TRdfMethod Method(uint8_t effect, uint8_t speed = SpeedLevel0, uint8_t direction = 0)
{
    TRdfMethod m;
    m.Effect = effect;
    m.Speed = speed;
    m.Direction = direction;
    return m;
}

// Runs an effect to its end; the intervals of its steps.
struct TRun {
    std::vector<int> Intervals;
    QImage Window;
};

// The generator has a fixed seed, so random effects repeat from run to run. The do-while always
// runs at least one step, so a limit of 1 returns just the first interval.
TRun RunToEnd(const QImage &source, const TRdfMethod &method, QImage window = QImage(), int limit = 100000)
{
    QRandomGenerator random(7);
    TEffectState state;
    TRun run;
    // The window is taken by value, so the steps draw into run.Window and never into the caller's
    // image. A null window is replaced by noise at the source's size.
    run.Window = window.isNull() ? Noise(source.width(), source.height(), 99) : window;
    do {
        // Each step's Interval is recorded. The loop stops at the first step after which the state
        // reports Finished, or at the limit.
        run.Intervals.push_back(RunEffectStep(state, run.Window, source, method, TRdfTask::skImages, random).Interval);
    } while (!state.Finished() && int(run.Intervals.size()) < limit);
    return run;
}

// Pixels are compared without the alpha byte.
bool SamePicture(const QImage &a, const QImage &b)
{
    // A size mismatch fails at once. In CheckEffect the window starts 3 x 1 pixels larger, so a
    // pass also shows that the renderer brought it to the source's size.
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF))
                return false;
    return true;
}

// ---- Every effect, speed, direction and size ------------------------------------

// One effect at one speed, direction and size, from a window of another size
// (the renderer starts from black at S's size).
void CheckEffect(int effect, uint8_t speed, int direction, QSize size)
{
    const QImage source = Noise(size.width(), size.height(), 1);
    QRandomGenerator random(3);
    TEffectState state;
    // The window is deliberately 3 pixels wider and 1 taller than the source.
    QImage window = Noise(size.width() + 3, size.height() + 1, 2);
    const TRdfMethod method = Method(uint8_t(effect), speed, uint8_t(direction));
    int steps = 0;
    do {
        const TEffectResult result = RunEffectStep(state, window, source, method, TRdfTask::skImages, random);
        // ASSERT inside a void helper returns from CheckEffect only. The failure is still reported
        // under the caller's SCOPED_TRACE.
        ASSERT_GE(result.Interval, 1);
        ASSERT_EQ(result.Show, TEffectShow::Window);
        ++steps;
        // Jump and Shoot: a landed piece is never covered again.
        if ((effect == ecJump || effect == ecShoot) && state.StepCounter > 0) {
            for (int x = 0; x < std::min(state.StepCounter, size.width()); ++x)
                for (int y = 0; y < size.height(); ++y) {
                    // Whole pixels are compared here, alpha included, unlike SamePicture.
                    ASSERT_EQ(window.pixel(x, y), source.pixel(x, y)) << "column " << x << " step " << steps;
                }
        }
    } while (!state.Finished() && steps < 20000);
    // Finished is checked after the loop, so an effect stopped by the 20000-step cap fails here
    // instead of hanging the test.
    EXPECT_TRUE(state.Finished());
    EXPECT_TRUE(SamePicture(window, source)) << "after " << steps << " steps";
}

class EveryEffect : public ::testing::TestWithParam<int> {};

TEST_P(EveryEffect, EndsWithTheNewPictureAtEverySpeedDirectionAndSize)
{
    // Four speed codes, six directions and four sizes give 96 runs for each effect code. The 1 x 1
    // size checks that no effect needs more than one pixel.
    for (const uint8_t speed : {SpeedLevel0, SpeedLevel7, SpeedLevel8, SpeedLevel15})
        for (int direction = 0; direction < 6; ++direction)
            for (const QSize size : {QSize(1, 1), QSize(9, 3), QSize(64, 16), QSize(130, 33)}) {
                SCOPED_TRACE(testing::Message() << "speed code " << int(speed) << " direction " << direction
                                                << " size " << size.width() << "x" << size.height());
                CheckEffect(GetParam(), speed, direction, size);
            }
}

// Each listed effect code becomes its own parameterised test.
INSTANTIATE_TEST_SUITE_P(Renderers, EveryEffect,
                         ::testing::Values(0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                           21, 200));

// ---- The counts and travels of the sign's effects ----------------------------------

TEST(Effects, SlideLeftOf64PixelsTakesOnePixelStepsSlowAndEightFast)
{
    const QImage source = Noise(64, 8, 4);
    const TRun slow = RunToEnd(source, Method(ecSlide, SpeedLevel0, edLeft));
    // 64 steps of 498 ms move one pixel per step. At the fastest level, 8 steps of 20 ms cover the
    // same 64 pixels, eight per step.
    EXPECT_EQ(slow.Intervals, std::vector<int>(64, 498));
    const TRun fast = RunToEnd(source, Method(ecSlide, SpeedLevel15, edLeft));
    EXPECT_EQ(fast.Intervals, std::vector<int>(8, 20));
}

TEST(Effects, SlideFromTheCentreOf9PixelsTakesFiveStepsTheLastOnTheRightHalf)
{
    const QImage source = Noise(9, 2, 5);
    QImage window = Noise(9, 2, 6);
    QRandomGenerator random(1);
    TEffectState state;
    const TRdfMethod method = Method(ecSlide, SpeedLevel0, edFromCentre);
    // After four steps StepCounter is 4. The fifth step finishes, and the left four columns must
    // not change in it, so on a width of 9 the last step touches only columns 4 to 8.
    for (int step = 0; step < 4; ++step)
        RunEffectStep(state, window, source, method, TRdfTask::skImages, random);
    const QImage before = window.copy();
    EXPECT_EQ(state.StepCounter, 4);
    RunEffectStep(state, window, source, method, TRdfTask::skImages, random);
    EXPECT_TRUE(state.Finished());
    EXPECT_TRUE(SamePicture(before.copy(0, 0, 4, 2), window.copy(0, 0, 4, 2)));
    EXPECT_TRUE(SamePicture(window, source));
}

TEST(Effects, CoverToTheCentreUncoversColumnPairsFromTheEdges)
{
    const QImage source = Noise(8, 1, 7);
    QImage window(8, 1, QImage::Format_RGB32);
    window.fill(Qt::black);
    QRandomGenerator random(1);
    TEffectState state;
    // Step k uncovers the mirrored pair k and 7 - k, so a width of 8 takes four steps.
    const std::pair<int, int> expected[] = {{0, 7}, {1, 6}, {2, 5}, {3, 4}};
    for (const auto &[a, b] : expected) {
        RunEffectStep(state, window, source, Method(ecCover, SpeedLevel0, edToCentre), TRdfTask::skImages, random);
        EXPECT_EQ(window.pixel(a, 0), source.pixel(a, 0));
        EXPECT_EQ(window.pixel(b, 0), source.pixel(b, 0));
        // The window starts black, so a column between the pair must still be black while the gap
        // is wider than 2. For example, after the pair (2, 5), column 3 is still dark; the last
        // pair (3, 4) has no gap.
        if (b - a > 2) {
            EXPECT_EQ(window.pixel(a + 1, 0) & 0xFFFFFF, 0u);
        }
    }
    EXPECT_TRUE(state.Finished());
}

TEST(Effects, RollUpMovesFourPixelsAStepAndRollLeftEight)
{
    const QImage source = Noise(64, 32, 8);
    // 32 rows in 8 steps is 4 pixels a step upward; 64 columns in 8 steps is 8 pixels a step
    // leftward. The first interval at level 0 is 500.
    EXPECT_EQ(RunToEnd(source, Method(ecRoll, SpeedLevel0, edUp)).Intervals.size(), 8u);
    EXPECT_EQ(RunToEnd(source, Method(ecRoll, SpeedLevel0, edLeft)).Intervals.size(), 8u);
    EXPECT_EQ(RunToEnd(source, Method(ecRoll, SpeedLevel0, edLeft)).Intervals.front(), 500);
}

TEST(Effects, ScrollingTextTravelsItsRunningPageSize)
{
    const QImage source = Noise(32, 8, 9);
    QRandomGenerator random(1);
    for (const auto &[kind, direction] : {std::pair{TRdfTask::skTextLeft, edLeft}, {TRdfTask::skTextUp, edUp}}) {
        TEffectState state;
        // The running page size is set on the state before the first step. The step counts then
        // follow it (100 across, 20 up), not the 32 x 8 source.
        state.RunningPageWidth = 100;
        state.RunningPageHeight = 20;
        QImage window = source.copy();
        int steps = 0;
        while (!state.Finished() && steps < 1000) {
            RunEffectStep(state, window, source, Method(ecSlide, SpeedLevel0, direction), kind, random);
            ++steps;
        }
        EXPECT_EQ(steps, kind == TRdfTask::skTextLeft ? 100 : 20);
    }
}

TEST(Effects, RandomCopiesRedAndGreenFirstAndTheRestAtTheEnd)
{
    // A pure blue source over a yellow window: the red and green bytes come
    // over step by step, the blue bytes only with the last step.
    QImage source(16, 16, QImage::Format_RGB32);
    source.fill(QColor(0, 0, 255));
    QImage window(16, 16, QImage::Format_RGB32);
    window.fill(QColor(255, 255, 0));
    QRandomGenerator random(11);
    TEffectState state;
    // 127 steps of 50 ms each. The next step, the 128th, is expected to finish and bring over the
    // blue bytes.
    for (int step = 0; step < 127; ++step)
        EXPECT_EQ(RunEffectStep(state, window, source, Method(ecRandom), TRdfTask::skImages, random).Interval, 50);
    int done = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const QRgb p = window.pixel(x, y);
            done += qRed(p) == 0 && qGreen(p) == 0;
            // The yellow window has no blue, and blue arrives only with the last step, so every
            // blue byte is still 0 here.
            EXPECT_EQ(qBlue(p), 0) << x << "," << y;
        }
    // A 16 x 16 picture holds four 8 x 8 cells, so 252 of its 256 pixels are done.
    EXPECT_EQ(done, 256 - 4);  // one pixel of each 8 x 8 cell still has its red byte
    RunEffectStep(state, window, source, Method(ecRandom), TRdfTask::skImages, random);
    EXPECT_TRUE(state.Finished());
    EXPECT_TRUE(SamePicture(window, source));
}

TEST(Effects, ExplodeEndsAfter69StepsWhateverTheSize)
{
    // From 1 x 1 up to 300 x 70, the step count stays at 69.
    for (const QSize size : {QSize(1, 1), QSize(128, 32), QSize(300, 70)})
        EXPECT_EQ(RunToEnd(Noise(size.width(), size.height(), 12), Method(ecExplode)).Intervals.size(), 69u);
}

TEST(Effects, WaveOver100PixelsEndsAfter60Steps)
{
    const TRun run = RunToEnd(Noise(100, 40, 13), Method(ecWave));
    // Sixty steps of 10 ms each for a 100-pixel width.
    EXPECT_EQ(run.Intervals, std::vector<int>(60, 10));
}

TEST(Effects, FirstIntervalOfEachEffectAtTheSlowestAndFastestLevel)
{
    struct TCase {
        uint8_t Effect;
        int Slow, Fast;
    };
    const TCase cases[] = {
        {ecSlide, 498, 20}, {ecCover, 196, 20}, {ecRoll, 500, 23},  {ecInterlacedSlide, 498, 20},
        {ecInterlacedRoll, 500, 23}, {ecShutter, 196, 20}, {ecJump, 52, 13}, {ecRandom, 50, 3},
        {ecShoot, 26, 7}, {ecExplode, 57, 11}, {ecPacMan, 105, 11}, {ecWave, 10, 10}, {ecImmediate, 10, 10},
    };
    const QImage source = Noise(64, 32, 14);
    for (const TCase &c : cases) {
        // The empty window makes RunToEnd build a noise window, and the limit of 1 runs only the
        // first step.
        EXPECT_EQ(RunToEnd(source, Method(c.Effect, SpeedLevel0), {}, 1).Intervals[0], c.Slow) << int(c.Effect);
        EXPECT_EQ(RunToEnd(source, Method(c.Effect, SpeedLevel15), {}, 1).Intervals[0], c.Fast) << int(c.Effect);
    }
}

TEST(Effects, SnowHurriesWhileNothingFallsAndSlowsOnceFlakesShow)
{
    // The lower half white, the upper half black: its flakes fall unseen.
    QImage source(16, 20, QImage::Format_RGB32);
    source.fill(Qt::black);
    for (int y = 10; y < 20; ++y)
        for (int x = 0; x < 16; ++x)
            source.setPixel(x, y, 0xFFFFFFFFu);
    const TRun run = RunToEnd(source, Method(ecSnow, SpeedLevel0));
    // One step per pixel: 16 x 20 gives 320 steps. Only two interval values, 1 and 105, may appear
    // among them.
    EXPECT_EQ(run.Intervals.size(), 16u * 20u);
    EXPECT_EQ(std::set<int>(run.Intervals.begin(), run.Intervals.end()), (std::set<int>{1, 105}));
    EXPECT_EQ(run.Intervals.front(), 105);  // the first flake is at the top
}

// ---- The pause effects ---------------------------------------------------------------

TEST(Effects, FlashOf3000MsAtTheSlowestLevelBlinksThreeTimes)
{
    TEffectState state;
    std::vector<TEffectShow> shown;
    while (!state.Finished() && shown.size() < 100) {
        // Each step lasts 498 ms. Six steps (2988 ms) fit the 3000 ms pause, alternating the
        // window and black, which makes three blinks.
        const TEffectResult result = FlashStep(state, SpeedLevel0, 3000);
        EXPECT_EQ(result.Interval, 498);
        shown.push_back(result.Show);
    }
    using S = TEffectShow;
    EXPECT_EQ(shown, (std::vector<S>{S::Window, S::Black, S::Window, S::Black, S::Window, S::Black}));
}

TEST(Effects, TwinkleMovesADiagonalGridOfDarkPixelsForThePause)
{
    QImage window(16, 3, QImage::Format_RGB32);
    window.fill(Qt::white);
    TEffectState state;
    int steps = 0;
    while (!state.Finished() && steps < 1000) {
        const int c = state.StepCounter;
        const TEffectResult result = TwinkleStep(state, window, SpeedLevel0, 3000);
        EXPECT_EQ(result.Interval, 26);
        EXPECT_EQ(result.Show, TEffectShow::Masked);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(state.Masked.pixel(x, y) & 0xFFFFFF, x % 8 == ((c - y) % 8 + 8) % 8 ? 0u : 0xFFFFFFu);
        ++steps;
    }
    // The pause is rounded up to whole steps: (3000 + 25) / 26 = 116 steps of 26 ms, 3016 ms in
    // all.
    EXPECT_EQ(steps, (3000 + 25) / 26);
    EXPECT_EQ(window.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);  // W itself stays whole
}

TEST(Effects, AnEndlessPauseKeepsFlashAndTwinkleAlive)
{
    QImage window(8, 1, QImage::Format_RGB32);
    window.fill(Qt::white);
    TEffectState flash, twinkle;
    std::set<TEffectShow> flashShows;
    std::set<int> darkColumns;
    for (int i = 0; i < 40; ++i) {
        // A pause of -1 never ends. After 40 steps, flash must have shown two kinds of picture,
        // and twinkle's dark pixel must have passed through all 8 columns.
        flashShows.insert(FlashStep(flash, SpeedLevel15, -1).Show);
        TwinkleStep(twinkle, window, SpeedLevel15, -1);
        for (int x = 0; x < 8; ++x)
            if ((twinkle.Masked.pixel(x, 0) & 0xFFFFFF) == 0)
                darkColumns.insert(x);
        ASSERT_FALSE(flash.Finished());
        ASSERT_FALSE(twinkle.Finished());
    }
    EXPECT_EQ(flashShows.size(), 2u);
    EXPECT_EQ(darkColumns.size(), 8u);
}

// ---- The random order -----------------------------------------------------------------

TEST(Effects, RandomPermutationIsAPermutationRepeatedBySeed)
{
    for (const int n : {1, 16, 64, 128}) {
        std::vector<int32_t> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
        QRandomGenerator first(42), second(42);
        // Two generators with the same seed must give the same order. Sorting the result must give
        // exactly 0..n-1, with n = 1 included.
        RandomPermutation(a.data(), n, first);
        RandomPermutation(b.data(), n, second);
        EXPECT_EQ(a, b);
        std::vector<int32_t> sorted = a;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(sorted[size_t(i)], i);
    }
}

TEST(Effects, RandomPermutationRanksTheDrawnNumbers)
{
    // The same draws, ranked by hand: equal numbers rank the later one higher.
    QRandomGenerator draws(5), generator(5);
    std::vector<uint32_t> r(32);
    for (uint32_t &v : r)
        v = draws.bounded(0x7FFFFFFFu);
    std::vector<int32_t> buffer(32);
    RandomPermutation(buffer.data(), 32, generator);
    for (size_t i = 0; i < r.size(); ++i) {
        int rank = 0;
        for (size_t j = 0; j < r.size(); ++j)
            rank += j != i && (r[i] > r[j] || (r[i] == r[j] && i > j));
        EXPECT_EQ(buffer[i], rank);
    }
}

} // namespace
