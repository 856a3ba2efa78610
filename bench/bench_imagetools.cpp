// The image window: its flood fill and its full repaint at 1:8 on a 1024 x
// 256 picture, and what an edit costs through the window shown on screen.
// The fill is measured against QImage::fill and against a plain pass over
// every row that changes the one colour (the floor a fill cannot go below);
// the repaint against QPainter painting the same window picture into the
// same buffer: the margins, the pixels magnified without smoothing, the
// grid, the frame and the handles (checked first to match ours pixel for
// pixel). Prints the times and the ratio ours / reference (above 1: ours is
// slower).
//
// The edits (a pencil dot, a short line, a small fill, a small selection
// moved; each, its Undo and its Redo, with the paint that shows it) run on
// full-colour pictures of 64 x 32, 1920 x 1080 and 4096 x 2048; each is
// printed as a ratio to the same edit on 64 x 32, the picture a user would
// draw on instead, with the bytes the undo journal grew by.
//
// The edits of the whole picture (a canvas handle dragged, the Resize dialog
// growing, cropping and stretching the canvas, a fill of a black picture;
// each, its Undo and its Redo, shown) run at three colours and full colour
// on 1920 x 1080 and 4096 x 2048; each is printed as a ratio to its goal
// (50 ms for the canvas edits on 1920 x 1080, 500 ms for the fill on 4096 x
// 2048), with the bytes the journal grew by and the pixels the edit changed.
#include "editors/imagetools.h"
#include "editors/widgets/imageview.h"
#include "foundation/signcolor.h"
#include "platform/settings.h"
#include "tests/editors/imagestrokes.h"

#include "bench/benchsupport.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>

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

// The same picture painted by QPainter: the margins in the window's colour,
// the pixels magnified without smoothing, a grid line left of each image
// column and over each image row, the frame and the eight handles.
void QtRepaint(QImage &buffer)
{
    constexpr QRgb FormColour = 0xFF008080u, GridColour = 0xFF202020u, FrameColour = 0xFF800000u;
    constexpr int Margin = 6;
    const int iw = ImageToScreen(Width, Zoom), ih = ImageToScreen(Height, Zoom);
    const int bw = Box.width(), bh = Box.height();
    QPainter p(&buffer);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const QColor form = QColor::fromRgb(FormColour), grid = QColor::fromRgb(GridColour);
    p.fillRect(0, 0, bw, Margin, form);
    p.fillRect(0, Margin + ih, bw, bh - Margin - ih, form);
    p.fillRect(0, Margin, Margin, ih, form);
    p.fillRect(Margin + iw, Margin, bw - Margin - iw, ih, form);
    p.drawImage(QRect(Margin, Margin, iw, ih), Picture());
    for (int ix = 0; ix < Width; ++ix)
        p.fillRect(Margin + ImageToScreen(ix, Zoom), Margin, 1, ih, grid);
    for (int iy = 0; iy < Height; ++iy)
        p.fillRect(Margin, Margin + ImageToScreen(iy, Zoom), iw, 1, grid);
    const QColor frame = QColor::fromRgb(FrameColour);
    p.fillRect(5, 5, bw - 10, 1, frame);
    p.fillRect(5, bh - 6, bw - 10, 1, frame);
    p.fillRect(5, 5, 1, bh - 10, frame);
    p.fillRect(bw - 6, 5, 1, bh - 10, frame);
    for (const int hx : {0, bw / 2 - 2, bw - 5})
        for (const int hy : {0, bh / 2 - 2, bh - 5})
            if (hx != bw / 2 - 2 || hy != bh / 2 - 2)
                p.fillRect(hx, hy, 5, 5, Qt::black);
}

// Stops the program unless QPainter's picture is ours, pixel for pixel.
void CheckSameRepaint()
{
    QImage ours(Box, QImage::Format_RGB32), qt(Box, QImage::Format_RGB32);
    ours.fill(0x12345678u);
    qt.fill(0x87654321u);
    PaintImageView(ours, QRect(QPoint(0, 0), Box), Box, Picture(), Zoom, true);
    QtRepaint(qt);
    for (int y = 0; y < Box.height(); ++y)
        if (std::memcmp(ours.constScanLine(y), qt.constScanLine(y), size_t(Box.width()) * 4) != 0) {
            std::fprintf(stderr, "QPainter's repaint differs from ours in row %d\n", y);
            std::exit(1);
        }
}

// The buffer the window paints into: made once, not on every run (after
// checking that both paint the same picture).
QImage &Buffer()
{
    static QImage b = [] {
        CheckSameRepaint();
        QImage img(Box, QImage::Format_RGB32);
        img.fill(0);
        return img;
    }();
    return b;
}

void BM_Repaint(benchmark::State &state)
{
    QImage &buffer = Buffer();
    for (auto _ : state) {
        PaintImageView(buffer, QRect(QPoint(0, 0), Box), Box, Picture(), Zoom, true);
        benchmark::DoNotOptimize(buffer.constBits());
    }
}

void BM_Qt_Repaint(benchmark::State &state)
{
    QImage &buffer = Buffer();
    for (auto _ : state) {
        QtRepaint(buffer);
        benchmark::DoNotOptimize(buffer.constBits());
    }
}

