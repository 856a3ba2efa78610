#pragma once
// The schedule preview control: shows the picture of a TAdvPreview and runs
// its task previews' steps from one timer, waking when the next step is due
// and repainting once where the steps changed pixels. Painting only shows
// what the last steps drew; it never runs a step. While the control is
// hidden no step runs; shown again, each preview goes on where it was. The
// timetable runs on the program's clock.
#include "editors/preview.h"

#include <QRandomGenerator>
#include <QWidget>
#include <memory>

class QTimer;
class TRdfSources;

class TPreviewWidget : public QWidget {
    Q_OBJECT
public:
    // loader: where pictures come from (not owned; null: the schedule's
    // carried sources through sources). sources may be null when a loader is given.
    TPreviewWidget(TRdfSources *sources, QWidget *parent = nullptr, IPreviewLoader *loader = nullptr);
    ~TPreviewWidget() override;

    TAdvPreview &Preview() { return *FPreview; }
    // Rebuilds the previews for the tree (Rebuild of TAdvPreview) at the
    // control's size and starts them.
    void Rebuild(TRdfNode *root, TRdfNode *selection);
    void SetPaused(bool paused);
    void Restart();

    // The clock of the schedule rules (tests); the local time unless set.
    void SetNow(std::function<QDateTime()> now);

signals:
    // The "Size:" label's text for the picture being shown.
    void sizeTextChanged(const QString &text);
    // The control's size changed: the owner rebuilds.
    void resized();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void RunDueSteps();
    // The timer waits for the next step due, if the control is shown.
    void WaitForNextStep();

    std::unique_ptr<IPreviewLoader> FOwnLoader;
    QRandomGenerator FRandom;
    std::function<QDateTime()> FNow;
    TPreviewContext FContext;
    std::unique_ptr<TAdvPreview> FPreview;
    QTimer *FStepTimer;
    bool FShown = false;
    int64_t FHiddenAt = 0;
};
