// The schedule preview control over a real document and its carried
// sources: it shows the tasks where they are on the screen, runs steps from
// its timer only and only while it is shown, and a document whose file is
// gone stops without a fault.
#include "editors/effects.h"
#include "editors/rdfdoc.h"
#include "editors/widgets/previewloader.h"
#include "editors/widgets/previewwidget.h"
#include "foundation/common.h"
#include "foundation/signcolor.h"
#include "platform/clock.h"
#include "textedit/kqedit.h"
#include "textedit/kqtfile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class PreviewWidget : public ::testing::Test {
protected:
    PreviewWidget()
    {
        SignColorType = sctTriColour65536;
        document.SetScreenSize(128, 32);
        QImage picture(64, 32, QImage::Format_RGB32);
        picture.fill(Qt::red);
        picturePath = folder.path() + "/red.bmp";
        picture.save(picturePath, "BMP");
        auto task = std::make_unique<TRdfTask>();
        task->Width = 64;
        task->Height = 32;
        taskNode = document.AddNodeUnique(document.RootNode(), "Task", std::move(task));
        frameNode = document.AddImageFrame(taskNode, picturePath);
        TRdfFrame &frame = *frameNode->Frame();
        frame.MethodIn.Effect = ecSlide;
        frame.MethodIn.Speed = 15;  // level 0: 1-pixel steps of 498 ms
        widget.resize(256, 64);
        widget.show();
    }
    ~PreviewWidget() override { SignColorType = sctSingleColour; }

    QRgb Shown(int x, int y) { return widget.grab().toImage().pixel(x, y) & 0xFFFFFF; }

    QTemporaryDir folder;
    QString picturePath;
    TRdfDocument document;
    TRdfNode *taskNode = nullptr;
    TRdfNode *frameNode = nullptr;
    TPreviewWidget widget{&document.Sources()};
};

// Process events until cond holds; the bound only stops a test that would hang.
template <class F>
bool Eventually(F cond)
{
    return QTest::qWaitFor(cond, 60000);
}

// The control's step timer comes now, as it would once its wait is over:
// every step due by the clock's time runs. Nothing when it does not wait.
void TimerComes(TPreviewWidget &widget)
{
    auto *timer = widget.findChild<QTimer *>(QStringLiteral("StepTimer"));
    ASSERT_NE(timer, nullptr);
    if (timer->isActive())
        ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
}

TEST_F(PreviewWidget, ShowsTheTaskAtItsPlaceAndStepsOnlyFromItsTimer)
{
    TVirtualClock clock;  // moves only when the test moves it
    TScopedClock scoped(clock);
    QSignalSpy sizes(&widget, &TPreviewWidget::sizeTextChanged);
    widget.Rebuild(document.RootNode(), nullptr);
    ASSERT_EQ(widget.Preview().Count(), 1);
    const TRdfPreview &preview = widget.Preview().Preview(0);
    // The screen fills the control; the task its left half.
    EXPECT_EQ(preview.Bounds(), QRect(1, 1, 127, 63));
    // The first step at once, the next after 498 ms (steps due within 3 ms
    // of a run are taken into it).
    ASSERT_TRUE(Eventually([&] { return preview.Effect().StepCounter == 1; }));
    EXPECT_EQ(widget.Preview().NextRun(), 498);
    clock.Advance(494);
    TimerComes(widget);
    EXPECT_EQ(preview.Effect().StepCounter, 1);
    ASSERT_FALSE(sizes.isEmpty());
    EXPECT_EQ(sizes.last().at(0).toString(), "Size: 64 x 32");
    // Painting shows the last step and runs none.
    for (int i = 0; i < 3; ++i)
        widget.repaint();
    EXPECT_EQ(preview.Effect().StepCounter, 1);
    EXPECT_EQ(Shown(127, 30), 0xFF0000u);  // the first column of the picture entered at the right
    EXPECT_EQ(Shown(10, 30), 0u);
    EXPECT_EQ(Shown(200, 30), 0x808080u);  // the screen outside the task
    clock.Advance(4);
    EXPECT_TRUE(Eventually([&] { return preview.Effect().StepCounter == 2; }));
    // Paused: no step runs until it resumes.
    widget.SetPaused(true);
    const int64_t steps = widget.Preview().StepsRun();
    clock.Advance(600);
    TimerComes(widget);
    QCoreApplication::processEvents();
    EXPECT_EQ(widget.Preview().StepsRun(), steps);
    EXPECT_EQ(preview.Phase(), 0);
    widget.SetPaused(false);
    ASSERT_TRUE(Eventually([&] { return widget.Preview().StepsRun() > steps; }));
    EXPECT_EQ(preview.Phase(), 1);
}

