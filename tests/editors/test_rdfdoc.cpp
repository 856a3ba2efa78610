// The running-description document: names, limits, moves, areas, carried
// files, and the ".rdf" file and clipboard records with their refusals.
#include "tests/editors/rdffixture.h"

#include "foundation/resstrings.h"
#include "platform/settings.h"
#include "textedit/kqtfile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QRandomGenerator>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// Fixture for the document tests. The members are built in the order they are declared, so the
// folder and the scripted asker exist before the document that is given the asker's address, and
// the document is destroyed before them. The asker records each message the document shows in Told
// and each question in Asked, and it answers questions from Answers.
class RdfDoc : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ScriptedAsker asker;
    TRdfDocument doc{&asker};
};

// ---- Names ------------------------------------------------------------------------

TEST_F(RdfDoc, NamesOfAddedPastedAndRenamedTasks)
{
    // A task added from a picture takes the file's base name as its caption. Adding the same file
    // again clashes with that name, so the second task gets a "-1" suffix.
    const QString logo = MakeBmp(dir, "Logo.bmp", 16, 8);
    TRdfNode *first = doc.AddImage(nullptr, logo);
    TRdfNode *second = doc.AddImage(nullptr, logo);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Caption(), "Logo");
    EXPECT_EQ(second->Caption(), "Logo-1");
    EXPECT_EQ(Dump(first), "Logo(Frame1)");

    // CopyNode hands over a newly allocated QMimeData, and the unique_ptr owns it. Pasting with a
    // root task selected puts the copy under the root and returns the root. The copy is named
    // "Copy " plus the caption plus a number, not with the "-n" form that AddImage uses.
    std::unique_ptr<QMimeData> copied(doc.CopyNode(first));
    ASSERT_TRUE(copied->hasFormat(RdfTaskMimeType));
    EXPECT_EQ(doc.Paste(first, *copied), doc.RootNode());
    EXPECT_EQ(Dump(doc.RootNode()), "QOR Sign(Logo(Frame1),Logo-1(Frame1),Copy Logo1(Frame1))");

    // A change of case only is no clash.
    EXPECT_TRUE(doc.RenameNode(first, "  logo "));
    EXPECT_EQ(first->Caption(), "logo");
    EXPECT_TRUE(asker.Told.isEmpty());

    // Modified is cleared first so the test can show that a refused rename leaves it unset.
    doc.Modified = false;
    // Names are compared without regard to case, so "logo-1" clashes with the sibling "Logo-1".
    // The rename is refused, the caption is kept and the clash message is shown.
    EXPECT_FALSE(doc.RenameNode(first, "logo-1"));
    EXPECT_EQ(first->Caption(), "logo");
    EXPECT_EQ(asker.Told, QStringList{"Error: logo-1 already exists."});
    EXPECT_FALSE(doc.Modified);

    // A name that is all blanks is refused. The root can never be renamed.
    EXPECT_FALSE(doc.RenameNode(first, "   "));
    EXPECT_FALSE(doc.RenameNode(doc.RootNode(), "Screen"));
    EXPECT_EQ(doc.RootNode()->Caption(), "QOR Sign");
    // Captions travel in the ANSI code page: refused where typed.
    EXPECT_FALSE(doc.RenameNode(first, QString::fromUtf8("\u4e2d")));
    EXPECT_EQ(asker.Told.size(), 2);

    // The object's list of child captions follows every change, sorted
    // without regard to case.
    EXPECT_EQ(doc.Root().Names, (QStringList{"Copy Logo1", "logo", "Logo-1"}));
    // NameExists ignores case. MakeUniqueName numbers a new base name from 1 with no dash.
    // MakeUniqueFileName skips "logo" and "Logo-1" and gives "Logo-2".
    EXPECT_TRUE(doc.NameExists(doc.RootNode(), "LOGO"));
    EXPECT_EQ(doc.MakeUniqueName(doc.RootNode(), "Sequence"), "Sequence1");
    EXPECT_EQ(doc.MakeUniqueFileName(doc.RootNode(), "Logo"), "Logo-2");
}

// Frames appended in one go take the names that adding them one at a time
// gives, whatever names the task's frames hold already (any case, gaps).
TEST(RdfDocNames, AppendedFramesTakeTheNamesAddingThemOneByOneGives)
{
    // The fixed seed makes every run try the same 300 cases, and each failure reports its trial
    // number.
    QRandomGenerator random(46);
    for (int trial = 0; trial < 300; ++trial) {
        // The two documents are built in the same way. One gets its new frames from one
        // AppendFrames call, and the other gets them from one AddFrameNode call per frame.
        TRdfDocument appended, oneByOne;
        TRdfNode *tasks[] = {AddTaskNode(appended, appended.RootNode(), "T"),
                             AddTaskNode(oneByOne, oneByOne.RootNode(), "T")};
        TRdfDocument *docs[] = {&appended, &oneByOne};
        // Each trial makes 0 to 11 existing frames. Their captions are "Frame" or "FRAME" (upper
        // case one time in three) plus a number from 1 to 15, and one time in five an "x" is added
        // so that the caption does not end in a number.
        const int existing = random.bounded(12);
        for (int i = 0; i < existing; ++i) {
            const int n = random.bounded(1, 16);
            const QString caption = (random.bounded(3) == 0 ? QStringLiteral("FRAME") : QStringLiteral("Frame")) +
                                    QString::number(n) + (random.bounded(5) == 0 ? QStringLiteral("x") : QString());
            for (int d = 0; d < 2; ++d) {
                // The same rename is applied in both documents. If a clash refuses it, it is
                // refused in both, and the starting captions stay alike.
                TRdfNode *frame = docs[d]->AddFrameNode(tasks[d], std::make_unique<TRdfFrame>());
                docs[d]->RenameNode(frame, caption);
            }
        }
        // Between 1 and 39 new frames are added, so the new names must step past every existing
        // number.
        const int added = random.bounded(1, 40);
        std::vector<std::unique_ptr<TRdfFrame>> frames;
        for (int i = 0; i < added; ++i) {
            frames.push_back(std::make_unique<TRdfFrame>());
            oneByOne.AddFrameNode(tasks[1], std::make_unique<TRdfFrame>());
        }
        // AppendFrames takes over the whole vector of frames at once.
        appended.AppendFrames(tasks[0], std::move(frames));
        QStringList captions[2];
        for (int d = 0; d < 2; ++d)
            for (int i = 0; i < tasks[d]->Count(); ++i)
                captions[d] << tasks[d]->Child(i)->Caption();
        // The captions must match in child order, and the sorted Names lists must match too. The
        // last appended frame must carry the document's current version.
        ASSERT_EQ(captions[0], captions[1]) << "trial " << trial;
        ASSERT_EQ(tasks[0]->Object()->Names, tasks[1]->Object()->Names) << "trial " << trial;
        ASSERT_EQ(tasks[0]->Child(tasks[0]->Count() - 1)->Frame()->Version, appended.DocVersion);
    }
}

// The page frames of a text task cannot be renamed. Renaming the task itself sets Modified but
// leaves SourcesSent as it was, because a caption change does not touch the carried files.
TEST_F(RdfDoc, RenameKeepsSentFlagAndFramesFollowTheirKind)
{
    TRdfNode *task = AddTaskNode(doc, doc.RootNode(), "T", TRdfTask::skTextPages);
    TRdfNode *page = AddFrameNode(doc, task, "", TRdfFrame::fkTextPage);
    doc.SourcesSent = true;
    EXPECT_FALSE(TRdfDocument::CanRename(page));
    EXPECT_TRUE(doc.RenameNode(task, "Text"));
    EXPECT_TRUE(doc.Modified);
    EXPECT_TRUE(doc.SourcesSent);
}

