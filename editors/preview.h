#pragma once
// The schedule preview screen (TAdvPreview): the sign screen scaled into a
// control with its aspect kept, holding one TRdfPreview per task shown.
// Headless: the children's steps follow one timetable on a clock in ms; the
// widget that shows it wakes once for the steps due and paints Paint's
// picture where they changed pixels.
#include "editors/rdfpreview.h"

#include <QRect>
#include <QRegion>
#include <QSize>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

class QPainter;
class TRdfNode;

class TAdvPreview {
public:
    explicit TAdvPreview(const TPreviewContext &context);
    ~TAdvPreview();
    TAdvPreview(const TAdvPreview &) = delete;
    TAdvPreview &operator=(const TAdvPreview &) = delete;

    // The control's client size.
    void SetClientSize(const QSize &size) { FClientSize = size; }
    QSize ClientSize() const { return FClientSize; }

    // The sign screen (the root's width and height).
    int32_t ScreenWidth = 0;
    int32_t ScreenHeight = 0;

    void BeginUpdate() { ++FUpdateLock; }
    void EndUpdate() { FUpdateLock = std::max(0, FUpdateLock - 1); }
    bool IsUpdating() const { return FUpdateLock > 0; }

    // The screen scaled into the client with its aspect kept (right and
    // bottom inclusive).
    QRect GetScreenRect() const;
    // An area of the screen in client coordinates, at least one pixel wide
    // and high.
    QRect MapTaskRect(const TRdfObject &area) const;

    // One preview per child of the root (bound to the root, or to nothing
    // selected), else one for the selected task, sequence or frame; each is
    // started, its first step due at once. Nothing while the lock is held.
    void Rebuild(TRdfNode *root, TRdfNode *selection);
    // The node the previews show.
    TRdfNode *BoundNode() const { return FBoundNode; }

    int Count() const { return int(FPreviews.size()); }
    // Previews made by every Rebuild so far.
    int64_t PreviewsBuilt() const { return FPreviewsBuilt; }
    TRdfPreview &Preview(int index) const { return *FPreviews.at(size_t(index)); }

    // Pausing drops every due step; resuming and Restart make the first
    // step of each preview due at once.
    void SetPaused(bool paused);
    void Restart();

    // ---- The timetable (times in ms on the caller's clock) ----
    // Each preview's next step is due the interval its last step returned
    // after that one was due, so a step run a little early or late moves
    // none after it and every task keeps its own timing.
    // Runs are at least a frame (30 a second) apart: steps due closer
    // together than that are shown together. Each run wakes the program and
    // repaints with a round trip to the display, which costs more than the
    // steps; a busy schedule keeps runs at this rate.
    static constexpr int64_t FramePeriodMs = 33;
    // A step due this little after a run is taken into it rather than
    // waking again for it.
    static constexpr int64_t CoalesceMs = 3;
    // A step due longer ago than this (the program was busy) is the first of
    // a fresh count rather than the first of a burst of missed ones.
    static constexpr int64_t MaxLateMs = 100;
    static constexpr int64_t NoStep = std::numeric_limits<int64_t>::max();
    // Runs every step due by now + CoalesceMs, in the order they fall due
    // (a preview as often as it falls due). Returns the index of the preview
    // of each step run.
    std::vector<int> StepDue(int64_t now);
    // Where the steps run since the last call changed the picture, in client
    // coordinates: the only part of the control to repaint.
    QRegion TakeChanged();
    // The steps run since the previews were built.
    int64_t StepsRun() const { return FStepsRun; }
    // When StepDue is to run next: when the first step falls due, and no
    // sooner than a frame after the last run; NoStep when no step follows.
    int64_t NextRun() const;
    // Every step due later by ms: the control was hidden that long and
    // goes on where it was.
    void Postpone(int64_t ms);
    // The previews that wait for a picture step at once: it was read.
    void WakeWaiting();

    // The screen grey and the rest of the client in the control's colour,
    // then every preview's picture at its place.
    void Paint(QPainter &painter, const QColor &controlColor) const;

private:
    TPreviewContext FContext;
    QSize FClientSize;
    int FUpdateLock = 0;
    TRdfNode *FBoundNode = nullptr;
    std::vector<std::unique_ptr<TRdfPreview>> FPreviews;
    // Per preview: when its next step is due, DueAtOnce or NoStep.
    static constexpr int64_t DueAtOnce = std::numeric_limits<int64_t>::min();
    std::vector<int64_t> FDue;
    int64_t FLastRun = DueAtOnce;
    QRegion FChanged;
    int64_t FStepsRun = 0;
    int64_t FPreviewsBuilt = 0;
};
