// The task area dialog driven through its fields and its frame, and the
// duplicate-frame-settings dialog with its stored check boxes.
#include "tests/editors/rdffixture.h"

#include "editors/rdfpages.h"
#include "editors/widgets/copyframe.h"
#include "editors/widgets/drag.h"
#include "editors/widgets/taskrectdlg.h"
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QSpinBox>

namespace {

// Fixture with two root tasks: A at {0, 0, 100, 16} is narrower than the 128-wide screen, and B at
// {0, 16, 128, 16} spans the full width of the lower half. Each test opens its dialog on one of
// them.
class TaskRectDlg : public ::testing::Test {
protected:
    void SetUp() override
    {
        a = AddTaskNode(doc, doc.RootNode(), "A");
        b = AddTaskNode(doc, doc.RootNode(), "B");
        SetArea(*a->Task(), {0, 0, 100, 16});
        SetArea(*b->Task(), {0, 16, 128, 16});
    }
    // Delivers a built mouse event straight to the widget through sendEvent, so the handler has
    // run by the time this returns and the task's area can be checked at once. For moves, button
    // is NoButton while buttons holds the left button, as Qt reports a drag.
    void Mouse(QWidget *w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    TRdfDocument doc;
    TRdfNode *a = nullptr;
    TRdfNode *b = nullptr;
};

// A dialog opened on B lists both root tasks and shows B's values. Setting A's left to 50 shrinks
// its width to 128 - 50 = 78, and a width of 120 pulls the left back to 128 - 120 = 8. Each edit
// is written to the task and mirrored in the other spin box.
TEST_F(TaskRectDlg, FieldsEditTheListedTaskLive)
{
    TSetTaskRectDlg dlg(doc, b);
    dlg.show();
    dlg.Prepare();
    EXPECT_EQ(dlg.Label1->text(), QStringLiteral("Screen Size: 128x32"));
    ASSERT_EQ(dlg.ComboBox1->count(), 2);
    EXPECT_EQ(dlg.ComboBox1->currentText(), QStringLiteral("B"));
    EXPECT_EQ(dlg.SpinEdit3->value(), 128);
    // The screen box is the 128x32 screen plus one pixel of border on each side, which is why the
    // area's origin maps to ScreenOrigin() + (1, 1).
    EXPECT_EQ(dlg.pbScreenBox->size(), QSize(130, 34));
    // The frame lies 5 pixels outside the area, past the screen's border.
    EXPECT_EQ(dlg.AreaFrame->geometry(),
              QRect(dlg.ScreenOrigin() + QPoint(1 - 5, 1 + 16 - 5), QSize(128 + 10, 16 + 10)));

    // In Qt, setCurrentIndex does not emit activated, so the test emits it itself to make the
    // dialog switch to A as a user's choice would.
    dlg.ComboBox1->setCurrentIndex(0);
    emit dlg.ComboBox1->activated(0);
    EXPECT_EQ(dlg.SpinEdit3->value(), 100);
    dlg.SpinEdit1->setValue(50);
    EXPECT_EQ(AreaOf(*a->Task()), (TTaskArea{50, 0, 78, 16}));
    EXPECT_EQ(dlg.SpinEdit3->value(), 78);
    dlg.SpinEdit3->setValue(120);
    EXPECT_EQ(AreaOf(*a->Task()), (TTaskArea{8, 0, 120, 16}));
    EXPECT_EQ(dlg.SpinEdit1->value(), 8);
}

TEST_F(TaskRectDlg, DraggingTheFrameMovesTheAreaWithinTheScreen)
{
    TSetTaskRectDlg dlg(doc, a);
    dlg.show();
    dlg.Prepare();
    TResizeFrame *frame = dlg.AreaFrame;
    // Press inside the area, move 200 pixels right: it stops at the edge.
    const QPoint inside(20, 10);
    Mouse(frame, QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
    Mouse(frame, QEvent::MouseMove, inside + QPoint(200, 3), Qt::NoButton, Qt::LeftButton);
    // The area is written during the move, before release: the left of 0 + 200 is cut to 128 - 100
    // = 28, while the 3-pixel step down still fits below 32 - 16.
    EXPECT_EQ(AreaOf(*a->Task()), (TTaskArea{28, 3, 100, 16}));
    Mouse(frame, QEvent::MouseButtonRelease, inside + QPoint(200, 3), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(AreaOf(*a->Task()), (TTaskArea{28, 3, 100, 16}));
    EXPECT_EQ(dlg.SpinEdit1->value(), 28);
    EXPECT_EQ(dlg.SpinEdit2->value(), 3);

    // A full-width task cannot move sideways.
    dlg.ComboBox1->setCurrentIndex(1);
    // As above, activated is emitted by hand so the dialog takes B as the edited task.
    emit dlg.ComboBox1->activated(1);
    Mouse(frame, QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
    Mouse(frame, QEvent::MouseMove, inside + QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
    Mouse(frame, QEvent::MouseButtonRelease, inside + QPoint(30, 0), Qt::LeftButton, Qt::NoButton);
    // B's width equals the screen's, so the 30-pixel step right is dropped and the left stays 0.
    EXPECT_EQ(AreaOf(*b->Task()), (TTaskArea{0, 16, 128, 16}));

    // The left edge dragged past the right edge stops at a width of 1.
    const QPoint leftEdge(2, frame->height() / 2 + 4);
    // The press is 2 pixels into the frame, inside its 5-pixel margin left of the area, and the
    // width change checked below shows it grabbed B's left edge rather than moving the whole area.
    Mouse(frame, QEvent::MouseButtonPress, leftEdge, Qt::LeftButton, Qt::LeftButton);
    Mouse(frame, QEvent::MouseMove, leftEdge + QPoint(400, 0), Qt::NoButton, Qt::LeftButton);
    Mouse(frame, QEvent::MouseButtonRelease, leftEdge + QPoint(400, 0), Qt::LeftButton, Qt::NoButton);
    // The right edge stays put while the left runs 400 pixels: left 127 = 0 + 128 - 1.
    EXPECT_EQ(AreaOf(*b->Task()), (TTaskArea{127, 16, 1, 16}));
}

TEST(CopyFrameDlg, SettingsAndFrameCopies)
{
    {
        // The key object lives only in this block, so it is destroyed before the dialog reads the
        // same values. CopyPauseTime is deleted so that the dialog's handling of an absent value
        // is what gets checked.
        RegistryKey key(QStringLiteral("\\Rdf"));
        key.WriteBool(QStringLiteral("CopyMethodIn"), false);
        key.WriteBool(QStringLiteral("CopyMethodOut"), false);
        key.DeleteValue(QStringLiteral("CopyPauseTime"));
    }
    TCopyFrameDlg dlg;
    dlg.ReadSettings();
    EXPECT_FALSE(dlg.cbCopyMetIn->isChecked());
    EXPECT_FALSE(dlg.cbCopyMetOut->isChecked());
    EXPECT_TRUE(dlg.cbCopyPause->isChecked());  // missing: as in the layout
    dlg.cbCopyMetOut->setChecked(true);
    dlg.WriteSettings();
    // A fresh key read with a default of false gives true only if WriteSettings stored the checked
    // box.
    EXPECT_TRUE(RegistryKey(QStringLiteral("\\Rdf")).ReadBool(QStringLiteral("CopyMethodOut"), false));

    // Copying only the pause to two siblings leaves their effects.
    TRdfDocument doc;
    TRdfNode *task = AddTaskNode(doc, doc.RootNode(), "T");
    std::vector<TRdfFrame *> frames;
    for (int i = 0; i < 3; ++i)
        frames.push_back(AddFrameNode(doc, task, QString())->Frame());
    frames[0]->Pause = 7000;
    frames[0]->MethodIn.Effect = 9;
    // SourcesSent is set beforehand so the test can see the copy clear it.
    doc.SourcesSent = true;
    // Only the last flag is set, the pause choice, so frame 0's pause of 7000 reaches both targets
    // but its MethodIn effect of 9 does not, and frame 2 keeps its 0.
    DuplicateFrameSettings(doc, *frames[0], {frames[1], frames[2]}, false, false, true);
    EXPECT_EQ(frames[1]->Pause, 7000);
    EXPECT_EQ(frames[2]->Pause, 7000);
    EXPECT_EQ(frames[2]->MethodIn.Effect, 0);
    EXPECT_TRUE(doc.Modified);
    EXPECT_FALSE(doc.SourcesSent);
}

} // namespace
