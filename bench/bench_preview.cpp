// Schedule preview: what the user pays for the preview of a 256 x 64 sign
// whose 1, 8 or 32 image tasks run enter and exit effects, each from two
// carried pictures. First one step alone, headless, against a plain QPainter
// blit of a task's picture (what showing the pictures without any effect
// costs); then the preview control as the window shows it, with its timer,
// steps and paints running in the event loop, as a share of one core and
// repaints a second; then for each effect its slowest step against its
// interval.
//
// The control here runs on the offscreen platform: what painting under X
// costs (a round trip to the X server for each repaint) is left out, and
// the output says so. bench/preview_window_cost.sh measures the real
// window: the program's share of one core from /proc while it plays these
// scenes under the X display in DISPLAY, quiet and beside a busy loop on
// the same core (goals: 8 tasks 3%, 32 tasks 6%; the idle program takes
// about 0.1%). --write-scenes DIR writes the scenes as DIR/preview-N.rdf.
#include "editors/preview.h"
#include "editors/rdfdoc.h"
#include "editors/widgets/previewloader.h"
#include "editors/widgets/previewwidget.h"

#include "bench/benchsupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

namespace {

const QSize Sign(256, 64);
// The preview control's size: the sign at twice its size.
const QSize Client(512, 128);

// Enter and exit effects of each task's two frames, by task modulo 8.
constexpr uint8_t EnterEffects[8][2] = {{4, 12}, {5, 11}, {14, 20}, {10, 17}, {13, 7}, {9, 6}, {15, 8}, {16, 4}};
constexpr uint8_t ExitEffects[8][2] = {{5, 4}, {6, 12}, {14, 9}, {4, 17}, {8, 6}, {12, 5}, {9, 4}, {7, 14}};

// A speckled picture of the size, different for each seed.
QImage Picture(QSize size, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.setPixel(x, y, ((x / 5 + y / 3) % 4) ? 0xFF000000u | random.bounded(0x1000000u) : 0xFF000000u);
    return picture;
}

// A schedule of tasks image tasks in a grid over the sign (one task takes
// a quarter of it, as in the grid of eight), each with two frames.
class TScene {
public:
    explicit TScene(int tasks)
    {
        const int columns = tasks >= 32 ? 8 : tasks >= 8 ? 4 : 1;
        const int rows = std::max(1, tasks / columns);
        const QSize size(tasks == 1 ? Sign.width() / 4 : Sign.width() / columns,
                         tasks == 1 ? Sign.height() / 2 : Sign.height() / rows);
        const QString pictures[2] = {FDir.filePath("a.bmp"), FDir.filePath("b.bmp")};
        for (int i = 0; i < 2; ++i)
            Picture(size, quint32(i + 1)).save(pictures[i], "BMP");
        FDocument.SetScreenSize(Sign.width(), Sign.height());
        for (int i = 0; i < tasks; ++i) {
            TRdfNode *node = FDocument.AddTask(nullptr, pictures[0]);
            FDocument.AddImageFrame(node, pictures[1]);
            TRdfTask &task = *node->Task();
            task.Left = (i % columns) * size.width();
            task.Top = (i / columns) * size.height();
            task.Width = size.width();
            task.Height = size.height();
            for (int f = 0; f < 2; ++f) {
                TRdfFrame &frame = *node->Child(f)->Frame();
                frame.MethodIn.Effect = EnterEffects[i % 8][f];
                frame.MethodIn.Speed = uint8_t((i + f) % 4 * 4);  // levels 8, 10, 14, 3
                frame.MethodOut.Effect = ExitEffects[i % 8][f];
                frame.MethodOut.Speed = frame.MethodIn.Speed;
                frame.Pause = 1500;
            }
        }
    }
    TRdfDocument &Document() { return FDocument; }
    QImage TaskPicture() const { return QImage(FDir.filePath("a.bmp")); }

private:
    QTemporaryDir FDir;
    TRdfDocument FDocument;
};

// The previews of a scene, headless, with their timers simulated: the
// preview due first steps next.
class TSteppedScene {
public:
    explicit TSteppedScene(int tasks) : FScene(tasks), FLoader(FScene.Document().Sources()), FRandom(2026)
    {
        FContext.Loader = &FLoader;
        FContext.Random = &FRandom;
        FContext.Now = [] { return QDateTime(QDate(2026, 12, 14), QTime(12, 0)); };
        FPreview = std::make_unique<TAdvPreview>(FContext);
        FPreview->SetClientSize(Client);
        FPreview->Rebuild(FScene.Document().RootNode(), nullptr);
        FDue.assign(size_t(FPreview->Count()), 0);
    }

