// GIF: our decode (TGif89a scan and render of the first frame) against Qt's
// GIF reader on the same file, written by WriteGif from a 1024 x 768 picture
// in 256 colours (type 8) and in the 4 colours of a bi-colour sign; and LZW
// encoding (TLzwStream) in MB/s of 8-bit pixels.
#include "foundation/gif89a.h"
#include "foundation/lzwcodec.h"
#include "foundation/signcolor.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include "bench/benchsupport.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>

namespace {

constexpr int Width = 1024, Height = 768;

QImage Picture(bool sign)
{
    std::mt19937 rng(sign ? 2 : 1);
    QImage img(Width, Height, QImage::Format_RGB32);
    for (int y = 0; y < Height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < Width; ++x) {
            if (sign) {
                const bool lit = ((x / 6 + y / 9) % 7 == 0) || rng() % 50 == 0;
                line[x] = lit ? ((x / 200) % 2 ? qRgb(255, 0, 0) : qRgb(0, 255, 0)) : qRgb(0, 0, 0);
            } else {
                const int n = int(rng() % 9) - 4;
                line[x] = qRgb(std::clamp(int(128 + 100 * std::sin(x / 90.0) + n), 0, 255),
                               std::clamp(int(128 + 100 * std::cos(y / 70.0) + n), 0, 255),
                               std::clamp((x + y) / 8 + n, 0, 255));
            }
        }
    }
    return img;
}

const QByteArray &GifFile(bool sign)
{
    static const QByteArray photo = [] {
        TStreamWriter out;
        WriteGif(out, Picture(false), 8);
        return out.Data();
    }();
    static const QByteArray signGif = [] {
        TStreamWriter out;
        WriteGif(out, Picture(true), 1);
        return out.Data();
    }();
    return sign ? signGif : photo;
}

void OursDecode(benchmark::State &state, bool sign)
{
    const QByteArray &file = GifFile(sign);
    for (auto _ : state) {
        TGif89a gif;
        gif.LoadGifData(file);
        QImage bmp;
        if (!gif.RenderFrame(0, bmp))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(bmp.constBits());
    }
    state.SetItemsProcessed(state.iterations() * Width * Height);
}

void QtDecode(benchmark::State &state, bool sign)
{
    const QByteArray &file = GifFile(sign);
    for (auto _ : state) {
        QBuffer buf;
        buf.setData(file);
        buf.open(QIODevice::ReadOnly);
        QImageReader reader(&buf, "GIF");
        const QImage img = reader.read();
        if (img.isNull())
            state.SkipWithError("Qt decode failed");
        benchmark::DoNotOptimize(img.constBits());
    }
    state.SetItemsProcessed(state.iterations() * Width * Height);
}

void BM_Decode_Ours_256(benchmark::State &s) { OursDecode(s, false); }
void BM_Decode_Qt_256(benchmark::State &s) { QtDecode(s, false); }
void BM_Decode_Ours_Sign(benchmark::State &s) { OursDecode(s, true); }
void BM_Decode_Qt_Sign(benchmark::State &s) { QtDecode(s, true); }

void LzwEncode(benchmark::State &state, bool sign)
{
    TStreamWriter pixels;
    WritePackedPixels(8, Picture(sign), pixels, 8);
    const QByteArray data = pixels.Data();
    for (auto _ : state) {
        TBoundedReader src(data);
        TStreamWriter dst;
        TLzwStream lzw;
        lzw.PixelBits = 8;
        lzw.EncodeStream(src, dst);
        benchmark::DoNotOptimize(dst.Data().constData());
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}

void BM_LzwEncode_256(benchmark::State &s) { LzwEncode(s, false); }
void BM_LzwEncode_Sign(benchmark::State &s) { LzwEncode(s, true); }

BENCHMARK(BM_Decode_Ours_256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Qt_256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Ours_Sign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode_Qt_Sign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzwEncode_256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzwEncode_Sign)->Unit(benchmark::kMillisecond);


} // namespace

int main(int argc, char **argv)
{
    TRatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);

    const double mp = Width * Height / 1e6;
    PrintSpeedTable(reporter, "1024 x 768 GIF", "ours MP/s", "Qt MP/s", "speed vs Qt",
                    {{"BM_Decode_Ours_256", "BM_Decode_Qt_256", "decode, 256 colours (vs Qt)", mp},
                     {"BM_Decode_Ours_Sign", "BM_Decode_Qt_Sign", "decode, 4-colour sign (vs Qt)", mp}});
    for (const char *name : {"BM_LzwEncode_256", "BM_LzwEncode_Sign"}) {
        const auto t = reporter.Seconds.find(name);
        if (t != reporter.Seconds.end())
            std::printf("%-36s %12.1f MB/s\n", name, mp / t->second);  // one byte per pixel
    }
    return 0;
}