TEST_F(PreviewWidget, HiddenItRunsNoStepAndShownAgainGoesOnWhereItWas)
{
    TVirtualClock clock;
    TScopedClock scoped(clock);
    auto *timer = widget.findChild<QTimer *>(QStringLiteral("StepTimer"));
    ASSERT_NE(timer, nullptr);
    widget.hide();
    widget.Rebuild(document.RootNode(), nullptr);
    const TRdfPreview &preview = widget.Preview().Preview(0);
    EXPECT_FALSE(timer->isActive());
    QCoreApplication::processEvents();
    EXPECT_EQ(preview.Effect().StepCounter, 0);
    widget.show();
    ASSERT_TRUE(Eventually([&] { return preview.Effect().StepCounter == 1; }));
    // Hidden 20 ms after that step for a second: on showing, the wait for
    // the next step goes on (478 ms more), not afresh and not as if it ran.
    clock.Advance(20);
    widget.hide();
    EXPECT_FALSE(timer->isActive());
    clock.Advance(1000);
    TimerComes(widget);
    QCoreApplication::processEvents();
    EXPECT_EQ(preview.Effect().StepCounter, 1);
    widget.show();
    ASSERT_TRUE(timer->isActive());
    clock.Advance(474);
    TimerComes(widget);
    EXPECT_EQ(preview.Effect().StepCounter, 1);
    EXPECT_EQ(preview.Phase(), 1);
    clock.Advance(4);
    EXPECT_TRUE(Eventually([&] { return preview.Effect().StepCounter == 2; }));
}

TEST_F(PreviewWidget, ACarriedFileThatCannotBeReadStopsThePreviewQuietly)
{
    TVirtualClock clock;
    TScopedClock scoped(clock);
    // The carried copy is damaged: the step fails and the preview stops.
    QString copy;
    document.Sources().GetSourcePath(picturePath, false, copy);
    ASSERT_FALSE(copy.isEmpty());
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not a bitmap");
    file.close();
    widget.Rebuild(document.RootNode(), nullptr);
    EXPECT_TRUE(Eventually([&] { return !widget.Preview().Preview(0).IsBound(); }));
    // A rebuild plays again once the file is good.
    QFile::remove(copy);
    ASSERT_TRUE(QFile::copy(picturePath, copy));
    widget.Rebuild(document.RootNode(), nullptr);
    ASSERT_TRUE(Eventually([&] { return widget.Preview().StepsRun() > 0; }));
    EXPECT_TRUE(widget.Preview().Preview(0).IsBound());
    EXPECT_EQ(widget.Preview().Preview(0).Phase(), 1);
}

TEST_F(PreviewWidget, RebuildShowsEveryRootChildOrTheSelectionAlone)
{
    TRdfNode *sequence = document.AddSequence();
    for (int i = 0; i < 2; ++i) {
        auto member = std::make_unique<TRdfTask>();
        member->Left = 64 * i;
        member->Width = 64;
        document.AddImageFrame(document.AddNodeUnique(sequence, QString("Member%1").arg(i), std::move(member)),
                               picturePath);
    }
    TAdvPreview &screen = widget.Preview();
    widget.Rebuild(document.RootNode(), nullptr);
    EXPECT_EQ(screen.Count(), 2);
    EXPECT_EQ(screen.BoundNode(), document.RootNode());
    EXPECT_EQ(screen.Preview(1).Bounds(), screen.MapTaskRect(*sequence->Object()));
    widget.Rebuild(document.RootNode(), frameNode);
    ASSERT_EQ(screen.Count(), 1);
    EXPECT_EQ(screen.Preview(0).Bounds(), screen.MapTaskRect(*taskNode->Object()));
    EXPECT_EQ(screen.Preview(0).FrameCount(), 0);
    widget.Rebuild(document.RootNode(), sequence);
    ASSERT_EQ(screen.Count(), 1);
    EXPECT_EQ(screen.Preview(0).FrameCount(), 1);
    // Held by the update lock, a rebuild leaves the previews as they are.
    screen.BeginUpdate();
    widget.Rebuild(document.RootNode(), nullptr);
    EXPECT_EQ(screen.Count(), 1);
    screen.EndUpdate();
    widget.Rebuild(document.RootNode(), nullptr);
    EXPECT_EQ(screen.Count(), 2);
}

// Collects the paint events a widget gets and the regions they repaint.
class TPaintLog : public QObject {
public:
    std::vector<QRegion> Regions;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            Regions.push_back(static_cast<QPaintEvent *>(event)->region());
        return false;
    }
};