// ---- Edits through the window -------------------------------------------------------

const QSize StrokeSizes[] = {QSize(64, 32), QSize(1920, 1080), QSize(4096, 2048)};
const char *const Phases[] = {"edit", "undo", "redo"};

// The pictures the windows open: a photograph, or black all over.
enum TPicture { pPhoto, pBlack };

// One window for each picture size, colour type and picture, shown, opened
// from a file.
struct TStrokeWindow {
    FakeHost Host;
    std::unique_ptr<TImageForm> Form;
    int32_t ColorType = sctTriColour65536;
};

// Closed before the application goes.
std::map<std::tuple<int, int32_t, int>, std::unique_ptr<TStrokeWindow>> StrokeWindows;

TStrokeWindow &StrokeWindow(int size, int32_t colorType = sctTriColour65536, TPicture picture = pPhoto)
{
    static QTemporaryDir dir;
    SignColorType = colorType;
    std::unique_ptr<TStrokeWindow> &w = StrokeWindows[{size, colorType, picture}];
    if (!w) {
        RegistryKey(QStringLiteral("\\Image")).DeleteValue(QStringLiteral("Zoom"));
        const QString path = dir.filePath(QStringLiteral("picture%1-%2.bmp").arg(size).arg(picture));
        QImage image = StrokePhoto(StrokeSizes[size]);
        if (picture == pBlack)
            image.fill(0xFF000000u);
        if (!QFile::exists(path) && !image.save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
        w = std::make_unique<TStrokeWindow>();
        w->ColorType = colorType;
        w->Host.State.ForeColor = clRed;
        w->Host.State.BackColor = clBlack;
        w->Form = std::make_unique<TImageForm>(TDocumentHosts{&w->Host, nullptr, &w->Host});
        w->Form->setAttribute(Qt::WA_DeleteOnClose, false);
        w->Form->resize(600, 400);
        w->Host.Form = w->Form.get();
        w->Form->SetFileName(path);
        if (w->Form->CMDocLoad() != 1) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
            std::exit(1);
        }
        w->Form->show();
        QCoreApplication::processEvents();
    }
    return *w;
}

