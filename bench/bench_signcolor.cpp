// Sign bitmap encoders on a 1024 x 256 bitmap of sign colours, each against
// the Qt conversion a user would otherwise reach for: 1-bit planes against
// QImage's Format_Mono, packed 3-bit pixels and palette indexes against
// Format_Indexed8 with the same colour table, RGB rows against Format_RGB888.
// Prints the time per megapixel and the ratio ours / Qt (below 1: we are faster).
#include "foundation/signcolor.h"

#include <QGuiApplication>
#include <QImage>
#include "bench/benchsupport.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace {

constexpr int Width = 1024, Height = 256;
constexpr double MegaPixels = Width * Height / 1e6;

// Runs of the eight primaries, like text and shapes on a sign page.
const QImage &SignBitmap()
{
    // The bitmap is built once, on the first call, and every benchmark shares it, so building it
    // stays out of every timed loop.
    static const QImage img = [] {
        QImage b(Width, Height, QImage::Format_RGB32);
        // A fixed seed gives the same runs of colour on every run of the bench, so results can be
        // compared from one run to the next.
        std::mt19937 rng(1);
        for (int y = 0; y < Height; ++y) {
            auto *line = reinterpret_cast<QRgb *>(b.scanLine(y));
            QRgb c = 0;
            for (int x = 0; x < Width; ++x) {
                // About one pixel in six starts a new colour, taken from the eight colour codes,
                // so runs average about six pixels long, like text and shapes rather than noise.
                if (rng() % 6 == 0)
                    c = ColorToRgb(CodeToColor(int(rng() % 8)));
                line[x] = c;
            }
        }
        return b;
    }();
    return img;
}

// The same bitmap with 256-level colours (type 8).
const QImage &FullColourBitmap()
{
    static const QImage img = [] {
        QImage b(Width, Height, QImage::Format_RGB32);
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                b.setPixel(x, y, qRgb((x / 16) * 4, y, ((x + y) / 32) * 8));
        return b;
    }();
    return img;
}

// Takes the palette's first `entries` colours in order, so index i in Qt's table is the same
// colour as palette index i.
QList<QRgb> ColourTable(int32_t colorType, int entries)
{
    QList<QRgb> table;
    for (int i = 0; i < entries; ++i)
        table.append(ColorToRgb(SignPalette(colorType)[i]));
    return table;
}

void SetPerMegapixel(benchmark::State &state)
{
    // The counter multiplies MegaPixels by the iteration count, divides by the time, then inverts
    // the result. That gives seconds per megapixel, whatever the iteration count.
    state.counters["per_MP"] =
        benchmark::Counter(MegaPixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_WriteBitPlanes(benchmark::State &state)
{
    const QImage &img = SignBitmap();
    for (auto _ : state) {
        TStreamWriter s;
        WriteBitPlanes(4, img, s);
        // Keeping the written data observable stops the compiler from dropping the encoding as
        // unused work.
        benchmark::DoNotOptimize(s.Data().constData());
    }
    SetPerMegapixel(state);
}

void BM_Qt_Mono(benchmark::State &state)
{
    const QImage &img = SignBitmap();
    for (auto _ : state) {
        // Threshold conversion with dithering avoided maps each pixel on its own, matching the
        // encoder, which does no error diffusion.
        QImage mono = img.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither | Qt::AvoidDither);
        benchmark::DoNotOptimize(mono.constBits());
    }
    SetPerMegapixel(state);
}

void BM_WritePackedPixels3(benchmark::State &state)
{
    const QImage &img = SignBitmap();
    for (auto _ : state) {
        TStreamWriter s;
        WritePackedPixels(3, img, s, sctTriColour);
        benchmark::DoNotOptimize(s.Data().constData());
    }
    SetPerMegapixel(state);
}

void BM_Qt_Indexed8_8(benchmark::State &state)
{
    const QImage &img = SignBitmap();
    const QList<QRgb> table = ColourTable(sctTriColour, 8);
    for (auto _ : state) {
        // Qt picks the table colour for each pixel without dithering, the same work as producing
        // one index per pixel.
        QImage indexed = img.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither);
        benchmark::DoNotOptimize(indexed.constBits());
    }
    SetPerMegapixel(state);
}

void BM_WritePackedIndexes(benchmark::State &state)
{
    // The full-colour bitmap is used here because eight sign colours would not exercise a
    // 256-entry palette.
    const QImage &img = FullColourBitmap();
    for (auto _ : state) {
        TStreamWriter s;
        WritePackedPixels(8, img, s, sctTriColour65536);
        benchmark::DoNotOptimize(s.Data().constData());
    }
    SetPerMegapixel(state);
}

void BM_Qt_Indexed8_256(benchmark::State &state)
{
    const QImage &img = FullColourBitmap();
    const QList<QRgb> table = ColourTable(sctTriColour65536, 256);
    for (auto _ : state) {
        QImage indexed = img.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither);
        benchmark::DoNotOptimize(indexed.constBits());
    }
    SetPerMegapixel(state);
}

void BM_WritePixelRows24(benchmark::State &state)
{
    const QImage &img = SignBitmap();
    for (auto _ : state) {
        TStreamWriter s;
        WritePixelRows(24, img, s);
        benchmark::DoNotOptimize(s.Data().constData());
    }
    SetPerMegapixel(state);
}

void BM_Qt_RGB888(benchmark::State &state)
{
    const QImage &img = SignBitmap();
    for (auto _ : state) {
        QImage rgb = img.convertToFormat(QImage::Format_RGB888);
        benchmark::DoNotOptimize(rgb.constBits());
    }
    SetPerMegapixel(state);
}

BENCHMARK(BM_WriteBitPlanes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Qt_Mono)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WritePackedPixels3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Qt_Indexed8_8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WritePackedIndexes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Qt_Indexed8_256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WritePixelRows24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Qt_RGB888)->Unit(benchmark::kMicrosecond);


}  // namespace

int main(int argc, char **argv)
{
    TRatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);

    // Each row holds our benchmark's name, the Qt benchmark it is compared with, and the label
    // printed for the pair.
    const char *pairs[][3] = {
        {"BM_WriteBitPlanes", "BM_Qt_Mono", "bit planes (3) vs Format_Mono (1 plane)"},
        {"BM_WritePackedPixels3", "BM_Qt_Indexed8_8", "packed 3-bit pixels vs Indexed8, 8 colours"},
        {"BM_WritePackedIndexes", "BM_Qt_Indexed8_256", "palette indexes (type 8) vs Indexed8, 256 colours"},
        {"BM_WritePixelRows24", "BM_Qt_RGB888", "RGB rows vs Format_RGB888"},
    };
    std::printf("\n%-52s %12s %12s %8s\n", "1024 x 256 bitmap", "ours ms/MP", "Qt ms/MP", "ratio");
    for (const auto &p : pairs) {
        // When either benchmark of a pair has no recorded time, the row is left out rather than
        // printed with a zero.
        const auto ours = reporter.Seconds.find(p[0]), ref = reporter.Seconds.find(p[1]);
        if (ours == reporter.Seconds.end() || ref == reporter.Seconds.end())
            continue;
        // The time per bitmap is converted to ms per megapixel. For example, 0.5 ms per bitmap
        // gives 0.5 / 0.262144 ≈ 1.907 ms/MP. The ratio is the same before and after this scaling.
        const double oursMs = ours->second * 1e3 / MegaPixels, refMs = ref->second * 1e3 / MegaPixels;
        std::printf("%-52s %12.3f %12.3f %8.2f\n", p[2], oursMs, refMs, oursMs / refMs);
    }
    return 0;
}
