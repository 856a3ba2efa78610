// JPEG decoding: our libjpeg decoder (TJpegImage) against Qt's JPEG reader
// (QImage::fromData) on the same 1024 x 768 photo-like picture, encoded once
// by Qt at quality 90. Prints megapixels per second and our speed as a share
// of Qt's.
#include "foundation/jpegimage.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include "bench/benchsupport.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <random>

namespace {

constexpr int Width = 1024, Height = 768;

const QByteArray &PhotoJpeg()
{
    // Built once, on the first call, which each benchmark makes before its timed loop, so both
    // decoders read the very same bytes and the encoding is never timed.
    static const QByteArray data = [] {
        // A fixed seed gives the same noise, and so the same JPEG, on every run.
        std::mt19937 rng(1);
        QImage img(Width, Height, QImage::Format_RGB32);
        for (int y = 0; y < Height; ++y) {
            auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < Width; ++x) {
                // rng() % 9 is 0 to 8, so the noise n runs from -4 to 4.
                const int n = int(rng() % 9) - 4;
                // The sine swings 100 either side of 128, 28 to 228, and the clamp keeps noisy
                // values within 0 to 255.
                const int r = std::clamp(int(128 + 100 * std::sin(x / 90.0) + n), 0, 255);
                const int g = std::clamp(int(128 + 100 * std::cos(y / 70.0) + n), 0, 255);
                // Blue ramps along the diagonal: at (1023, 767) it is 1790 / 8 = 223 before noise.
                const int b = std::clamp((x + y) / 8 + n, 0, 255);
                line[x] = qRgb(r, g, b);
            }
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "JPG", 90);
        return bytes;
    }();
    return data;
}

void BM_Jpeg_Ours(benchmark::State &state)
{
    const QByteArray &data = PhotoJpeg();
    for (auto _ : state) {
        // A fresh decoder every iteration, so each decode starts from an empty image and its
        // allocation is timed too.
        TJpegImage jpeg;
        if (!jpeg.LoadJpegData(data))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(jpeg.Bitmap.constBits());
    }
}

void BM_Jpeg_Qt(benchmark::State &state)
{
    const QByteArray &data = PhotoJpeg();
    for (auto _ : state) {
        QImage img = QImage::fromData(data, "JPG");
        if (img.isNull())
            state.SkipWithError("Qt load failed");
        benchmark::DoNotOptimize(img.constBits());
    }
}

BENCHMARK(BM_Jpeg_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_Qt)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    TRatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);

    // The last value is the megapixels of one decode, 0.786432, which turns the measured times
    // into megapixels per second.
    PrintSpeedTable(reporter, "1024 x 768", "ours MP/s", "Qt MP/s", "speed vs Qt",
                    {{"BM_Jpeg_Ours", "BM_Jpeg_Qt", "JPEG decode, photo (vs Qt)", double(Width) * Height / 1e6}});
    return 0;
}