    // One step of the preview due first; the sign's clock moves to it.
    TRdfPreview &StepNext(int *interval = nullptr)
    {
        const size_t i = size_t(std::min_element(FDue.begin(), FDue.end()) - FDue.begin());
        FNow = FDue[i];
        TRdfPreview &preview = FPreview->Preview(int(i));
        const int next = preview.Step();
        FDue[i] = FNow + std::max(next, 1);
        if (interval)
            *interval = next;
        return preview;
    }
    int64_t NowMs() const { return FNow; }
    TScene &Scene() { return FScene; }
    QRect Place(int i) const { return FPreview->Preview(i % FPreview->Count()).Bounds(); }

private:
    TScene FScene;
    TSourcePreviewLoader FLoader;
    QRandomGenerator FRandom;
    TPreviewContext FContext;
    std::unique_ptr<TAdvPreview> FPreview;
    std::vector<int64_t> FDue;
    int64_t FNow = 0;
};

void BM_PreviewStep(benchmark::State &state)
{
    TSteppedScene scene(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(&scene.StepNext());
}

// The reference: each step only draws a task's picture into its place.
void BM_BlitStep(benchmark::State &state)
{
    TSteppedScene scene(int(state.range(0)));
    const QImage picture = scene.Scene().TaskPicture();
    QImage screen(Client, QImage::Format_RGB32);
    int i = 0;
    for (auto _ : state) {
        QPainter painter(&screen);
        painter.drawImage(scene.Place(i++), picture);
    }
    benchmark::DoNotOptimize(screen.constBits());
}

BENCHMARK(BM_PreviewStep)->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(BM_BlitStep)->Arg(1)->Arg(8)->Arg(32);

double ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Counts the paint events a widget gets.
class TPaintCounter : public QObject {
public:
    int Paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        Paints += event->type() == QEvent::Paint;
        return false;
    }
};

struct TControlCost {
    double Share;           // of one core
    double PaintsASecond;
    double StepsASecond;    // steps due and run; a paint shows at least one
};

// The preview control of the scene shown and playing for the seconds: the
// processor time the program took, as a share of one core, how often the
// control repainted and how many steps ran.
TControlCost ControlCost(int tasks, double seconds)
{
    TScene scene(tasks);
    TPreviewWidget widget(&scene.Document().Sources());
    TPaintCounter counter;
    widget.installEventFilter(&counter);
    widget.resize(Client);
    widget.show();
    widget.Rebuild(scene.Document().RootNode(), nullptr);
    QCoreApplication::processEvents();  // the first steps and paint
    counter.Paints = 0;
    const int64_t steps = widget.Preview().StepsRun();
    QElapsedTimer wall;
    wall.start();
    const double cpu = ProcessSeconds();
    QTimer::singleShot(int(seconds * 1000), qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    const double elapsed = double(wall.nsecsElapsed()) * 1e-9;
    return {(ProcessSeconds() - cpu) / elapsed, counter.Paints / elapsed,
            double(widget.Preview().StepsRun() - steps) / elapsed};
}

// Plays a minute of the sign's time with 32 tasks and prints, for each
// effect, its mean and 99th-percentile step against the shortest interval
// it asked for.
void PrintEffectSteps()
{
    struct TStat {
        std::vector<double> Ms;
        int ShortestInterval = 1 << 30;
    };
    std::map<int, TStat> stats;
    TSteppedScene scene(32);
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
    std::printf("\n%-20s %8s %12s %12s %18s\n", "32 tasks, effect", "steps", "mean (ms)", "p99 (ms)",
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

// Writes the scenes of 1, 8 and 32 tasks as folder/preview-N.rdf.
int WriteScenes(const QString &folder)
{
    QDir().mkpath(folder);
    for (const int tasks : {1, 8, 32}) {
        TScene scene(tasks);
        const QString path = QDir(folder).filePath(QStringLiteral("preview-%1.rdf").arg(tasks));
        scene.Document().SaveToFile(path);
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "--write-scenes") == 0)
            return WriteScenes(QString::fromLocal8Bit(argv[i + 1]));
    TRatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);
    std::printf("\nThe control runs offscreen: painting under X is left out. For the real window's share of a\n"
                "core run bench/preview_window_cost.sh BUILD_DIR under an X display with a window manager.\n");
    std::printf("\n%-10s %12s %12s %8s %22s %10s %10s %12s\n", "tasks", "step (us)", "blit (us)", "ratio",
                "control, share of core", "paints/s", "steps/s", "window goal");
    for (const int tasks : {1, 8, 32}) {
        const std::string arg = std::to_string(tasks);
        const double ours = reporter.SecondsOf("BM_PreviewStep/" + arg);
        const double blit = reporter.SecondsOf("BM_BlitStep/" + arg);
        if (ours <= 0 || blit <= 0)
            continue;
        const char *goal = tasks == 8 ? "3%" : tasks == 32 ? "6%" : "";
        const TControlCost cost = ControlCost(tasks, 10);
        std::printf("%-10d %12.2f %12.2f %8.2f %21.2f%% %10.1f %10.1f %12s\n", tasks, ours * 1e6, blit * 1e6,
                    ours / blit, 100 * cost.Share, cost.PaintsASecond, cost.StepsASecond, goal);
    }
    PrintEffectSteps();
    return 0;
}
