/*
 * Keeps task areas on the screen under typed edits and frame drags, and ties a sequence's area to
 * its members. EditTaskArea applies the typed value to one axis and only clamps the other.
 * ConstrainAreaDrag trims a mouse offset axis by axis, with the hit flags choosing which edges
 * move.
 */
#include "editors/taskarea.h"

#include <algorithm>

namespace {
// One axis: position and size on a screen of length screen.
void EditAxis(int32_t &pos, int32_t &size, bool positionEdited, int32_t value, int32_t screen)
{
    // First pulls the current area onto a screen of at least 1, then applies the typed value.
    // Example: on a screen of 100 with pos 90 and size 20, pos becomes 80. Typing position 95 then
    // gives pos 95 and size 5.
    screen = std::max(screen, 1);
    size = std::clamp(size, 1, screen);
    pos = std::clamp(pos, 0, screen - size);
    if (positionEdited) {
        pos = std::clamp(value, 0, screen - 1);
        size = std::min(size, screen - pos);
    } else {
        // Typing size 120 on that screen gives size 100 and pulls pos back to 0.
        size = std::clamp(value, 1, screen);
        pos = std::min(pos, screen - size);
    }
}

// One axis of a drag: lo and hi are the frame's edges (hi exclusive), min and
// max the bounds'.
int32_t ConstrainAxis(bool lowEdge, bool highEdge, bool move, int32_t d, int32_t lo, int32_t hi, int32_t min,
                      int32_t max)
{
    // A moving low edge stops at min, and at one pixel short of the high edge. Example: lo 10, hi
    // 50, min 0 and d -15 give d -10.
    if (lowEdge) {
        if (lo + d < min)
            d = min - lo;
        else if (hi - lo - d < 1)
            d = hi - lo - 1;
    }
    if (highEdge) {
        if (hi + d > max)
            d = max - hi;
        else if (hi - lo + d < 1)
            d = 1 - (hi - lo);
    }
    // A move shifts both edges, so d is held between min - lo and max - hi.
    if (move)
        d = std::max(min - lo, std::min(d, max - hi));
    return d;
}
}

TTaskArea AreaOf(const TRdfTask &task)
{
    return {task.Left, task.Top, task.Width, task.Height};
}

void SetArea(TRdfTask &task, const TTaskArea &area)
{
    task.Left = area.Left;
    task.Top = area.Top;
    task.Width = area.Width;
    task.Height = area.Height;
}

TTaskArea EditTaskArea(TTaskArea area, TAreaField field, int32_t value, int32_t screenWidth, int32_t screenHeight)
{
    const bool horizontal = field == TAreaField::Left || field == TAreaField::Width;
    const bool position = field == TAreaField::Left || field == TAreaField::Top;
    // The other axis is only kept on the screen.
    if (horizontal) {
        EditAxis(area.Left, area.Width, position, value, screenWidth);
        EditAxis(area.Top, area.Height, false, area.Height, screenHeight);
    } else {
        EditAxis(area.Top, area.Height, position, value, screenHeight);
        EditAxis(area.Left, area.Width, false, area.Width, screenWidth);
    }
    return area;
}

QPoint ConstrainAreaDrag(int hitFlags, QPoint delta, const QRect &frame, const QRect &bounds)
{
    // Bit 0x100 means a move. Bits 1 and 4 select the left and right edges, and bits 16 and 64 the
    // top and bottom edges.
    const bool move = hitFlags & 0x100;
    return {ConstrainAxis(hitFlags & 1, hitFlags & 4, move, delta.x(), frame.x(), frame.x() + frame.width(),
                          bounds.x(), bounds.x() + bounds.width()),
            ConstrainAxis(hitFlags & 16, hitFlags & 64, move, delta.y(), frame.y(), frame.y() + frame.height(),
                          bounds.y(), bounds.y() + bounds.height())};
}

void MoveSequenceMembers(TRdfNode *sequence, int32_t dx, int32_t dy)
{
    for (int i = 0; i < sequence->Count(); ++i)
        if (TRdfTask *task = sequence->Child(i)->Task()) {
            task->Left += dx;
            task->Top += dy;
        }
}

void GrowSequenceAround(TRdfTask &sequence, const TRdfTask &member)
{
    // The far edges are summed in 64 bits so that Left + Width cannot overflow before the
    // comparison.
    const int64_t right = std::max<int64_t>(int64_t(sequence.Left) + sequence.Width, int64_t(member.Left) + member.Width);
    const int64_t bottom =
        std::max<int64_t>(int64_t(sequence.Top) + sequence.Height, int64_t(member.Top) + member.Height);
    // Right and bottom were computed from the old values first, so moving left and top here does
    // not shift the far edges.
    sequence.Left = std::min(sequence.Left, member.Left);
    sequence.Top = std::min(sequence.Top, member.Top);
    sequence.Width = int32_t(right - sequence.Left);
    sequence.Height = int32_t(bottom - sequence.Top);
}
