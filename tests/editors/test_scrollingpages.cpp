// A text scrolling left in a schedule, through the schedule's own path: what
// the schedule send puts on the sign for each page (its page file, and its
// frame's width in the sign script) holds all that the page draws, a live
// field wider than the page and a back colour past the last glyph too; the
// schedule preview slides in what the sign shows, over the same travel.
#include "editors/effects.h"
#include "editors/rdfdoc.h"
#include "editors/rdfpages.h"
#include "editors/rdfpreview.h"
#include "editors/rdfscript.h"
#include "editors/schedulesend.h"
#include "editors/widgets/previewloader.h"
#include "foundation/common.h"
#include "foundation/datetimefmt.h"
#include "foundation/signcolor.h"
#include "tests/support/embreader.h"
#include "tests/support/testfont.h"
#include "tests/support/testsupport.h"
#include "textedit/embedded.h"
#include "textedit/kqedit.h"
#include "textedit/kqtfile.h"
#include "textedit/pageprops.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <random>
#include <sstream>

namespace {

using testsupport::AsSent;
using testsupport::ColorTypeScope;

const TDateTime CountTo = DateTimeFromQDateTime(QDateTime(QDate(2027, 1, 1), QTime(10, 20)));

// A windowless text in the test font, the settings of the sign's page.
struct TText {
    TKQEdit E;
    TText(int32_t width, int32_t height, TColor background, int32_t charSpace)
    {
        E.PageWidth = width;
        E.PageHeight = height;
        E.CharSpace = charSpace;
        E.SetBackgroundColor(background);
        Font(12);
        E.SetCaretColor(0, clRed, clBlack);
    }
    void Font(int32_t size) { E.SelectedFont = TKQFont(testsupport::TestFontFamily(), 1, 0, size); }
    void Indent(int32_t first)
    {
        TKQParaFormat f;
        f.FirstIndent = first;
        E.History.RecordParagraphChange(f);
    }
    void TimeField(const char *format)
    {
        TKQTimeFormat f;
        f.SetFormat(QString::fromLatin1(format));
        E.InsertTimeField(f);
    }
};

// What the sign gets for one page of the scrolling text.
struct TSentPage {
    testsupport::TEmbPage File;
    int32_t FrameWidth = 0;  // in the sign script
};

// The text as a schedule's task scrolling left over the whole screen, sent
// as the send does it; the schedule preview of each page.
class TScrollingSchedule {
public:
    explicit TScrollingSchedule(TKQEdit &text)
    {
        const QString path = FDir.filePath(QStringLiteral("scrolling.kqt"));
        SaveToFile(text, path);
        FDocument.SetScreenSize(text.PageWidth, text.PageHeight);
        FTask = FDocument.AddTask(nullptr, path);
        if (!FTask)
            return;
        FTask->Task()->Left = FTask->Task()->Top = 0;
        FTask->Task()->Width = text.PageWidth;
        FTask->Task()->Height = text.PageHeight;
        RebuildTextFrames(FDocument, FTask, true);
    }
    bool Made() const { return FTask && FTask->Task()->SourceKind == TRdfTask::skTextLeft; }

    // The page files and the frame widths the sign gets, page by page.
    std::vector<TSentPage> Send()
    {
        // As before every send: the frames follow the carried text.
        SyncSources(FDocument, FDocument.RootNode());
        TScheduleSend send(FDocument);
        const TSendPlan plan = send.Plan(true);
        TStreamWriter script;
        WriteAutorunRdf(FDocument, script);
        const QByteArray bytes = script.Data();
        std::vector<TSentPage> pages;
        for (int i = 0; i < plan.Files.size(); ++i) {
            if (!plan.Files[i].endsWith(QLatin1String(".emb")))
                continue;
            TSentPage page;
            page.File = testsupport::ReadEmbFile(send.MakeFile(i).Data);
            // A frame record: the 12-byte name, then its width at 48.
            const qsizetype at = bytes.indexOf(plan.Files[i].toLatin1());
            if (at >= 0 && at + 52 <= bytes.size())
                std::memcpy(&page.FrameWidth, bytes.constData() + at + 48, 4);
            pages.push_back(page);
        }
        return pages;
    }

