// The move-and-resize frame: its hit table, and drags through mouse events
// with a ghost, tracking, constraints and a cancelling second press.
#include "editors/widgets/drag.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

namespace {

TEST(ResizeFrame, HitTable)
{
    struct Case {
        int X, Y;
        bool Movable;
        int Flags;
    };
    const Case cases[] = {
        {2, 2, false, 17},      // left and top
        {50, 38, false, 66},    // horizontal centre and bottom
        {97, 20, false, 4 | 32},
        {50, 20, false, 2 | 32},
        {30, 10, false, 0},     // inside, away from the points, not movable: nothing
        {30, 10, true, 0x100},
        {30, 20, true, 32 | 0x100},
        {50, 20, true, 2 | 32 | 0x100},
        {4, 39, true, 1 | 64},
        {100, 40, true, 0},     // outside
    };
    for (const Case &c : cases)
        EXPECT_EQ(TResizeFrame::HitTest(c.X, c.Y, 100, 40, 5, c.Movable), c.Flags) << c.X << "," << c.Y;
}

class ResizeDrag : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(400, 300);
        frame = new TResizeFrame(&host);
        frame->setGeometry(10, 10, 100, 40);
        host.show();
    }
    void Send(QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, QPointF(local), QPointF(frame->mapToGlobal(local)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(frame, &e);
    }
    void Press(QPoint p) { Send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
    void Move(QPoint p) { Send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void Release(QPoint p) { Send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }

    QWidget host;
    TResizeFrame *frame = nullptr;
};

TEST_F(ResizeDrag, GhostFollowsUntilReleaseThenFrameTakesIt)
{
    int finished = 0;
    frame->OnFinishResize = [&](TResizeFrame *) { ++finished; };
    Press(QPoint(98, 20));  // right edge
    EXPECT_TRUE(frame->Dragging());
    Move(QPoint(118, 25));
    ASSERT_NE(frame->Ghost(), nullptr);
    // The ghost outlines the frame line, inside the drag points.
    EXPECT_EQ(frame->Ghost()->geometry(), QRect(15, 15, 110, 30));
    EXPECT_EQ(frame->geometry(), QRect(10, 10, 100, 40));  // not moved yet
    Release(QPoint(118, 25));
    EXPECT_EQ(frame->geometry(), QRect(10, 10, 120, 40));
    EXPECT_EQ(frame->Ghost(), nullptr);
    EXPECT_EQ(finished, 1);
}

TEST_F(ResizeDrag, SecondPressCancelsAndTrackingMovesAtOnce)
{
    frame->Movable = true;
    frame->Tracking = true;
    Press(QPoint(30, 20));
    Move(QPoint(40, 30));
    EXPECT_EQ(frame->geometry(), QRect(20, 20, 100, 40));
    // A second press returns the frame to where it started.
    Press(QPoint(40, 30));
    EXPECT_FALSE(frame->Dragging());
    EXPECT_EQ(frame->geometry(), QRect(10, 10, 100, 40));
}

TEST_F(ResizeDrag, HandlerAndConstraintsLimitTheDrag)
{
    frame->setMinimumWidth(60);
    frame->Tracking = true;
    int seenFlags = 0;
    frame->OnDragingBorder = [&](int flags, int &dx, int &dy) {
        seenFlags = flags;
        dy = 0;
        (void)dx;
    };
    Press(QPoint(2, 20));  // left edge
    Move(QPoint(22, 40));
    EXPECT_EQ(seenFlags, 1 | 32);
    EXPECT_EQ(frame->geometry(), QRect(30, 10, 80, 40));
    // Narrower than the minimum: the frame stays at the last allowed step.
    Move(QPoint(62, 20));
    EXPECT_EQ(frame->geometry(), QRect(30, 10, 80, 40));
    Release(QPoint(62, 20));
    EXPECT_EQ(frame->geometry(), QRect(30, 10, 80, 40));
}

} // namespace
