// Animations: reading an animated GIF and making every frame a picture, as
// playing it or stepping through it needs (TAnimation::LoadFromGif at
// colour type 1: every frame composed and kept, then each frame's picture
// made), against Qt's QMovie reading every frame of the same bytes as an
// image, with the peak memory of each. The files, all 640 x 421: a
// terminal-like screen cut to 50, 100, 200 and 400 frames in two layouts, as
// this program saves them (each frame the box of its lit pixels, so frames
// grow as the screen fills) and as screen recorders and ImageMagick's
// -layers Optimize write them (each frame the rectangle that changed, kept
// under the next); and a terminal recording in 16 colours of 400 and 800
// frames where each frame rewrites a few text rows here and there.
// The first open in a fresh process, as a user opening a file meets it: this
// program runs itself once per sample (--open-once) on the two layouts, on a
// screen recording (a shell session that scrolls, in many colours, written
// by a recorder: changed rectangles whose unchanged pixels are transparent),
// on the terminal recordings (also written as whole frames), and on two
// files of many frames: 8,000 one-pixel frames on 512 x 256, and 30,000 new
// frames of 96 x 96 at full colour. And undoing 100 strokes through the
// image undo journal, with its size.
#include "editors/animation.h"
#include "editors/imageundo.h"
#include "foundation/gif89a.h"
#include "foundation/signcolor.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMovie>
#include <QProcess>
#include <QTemporaryDir>
#include "bench/benchsupport.h"
#include "tests/editors/animfiles.h"
#include "tests/support/testsupport.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int Frames = 400, Width = 640, Height = 421;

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

enum TLayout { lyLitBox, lyChangedRect, lyTerminal };
const char *const LayoutNames[] = {"lit boxes, as this program saves", "changed rectangles, as recorders save",
                                   "a terminal recording, a few text rows changed a frame"};
// The frames each layout is cut to.
const std::vector<int> &CutsOf(TLayout layout)
{
    static const std::vector<int> cuts = {50, 100, 200, 400}, terminal = {400, 800};
    return layout == lyTerminal ? terminal : cuts;
}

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

