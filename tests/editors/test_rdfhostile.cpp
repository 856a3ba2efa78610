// Hostile schedule files: areas far beyond the screen, thousands of nodes
// sharing one caption, a running gap past 32 bits. Each file is opened,
// previewed for 50 steps, planned for a send and saved, and each of those
// stays within a few seconds of processor time and 200 MB.
#include "tests/editors/rdffixture.h"
#include "tests/support/testsupport.h"

#include "editors/preview.h"
#include "editors/rdfpages.h"
#include "editors/rdfscript.h"
#include "editors/schedulesend.h"
#include "editors/widgets/previewloader.h"
#include "foundation/streamstr.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMimeData>
#include <QRandomGenerator>
#include <algorithm>
#include <chrono>
#include <functional>

namespace {

// The file as the document would write it, but without the save's clamping.
QByteArray WriteUnclamped(const TRdfDocument &doc)
{
    TStreamWriter stream;
    stream.Write(RdfFileSignature, sizeof RdfFileSignature);
    stream.WriteU32(RdfCurrentVersion);
    doc.Sources().SaveToStream(stream);
    doc.WriteNode(stream, doc.RootNode());
    return stream.TakeData();
}

// Runs each stage and names the first that took three seconds of processor
// time or more; a linear reading takes a fraction of a second, also under
// the sanitizers.
std::string SlowStage(const std::vector<std::pair<const char *, std::function<void()>>> &stages)
{
    for (const auto &[name, run] : stages) {
        const auto start = testsupport::processorTime();
        run();
        const auto took = testsupport::processorTime() - start;
        if (took >= std::chrono::seconds(3))
            return std::string(name) + " took " + std::to_string(took.count()) + " ms of processor time";
    }
    return "";
}

// Opens the file, previews every task 50 steps, plans a send with its
// script, and saves: "" when each stage stayed within its time, else the
// stage that did not. Where the address space can be limited, the run may
// grow it by 200 MB at most.
std::string OpenPreviewSendSave(const QByteArray &file)
{
    const auto scenario = [&file] {
        TRdfDocument doc;
        TSourcePreviewLoader loader(doc.Sources());
        QRandomGenerator random(2026);
        TPreviewContext context;
        context.Loader = &loader;
        context.Random = &random;
        context.Now = [] { return QDateTime(QDate(2026, 12, 15), QTime(12, 0)); };
        TAdvPreview preview(context);
        TScheduleSend send(doc);
        return SlowStage({
            {"open", [&] { doc.LoadFromBytes(file); }},
            {"preview",
             [&] {
                 preview.SetClientSize(QSize(600, 150));
                 preview.Rebuild(doc.RootNode(), nullptr);
                 for (int step = 0; step < 50; ++step)
                     for (int i = 0; i < preview.Count(); ++i)
                         preview.Preview(i).Step();
             }},
            {"send",
             [&] {
                 const TSendPlan plan = send.Plan(true);
                 for (int i = 0; i < plan.Files.size(); ++i)
                     send.MakeFile(i);
                 TStreamWriter script;
                 WriteAutorunRdf(doc, script);
             }},
            {"save", [&] { doc.SaveToBytes(); }},
        });
    };
    std::string slow;
    const std::string raised = testsupport::withinAddressSpace(200 << 20, [&] { slow = scenario(); });
    return raised.empty() ? slow : "raised: " + raised;
}

class HostileSchedule : public ::testing::Test {
protected:
    void SetUp() override { doc.SetScreenSize(4096, 512); }
    QTemporaryDir dir;
    TRdfDocument doc;
};

TEST_F(HostileSchedule, AreasFarBeyondTheScreenAreCutToItWhenRead)
{
    struct TCase {
        int32_t left, top, width, height;
        int32_t wantLeft, wantTop, wantWidth, wantHeight;
    };
    const TCase cases[] = {
        {0, 0, 40000, 30000, 0, 0, 1024, 128},
        {60000, 60000, 8000, 8000, 0, 0, 1024, 128},
        {1000, 120, 200, 20, 824, 108, 200, 20},
    };
    for (const TCase &c : cases) {
        TRdfDocument source;
        source.SetScreenSize(1024, 128);
        TRdfNode *node = source.AddTask(nullptr, MakeBmp(dir, "Big.bmp", 64, 16));
        ASSERT_TRUE(node);
        TRdfTask &task = *node->Task();
        std::tie(task.Left, task.Top, task.Width, task.Height) = std::tuple(c.left, c.top, c.width, c.height);
        const QByteArray file = WriteUnclamped(source);

        doc.LoadFromBytes(file);
        const TRdfTask &read = *doc.RootNode()->Child(0)->Task();
        EXPECT_EQ(std::tuple(read.Left, read.Top, read.Width, read.Height),
                  std::tuple(c.wantLeft, c.wantTop, c.wantWidth, c.wantHeight))
            << c.width << " x " << c.height;
        EXPECT_FALSE(doc.Modified);
        EXPECT_EQ(OpenPreviewSendSave(file), "") << c.width << " x " << c.height;
    }
}

TEST_F(HostileSchedule, PastedAreasAreCutToTheScreen)
{
    TRdfNode *node = doc.AddTask(nullptr, MakeBmp(dir, "Big.bmp", 64, 16));
    ASSERT_TRUE(node);
    node->Task()->Width = 40000;
    node->Task()->Height = 30000;
    std::unique_ptr<QMimeData> copied(doc.CopyNode(node));
    TRdfNode *parent = doc.Paste(doc.RootNode(), *copied);
    ASSERT_EQ(parent, doc.RootNode());
    const TRdfTask &pasted = *doc.RootNode()->Child(1)->Task();
    EXPECT_EQ(std::tuple(pasted.Width, pasted.Height), std::tuple(4096, 512));
}

TEST_F(HostileSchedule, ThePreviewAllocatesNoMoreThanTheScreen)
{
    // Areas the document has not clamped yet (an edit in progress).
    TRdfNode *node = doc.AddTask(nullptr, MakeBmp(dir, "Big.bmp", 64, 16));
    ASSERT_TRUE(node);
    node->Task()->Left = 2000;
    node->Task()->Width = 40000;
    node->Task()->Height = 30000;
    TSourcePreviewLoader loader(doc.Sources());
    TPreviewContext context;
    context.Loader = &loader;
    TAdvPreview preview(context);
    preview.SetClientSize(QSize(600, 150));
    preview.Rebuild(doc.RootNode(), nullptr);
    ASSERT_EQ(preview.Count(), 1);
    const QRect screen = preview.GetScreenRect();
    EXPECT_TRUE(screen.contains(preview.Preview(0).Bounds())) << preview.Preview(0).Bounds().width();
    EXPECT_LE(preview.Preview(0).BackBuffer().width(), screen.width());
    EXPECT_LE(preview.Preview(0).BackBuffer().height(), screen.height());
}

// One record of the file: its caption, its kind and its object.
void WriteRecord(TStreamWriter &stream, const QString &caption, const TRdfObject &object)
{
    WriteWordStr(stream, caption);
    stream.WriteU16(GetRdfObjectKind(object));
    object.SaveToStream(stream);
}

TEST_F(HostileSchedule, NodesSharingOneCaptionReadInLinearTimeWithTodaysNames)
{
    constexpr int Tasks = 16, Frames = 4000;
    TRdfNode *logo = doc.AddTask(nullptr, MakeBmp(dir, "Logo.bmp", 8, 8));
    ASSERT_TRUE(logo);
    TStreamWriter stream;
    stream.Write(RdfFileSignature, sizeof RdfFileSignature);
    stream.WriteU32(RdfCurrentVersion);
    doc.Sources().SaveToStream(stream);
    WriteRecord(stream, "QOR Sign", doc.Root());
    // Every task is called "Logo", every frame of the first "Frame".
    for (int t = 0; t < Tasks; ++t) {
        WriteRecord(stream, "Logo", *logo->Task());
        for (int f = 0; f < (t == 0 ? Frames : 1); ++f)
            WriteRecord(stream, "Frame", *logo->Child(0)->Object());
        stream.WriteU16(0);
    }
    stream.WriteU16(0);
    const QByteArray file = stream.TakeData();

    // A name the file already holds is skipped, as one at a time does.
    TStreamWriter mixed;
    mixed.Write(RdfFileSignature, sizeof RdfFileSignature);
    mixed.WriteU32(RdfCurrentVersion);
    doc.Sources().SaveToStream(mixed);
    WriteRecord(mixed, "QOR Sign", doc.Root());
    for (const char *caption : {"Logo", "copy logo2", "Logo", "Logo", "Logo"}) {
        WriteRecord(mixed, caption, *logo->Task());
        mixed.WriteU16(0);
    }
    mixed.WriteU16(0);
    const QByteArray held = mixed.TakeData();

    EXPECT_EQ(OpenPreviewSendSave(file), "");
    doc.LoadFromBytes(file);
    ASSERT_EQ(doc.RootNode()->Count(), Tasks);
    const TRdfNode &first = *doc.RootNode()->Child(0);
    ASSERT_EQ(first.Count(), Frames);
    // The names of one at a time: the first free number from 1.
    EXPECT_EQ(first.Caption(), "Logo");
    EXPECT_EQ(doc.RootNode()->Child(1)->Caption(), "Copy Logo1");
    EXPECT_EQ(doc.RootNode()->Child(Tasks - 1)->Caption(), QStringLiteral("Copy Logo%1").arg(Tasks - 1));
    EXPECT_EQ(first.Child(0)->Caption(), "Frame");
    EXPECT_EQ(first.Child(1)->Caption(), "Copy Frame1");
    EXPECT_EQ(first.Child(Frames - 1)->Caption(), QStringLiteral("Copy Frame%1").arg(Frames - 1));
    EXPECT_EQ(doc.RootNode()->Child(1)->Child(0)->Caption(), "Frame");

    doc.LoadFromBytes(held);
    EXPECT_EQ(Dump(doc.RootNode()), "QOR Sign(Logo,copy logo2,Copy Logo1,Copy Logo3,Copy Logo4)");
}

TEST_F(HostileSchedule, PreviewAndSendTakeTheSameRunningGap)
{
    for (const bool up : {false, true}) {
        TRdfNode *node = doc.AddTask(nullptr, MakeKqt(dir, "News.kqt", 2));
        ASSERT_TRUE(node);
        TRdfTask &task = *node->Task();
        // A task as wide (high) as a file can say, with a gap of 65535 percent.
        task.RotateDir = up ? 1 : 0;
        (up ? task.Height : task.Width) = 65535;
        (up ? task.GapHeight : task.GapWidth) = 65535;
        RebuildTextFrames(doc, node, true);
        ASSERT_GT(node->Count(), 0);

        // The send's page sizes are in the frames.
        TSourcePreviewLoader loader(doc.Sources());
        for (int i = 0; i < node->Count(); ++i) {
            const TRdfFrame &frame = *node->Child(i)->Frame();
            const TPreviewPage page = loader.LoadPage(task, frame);
            EXPECT_EQ(up ? page.RunningHeight : page.RunningWidth, up ? frame.Height : frame.Width)
                << (up ? "up, page " : "left, page ") << i;
        }
        EXPECT_EQ(OpenPreviewSendSave(WriteUnclamped(doc)), "") << (up ? "up" : "left");
        doc.DeleteNode(node);
    }
}

} // namespace
