// The task area arithmetic: typed fields, the dragged frame, and sequences
// that carry or grow around their members.
#include "tests/editors/rdffixture.h"

#include "editors/taskarea.h"

#include <gtest/gtest.h>

namespace {

struct AreaCase {
    const char *Name;
    TTaskArea Before;
    TAreaField Field;
    int32_t Value;
    TTaskArea After;
};

TEST(TaskArea, TypedFieldsKeepTheAreaOnTheScreen)
{
    const AreaCase cases[] = {
        // A left of 200 for a task 100 wide on a 128-wide screen: the width
        // shrinks until the area fits, the left staying on the screen.
        {"left 200", {0, 0, 100, 32}, TAreaField::Left, 200, {127, 0, 1, 32}},
        {"left 20", {0, 0, 100, 32}, TAreaField::Left, 20, {20, 0, 100, 32}},
        {"left 50 shrinks", {0, 0, 100, 32}, TAreaField::Left, 50, {50, 0, 78, 32}},
        {"left below 0", {10, 0, 100, 32}, TAreaField::Left, -5, {0, 0, 100, 32}},
        // A larger width moves the left back: left = 128 - width.
        {"width 120", {20, 0, 100, 32}, TAreaField::Width, 120, {8, 0, 120, 32}},
        {"width 0", {20, 0, 100, 32}, TAreaField::Width, 0, {20, 0, 1, 32}},
        {"width 999", {20, 0, 100, 32}, TAreaField::Width, 999, {0, 0, 128, 32}},
        {"top 31", {0, 0, 10, 10}, TAreaField::Top, 31, {0, 31, 10, 1}},
        {"height 32", {0, 5, 10, 10}, TAreaField::Height, 32, {0, 0, 10, 32}},
        // An area already off the screen is brought back on either axis.
        {"bad start", {300, 40, 500, 90}, TAreaField::Top, 0, {0, 0, 128, 32}},
    };
    for (const AreaCase &c : cases)
        EXPECT_EQ(EditTaskArea(c.Before, c.Field, c.Value, 128, 32), c.After) << c.Name;
}

TEST(TaskArea, DragIsCutToTheScreen)
{
    const QRect screen(1, 1, 128, 32);
    // A full-width task cannot move sideways.
    EXPECT_EQ(ConstrainAreaDrag(0x100, QPoint(10, 0), QRect(1, 1, 128, 16), screen), QPoint(0, 0));
    EXPECT_EQ(ConstrainAreaDrag(0x100 | 2 | 32, QPoint(-10, 40), QRect(11, 1, 50, 16), screen), QPoint(-10, 16));
    // The left edge dragged past the right edge stops at a width of 1.
    EXPECT_EQ(ConstrainAreaDrag(1, QPoint(200, 0), QRect(11, 1, 50, 16), screen), QPoint(49, 0));
    // ... and not past the screen's left.
    EXPECT_EQ(ConstrainAreaDrag(1 | 16, QPoint(-50, -50), QRect(11, 5, 50, 16), screen), QPoint(-10, -4));
    EXPECT_EQ(ConstrainAreaDrag(4, QPoint(500, 0), QRect(11, 1, 50, 16), screen), QPoint(68, 0));
    EXPECT_EQ(ConstrainAreaDrag(4, QPoint(-500, 0), QRect(11, 1, 50, 16), screen), QPoint(-49, 0));
    EXPECT_EQ(ConstrainAreaDrag(64, QPoint(0, -30), QRect(11, 1, 50, 16), screen), QPoint(0, -15));
    // Flags 0 (a press away from the drag points, not movable) change nothing.
    EXPECT_EQ(ConstrainAreaDrag(0, QPoint(5, 5), QRect(11, 1, 50, 16), screen), QPoint(5, 5));
}

TEST(TaskArea, SequencesCarryAndGrowAroundMembers)
{
    TRdfDocument doc;
    TRdfNode *seq = AddSequenceNode(doc, "S");
    TRdfNode *a = AddTaskNode(doc, seq, "A");
    TRdfNode *b = AddTaskNode(doc, seq, "B");
    SetArea(*a->Task(), {0, 0, 20, 10});
    SetArea(*b->Task(), {30, 5, 20, 10});
    MoveSequenceMembers(seq, 10, 2);
    EXPECT_EQ(AreaOf(*a->Task()), (TTaskArea{10, 2, 20, 10}));
    EXPECT_EQ(AreaOf(*b->Task()), (TTaskArea{40, 7, 20, 10}));

    TRdfTask &s = *seq->Task();
    SetArea(s, {10, 2, 60, 20});
    // Enlarged beyond the right edge: wider.
    SetArea(*b->Task(), {40, 7, 50, 10});
    GrowSequenceAround(s, *b->Task());
    EXPECT_EQ(AreaOf(s), (TTaskArea{10, 2, 80, 20}));
    // Moved left of the sequence: the left edge follows, the right stays.
    SetArea(*a->Task(), {4, 0, 20, 10});
    GrowSequenceAround(s, *a->Task());
    EXPECT_EQ(AreaOf(s), (TTaskArea{4, 0, 86, 22}));
    // Inside: nothing changes.
    GrowSequenceAround(s, *b->Task());
    EXPECT_EQ(AreaOf(s), (TTaskArea{4, 0, 86, 22}));
}

} // namespace
