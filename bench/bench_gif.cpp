// GIF: our decode (TGif89a scan and render of the first frame) against Qt's
// GIF reader on 1024 x 768 files made by another encoder: a plain LZW writer
// of the bench's own (variable code width, a clear code when the table is
// full, 255-byte sub-blocks), independent of ours, writing a photo reduced to
// 256 colours by Qt and a picture in the 4 colours of a bi-colour sign. Before
// timing, our pixels are checked equal to Qt's. Also LZW encoding (TLzwStream)
// in MB/s of 8-bit pixels.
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
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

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

// LZW codes, least significant bit first, in sub-blocks of up to 255 bytes.
class TCodeWriter {
public:
    void Put(int code, int width)
    {
        FBits |= uint32_t(code) << FCount;
        FCount += width;
        while (FCount >= 8) {
            Byte(uint8_t(FBits));
            FBits >>= 8;
            FCount -= 8;
        }
    }
    QByteArray Finish()
    {
        if (FCount > 0)
            Byte(uint8_t(FBits));
        if (!FBlock.isEmpty())
            FlushBlock();
        FOut.append('\0');
        return FOut;
    }

private:
    void Byte(uint8_t b)
    {
        FBlock.append(char(b));
        if (FBlock.size() == 255)
            FlushBlock();
    }
    void FlushBlock()
    {
        FOut.append(char(FBlock.size())).append(FBlock);
        FBlock.clear();
    }
    uint32_t FBits = 0;
    int FCount = 0;
    QByteArray FBlock, FOut;
};

// The image data of a GIF: minimum code size, then the LZW codes of the
// indices in sub-blocks, as a plain encoder writes them.
QByteArray LzwImageData(const std::vector<uint8_t> &indices, int minCodeSize)
{
    const int clear = 1 << minCodeSize, end = clear + 1;
    std::vector<uint16_t> child(4096 * 256);  // code of prefix + byte, 0 = none
    int next = 0, width = 0;
    TCodeWriter out;
    const auto reset = [&] {
        std::fill(child.begin(), child.end(), 0);
        next = clear + 2;
        width = minCodeSize + 1;
    };
    out.Put(clear, minCodeSize + 1);
    reset();
    int prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i) {
        const int k = indices[i];
        const uint16_t known = child[size_t(prefix) * 256 + size_t(k)];
        if (known) {
            prefix = known;
            continue;
        }
        out.Put(prefix, width);
        if (next == 4096) {
            out.Put(clear, width);
            reset();
        } else {
            child[size_t(prefix) * 256 + size_t(k)] = uint16_t(next++);
            // The reader adds its entries one code later: it widens when its
            // next entry, one behind ours, reaches the width's limit.
            if (next - 1 == (1 << width) && width < 12)
                ++width;
        }
        prefix = k;
    }
    out.Put(prefix, width);
    out.Put(end, width);
    QByteArray data(1, char(minCodeSize));
    return data + out.Finish();
}

// A one-frame GIF89a of an 8-bit indexed picture with a global colour table
// of 2^bits entries.
QByteArray ForeignGif(const QImage &indexed, int bits)
{
    const int w = indexed.width(), h = indexed.height();
    QByteArray file("GIF89a");
    const auto le16 = [&file](int v) { file.append(char(v & 0xFF)).append(char(v >> 8)); };
    le16(w);
    le16(h);
    file.append(char(0x80 | ((bits - 1) << 4) | (bits - 1))).append('\0').append('\0');
    const QList<QRgb> table = indexed.colorTable();
    for (int i = 0; i < (1 << bits); ++i) {
        const QRgb c = i < table.size() ? table[i] : 0;
        file.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
    }
    file.append(',');
    le16(0);
    le16(0);
    le16(w);
    le16(h);
    file.append('\0');
    std::vector<uint8_t> indices;
    indices.reserve(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        indices.insert(indices.end(), indexed.constScanLine(y), indexed.constScanLine(y) + w);
    file.append(LzwImageData(indices, std::max(2, bits)));
    file.append(';');
    return file;
}

QImage QtGifReading(const QByteArray &file)
{
    QBuffer buf;
    buf.setData(file);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf, "GIF");
    return reader.read();
}

// Checks before anything is timed that our reader gives Qt's pixels (and the
// picture written); a file that fails stops the program.
QByteArray Checked(const char *name, const QByteArray &file, const QImage &indexed)
{
    TGif89a gif;
    gif.LoadGifData(file);
    QImage ours;
    const bool rendered = gif.RenderFrame(0, ours);
    const QImage qt = QtGifReading(file).convertToFormat(QImage::Format_RGB32);
    const QImage original = indexed.convertToFormat(QImage::Format_RGB32);
    if (!rendered || ours.size() != original.size() || qt.size() != original.size()) {
        std::fprintf(stderr, "%s: ours or Qt's reader failed\n", name);
        std::exit(1);
    }
    ours = ours.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < original.height(); ++y) {
        const auto *o = reinterpret_cast<const QRgb *>(ours.constScanLine(y));
        const auto *q = reinterpret_cast<const QRgb *>(qt.constScanLine(y));
        const auto *e = reinterpret_cast<const QRgb *>(original.constScanLine(y));
        for (int x = 0; x < original.width(); ++x)
            if ((o[x] & 0xFFFFFF) != (q[x] & 0xFFFFFF) || (q[x] & 0xFFFFFF) != (e[x] & 0xFFFFFF)) {
                std::fprintf(stderr, "%s: pixel %d,%d: ours %06X, Qt %06X, written %06X\n", name, x, y,
                             o[x] & 0xFFFFFF, q[x] & 0xFFFFFF, e[x] & 0xFFFFFF);
                std::exit(1);
            }
    }
    return file;
}

const QByteArray &GifFile(bool sign)
{
    static const QByteArray photo = [] {
        const QImage indexed = Picture(false).convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
        return Checked("photo, 256 colours", ForeignGif(indexed, 8), indexed);
    }();
    static const QByteArray signGif = [] {
        const QImage indexed = Picture(true).convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
        return Checked("sign, 4 colours", ForeignGif(indexed, 2), indexed);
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
                    {{"BM_Decode_Ours_256", "BM_Decode_Qt_256", "decode, photo in 256 colours (vs Qt)", mp},
                     {"BM_Decode_Ours_Sign", "BM_Decode_Qt_Sign", "decode, 4-colour sign (vs Qt)", mp}});
    for (const char *name : {"BM_LzwEncode_256", "BM_LzwEncode_Sign"}) {
        const auto t = reporter.Seconds.find(name);
        if (t != reporter.Seconds.end())
            std::printf("%-36s %12.1f MB/s\n", name, mp / t->second);  // one byte per pixel
    }
    return 0;
}
