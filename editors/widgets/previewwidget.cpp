#include "editors/widgets/previewwidget.h"

#include "editors/widgets/previewloader.h"

#include <QPainter>
#include <QTimer>

TPreviewWidget::TPreviewWidget(TRdfSources *sources, QWidget *parent, IPreviewLoader *loader)
    : QWidget(parent), FRandom(QRandomGenerator::global()->generate())
{
    setObjectName(QStringLiteral("Preview"));
    if (!loader) {
        FOwnLoader = std::make_unique<TSourcePreviewLoader>(*sources);
        loader = FOwnLoader.get();
    }
    FContext.Loader = loader;
    FContext.Random = &FRandom;
    FContext.Now = [this] { return FNow ? FNow() : QDateTime::currentDateTime(); };
    FContext.ShowSize = [this](const QString &text) { emit sizeTextChanged(text); };
    FPreview = std::make_unique<TAdvPreview>(FContext);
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
    StartTimers();
    update();
}

void TPreviewWidget::SetPaused(bool paused)
{
    FPreview->SetPaused(paused);
    if (!paused)
        StartTimers();
}

void TPreviewWidget::Restart()
{
    FPreview->Restart();
    StartTimers();
    update();
}

// One timer per preview: each step sets the interval to the next one.
void TPreviewWidget::StartTimers()
{
    for (QTimer *timer : FTimers)
        delete timer;
    FTimers.clear();
    for (int i = 0; i < FPreview->Count(); ++i) {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this, i] { Tick(i); });
        FTimers.push_back(timer);
        timer->start(0);
    }
}

void TPreviewWidget::Tick(int index)
{
    TRdfPreview &preview = FPreview->Preview(index);
    const int interval = preview.Step();
    update(preview.Bounds());
    if (interval > 0)
        FTimers[size_t(index)]->start(interval);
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