// A screen recording of a shell session: a prompt, commands typed a few
// characters a frame, their output arriving a few lines at once, the screen
// scrolling by whole lines when full, a blinking cursor and a clock in the
// status line; glyphs in shades of their colour as a smoothed font draws
// them. Written as a recorder writes: a 256-colour table, each frame the
// rectangle that changed, its unchanged pixels transparent (index 255).
QByteArray MakeScreenRecording()
{
    constexpr int cellW = 8, cellH = 16, cols = Width / cellW, rows = Height / cellH - 1;
    std::vector<QString> lines(1, QStringLiteral("$ "));
    QList<QRgb> colors;
    const QRgb inks[] = {qRgb(200, 200, 200), qRgb(80, 220, 80), qRgb(90, 140, 255), qRgb(230, 200, 60)};
    for (int i = 0; i < 255; ++i) { // 4 inks x 60 shades, then greys
        const QRgb ink = inks[(i / 60) % 4];
        const int level = i < 240 ? i % 60 + 4 : (i - 240) * 16;
        colors << (i < 240 ? qRgb(qRed(ink) * level / 63, qGreen(ink) * level / 63, qBlue(ink) * level / 63)
                           : qRgb(level, level, level));
    }
    colors << qRgb(255, 0, 255); // transparent
    const auto render = [&](int frame) {
        QImage img(Width, Height, QImage::Format_Indexed8);
        img.setColorTable(colors);
        img.fill(0);
        const int first = std::max(0, int(lines.size()) - rows);
        for (int r = 0; r + first < int(lines.size()); ++r) {
            const QString &line = lines[size_t(r + first)];
            const int ink = line.startsWith('$') ? 1 : line.size() % 7 == 0 ? 2 : line.size() % 5 == 0 ? 3 : 0;
            for (int c = 0; c < line.size() && c < cols; ++c) {
                const uint32_t h = uint32_t(line[c].unicode()) * 2654435761u;
                if (line[c] == ' ')
                    continue;
                for (int y = 3; y < 13; ++y) {
                    uchar *px = img.scanLine(r * cellH + y) + c * cellW;
                    for (int x = 1; x < 7; ++x)
                        if ((h >> ((x + y * 3) % 29)) & 1)
                            px[x] = uchar(ink * 60 + 20 + int((h >> (x + y)) % 40));
                }
            }
        }
        if (frame % 8 < 4) { // the cursor
            const int r = std::min(int(lines.size()) - 1, rows - 1), c = std::min(int(lines.back().size()), cols - 1);
            for (int y = 2; y < 14; ++y)
                std::fill_n(img.scanLine(r * cellH + y) + c * cellW, cellW, uchar(59));
        }
        const int seconds = frame / 25; // the clock, at 25 frames a second
        const QString clock = QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
        for (int c = 0; c < clock.size(); ++c)
            for (int y = 3; y < 13; ++y)
                for (int x = 1; x < 7; ++x)
                    if ((uint32_t(clock[c].unicode()) * 40503u >> ((x * 3 + y) % 16)) & 1)
                        img.scanLine(rows * cellH + y)[(cols - 6 + c) * cellW + x] = uchar(180 + c);
        return img;
    };
    TStreamWriter w;
    TGifHeader header;
    header.ScreenWidth = Width;
    header.ScreenHeight = Height;
    QImage table(1, 1, QImage::Format_Indexed8);
    table.setColorTable(colors);
    const int depth = WriteGifHeader(header, w, table, sctTriColour65536);
    WriteGifLoopBlock(w, 0);
    QImage previous;
    uint32_t seed = 46;
    const auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % uint32_t(n));
    };
    for (int i = 0; i < Frames; ++i) {
        // The session: typing, then output in bursts, then a new prompt.
        QString &line = lines.back();
        if (line.startsWith('$') && line.size() < 40 + next(30)) {
            for (int k = 1 + next(3); k > 0; --k)
                line += QChar(next(5) == 0 ? ' ' : 'a' + next(26));
        } else {
            for (int k = next(4); k > 0; --k) {
                QString out;
                for (int c = next(cols); c > 0; --c)
                    out += QChar(next(6) == 0 ? ' ' : '!' + next(90));
                lines.push_back(out);
            }
            if (next(3) == 0)
                lines.push_back(QStringLiteral("$ "));
        }
        const QImage frame = render(i);
        QRect changed;
        if (previous.isNull()) {
            changed = frame.rect();
        } else {
            for (int y = 0; y < Height; ++y) {
                const uchar *a = previous.constScanLine(y), *b = frame.constScanLine(y);
                for (int x = 0; x < Width; ++x)
                    if (a[x] != b[x])
                        changed |= QRect(x, y, 1, 1);
            }
        }
        if (changed.isEmpty())
            changed = QRect(0, 0, 1, 1);
        QImage patch = frame.copy(changed);
        if (!previous.isNull())
            for (int y = 0; y < patch.height(); ++y) {
                const uchar *was = previous.constScanLine(changed.top() + y) + changed.left();
                uchar *px = patch.scanLine(y);
                for (int x = 0; x < patch.width(); ++x)
                    if (px[x] == was[x])
                        px[x] = 255;
            }
        w.WriteU8(0x21); // graphic control: kept under the next, 4/100 s, index 255 transparent
        w.WriteU8(0xF9);
        w.WriteU8(4);
        w.WriteU8(0x05);
        w.WriteU16(4);
        w.WriteU8(255);
        w.WriteU8(0);
        WriteGifImage(depth, w, patch, changed.topLeft(), sctTriColour65536);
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
    static const QByteArray whole[] = {MakeRecording(lyLitBox), MakeRecording(lyChangedRect),
                                       testsupport::terminalRecordingGif(800)};
    static std::map<std::pair<int, int>, QByteArray> cuts;
    QByteArray &cut = cuts[{layout, frames}];
    if (cut.isEmpty())
        cut = CutGif(whole[layout], frames);
    return cut;
}

// What playing a file or stepping through it takes: every frame read, then
// every frame made the picture the window shows, stepping from the first to
// the last; QMovie's side makes every frame an image.
void OpenOurs(const QByteArray &data)
{
    TAnimDocument doc;
    doc.Animation.LoadFromGifData(data, sctBiColour);
    for (int i = 0; i < doc.Animation.Count(); ++i) {
        doc.SelectFrame(i);
        benchmark::DoNotOptimize(doc.Bitmap().constBits());
    }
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
            for (int x = 0; x < 200; ++x) {
                const QPoint p((x + i * 3) % Width, (i * 4) % Height);
                doc.EditBitmap(QRect(p, QSize(1, 1))).setPixel(p, qRgb(255, 0, 0));
            }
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

BENCHMARK(BM_OpenOurs)->ArgsProduct({{50, 100, 200, 400}, {lyLitBox, lyChangedRect}})->Args({400, lyTerminal})->Args({800, lyTerminal})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenQMovie)->ArgsProduct({{50, 100, 200, 400}, {lyLitBox, lyChangedRect}})->Args({400, lyTerminal})->Args({800, lyTerminal})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Undo100Strokes)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- The first open in a fresh process ---------------------------------------------