    TPreviewPage Loaded(int page)
    {
        TSourcePreviewLoader loader(FDocument.Sources());
        return loader.LoadPage(*FTask->Task(), *FTask->Child(page)->Frame());
    }

    // What the schedule preview of page's frame slides into the task: the
    // columns that come in at the window's right, step by step, in order.
    QImage Slid(int page)
    {
        TSourcePreviewLoader loader(FDocument.Sources());
        QRandomGenerator random(1);
        TPreviewContext context;
        context.Loader = &loader;
        context.Random = &random;
        context.Now = [] { return QDateTime::currentDateTime(); };
        context.ShowSize = [](const QString &) {};
        TRdfTask &task = *FTask->Task();
        TRdfFrame *frame = FTask->Child(page)->Frame();
        frame->MethodIn.Speed = 14;  // level 15: 8 columns a step
        TPreviewBinding binding;
        binding.Kind = TPreviewBinding::bkFrame;
        binding.Task.Task = &task;
        for (int i = 0; i < FTask->Count(); ++i)
            binding.Task.Frames.push_back(FTask->Child(i)->Frame());
        binding.Frame = frame;
        TRdfPreview preview(context);
        preview.SetBounds(QRect(0, 0, task.Width, task.Height));
        preview.Bind(binding, false);
        preview.Start(task.Width, task.Height);

        QImage slid;
        int32_t c = 0;
        for (int step = 0; step < 10000; ++step) {
            preview.Step();
            const int32_t travel = preview.Effect().RunningPageWidth;
            if (slid.isNull())
                slid = QImage(std::max(1, travel), task.Height, QImage::Format_RGB32);
            // The enter phase ends with the step that reaches the travel.
            const bool entered = preview.Phase() != 1;
            const int32_t next = entered ? travel : preview.Effect().StepCounter;
            const QImage &window = preview.FrameBitmap();
            const int32_t s = std::min(next - c, int32_t(window.width()));
            for (int y = 0; y < slid.height() && y < window.height(); ++y)
                for (int x = 0; x < s && next - s + x < slid.width(); ++x)
                    slid.setPixel(next - s + x, y, window.pixel(window.width() - s + x, y));
            c = next;
            if (entered)
                break;
        }
        return slid;
    }

private:
    QTemporaryDir FDir;
    TRdfDocument FDocument;
    TRdfNode *FTask = nullptr;
};

// The right edge of the sent page's ink: its picture where it differs from
// the page background, and its live fields.
struct TDrawn {
    int Ink = 0, Fields = 0;
};
TDrawn DrawnOf(const testsupport::TEmbPage &page)
{
    TDrawn d;
    const QRgb background = AsSent(ToQColor(TColor(page.Background)).rgb(), int32_t(page.ColorType));
    for (int y = 0; y < page.Picture.height(); ++y)
        for (int x = page.Picture.width() - 1; x >= d.Ink; --x)
            if ((page.Picture.pixel(x, y) | 0xFF000000u) != background) {
                d.Ink = x + 1;
                break;
            }
    for (const testsupport::TEmbField &f : page.Fields)
        d.Fields = std::max(d.Fields, int(f.Left) + int(f.Width));
    return d;
}

// Every page the schedule sends of the text: its frame holds all the page
// draws; the preview travels the frame's width and shows the sent page
// (the fields aside, which the sign draws itself), its fields whole.
std::vector<QString> ScrollingDifferences(TKQEdit &text)
{
    std::vector<QString> failures;
    TScrollingSchedule schedule(text);
    if (!schedule.Made())
        return {QStringLiteral("no scrolling task")};
    const std::vector<TSentPage> sent = schedule.Send();
    if (sent.empty())
        failures.push_back(QStringLiteral("no page sent"));
    for (int p = 0; p < int(sent.size()); ++p) {
        const TSentPage &page = sent[size_t(p)];
        const TDrawn drawn = DrawnOf(page.File);
        const QString at = QStringLiteral("page %1 (frame %2 wide)").arg(p).arg(page.FrameWidth);
        if (drawn.Ink > page.FrameWidth || drawn.Fields > page.FrameWidth)
            failures.push_back(at + QStringLiteral(": the page draws up to %1, its fields up to %2")
                                        .arg(drawn.Ink).arg(drawn.Fields));

        const TPreviewPage loaded = schedule.Loaded(p);
        if (loaded.RunningWidth != page.FrameWidth)
            failures.push_back(at + QStringLiteral(": the preview travels %1").arg(loaded.RunningWidth));
        if (loaded.Bitmap.width() < drawn.Fields)
            failures.push_back(at + QStringLiteral(": the preview's page is %1 wide").arg(loaded.Bitmap.width()));
        const QImage &picture = page.File.Picture;
        const int32_t type = int32_t(page.File.ColorType);
        auto inField = [&](int x, int y) {
            for (const testsupport::TEmbField &f : page.File.Fields)
                if (x >= f.Left && x < f.Left + f.Width && y >= int16_t(f.Top) && y < int16_t(f.Top) + f.Height)
                    return true;
            return false;
        };
        int differ = 0;
        for (int y = 0; y < picture.height() && y < loaded.Bitmap.height(); ++y)
            for (int x = 0; x < picture.width() && x < loaded.Bitmap.width(); ++x)
                differ += !inField(x, y) &&
                          AsSent(loaded.Bitmap.pixel(x, y), type) != (picture.pixel(x, y) | 0xFF000000u);
        if (differ)
            failures.push_back(at + QStringLiteral(": the preview's page differs from the sent one in %1 pixels")
                                        .arg(differ));

        // Its clocks may have moved on since the page was loaded.
        const QImage slid = schedule.Slid(p);
        int slidDiffer = 0;
        for (int y = 0; y < slid.height() && y < loaded.Bitmap.height(); ++y)
            for (int x = 0; x < slid.width() && x < loaded.Bitmap.width(); ++x)
                slidDiffer += !inField(x, y) && slid.pixel(x, y) != (loaded.Bitmap.pixel(x, y) | 0xFF000000u);
        if (slid.width() != page.FrameWidth || slidDiffer)
            failures.push_back(at + QStringLiteral(": the preview slides %1 columns, %2 pixels not the page's")
                                        .arg(slid.width()).arg(slidDiffer));
    }
    return failures;
}

std::string Listed(const std::vector<QString> &failures)
{
    std::ostringstream s;
    for (size_t i = 0; i < failures.size() && i < 12; ++i)
        s << "\n  " << failures[i].toStdString();
    return s.str();
}

} // namespace

