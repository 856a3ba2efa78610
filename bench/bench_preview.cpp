// Schedule preview: eight tasks with mixed enter and exit effects on a
// 256 x 64 and a 1024 x 256 sign, stepped as their timers would step them.
// Measured per step against a plain QPainter blit of the same frames (what
// showing the pictures without any effect costs), then the share of one core
// that the preview takes at the sign's own pace, and for each effect its
// slowest step against its interval.
#include "editors/rdfpreview.h"

#include "bench/benchsupport.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

// Pictures from memory: the preview's own work, without file reading.
class TBenchLoader : public IPreviewLoader {
public:
    explicit TBenchLoader(QSize size)
    {
        QRandomGenerator random(1);
        for (QImage &picture : FPictures) {
            picture = QImage(size, QImage::Format_RGB32);
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    picture.setPixel(x, y, ((x / 5 + y / 3) % 4) ? 0xFF000000u | random.bounded(0x1000000u) : 0xFF000000u);
        }
    }
    QImage LoadPicture(const TRdfTask &, const TRdfFrame &frame) override { return FPictures[frame.Index % 2]; }
    TPreviewPage LoadPage(const TRdfTask &, const TRdfFrame &) override { return {}; }
    void LoadAnimation(const TRdfTask &, TGif89a &) override {}
    const QImage &Picture(int i) const { return FPictures[i % 2]; }

private:
    QImage FPictures[2];
};

// Enter and exit effects of the eight tasks' two frames.
constexpr uint8_t EnterEffects[8][2] = {{4, 12}, {5, 11}, {14, 20}, {10, 17}, {13, 7}, {9, 6}, {15, 8}, {16, 4}};
constexpr uint8_t ExitEffects[8][2] = {{5, 4}, {6, 12}, {14, 9}, {4, 17}, {8, 6}, {12, 5}, {9, 4}, {7, 14}};

// Eight tasks in two rows of four, each with its own preview at 1:1, and
// their timers simulated: the preview due first steps next.
class TScene {
public:
    explicit TScene(QSize sign) : FLoader(QSize(sign.width() / 4, sign.height() / 2)), FRandom(2026)
    {
        FContext.Loader = &FLoader;
        FContext.Random = &FRandom;
        FContext.Now = [] { return QDateTime(QDate(2026, 12, 14), QTime(12, 0)); };
        const int w = sign.width() / 4, h = sign.height() / 2;
        for (int i = 0; i < 8; ++i) {
            auto task = std::make_unique<TRdfTask>();
            task->Left = (i % 4) * w;
            task->Top = (i / 4) * h;
            task->Width = w;
            task->Height = h;
            TPreviewTask played{task.get(), {}};
            for (int f = 0; f < 2; ++f) {
                auto frame = std::make_unique<TRdfFrame>();
                frame->Index = uint16_t(f);
                frame->MethodIn.Effect = EnterEffects[i][f];
                frame->MethodIn.Speed = uint8_t((i + f) % 4 * 4);  // levels 8, 10, 14, 3
                frame->MethodOut.Effect = ExitEffects[i][f];
                frame->MethodOut.Speed = frame->MethodIn.Speed;
                frame->Pause = 1500;
                played.Frames.push_back(task->Frames.Add(std::move(frame)));
            }
            auto preview = std::make_unique<TRdfPreview>(FContext);
            preview->SetBounds(QRect(task->Left, task->Top, w, h));
            preview->Bind({TPreviewBinding::bkTask, played, {}, nullptr}, true);
            preview->Start(sign.width(), sign.height());
            FTasks.push_back(std::move(task));
            FPreviews.push_back(std::move(preview));
            FDue.push_back(0);
        }
    }

    // One step of the preview due first; the sign's clock moves to it.
    TRdfPreview &StepNext(int *interval = nullptr)
    {
        const size_t i = size_t(std::min_element(FDue.begin(), FDue.end()) - FDue.begin());
        FNow = FDue[i];
        const int next = FPreviews[i]->Step();
        FDue[i] = FNow + std::max(next, 1);
        if (interval)
            *interval = next;
        return *FPreviews[i];
    }
    int64_t NowMs() const { return FNow; }
    const TBenchLoader &Loader() const { return FLoader; }
    QRect Place(int i) const { return FPreviews[size_t(i)]->Bounds(); }

private:
    TBenchLoader FLoader;
    QRandomGenerator FRandom;
    TPreviewContext FContext;
    std::vector<std::unique_ptr<TRdfTask>> FTasks;
    std::vector<std::unique_ptr<TRdfPreview>> FPreviews;
    std::vector<int64_t> FDue;
    int64_t FNow = 0;
};