// One sample, in a process of its own: "--open-once FILE ours|qmovie TYPE
// [save]". Prints the open's milliseconds, the peak resident KB, the
// resident KB before the open, then for ours the milliseconds to step
// through every frame (each shown as the window shows it) and (with "save")
// to save the animation as GIF.
int OpenOnce(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString file = QString::fromLocal8Bit(argv[2]);
    const bool ours = std::string(argv[3]) == "ours";
    SignColorType = std::atoi(argv[4]);
    const bool save = argc > 5;
    const long startKb = ProcStatusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    double openMs = 0, everyMs = 0, saveMs = 0;
    if (ours) {
        TAnimDocument doc;
        try {
            doc.LoadFromFile(file);
        } catch (const std::exception &e) {
            std::printf("refused %.2f %ld %ld: %s\n", double(timer.nsecsElapsed()) / 1e6, ProcStatusKb("VmHWM:"),
                        startKb, e.what());
            return 0;
        }
        openMs = double(timer.nsecsElapsed()) / 1e6;
        const long openKb = ProcStatusKb("VmHWM:");
        timer.restart();
        for (int i = 0; i < doc.Animation.Count(); ++i) {
            doc.SelectFrame(i);
            benchmark::DoNotOptimize(doc.Bitmap().constBits());
        }
        everyMs = double(timer.nsecsElapsed()) / 1e6;
        if (save) {
            timer.restart();
            doc.SaveToFile(file + QStringLiteral(".saved.gif"));
            saveMs = double(timer.nsecsElapsed()) / 1e6;
        }
        std::printf("%.2f %ld %ld %.2f %.2f %ld\n", openMs, openKb, startKb, everyMs, saveMs, ProcStatusKb("VmHWM:"));
        return 0;
    }
    QMovie movie(file);
    const int count = movie.frameCount();
    int frames = 0;
    for (bool ok = movie.jumpToFrame(0); ok && frames < count; ok = movie.jumpToNextFrame()) {
        benchmark::DoNotOptimize(movie.currentImage().constBits());
        ++frames;
    }
    openMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("%.2f %ld %ld %d\n", openMs, ProcStatusKb("VmHWM:"), startKb, frames);
    return 0;
}

struct TSample {
    double Ms = 0, PeakMb = 0, EveryMs = 0, SaveMs = 0, SavePeakMb = 0;
    bool Refused = false;
};

TSample RunOnce(const QString &file, const char *reader, int type, bool save)
{
    QProcess child;
    QStringList args = {QStringLiteral("--open-once"), file, QLatin1String(reader), QString::number(type)};
    if (save)
        args << QStringLiteral("save");
    child.start(QCoreApplication::applicationFilePath(), args);
    child.waitForFinished(600000);
    const QList<QByteArray> f = child.readAllStandardOutput().simplified().split(' ');
    TSample s;
    s.Refused = f.value(0) == "refused";
    const int o = s.Refused ? 1 : 0;
    s.Ms = f.value(o).toDouble();
    s.PeakMb = double(f.value(o + 1).toLong()) / 1024;
    if (!s.Refused && std::string(reader) == "ours") {
        s.EveryMs = f.value(3).toDouble();
        s.SaveMs = f.value(4).toDouble();
        s.SavePeakMb = double(f.value(5).toLong()) / 1024;
    }
    return s;
}

// Fastest and median of the samples' values.
std::pair<double, double> FastestMedian(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2]};
}

std::string LoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toStdString() : std::string("?");
}

struct TFile {
    const char *Label;
    const char *Name;
    QByteArray Bytes;
    int Type;
    bool Save;
};

std::vector<TFile> FirstOpenFiles()
{
    const QByteArray tiny = testsupport::onePixelFramesGif(512, 256, 8000), full = testsupport::fullColourFramesGif(96, 96, 30000);
    return {
        {"lit boxes, as this program saves", "litboxes", Recording(lyLitBox, Frames), sctBiColour, false},
        {"changed rectangles, as recorders save", "changedrects", Recording(lyChangedRect, Frames), sctBiColour, false},
        {"screen recording of a shell session", "screenrec", MakeScreenRecording(), sctBiColour, false},
        {"terminal recording, 400 frames", "term400", testsupport::terminalRecordingGif(400), sctBiColour, false},
        {"terminal recording, 800 frames", "term800", testsupport::terminalRecordingGif(800), sctBiColour, false},
        {"terminal recording, 800 whole frames", "term800whole", testsupport::terminalRecordingGif(800, true),
         sctBiColour, false},
        {"8,000 frames of 1 x 1 on 512 x 256", "tiny8000", tiny, sctBiColour, true},
        {"8,000 frames of 1 x 1, full colour", "tiny8000", tiny, sctTriColour65536, true},
        {"30,000 new frames of 96 x 96, full colour", "full30000", full, sctTriColour65536, true},
        {"30,000 new frames of 96 x 96, type 1", "full30000", full, sctBiColour, true},
    };
}

