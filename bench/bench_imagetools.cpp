// The image window's flood fill and its full repaint at 1:8, on a 1024 x 256
// picture, each against QImage's own operation on the same data: the fill
// against QImage::fill (one plain pass over every pixel), the repaint against
// QImage::scaled to the same magnified size without smoothing. Prints the
// times and the ratio ours / Qt (above 1: ours is slower).
#include "editors/imagetools.h"
#include "editors/widgets/imageview.h"

#include "bench/benchsupport.h"

#include <QImage>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr int Width = 1024, Height = 256, Zoom = 6;

// Black with blue walls that leave gaps, so the fill winds through rows
// and columns like the inside of drawn shapes.
const QImage &Picture()
{
    static const QImage img = [] {
        QImage b(Width, Height, QImage::Format_RGB32);
        b.fill(0xFF000000u);
        for (int x = 16; x < Width; x += 16)
            for (int y = 0; y < Height; ++y)
                if ((y / 32 + x / 16) % 3 != 0)
                    b.setPixel(x, y, 0xFF0000FFu);
        for (int y = 24; y < Height; y += 24)
            for (int x = 0; x < Width; ++x)
                if ((x / 40 + y / 24) % 4 != 0)
                    b.setPixel(x, y, 0xFF0000FFu);
        return b;
    }();
    return img;
}

void BM_FloodFill(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QImage img = Picture().copy();
        state.ResumeTiming();
        FloodFill(img, 1, 1, 0xFFFF0000u);
        benchmark::DoNotOptimize(img.constBits());
    }
}

void BM_Qt_Fill(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QImage img = Picture().copy();
        state.ResumeTiming();
        img.fill(0xFFFF0000u);
        benchmark::DoNotOptimize(img.constBits());
    }
}

const QSize Box(ImageToScreen(Width, Zoom) + 12, ImageToScreen(Height, Zoom) + 12);

void BM_Repaint(benchmark::State &state)
{
    QImage buffer(Box, QImage::Format_RGB32);
    for (auto _ : state) {
        PaintImageView(buffer, QRect(QPoint(0, 0), Box), Box, Picture(), Zoom, true);
        benchmark::DoNotOptimize(buffer.constBits());
    }
}

void BM_Qt_Scaled(benchmark::State &state)
{
    for (auto _ : state) {
        QImage big = Picture().scaled(ImageToScreen(Width, Zoom), ImageToScreen(Height, Zoom), Qt::IgnoreAspectRatio,
                                      Qt::FastTransformation);
        benchmark::DoNotOptimize(big.constBits());
    }
}

BENCHMARK(BM_FloodFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Qt_Fill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Qt_Scaled)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    TRatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);
    const char *pairs[][3] = {
        {"BM_FloodFill", "BM_Qt_Fill", "flood fill vs QImage::fill"},
        {"BM_Repaint", "BM_Qt_Scaled", "repaint at 1:8 (grid) vs QImage::scaled"},
    };
    std::printf("\n%-44s %10s %10s %8s\n", "1024 x 256 picture", "ours ms", "Qt ms", "ratio");
    for (const auto &p : pairs) {
        const double ours = reporter.SecondsOf(p[0]), ref = reporter.SecondsOf(p[1]);
        if (ours > 0 && ref > 0)
            std::printf("%-44s %10.3f %10.3f %8.2f\n", p[2], ours * 1e3, ref * 1e3, ours / ref);
    }
    const double repaint = reporter.SecondsOf("BM_Repaint");
    if (repaint > 0)
        std::printf("repaint at 1:8 in %.1f%% of a 60 Hz frame\n", repaint * 1e3 / (1000.0 / 60) * 100);
    return 0;
}
