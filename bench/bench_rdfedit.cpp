// Editing a schedule of 64 tasks whose pictures are 1920 x 1080 PNG files,
// in the shown schedule window with both previews playing: how long the
// window leaves the user unanswered after a Paste of nothing, a Paste of a
// task, an Add Task of a small picture, a selection of a task and of the root
// again. Unanswered: the longest of the command itself and every wait of a
// 10 ms ticker until both previews show every picture again. The goal is
// 100 ms for each; the table prints each against it, and the pictures the
// previews decoded. --tasks N times a schedule of N tasks instead (2: a
// small one).
#include "editors/widgets/previewloader.h"
#include "editors/widgets/previewwidget.h"
#include "editors/widgets/rdfview.h"

#include "bench/benchsupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <functional>
#include <memory>

namespace {

int Tasks = 64;
constexpr double GoalSeconds = 0.1;

class TScene {
public:
    TScene()
    {
        TRdfForm::SetMessageBoxHandler(
            [](const QString &, const QString &, QMessageBox::StandardButtons) { return QMessageBox::Yes; });
        // One photograph-like picture, as 64 files.
        QImage picture(1920, 1080, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x / 8, y / 5, (x * y / 64 + (x ^ y)) & 0xFF));
        const QString first = Dir.filePath(QStringLiteral("p0.png"));
        picture.save(first, "PNG");
        QImage(96, 32, QImage::Format_RGB32).save(Small = Dir.filePath(QStringLiteral("small.png")), "PNG");

        Form.miEnableWarnings->setChecked(false);
        Form.Document().SetScreenSize(256, 64);
        Form.resize(1000, 700);
        Form.WindowPreview()->setParent(&Form);
        Form.WindowPreview()->setGeometry(500, 0, 480, 120);
        Form.show();
        Form.WindowPreview()->show();
        for (int i = 0; i < Tasks - 1; ++i) {
            const QString name = Dir.filePath(QStringLiteral("p%1.png").arg(i));
            if (i > 0)
                QFile::copy(first, name);
            Form.AddTaskFile(name);
        }
        Form.Select(Form.Document().RootNode());
        Ticker.setInterval(10);
        QObject::connect(&Ticker, &QTimer::timeout, [this] {
            LongestGap = std::max(LongestGap, Since.restart());
        });
        Ticker.start();
        Settle();
    }
    ~TScene() { TRdfForm::SetMessageBoxHandler({}); }

    // Runs the events until both previews stepped and no picture is being read.
    void Settle()
    {
        const auto stepped = [this] {
            for (TPreviewWidget *widget : {Form.Preview(), Form.WindowPreview()})
                if (widget->Preview().StepsRun() < 2 * widget->Preview().Count())
                    return false;
            return Form.PreviewLoader().Pending() == 0;
        };
        QElapsedTimer bound;
        bound.start();
        while (!stepped() && bound.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // The longest the window stays unanswered for the command, in seconds.
    double Unanswered(const std::function<void()> &command)
    {
        QElapsedTimer took;
        took.start();
        command();
        const qint64 commandMs = took.elapsed();
        Since.start();
        LongestGap = 0;
        Settle();
        return double(std::max(commandMs, LongestGap)) / 1000;
    }

    QTemporaryDir Dir;
    QString Small;
    TRdfForm Form;
    QTimer Ticker;
    QElapsedTimer Since;
    qint64 LongestGap = 0;
};

// Made on first use, gone before the application.
std::unique_ptr<TScene> TheScene;

TScene &Scene()
{
    if (!TheScene)
        TheScene = std::make_unique<TScene>();
    return *TheScene;
}

// The command timed, then undone untimed by undo when given.
void Run(benchmark::State &state, const std::function<void()> &command, const std::function<void()> &undo = {})
{
    TScene &scene = Scene();
    for (auto _ : state) {
        state.SetIterationTime(scene.Unanswered(command));
        if (undo) {
            undo();
            scene.Settle();
        }
    }
}

TRdfNode *LastTask()
{
    TRdfNode *root = Scene().Form.Document().RootNode();
    return root->Child(root->Count() - 1);
}

void DeleteLast()
{
    TRdfForm &form = Scene().Form;
    form.Select(LastTask());
    form.miEditDeleteClick();
    form.Select(form.Document().RootNode());
}

void BM_PasteNothing(benchmark::State &state)
{
    QApplication::clipboard()->clear();
    Run(state, [] { Scene().Form.PasteFromClipboard(); });
}

void BM_PasteTask(benchmark::State &state)
{
    TRdfForm &form = Scene().Form;
    form.Select(form.Document().RootNode()->Child(0));
    form.CopyToClipboard();
    form.Select(form.Document().RootNode());
    Scene().Settle();
    Run(state, [&] { form.PasteFromClipboard(); }, DeleteLast);
}

void BM_AddTask(benchmark::State &state)
{
    Run(state, [] { Scene().Form.AddTaskFile(Scene().Small); }, DeleteLast);
}

void BM_SelectTask(benchmark::State &state)
{
    TRdfForm &form = Scene().Form;
    Run(state, [&] { form.Select(form.Document().RootNode()->Child(0)); },
        [&] { form.Select(form.Document().RootNode()); });
}

void BM_SelectRoot(benchmark::State &state)
{
    TRdfForm &form = Scene().Form;
    form.Select(form.Document().RootNode()->Child(0));
    Scene().Settle();
    Run(state, [&] { form.Select(form.Document().RootNode()); });
}

BENCHMARK(BM_PasteNothing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PasteTask)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AddTask)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SelectTask)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SelectRoot)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    Tasks = TakeIntFlag(argc, argv, "--tasks", Tasks, 2, 64);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TRatioReporter reporter;
    RunBenchmarks(argc, argv, reporter);
    std::printf("\n%-44s %12s %10s\n", QStringLiteral("%1 tasks of 1920 x 1080 pictures").arg(Tasks).toUtf8().constData(),
                "unanswered", "to goal");
    for (const auto &[name, label] : {std::pair{"BM_PasteNothing", "Paste, nothing to paste"},
                                      std::pair{"BM_PasteTask", "Paste of a copied task"},
                                      std::pair{"BM_AddTask", "Add Task of a small picture"},
                                      std::pair{"BM_SelectTask", "Select a task"},
                                      std::pair{"BM_SelectRoot", "Select the root again"}}) {
        const auto run = reporter.Seconds.find(std::string(name) + "/iterations:5/manual_time");
        const double seconds = run == reporter.Seconds.end() ? -1 : run->second;
        if (seconds >= 0)
            std::printf("%-44s %9.0f ms %10.2f\n", label, seconds * 1000, seconds / GoalSeconds);
    }
    if (TheScene)
        std::printf("(goal 100 ms, ratio above 1 misses it); pictures decoded: %d for %d files\n",
                    TheScene->Form.PreviewLoader().Decodes(), Tasks);
    TheScene.reset();
    return 0;
}