void FirstOpenTable()
{
    QTemporaryDir dir;
    const std::vector<TFile> files = FirstOpenFiles();
    constexpr int Samples = 5;
    std::printf("\nFirst open in a fresh process, %d samples each (load average before: %s)\n", Samples,
                LoadAverage().c_str());
    std::printf("%-42s %7s %8s %9s %8s %9s %8s %8s %7s %8s %9s %8s\n", "file", "KB", "open ms", "(median)",
                "all ms", "(median)", "QMovie", "(median)", "ratio", "ours MB", "QMovie MB", "save ms");
    for (const TFile &f : files) {
        const QString path = dir.filePath(QLatin1String(f.Name) + QStringLiteral(".gif"));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(f.Bytes) != f.Bytes.size())
            continue;
        out.close();
        std::vector<double> ours, all, movie, oursMb, movieMb, save, saveMb;
        bool refused = false;
        for (int i = 0; i < Samples; ++i) { // taken in turn, so both meet the same load
            const TSample o = RunOnce(path, "ours", f.Type, f.Save);
            const TSample m = RunOnce(path, "qmovie", f.Type, false);
            refused = refused || o.Refused;
            ours.push_back(o.Ms);
            all.push_back(o.Ms + o.EveryMs);
            movie.push_back(m.Ms);
            oursMb.push_back(o.PeakMb);
            movieMb.push_back(m.PeakMb);
            save.push_back(o.SaveMs);
            saveMb.push_back(o.SavePeakMb);
        }
        const auto [oFast, oMed] = FastestMedian(ours);
        const auto [aFast, aMed] = FastestMedian(all);
        const auto [mFast, mMed] = FastestMedian(movie);
        std::printf("%-42s %7lld %8.1f %9.1f %8.1f %9.1f %8.1f %8.1f %7.2f %8.1f %9.1f %8s%s\n", f.Label,
                    qlonglong(f.Bytes.size() / 1024), oFast, oMed, aFast, aMed, mFast, mMed, aMed / mMed,
                    FastestMedian(oursMb).second, FastestMedian(movieMb).second,
                    f.Save && !refused ? std::to_string(int(FastestMedian(save).second)).c_str() : "-",
                    refused ? "  (refused: too large)" : "");
        if (f.Save && !refused)
            std::printf("%-42s peak with the save: %.1f MB\n", "", FastestMedian(saveMb).second);
    }
    std::printf("open: the file read into frames; all: the open and every frame then made a picture, as playing\n"
                "or stepping through it needs; QMovie: every frame read and made an image; ratio: median all /\n"
                "median QMovie; MB: peak resident of the whole process (median); load average after: %s\n",
                LoadAverage().c_str());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 5 && std::string(argv[1]) == "--open-once")
        return OpenOnce(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--write-files") { // the files of the table, to try by hand
        QCoreApplication app(argc, argv);
        for (const TFile &f : FirstOpenFiles()) {
            QFile out(QString::fromLocal8Bit(argv[2]) + QLatin1Char('/') + QLatin1String(f.Name) + QStringLiteral(".gif"));
            if (!out.open(QIODevice::WriteOnly) || out.write(f.Bytes) != f.Bytes.size())
                return 1;
        }
        return 0;
    }
    // QMovie needs the application after the timed runs too.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TRatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);
    for (const TLayout layout : {lyLitBox, lyChangedRect, lyTerminal}) {
        const int frames = CutsOf(layout).back();
        std::printf("\nRecording as %s: %lld bytes for %d frames of %d x %d\n", LayoutNames[layout],
                    qlonglong(Recording(layout, frames).size()), frames, Width, Height);
        std::printf("%-8s %12s %12s %8s %14s %14s\n", "frames", "ours ms", "QMovie ms", "ratio", "ours peak MB",
                    "QMovie peak MB");
        for (int n : CutsOf(layout)) {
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
    FirstOpenTable();
    return 0;
}
