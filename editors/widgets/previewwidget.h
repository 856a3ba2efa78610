#pragma once
// The schedule preview control: shows the picture of a TAdvPreview and runs
// each task preview's steps from its own timer. Painting only shows what the
// last steps drew; it never runs a step.
#include "editors/preview.h"

#include <QRandomGenerator>
#include <QWidget>
#include <memory>
#include <vector>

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
    // control's size and starts their timers.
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

private:
    void StartTimers();
    void Tick(int index);

    std::unique_ptr<IPreviewLoader> FOwnLoader;
    QRandomGenerator FRandom;
    std::function<QDateTime()> FNow;
    TPreviewContext FContext;
    std::unique_ptr<TAdvPreview> FPreview;
    std::vector<QTimer *> FTimers;
};