// ---- The 64 limit --------------------------------------------------------------------

TEST_F(RdfDoc, SixtyFourChildrenStopAddTaskButNotAddImageOrPaste)
{
    // RdfMaxRootChildren sequences are added to fill the root to its limit of 64.
    const QString pic = MakeBmp(dir, "Pic.bmp", 8, 8);
    for (int i = 0; i < RdfMaxRootChildren; ++i)
        doc.AddSequence();
    ASSERT_EQ(doc.RootNode()->Count(), 64);

    // AddTask refuses a 65th child and shows the limit message. AddImage and Paste have no such
    // check: they take the root to 65 and then 66 children.
    EXPECT_EQ(doc.AddTask(nullptr, pic), nullptr);
    EXPECT_EQ(asker.Told, QStringList{"Add Task: 64 tasks exist now, no more task can be added."});
    EXPECT_EQ(doc.RootNode()->Count(), 64);

    TRdfNode *image = doc.AddImage(nullptr, pic);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(doc.RootNode()->Count(), 65);
    std::unique_ptr<QMimeData> copied(doc.CopyNode(image));
    doc.Paste(doc.RootNode(), *copied);
    EXPECT_EQ(doc.RootNode()->Count(), 66);
}

// ---- Adding from files -----------------------------------------------------------------

TEST_F(RdfDoc, AddTaskFromEachKindOfFile)
{
    // The screen is set to 100 x 40 so that the 300 x 90 picture added below is larger than it.
    doc.SetScreenSize(100, 40);
    // One GIF frame is a picture, several an animation with their delays.
    TRdfNode *still = doc.AddTask(nullptr, MakeGif(dir, "still.gif", 20, 10, {500}));
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->Task()->SourceKind, TRdfTask::skImages);
    EXPECT_EQ(still->ImageIndex(), 1);
    ASSERT_EQ(still->Count(), 1);
    EXPECT_EQ(still->Child(0)->Frame()->SourceName, dir.filePath("still.gif"));
    EXPECT_EQ(still->Child(0)->ImageIndex(), 4);

    // Five delays give an animation task. Each fkGifFrame has Index i and Pause 100*(i+1) taken
    // from its delay, and captions run from Frame1 to Frame5.
    const QString gif = MakeGif(dir, "anim.gif", 30, 20, {100, 200, 300, 400, 500});
    TRdfNode *anim = doc.AddTask(nullptr, gif);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->Task()->SourceKind, TRdfTask::skAnimation);
    EXPECT_EQ(anim->Task()->SourceName, gif);
    EXPECT_EQ(anim->ImageIndex(), 3);
    ASSERT_EQ(anim->Count(), 5);
    for (int i = 0; i < 5; ++i) {
        const TRdfFrame *frame = anim->Child(i)->Frame();
        EXPECT_EQ(frame->FrameKind, TRdfFrame::fkGifFrame);
        EXPECT_EQ(frame->Index, i);
        EXPECT_EQ(frame->Pause, 100 * (i + 1));
        EXPECT_EQ(anim->Child(i)->Caption(), QStringLiteral("Frame%1").arg(i + 1));
    }

    // A picture larger than the screen gets the screen's size at 0, 0.
    TRdfNode *big = doc.AddTask(nullptr, MakeBmp(dir, "big.bmp", 300, 90));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->Task()->Width, 100);
    EXPECT_EQ(big->Task()->Height, 40);
    EXPECT_EQ(big->Task()->Left, 0);

    // A text document gives one page frame per page, of the page's size.
    TKQEdit edit;
    edit.PageWidth = 64;
    edit.PageHeight = 16;
    const QString kqt = dir.filePath("News.kqt");
    SaveToFile(edit, kqt);
    TRdfNode *text = doc.AddTask(nullptr, kqt);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Task()->SourceKind, TRdfTask::skTextPages);
    EXPECT_EQ(text->Task()->Width, 64);
    EXPECT_EQ(text->Task()->Height, 16);
    EXPECT_EQ(text->ImageIndex(), 2);
    ASSERT_GE(text->Count(), 1);
    EXPECT_EQ(text->Child(0)->Frame()->FrameKind, TRdfFrame::fkTextPage);
    EXPECT_EQ(text->Child(0)->ImageIndex(), 5);

    // Every file added is carried at once.
    TRdfSources &sources = doc.Sources();
    EXPECT_GE(sources.IndexOfSource(dir.filePath("still.gif"), false), 0);
    EXPECT_GE(sources.IndexOfSource(gif, false), 0);
    EXPECT_GE(sources.IndexOfSource(dir.filePath("big.bmp"), false), 0);
    EXPECT_GE(sources.IndexOfSourceEx(kqt, false, 0), 0);
    EXPECT_TRUE(doc.Modified);
}

