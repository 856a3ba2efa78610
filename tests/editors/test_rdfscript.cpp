// The sign script "autorun.rdf": expected bytes are written field by field
// from the script's layout, never by the writer under test.
#include "tests/editors/rdffixture.h"

#include "editors/rdfscript.h"
#include "foundation/common.h"

#include <gtest/gtest.h>

namespace {

// Written right after the header length 16.
constexpr uint32_t Version = 0x01230000;
// The default end time 23:59:58 and the default dates 2000-01-01 and 2099-12-31, packed the way
// tasks store them.
constexpr uint32_t DefaultEnd = (23u << 16) | (59u << 8) | 58u;
constexpr uint32_t DefaultStartDate = (2000u << 16) | (1u << 8) | 1u;
constexpr uint32_t DefaultEndDate = (2099u << 16) | (12u << 8) | 31u;

// Effect parameters: step, aux, interval, param, param2, 0, exit, level, 0, 0.
QByteArray Params(uint8_t step, uint8_t aux, uint16_t interval, uint16_t param, uint8_t isExit, uint8_t level)
{
    // Twelve bytes in all: 1+1+2+2+1+1+1+1+2.
    return Bytes().U8(step).U8(aux).U16(interval).U16(param).U8(0).U8(0).U8(isExit).U8(level).U16(0).B;
}

// Effect 0 or 2 at speed code 0: only the level (8) is set.
const QByteArray PlainEnter = Params(0, 0, 0, 0, 0, 8);
// Differs from PlainEnter only in the exit byte.
const QByteArray PlainExit = Params(0, 0, 0, 0, 1, 8);

// Signature, a 16, the version, then the task count and the sizes of a task record and a frame
// record.
Bytes Header(uint32_t tasks, uint32_t taskSize, uint32_t frameSize)
{
    Bytes b;
    b.Raw(RdfSignature()).U32(16).U32(Version).U32(tasks).U32(taskSize).U32(frameSize);
    return b;
}

// The values a task record holds when nothing is set: every day of the week (127 has seven bits
// set), priority 1 and a size of 128 x 32.
struct TaskFields {
    uint32_t type = 0, count = 0, start = 0, end = DefaultEnd, startDate = DefaultStartDate,
             endDate = DefaultEndDate, weekDays = 127;
    uint32_t left = 0, top = 0, width = 128, height = 32, disabled = 0, priority = 1;
    uint8_t borders[4] = {0, 0, 0, 0};
    uint32_t margin = 0, color = 0;
};

// Eight schedule words (the last is always 0), six placement words, four border bytes, then margin
// and colour: 32 + 24 + 4 + 8 = 68 bytes.
void Task68(Bytes &b, const TaskFields &t)
{
    b.U32(t.type).U32(t.count).U32(t.start).U32(t.end).U32(t.startDate).U32(t.endDate).U32(t.weekDays).U32(0);
    b.U32(t.left).U32(t.top).U32(t.width).U32(t.height).U32(t.disabled).U32(t.priority);
    b.U8(t.borders[0]).U8(t.borders[1]).U8(t.borders[2]).U8(t.borders[3]).U32(t.margin).U32(t.color);
}

// Name, enter code and its 12 parameter bytes, exit code and its 12 bytes, then pause, width and
// height: 56 bytes.
void Frame56(Bytes &b, const QByteArray &name, uint32_t enter, const QByteArray &enterParams, uint32_t exit,
             const QByteArray &exitParams, uint32_t pause, uint32_t width = 0, uint32_t height = 0)
{
    b.Name12(name).U32(enter).Raw(enterParams).U32(exit).Raw(exitParams).U32(pause).U32(width).U32(height);
}

// Runs the writer under test on a fresh stream and returns all it wrote.
QByteArray Script(TRdfDocument &doc)
{
    TStreamWriter out;
    WriteAutorunRdf(doc, out);
    return out.TakeData();
}

class RdfScript : public ::testing::Test {
protected:
    // Both reset the flag, so a test that turns the conversion off cannot change the next test.
    void SetUp() override { ConvertBmpToPng = true; }
    void TearDown() override { ConvertBmpToPng = true; }

    // An image task of 64 x 16 with two frames: Photo.BMP with no enter
    // effect, and b.png sliding in (direction 3) and out as it came in.
    TRdfNode *ImageTask(TRdfNode *parent, const QString &name)
    {
        TRdfNode *task = AddTaskNode(doc, parent, name);
        task->Task()->Width = 64;
        task->Task()->Height = 16;
        TRdfFrame *photo = AddFrameNode(doc, task, "C:\\img\\Photo.BMP")->Frame();
        photo->Pause = 3000;
        TRdfFrame *slide = AddFrameNode(doc, task, "C:\\img\\b.png")->Frame();
        slide->MethodIn.Effect = 4;
        slide->MethodIn.Direction = 3;
        slide->MethodOut.Effect = 1;
        slide->Pause = 5000;
        return task;
    }

