// Inflate: our THuffmanStream against zlib's inflate on the same PNG image
// data (the IDAT deflate stream of a 1024 x 768 picture written by WritePng),
// for a photo-like RGB picture and a 4-colour sign picture; and the whole PNG
// load against Qt's PNG reader. Prints MB/s of inflated data and our speed
// as a share of the reference's (aim: 0.7 or more for inflate).
#include "foundation/png.h"
#include "foundation/signcolor.h"

#include <QGuiApplication>
#include <QImage>
#include "bench/benchsupport.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <zlib.h>

namespace {

constexpr int Width = 1024, Height = 768;

QImage PhotoPicture()
{
    // Smooth gradients with noise and some flat blocks: what a photo gives.
    std::mt19937 rng(1);
    QImage img(Width, Height, QImage::Format_RGB32);
    for (int y = 0; y < Height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < Width; ++x) {
            const int n = int(rng() % 9) - 4;
            const int r = std::clamp(int(128 + 100 * std::sin(x / 90.0) + n), 0, 255);
            const int g = std::clamp(int(128 + 100 * std::cos(y / 70.0) + n), 0, 255);
            const int b = std::clamp((x + y) / 8 + n, 0, 255);
            line[x] = ((x / 128 + y / 96) % 5 == 0) ? qRgb(20, 40, 60) : qRgb(r, g, b);
        }
    }
    return img;
}

QImage SignPicture()
{
    // Red and green text-like strokes on black.
    std::mt19937 rng(2);
    QImage img(Width, Height, QImage::Format_RGB32);
    img.fill(qRgb(0, 0, 0));
    for (int i = 0; i < 3000; ++i) {
        const int x = int(rng() % (Width - 16)), y = int(rng() % (Height - 16));
        const QRgb c = (rng() & 1) ? qRgb(255, 0, 0) : qRgb(0, 255, 0);
        const int len = 3 + int(rng() % 12);
        for (int k = 0; k < len; ++k) {
            auto *line = reinterpret_cast<QRgb *>(img.scanLine(y + ((rng() & 1) ? k : 0)));
            line[x + ((rng() & 1) ? 0 : k)] = c;
        }
    }
    return img;
}

struct TPngData {
    QByteArray File;
    QByteArray Deflate;  // the IDAT stream without its zlib header and trailer
    qsizetype Inflated = 0;
};

TPngData MakePng(const QImage &img, int colorType)
{
    TStreamWriter out;
    WritePng(out, img, colorType);
    TPngData d;
    d.File = out.Data();
    const qsizetype at = d.File.indexOf("IDAT");
    const uint32_t len = (uint8_t(d.File[at - 4]) << 24) | (uint8_t(d.File[at - 3]) << 16)
                         | (uint8_t(d.File[at - 2]) << 8) | uint8_t(d.File[at - 1]);
    d.Deflate = d.File.mid(at + 4 + 2, qsizetype(len) - 6);
    z_stream z{};
    inflateInit2(&z, -15);
    QByteArray sink(64 << 20, '\0');
    z.next_in = reinterpret_cast<Bytef *>(d.Deflate.data());
    z.avail_in = uInt(d.Deflate.size());
    z.next_out = reinterpret_cast<Bytef *>(sink.data());
    z.avail_out = uInt(sink.size());
    inflate(&z, Z_FINISH);
    d.Inflated = qsizetype(z.total_out);
    inflateEnd(&z);
    return d;
}

const TPngData &Photo()
{
    static const TPngData d = MakePng(PhotoPicture(), 8);
    return d;
}

const TPngData &Sign()
{
    static const TPngData d = MakePng(SignPicture(), 1);
    return d;
}