const QSize Small(256, 64), Large(1024, 256);

void BM_PreviewStep(benchmark::State &state, QSize sign)
{
    TScene scene(sign);
    for (auto _ : state)
        benchmark::DoNotOptimize(&scene.StepNext());
}

// The reference: each step only draws a task's frame into its place.
void BM_BlitStep(benchmark::State &state, QSize sign)
{
    TScene scene(sign);
    QImage screen(sign, QImage::Format_RGB32);
    int i = 0;
    for (auto _ : state) {
        QPainter painter(&screen);
        painter.drawImage(scene.Place(i % 8), scene.Loader().Picture(i / 8));
        ++i;
    }
    benchmark::DoNotOptimize(screen.constBits());
}

BENCHMARK_CAPTURE(BM_PreviewStep, 256x64, Small);
BENCHMARK_CAPTURE(BM_BlitStep, 256x64, Small);
BENCHMARK_CAPTURE(BM_PreviewStep, 1024x256, Large);
BENCHMARK_CAPTURE(BM_BlitStep, 1024x256, Large);

// Steps per second of the sign's time.
double StepsPerSecond(QSize sign)
{
    TScene scene(sign);
    int64_t steps = 0;
    while (scene.NowMs() < 60000) {
        scene.StepNext();
        ++steps;
    }
    return steps / (scene.NowMs() / 1000.0);
}

// Plays a minute of the sign's time at 1024 x 256 and prints, for each
// effect, its mean and 99th-percentile step against the shortest interval it
// asked for.
void PrintEffectSteps()
{
    struct TStat {
        std::vector<double> Ms;
        int ShortestInterval = 1 << 30;
    };
    std::map<int, TStat> stats;
    TScene scene(Large);
    while (scene.NowMs() < 60000) {
        int interval = 0;
        const auto start = std::chrono::steady_clock::now();
        TRdfPreview &preview = scene.StepNext(&interval);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (preview.Phase() == 2 || interval <= 0)
            continue;  // a pause or a hold: not an effect step
        TStat &stat = stats[preview.LastEffect()];
        stat.Ms.push_back(ms);
        stat.ShortestInterval = std::min(stat.ShortestInterval, interval);
    }
    std::printf("\n%-20s %8s %12s %12s %18s\n", "1024 x 256, effect", "steps", "mean (ms)", "p99 (ms)",
                "shortest interval");
    for (auto &[effect, stat] : stats) {
        std::sort(stat.Ms.begin(), stat.Ms.end());
        double sum = 0;
        for (const double ms : stat.Ms)
            sum += ms;
        std::printf("%-20d %8zu %12.3f %12.3f %18d\n", effect, stat.Ms.size(), sum / double(stat.Ms.size()),
                    stat.Ms[stat.Ms.size() * 99 / 100], stat.ShortestInterval);
    }
}

} // namespace

int main(int argc, char **argv)
{
    TRatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);
    std::printf("\n%-24s %14s %14s %8s %14s %16s\n", "eight tasks", "step (us)", "blit (us)", "ratio",
                "steps/s", "share of a core");
    for (const auto &[label, sign] : {std::pair{"256 x 64", Small}, std::pair{"1024 x 256", Large}}) {
        const std::string size = std::to_string(sign.width()) + "x" + std::to_string(sign.height());
        const double ours = reporter.SecondsOf("BM_PreviewStep/" + size);
        const double blit = reporter.SecondsOf("BM_BlitStep/" + size);
        if (ours <= 0 || blit <= 0)
            continue;
        const double rate = StepsPerSecond(sign);
        std::printf("%-24s %14.2f %14.2f %8.2f %14.1f %15.2f%%\n", label, ours * 1e6, blit * 1e6, ours / blit, rate,
                    100 * ours * rate);
    }
    PrintEffectSteps();
    return 0;
}
