// The image window's flood fill and its full repaint at 1:8, on a 1024 x 256
// picture. The fill is measured against QImage::fill and against a plain
// pass over every row that changes the one colour (the floor a fill cannot go
// below); the repaint against QPainter painting the same window picture into
// the same buffer: the margins, the pixels magnified without smoothing, the
// grid, the frame and the handles (checked first to match ours pixel for
// pixel). Prints the times and the ratio ours / reference (above 1: ours is
// slower).
#include "editors/imagetools.h"
#include "editors/widgets/imageview.h"

#include "bench/benchsupport.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

BENCHMARK(BM_FloodFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Qt_Fill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScanlinePass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Qt_Repaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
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
    return 0;
}
