// Animations: opening a terminal-recording-like animated GIF (640 x 421,
// cut to 50, 100, 200 and 400 frames) into frames at colour type 1
// (TAnimation::LoadFromGif: every frame composed and kept, each frame's pixels
// then touched) against Qt's QMovie reading every frame of the same bytes,
// with the peak memory of each. Two layouts of the same frames: as this
// program saves them (each frame the box of its lit pixels, so frames grow as
// the screen fills) and as screen recorders and ImageMagick's -layers Optimize
// write them (each frame the rectangle that changed, kept under the next).
// And undoing 100 strokes through the image undo journal, with its size.
#include "editors/animation.h"
#include "editors/imageundo.h"
#include "foundation/gif89a.h"
#include "foundation/signcolor.h"

#include <QBuffer>
#include <QMovie>
#include "bench/benchsupport.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <map>
#include <string>

namespace {

constexpr int Frames = 400, Width = 640, Height = 421;
constexpr int Cuts[] = {50, 100, 200, 400};

// A shell session: lines of character cells typed a few at a time, the
// prompt's cursor blinking, the screen scrolling when full.
QImage TerminalFrame(int frame)
{
    constexpr int cellW = 8, cellH = 16, cols = Width / cellW, rows = Height / cellH;
    QImage img(Width, Height, QImage::Format_RGB32);
    img.fill(qRgb(0, 0, 0));
    const int typed = frame * 3; // cells typed so far
    const int lastLine = typed / cols;
    const int firstLine = std::max(0, lastLine - rows + 1);
    for (int cell = firstLine * cols; cell < typed; ++cell) {
        const int line = cell / cols, col = cell % cols;
        const uint32_t h = uint32_t(cell) * 2654435761u;
        if (h % 7 == 0)
            continue; // a blank between words
        const QRgb ink = line % 5 == 0 ? qRgb(0, 230, 0) : (h >> 8) % 4 == 0 ? qRgb(230, 230, 0) : qRgb(200, 200, 200);
        const int x0 = col * cellW, y0 = (line - firstLine) * cellH;
        for (int y = 3; y < 13; ++y) {
            auto *px = reinterpret_cast<QRgb *>(img.scanLine(y0 + y)) + x0;
            const uint32_t bits = (h >> (y % 8 * 3)) | 0x42;
            for (int x = 1; x < 7; ++x)
                if (bits & (1u << x))
                    px[x] = ink;
        }
    }
    if (frame % 2 == 0) { // the cursor
        const int x0 = (typed % cols) * cellW, y0 = (lastLine - firstLine) * cellH;
        for (int y = 2; y < 14 && y0 + y < Height; ++y)
            std::fill_n(reinterpret_cast<QRgb *>(img.scanLine(y0 + y)) + x0, cellW, qRgb(255, 255, 255));
    }
    return img;
}

enum TLayout { lyLitBox, lyChangedRect };
const char *const LayoutNames[] = {"lit boxes, as this program saves", "changed rectangles, as recorders save"};

// The bounding box of the pixels that differ; empty when none do.
QRect ChangedRect(const QImage &before, const QImage &after)
{
    QRect box;
    for (int y = 0; y < after.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(before.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(after.constScanLine(y));
        for (int x = 0; x < after.width(); ++x)
            if (a[x] != b[x])
                box |= QRect(x, y, 1, 1);
    }
    return box;
}

QByteArray MakeRecording(TLayout layout)
{
    constexpr int32_t colorType = sctTriColour65536;
    TStreamWriter w;
    if (layout == lyLitBox) {
        TAnimation anim;
        for (int i = 0; i < Frames; ++i)
            anim.Add(TAnimFrame(TerminalFrame(i), 4, colorType));
        anim.WriteGif(w, colorType);
        return w.Data();
    }
    TGifHeader header;
    header.ScreenWidth = Width;
    header.ScreenHeight = Height;
    QImage previous = TerminalFrame(0);
    const int depth = WriteGifHeader(header, w, previous, colorType);
    WriteGifLoopBlock(w, 0);
    for (int i = 0; i < Frames; ++i) {
        const QImage frame = TerminalFrame(i);
        QRect changed = i == 0 ? frame.rect() : ChangedRect(previous, frame);
        if (changed.isEmpty())
            changed = QRect(0, 0, 1, 1);
        w.WriteU8(0x21); // graphic control: kept under the next frame, 4/100 s
        w.WriteU8(0xF9);
        w.WriteU8(4);
        w.WriteU8(0x04);
        w.WriteU16(4);
        w.WriteU8(0);
        w.WriteU8(0);
        WriteGifImage(depth, w, frame.copy(changed), changed.topLeft(), colorType);
        previous = frame;
    }
    w.WriteU8(0x3B);
    return w.Data();
}

// The GIF up to the end of its frame n, with the trailer.
QByteArray CutGif(const QByteArray &gif, int n)
{
    const auto *d = reinterpret_cast<const uint8_t *>(gif.constData());
    qsizetype p = 13;
    if (d[10] & 0x80)
        p += 3 * (qsizetype(2) << (d[10] & 7));
    const auto skipBlocks = [&] {
        while (d[p] != 0)
            p += d[p] + 1;
        ++p;
    };
    for (int images = 0; images < n && p < gif.size();) {
        if (d[p] == 0x21) {
            p += 2;
            skipBlocks();
        } else if (d[p] == 0x2C) {
            const uint8_t packed = d[p + 9];
            p += 10;
            if (packed & 0x80)
                p += 3 * (qsizetype(2) << (packed & 7));
            ++p; // minimum code size
            skipBlocks();
            ++images;
        } else {
            break;
        }
    }
    return gif.left(p) + ';';
}

const QByteArray &Recording(TLayout layout, int frames)
{
    static const QByteArray whole[] = {MakeRecording(lyLitBox), MakeRecording(lyChangedRect)};
    static std::map<std::pair<int, int>, QByteArray> cuts;
    QByteArray &cut = cuts[{layout, frames}];
    if (cut.isEmpty())
        cut = CutGif(whole[layout], frames);
    return cut;
}

void OpenOurs(const QByteArray &data)
{
    TAnimation anim;
    anim.LoadFromGifData(data, sctBiColour);
    for (int i = 0; i < anim.Count(); ++i)
        benchmark::DoNotOptimize(anim.GetFrame(i).Bitmap().constBits());
}

int ReadQMovie(const QByteArray &data)
{
    QByteArray copy = data;
    QBuffer buffer(&copy);
    QMovie movie(&buffer, "gif");
    // The movie loops for ever: it is stopped after the last frame.
    const int count = movie.frameCount();
    int frames = 0;
    for (bool ok = movie.jumpToFrame(0); ok && frames < count; ok = movie.jumpToNextFrame()) {
        benchmark::DoNotOptimize(movie.currentImage().constBits());
        ++frames;
    }
    return frames;
}

void BM_OpenOurs(benchmark::State &state)
{
    const QByteArray &data = Recording(TLayout(state.range(1)), int(state.range(0)));
    for (auto _ : state)
        OpenOurs(data);
}

void BM_OpenQMovie(benchmark::State &state)
{
    const int n = int(state.range(0));
    const QByteArray &data = Recording(TLayout(state.range(1)), n);
    for (auto _ : state)
        if (ReadQMovie(data) != n)
            state.SkipWithError("QMovie did not read every frame");
}

// Peak resident memory above what was resident before: freed heap memory is
// handed back to the system and the kernel's high-water mark reset first, so
// memory that an earlier run left to the allocator counts when used again.
long ProcStatusKb(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == key) {
            long kb = 0;
            status >> kb;
            return kb;
        }
    return 0;
}

template <typename F>
double PeakMb(F run)
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = ProcStatusKb("VmRSS:");
    run();
    return double(ProcStatusKb("VmHWM:") - before) / 1024;
}

