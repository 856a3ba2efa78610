/*
 * A tool dialog that advances an animation by one frame on each timer tick, taking the next
 * interval from that frame's delay. An event filter draws the current frame on a child paint box.
 * The box is the animation's largest frame size times the zoom and is kept centred in the dialog.
 * The zoom actions form one exclusive group, each calling SetZoom.
 */
#include "editors/widgets/animpreview.h"

#include "editors/animation.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <algorithm>

TAnimPreviewDlg::TAnimPreviewDlg(QWidget *parent) : QDialog(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("AnimPreviewDlg"));
    setWindowTitle(QStringLiteral("Animiation Preview"));
    resize(646, 423);
    setAutoFillBackground(true);

    PaintBox1 = new QWidget(this);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    // The paint code fills the whole box black first, so Qt need not clear it before painting.
    PaintBox1->setAttribute(Qt::WA_OpaquePaintEvent);
    // The box's paint events reach eventFilter, which does all the drawing.
    PaintBox1->installEventFilter(this);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    connect(Timer1, &QTimer::timeout, this, &TAnimPreviewDlg::Tick);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    FZoomGroup = new QActionGroup(this);
    for (int percent : {25, 50, 75, 100, 200, 300, 400}) {
        QAction *item = PopupMenu1->addAction(QStringLiteral("Zoom %1%").arg(percent));
        item->setObjectName(QStringLiteral("miZoom%1").arg(percent));
        item->setData(percent);
        item->setCheckable(true);
        FZoomGroup->addAction(item);
        // Each action carries its percent as data, which SetZoom compares to check the matching
        // item.
        connect(item, &QAction::triggered, this, [this, percent] { SetZoom(percent); });
    }
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

int TAnimPreviewDlg::IntervalOf(int delay)
{
    // A delay of 5 gives 50 ms; a delay of 0 or below gives 10 ms.
    return std::max(10, delay * 10);
}

QRect TAnimPreviewDlg::FitFrame(QSize frame, QSize box)
{
    if (frame.width() < 1 || frame.height() < 1)
        return QRect();
    int w = box.width();
    // Fits the width first and falls back to the height, using 64-bit products. Frame 200x100 in a
    // 300x300 box gives 300x150 at (0, 75). Frame 100x200 gives 150x300 at (75, 0).
    int h = int(qint64(frame.height()) * w / frame.width());
    if (h > box.height()) {
        h = box.height();
        w = int(qint64(frame.width()) * h / frame.height());
    }
    return QRect((box.width() - w) / 2, (box.height() - h) / 2, w, h);
}

void TAnimPreviewDlg::Start()
{
    FrameIndex = 0;
    // The timer runs only when there are frames to show. The zoom is set in any case, because that
    // sizes the paint box.
    if (Animation && Animation->Count() > 0) {
        Timer1->setInterval(IntervalOf(Animation->GetFrame(0).Delay));
        Timer1->start();
    }
    SetZoom(400);
}

void TAnimPreviewDlg::Execute()
{
    Start();
    exec();
    Timer1->stop();
}

void TAnimPreviewDlg::SetZoom(int percent)
{
    FZoom = percent;
    // Without an animation the box shrinks to 0 by 0.
    const int w = Animation ? int(qint64(Animation->MaxWidth()) * percent / 100) : 0;
    const int h = Animation ? int(qint64(Animation->MaxHeight()) * percent / 100) : 0;
    PaintBox1->setGeometry(0, 0, w, h);
    CentrePaintBox();
    for (QAction *item : FZoomGroup->actions())
        item->setChecked(item->data().toInt() == percent);
}

void TAnimPreviewDlg::CentrePaintBox()
{
    const QSize client = size();
    // A box larger than the dialog sits at the top-left corner instead of taking a negative
    // offset.
    const int left = client.width() > PaintBox1->width() ? (client.width() - PaintBox1->width()) / 2 : 0;
    const int top = client.height() > PaintBox1->height() ? (client.height() - PaintBox1->height()) / 2 : 0;
    PaintBox1->move(left, top);
}

void TAnimPreviewDlg::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    CentrePaintBox();
}

void TAnimPreviewDlg::Tick()
{
    if (!Animation || Animation->Count() == 0) {
        Timer1->stop();
        return;
    }
    // Wraps to frame 0 after the last frame. The next tick then waits for the new frame's delay.
    FrameIndex = FrameIndex + 1 >= Animation->Count() ? 0 : FrameIndex + 1;
    Timer1->setInterval(IntervalOf(Animation->GetFrame(FrameIndex).Delay));
    PaintBox1->update();
}

void TAnimPreviewDlg::PaintFrame()
{
    QPainter p(PaintBox1);
    p.fillRect(PaintBox1->rect(), Qt::black);
    // With no animation or an index out of range, only the black fill shows.
    if (!Animation || FrameIndex < 0 || FrameIndex >= Animation->Count())
        return;
    const QImage frame = FPictures.Make(Animation->GetFrame(FrameIndex).Pixels());
    const QRect target = FitFrame(frame.size(), PaintBox1->size());
    // A frame with no width or height gives an empty target, and nothing is drawn.
    if (!target.isEmpty())
        p.drawImage(target, frame);
}

bool TAnimPreviewDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == PaintBox1) {
        if (event->type() == QEvent::Paint) {
            PaintFrame();
            // Returning true stops the box's own paint handling once the frame is drawn.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TAnimPreviewDlg::contextMenuEvent(QContextMenuEvent *event)
{
    PopupMenu1->popup(event->globalPos());
}