// Steps run from the control's timer, n more than now; the bound only
// stops a test that would hang.
bool RunSteps(TPreviewWidget &widget, int64_t n)
{
    const int64_t until = widget.Preview().StepsRun() + n;
    QElapsedTimer bound;
    bound.start();
    while (widget.Preview().StepsRun() < until && bound.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    QCoreApplication::sendPostedEvents();  // the repaints the last steps asked for
    QCoreApplication::processEvents();
    return widget.Preview().StepsRun() >= until;
}

// The picture of a frame shown at once, held the shortest time and left in
// place: every step after the first draws the same pixels.
void ShowStill(TRdfFrame &frame)
{
    frame.MethodIn.Effect = ecImmediate;
    frame.MethodOut.Effect = ecNone;
    frame.Pause = 0;
}

TEST_F(PreviewWidget, StepsThatChangeNoPixelRepaintNothing)
{
    ShowStill(*frameNode->Frame());
    TPaintLog paints;
    widget.installEventFilter(&paints);
    widget.Rebuild(document.RootNode(), nullptr);
    ASSERT_TRUE(RunSteps(widget, 3));  // the picture comes and is painted
    ASSERT_FALSE(paints.Regions.empty());
    EXPECT_EQ(Shown(60, 30), 0xFF0000u);
    paints.Regions.clear();
    ASSERT_TRUE(RunSteps(widget, 30));
    EXPECT_TRUE(paints.Regions.empty()) << paints.Regions.size() << " paints";
}

TEST_F(PreviewWidget, RepaintsOnlyWhereAStepChangedPixelsAndAtMostOnceAStep)
{
    // Beside the still task, one that slides its two pictures in and out.
    ShowStill(*frameNode->Frame());
    QImage green(64, 32, QImage::Format_RGB32);
    green.fill(Qt::green);
    const QString greenPath = folder.path() + "/green.bmp";
    green.save(greenPath, "BMP");
    auto task = std::make_unique<TRdfTask>();
    task->Left = 64;
    task->Width = 64;
    task->Height = 32;
    TRdfNode *moving = document.AddNodeUnique(document.RootNode(), "Moving", std::move(task));
    for (const QString &path : {picturePath, greenPath}) {
        TRdfFrame &frame = *document.AddImageFrame(moving, path)->Frame();
        frame.MethodIn.Effect = frame.MethodOut.Effect = ecSlide;
        frame.MethodIn.Speed = frame.MethodOut.Speed = 0;  // the fastest
        frame.Pause = 0;
    }
    TPaintLog paints;
    widget.installEventFilter(&paints);
    widget.Rebuild(document.RootNode(), nullptr);
    ASSERT_EQ(widget.Preview().Count(), 2);
    ASSERT_TRUE(RunSteps(widget, 3));
    paints.Regions.clear();
    const int64_t steps = widget.Preview().StepsRun();
    ASSERT_TRUE(RunSteps(widget, 100));
    const QRect still = widget.Preview().Preview(0).Bounds();
    const QRect slide = widget.Preview().Preview(1).Bounds();
    ASSERT_FALSE(paints.Regions.empty());
    EXPECT_LE(int64_t(paints.Regions.size()), widget.Preview().StepsRun() - steps);
    for (const QRegion &region : paints.Regions) {
        EXPECT_FALSE(region.intersects(still)) << "the still task was painted again";
        EXPECT_TRUE(QRegion(slide).contains(region.boundingRect()));
    }
}

TEST_F(PreviewWidget, TheLoaderLaysOutScrollingTextWithTheTasksGap)
{
    TKQEdit text;
    text.BackgroundColor = clBlue;
    text.PageWidth = 64;
    text.PageHeight = 32;
    text.InsertStyledText(QStringLiteral("ab"));
    const QString textPath = folder.path() + "/text.kqt";
    SaveToFile(text, textPath);
    TRdfTask task;
    task.SourceName = textPath;
    task.SourceKind = TRdfTask::skTextLeft;
    task.Width = 128;
    task.GapWidth = 25;  // percent of the task's width
    TRdfFrame frame;
    frame.Index = 1;  // the gap page after the one laid-out page
    TSourcePreviewLoader loader(document.Sources());
    const TPreviewPage page = loader.LoadPage(task, frame);
    EXPECT_EQ(page.RunningWidth, 32);
    EXPECT_EQ(page.Background, clBlue);
    EXPECT_EQ(page.Bitmap.size(), QSize(64, 32));
    task.GapWidthUnit = 1;  // pixels
    EXPECT_EQ(loader.LoadPage(task, frame).RunningWidth, 25);
    // A text that is not carried and not on disk cannot be shown.
    task.SourceName = folder.path() + "/gone.kqt";
    EXPECT_THROW(loader.LoadPage(task, frame), std::exception);
}

} // namespace