qint64 JournalBytes = 0;

void BM_Undo100Strokes(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        TAnimDocument doc;
        doc.Animation.GetFrame(0) = TAnimFrame::Black(QSize(Width, Height));
        doc.SelectFrame(0);
        TImageUndo journal(doc);
        journal.PushUndo(TImageUndo::ukSelect);
        for (int i = 0; i < 100; ++i) {
            for (int x = 0; x < 200; ++x)
                doc.Bitmap.setPixel((x + i * 3) % Width, (i * 4) % Height, qRgb(255, 0, 0));
            journal.PushUndo(TImageUndo::ukPixels);
            doc.UpdateCurrentFrame();
        }
        JournalBytes = journal.FileSize();
        state.ResumeTiming();
        while (journal.CanUndo())
            journal.Undo();
    }
    state.counters["journal_KB"] = double(JournalBytes) / 1024;
}

BENCHMARK(BM_OpenOurs)->ArgsProduct({{50, 100, 200, 400}, {lyLitBox, lyChangedRect}})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenQMovie)->ArgsProduct({{50, 100, 200, 400}, {lyLitBox, lyChangedRect}})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Undo100Strokes)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // QMovie needs the application after the timed runs too.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TRatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);
    for (const TLayout layout : {lyLitBox, lyChangedRect}) {
        std::printf("\nRecording as %s: %lld bytes for %d frames of %d x %d\n", LayoutNames[layout],
                    qlonglong(Recording(layout, Frames).size()), Frames, Width, Height);
        std::printf("%-8s %12s %12s %8s %14s %14s\n", "frames", "ours ms", "QMovie ms", "ratio", "ours peak MB",
                    "QMovie peak MB");
        for (int n : Cuts) {
            const std::string arg = "/" + std::to_string(n) + "/" + std::to_string(int(layout)) + "/iterations:5";
            const double ours = reporter.SecondsOf("BM_OpenOurs" + arg),
                         movie = reporter.SecondsOf("BM_OpenQMovie" + arg);
            if (ours <= 0 || movie <= 0)
                continue;
            const QByteArray &data = Recording(layout, n);
            const double oursMb = PeakMb([&] { OpenOurs(data); });
            const double movieMb = PeakMb([&] { ReadQMovie(data); });
            std::printf("%-8d %12.1f %12.1f %8.2f %14.1f %14.1f\n", n, ours * 1000, movie * 1000, ours / movie,
                        oursMb, movieMb);
        }
    }
    if (const double undo = reporter.SecondsOf("BM_Undo100Strokes"); undo > 0)
        std::printf("\nUndo of 100 strokes on 640 x 421: %.1f ms, journal %.1f KB\n", undo * 1000,
                    double(JournalBytes) / 1024);
    return 0;
}
