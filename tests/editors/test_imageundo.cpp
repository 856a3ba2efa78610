// The image undo journal: one table of scenarios (merging, undo and redo of
// every kind, strokes on frames that moved, a failed write), the flags a
// record sets, and the temporary file's life.
#include "editors/animation.h"
#include "editors/imageundo.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Each seed gives a black 6 x 3 frame with one red pixel at (seed % 6, (seed / 6) % 3), so frames
// 0, 1 and 2 differ and a restored frame can be compared with Frame(i).
QImage Frame(int seed)
{
    QImage img(6, 3, QImage::Format_RGB32);
    img.fill(Qt::black);
    img.setPixel(seed % 6, (seed / 6) % 3, qRgb(255, 0, 0));
    return img;
}

// A journal whose writes fail while FailWrites is set.
class TFlakyUndo : public TImageUndo {
public:
    using TImageUndo::TImageUndo;
    bool FailWrites = false;

protected:
    // Writes the first half of the bytes before reporting failure, so the journal must cope with a
    // partly written record; the failed-write scenario checks the file size is unchanged
    // afterwards.
    bool WriteAt(qint64 pos, const QByteArray &bytes) override
    {
        if (FailWrites) {
            TImageUndo::WriteAt(pos, bytes.left(bytes.size() / 2)); // torn write
            return false;
        }
        return TImageUndo::WriteAt(pos, bytes);
    }
};

// An animation window's frames: frame i starts as Frame(i) with delay 10 + i.
struct Window {
    TAnimDocument doc;
    std::unique_ptr<TFlakyUndo> journal;
    int changed = 0;

    // Frames get delays 10 + i so Order() can name them; selecting frame 0 and then pushing
    // ukSelect gives each scenario the same single base record.
    explicit Window(int frames = 3)
    {
        doc.IsAnimation = true;
        // Counts DocChanged calls, so a scenario can check that a record which adds nothing
        // reports no change.
        doc.Hooks.DocChanged = [this] { ++changed; };
        doc.Animation.Clear();
        for (int i = 0; i < frames; ++i)
            doc.Animation.Add(TAnimFrame(Frame(i), 10 + i));
        journal = std::make_unique<TFlakyUndo>(doc);
        doc.SelectFrame(0);
        journal->PushUndo(TImageUndo::ukSelect);
    }
    void Command(int command, int selected = 0, int delay = 0)
    {
        PerformAnimCommand(doc, *journal, TAnimCommand{command, selected, delay});
    }
    void Select(int i) { Command(0, i); }
    // A stroke: the image window draws into Bitmap, records, then copies it
    // into the frame.
    void Stroke(int seed)
    {
        // Paints green at (seed % 6, 2), a row that Frame(0) to Frame(5) leave black.
        doc.EditBitmap(QRect(seed % 6, 2, 1, 1)).setPixel(seed % 6, 2, qRgb(0, 255, 0));
        journal->PushUndo(TImageUndo::ukPixels);
        doc.UpdateCurrentFrame();
    }
    // A stroke that changes nothing (a selection rectangle).
    void EmptyStroke()
    {
        journal->PushUndo(TImageUndo::ukPixels);
        doc.UpdateCurrentFrame();
    }
    // Record kinds in journal order; the scenarios expect 1 after selections, 0 after strokes, 5
    // after delay edits, 4 after deletions and 3 after moving a frame up.
    QList<int> Kinds() const
    {
        QList<int> kinds;
        for (int i = 0; i < journal->UndoCount(); ++i)
            kinds << journal->RecordKind(i);
        return kinds;
    }
    // The frames by their starting delay, the way a test names them.
    QList<int> Order() const
    {
        QList<int> order;
        for (int i = 0; i < doc.Animation.Count(); ++i)
            order << doc.Animation.GetFrame(i).Delay;
        return order;
    }
    QImage Pixels(int i) const { return doc.Animation.GetFrame(i).Picture(); }
};

struct Scenario {
    const char *name;
    std::function<void(Window &)> run;
};

