#pragma once
// TAnimPreviewDlg: plays an animation's frames at their own delays in a modal
// tool window, scaled by a zoom chosen from its context menu (25 % to 400 %).
// Every frame is fitted into the same paint box keeping its own aspect.
#include "foundation/tiledimage.h"

#include <QDialog>
#include <QRect>
#include <QSize>

class QActionGroup;
class QMenu;
class QTimer;
class TAnimation;

class TAnimPreviewDlg : public QDialog {
    Q_OBJECT
public:
    explicit TAnimPreviewDlg(QWidget *parent = nullptr);

    const TAnimation *Animation = nullptr; // not owned
    int FrameIndex = 0;

    // Starts at frame 0 and 400 %, then shows the window modally.
    void Execute();
    // Everything Execute does before the window is shown.
    void Start();
    void SetZoom(int percent);
    int Zoom() const { return FZoom; }

    QWidget *PaintBox() const { return PaintBox1; }
    QTimer *Timer() const { return Timer1; }
    QMenu *Menu() const { return PopupMenu1; }

    // The timer interval for a delay in 10 ms; a delay of 0 still waits 10 ms.
    static int IntervalOf(int delay);
    // The largest rectangle of the frame's aspect that fits the box, centred.
    static QRect FitFrame(QSize frame, QSize box);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void Tick();
    void CentrePaintBox();
    void PaintFrame();

    QWidget *PaintBox1 = nullptr;
    QTimer *Timer1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QActionGroup *FZoomGroup = nullptr;
    int FZoom = 400;
    // Each frame's picture made from the one before.
    TTiledImage::TPictureMaker FPictures;
};
