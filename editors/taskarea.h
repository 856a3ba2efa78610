#pragma once
// The arithmetic of the task area dialog: typing into its four fields,
// dragging its frame over the screen picture, and the sequence that moves
// with or grows around its members. Every result keeps left >= 0, width >= 1
// and left + width <= the screen (the same for top and height).
#include "editors/rdfdoc.h"

#include <QPoint>
#include <QRect>

struct TTaskArea {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 1;
    int32_t Height = 1;
    bool operator==(const TTaskArea &) const = default;
};

enum class TAreaField { Left, Top, Width, Height };

TTaskArea AreaOf(const TRdfTask &task);
void SetArea(TRdfTask &task, const TTaskArea &area);

// The area after value was typed into one field. A position that pushes the
// area past the screen's edge shrinks the size until it fits (the position
// staying on the screen); a size that does so moves the position back.
TTaskArea EditTaskArea(TTaskArea area, TAreaField field, int32_t value, int32_t screenWidth,
                       int32_t screenHeight);

// Cuts the mouse offset of a drag of the area frame (hit flags of
// TResizeFrame) so that the area, frame (inside the drag points), stays
// inside bounds (the screen picture inside its border) and at least one
// pixel wide and high. Rectangles are QRects; their exclusive right edge is
// x + width.
QPoint ConstrainAreaDrag(int hitFlags, QPoint delta, const QRect &frame, const QRect &bounds);

// A sequence moved by (dx, dy) carries its member tasks.
void MoveSequenceMembers(TRdfNode *sequence, int32_t dx, int32_t dy);
// A sequence grows so that its area holds the member's.
void GrowSequenceAround(TRdfTask &sequence, const TRdfTask &member);
