// The image window's flood fill and its full repaint at 1:8, on a 1024 x 256
// picture, each against QImage's own operation on the same data: the fill
// against QImage::fill (one plain pass over every pixel), the repaint against
// QImage::scaled to the same magnified size without smoothing. Prints the
// times and the ratio ours / Qt (above 1: ours is slower).
#include "editors/imagetools.h"
#include "editors/widgets/imageview.h"

#include "bench/benchsupport.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr int Width = 1024, Height = 256, Zoom = 6;

// Black with outlines of rectangles, ellipses and lines in blue, like the
// shapes and letters of a sign picture; the fill winds round all of them.
const QImage &Picture()
{
    static const QImage img = [] {
        QImage b(Width, Height, QImage::Format_RGB32);
        b.fill(0xFF000000u);
        QPainter p(&b);
        p.setPen(QColor(0, 0, 255));
        uint32_t seed = 1;
        const auto next = [&seed](int range) {
            seed = seed * 1103515245u + 12345u;
            return int((seed >> 16) % uint32_t(range));
        };
        for (int i = 0; i < 120; ++i) {
            const QRect r(next(Width - 40) + 1, next(Height - 40) + 1, next(60) + 4, next(36) + 4);
            switch (i % 3) {
            case 0: p.drawRect(r); break;
            case 1: p.drawEllipse(r); break;
            default: p.drawLine(r.topLeft(), r.bottomRight()); break;
            }
        }
        p.end();
        b.setPixel(0, 0, 0xFF000000u);
        return b;
    }();
    return img;
}

// Each run fills the region with the other colour, so every run fills the
// same pixels.
void BM_FloodFill(benchmark::State &state)
{
    QImage img = Picture().copy();
    bool red = false;
    for (auto _ : state) {
        red = !red;
        FloodFill(img, 0, 0, red ? 0xFFFF0000u : 0xFF000000u);
        benchmark::DoNotOptimize(img.constBits());
    }
}

void BM_Qt_Fill(benchmark::State &state)
{
    QImage img = Picture().copy();
    bool red = false;
    for (auto _ : state) {
        red = !red;
        img.fill(red ? 0xFFFF0000u : 0xFF000000u);
        benchmark::DoNotOptimize(img.constBits());
    }
}

// The same colour change as a plain pass over every row, without looking
// for the region: the floor a fill cannot go below.
void BM_PlainScanlinePass(benchmark::State &state)
{
    QImage img = Picture().copy();
    bool red = false;
    for (auto _ : state) {
        red = !red;
        const QRgb from = red ? 0xFF000000u : 0xFFFF0000u;
        const QRgb to = red ? 0xFFFF0000u : 0xFF000000u;
        for (int y = 0; y < Height; ++y) {
            QRgb *row = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < Width; ++x)
                if (row[x] == from)
                    row[x] = to;
        }
        benchmark::DoNotOptimize(img.constBits());
    }
}

const QSize Box(ImageToScreen(Width, Zoom) + 12, ImageToScreen(Height, Zoom) + 12);

void BM_Repaint(benchmark::State &state)
{
    // The window paints into the same buffer each time: its pages are made
    // once, not on every run.
    static QImage buffer = [] {
        QImage b(Box, QImage::Format_RGB32);
        b.fill(0);
        return b;
    }();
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
BENCHMARK(BM_PlainScanlinePass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Qt_Scaled)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    TRatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);
    const char *pairs[][3] = {
        {"BM_FloodFill", "BM_Qt_Fill", "flood fill vs QImage::fill"},
        {"BM_FloodFill", "BM_PlainScanlinePass", "flood fill vs a plain scanline pass"},
        {"BM_Repaint", "BM_Qt_Scaled", "repaint at 1:8 (grid) vs QImage::scaled"},
    };
    std::printf("\n%-44s %10s %10s %8s\n", "1024 x 256 picture", "ours ms", "ref ms", "ratio");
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