TEST_F(RdfDoc, UnreadableFileAddsNothing)
{
    // bad.bmp holds bytes that are no picture, and the other two paths do not exist. Each AddTask
    // throws Exception, and the tree and Modified stay as they were.
    QFile bad(dir.filePath("bad.bmp"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    for (const QString &name : {dir.filePath("bad.bmp"), dir.filePath("missing.gif"), dir.filePath("x.kqt")})
        EXPECT_THROW(doc.AddTask(nullptr, name), Exception) << name.toStdString();
    EXPECT_EQ(doc.RootNode()->Count(), 0);
    EXPECT_FALSE(doc.Modified);

    // A picture whose name the code page cannot hold: refused, and nothing
    // is left behind that would make every later save and send fail.
    const QString cyrillic = MakeBmp(dir, QString::fromUtf8("Привет.bmp"), 4, 4);
    EXPECT_ANY_THROW(doc.AddTask(nullptr, cyrillic));
    EXPECT_EQ(doc.RootNode()->Count(), 0);
    EXPECT_EQ(doc.Sources().Count(), 0);
    EXPECT_FALSE(doc.Modified);
    EXPECT_NO_THROW(doc.SaveToBytes());
}

TEST_F(RdfDoc, AddImageFrameAfterAFrameAndAddSequence)
{
    // AddImageFrame given a frame node inserts the new frame right after that frame, so it becomes
    // Child(1). The helper then appends Frame3. Given the root, AddImageFrame returns nullptr.
    TRdfNode *task = doc.AddImage(nullptr, MakeBmp(dir, "A.bmp", 4, 4));
    TRdfNode *added = doc.AddImageFrame(task->Child(0), MakeBmp(dir, "B.bmp", 4, 4));
    AddFrameNode(doc, task, "");
    EXPECT_EQ(Dump(task), "A(Frame1,Frame2,Frame3)");
    EXPECT_EQ(added, task->Child(1));
    EXPECT_EQ(doc.AddImageFrame(doc.RootNode(), "x.bmp"), nullptr);

    // A new sequence takes the whole screen size, the caption "Sequence1" and icon index 7.
    doc.SetScreenSize(200, 50);
    TRdfNode *seq = doc.AddSequence();
    EXPECT_EQ(seq->Caption(), "Sequence1");
    EXPECT_EQ(seq->ImageIndex(), 7);
    EXPECT_EQ(seq->Task()->Width, 200);
    EXPECT_EQ(seq->Task()->Height, 50);
    // Tasks added with a sequence selected go into it.
    TRdfNode *inner = doc.AddImage(seq, dir.filePath("A.bmp"));
    EXPECT_EQ(inner->Parent(), seq);
    EXPECT_EQ(doc.ContainerOf(inner->Child(0)), seq);
    EXPECT_EQ(doc.ContainerOf(task->Child(0)), doc.RootNode());
}

// ---- Delete, cut, menus -------------------------------------------------------------------

TEST_F(RdfDoc, DeleteAsksAndNeverTakesTheRoot)
{
    // The first question is answered "no" and the second "yes", so the first DeleteNode leaves the
    // task and the second removes it. Both times the same confirmation text is asked.
    TRdfNode *task = AddTaskNode(doc, doc.RootNode(), "Logo");
    doc.SourcesSent = true;
    asker.Answers = {false, true};
    EXPECT_FALSE(doc.DeleteNode(task));
    EXPECT_EQ(doc.RootNode()->Count(), 1);
    EXPECT_TRUE(doc.DeleteNode(task));
    // A delete clears the root's Names, sets Modified and clears SourcesSent. The root can be
    // neither deleted nor cut.
    EXPECT_EQ(asker.Asked, QStringList(2, "Delete Confirm: Logo will de deleted, are you sure?"));
    EXPECT_EQ(doc.RootNode()->Count(), 0);
    EXPECT_TRUE(doc.Root().Names.isEmpty());
    EXPECT_TRUE(doc.Modified);
    EXPECT_FALSE(doc.SourcesSent);
    EXPECT_FALSE(doc.DeleteNode(doc.RootNode()));
    EXPECT_EQ(doc.CutNode(doc.RootNode()), nullptr);
}

TEST_F(RdfDoc, EditMenuFollowsTheSelection)
{
    // One node of each kind is built so that the four edit-menu checks can be compared against a
    // table.
    TRdfNode *image = AddTaskNode(doc, doc.RootNode(), "I");
    TRdfNode *imageFrame = AddFrameNode(doc, image, "a.bmp");
    TRdfNode *text = AddTaskNode(doc, doc.RootNode(), "T", TRdfTask::skTextPages);
    TRdfNode *page = AddFrameNode(doc, text, "", TRdfFrame::fkTextPage);
    TRdfNode *seq = AddSequenceNode(doc, "S");
    // Only the format matters to CanPaste here, so the data are empty.
    QMimeData frameData;
    frameData.setData(RdfFrameMimeType, QByteArray());
    QMimeData taskData;
    taskData.setData(RdfTaskMimeType, QByteArray());

    struct Case {
        TRdfNode *node;
        bool addImage, copy, remove, pasteFrame;
    };
    // A text page allows nothing, and neither does a null selection. Task data can still be pasted
    // at every row, as the last check in the loop requires.
    const Case cases[] = {
        {doc.RootNode(), true, true, false, false},
        {image, true, true, true, true},
        {imageFrame, true, true, true, true},
        {text, false, true, true, false},
        {page, false, false, false, false},
        {seq, true, true, true, false},
        {nullptr, false, false, false, false},
    };
    for (const Case &c : cases) {
        // A null selection is reported as "(none)" in failure messages.
        const QString name = c.node ? c.node->Caption() : QStringLiteral("(none)");
        EXPECT_EQ(TRdfDocument::CanAddImage(c.node), c.addImage) << name.toStdString();
        EXPECT_EQ(TRdfDocument::CanCopy(c.node), c.copy) << name.toStdString();
        EXPECT_EQ(TRdfDocument::CanDelete(c.node), c.remove) << name.toStdString();
        EXPECT_EQ(TRdfDocument::CanPaste(c.node, frameData), c.pasteFrame) << name.toStdString();
        EXPECT_TRUE(TRdfDocument::CanPaste(c.node, taskData));
    }
}

// ---- Drag and drop ---------------------------------------------------------------------

// Root: A (image, two frames), B (image, one frame), X (text, one page),
// S (sequence: T1 (image, one frame), T2), S2 (empty sequence).
void BuildDropTree(TRdfDocument &doc)
{
    // The tree matches the layout described above, and it dumps as DropStart.
    TRdfNode *a = AddTaskNode(doc, doc.RootNode(), "A");
    AddFrameNode(doc, a, "a1.bmp");
    AddFrameNode(doc, a, "a2.bmp");
    AddFrameNode(doc, AddTaskNode(doc, doc.RootNode(), "B"), "b1.bmp");
    AddFrameNode(doc, AddTaskNode(doc, doc.RootNode(), "X", TRdfTask::skTextPages), "", TRdfFrame::fkTextPage);
    TRdfNode *s = AddSequenceNode(doc, "S");
    AddFrameNode(doc, AddTaskNode(doc, s, "T1"), "t1.bmp");
    AddTaskNode(doc, s, "T2");
    AddSequenceNode(doc, "S2");
}

// The name is only read in the source. Source and destination are slash paths given to At, with ""
// meaning the root. Moved is what DropNode must return, and tree is the Dump expected after the
// drop.
struct DropCase {
    const char *name;
    const char *source;
    const char *destination;
    bool moved;
    const char *tree;
};

class RdfDrop : public ::testing::TestWithParam<DropCase> {};

// A refused drop must leave exactly this dump.
const char *const DropStart = "QOR Sign(A(Frame1,Frame2),B(Frame1),X(Frame1),S(T1(Frame1),T2),S2)";

TEST_P(RdfDrop, MovesByTheRules)
{
    const DropCase &c = GetParam();
    TRdfDocument doc;
    BuildDropTree(doc);
    ASSERT_EQ(Dump(doc.RootNode()), DropStart);
    // Before the drop, Modified is cleared and SourcesSent is set. A move must set Modified and
    // clear SourcesSent, and a refused drop must leave both as they were.
    doc.Modified = false;
    doc.SourcesSent = true;
    EXPECT_EQ(doc.DropNode(At(doc, c.source), At(doc, c.destination)), c.moved);
    EXPECT_EQ(Dump(doc.RootNode()), c.tree);
    EXPECT_EQ(doc.Modified, c.moved);
    EXPECT_EQ(doc.SourcesSent, !c.moved);
    // The caption lists follow the moves.
    for (const char *path : {"", "A", "B", "S", "S/T1"})
        if (TRdfNode *n = At(doc, path)) {
            QStringList names;
            for (int i = 0; i < n->Count(); ++i)
                names.append(n->Child(i)->Caption());
            std::sort(names.begin(), names.end(), [](const QString &x, const QString &y) {
                return x.compare(y, Qt::CaseInsensitive) < 0;
            });
            EXPECT_EQ(n->Object()->Names, names) << path;
        }
}

// Each instance is named by its index, because gtest test names cannot hold the spaces in the case
// names.
INSTANTIATE_TEST_SUITE_P(
    Table, RdfDrop,
    ::testing::Values(
        DropCase{"task onto another parent's frame goes before that frame's task", "A", "S/T1/Frame1", true,
                 "QOR Sign(B(Frame1),X(Frame1),S(A(Frame1,Frame2),T1(Frame1),T2),S2)"},
        DropCase{"text page is never moved", "X/Frame1", "A", false, DropStart},
        DropCase{"text page onto its own sibling is never moved", "X/Frame1", "X", false, DropStart},
        DropCase{"sequence onto a task of another sequence goes beside it, never inside", "S2", "S/T2", true,
                 "QOR Sign(A(Frame1,Frame2),B(Frame1),X(Frame1),S2,S(T1(Frame1),T2))"},
        DropCase{"sequence onto its own task is no move", "S", "S/T1/Frame1", false, DropStart},
        DropCase{"task onto its own frame is no move", "A", "A/Frame2", false, DropStart},
        DropCase{"sequence onto a root task goes before it", "S2", "B", true,
                 "QOR Sign(A(Frame1,Frame2),S2,B(Frame1),X(Frame1),S(T1(Frame1),T2))"},
        DropCase{"sibling later in the list", "A", "B", true,
                 "QOR Sign(B(Frame1),A(Frame1,Frame2),X(Frame1),S(T1(Frame1),T2),S2)"},
        DropCase{"sibling earlier in the list", "X", "A", true,
                 "QOR Sign(X(Frame1),A(Frame1,Frame2),B(Frame1),S(T1(Frame1),T2),S2)"},
        DropCase{"onto its own parent: last", "S/T1", "S", true,
                 "QOR Sign(A(Frame1,Frame2),B(Frame1),X(Frame1),S(T2,T1(Frame1)),S2)"},
        DropCase{"onto its own parent when last: first", "S2", "", true,
                 "QOR Sign(S2,A(Frame1,Frame2),B(Frame1),X(Frame1),S(T1(Frame1),T2))"},
        DropCase{"task onto a sequence becomes its last task", "A", "S", true,
                 "QOR Sign(B(Frame1),X(Frame1),S(T1(Frame1),T2,A(Frame1,Frame2)),S2)"},
        DropCase{"task out of a sequence onto the root", "S/T2", "", true,
                 "QOR Sign(A(Frame1,Frame2),B(Frame1),X(Frame1),S(T1(Frame1)),S2,T2)"},
        DropCase{"image frame onto an image task, renamed on a clash", "A/Frame1", "B", true,
                 "QOR Sign(A(Frame2),B(Frame1,Move Frame11),X(Frame1),S(T1(Frame1),T2),S2)"},
        DropCase{"image frame onto an image frame goes before it", "A/Frame2", "S/T1/Frame1", true,
                 "QOR Sign(A(Frame1),B(Frame1),X(Frame1),S(T1(Frame2,Frame1),T2),S2)"},
        DropCase{"image frame onto a text task stays", "A/Frame1", "X", false, DropStart},
        DropCase{"image frame onto the root stays", "A/Frame1", "", false, DropStart},
        DropCase{"the root never moves", "", "A", false, DropStart}),
    [](const ::testing::TestParamInfo<DropCase> &info) { return std::to_string(info.index); });

// ---- Areas and carried files ----------------------------------------------------------------

TEST_F(RdfDoc, ClampCutsEveryAreaToTheScreen)
{
    // On the 128 x 32 screen, a width is cut to the screen and then the left and top are pulled
    // in. For example, 100, 30, 50, 8 becomes left 128-50=78 and top 32-8=24.
    doc.SetScreenSize(128, 32);
    struct Area {
        int32_t left, top, width, height;
        int32_t wantLeft, wantTop, wantWidth, wantHeight;
    };
    const Area areas[] = {
        {100, 0, 200, 10, 0, 0, 128, 10},   // wider than the screen
        {100, 30, 50, 8, 78, 24, 50, 8},    // sticks out right and below
        {10, 5, 20, 10, 10, 5, 20, 10},     // inside
        {0, 0, 128, 32, 0, 0, 128, 32},     // exactly the screen
    };
    TRdfNode *seq = AddSequenceNode(doc, "S");
    std::vector<TRdfTask *> tasks;
    // Each area is given to one root task and one task in the sequence, so tasks[i] is checked
    // against areas[i/2]. Tasks inside the sequence are clamped to the screen as well.
    for (const Area &a : areas)
        for (TRdfNode *parent : {doc.RootNode(), seq}) {
            TRdfTask *t = AddTaskNode(doc, parent, "T")->Task();
            t->Left = a.left, t->Top = a.top, t->Width = a.width, t->Height = a.height;
            tasks.push_back(t);
        }
    // The sequence is itself at left 120 with width 64. The clamp moves it to 128-64=64.
    seq->Task()->Left = 120;
    seq->Task()->Width = 64;
    doc.ClampTaskAreas(doc.RootNode());
    for (size_t i = 0; i < tasks.size(); ++i) {
        const Area &a = areas[i / 2];
        EXPECT_EQ(tasks[i]->Left, a.wantLeft) << i;
        EXPECT_EQ(tasks[i]->Top, a.wantTop) << i;
        EXPECT_EQ(tasks[i]->Width, a.wantWidth) << i;
        EXPECT_EQ(tasks[i]->Height, a.wantHeight) << i;
    }
    EXPECT_EQ(seq->Task()->Left, 64);
}

TEST_F(RdfDoc, PurgeKeepsOnlyUsedFilesAndMissingFilesRefuseTheSave)
{
    // Two files are used by tasks. unused.bmp is carried but no task uses it. The text task asks
    // for a rotated source, so an unrotated-only entry for t.kqt does not count as used.
    const QString a = MakeBmp(dir, "a.bmp", 4, 4);
    const QString unused = MakeBmp(dir, "unused.bmp", 4, 4);
    const QString gif = MakeGif(dir, "anim.gif", 4, 4, {100, 100});
    TRdfNode *image = doc.AddImage(nullptr, a);
    doc.AddImage(nullptr, gif);
    doc.Sources().IncludeSource(unused, false);
    // A scrolling text task is marked by its rotated source.
    TRdfNode *text = AddTaskNode(doc, doc.RootNode(), "T", TRdfTask::skTextUp);
    text->Task()->RotateDir = 1;
    const QString kqt = dir.filePath("t.kqt");
    TKQEdit edit;
    SaveToFile(edit, kqt);
    text->Task()->SourceName = kqt;
    doc.Sources().IncludeSourceEx(kqt, false, 0);  // carried unrotated only: unused

    // After the purge the list holds the two used files and the rotated entry for t.kqt.
    // unused.bmp and the unrotated text entry are gone.
    doc.PurgeUnusedSources();
    QStringList carried;
    for (int i = 0; i < doc.Sources().Count(); ++i)
        carried.append(QFileInfo(doc.Sources().Items(i)->FileName).fileName() +
                       (doc.Sources().Items(i)->Rotate ? "+r" : ""));
    EXPECT_EQ(carried, (QStringList{"a.bmp", "anim.gif", "t.kqt+r"}));

    // A used file gone from disk is still carried: the copy stands in.
    QFile::remove(a);
    EXPECT_NO_THROW(doc.SaveToFile(dir.filePath("ok.rdf")));

    // A used file neither carried nor on disk refuses the save, naming it,
    // and the file on disk stays as it was.
    AddFrameNode(doc, image, dir.filePath("gone.bmp"));
    const QByteArray before = [&] {
        QFile f(dir.filePath("ok.rdf"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    doc.Modified = true;
    try {
        doc.SaveToFile(dir.filePath("ok.rdf"));
        FAIL() << "saved with a missing file";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Can not open. " + dir.filePath("gone.bmp") + " does not exists.");
    }
    QFile f(dir.filePath("ok.rdf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_TRUE(doc.Modified);
}

// ---- Saving carried files ------------------------------------------------------------

namespace {

// An empty array stands for "could not open".
QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A picture file of about `bytes` bytes that differs from row to row.
QString MakeLargeBmp(const QTemporaryDir &dir, const QString &name, qint64 bytes)
{
    // Each row is 512*3=1536 bytes with no padding, so the pixel data fall short of `bytes` by
    // less than one row. Each row is filled with y & 0xFF, so neighbouring rows differ.
    const int width = 512, height = int(bytes / (width * 3));
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        std::memset(image.scanLine(y), y & 0xFF, size_t(width) * 3);
    const QString path = dir.filePath(name);
    image.save(path, "BMP");
    return path;
}

} // namespace

// The photo is more than three pieces long, so the carried bytes of one file cross several
// TStreamWriter piece boundaries.
TEST_F(RdfDoc, SaveWritesEachCarriedFileAsTheSourcesBlockLaysItOut)
{
    const QString logo = MakeBmp(dir, "Logo.bmp", 40, 16);
    const QString photo = MakeLargeBmp(dir, "Photo.bmp", 3 * TStreamWriter::PieceSize + 5);
    const QString text = MakeKqt(dir, "News.kqt", 2);
    doc.AddTask(nullptr, logo);
    doc.AddTask(nullptr, photo);
    doc.AddTask(nullptr, text);
    doc.Modified = true;
    const QString file = dir.filePath("s.rdf");
    doc.SaveToFile(file);
    EXPECT_FALSE(doc.Modified);

    // The expected layout is the signature, the version and a count of 3. Then, for each carried
    // file, come its Latin-1 name, its length, its bytes, a zero 32-bit value and a zero byte. The
    // tree written by WriteNode follows last.
    Bytes expected;
    expected.Raw(RdfSignature()).U32(RdfCurrentVersion).U32(3);
    for (const QString &carried : {logo, photo, text}) {
        const QByteArray bytes = FileBytes(carried);
        expected.Word(carried.toLatin1()).U32(uint32_t(bytes.size())).Raw(bytes).U32(0).U8(0);
    }
    TStreamWriter tree;
    doc.WriteNode(tree, doc.RootNode());
    expected.Raw(tree.Data());
    const QByteArray saved = FileBytes(file);
    EXPECT_EQ(saved.size(), expected.B.size());
    EXPECT_TRUE(saved == expected.B);
    EXPECT_TRUE(saved == doc.SaveToBytes());
}

// The first carried file is two pieces long, so by the time the second file fails, bytes have
// already been written.
TEST_F(RdfDoc, ASaveThatFailsHalfWayLeavesTheOldFileAndTheDocumentModified)
{
    const QString first = MakeLargeBmp(dir, "First.bmp", 2 * TStreamWriter::PieceSize);
    const QString second = MakeBmp(dir, "Second.bmp", 8, 8);
    doc.AddTask(nullptr, first);
    doc.AddTask(nullptr, second);
    struct Case {
        const char *Name;
        std::function<QString()> Break;  // the file to save to
    };
    // One case removes the second file's carried copy. The other saves into a folder that does not
    // exist.
    const Case cases[] = {
        // The first file's bytes are in the new file when the second's copy fails.
        {"a carried copy gone", [&] {
             QFile::remove(doc.Sources().CopyPathOf(second));
             return dir.filePath("old.rdf");
         }},
        {"no such folder", [&] { return dir.filePath("none/old.rdf"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = c.Break();
        QFile old(dir.filePath("old.rdf"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("old");
        old.close();
        doc.Modified = true;
        EXPECT_THROW(doc.SaveToFile(file), Exception);
        EXPECT_TRUE(doc.Modified);
        // The old file must still read "old", and no other ".rdf" name, hidden ones included, may
        // be left in the folder.
        EXPECT_EQ(FileBytes(dir.filePath("old.rdf")), "old");
        // No half-written file is left beside it.
        EXPECT_EQ(QDir(dir.path()).entryList({"*.rdf*"}, QDir::Files | QDir::Hidden), QStringList{"old.rdf"});
    }
}

TEST_F(RdfDoc, TheBytesASaveHoldsDoNotGrowWithTheCarriedFiles)
{
    // Two documents carry files of 2 and 8 pieces, and the largest buffer the stream held is
    // recorded for each.
    qsizetype largest[2] = {};
    const qint64 carried[2] = {2 * TStreamWriter::PieceSize, 8 * TStreamWriter::PieceSize};
    for (int i = 0; i < 2; ++i) {
        TRdfDocument schedule;
        schedule.AddTask(nullptr, MakeLargeBmp(dir, QStringLiteral("p%1.bmp").arg(i), carried[i]));
        QFile file(dir.filePath(QStringLiteral("s%1.rdf").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        TStreamWriter stream(&file);
        schedule.SaveToStream(stream);
        stream.Flush();
        file.close();
        // A file larger than the carried size minus 4096 shows that the carried bytes really
        // reached the disk.
        EXPECT_GT(file.size(), carried[i] - 4096);
        EXPECT_TRUE(FileBytes(file.fileName()) == schedule.SaveToBytes());
        largest[i] = stream.LargestBuffer();
    }
    // The buffer stays within one piece and is the same for both sizes, so a save holds no more
    // memory for a larger carried file.
    EXPECT_LE(largest[0], TStreamWriter::PieceSize);
    EXPECT_EQ(largest[1], largest[0]);
}

TEST_F(RdfDoc, ScreenSizeSettingsAreClamped)
{
    struct Case {
        int width, height, wantWidth, wantHeight;
    };
    // From these cases, the width is kept between 1 and 4096 and the height between 1 and 512.
    // Zero and negative values become 1.
    for (const Case &c : {Case{0, 99999, 1, 512}, Case{-5, 0, 1, 1}, Case{5000, 64, 4096, 64}, Case{96, 16, 96, 16}}) {
        RegistryKey key;
        key.WriteInteger("SignWidth", c.width);
        key.WriteInteger("SignHeight", c.height);
        key.Flush();
        TRdfDocument d;
        d.ReadScreenSettings();
        EXPECT_EQ(d.Root().Width, c.wantWidth);
        EXPECT_EQ(d.Root().Height, c.wantHeight);
    }
    // A width setting that is not a number gives the width 128.
    RegistryKey key;
    key.WriteString("SignWidth", "wide");
    key.Flush();
    TRdfDocument d;
    d.ReadScreenSettings();
    EXPECT_EQ(d.Root().Width, 128);
}

// ---- The ".rdf" file ---------------------------------------------------------------------------

// A document with every field away from its default.
void BuildFullDocument(TRdfDocument &doc, const QTemporaryDir &dir)
{
    // Every field is set away from its default so that a field dropped by the save or the load
    // would show in the checks below.
    doc.SetScreenSize(320, 64);
    const QString pic = MakeBmp(dir, "Photo.bmp", 8, 8);
    TRdfNode *task = doc.AddImage(nullptr, pic);
    TRdfTask &t = *task->Task();
    t.ScheduleType = 6;
    // The times and dates are packed values, each part in its own bits. A field that is written in
    // the wrong order would therefore read back as a different number.
    t.StartTime = (7u << 16) | (8u << 8) | 9u;
    t.EndTime = (20u << 16) | (21u << 8) | 22u;
    t.StartDate = (2010u << 16) | (2u << 8) | 3u;
    t.EndDate = (2020u << 16) | (11u << 8) | 12u;
    t.WeekDays = 0x55;
    t.Left = 5, t.Top = 6, t.Width = 70, t.Height = 30;
    t.Disabled = true;
    t.Priority = 2;
    t.GapWidth = 11, t.GapWidthUnit = 1;
    t.BorderLeft = 1, t.BorderTop = 2, t.BorderRight = 3, t.BorderBottom = 4;
    t.Margin = 7;
    t.BorderColor = 0x00112233;
    t.RotateDir = 1;
    t.GapHeight = 13, t.GapHeightUnit = 1;
    // A kept frame is added to the task's Frames list directly, without a tree node, so that the
    // list is saved and loaded on its own.
    auto kept = std::make_unique<TRdfFrame>();
    kept->MethodIn.Effect = 9;
    kept->Pause = 1234;
    t.Frames.Add(std::move(kept));
    TRdfFrame &f = *task->Child(0)->Frame();
    f.Index = 3;
    // The direction value uses the top bit, and Pause is -1, so that sign and width errors in the
    // stored numbers would show.
    f.MethodIn.Effect = 4, f.MethodIn.Speed = 5, f.MethodIn.Direction = 0x83;
    f.MethodOut.Effect = 6, f.MethodOut.Speed = 7, f.MethodOut.Direction = 1;
    f.Pause = -1;
    f.Width = 99;
    TRdfNode *seq = doc.AddSequence();
    seq->Task()->Priority = 0;
    seq->Task()->ScheduleType = 2;
    TRdfNode *inner = doc.AddImage(seq, pic);
    doc.RenameNode(inner, "Inner");
}

// The round trip is judged both by the bytes and by each field. Saving the loaded document must
// give the same bytes as the first save.
TEST_F(RdfDoc, SaveAndLoadKeepEveryField)
{
    BuildFullDocument(doc, dir);
    const QString file = dir.filePath("full.rdf");
    doc.SaveToFile(file);
    EXPECT_FALSE(doc.Modified);
    const QByteArray saved = doc.SaveToBytes();

    TRdfDocument loaded;
    loaded.Modified = true;
    loaded.LoadFromFile(file);
    EXPECT_FALSE(loaded.Modified);
    EXPECT_EQ(loaded.DocVersion, RdfCurrentVersion);
    EXPECT_EQ(Dump(loaded.RootNode()), "QOR Sign(Photo(Frame1),Sequence1(Inner(Frame1)))");
    EXPECT_EQ(loaded.Root().Width, 320);
    EXPECT_EQ(loaded.Root().Height, 64);
    EXPECT_EQ(loaded.SaveToBytes(), saved);

    const TRdfTask &t = *At(loaded, "Photo")->Task();
    EXPECT_EQ(t.ScheduleType, 6);
    EXPECT_EQ(t.StartTime, (7u << 16) | (8u << 8) | 9u);
    EXPECT_EQ(t.EndTime, (20u << 16) | (21u << 8) | 22u);
    EXPECT_EQ(t.StartDate, (2010u << 16) | (2u << 8) | 3u);
    EXPECT_EQ(t.EndDate, (2020u << 16) | (11u << 8) | 12u);
    EXPECT_EQ(t.WeekDays, 0x55);
    EXPECT_EQ(std::tuple(t.Left, t.Top, t.Width, t.Height), std::tuple(5, 6, 70, 30));
    EXPECT_TRUE(t.Disabled);
    EXPECT_EQ(t.Priority, 2);
    EXPECT_EQ(std::tuple(t.GapWidth, t.GapWidthUnit, t.GapHeight, t.GapHeightUnit), std::tuple(11, 1, 13, 1));
    EXPECT_EQ(std::tuple(t.BorderLeft, t.BorderTop, t.BorderRight, t.BorderBottom), std::tuple(1, 2, 3, 4));
    EXPECT_EQ(t.Margin, 7);
    EXPECT_EQ(t.BorderColor, 0x00112233);
    EXPECT_EQ(t.RotateDir, 1);
    ASSERT_EQ(t.Frames.Count(), 1);
    EXPECT_EQ(t.Frames.Items(0)->MethodIn.Effect, 9);
    EXPECT_EQ(t.Frames.Items(0)->Pause, 1234);
    const TRdfFrame &f = *At(loaded, "Photo/Frame1")->Frame();
    EXPECT_EQ(f.SourceName, dir.filePath("Photo.bmp"));
    EXPECT_EQ(f.Index, 3);
    EXPECT_EQ(std::tuple(f.MethodIn.Effect, f.MethodIn.Speed, f.MethodIn.Direction), std::tuple(4, 5, 0x83));
    EXPECT_EQ(std::tuple(f.MethodOut.Effect, f.MethodOut.Speed, f.MethodOut.Direction), std::tuple(6, 7, 1));
    EXPECT_EQ(f.Pause, -1);
    EXPECT_EQ(f.Width, 99);
    const TRdfTask &s = *At(loaded, "Sequence1")->Task();
    EXPECT_EQ(At(loaded, "Sequence1")->Kind(), rokSequence);
    EXPECT_EQ(s.Priority, 0);
    EXPECT_EQ(s.ScheduleType, 2);
    // The carried file came along, into the loaded document's own folder.
    ASSERT_EQ(loaded.Sources().Count(), 1);
    EXPECT_EQ(loaded.Sources().Items(0)->FileName, dir.filePath("Photo.bmp"));
    EXPECT_TRUE(QFileInfo::exists(loaded.Sources().CopyPathOf(dir.filePath("Photo.bmp"))));
}

// Hand-made files of the older layouts: a task with one frame, then a sequence.
QByteArray OldFile(uint32_t version)
{
    // The fields marked v110 are written only for RdfVersion1_10 and later, so the older layout
    // lacks them.
    const bool v110 = version >= RdfVersion1_10;
    Bytes b;
    b.Raw(RdfSignature()).U32(version);
    b.U32(0);  // no carried files
    // The record kinds used here are 0 for the root, 1 for a task, 2 for a frame and 3 for a
    // sequence. A 16-bit 0 ends a list of children.
    b.Word("QOR Sign").U16(0).U16(96).U16(16);
    // Task record.
    b.Word("Old").U16(1);
    // The second byte, 3, is read back as ScheduleType. Left, Top, Width and Height follow as 1,
    // 2, 30 and 10.
    b.U8(0).U8(3).U32(0x000A0000).U32(0x00140000).U32(0x07D00101).U32(0x08330C1F).U8(0x7F);
    b.U16(1).U16(2).U16(30).U16(10).Word("");
    if (v110)
        b.U32(0);  // kept frames
    // Its frame.
    b.Word("Frame1").U16(2);
    b.U16(0).Word("C:\\old.bmp").U16(0).U8(4).U8(0).U8(1).U8(0).U8(0).U8(0).U32(2000);
    if (v110)
        b.U32(0);
    b.U16(0);  // end of the task's frames
    // A sequence (with no tasks).
    b.Word("Group").U16(3);
    b.U8(0).U8(0).U32(0).U32(0).U32(0).U32(0).U8(0).U16(0).U16(0).U16(96).U16(16).Word("");
    if (v110)
        b.U32(0);
    b.U16(0);  // end of the sequence's tasks
    b.U16(0);  // end of the root's children
    return b.B;
}

TEST_F(RdfDoc, OlderFilesFollowTheVersionGates)
{
    // In the oldest layout the reader stops at the first sequence record, so Group is lost. The
    // fields the layout lacks take defaults: Priority 1, GapWidth 50 and frame Width 0. DocVersion
    // becomes the current version.
    doc.LoadFromBytes(OldFile(0x01000000));
    // An old file's list ends at its first sequence record.
    EXPECT_EQ(Dump(doc.RootNode()), "QOR Sign(Old(Frame1))");
    EXPECT_EQ(doc.DocVersion, RdfCurrentVersion);
    const TRdfTask &t = *At(doc, "Old")->Task();
    EXPECT_EQ(t.ScheduleType, 3);
    EXPECT_EQ(std::tuple(t.Left, t.Top, t.Width, t.Height), std::tuple(1, 2, 30, 10));
    EXPECT_EQ(t.Priority, 1);
    EXPECT_FALSE(t.Disabled);
    EXPECT_EQ(t.GapWidth, 50);
    EXPECT_EQ(At(doc, "Old/Frame1")->Frame()->Width, 0);
    EXPECT_EQ(At(doc, "Old/Frame1")->Frame()->Pause, 2000);

    // From RdfVersion1_10 the sequence record is read as a sequence.
    doc.LoadFromBytes(OldFile(RdfVersion1_10));
    EXPECT_EQ(Dump(doc.RootNode()), "QOR Sign(Old(Frame1),Group)");
    EXPECT_EQ(At(doc, "Group")->Kind(), rokSequence);
    EXPECT_EQ(doc.Root().Width, 96);

    // A root record followed directly by the end is an empty document.
    Bytes empty;
    empty.Raw(RdfSignature()).U32(RdfCurrentVersion).U32(0).Word("QOR Sign").U16(0).U16(64).U16(8).U16(0);
    doc.LoadFromBytes(empty.B);
    EXPECT_EQ(Dump(doc.RootNode()), "QOR Sign");
    EXPECT_EQ(doc.Root().Width, 64);
}

TEST_F(RdfDoc, FramesUnderTheRootAreReadWhereTheFileHasThem)
{
    // A frame record directly under the root is read in as a child named "Stray", not refused.
    Bytes b;
    b.Raw(RdfSignature()).U32(RdfCurrentVersion).U32(0);
    b.Word("QOR Sign").U16(0).U16(128).U16(32);
    b.Word("Stray").U16(2).U16(0).Word("a.bmp").U16(0).Zeros(6).U32(3000).U32(0);
    b.U16(0);
    doc.LoadFromBytes(b.B);
    EXPECT_EQ(Dump(doc.RootNode()), "QOR Sign(Stray)");
}

class RdfRefusal : public RdfDoc {
protected:
    // A refused load must leave the tree, the carried sources, the 200 screen width set in SetUp
    // and Modified as they were. An empty message accepts any Exception text.
    void ExpectRefused(const QByteArray &bytes, const QString &message)
    {
        const QString before = Dump(doc.RootNode());
        const int sources = doc.Sources().Count();
        doc.Modified = true;
        try {
            doc.LoadFromBytes(bytes);
            ADD_FAILURE() << "read";
        } catch (const Exception &e) {
            if (!message.isEmpty())
                EXPECT_EQ(e.Message(), message);
        }
        EXPECT_EQ(Dump(doc.RootNode()), before);
        EXPECT_EQ(doc.Sources().Count(), sources);
        EXPECT_EQ(doc.Root().Width, 200);
        EXPECT_TRUE(doc.Modified);
    }

    void SetUp() override
    {
        doc.SetScreenSize(200, 20);
        doc.AddImage(nullptr, MakeBmp(dir, "Keep.bmp", 4, 4));
    }
};

// The version check is made before the body is read, so a file one version newer is refused with
// the newer-version message.
TEST_F(RdfRefusal, NewerVersionBadSignatureAndNonsenseLeaveTheDocument)
{
    Bytes newer;
    newer.Raw(RdfSignature()).U32(RdfCurrentVersion + 1).U32(0).Word("QOR Sign").U16(0).U16(8).U16(8).U16(0);
    ExpectRefused(newer.B, "A newer version of QOR Lumacor is required.");
    QByteArray wrong = OldFile(RdfVersion1_10);
    // Changing one byte of the signature makes the file unreadable. So does an empty input, and so
    // does a task record where the root belongs.
    wrong[1] = 'X';
    ExpectRefused(wrong, "Bad .rdf file format.");
    ExpectRefused(QByteArray(), "Bad .rdf file format.");
    // A file that holds a task where the root belongs.
    Bytes noRoot;
    noRoot.Raw(RdfSignature()).U32(RdfCurrentVersion).U32(0).Word("T").U16(1).Zeros(60);
    ExpectRefused(noRoot.B, "Bad .rdf file format.");
}

TEST_F(RdfRefusal, EveryTruncationLeavesTheDocument)
{
    TRdfDocument source;
    BuildFullDocument(source, dir);
    const QByteArray whole = source.SaveToBytes();
    // Every prefix length is tried for the first 64 and the last 400 bytes, and every 97th length
    // in between, which keeps the run short while covering both ends.
    for (qsizetype n = 0; n < whole.size(); n += (n < 64 || whole.size() - n < 400) ? 1 : 97)
        ExpectRefused(whole.left(n), QString());
}

TEST_F(RdfRefusal, RecordsNestedBelowAFrameAreBad)
{
    // Root, task, task, task, frame: one level deeper than any document.
    const auto task = [](Bytes &b, const char *name) {
        // Each record carries the trailer fields of the current layout, so this lambda can be
        // chained to nest tasks.
        b.Word(name).U16(1);
        b.U8(0).U8(0).U32(0).U32(0).U32(0).U32(0).U8(0).U16(0).U16(0).U16(8).U16(8).Word("");
        b.U32(0).U8(0).U8(1).U16(50).U16(0).Zeros(4).U32(0).U32(0).U8(0).U16(50).U16(0);
    };
    Bytes b;
    b.Raw(RdfSignature()).U32(RdfCurrentVersion).U32(0).Word("QOR Sign").U16(0).U16(8).U16(8);
    task(b, "T1");
    task(b, "T2");
    task(b, "T3");
    b.Word("F").U16(2).U16(0).Word("a.bmp").U16(0).Zeros(6).U32(3000).U32(0);
    // The four list ends close T3, T2, T1 and the root, so the file is complete apart from being
    // nested too deep.
    b.U16(0).U16(0).U16(0).U16(0);
    ExpectRefused(b.B, "Bad .rdf file format.");

    // Ten thousand nested tasks would otherwise recurse ten thousand deep.
    Bytes deep;
    deep.Raw(RdfSignature()).U32(RdfCurrentVersion).U32(0).Word("QOR Sign").U16(0).U16(8).U16(8);
    // The depth check must refuse this input before the reader recurses ten thousand levels deep.
    for (int i = 0; i < 10000; ++i)
        task(deep, "T");
    ExpectRefused(deep.B, "Bad .rdf file format.");
}

// ---- Clipboard records ----------------------------------------------------------------------------

TEST_F(RdfDoc, FramesPasteOnlyIntoImageTasks)
{
    // A copied frame carries only the frame format. Pasting it onto a sequence or onto the root
    // returns nullptr.
    TRdfNode *image = doc.AddImage(nullptr, MakeBmp(dir, "A.bmp", 4, 4));
    TRdfNode *seq = doc.AddSequence();
    std::unique_ptr<QMimeData> frame(doc.CopyNode(image->Child(0)));
    ASSERT_TRUE(frame->hasFormat(RdfFrameMimeType));
    EXPECT_FALSE(frame->hasFormat(RdfTaskMimeType));

    EXPECT_EQ(doc.Paste(seq, *frame), nullptr);
    EXPECT_EQ(doc.Paste(doc.RootNode(), *frame), nullptr);
    // Pasting onto a frame adds the copy to that frame's task and returns the task. The copy's
    // caption is "Copy Frame11".
    EXPECT_EQ(doc.Paste(image->Child(0), *frame), image);
    EXPECT_EQ(Dump(image), "A(Frame1,Copy Frame11)");

    // Frame data posing as a task, and task data posing as a frame.
    QMimeData posing;
    // Bytes under the wrong format fail in the reader with EStreamError, and the tree is left
    // unchanged.
    posing.setData(RdfTaskMimeType, frame->data(RdfFrameMimeType));
    EXPECT_THROW(doc.Paste(image, posing), EStreamError);
    std::unique_ptr<QMimeData> task(doc.CopyNode(image));
    QMimeData posing2;
    posing2.setData(RdfFrameMimeType, task->data(RdfTaskMimeType));
    EXPECT_THROW(doc.Paste(image, posing2), EStreamError);
    EXPECT_EQ(Dump(doc.RootNode()), "QOR Sign(A(Frame1,Copy Frame11),Sequence1)");
}

TEST_F(RdfDoc, ATaskThatJoinsASequenceStartsAtItsTopLeft)
{
    doc.SetScreenSize(128, 32);
    TRdfNode *seq = doc.AddSequence();
    seq->Task()->Left = 40;
    seq->Task()->Top = 8;
    seq->Task()->Width = 80;
    seq->Task()->Height = 24;
    const auto at = [](const TRdfNode *node) { return QPoint(node->Task()->Left, node->Task()->Top); };

    // Added with the sequence selected.
    TRdfNode *added = doc.AddImage(seq, MakeBmp(dir, "A.bmp", 8, 8));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->Parent(), seq);
    EXPECT_EQ(at(added), QPoint(40, 8));

    // Pasted from the root into the sequence.
    TRdfNode *outside = AddTaskNode(doc, doc.RootNode(), "Out");
    outside->Task()->Left = 3;
    outside->Task()->Top = 2;
    std::unique_ptr<QMimeData> copied(doc.CopyNode(outside));
    ASSERT_EQ(doc.Paste(added, *copied), seq);
    EXPECT_EQ(at(At(doc, "Sequence1/Out")), QPoint(40, 8));

    // Dropped on the sequence; moved inside it, a member keeps its place.
    ASSERT_TRUE(doc.DropNode(outside, seq));
    EXPECT_EQ(outside->Parent(), seq);
    EXPECT_EQ(at(outside), QPoint(40, 8));
    // Moving a task that is already a member to another place in the sequence keeps its own
    // position, so 50 stays 50.
    outside->Task()->Left = 50;
    ASSERT_TRUE(doc.DropNode(outside, added));
    EXPECT_EQ(at(outside), QPoint(50, 8));

    // Outside a sequence nothing moves.
    TRdfNode *top = doc.AddImage(doc.RootNode(), MakeBmp(dir, "B.bmp", 8, 8));
    EXPECT_EQ(at(top), QPoint(0, 0));
}

TEST_F(RdfDoc, PastingACopiedRootFillsOnlyAnEmptyScreen)
{
    doc.SetScreenSize(64, 16);
    AddFrameNode(doc, AddTaskNode(doc, doc.RootNode(), "T"), MakeBmp(dir, "a.bmp", 8, 8));
    TRdfNode *seq = AddSequenceNode(doc, "S");
    AddTaskNode(doc, seq, "U");
    std::unique_ptr<QMimeData> root(doc.CopyNode(doc.RootNode()));
    ASSERT_TRUE(root->hasFormat(RdfTaskMimeType));

    // A copied root pasted into a document that already has children adds nothing and returns
    // nullptr.
    EXPECT_EQ(doc.Paste(doc.RootNode(), *root), nullptr);
    EXPECT_EQ(Dump(doc.RootNode()), "QOR Sign(T(Frame1),S(U))");

    TRdfDocument other;
    // Into an empty document, the copied root brings its tree and its 64 x 16 screen size and sets
    // Modified.
    EXPECT_EQ(other.Paste(nullptr, *root), other.RootNode());
    EXPECT_EQ(Dump(other.RootNode()), "QOR Sign(T(Frame1),S(U))");
    EXPECT_EQ(other.Root().Width, 64);
    EXPECT_EQ(other.Root().Height, 16);
    EXPECT_TRUE(other.Modified);

    // A sequence pasted with a task selected inside another sequence still
    // lands under the root.
    std::unique_ptr<QMimeData> s(doc.CopyNode(seq));
    // A sequence is never pasted inside another sequence. With S/U selected, the copy still goes
    // under the root as "Copy S1".
    EXPECT_EQ(doc.Paste(At(doc, "S/U"), *s), doc.RootNode());
    EXPECT_EQ(Dump(doc.RootNode()), "QOR Sign(T(Frame1),S(U),Copy S1(U))");
}

TEST_F(RdfDoc, DamagedClipboardDataLeaveTheTree)
{
    doc.SetScreenSize(64, 16);
    TRdfNode *t = AddTaskNode(doc, doc.RootNode(), "T");
    AddFrameNode(doc, t, "a.bmp");
    AddFrameNode(doc, t, "b.bmp");
    AddTaskNode(doc, AddSequenceNode(doc, "S"), "U");
    std::unique_ptr<QMimeData> root(doc.CopyNode(doc.RootNode()));
    const QByteArray whole = root->data(RdfTaskMimeType);

    TRdfDocument other;
    other.SetScreenSize(10, 10);
    AddTaskNode(other, AddSequenceNode(other, "Mine"), "M");
    const QString before = Dump(other.RootNode());
    std::unique_ptr<QMimeData> task(doc.CopyNode(t));
    const QByteArray taskBytes = task->data(RdfTaskMimeType);
    // Each prefix of the task record must throw EStreamError and leave the other document's tree
    // unchanged.
    for (qsizetype n = 0; n < taskBytes.size(); ++n) {
        QMimeData cut;
        cut.setData(RdfTaskMimeType, taskBytes.left(n));
        EXPECT_THROW(other.Paste(At(other, "Mine/M"), cut), EStreamError) << n;
        EXPECT_EQ(Dump(other.RootNode()), before) << n;
    }

    TRdfDocument empty;
    empty.SetScreenSize(10, 10);
    // Each prefix of the root record pasted into an empty document must leave it empty, with width
    // 10 and Modified unset.
    for (qsizetype n = 0; n < whole.size(); ++n) {
        QMimeData cut;
        cut.setData(RdfTaskMimeType, whole.left(n));
        EXPECT_THROW(empty.Paste(nullptr, cut), EStreamError) << n;
        EXPECT_EQ(Dump(empty.RootNode()), "QOR Sign") << n;
        EXPECT_EQ(empty.Root().Width, 10) << n;
        EXPECT_FALSE(empty.Modified);
    }
}

} // namespace