// Our inflate from memory into a buffer.
class TBufferInflate : public THuffmanStream {
public:
    TBufferInflate(const QByteArray &in, QByteArray &out) : FIn(in), FOut(out) {}
    qsizetype Written = 0;

protected:
    bool ReadSource(const uint8_t *&data, qsizetype &size) override
    {
        if (FDone)
            return false;
        FDone = true;
        data = reinterpret_cast<const uint8_t *>(FIn.constData());
        size = FIn.size();
        return true;
    }
    void WriteDest(const uint8_t *data, qsizetype size) override
    {
        std::memcpy(FOut.data() + Written, data, size_t(std::min(size, FOut.size() - Written)));
        Written += size;
    }

private:
    const QByteArray &FIn;
    QByteArray &FOut;
    bool FDone = false;
};

void OursInflate(benchmark::State &state, const TPngData &d)
{
    QByteArray out(d.Inflated + 1024, '\0');
    for (auto _ : state) {
        TBufferInflate inf(d.Deflate, out);
        if (!inf.Inflate() || inf.Written != d.Inflated)
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * d.Inflated);
}

void ZlibInflate(benchmark::State &state, const TPngData &d)
{
    QByteArray out(d.Inflated + 1024, '\0');
    QByteArray in = d.Deflate;
    for (auto _ : state) {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = reinterpret_cast<Bytef *>(in.data());
        z.avail_in = uInt(in.size());
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        if (inflate(&z, Z_FINISH) != Z_STREAM_END)
            state.SkipWithError("zlib failed");
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * d.Inflated);
}

void BM_Inflate_Ours_Photo(benchmark::State &s) { OursInflate(s, Photo()); }
void BM_Inflate_Zlib_Photo(benchmark::State &s) { ZlibInflate(s, Photo()); }
void BM_Inflate_Ours_Sign(benchmark::State &s) { OursInflate(s, Sign()); }
void BM_Inflate_Zlib_Sign(benchmark::State &s) { ZlibInflate(s, Sign()); }

void OursLoad(benchmark::State &state, const TPngData &d)
{
    for (auto _ : state) {
        TPngImage img;
        if (!img.LoadPngData(d.File))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(img.Bitmap.constBits());
    }
}

void QtLoad(benchmark::State &state, const TPngData &d)
{
    for (auto _ : state) {
        QImage img = QImage::fromData(d.File, "PNG");
        if (img.isNull())
            state.SkipWithError("Qt load failed");
        benchmark::DoNotOptimize(img.constBits());
    }
}

void BM_Load_Ours_Photo(benchmark::State &s) { OursLoad(s, Photo()); }
void BM_Load_Qt_Photo(benchmark::State &s) { QtLoad(s, Photo()); }
void BM_Load_Ours_Sign(benchmark::State &s) { OursLoad(s, Sign()); }
void BM_Load_Qt_Sign(benchmark::State &s) { QtLoad(s, Sign()); }

BENCHMARK(BM_Inflate_Ours_Photo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate_Zlib_Photo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate_Ours_Sign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate_Zlib_Sign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_Ours_Photo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_Qt_Photo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_Ours_Sign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_Qt_Sign)->Unit(benchmark::kMillisecond);


} // namespace

int main(int argc, char **argv)
{
    TRatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);

    const double photoMb = double(Photo().Inflated) / 1e6, signMb = double(Sign().Inflated) / 1e6;
    PrintSpeedTable(reporter, "1024 x 768", "ours MB/s", "ref MB/s", "speed vs ref",
                    {{"BM_Inflate_Ours_Photo", "BM_Inflate_Zlib_Photo", "inflate, photo RGB (vs zlib)", photoMb},
                     {"BM_Inflate_Ours_Sign", "BM_Inflate_Zlib_Sign", "inflate, 4-colour sign (vs zlib)", signMb},
                     {"BM_Load_Ours_Photo", "BM_Load_Qt_Photo", "PNG load, photo RGB (vs Qt)", photoMb},
                     {"BM_Load_Ours_Sign", "BM_Load_Qt_Sign", "PNG load, 4-colour sign (vs Qt)", signMb}});
    return 0;
}
