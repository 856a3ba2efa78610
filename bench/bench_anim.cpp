// Animations: loading a 400-frame 640 x 421 animated GIF into frames
// (TAnimation::LoadFromGif, every frame composed and kept) against Qt's QMovie
// reading every frame of the same file; and undoing 100 strokes through the
// image undo journal, with the journal's size.
#include "editors/animation.h"
#include "editors/imageundo.h"
#include "foundation/signcolor.h"

#include <QBuffer>
#include <QMovie>
#include "bench/benchsupport.h"

#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr int Frames = 400, Width = 640, Height = 421;

// A lit bar and a square moving over a dark screen, in tri-colour.
const QByteArray &AnimatedGif()
{
    static const QByteArray data = [] {
        TAnimation anim;
        for (int i = 0; i < Frames; ++i) {
            QImage img(Width, Height, QImage::Format_RGB32);
            img.fill(Qt::black);
            for (int y = 0; y < Height; ++y) {
                auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
                for (int x = 0; x < Width; ++x) {
                    if ((x + i * 3) % 97 < 12)
                        line[x] = qRgb(255, 0, 0);
                    else if (std::abs(x - (i * 7) % Width) < 40 && std::abs(y - (i * 5) % Height) < 40)
                        line[x] = qRgb(0, 255, 0);
                }
            }
            anim.Add(TAnimFrame(img, 4));
        }
        TStreamWriter out;
        anim.WriteGif(out, sctTriColour);
        return out.Data();
    }();
    return data;
}

void BM_LoadOurs(benchmark::State &state)
{
    const QByteArray &data = AnimatedGif();
    for (auto _ : state) {
        TAnimation anim;
        anim.LoadFromGifData(data, sctTriColour);
        benchmark::DoNotOptimize(anim.Count());
    }
}

void BM_LoadQMovie(benchmark::State &state)
{
    const QByteArray &data = AnimatedGif();
    for (auto _ : state) {
        QByteArray copy = data;
        QBuffer buffer(&copy);
        QMovie movie(&buffer, "gif");
        // The movie loops for ever: it is stopped after the last frame.
        int frames = 0;
        for (bool ok = movie.jumpToFrame(0); ok && frames < Frames; ok = movie.jumpToNextFrame()) {
            benchmark::DoNotOptimize(movie.currentImage().constBits());
            ++frames;
        }
        if (frames != Frames)
            state.SkipWithError("QMovie did not read every frame");
    }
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

BENCHMARK(BM_LoadOurs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadQMovie)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Undo100Strokes)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    TRatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);
    PrintRatioTable(reporter, "400-frame 640 x 421 GIF", "frames/s", "BM_LoadQMovie", "Qt QMovie, every frame",
                    Frames, {{"BM_LoadOurs", "TAnimation::LoadFromGif"}}, 36, 10);
    if (const double undo = reporter.SecondsOf("BM_Undo100Strokes"); undo > 0)
        std::printf("\nUndo of 100 strokes on 640 x 421: %.1f ms, journal %.1f KB\n", undo * 1000,
                    double(JournalBytes) / 1024);
    return 0;
}
