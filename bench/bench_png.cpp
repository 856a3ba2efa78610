// PNG reading on files made by other encoders: our inflate against zlib's on
// the image data of a 1024 x 768 photo-like picture, and the whole PNG load
// against Qt's reader on that photo written with zlib by our own bench encoder
// (Paeth on every row but the first, as photo encoders choose it; and every
// filter type in turn), on the photo written by Qt's PNG writer, and on a
// 4-colour sign picture written by Qt as a palette image. Before timing, each
// file's pixels are checked equal to Qt's. Prints MB/s of inflated data and
// how many times faster ours is (aim: 0.7 or more for inflate, 1.3 or more for
// the photo load).
#include "foundation/png.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include "bench/benchsupport.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <zlib.h>

namespace {

// Shared by the pictures and by Prepare, whose inflate buffer is sized from these.
constexpr int Width = 1024, Height = 768;

QImage PhotoPicture()
{
    // Smooth gradients with noise and some flat blocks: what a photo gives.
    std::mt19937 rng(1);
    QImage img(Width, Height, QImage::Format_RGB32);
    for (int y = 0; y < Height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < Width; ++x) {
            // rng() % 9 gives 0 to 8, so the noise n runs from -4 to 4.
            const int n = int(rng() % 9) - 4;
            const int r = std::clamp(int(128 + 100 * std::sin(x / 90.0) + n), 0, 255);
            const int g = std::clamp(int(128 + 100 * std::cos(y / 70.0) + n), 0, 255);
            const int b = std::clamp((x + y) / 8 + n, 0, 255);
            // Blocks of 128 x 96 are flat where the block column plus the block row is a multiple
            // of 5. Block (0, 0) is flat, (1, 0) is not, and (5, 0) and (4, 1) are.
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
        // The 16-pixel margin keeps x + k and y + k inside the picture, since k is at most 13.
        const int x = int(rng() % (Width - 16)), y = int(rng() % (Height - 16));
        const QRgb c = (rng() & 1) ? qRgb(255, 0, 0) : qRgb(0, 255, 0);
        // Strokes are 3 to 14 pixels long.
        const int len = 3 + int(rng() % 12);
        for (int k = 0; k < len; ++k) {
            // Each pixel independently steps down by k or stays on the start row, and steps right
            // by k or stays in the start column, so strokes come out as scattered steps.
            auto *line = reinterpret_cast<QRgb *>(img.scanLine(y + ((rng() & 1) ? k : 0)));
            line[x + ((rng() & 1) ? 0 : k)] = c;
        }
    }
    return img;
}

// The PNG Paeth predictor. It picks the neighbour nearest to a + b - c, and ties go to a, then b,
// then c.
uint8_t Paeth(int a, int b, int c)
{
    // For example, a = 10, b = 20, c = 15 gives p = 15, pa = 5, pb = 5, pc = 0, so c is chosen.
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

void AppendBE32(QByteArray &out, uint32_t v)
{
    // Most significant byte first, as PNG stores integers: 1024 becomes 00 00 04 00.
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

void AppendChunk(QByteArray &out, const char *type, const QByteArray &data)
{
    AppendBE32(out, uint32_t(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    out.append(body);
    // The CRC covers the type and the data but not the length. Passing 0 to crc32 starts from
    // zlib's initial value.
    AppendBE32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
}

// An 8-bit RGB PNG as a plain encoder writes it, independent of our writer:
// each row filtered with filterOf(y), zlib level 6 with the filtered strategy
// (libpng's defaults), IDAT chunks of 8 KB.
QByteArray ForeignPng(const QImage &img, const std::function<int(int)> &filterOf)
{
    // Three bytes a pixel, since alpha is dropped. A row of 1024 pixels is 3072 bytes.
    const int w = img.width(), h = img.height(), bpp = 3;
    const qsizetype rowBytes = qsizetype(w) * bpp;
    QByteArray raw;
    // Each row is one filter byte plus its pixels: 3073 * 768 = 2,360,064 bytes.
    raw.reserve((rowBytes + 1) * h);
    // The row above the first is all zeros, as PNG defines it for filtering.
    std::vector<uint8_t> prior(size_t(rowBytes), 0);
    std::vector<uint8_t> row(size_t(rowBytes), 0);
    for (int y = 0; y < h; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            row[size_t(3 * x)] = uint8_t(qRed(line[x]));
            row[size_t(3 * x + 1)] = uint8_t(qGreen(line[x]));
            row[size_t(3 * x + 2)] = uint8_t(qBlue(line[x]));
        }
        const int ft = filterOf(y);
        raw.append(char(ft));
        for (qsizetype i = 0; i < rowBytes; ++i) {
            // a is the same channel one pixel to the left, b the byte above, and c the byte
            // above-left. Left values are 0 for the first pixel.
            const int a = i >= bpp ? row[size_t(i - bpp)] : 0, b = prior[size_t(i)];
            const int c = i >= bpp ? prior[size_t(i - bpp)] : 0;
            // Types 1 to 4 are Sub, Up, Average and Paeth. Average rounds down: a = 200 and b =
            // 101 give 150.
            const int pred = ft == 1 ? a : ft == 2 ? b : ft == 3 ? (a + b) / 2 : ft == 4 ? Paeth(a, b, c) : 0;
            // The char cast wraps modulo 256, so a raw 5 with prediction 10 is stored as 251.
            raw.append(char(row[size_t(i)] - pred));
        }
        // The next row predicts from the raw bytes of this one, not from the filtered ones.
        prior = row;
    }
    z_stream z{};
    // A windowBits of 15 writes the zlib header and Adler-32 trailer that an IDAT stream carries.
    deflateInit2(&z, 6, Z_DEFLATED, 15, 8, Z_FILTERED);
    // deflateBound makes the buffer large enough for the single Z_FINISH call to complete. The
    // buffer is then cut to total_out.
    QByteArray zdata(qsizetype(deflateBound(&z, uLong(raw.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef *>(raw.data());
    z.avail_in = uInt(raw.size());
    z.next_out = reinterpret_cast<Bytef *>(zdata.data());
    z.avail_out = uInt(zdata.size());
    deflate(&z, Z_FINISH);
    zdata.resize(qsizetype(z.total_out));
    deflateEnd(&z);

    // The eight-byte PNG signature.
    QByteArray file = QByteArray::fromHex("89504E470D0A1A0A");
    QByteArray ihdr;
    AppendBE32(ihdr, uint32_t(w));
    AppendBE32(ihdr, uint32_t(h));
    // Bit depth 8, colour type 2 (RGB), then compression, filter and interlace method 0.
    ihdr.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    AppendChunk(file, "IHDR", ihdr);
    // The zlib stream is split into 8192-byte IDAT chunks, the last one shorter. Readers join them
    // back together.
    for (qsizetype at = 0; at < zdata.size(); at += 8192)
        AppendChunk(file, "IDAT", zdata.mid(at, 8192));
    AppendChunk(file, "IEND", {});
    return file;
}

// Qt picks its own filters and compression level here.
QByteArray QtPng(const QImage &img)
{
    QByteArray file;
    QBuffer buf(&file);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return file;
}

// File feeds the load benchmarks, and Deflate feeds the inflate benchmarks.
struct TPngData {
    QByteArray File;
    QByteArray Deflate;  // the IDAT stream without its zlib header and trailer
    // The size of the filtered rows, filter bytes included. It sizes the output buffers, checks
    // our inflate, and gives the megabytes used in main.
    qsizetype Inflated = 0;
};

// Gathers the IDAT stream and checks, before anything is timed, that our
// reader gives Qt's pixels; a file that fails stops the program.
TPngData Prepare(const char *name, const QByteArray &file)
{
    TPngData d;
    d.File = file;
    QByteArray zlibData;
    // Walks the chunks after the 8-byte signature. Each chunk takes 12 bytes (length, type and
    // CRC) plus its data, and the walk stops when fewer than 12 bytes are left.
    for (qsizetype at = 8; at + 12 <= file.size();) {
        const uint32_t len = (uint8_t(file[at]) << 24) | (uint8_t(file[at + 1]) << 16) | (uint8_t(file[at + 2]) << 8)
                             | uint8_t(file[at + 3]);
        if (file.mid(at + 4, 4) == "IDAT")
            zlibData.append(file.mid(at + 8, len));
        at += 12 + qsizetype(len);
    }
    // Drops the 2-byte zlib header and the 4-byte Adler-32 trailer, leaving the raw deflate data
    // both inflaters read.
    d.Deflate = zlibData.mid(2, zlibData.size() - 6);
    z_stream z{};
    // A negative windowBits tells zlib to expect raw deflate with no header.
    inflateInit2(&z, -15);
    // 1024 * 768 * 8 + 768 = 6,292,224 bytes, room enough for any of the images made here.
    QByteArray sink(qsizetype(Width) * Height * 8 + Height, '\0');  // room for 16-bit RGBA rows
    z.next_in = reinterpret_cast<Bytef *>(d.Deflate.data());
    z.avail_in = uInt(d.Deflate.size());
    z.next_out = reinterpret_cast<Bytef *>(sink.data());
    z.avail_out = uInt(sink.size());
    // One call inflates the whole stream, and total_out is its size: 2,360,064 for the RGB photos
    // written by ForeignPng.
    inflate(&z, Z_FINISH);
    d.Inflated = qsizetype(z.total_out);
    inflateEnd(&z);

    TPngImage ours;
    const bool loaded = ours.LoadPngData(file);
    // Qt's image is converted to RGB32 so the palette sign compares in the same layout. The rows
    // are compared 4 bytes a pixel, so ours is expected in that layout.
    const QImage qt = QImage::fromData(file, "PNG").convertToFormat(QImage::Format_RGB32);
    if (!loaded || qt.isNull() || ours.Bitmap.size() != qt.size()) {
        std::fprintf(stderr, "%s: ours or Qt's reader failed\n", name);
        std::exit(1);
    }
    for (int y = 0; y < qt.height(); ++y)
        if (std::memcmp(ours.Bitmap.constScanLine(y), qt.constScanLine(y), size_t(qt.width()) * 4) != 0) {
            std::fprintf(stderr, "%s: row %d differs from Qt's\n", name, y);
            std::exit(1);
        }
    return d;
}

// A function-local static, so each file is made and checked once, on first use.
const TPngData &PhotoPaeth()
{
    // Sub (type 1) is used on the first row, where the row above is all zeros; Paeth is used on
    // every other row.
    static const TPngData d =
        Prepare("photo, Paeth", ForeignPng(PhotoPicture(), [](int y) { return y == 0 ? 1 : 4; }));
    return d;
}

const TPngData &PhotoMixed()
{
    // y % 5 cycles through types 0 to 4, so row 7 uses Up (type 2).
    static const TPngData d = Prepare("photo, every filter", ForeignPng(PhotoPicture(), [](int y) { return y % 5; }));
    return d;
}

const TPngData &PhotoQt()
{
    static const TPngData d = Prepare("photo, Qt's writer", QtPng(PhotoPicture()));
    return d;
}

const TPngData &Sign()
{
    // The picture is converted to Indexed8 so Qt writes a palette PNG. ThresholdDither maps each
    // pixel to its nearest colour without a dither pattern.
    static const TPngData d = Prepare("sign, Qt's writer", QtPng(SignPicture().convertToFormat(
                                                              QImage::Format_Indexed8, Qt::ThresholdDither)));
    return d;
}

// Our inflate from memory into a buffer.
class TBufferInflate : public THuffmanStream {
public:
    // Holds references only, so both arrays must outlive the object.
    TBufferInflate(const QByteArray &in, QByteArray &out) : FIn(in), FOut(out) {}
    qsizetype Written = 0;

protected:
    // Gives the whole input in one piece on the first call, and returns false on any later call.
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
        // The copy is clamped to the room left in FOut. Written still counts every byte, so too
        // much output shows up as Written != Inflated in OursInflate.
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
    // 1024 spare bytes beyond the expected size, made once outside the timed loop.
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
    // A copy, because zlib's next_in takes a non-const pointer and d is const.
    QByteArray in = d.Deflate;
    for (auto _ : state) {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = reinterpret_cast<Bytef *>(in.data());
        z.avail_in = uInt(in.size());
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        // Z_STREAM_END means the whole stream was decoded in this one call.
        if (inflate(&z, Z_FINISH) != Z_STREAM_END)
            state.SkipWithError("zlib failed");
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * d.Inflated);
}

// Times the whole load of the file: chunk parsing, inflate and unfiltering. Prepare has already
// checked the resulting pixels.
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

// Each wrapper calls its file's getter before the shared body runs, so making and checking a file
// falls outside the timed loop.
void BM_Inflate_Ours_Photo(benchmark::State &s) { OursInflate(s, PhotoPaeth()); }
void BM_Inflate_Zlib_Photo(benchmark::State &s) { ZlibInflate(s, PhotoPaeth()); }
void BM_Inflate_Ours_Sign(benchmark::State &s) { OursInflate(s, Sign()); }
void BM_Inflate_Zlib_Sign(benchmark::State &s) { ZlibInflate(s, Sign()); }
void BM_Load_Ours_PhotoPaeth(benchmark::State &s) { OursLoad(s, PhotoPaeth()); }
void BM_Load_Qt_PhotoPaeth(benchmark::State &s) { QtLoad(s, PhotoPaeth()); }
void BM_Load_Ours_PhotoMixed(benchmark::State &s) { OursLoad(s, PhotoMixed()); }
void BM_Load_Qt_PhotoMixed(benchmark::State &s) { QtLoad(s, PhotoMixed()); }
void BM_Load_Ours_PhotoQt(benchmark::State &s) { OursLoad(s, PhotoQt()); }
void BM_Load_Qt_PhotoQt(benchmark::State &s) { QtLoad(s, PhotoQt()); }
void BM_Load_Ours_Sign(benchmark::State &s) { OursLoad(s, Sign()); }
void BM_Load_Qt_Sign(benchmark::State &s) { QtLoad(s, Sign()); }

// Each of ours right before its reference, so both see the same load.
BENCHMARK(BM_Inflate_Ours_Photo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate_Zlib_Photo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate_Ours_Sign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate_Zlib_Sign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_Ours_PhotoPaeth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_Qt_PhotoPaeth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_Ours_PhotoMixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_Qt_PhotoMixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_Ours_PhotoQt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_Qt_PhotoQt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_Ours_Sign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load_Qt_Sign)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    TRatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);

    // Every rate, loads included, counts megabytes of inflated data: 2.360064 MB for the RGB
    // photos written by ForeignPng.
    const auto mb = [](const TPngData &d) { return double(d.Inflated) / 1e6; };
    PrintSpeedTable(
        reporter, "1024 x 768, other encoders", "ours MB/s", "ref MB/s", "speed vs ref",
        {{"BM_Inflate_Ours_Photo", "BM_Inflate_Zlib_Photo", "inflate, photo (vs zlib)", mb(PhotoPaeth())},
         {"BM_Inflate_Ours_Sign", "BM_Inflate_Zlib_Sign", "inflate, 4-colour sign (vs zlib)", mb(Sign())},
         {"BM_Load_Ours_PhotoPaeth", "BM_Load_Qt_PhotoPaeth", "load, photo, Paeth rows (vs Qt)", mb(PhotoPaeth())},
         {"BM_Load_Ours_PhotoMixed", "BM_Load_Qt_PhotoMixed", "load, photo, every filter (vs Qt)", mb(PhotoMixed())},
         {"BM_Load_Ours_PhotoQt", "BM_Load_Qt_PhotoQt", "load, photo by Qt's writer (vs Qt)", mb(PhotoQt())},
         {"BM_Load_Ours_Sign", "BM_Load_Qt_Sign", "load, 4-colour sign by Qt (vs Qt)", mb(Sign())}});
    return 0;
}
