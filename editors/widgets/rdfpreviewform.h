#pragma once
// "Script Preview": a separate, resizable window that shows the active
// schedule's second preview as large as the user likes. One exists for the
// whole run; the schedule windows hand it their preview as they are
// activated and take it back when they close.
#include "editors/widgets/rdfview.h"

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <optional>

class TRdfPreviewForm : public QWidget, public IRdfPreviewHost {
    Q_OBJECT
public:
    // Restores the stored placement and becomes RdfPreviewHost.
    explicit TRdfPreviewForm(QWidget *parent = nullptr);
    // Stores the placement.
    ~TRdfPreviewForm() override;

    // The hosted preview loses this window; preview (or none) takes it.
    void SetPreview(QWidget *preview) override;
    void ShowPreviewWindow() override;
    QWidget *HostedPreview() const override { return FPreview; }
    // Where the window last asked its frame's top left to be, if it asked;
    // the window system may yet have placed it elsewhere.
    std::optional<QPoint> RequestedPosition() const { return FRequested; }

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Once the window system has framed the window that ShowPreviewWindow
    // placed, fits its frame on the screen.
    void FitWhenFramed();
    void FitFrameOnScreen();
    void MoveFrame(const QPoint &topLeft);

    QPointer<QWidget> FPreview;
    std::optional<QPoint> FRequested;
    bool FPlacing = false;
};

// The window's frame moved, and cut when larger, to lie on the screen.
QRect FitOnScreen(const QRect &window, const QRect &screen);