const Scenario scenarios[] = {
    {"selecting frames one after another leaves one selection record",
     [](Window &w) {
         // Consecutive selections merge into one selection record naming the last frame, 2; with
         // only that base record there is nothing to undo and nothing is modified.
         w.Select(0);
         w.Select(1);
         w.Select(2);
         EXPECT_EQ(w.Kinds(), QList<int>({1}));
         EXPECT_EQ(w.journal->RecordFrame(0), 2);
         EXPECT_FALSE(w.journal->CanUndo());
         EXPECT_FALSE(w.doc.Modified);
     }},
    {"an unchanged stroke after a recorded one adds nothing",
     [](Window &w) {
         w.EmptyStroke(); // the last record is a selection: recorded
         EXPECT_EQ(w.Kinds(), QList<int>({1, 0}));
         EXPECT_TRUE(w.doc.Modified);
         w.Stroke(1);
         // Modified and the change count are reset so the next checks see only the empty stroke:
         // after a pixel record it adds no record, sets no flag and reports no change.
         w.doc.Modified = false;
         const int changed = w.changed;
         w.EmptyStroke();
         EXPECT_EQ(w.Kinds(), QList<int>({1, 0, 0}));
         EXPECT_FALSE(w.doc.Modified);
         EXPECT_EQ(w.changed, changed);
     }},
    {"three delay edits of a frame are one record; undo restores the first delay",
     [](Window &w) {
         // Delay edits of one frame merge into one record that keeps the delay from before the
         // first edit, 10, so one Undo goes straight back to it.
         w.Command(1, 0, 20);
         w.Command(1, 0, 30);
         w.Command(1, 0, 40);
         EXPECT_EQ(w.Kinds(), QList<int>({1, 5}));
         EXPECT_EQ(w.Order(), QList<int>({40, 11, 12}));
         w.journal->Undo();
         EXPECT_EQ(w.Order(), QList<int>({10, 11, 12}));
         w.journal->Redo();
         EXPECT_EQ(w.Order(), QList<int>({40, 11, 12}));
     }},
    {"delay edits of two frames are two records",
     [](Window &w) {
         w.Command(1, 0, 20);
         w.doc.CurrentFrame = 1; // as if the box edited another frame
         w.Command(1, 0, 21);
         EXPECT_EQ(w.Kinds(), QList<int>({1, 5, 5}));
         // Undo takes back only frame 1's edit, so frame 0 keeps 20, and frame 1 is current again.
         w.journal->Undo();
         EXPECT_EQ(w.Order(), QList<int>({20, 11, 12}));
         EXPECT_EQ(w.doc.CurrentFrame, 1);
     }},
    {"two deletions at one index can both be undone",
     [](Window &w) {
         // Each command 5 deletes the current frame at index 0: 10 goes, then 11, leaving 12; two
         // records let each deletion be undone on its own, in reverse order.
         w.Command(5);
         w.Command(5);
         EXPECT_EQ(w.Order(), QList<int>({12}));
         EXPECT_EQ(w.Kinds(), QList<int>({1, 4, 4}));
         w.journal->Undo();
         EXPECT_EQ(w.Order(), QList<int>({11, 12}));
         w.journal->Undo();
         EXPECT_EQ(w.Order(), QList<int>({10, 11, 12}));
         // The undone deletion brings back the frame's pixels, not just its delay.
         EXPECT_EQ(w.Pixels(0), Frame(0));
         EXPECT_EQ(w.doc.CurrentFrame, 0);
         EXPECT_FALSE(w.journal->CanUndo());
         w.journal->Redo();
         w.journal->Redo();
         EXPECT_EQ(w.Order(), QList<int>({12}));
     }},
    {"moving a frame up twice is one record; undo puts it back where it was",
     [](Window &w) {
         // Frame 2 moved up twice to index 0 is one merged record; RecordFrame(1) gives the index
         // after the moves, 0, and Undo returns the frame to index 2 and makes it current.
         w.Select(2);
         w.Command(6);
         w.Command(6);
         EXPECT_EQ(w.Order(), QList<int>({12, 10, 11}));
         EXPECT_EQ(w.Kinds(), QList<int>({1, 3}));
         EXPECT_EQ(w.journal->RecordFrame(1), 0);
         w.journal->Undo();
         EXPECT_EQ(w.Order(), QList<int>({10, 11, 12}));
         EXPECT_EQ(w.doc.CurrentFrame, 2);
         w.journal->Redo();
         EXPECT_EQ(w.Order(), QList<int>({12, 10, 11}));
         EXPECT_EQ(w.doc.CurrentFrame, 0);
     }},
    {"a move, then undo",
     [](Window &w) {
         // Command 7 moves frame 0 down one place, swapping 10 and 11.
         w.Command(7);
         EXPECT_EQ(w.Order(), QList<int>({11, 10, 12}));
         w.journal->Undo();
         EXPECT_EQ(w.Order(), QList<int>({10, 11, 12}));
         EXPECT_EQ(w.doc.CurrentFrame, 0);
         // After Undo the window's bitmap shows frame 0 again, not the frame that had taken its
         // place.
         EXPECT_EQ(w.doc.Bitmap(), Frame(0));
     }},
    {"a stroke, a delete of another frame, then undo of both",
     [](Window &w) {
         w.Select(2);
         w.Stroke(3);
         const QImage drawn = w.Pixels(2);
         w.Select(0);
         w.Command(5);
         EXPECT_EQ(w.Order(), QList<int>({11, 12}));
         w.journal->Undo(); // the selection of frame 0
         w.journal->Undo(); // the deletion
         EXPECT_EQ(w.Order(), QList<int>({10, 11, 12}));
         w.journal->Undo(); // the selection of frame 0 merged with...
         w.journal->Undo(); // ...the stroke, undone on its own frame
         EXPECT_EQ(w.Pixels(2), Frame(2));
         EXPECT_EQ(w.Pixels(0), Frame(0));
         EXPECT_EQ(w.Pixels(1), Frame(1));
         // Undoing the stroke makes current the frame it was drawn on, 2.
         EXPECT_EQ(w.doc.CurrentFrame, 2);
         w.journal->Redo();
         EXPECT_EQ(w.Pixels(2), drawn);
     }},
    {"a stroke on a frame that moved is undone on that frame",
     [](Window &w) {
         // The stroke is on frame 0; moving it down puts it at index 1, and the stroke's Undo
         // still restores that frame rather than whatever sits at index 0.
         w.Stroke(4);
         w.Command(7); // the drawn frame goes to index 1
         w.journal->Undo();
         w.journal->Undo();
         EXPECT_EQ(w.Order(), QList<int>({10, 11, 12}));
         EXPECT_EQ(w.Pixels(0), Frame(0));
         EXPECT_EQ(w.Pixels(1), Frame(1));
     }},
    {"a new frame is undone and redone; the last frame is never deleted",
     [](Window &w) {
         w.Select(1);
         // Command 4 inserts a frame after the current one, at index 2, and makes it current; Undo
         // removes it and Redo brings it back with delay 10.
         w.Command(4);
         EXPECT_EQ(w.doc.Animation.Count(), 4);
         w.journal->Undo();
         EXPECT_EQ(w.Order(), QList<int>({10, 11, 12}));
         EXPECT_EQ(w.doc.CurrentFrame, 1);
         w.journal->Redo();
         EXPECT_EQ(w.Order(), QList<int>({10, 11, 10, 12}));
         EXPECT_EQ(w.doc.CurrentFrame, 2);
         // The animation is cut to one frame outside the journal; undoing the insertion then must
         // leave that last frame in place.
         w.doc.Animation.Clear();
         w.doc.Animation.Add(TAnimFrame(Frame(5), 10));
         w.journal->Undo();
         EXPECT_EQ(w.doc.Animation.Count(), 1);
     }},
    {"selecting after an undo leaves nothing to redo",
     [](Window &w) {
         w.Select(1);
         w.Stroke(2);
         w.journal->Undo();
         EXPECT_TRUE(w.journal->CanRedo());
         EXPECT_FALSE(w.journal->CanRedo(true)); // not during a stroke
         w.Select(2);
         // A selection after an Undo drops the redo records and merges into the selection record,
         // leaving only kind 1.
         EXPECT_FALSE(w.journal->CanRedo());
         EXPECT_EQ(w.Kinds(), QList<int>({1}));
     }},
    {"a new record drops the redo records",
     [](Window &w) {
         w.Stroke(1);
         w.Stroke(2);
         w.journal->Undo();
         w.Stroke(3);
         EXPECT_FALSE(w.journal->CanRedo());
         // Select, stroke 1 and stroke 3: stroke 2 was undone and then dropped by the new record.
         EXPECT_EQ(w.journal->RecordCount(), 3);
     }},
    {"undo is offered while a selection floats",
     [](Window &w) {
         EXPECT_FALSE(w.journal->CanUndo());
         // CanUndo(true) answers while a selection floats: it is true even with only the base
         // record, but Undo never removes that record.
         EXPECT_TRUE(w.journal->CanUndo(true));
         w.journal->Undo(); // the first record stays
         EXPECT_EQ(w.journal->UndoCount(), 1);
     }},
    {"a failed write records nothing and the journal goes on",
     [](Window &w) {
         w.Stroke(1);
         const qint64 size = w.journal->FileSize();
         w.doc.Modified = false;
         w.journal->FailWrites = true;
         // The pixel changes before the record fails; the throw leaves the journal's size, the
         // file on disk, the kinds and Modified as they were.
         w.doc.EditBitmap(QRect(0, 0, 1, 1)).setPixel(0, 0, qRgb(255, 255, 0));
         EXPECT_THROW(w.journal->PushUndo(TImageUndo::ukPixels), EStreamError);
         EXPECT_EQ(w.journal->FileSize(), size);
         EXPECT_EQ(QFile(w.journal->FileName()).size(), size);
         EXPECT_EQ(w.Kinds(), QList<int>({1, 0}));
         EXPECT_FALSE(w.doc.Modified);
         // A deletion whose record cannot be written does not happen.
         EXPECT_THROW(w.Command(5), EStreamError);
         EXPECT_EQ(w.doc.Animation.Count(), 3);
         w.journal->FailWrites = false;
         w.Stroke(2);
         EXPECT_EQ(w.Kinds(), QList<int>({1, 0, 0}));
         // Two Undos take back stroke 2 and stroke 1; the yellow pixel drawn without a record goes
         // with them, so frame 0 is back as it started.
         w.journal->Undo();
         w.journal->Undo();
         EXPECT_EQ(w.Pixels(0), Frame(0));
     }},
};