    // other.gif is carried but used by no frame, yet the used images are still named 0001 and
    // 0002.
    void Carry()
    {
        doc.Sources().AddSource("C:\\img\\other.gif", false);
        doc.Sources().AddSource("C:\\img\\Photo.BMP", false);
        doc.Sources().AddSource("C:\\img\\b.png", false);
    }

    // Photo's enter 0 is written as 2. b.png's enter 4 gets step 1, aux 135, interval 20 and its
    // direction 3 in the param; its exit 1 carries the same parameters, with the exit byte set.
    void ImageFrames(Bytes &b, const char *photoName)
    {
        Frame56(b, photoName, 2, PlainEnter, 0, PlainExit, 3000);
        Frame56(b, "0002.png", 4, Params(1, 135, 20, 3, 0, 8), 1, Params(1, 135, 20, 3, 1, 8), 5000);
    }

    TRdfDocument doc;
};

TEST_F(RdfScript, ImageTaskWithTwoFrames)
{
    Carry();
    TRdfNode *task = ImageTask(doc.RootNode(), "Pic");
    // Seconds 30 are dropped from the start time, and the end time 20:00:10 is written with 58
    // seconds.
    task->Task()->StartTime = (10u << 16) | (11u << 8) | 30u;
    task->Task()->EndTime = (20u << 16) | (0u << 8) | 10u;

    Bytes want = Header(1, 68, 56);
    TaskFields t;
    t.count = 2;
    t.start = (10u << 16) | (11u << 8);
    t.end = (20u << 16) | 58u;
    t.width = 64;
    t.height = 16;
    Task68(want, t);
    ImageFrames(want, "0001.png");
    // The header, one 68-byte task and two 56-byte frames.
    ASSERT_EQ(want.B.size(), 208);
    EXPECT_EQ(Script(doc).toHex(' '), want.B.toHex(' '));

    // What the script said is kept in the objects.
    EXPECT_EQ(task->Child(0)->Frame()->MethodIn.Effect, 2);
    // The writer also keeps what it wrote: enter 2, start seconds 0 and end seconds 58.
    EXPECT_EQ(task->Task()->StartTime & 0xFF, 0u);
    EXPECT_EQ(task->Task()->EndTime & 0xFF, 58u);

    // Without the conversion the bitmap keeps its extension, in lower case.
    ConvertBmpToPng = false;
    Bytes bmp = Header(1, 68, 56);
    Task68(bmp, t);
    ImageFrames(bmp, "0001.bmp");
    EXPECT_EQ(Script(doc).toHex(' '), bmp.B.toHex(' '));
}

// A sequence writes its own task record first, with 64 added to its schedule type and its borders
// in the order left first, bottom last. Each member task follows with its frames.
TEST_F(RdfScript, SequenceOfTwoTasksFollowedByItsMembers)
{
    Carry();
    TRdfNode *seq = AddSequenceNode(doc, "S");
    seq->Task()->ScheduleType = 2;
    seq->Task()->Left = 8;
    seq->Task()->Width = 100;
    seq->Task()->BorderColor = 0x0000FF;
    seq->Task()->BorderLeft = 1;
    seq->Task()->BorderBottom = 4;
    seq->Task()->Margin = 2;
    TRdfNode *first = ImageTask(seq, "A");
    first->Task()->Priority = 2;
    first->Task()->Disabled = true;
    first->Task()->WeekDays = 0x41;
    TRdfNode *second = ImageTask(seq, "B");
    second->Task()->ScheduleType = 5;
    // At left 70 a 64-wide task would pass 128, so the writer uses 64.
    second->Task()->Left = 70;  // sticks out: clamped to 128 - 64

    Bytes want = Header(1, 68, 56);
    TaskFields s;
    s.type = 64 + 2;
    s.count = 2;
    s.left = 8;
    s.width = 100;
    s.borders[0] = 1;
    s.borders[3] = 4;
    s.margin = 2;
    s.color = 0x0000FF;
    Task68(want, s);
    TaskFields a;
    a.count = 2;
    a.width = 64;
    a.height = 16;
    a.priority = 2;
    // Disabled is written as 1, and the week days 0x41 go out as they are.
    a.disabled = 1;
    a.weekDays = 0x41;
    Task68(want, a);
    ImageFrames(want, "0001.png");
    TaskFields b;
    b.type = 5;
    b.count = 2;
    b.left = 64;
    b.width = 64;
    b.height = 16;
    Task68(want, b);
    ImageFrames(want, "0001.png");
    // Three task records and four frame records behind the header.
    ASSERT_EQ(want.B.size(), 456);
    EXPECT_EQ(Script(doc).toHex(' '), want.B.toHex(' '));
}

// An upward-scrolling text adds 128 to its schedule type. Each page is named from the page index
// with .emb, except the last, whose name is empty. Every page keeps its own width and height.
TEST_F(RdfScript, ScrollingUpTextEndsWithAZeroName)
{
    doc.Sources().AddSourceEx("C:\\t\\News.kqt", false, 0);
    doc.Sources().AddSourceEx("C:\\t\\News.kqt", true, 1);
    TRdfNode *task = AddTaskNode(doc, doc.RootNode(), "News", TRdfTask::skTextUp);
    task->Task()->SourceName = "C:\\t\\News.kqt";
    task->Task()->RotateDir = 1;
    task->Task()->ScheduleType = 3;
    for (int i = 0; i < 3; ++i) {
        TRdfFrame *page = AddFrameNode(doc, task, "", TRdfFrame::fkTextPage)->Frame();
        page->Index = uint16_t(i);
        page->MethodIn.Effect = 4;
        page->MethodIn.Direction = 2;
        page->Pause = 0;
        page->Width = 128;
        page->Height = 40 + i;
    }

    Bytes want = Header(1, 68, 56);
    TaskFields t;
    t.type = 128 + 3;
    t.count = 3;
    Task68(want, t);
    // Slide-up parameters: step 1, aux 135, interval 20 and direction 2 in the param.
    const QByteArray slideUp = Params(1, 135, 20, 2, 0, 8);
    Frame56(want, "00010000.emb", 4, slideUp, 0, PlainExit, 0, 128, 40);
    Frame56(want, "00010001.emb", 4, slideUp, 0, PlainExit, 0, 128, 41);
    Frame56(want, QByteArray(), 4, slideUp, 0, PlainExit, 0, 128, 42);
    EXPECT_EQ(Script(doc).toHex(' '), want.B.toHex(' '));
}

// A left-scrolling text adds 32 to its schedule type. An animation is written as type 8 with a
// single frame, however many GIF frames it has, and its name keeps the upper-case extension.
TEST_F(RdfScript, TypesAnimationsAndStrayFrames)
{
    doc.Sources().AddSource("C:\\a\\Anim.GIF", false);
    doc.Sources().AddSourceEx("C:\\t\\Left.kqt", true, 0);
    TRdfNode *left = AddTaskNode(doc, doc.RootNode(), "Left", TRdfTask::skTextLeft);
    left->Task()->SourceName = "C:\\t\\Left.kqt";
    left->Task()->ScheduleType = 4;
    AddFrameNode(doc, left, "", TRdfFrame::fkTextPage);
    TRdfNode *anim = AddTaskNode(doc, doc.RootNode(), "Anim", TRdfTask::skAnimation);
    anim->Task()->SourceName = "C:\\a\\Anim.GIF";
    for (int i = 0; i < 3; ++i)
        AddFrameNode(doc, anim, "", TRdfFrame::fkGifFrame)->Frame()->MethodIn.Effect = 5;
    // A frame under the root (an old paste) is neither written nor counted.
    doc.AddNodeUnique(doc.RootNode(), "Stray", std::make_unique<TRdfFrame>());

    // Two tasks: the stray frame under the root adds none.
    Bytes want = Header(2, 68, 56);
    TaskFields l;
    l.type = 32 + 4;
    l.count = 1;
    Task68(want, l);
    // The only page of a scrolling text is its last: no file.
    Frame56(want, QByteArray(), 2, PlainEnter, 0, PlainExit, 3000, 128, 32);
    TaskFields a;
    a.type = 8;
    a.count = 1;
    Task68(want, a);
    // The animation's frame is just the 12-byte name followed by zeros to fill 56 bytes.
    want.Name12("0000.GIF").Zeros(44);
    EXPECT_EQ(Script(doc).toHex(' '), want.B.toHex(' '));
}

TEST_F(RdfScript, AFileThatIsNotCarriedIsNeverNamed)
{
    Carry();
    ImageTask(doc.RootNode(), "Pic");
    AddFrameNode(doc, At(doc, "Pic"), "C:\\img\\lost.bmp");
    TStreamWriter out;
    // A marker byte written before the call; it shows that the failing writer added nothing to the
    // stream.
    out.WriteU8(0xAA);
    try {
        WriteAutorunRdf(doc, out);
        FAIL() << "written";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Can not open. C:\\img\\lost.bmp does not exists.");
    }
    EXPECT_EQ(out.Data(), QByteArray(1, char(0xAA)));
}

// The window script uses shorter records, 48 bytes for the task and 52 for the frame. The true
// flag writes task type 8 with one frame, no width or height fields in the frame, and a 3000
// pause.
TEST(RdfWindowScript, ImageWindowOfAnAnimation)
{
    TStreamWriter out;
    WriteImageAutorunRdf(out, "0000.gif", 40, 20, true);
    Bytes want = Header(1, 48, 52);
    want.U32(8).U32(1).U32(0).U32(DefaultEnd).U32(DefaultStartDate).U32(DefaultEndDate).U32(127).U32(0);
    want.U32(0).U32(0).U32(40).U32(20);
    want.Name12("0000.gif").U32(0).Raw(PlainEnter).U32(0).Raw(PlainExit).U32(3000).U32(0);
    EXPECT_EQ(out.Data().toHex(' '), want.B.toHex(' '));

    // A twelve-character name fills its field without an ending zero.
    EXPECT_EQ(SignFileNameField("00010002.emb"), QByteArray("00010002.emb"));
    // Shorter names are padded with zeros to twelve bytes.
    EXPECT_EQ(SignFileNameField("0000.png"), QByteArray("0000.png\0\0\0\0", 12));
}

} // namespace
