#include "editors/widgets/previewwidget.h"

#include "editors/widgets/previewloader.h"
#include "platform/clock.h"

#include <QPainter>
#include <QTimer>
#include <climits>

TPreviewWidget::TPreviewWidget(TRdfSources *sources, QWidget *parent, IPreviewLoader *loader)
    : QWidget(parent), FRandom(QRandomGenerator::global()->generate())
{
    setObjectName(QStringLiteral("Preview"));
    // Paint covers every pixel: a step's repaint need not repaint the windows
    // below (an MDI frame lays out its elided title on each paint).
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (!loader) {
        FOwnLoader = std::make_unique<TSourcePreviewLoader>(*sources);
        loader = FOwnLoader.get();
    }
    if (auto *sourceLoader = dynamic_cast<TSourcePreviewLoader *>(loader))
        connect(sourceLoader, &TSourcePreviewLoader::PictureRead, this, [this] {
            FPreview->WakeWaiting();
            WaitForNextStep();
        });
    FContext.Loader = loader;
    FContext.Random = &FRandom;
    FContext.Now = [this] { return FNow ? FNow() : QDateTime::currentDateTime(); };
    FContext.ShowSize = [this](const QString &text) { emit sizeTextChanged(text); };
    FPreview = std::make_unique<TAdvPreview>(FContext);
    FStepTimer = new QTimer(this);
    FStepTimer->setObjectName(QStringLiteral("StepTimer"));
    FStepTimer->setSingleShot(true);
    FStepTimer->setTimerType(Qt::PreciseTimer);
    connect(FStepTimer, &QTimer::timeout, this, &TPreviewWidget::RunDueSteps);
    FHiddenAt = Clock().NowMs();
}

TPreviewWidget::~TPreviewWidget() = default;

void TPreviewWidget::SetNow(std::function<QDateTime()> now)
{
    FNow = std::move(now);
}

void TPreviewWidget::Rebuild(TRdfNode *root, TRdfNode *selection)
{
    FPreview->SetClientSize(size());
    FPreview->Rebuild(root, selection);
    WaitForNextStep();
    update();
}

void TPreviewWidget::SetPaused(bool paused)
{
    FPreview->SetPaused(paused);
    WaitForNextStep();
}

void TPreviewWidget::Restart()
{
    FPreview->Restart();
    WaitForNextStep();
    update();
}

namespace {

// The region, or its bounding rectangle when that is at most twice as
// large: each rectangle of a repaint goes to the display on its own, and
// the steps of one run change many small, nearby rectangles.
QRegion Simplified(const QRegion &region)
{
    const QRect bounds = region.boundingRect();
    qint64 area = 0;
    for (const QRect &rect : region)
        area += qint64(rect.width()) * rect.height();
    return area * 2 >= qint64(bounds.width()) * bounds.height() ? QRegion(bounds) : region;
}

} // namespace

void TPreviewWidget::RunDueSteps()
{
    // Only pixels a step changed are painted again; a step that changed
    // none (a hold, a slow effect between its moves) paints nothing. The
    // paint follows at once rather than on another turn of the event loop:
    // each turn costs more than the paint.
    FPreview->StepDue(Clock().NowMs());
    if (const QRegion changed = FPreview->TakeChanged(); !changed.isEmpty())
        repaint(Simplified(changed));
    WaitForNextStep();
}

void TPreviewWidget::WaitForNextStep()
{
    const int64_t due = FPreview->NextRun();
    if (!FShown || due == TAdvPreview::NoStep) {
        FStepTimer->stop();
        return;
    }
    const int64_t now = Clock().NowMs();
    FStepTimer->start(due <= now ? 0 : int(std::min<int64_t>(Clock().RealWaitMs(due - now), INT_MAX)));
}

void TPreviewWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    FPreview->Paint(painter, palette().window().color());
}

void TPreviewWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FPreview->SetClientSize(size());
    emit resized();
}

void TPreviewWidget::mouseDoubleClickEvent(QMouseEvent *)
{
    emit doubleClicked();
}

void TPreviewWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (FShown)
        return;
    FShown = true;
    FPreview->Postpone(Clock().NowMs() - FHiddenAt);
    WaitForNextStep();
}

void TPreviewWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!FShown)
        return;
    FShown = false;
    FHiddenAt = Clock().NowMs();
    FStepTimer->stop();
}
