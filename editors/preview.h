#pragma once
// The schedule preview screen (TAdvPreview): the sign screen scaled into a
// control with its aspect kept, holding one TRdfPreview per task shown.
// Headless: the widget that shows it paints Paint's picture and runs each
// child's steps from its own timer.
#include "editors/rdfpreview.h"

#include <QRect>
#include <QSize>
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
    // started. Nothing while the lock is held.
    void Rebuild(TRdfNode *root, TRdfNode *selection);
    // The node the previews show.
    TRdfNode *BoundNode() const { return FBoundNode; }

    int Count() const { return int(FPreviews.size()); }
    TRdfPreview &Preview(int index) const { return *FPreviews.at(size_t(index)); }

    void SetPaused(bool paused);
    void Restart();

    // The screen grey and the rest of the client in the control's colour,
    // then every preview's picture at its place.
    void Paint(QPainter &painter, const QColor &controlColor) const;

private:
    TPreviewContext FContext;
    QSize FClientSize;
    int FUpdateLock = 0;
    TRdfNode *FBoundNode = nullptr;
    std::vector<std::unique_ptr<TRdfPreview>> FPreviews;
};