// A clock wider than the page stands alone on its running line: the frame
// holds it whole, and the preview shows it past the page's edge as the sign.
TEST(ScrollingPages, AFieldWiderThanThePageRunsWholeOnTheSignAndInThePreview)
{
    const ColorTypeScope type(sctSingleColour);
    TText t(64, 48, clBlack, 3);
    t.Font(20);
    t.TimeField("h:nn:ss am/pm");
    t.Font(12);
    t.E.InsertStyledText(QStringLiteral("AH"));
    t.E.UpdateLayout();
    const std::vector<QString> failures = ScrollingDifferences(t.E);
    EXPECT_TRUE(failures.empty()) << Listed(failures);

    TScrollingSchedule schedule(t.E);
    ASSERT_TRUE(schedule.Made());
    const std::vector<TSentPage> sent = schedule.Send();
    ASSERT_GE(sent.size(), 1u);
    ASSERT_EQ(sent[0].File.Fields.size(), 1u);
    const testsupport::TEmbField &field = sent[0].File.Fields[0];
    ASSERT_GT(field.Left + field.Width, 64 + 8) << "the fixture's field must be wider than the page";
    EXPECT_GE(sent[0].FrameWidth, field.Left + field.Width);
    // The preview slides in the clock's ink past the page's edge.
    const QImage slid = schedule.Slid(0);
    int lit = 0;
    for (int y = 0; y < slid.height(); ++y)
        for (int x = 64; x < field.Left + field.Width && x < slid.width(); ++x)
            lit += (slid.pixel(x, y) & 0xFFFFFF) != 0;
    EXPECT_GT(lit, 0);
}

