/*
 * Draws and drives a frame that moves or resizes itself with the mouse. TResizeFrame paints eight
 * square drag points and a coloured border inside them. A press hit-tests the point into hf flags,
 * and each later move recomputes the bounds from the press position and the bounds at the press.
 * With Tracking the frame itself follows the mouse; otherwise a TDragFrame ghost, created in the
 * parent on the first step, shows the proposed rectangle and is applied or dropped when the drag
 * ends. Callbacks may adjust each offset and the ghost rectangle, and hear when the drag finishes.
 */
#include "editors/widgets/drag.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
// A one-pixel outline along the inside of r.
void DrawFrameRect(QPainter &painter, const QRect &r)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // QPainter's one-pixel pen outlines drawRect(x, y, w, h) over w + 1 by h + 1 pixels, so one is
    // taken off each side to keep the outline inside r; an empty r draws nothing.
    painter.drawRect(r.x(), r.y(), r.width() - 1, r.height() - 1);
}

Qt::CursorShape CursorOf(int flags)
{
    // Only the exact flag pairs of the eight drag points and a lone hfInside get a sizing cursor;
    // any other mix, such as the centre of a movable control (both centre bands plus hfInside),
    // shows the arrow.
    switch (flags) {
    case hfLeft | hfTop:
    case hfRight | hfBottom:
        return Qt::SizeFDiagCursor;
    case hfRight | hfTop:
    case hfLeft | hfBottom:
        return Qt::SizeBDiagCursor;
    case hfCenterX | hfTop:
    case hfCenterX | hfBottom:
        return Qt::SizeVerCursor;
    case hfLeft | hfCenterY:
    case hfRight | hfCenterY:
        return Qt::SizeHorCursor;
    case hfInside:
        return Qt::SizeAllCursor;
    default:
        return Qt::ArrowCursor;
    }
}
}

// ---- TDragFrame -----------------------------------------------------------------

TDragFrame::TDragFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DragFrame"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The ghost lets mouse events pass through it, so the frame it outlines keeps getting the
    // moves and the release during a drag.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TDragFrame::SetColor(TColor color)
{
    // Repaints only on a real change; each setter below follows the same pattern.
    if (color != FColor) {
        FColor = color;
        update();
    }
}

void TDragFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(ToQColor(FColor));
    DrawFrameRect(painter, rect());
}

// ---- TResizeFrame ---------------------------------------------------------------

TResizeFrame::TResizeFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ResizeFrame"));
    setMouseTracking(true);
}

TResizeFrame::~TResizeFrame()
{
    delete FGhost;
}

void TResizeFrame::SetDragPointSize(int size)
{
    if (size != FDragPointSize) {
        FDragPointSize = size;
        update();
    }
}

void TResizeFrame::SetDragPointColor(TColor color)
{
    if (color != FDragPointColor) {
        FDragPointColor = color;
        update();
    }
}

void TResizeFrame::SetFrameSize(int size)
{
    if (size != FFrameSize) {
        FFrameSize = size;
        update();
    }
}

void TResizeFrame::SetFrameColor(TColor color)
{
    if (color != FFrameColor) {
        FFrameColor = color;
        update();
    }
}

int TResizeFrame::HitTest(int x, int y, int w, int h, int p, bool movable)
{
    int flags = 0;
    // Each axis gets at most one of three bands, tested in order: with w = 40 and p = 5, x in 0..4
    // is hfLeft, 17..21 hfCenterX, 35..39 hfRight, and any other x gets none. When the bands of a
    // small control overlap, the earlier band wins.
    if (x >= 0 && x < p)
        flags |= hfLeft;
    else if (x >= (w - p) / 2 && x < (w + p) / 2)
        flags |= hfCenterX;
    else if (x >= w - p && x < w)
        flags |= hfRight;
    if (y >= 0 && y < p)
        flags |= hfTop;
    else if (y >= (h - p) / 2 && y < (h + p) / 2)
        flags |= hfCenterY;
    else if (y >= h - p && y < h)
        flags |= hfBottom;
    // hfInside is added on top of any band flags the point already has, so it stands alone only
    // away from the centre bands.
    if (movable && x >= p && x < w - p && y >= p && y < h - p)
        flags |= hfInside;
    return flags;
}

int TResizeFrame::HitTest(int x, int y) const
{
    return HitTest(x, y, width(), height(), FDragPointSize, Movable);
}

void TResizeFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QRect r = rect();
    const int p = FDragPointSize;
    const QColor points = ToQColor(FDragPointColor);
    // left + (width - p) / 2 is the same start that HitTest's centre band uses, so a painted
    // centre point lies exactly where it is hit.
    const int cx = (r.left() + r.left() + r.width() - p) / 2;
    const int cy = (r.top() + r.top() + r.height() - p) / 2;
    const int right = r.left() + r.width() - p;
    const int bottom = r.top() + r.height() - p;
    for (const QPoint &at : {QPoint(r.left(), r.top()), QPoint(right, r.top()), QPoint(r.left(), bottom),
                             QPoint(right, bottom), QPoint(cx, r.top()), QPoint(cx, bottom), QPoint(r.left(), cy),
                             QPoint(right, cy)})
        painter.fillRect(QRect(at, QSize(p, p)), points);

    // The border rings start inside the drag points and step one pixel inward per ring, FFrameSize
    // rings in all.
    r.adjust(p, p, -p, -p);
    painter.setPen(ToQColor(FFrameColor));
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < FFrameSize; ++i) {
        DrawFrameRect(painter, r);
        r.adjust(1, 1, -1, -1);
    }
}

void TResizeFrame::mousePressEvent(QMouseEvent *event)
{
    // A second press while dragging cancels the drag.
    if (FDragging) {
        EndDrag(false);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    FHitFlags = HitTest(pos.x(), pos.y());
    // Kept in global coordinates because a tracking frame moves under the mouse, which would shift
    // any position measured in its own coordinates.
    FStartPoint = mapToGlobal(pos);
    FLastPoint = FCurrentPoint = FStartPoint;
    // The bounds at the press; every step offsets from these, so a refused step does not
    // accumulate.
    FStartBounds = geometry();
    FDragging = true;
    DragStep();
}

void TResizeFrame::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (FDragging) {
        FCurrentPoint = mapToGlobal(pos);
        DragStep();
        return;
    }
    // Without a drag, the cursor previews what a press at this point would do.
    setCursor(CursorOf(HitTest(pos.x(), pos.y())));
}

void TResizeFrame::mouseReleaseEvent(QMouseEvent *)
{
    // EndDrag ignores a release with no drag in progress, such as the release that follows a
    // cancelling second press.
    EndDrag(true);
}

bool TResizeFrame::CheckConstraints(const QRect &r) const
{
    const QSize min = minimumSize();
    const QSize max = maximumSize();
    // A zero minimum and the QWIDGETSIZE_MAX maximum are Qt's unset values and impose nothing.
    if (min.width() > 0 && r.width() < min.width())
        return false;
    if (min.height() > 0 && r.height() < min.height())
        return false;
    if (max.width() < QWIDGETSIZE_MAX && r.width() > max.width())
        return false;
    if (max.height() < QWIDGETSIZE_MAX && r.height() > max.height())
        return false;
    return true;
}

void TResizeFrame::DragStep()
{
    // A step is skipped when the pointer has not moved since the previous one.
    if (FCurrentPoint == FLastPoint)
        return;
    FLastPoint = FCurrentPoint;
    int dx = FLastPoint.x() - FStartPoint.x();
    int dy = FLastPoint.y() - FStartPoint.y();
    // The callback may rewrite dx and dy before they are applied.
    if (OnDragingBorder)
        OnDragingBorder(FHitFlags, dx, dy);

    // Edges as the exclusive right and bottom of the bounds.
    int left = FStartBounds.x(), top = FStartBounds.y();
    int right = left + FStartBounds.width(), bottom = top + FStartBounds.height();
    if (FHitFlags & hfLeft)
        left += dx;
    else if (FHitFlags & hfRight)
        right += dx;
    if (FHitFlags & hfTop)
        top += dy;
    else if (FHitFlags & hfBottom)
        bottom += dy;
    // A move shifts all four edges by the same offset, which keeps the size.
    if (FHitFlags & hfInside) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    QRect r(left, top, right - left, bottom - top);
    // A rectangle outside the minimum or maximum size leaves the frame or ghost where the last
    // accepted step put it.
    if (!CheckConstraints(r))
        return;

    if (Tracking) {
        setGeometry(r);
        return;
    }
    // The ghost is created on the first step that gets this far, as a sibling of the frame, in
    // white.
    if (!FGhost) {
        FGhost = new TDragFrame(parentWidget());
        FGhost->SetColor(clWhite);
        FGhost->show();
    }
    const int p = FDragPointSize;
    // The ghost outlines only the area inside the drag points; EndDrag grows it back by p when it
    // applies it.
    r.adjust(p, p, -p, -p);
    if (OnFrameResize)
        OnFrameResize(r);
    FGhost->setGeometry(r);
    FGhost->raise();
}

void TResizeFrame::EndDrag(bool apply)
{
    if (!FDragging)
        return;
    // Cancelling a tracking drag puts the frame back at its bounds from the press; a non-tracking
    // cancel only drops the ghost.
    if (!apply && Tracking)
        setGeometry(FStartBounds);
    if (apply && !Tracking && FGhost) {
        const int p = FDragPointSize;
        setGeometry(FGhost->geometry().adjusted(-p, -p, p, p));
    }
    // Deleting through the QPointer leaves it null, so the next drag creates a fresh ghost.
    delete FGhost;
    FDragging = false;
    // Reported after applied and cancelled drags alike.
    if (OnFinishResize)
        OnFinishResize(this);
}
