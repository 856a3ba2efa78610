#pragma once
// The control that moves and resizes an area with eight drag points
// (TResizeFrame), and the one-pixel outline that follows the mouse while it
// is dragged (TDragFrame).
#include "platform/tcolor.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>

class TDragFrame : public QWidget {
    Q_OBJECT
public:
    explicit TDragFrame(QWidget *parent = nullptr);
    TColor Color() const { return FColor; }
    void SetColor(TColor color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TColor FColor = clBlack;
};

// Hit flags of a point of the control.
enum : int {
    hfLeft = 1,
    hfCenterX = 2,
    hfRight = 4,
    hfTop = 16,
    hfCenterY = 32,
    hfBottom = 64,
    hfInside = 0x100,
};

class TResizeFrame : public QWidget {
    Q_OBJECT
public:
    explicit TResizeFrame(QWidget *parent = nullptr);
    ~TResizeFrame() override;

    int DragPointSize() const { return FDragPointSize; }
    void SetDragPointSize(int size);
    TColor DragPointColor() const { return FDragPointColor; }
    void SetDragPointColor(TColor color);
    int FrameSize() const { return FFrameSize; }
    void SetFrameSize(int size);
    TColor FrameColor() const { return FFrameColor; }
    void SetFrameColor(TColor color);

    // The control follows the mouse (true) or a ghost does until release.
    bool Tracking = false;
    // A press inside the frame, away from the drag points, moves it.
    bool Movable = false;

    // May change the mouse offset before it is applied.
    std::function<void(int flags, int &dx, int &dy)> OnDragingBorder;
    // May change the ghost's rectangle before it is shown.
    std::function<void(QRect &rect)> OnFrameResize;
    // The drag ended (applied or cancelled).
    std::function<void(TResizeFrame *sender)> OnFinishResize;

    // The hit flags of a point of a w x h control with drag points of size p.
    static int HitTest(int x, int y, int w, int h, int p, bool movable);
    int HitTest(int x, int y) const;

    bool Dragging() const { return FDragging; }
    // The ghost of a non-tracking drag; null when none.
    TDragFrame *Ghost() const { return FGhost; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void DragStep();
    void EndDrag(bool apply);
    bool CheckConstraints(const QRect &rect) const;

    int FDragPointSize = 5;
    TColor FDragPointColor = clBlack;
    int FFrameSize = 1;
    TColor FFrameColor = clRed;

    bool FDragging = false;
    int FHitFlags = 0;
    QPoint FStartPoint, FLastPoint, FCurrentPoint;
    QRect FStartBounds;
    // Owned; a child of the frame's parent, which may free it first.
    QPointer<TDragFrame> FGhost;
};