// Parameterised by scenario index, so each scenario is its own test case with its name in the
// trace.
class ImageUndoScenario : public ::testing::TestWithParam<size_t> {};

TEST_P(ImageUndoScenario, Runs)
{
    const Scenario &s = scenarios[GetParam()];
    SCOPED_TRACE(s.name);
    Window w;
    s.run(w);
}

// The range covers every index of scenarios, from 0 to std::size(scenarios) - 1.
INSTANTIATE_TEST_SUITE_P(Journal, ImageUndoScenario, ::testing::Range<size_t>(0, std::size(scenarios)));

} // namespace

TEST(ImageUndo, RecordingSetsTheFlags)
{
    Window w;
    EXPECT_FALSE(w.doc.Modified); // the first record is a selection
    // Sent is set by hand so the stroke's record can be seen clearing it.
    w.doc.Sent = true;
    const int changed = w.changed;
    w.Stroke(1);
    EXPECT_TRUE(w.doc.Modified);
    EXPECT_FALSE(w.doc.Sent);
    // One record causes exactly one DocChanged call.
    EXPECT_EQ(w.changed, changed + 1);
    w.doc.Modified = false;
    // Undo marks the document modified again after it was cleared.
    w.journal->Undo();
    EXPECT_TRUE(w.doc.Modified);
}

TEST(ImageUndo, SnapshotsAreCompressedAndTheFileGoesWithTheJournal)
{
    QString name;
    {
        TAnimDocument doc;
        doc.Animation.GetFrame(0) = TAnimFrame::Black(QSize(640, 400));
        doc.SelectFrame(0);
        TImageUndo journal(doc);
        name = journal.FileName();
        EXPECT_TRUE(QFile::exists(name));
        journal.PushUndo(TImageUndo::ukSelect);
        doc.EditBitmap(QRect(5, 5, 1, 1)).setPixel(5, 5, qRgb(255, 0, 0));
        journal.PushUndo(TImageUndo::ukPixels);
        // The bound 640 * 400 / 10 is 25,600 bytes for both records together.
        EXPECT_LT(journal.FileSize(), 640 * 400 / 10); // two snapshots of 1 MB each
        EXPECT_EQ(QFile(name).size(), journal.FileSize());
    }
    // The journal was destroyed at the end of the block above, and its temporary file went with
    // it.
    EXPECT_FALSE(QFile::exists(name));
}