// An indented line of one narrow letter that starts in a colour with a back
// colour: the back colour at the line's start reaches the width of "H" from
// the indent, past the letter's ink, and the frame holds it.
TEST(ScrollingPages, TheFrameHoldsABackColourPastTheLastGlyph)
{
    const ColorTypeScope type(sctTriColour);
    TText t(96, 16, clBlack, 0);
    t.E.SetCaretColor(18, clBlack, clYellow);  // black on yellow
    t.E.SetCaretOutline(1);
    t.E.InsertStyledText(QStringLiteral("A"));
    t.E.InsertStyledCell(kcLineBreak);
    t.Indent(16);
    t.E.InsertStyledText(QStringLiteral("i"));
    t.E.UpdateLayout();
    const std::vector<QString> failures = ScrollingDifferences(t.E);
    EXPECT_TRUE(failures.empty()) << Listed(failures);
}

// Generated running texts: fields of every kind and width, fonts up to wider
// than the page, indents, colours with back colours, outlines, spacings,
// line and page breaks, over the colour types. In shards, each its own test.
class GeneratedScrollingTexts : public testing::TestWithParam<int> {
public:
    static constexpr int Shards = 4, Texts = 200;
};

TEST_P(GeneratedScrollingTexts, TheFrameHoldsThePageAndThePreviewShowsIt)
{
    constexpr int PerShard = GeneratedScrollingTexts::Texts / GeneratedScrollingTexts::Shards;
    const int firstSeed = 1 + GetParam() * PerShard, lastSeed = firstSeed + PerShard - 1;
    const TColor colours[] = {clBlack, clRed, clLime, clYellow, clBlue, clAqua, clFuchsia, clWhite};
    std::vector<QString> failures;
    for (int seed = firstSeed; seed <= lastSeed; ++seed) {
        std::mt19937 rnd{uint32_t(seed)};
        auto pick = [&](int n) { return int(rnd() % uint32_t(n)); };
        const ColorTypeScope type(std::array{sctSingleColour, sctTriColour, sctTriColour65536}[size_t(pick(3))]);
        TText t(48 + 16 * pick(4), 16 + 16 * pick(3), colours[pick(8)], pick(5) - 1);
        TKQEdit &e = t.E;
        if (pick(3) == 0)
            t.Indent(8 * pick(3));
        const int pieces = 3 + pick(16);
        for (int i = 0; i < pieces; ++i) {
            switch (pick(10)) {
            case 0: e.SetCaretColor(pick(33), colours[pick(8)], colours[pick(8)]); break;
            case 1: e.SetCaretColor(CustomColorCode, colours[pick(8)], colours[pick(8)]); break;
            case 2: e.InsertStyledCell(pick(4) == 0 ? kcPageBreak : kcLineBreak); break;
            case 3:
                switch (pick(4)) {
                case 0: t.TimeField("h:nn:ss am/pm"); break;
                case 1: t.TimeField("'AHA'"); break;
                case 2: e.InsertTempField(TKQTempFormat()); break;
                default: e.InsertCountdownField(TKQDecounter(CountTo)); break;
                }
                break;
            case 4: e.SetCaretOutline(uint8_t(pick(2))); e.SetCaretOutlineColor(int32_t(colours[pick(8)])); break;
            case 5: t.Font(std::array{8, 12, 20, 40}[size_t(pick(4))]); break;
            default: {
                static const char letters[] = "AIHOTgjbi. ";
                QString run;
                for (int n = 1 + pick(8); n > 0; --n)
                    run += QLatin1Char(letters[pick(int(sizeof letters) - 1)]);
                e.InsertStyledText(run);
                break;
            }
            }
        }
        e.UpdateLayout();
        for (const QString &f : ScrollingDifferences(e))
            failures.push_back(QStringLiteral("seed %1 (colour type %2), %3").arg(seed).arg(SignColorType).arg(f));
    }
    EXPECT_TRUE(failures.empty()) << failures.size() << " differences over seeds " << firstSeed << " to "
                                  << lastSeed << ":" << Listed(failures);
}

INSTANTIATE_TEST_SUITE_P(SentPage, GeneratedScrollingTexts, testing::Range(0, GeneratedScrollingTexts::Shards));