// Times one phase of an edit (0 the edit, 1 its Undo, 2 its Redo), each with
// the paint that shows it; the edit is undone after each run, so every run
// changes the same pixels. Notes the bytes the journal grew by.
void TimeEdit(benchmark::State &state, TStrokeWindow &w, const std::function<void(TImageForm &)> &edit, int phase,
              qint64 &journal)
{
    TImageForm &form = *w.Form;
    const auto shown = [&form] { form.PaintBox()->repaint(); };
    for (auto _ : state) {
        if (phase != 0)
            state.PauseTiming();
        const int records = form.Journal().UndoCount();
        edit(form);
        shown();
        if (form.Journal().UndoCount() != records + 1) {
            state.SkipWithError("the edit recorded nothing");
            break;
        }
        journal = form.Journal().RecordSize(records);
        if (phase == 0)
            state.PauseTiming();
        if (phase == 1)
            state.ResumeTiming();
        form.miEditUndoClick();
        shown();
        if (phase == 1)
            state.PauseTiming();
        if (phase == 2) {
            state.ResumeTiming();
            form.miEditRedoClick();
            shown();
            state.PauseTiming();
            form.miEditUndoClick();
        }
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// The bytes the journal grew by for each edit and size.
std::map<std::pair<int, int>, qint64> JournalBytes;

// Arguments: edit, picture size, phase.
void BM_Edit(benchmark::State &state)
{
    const int edit = int(state.range(0)), size = int(state.range(1)), phase = int(state.range(2));
    TStrokeWindow &w = StrokeWindow(size);
    w.Host.PressTool(Strokes[edit].Tool);
    TimeEdit(state, w, Strokes[edit].Run, phase, JournalBytes[{edit, size}]);
    state.SetLabel(std::string(Strokes[edit].Name) + " " + Phases[phase]);
}

void EditArgs(benchmark::internal::Benchmark *b)
{
    for (int edit = 0; edit < int(std::size(Strokes)); ++edit)
        for (int size = 0; size < int(std::size(StrokeSizes)); ++size)
            for (int phase = 0; phase < 3; ++phase)
                b->Args({edit, size, phase});
}

// ---- Edits of the whole picture ---------------------------------------------------

// The canvas edits, and last a fill of a black picture with the fill tool.
const int WholeFill = int(std::size(CanvasEdits));
const int32_t WholeTypes[] = {sctTriColour, sctTriColour65536};
const char *const WholeTypeNames[] = {"three colours", "full colour"};
std::map<std::tuple<int, int, int>, qint64> WholeJournalBytes;

std::string WholeEditName(int edit)
{
    return edit == WholeFill ? "fill of the whole picture" : CanvasEdits[edit].Name;
}

// The goal of an edit, its Undo and its Redo on a picture size, in ms; 0:
// none set.
double WholeGoalMs(int edit, int size)
{
    if (edit == WholeFill)
        return size == 2 ? 500 : 0;
    return size == 1 ? 50 : 0;
}

// Arguments: edit, picture size, colour type (index into WholeTypes), phase.
void BM_WholeEdit(benchmark::State &state)
{
    const int edit = int(state.range(0)), size = int(state.range(1)), type = int(state.range(2)),
              phase = int(state.range(3));
    TStrokeWindow &w = StrokeWindow(size, WholeTypes[type], edit == WholeFill ? pBlack : pPhoto);
    const auto run = [edit](TImageForm &form) {
        if (edit == WholeFill)
            StrokeClick(form, 0, 0);
        else
            CanvasEdits[edit].Run(form);
    };
    w.Host.PressTool(edit == WholeFill ? 2 : 3);
    TimeEdit(state, w, run, phase, WholeJournalBytes[{edit, size, type}]);
    state.SetLabel(WholeEditName(edit) + ", " + WholeTypeNames[type] + ", " + Phases[phase]);
}

void WholeEditArgs(benchmark::internal::Benchmark *b)
{
    for (int edit = 0; edit <= WholeFill; ++edit)
        for (int size = 1; size < int(std::size(StrokeSizes)); ++size)
            for (int type = 0; type < int(std::size(WholeTypes)); ++type)
                for (int phase = 0; phase < 3; ++phase)
                    b->Args({edit, size, type, phase});
}

BENCHMARK(BM_FloodFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Qt_Fill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScanlinePass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Qt_Repaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Edit)->Apply(EditArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeEdit)->Apply(WholeEditArgs)->Unit(benchmark::kMillisecond);

std::string EditName(int edit, int size, int phase)
{
    return "BM_Edit/" + std::to_string(edit) + "/" + std::to_string(size) + "/" + std::to_string(phase);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TRatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);
    const char *pairs[][3] = {
        {"BM_FloodFill", "BM_Qt_Fill", "flood fill vs QImage::fill"},
        {"BM_FloodFill", "BM_PlainScanlinePass", "flood fill vs a plain scanline pass"},
        {"BM_Repaint", "BM_Qt_Repaint", "repaint at 1:8 (grid) vs QPainter"},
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

    std::printf("\n%-32s %11s %9s %9s %9s %8s\n", "edit through the window, shown", "picture", "ms",
                "64x32 ms", "ratio", "journal");
    for (int edit = 0; edit < int(std::size(Strokes)); ++edit)
        for (int phase = 0; phase < 3; ++phase) {
            const double small = reporter.SecondsOf(EditName(edit, 0, phase));
            for (int size = 0; size < int(std::size(StrokeSizes)); ++size) {
                const double ours = reporter.SecondsOf(EditName(edit, size, phase));
                if (ours <= 0 || small <= 0)
                    continue;
                const QString picture = QStringLiteral("%1x%2").arg(StrokeSizes[size].width()).arg(StrokeSizes[size].height());
                const auto bytes = JournalBytes.find({edit, size});
                std::printf("%-32s %11s %9.3f %9.3f %9.2f %8s\n",
                            (std::string(Strokes[edit].Name) + " " + Phases[phase]).c_str(), qPrintable(picture),
                            ours * 1e3, small * 1e3, ours / small,
                            phase == 0 && bytes != JournalBytes.end() ? std::to_string(bytes->second).c_str() : "");
            }
        }

    std::printf("\n%-28s %-14s %11s %6s %9s %8s %7s %10s %10s\n", "whole-picture edit, shown", "colours",
                "picture", "phase", "ms", "goal ms", "ratio", "journal", "changed px");
    for (int edit = 0; edit <= WholeFill; ++edit)
        for (int size = 1; size < int(std::size(StrokeSizes)); ++size)
            for (int type = 0; type < int(std::size(WholeTypes)); ++type)
                for (int phase = 0; phase < 3; ++phase) {
                    const double ours = reporter.SecondsOf("BM_WholeEdit/" + std::to_string(edit) + "/"
                                                           + std::to_string(size) + "/" + std::to_string(type) + "/"
                                                           + std::to_string(phase));
                    if (ours <= 0)
                        continue;
                    const QSize s = StrokeSizes[size];
                    const QString picture = QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
                    const double goal = WholeGoalMs(edit, size);
                    const std::string ratio = goal > 0 ? std::to_string(ours * 1e3 / goal).substr(0, 5) : "";
                    const std::string goalText = goal > 0 ? std::to_string(int(goal)) : "";
                    const qint64 changed = edit == WholeFill ? qint64(s.width()) * s.height()
                                                             : CanvasEdits[edit].ChangedPixels(s);
                    const auto bytes = WholeJournalBytes.find({edit, size, type});
                    std::printf("%-28s %-14s %11s %6s %9.2f %8s %7s %10s %10lld\n", WholeEditName(edit).c_str(),
                                WholeTypeNames[type], qPrintable(picture), Phases[phase], ours * 1e3,
                                goalText.c_str(), ratio.c_str(),
                                phase == 0 && bytes != WholeJournalBytes.end() ? std::to_string(bytes->second).c_str()
                                                                               : "",
                                (long long)changed);
                }
    StrokeWindows.clear();
    return 0;
}
