// The schedule rules, the preview screen's geometry and the phase machine of
// one preview, driven step by step with a fixed clock, a seeded random
// generator and a loader that serves pictures from memory.
#include "editors/preview.h"
#include "editors/rdfdoc.h"
#include "editors/rdfpreview.h"
#include "foundation/gif89a.h"
#include "foundation/signcolor.h"
#include "platform/exceptions.h"

#include <QPainter>
#include <QRandomGenerator>
#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace {

// Packs hour, minute and second into one number, each field in its own byte from bit 16 down, so
// times compare in order as plain integers: Time(22, 0) is 22 << 16, larger than Time(2, 0).
constexpr uint32_t Time(int h, int m, int s = 0)
{
    return uint32_t(h) << 16 | uint32_t(m) << 8 | uint32_t(s);
}

// The same packing for dates, year from bit 16, month and day in the two low bytes, so Date(2026,
// 12, 14) sorts after Date(2026, 1, 1).
constexpr uint32_t Date(int y, int m, int d)
{
    return uint32_t(y) << 16 | uint32_t(m) << 8 | uint32_t(d);
}

QDateTime At(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// The schedule fields a case varies; WeekDays 127 sets bits 0 to 6, one per weekday, bit 0 being
// Sunday and bit 1 Monday as the cases below show.
struct TSchedule {
    uint8_t Type;
    uint32_t StartTime, EndTime, StartDate, EndDate;
    uint8_t WeekDays = 127;
};

// Builds a task carrying the schedule and placed at the area, 64 x 16 at the origin unless another
// is given.
std::unique_ptr<TRdfTask> Task(const TSchedule &schedule, QRect area = QRect(0, 0, 64, 16))
{
    auto task = std::make_unique<TRdfTask>();
    task->ScheduleType = schedule.Type;
    task->StartTime = schedule.StartTime;
    task->EndTime = schedule.EndTime;
    task->StartDate = schedule.StartDate;
    task->EndDate = schedule.EndDate;
    task->WeekDays = schedule.WeekDays;
    task->Left = area.left();
    task->Top = area.top();
    task->Width = area.width();
    task->Height = area.height();
    return task;
}

// A date range wide enough to hold every date the cases use, so only the schedule type and times
// decide.
const uint32_t AnyStart = Date(2000, 1, 1), AnyEnd = Date(2099, 12, 31);

// ---- IsScheduledNow ----------------------------------------------------------------

TEST(ScheduleRules, IsScheduledNowByTypeMaskAndWrap)
{
    struct TCase {
        const char *Name;
        TSchedule Schedule;
        QDateTime Now;
        bool Expected;
    };
    // Type 3 with an end before its start wraps past midnight: 22:00 to 02:00 covers 23:30 and
    // 01:00 but not noon.
    const TSchedule daily{3, Time(22, 0), Time(2, 0), AnyStart, AnyEnd};
    // A yearly range from 20 December to 10 January; both cases expect no match, so a yearly range
    // whose start falls after its end is not carried across the year end.
    const TSchedule yearly{1, Time(0, 0), Time(23, 59, 59), Date(2000, 12, 20), Date(2000, 1, 10)};
    // Type 4 looks at minutes only, and 50 to 10 wraps over the hour: 10:55 and 11:05 match, 11:30
    // does not.
    const TSchedule hourly{4, Time(0, 50), Time(0, 10), AnyStart, AnyEnd};
    // One given date from 10:00 to 12:00; one second past the end is already outside.
    const TSchedule given{5, Time(10, 0), Time(12, 0), Date(2026, 12, 14), Date(2026, 12, 14)};
    // Monthly matches days 10 to 20 of any month and year, though the dates carry January 2000.
    const TSchedule monthly{2, Time(0, 0), Time(23, 59, 59), Date(2000, 1, 10), Date(2000, 1, 20)};
    // Type 0 with every time and date zero still matches on Tuesday, so only the weekday mask
    // counts for it; 14 December 2026 is a Monday.
    const TSchedule notMonday{0, 0, 0, 0, 0, 127 & ~(1 << 1)};
    // Type 6 checks the full dates as well as the times, so the same day a year later is outside.
    const TSchedule weekdays{6, Time(8, 0), Time(17, 0), Date(2026, 1, 1), Date(2026, 12, 31)};
    const TCase cases[] = {
        {"daily before midnight", daily, At(2026, 12, 14, 23, 30), true},
        {"daily after midnight", daily, At(2026, 12, 14, 1, 0), true},
        {"daily at noon", daily, At(2026, 12, 14, 12, 0), false},
        {"yearly over the year end, December", yearly, At(2026, 12, 25, 12, 0), false},
        {"yearly over the year end, January", yearly, At(2027, 1, 5, 12, 0), false},
        {"hourly past the hour", hourly, At(2026, 12, 14, 10, 55), true},
        {"hourly into the next hour", hourly, At(2026, 12, 14, 11, 5), true},
        {"hourly at half past", hourly, At(2026, 12, 14, 11, 30), false},
        {"given date inside", given, At(2026, 12, 14, 11, 0), true},
        {"given date a second late", given, At(2026, 12, 14, 12, 0, 1), false},
        {"given date the next day", given, At(2026, 12, 15, 11, 0), false},
        {"monthly inside", monthly, At(2026, 7, 15, 3, 0), true},
        {"monthly outside", monthly, At(2026, 7, 25, 3, 0), false},
        {"always but not on Monday", notMonday, At(2026, 12, 14, 3, 0), false},
        {"always on Tuesday", notMonday, At(2026, 12, 15, 3, 0), true},
        {"given weekdays and times", weekdays, At(2026, 6, 1, 9, 0), true},
        {"given weekdays, another year", weekdays, At(2027, 6, 1, 9, 0), false},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(IsScheduledNow(*Task(c.Schedule), c.Now), c.Expected) << c.Name;
}

// ---- FindOverlappingTasks --------------------------------------------------------

TEST(ScheduleRules, TasksCollideByAreaDatesTimesAndWeekdays)
{
    struct TCase {
        const char *Name;
        TSchedule A, B;
        QRect AreaB;
        bool Expected;
    };
    // beside starts at column 64, the first column after same, so the two share no pixel.
    const QRect same(0, 0, 64, 16), beside(64, 0, 64, 16), overlapping(60, 10, 64, 16);
    const TSchedule always{0, 0, 0, AnyStart, AnyEnd};
    // Sunday only (bit 0) against Monday only (bit 1): no weekday in common.
    const TSchedule alwaysSunday{0, 0, 0, AnyStart, AnyEnd, 1};
    const TSchedule alwaysMonday{0, 0, 0, AnyStart, AnyEnd, 2};
    // night wraps past midnight; early's 01:00 to 03:00 meets it, day's 03:00 to 21:00 does not,
    // and lateNight wraps too, so both contain midnight and always meet.
    const TSchedule night{3, Time(22, 0), Time(2, 0), AnyStart, AnyEnd};
    const TSchedule early{3, Time(1, 0), Time(3, 0), AnyStart, AnyEnd};
    const TSchedule day{3, Time(3, 0), Time(21, 0), AnyStart, AnyEnd};
    const TSchedule lateNight{3, Time(23, 0), Time(4, 0), AnyStart, AnyEnd};
    // noon and afternoon share only 13:00, and that case expects a collision, so the instant where
    // one ends and the other starts counts.
    const TSchedule morning{3, Time(8, 0), Time(10, 0), AnyStart, AnyEnd};
    const TSchedule noon{3, Time(11, 0), Time(13, 0), AnyStart, AnyEnd};
    const TSchedule afternoon{3, Time(13, 0), Time(14, 0), AnyStart, AnyEnd};
    // untilEleven wraps and reaches into the given date's 10:00 to 12:00; untilNine stops an hour
    // short of it.
    const TSchedule untilEleven{3, Time(23, 0), Time(11, 0), AnyStart, AnyEnd};
    const TSchedule untilNine{3, Time(23, 0), Time(9, 0), AnyStart, AnyEnd};
    // days runs over three dates, 14 to 16 December, with the same daily hours as oneDay.
    const TSchedule oneDay{5, Time(10, 0), Time(12, 0), Date(2026, 12, 14), Date(2026, 12, 14)};
    const TSchedule days{5, Time(10, 0), Time(12, 0), Date(2026, 12, 14), Date(2026, 12, 16)};
    const TSchedule nextWeek{5, Time(10, 0), Time(12, 0), Date(2026, 12, 21), Date(2026, 12, 22)};
    // The same date as oneDay: 12:30 starts after its noon end, 11:30 falls inside it.
    const TSchedule sameDayLater{5, Time(12, 30), Time(13, 0), Date(2026, 12, 14), Date(2026, 12, 14)};
    const TSchedule sameDayOverlap{5, Time(11, 30), Time(13, 0), Date(2026, 12, 14), Date(2026, 12, 14)};
    const TCase cases[] = {
        {"always, same area", always, always, same, true},
        {"always, overlapping areas", always, always, overlapping, true},
        {"always, areas side by side", always, always, beside, false},
        {"always, no common weekday", alwaysSunday, alwaysMonday, same, false},
        {"always, a common weekday", alwaysSunday, always, same, true},
        {"wrapping against plain, meeting", night, early, same, true},
        {"wrapping against plain, apart", night, day, same, false},
        {"plain against wrapping, apart", day, night, same, false},
        {"two wrapping windows", night, lateNight, same, true},
        {"plain windows apart", morning, noon, same, false},
        {"plain windows meeting", noon, afternoon, same, true},
        {"given date against daily, meeting", oneDay, noon, same, true},
        {"given date against daily, apart", oneDay, afternoon, same, false},
        {"daily against given date, apart", afternoon, oneDay, same, false},
        {"given date against wrapping daily, meeting", oneDay, untilEleven, same, true},
        {"given date against wrapping daily, apart", oneDay, untilNine, same, false},
        {"several dates against wrapping daily", days, untilNine, same, true},
        {"several dates against daily, apart", days, afternoon, same, false},
        {"two given dates a week apart", oneDay, nextWeek, same, false},
        {"two given dates, same day, apart", oneDay, sameDayLater, same, false},
        {"two given dates, same day, meeting", oneDay, sameDayOverlap, same, true},
        {"given date against always", oneDay, always, same, true},
    };
    // Task A always sits on the area same; only B moves.
    for (const TCase &c : cases)
        EXPECT_EQ(TasksCollide(*Task(c.A, same), *Task(c.B, c.AreaB)), c.Expected) << c.Name;
}

// Areas collide only on a shared pixel: an empty rectangle never does, even inside another, nor do
// edges that only touch. The last pair reach 65535 + 65535, past 16 bits, and must still be told
// apart by one pixel. Each pair is checked both ways round.
TEST(ScheduleRules, AreasOverlapOnlyWhereTheyShareAPixel)
{
    struct TCase {
        const char *Name;
        QRect A, B;
        bool Expected;
    };
    const TCase cases[] = {
        {"0 wide, beside the column before it", QRect(10, 0, 0, 16), QRect(0, 0, 10, 16), false},
        {"0 wide, inside another", QRect(10, 0, 0, 16), QRect(0, 0, 64, 16), false},
        {"0 high, under the row above it", QRect(0, 8, 64, 0), QRect(0, 0, 64, 8), false},
        {"0 high, inside another", QRect(0, 8, 64, 0), QRect(0, 0, 64, 16), false},
        {"both empty, at one place", QRect(5, 5, 0, 0), QRect(5, 5, 0, 0), false},
        {"edges touching across", QRect(0, 0, 10, 16), QRect(10, 0, 10, 16), false},
        {"edges touching down", QRect(0, 0, 64, 8), QRect(0, 8, 64, 8), false},
        {"one column shared", QRect(0, 0, 11, 16), QRect(10, 0, 10, 16), true},
        {"one corner pixel shared", QRect(0, 0, 11, 11), QRect(10, 10, 5, 5), true},
        {"1 x 1 in the corner of another", QRect(63, 15, 1, 1), QRect(0, 0, 64, 16), true},
        {"as large as a file can say", QRect(65535, 65535, 65535, 65535), QRect(0, 0, 65535, 65535), false},
        {"as large as a file can say, one pixel", QRect(65534, 65534, 65535, 65535), QRect(0, 0, 65535, 65535), true},
    };
    const TSchedule always{0, 0, 0, AnyStart, AnyEnd};
    for (const TCase &c : cases) {
        EXPECT_EQ(TasksCollide(*Task(always, c.A), *Task(always, c.B)), c.Expected) << c.Name;
        EXPECT_EQ(TasksCollide(*Task(always, c.B), *Task(always, c.A)), c.Expected) << c.Name << ", the other way";
    }
}

// a and d overlap, and so do b and c; the expected pair is (0, 3), so pairs are taken by the first
// index before the second and the first one found is returned.
TEST(ScheduleRules, FindOverlappingTasksReturnsTheFirstCollidingPairInOrder)
{
    const TSchedule always{0, 0, 0, AnyStart, AnyEnd};
    const auto a = Task(always, QRect(0, 0, 10, 10)), b = Task(always, QRect(20, 0, 10, 10)),
               c = Task(always, QRect(25, 0, 10, 10)), d = Task(always, QRect(5, 0, 10, 10));
    int first = -1, second = -1;
    ASSERT_TRUE(FindOverlappingTasks({a.get(), b.get(), c.get(), d.get()}, first, second));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 3);
    // Neither a list without overlaps nor an empty one finds a pair.
    EXPECT_FALSE(FindOverlappingTasks({a.get(), b.get()}, first, second));
    EXPECT_FALSE(FindOverlappingTasks({}, first, second));
}

// ---- Screen geometry -----------------------------------------------------------------

TEST(AdvPreview, ScreenIsScaledIntoTheClientWithItsAspectKept)
{
    TAdvPreview preview({});
    preview.SetClientSize(QSize(300, 300));
    preview.ScreenWidth = 128;
    preview.ScreenHeight = 32;
    // The 128 x 32 screen keeps its 4:1 aspect in the 300 x 300 client, centred down the short
    // side; turning the screen upright swaps the rectangle's coordinates.
    EXPECT_EQ(preview.GetScreenRect(), QRect(QPoint(1, 113), QPoint(300, 187)));
    preview.ScreenWidth = 32;
    preview.ScreenHeight = 128;
    EXPECT_EQ(preview.GetScreenRect(), QRect(QPoint(113, 1), QPoint(187, 300)));
    // A client too small for the screen still shows it 2 x 2.
    preview.SetClientSize(QSize(1, 1));
    EXPECT_EQ(preview.GetScreenRect().size(), QSize(2, 2));
}

TEST(AdvPreview, TaskAreasMapIntoTheScreenAtLeastOnePixelWide)
{
    TAdvPreview preview({});
    preview.SetClientSize(QSize(300, 300));
    preview.ScreenWidth = 128;
    preview.ScreenHeight = 32;
    TRdfTask task;
    // The task covers the screen's lower right quarter; integer division gives 64 x 299 / 128 =
    // 149 and 16 x 74 / 32 = 37, which with the offset (1, 113) places the area at (150, 150).
    task.Left = 64;
    task.Top = 16;
    task.Width = 64;
    task.Height = 16;
    // The screen rect spans 299 x 74 pixels from (1, 113).
    EXPECT_EQ(preview.MapTaskRect(task), QRect(64 * 299 / 128 + 1, 16 * 74 / 32 + 113, 64 * 299 / 128, 16 * 74 / 32));
    task.Width = 1;
    task.Height = 1;
    // On a 64 x 64 client a 1 x 1 task would scale below one pixel, and the mapping keeps it 1 x
    // 1.
    preview.SetClientSize(QSize(64, 64));
    EXPECT_EQ(preview.MapTaskRect(task).size(), QSize(1, 1));
}

// ---- Drawing without a QPainter ------------------------------------------------------

// Random pictures, rectangles and stretches, many of them partly or wholly
// off the image, inverted or narrower than a pixel per source pixel: the
// preview's own drawing gives every pixel QPainter gives.
TEST(PreviewDrawing, FillAndStretchGiveThePixelsQPainterGives)
{
    // A fixed seed makes every run draw the same 20000 cases, so a failure repeats with the same
    // index.
    QRandomGenerator random(46);
    const auto speckled = [&](int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, 0xFF000000u | random.bounded(0x1000000u));
        return image;
    };
    // Draws from low to high, both ends included.
    const auto any = [&](int low, int high) { return low + int(random.bounded(uint32_t(high - low + 1))); };
    for (int i = 0; i < 20000; ++i) {
        const QImage before = speckled(any(1, 40), any(1, 40));
        // The two corners are drawn apart, so the rectangle may be inverted, empty or outside the
        // image; the fill must still match QPainter in each case.
        const QRect rect(QPoint(any(-20, 50), any(-20, 50)), QPoint(any(-20, 50), any(-20, 50)));
        const QRgb color = 0xFF000000u | random.bounded(0x1000000u);
        QImage expected = before.copy(), ours = before.copy();
        {
            QPainter painter(&expected);
            painter.fillRect(rect, QColor::fromRgb(color));
        }
        FillRect(ours, rect, color);
        ASSERT_TRUE(ours == expected) << "fill " << i;

        const QImage picture = speckled(any(1, 60), any(1, 60));
        // The target is at least 1 x 1 but may hang off any edge and be larger or smaller than the
        // picture, so the stretch both grows and shrinks.
        const QRect target(any(-30, 45), any(-30, 45), any(1, 90), any(1, 90));
        expected = before.copy();
        ours = before.copy();
        {
            QPainter painter(&expected);
            painter.drawImage(target, picture);
        }
        StretchDraw(ours, target, picture);
        ASSERT_TRUE(ours == expected) << "stretch " << i << ": " << picture.width() << "x" << picture.height()
                                      << " onto " << target.x() << "," << target.y() << " " << target.width()
                                      << "x" << target.height() << " of " << before.width() << "x"
                                      << before.height();
    }
}

// ---- The phase machine ---------------------------------------------------------------

// Pictures, pages and animations from memory; a loader that can fail.
class TMemoryLoader : public IPreviewLoader {
public:
    // Counts every ask, throws while Failing, answers "not read yet" while Waits lasts, and
    // otherwise gives a PictureSize image, red for frame 0 and green for every other frame.
    bool LoadPicture(const TRdfTask &, const TRdfFrame &frame, TPreviewPicture &picture) override
    {
        ++PictureLoads;
        if (Failing)
            throw Exception("The file cannot be read.");
        if (Waits > 0) {
            --Waits;
            return false;
        }
        QImage whole(PictureSize, QImage::Format_RGB32);
        whole.fill(frame.Index == 0 ? Qt::red : Qt::green);
        picture = {whole, whole.size()};
        return true;
    }
    TPreviewPage LoadPage(const TRdfTask &, const TRdfFrame &) override
    {
        if (Failing)
            throw Exception("The file cannot be read.");
        return Page;
    }
    // Counts reads, so a test can tell whether the animation was read again.
    void LoadAnimation(const TRdfTask &, TGif89a &gif) override
    {
        ++AnimationLoads;
        gif.LoadGifData(Gif);
    }

    QSize PictureSize{8, 4};
    TPreviewPage Page;
    QByteArray Gif;
    bool Failing = false;
    int Waits = 0;  // asks answered "not read yet" before the picture comes
    int PictureLoads = 0;
    int AnimationLoads = 0;
};

// A GIF of 1 x 1 frames with these delays (in 1/100 s), red then green.
QByteArray AnimationGif(std::initializer_list<int> delays)
{
    // Writes a 4 x 2 screen header and colour table, then for each delay one graphic control block
    // and one image, red and green in turn, and the trailer byte 0x3B.
    TStreamWriter stream;
    QImage first(4, 2, QImage::Format_RGB32);
    first.fill(Qt::red);
    TGifHeader header;
    header.ScreenWidth = 4;
    header.ScreenHeight = 2;
    QImage second = first;
    second.fill(Qt::green);
    // One colour table for both colours, the frames' pixels indexes in it.
    const TSignPalette palette = PicturePalette({first, second});
    const int depth = WriteGifHeader(header, stream, ToIndexed8(first, palette));
    int i = 0;
    for (const int delay : delays) {
        // A GIF89a graphic control block: introducer 0x21, label 0xF9, 4 data bytes (flags, the
        // delay's low and high byte, transparent index) and a 0 terminator; a delay of 25 is
        // written as 25, 0.
        for (const int b : {0x21, 0xF9, 0x04, 0x00, delay & 0xFF, delay >> 8, 0x00, 0x00})
            stream.WriteU8(uint8_t(b));
        WriteGifImage(depth, stream, ToIndexed8(i++ % 2 ? second : first, palette), QPoint(0, 0));
    }
    stream.WriteU8(0x3B);
    return stream.Data();
}

// The task with the frames of its own list, as the tree would give them.
TPreviewTask Played(TRdfTask &task)
{
    // Lists the task's frames in their own order, as a played task needs them.
    TPreviewTask played{&task, {}};
    for (int i = 0; i < task.Frames.Count(); ++i)
        played.Frames.push_back(task.Frames.Items(i));
    return played;
}

// A task binding: no sequence members and no single frame chosen.
TPreviewBinding Bound(TRdfTask &task)
{
    return {TPreviewBinding::bkTask, Played(task), {}, nullptr};
}

class PhaseMachine : public ::testing::Test {
protected:
    // The clock is read through now, so a test moves time by setting it, and each size label shown
    // is caught in sizeLabel.
    PhaseMachine()
    {
        context.Loader = &loader;
        context.Random = &random;
        context.Now = [this] { return now; };
        context.ShowSize = [this](const QString &text) { sizeLabel = text; };
        // SignColorType is global: it is set here and put back in the destructor so other tests
        // keep the single-colour setting.
        SignColorType = sctTriColour65536;  // pictures keep their colours
    }
    ~PhaseMachine() override { SignColorType = sctSingleColour; }

    // An image task of 8 x 4 with frames of these enter and exit effects.
    TRdfTask &ImageTask(std::initializer_list<std::pair<uint8_t, uint8_t>> effects, int32_t pause = 0)
    {
        // The fixture holds each task, so the returned reference stays valid for the whole test.
        auto task = std::make_unique<TRdfTask>();
        task->Width = 8;
        task->Height = 4;
        // Frames are numbered from 0, and the loader paints frame 0 red and the rest green.
        uint16_t index = 0;
        for (const auto &[in, out] : effects) {
            auto frame = std::make_unique<TRdfFrame>();
            frame->Index = index++;
            frame->MethodIn.Effect = in;
            frame->MethodIn.Speed = 14;  // level 15
            frame->MethodOut.Effect = out;
            frame->MethodOut.Speed = 14;
            frame->Pause = pause;
            task->Frames.Add(std::move(frame));
        }
        tasks.push_back(std::move(task));
        return *tasks.back();
    }

    // A preview of the task at 1:1, started.
    TRdfPreview &Preview(const TPreviewBinding &binding, bool useSchedule = true, QSize size = QSize(8, 4))
    {
        // A new preview replaces any earlier one; it is sized, bound and then started for a 128 x
        // 32 screen, in that order.
        preview = std::make_unique<TRdfPreview>(context);
        preview->SetBounds(QRect(QPoint(0, 0), size));
        preview->Bind(binding, useSchedule);
        preview->Start(128, 32);
        return *preview;
    }

    TRdfPreview &Preview(TRdfTask &task, bool useSchedule = true)
    {
        return Preview(Bound(task), useSchedule);
    }

    // Steps until the phase changes; the intervals of the steps taken.
    std::vector<int> StepPhase()
    {
        std::vector<int> intervals;
        const uint8_t phase = std::max<uint8_t>(preview->Phase(), 1);  // 0 starts the enter phase
        const int32_t frame = preview->FrameIndex();
        // Steps stop at the first change of phase or frame; the cap of 1000 ends a phase that
        // never changes.
        do
            intervals.push_back(preview->Step());
        while (preview->Phase() == phase && preview->FrameIndex() == frame && intervals.size() < 1000);
        return intervals;
    }

    // Alpha is masked off so pixels compare as plain RGB.
    QRgb Pixel(int x, int y) const { return preview->BackBuffer().pixel(x, y) & 0xFFFFFF; }

    TMemoryLoader loader;
    QRandomGenerator random{2026};
    QDateTime now = At(2026, 12, 14, 12, 0);
    QString sizeLabel;
    TPreviewContext context;
    std::vector<std::unique_ptr<TRdfTask>> tasks;
    std::unique_ptr<TRdfPreview> preview;
};

TEST_F(PhaseMachine, PlaysEnterPauseAndExitOfEveryFrameInTurn)
{
    // Frame 0 slides in and has no exit effect; frame 1 enters and leaves at once. Both pause 500
    // ms.
    TRdfTask &task = ImageTask({{ecSlide, ecNone}, {ecImmediate, ecImmediate}}, 500);
    TRdfPreview &p = Preview(task);
    EXPECT_EQ(p.FrameCount(), 2);
    // Frame 0: Slide at level 15 over 8 pixels is one step of 20 ms.
    EXPECT_EQ(StepPhase(), std::vector<int>{20});
    EXPECT_EQ(p.Phase(), 2);
    EXPECT_EQ(Pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(StepPhase(), std::vector<int>{500});  // the pause
    EXPECT_EQ(StepPhase(), std::vector<int>{10});   // exit None: the picture again
    EXPECT_EQ(Pixel(7, 3), 0xFF0000u);
    // After the exit the phase is 0 and the index already points at frame 1.
    EXPECT_EQ(p.Phase(), 0);
    EXPECT_EQ(p.FrameIndex(), 1);
    // Frame 1: Immediate in and out; the exit clears to black.
    EXPECT_EQ(StepPhase(), std::vector<int>{10});
    EXPECT_EQ(Pixel(0, 0), 0x00FF00u);
    // Skips frame 1's 500 ms pause.
    StepPhase();
    EXPECT_EQ(StepPhase(), std::vector<int>{10});
    EXPECT_EQ(Pixel(0, 0), 0u);
    EXPECT_TRUE(p.FrameBitmap().pixel(0, 0) == 0xFF000000u);
    // After the last frame play wraps back to frame 0.
    EXPECT_EQ(p.FrameIndex(), 0);
    EXPECT_EQ(sizeLabel, "Size: 8 x 4");
}

TEST_F(PhaseMachine, AnEnterPhaseWaitsForItsPictureShowingThePictureBefore)
{
    TRdfTask &task = ImageTask({{ecImmediate, ecNone}, {ecImmediate, ecNone}}, 500);
    TRdfPreview &p = Preview(task);
    StepPhase();
    StepPhase();
    StepPhase();
    ASSERT_EQ(p.FrameIndex(), 1);
    // The next two asks for frame 1's picture answer "not read yet".
    loader.Waits = 2;
    const int loads = loader.PictureLoads;
    // Frame 1's picture is not read yet: frame 0's red stays, asked again soon.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(p.Step(), TRdfPreview::WaitInterval);
        EXPECT_EQ(p.Phase(), 1);
        EXPECT_EQ(Pixel(0, 0), 0xFF0000u);
    }
    EXPECT_EQ(p.Step(), TRdfPreview::MinInterval);
    EXPECT_EQ(p.Phase(), 2);
    EXPECT_EQ(Pixel(0, 0), 0x00FF00u);
    // Each wait asks the loader again, so three steps make three loads.
    EXPECT_EQ(loader.PictureLoads, loads + 3);
}

// MiddleOf keeps the middle of the picture plus an extra row or column wherever the rest is odd:
// of 23 x 10, keeping 8 x 4 leaves 15 columns, odd, so 9 are kept, and 6 rows, even, so 4. A kept
// size larger than the picture keeps all of it.
TEST(PreviewPicture, TheMiddleKeptOfAPictureDrawsAsTheWholeOnEveryTargetUpToItsSize)
{
    // A picture whose every pixel differs, so any shift shows.
    QImage whole(23, 10, QImage::Format_RGB32);
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x)
            whole.setPixel(x, y, qRgb(x * 10, y * 20, 128));
    const struct {
        QSize Kept, Expected;
    } cases[] = {
        {{8, 4}, {9, 4}},     // odd rest across, even down: one column more
        {{9, 5}, {9, 6}},
        {{23, 10}, {23, 10}},
        {{40, 3}, {23, 4}},   // wider than the picture: all of it across
        {{1, 1}, {1, 2}},
    };
    for (const auto &c : cases) {
        const QImage middle = MiddleOf(whole, c.Kept);
        EXPECT_EQ(middle.size(), c.Expected) << c.Kept.width() << "x" << c.Kept.height();
        for (int w = 1; w <= c.Kept.width() + 2; ++w)
            for (int h = 1; h <= c.Kept.height() + 2; ++h) {
                // Targets wider than the kept size are tried only where the whole width was kept;
                // the next check does the same for height.
                if (w > c.Kept.width() && w > whole.width())
                    continue;
                if ((w > c.Kept.width() && c.Expected.width() < whole.width()) ||
                    (h > c.Kept.height() && c.Expected.height() < whole.height()))
                    continue;  // more than was kept
                QImage fromWhole(w, h, QImage::Format_RGB32), fromMiddle(w, h, QImage::Format_RGB32);
                fromWhole.fill(Qt::black);
                fromMiddle.fill(Qt::black);
                // Drawn centred with the same flag, the middle must give the whole's pixels
                // exactly, so its extra row or column keeps the centring the same.
                DrawCentred(fromWhole, whole, false);
                DrawCentred(fromMiddle, middle, false);
                ASSERT_EQ(fromMiddle, fromWhole) << "kept " << c.Kept.width() << "x" << c.Kept.height()
                                                 << ", target " << w << "x" << h;
            }
    }
}

TEST_F(PhaseMachine, APauseOfZeroOrStopHoldsTheShortestStep)
{
    // A pause of 0 and a pause of -1, stop at the frame, both return MinInterval.
    for (const int32_t pause : {0, -1}) {
        TRdfTask &task = ImageTask({{ecImmediate, ecNone}}, pause);
        Preview(task);
        StepPhase();
        EXPECT_EQ(StepPhase(), std::vector<int>{TRdfPreview::MinInterval}) << pause;
    }
}

TEST_F(PhaseMachine, ExitAsMethodInPlaysTheEnterEffectOut)
{
    TRdfTask &task = ImageTask({{ecCover, ecAsMethodIn}});
    task.Frames.Items(0)->MethodIn.Speed = 15;  // level 0: eight 1-pixel steps
    TRdfPreview &p = Preview(task);
    StepPhase();
    StepPhase();
    // One step past the pause starts the exit with the enter effect, Cover.
    p.Step();
    EXPECT_EQ(p.Phase(), 3);
    EXPECT_EQ(p.LastEffect(), ecCover);
    StepPhase();
    EXPECT_TRUE(p.FrameBitmap().pixel(0, 0) == 0xFF000000u);  // covered towards black
}

TEST_F(PhaseMachine, AutoDrawsFromTheEnterAndExitTablesAndRepeatsBySeed)
{
    auto play = [&](quint32 seed) {
        // Reseeding the fixture's generator before each play must reproduce the same draws.
        random.seed(seed);
        TRdfTask &task = ImageTask({{ecAuto, ecAuto}});
        TRdfPreview &p = Preview(task);
        std::vector<uint8_t> effects;
        auto contains = [](const std::vector<uint8_t> &table, uint8_t effect) {
            return std::find(table.begin(), table.end(), effect) != table.end();
        };
        // Each pass: a step starts the enter, the loop runs enter and pause, a step starts the
        // exit, the loop runs it out.
        for (int frame = 0; frame < 8; ++frame) {
            p.Step();
            EXPECT_TRUE(contains(TRdfPreview::AutoEnterEffects, p.LastEffect())) << int(p.LastEffect());
            effects.push_back(p.LastEffect());
            while (p.Phase() == 1 || p.Phase() == 2)
                p.Step();
            p.Step();
            EXPECT_TRUE(contains(TRdfPreview::AutoExitEffects, p.LastEffect())) << int(p.LastEffect());
            effects.push_back(p.LastEffect());
            while (p.Phase() == 3)
                p.Step();
        }
        return effects;
    };
    const std::vector<uint8_t> first = play(5);
    EXPECT_EQ(play(5), first);
    // More than two distinct effects among 16 draws shows Auto does not keep picking the same one.
    EXPECT_GT(std::set<uint8_t>(first.begin(), first.end()).size(), 2u);
}

TEST_F(PhaseMachine, TheTaskAreaShowsItsBorderAndThePictureInsideBorderAndMargin)
{
    TRdfTask &task = ImageTask({{ecImmediate, ecNone}});
    task.Width = 20;
    task.Height = 16;
    task.BorderLeft = 1;
    task.BorderTop = 2;
    task.BorderRight = 3;
    task.BorderBottom = 4;
    task.Margin = 1;
    task.BorderColor = clBlue;
    // The 20 x 16 picture only shows in the 14 x 8 inside the borders and a margin of 1 on each
    // side: 20 − 1 − 3 − 2 across, 16 − 2 − 4 − 2 down.
    loader.PictureSize = QSize(20, 16);
    Preview(Bound(task), true, QSize(20, 16));
    preview->Step();
    EXPECT_EQ(Pixel(0, 0), 0x0000FFu);    // border
    EXPECT_EQ(Pixel(19, 15), 0x0000FFu);  // border
    EXPECT_EQ(Pixel(1, 2), 0u);           // the margin inside the border
    EXPECT_EQ(Pixel(2, 3), 0xFF0000u);    // the picture from left 1 + 1, top 2 + 1
    EXPECT_EQ(Pixel(15, 10), 0xFF0000u);  // to right 20 - 3 - 1, bottom 16 - 4 - 1 (exclusive)
    EXPECT_EQ(Pixel(16, 10), 0u);
    EXPECT_EQ(Pixel(15, 11), 0u);
}

TEST_F(PhaseMachine, ADisabledTaskStaysDarkUnderItsSchedule)
{
    TRdfTask &task = ImageTask({{ecSlide, ecNone}});
    // Disabled makes MayShow false, and the enter becomes Immediate onto black.
    task.Disabled = true;
    TRdfPreview &p = Preview(task);
    EXPECT_FALSE(p.MayShow(task));
    EXPECT_EQ(StepPhase(), std::vector<int>{10});  // shown at once: nothing to see
    EXPECT_EQ(p.LastEffect(), ecImmediate);
    EXPECT_EQ(Pixel(0, 0), 0u);
    // A selected task is shown whatever its schedule.
    Preview(task, false);
    preview->Step();
    EXPECT_EQ(Pixel(0, 0), 0xFF0000u);
}

TEST_F(PhaseMachine, ASequenceMaskedByAHigherPriorityMemberScheduledNow)
{
    TRdfTask &normal = ImageTask({{ecImmediate, ecNone}});
    TRdfTask &high = ImageTask({{ecImmediate, ecNone}});
    // Priority 2 is above the normal task's; the two tasks split the 16 x 4 sequence into halves.
    high.Priority = 2;
    high.Left = 8;  // the right half of the sequence
    normal.Width = high.Width = 8;
    TRdfTask &sequence = ImageTask({});
    sequence.Width = 16;
    // Both on a given date long past: neither is scheduled now.
    for (TRdfTask *task : {&normal, &high}) {
        task->ScheduleType = 5;
        task->StartDate = Date(2001, 1, 1);
        task->EndDate = Date(2001, 1, 2);
    }
    TRdfPreview &p =
        Preview(TPreviewBinding{TPreviewBinding::bkSequence, {&sequence, {}}, {Played(normal), Played(high)}, nullptr}, true,
                QSize(16, 4));
    // With no member scheduled now, both may show.
    EXPECT_TRUE(p.MayShow(normal));
    EXPECT_TRUE(p.MayShow(high));
    high.ScheduleType = 0;  // now only the high one is scheduled
    // Once the higher-priority member is scheduled, the normal one is masked.
    EXPECT_FALSE(p.MayShow(normal));
    EXPECT_TRUE(p.MayShow(high));
    // Members play in turn at their places; the first one stays dark.
    p.Step();
    EXPECT_EQ(p.MemberIndex(), 0);
    EXPECT_EQ(Pixel(0, 0), 0u);
    // While member 0 plays it stays dark, being masked, and the other member's place shows grey.
    EXPECT_EQ(Pixel(12, 0), 0x808080u);
    while (p.MemberIndex() == 0)
        p.Step();
    // After member 0 finishes, one more step enters member 1: red at its place, grey at member
    // 0's.
    p.Step();
    EXPECT_EQ(Pixel(12, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(0, 0), 0x808080u);
}

TEST_F(PhaseMachine, AFailingStepStopsThePreviewUntilItIsBoundAgain)
{
    TRdfTask &task = ImageTask({{ecSlide, ecNone}, {ecSlide, ecNone}});
    TRdfPreview &p = Preview(task);
    loader.Failing = true;
    // A loader error inside Step returns 0 and unbinds the preview, resetting frame count, index
    // and phase; later steps keep returning 0.
    EXPECT_EQ(p.Step(), 0);
    EXPECT_FALSE(p.IsBound());
    EXPECT_EQ(p.FrameCount(), 0);
    EXPECT_EQ(p.FrameIndex(), 0);
    EXPECT_EQ(p.Phase(), 0);
    EXPECT_EQ(p.Step(), 0);
    loader.Failing = false;
    // Binding again with a working loader resumes stepping.
    Preview(task);
    EXPECT_GT(preview->Step(), 0);
}

TEST_F(PhaseMachine, PausingStopsStepsAndResumingStartsTheFrameAgain)
{
    TRdfTask &task = ImageTask({{ecSlide, ecNone}});
    task.Frames.Items(0)->MethodIn.Speed = 15;  // level 0: eight 1-pixel steps
    TRdfPreview &p = Preview(task);
    p.Step();
    p.Step();
    // StepCounter counts the enter steps taken: 2 after two.
    EXPECT_EQ(p.Effect().StepCounter, 2);
    p.SetPaused(true);
    // While paused Step returns 0 and the preview is back at phase 0.
    EXPECT_EQ(p.Step(), 0);
    EXPECT_EQ(p.Phase(), 0);
    p.SetPaused(false);
    p.Step();
    EXPECT_EQ(p.Phase(), 1);
    // Resuming starts the frame's enter anew, so the counter is 1, not 3.
    EXPECT_EQ(p.Effect().StepCounter, 1);
    p.Restart();
    // Restart clears the frame bitmap to black.
    EXPECT_TRUE(p.FrameBitmap().pixel(0, 0) == 0xFF000000u);
    EXPECT_GT(loader.PictureLoads, 1);  // each enter phase loads the picture again
}

TEST_F(PhaseMachine, TwinkleAndFlashRunInThePause)
{
    TRdfTask &task = ImageTask({{ecFlash, ecNone}}, 3000);
    task.Frames.Items(0)->MethodIn.Speed = 15;  // level 0: 498 ms
    TRdfPreview &p = Preview(task);
    StepPhase();
    // At 498 ms a blink, six blinks take 2988 ms of the 3000 ms pause; a seventh would pass it, so
    // the exit follows.
    EXPECT_EQ(StepPhase(), std::vector<int>(6, 498));
    EXPECT_EQ(p.Phase(), 3);
    // Stop at the frame: Flash goes on blinking.
    task.Frames.Items(0)->Pause = -1;
    Preview(task);
    StepPhase();
    std::set<QRgb> seen;
    // With no end to the pause, ten steps stay in phase 2 and see both black and red.
    for (int i = 0; i < 10; ++i) {
        preview->Step();
        seen.insert(Pixel(0, 0));
    }
    EXPECT_EQ(preview->Phase(), 2);
    EXPECT_EQ(seen, (std::set<QRgb>{0u, 0xFF0000u}));
}

TEST_F(PhaseMachine, ScrollingTextTravelsItsRunningPageAndLabelsItsSize)
{
    auto task = std::make_unique<TRdfTask>();
    task->SourceKind = TRdfTask::skTextLeft;
    task->Width = 16;
    task->Height = 8;
    auto frame = std::make_unique<TRdfFrame>();
    frame->FrameKind = TRdfFrame::fkTextPage;
    frame->MethodIn.Effect = ecSlide;
    frame->MethodIn.Speed = 14;
    frame->MethodOut.Effect = ecCover;
    frame->MethodOut.Speed = 14;
    task->Frames.Add(std::move(frame));
    loader.Page.Bitmap = QImage(16, 8, QImage::Format_RGB32);
    loader.Page.Bitmap.fill(Qt::yellow);
    loader.Page.Background = clBlue;
    // The running width is the length the text travels, wider than the 16-pixel task.
    loader.Page.RunningWidth = 40;
    TRdfPreview &p = Preview(Bound(*task), true, QSize(16, 8));
    // Level 15 moves 8 pixels a step, so 40 pixels take 5 steps; the label reports the running
    // width, not the task width.
    EXPECT_EQ(StepPhase().size(), 5u);  // 40 pixels, 8 a step
    EXPECT_EQ(sizeLabel, "Size: 40 x 8");
    EXPECT_EQ(p.Phase(), 2);
    // The exit goes towards the page background.
    StepPhase();
    StepPhase();
    EXPECT_EQ(p.FrameBitmap().pixel(0, 0) & 0xFFFFFF, 0x0000FFu);
}

TEST_F(PhaseMachine, AnimationsFollowTheirFrameDelaysAndAZeroDelayShowsBriefly)
{
    auto task = std::make_unique<TRdfTask>();
    task->SourceKind = TRdfTask::skAnimation;
    task->Width = 4;
    task->Height = 2;
    // Frame 0 has no delay and frame 1 250 ms, matching the GIF's 0 and 25 hundredths.
    for (const int pause : {0, 250}) {
        auto frame = std::make_unique<TRdfFrame>();
        frame->FrameKind = TRdfFrame::fkGifFrame;
        frame->Index = uint16_t(task->Frames.Count());
        frame->Pause = pause;
        task->Frames.Add(std::move(frame));
    }
    loader.Gif = AnimationGif({0, 25});
    TRdfPreview &p = Preview(Bound(*task), true, QSize(4, 2));
    // A zero delay still shows the frame for ZeroDelayInterval.
    EXPECT_EQ(p.Step(), TRdfPreview::ZeroDelayInterval);
    EXPECT_EQ(Pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(p.Step(), 250);
    EXPECT_EQ(Pixel(0, 0), 0x00FF00u);
    EXPECT_EQ(sizeLabel, "Size: 4 x 2");
    // The animation is read once, however often it loops.
    for (int i = 0; i < 10; ++i)
        p.Step();
    EXPECT_EQ(Pixel(0, 0), 0x00FF00u);
    EXPECT_EQ(loader.AnimationLoads, 1);
    // A selected frame stays.
    Preview(TPreviewBinding{TPreviewBinding::bkFrame, Played(*task), {}, task->Frames.Items(1)}, false, QSize(4, 2));
    // A frame binding without the schedule shows the frame and returns 0: no further step is
    // wanted.
    EXPECT_EQ(preview->Step(), 0);
    EXPECT_EQ(Pixel(0, 0), 0x00FF00u);
}

TEST_F(PhaseMachine, TasksOfAnyShapePlayEveryEffectWithinTheirBitmaps)
{
    // Borders wider than the task, no content left, a task of one pixel,
    // and a preview smaller than its borders.
    const QSize sizes[] = {QSize(1, 1), QSize(3, 40), QSize(40, 3)};
    for (const uint16_t kind : {TRdfTask::skImages, TRdfTask::skTextPages, TRdfTask::skTextLeft, TRdfTask::skTextUp})
        for (const QSize size : sizes)
            for (uint8_t effect = 0; effect <= 21; ++effect) {
                TRdfTask &task = ImageTask({{effect, effect}});
                task.SourceKind = kind;
                task.Width = size.width();
                task.Height = size.height();
                // Side borders of 8 each exceed every task width, and 3 x 40 or 40 x 3 leave no
                // content in one direction.
                task.BorderLeft = task.BorderRight = 8;
                task.BorderTop = 2;
                task.Margin = 1;
                loader.Page.Bitmap = QImage(5, 5, QImage::Format_RGB32);
                loader.Page.Bitmap.fill(Qt::white);
                loader.Page.RunningWidth = 0;  // a page that does not exist
                loader.Page.RunningHeight = 7;
                Preview(Bound(task), true, size);
                // Every step must ask for at least 1 ms; a step that fails unbinds the preview,
                // ends the loop and fails the check after it.
                for (int i = 0; i < 300 && preview->IsBound(); ++i)
                    ASSERT_GE(preview->Step(), 1) << int(effect);
                EXPECT_TRUE(preview->IsBound());
            }
}

// ---- The timetable of a preview screen -------------------------------------------------

// A schedule of eight image tasks in a grid over a 64 x 32 screen shown at
// twice its size; every task has its own enter and exit effects and speed,
// fast and slow, random and plain, so their steps fall due at unrelated times.
class Timetable : public ::testing::Test {
protected:
    // Tasks sit in a 4 x 2 grid of 16 x 16 areas, T0 to T3 on the top row.
    Timetable()
    {
        SignColorType = sctTriColour65536;
        document.SetScreenSize(64, 32);
        const uint8_t effects[8][2] = {{ecSlide, ecRandom}, {ecSnow, ecCover}, {ecAuto, ecAuto}, {ecTwinkle, ecShutter},
                                       {ecFlash, ecJump}, {ecShoot, ecRoll}, {ecExplode, ecPacMan}, {ecWave, ecSlide}};
        for (int i = 0; i < 8; ++i) {
            auto task = std::make_unique<TRdfTask>();
            task->Left = i % 4 * 16;
            task->Top = i / 4 * 16;
            task->Width = task->Height = 16;
            TRdfNode *node = document.AddNodeUnique(document.RootNode(), QString("T%1").arg(i), std::move(task));
            for (uint16_t f = 0; f < 2; ++f) {
                auto frame = std::make_unique<TRdfFrame>();
                frame->Index = f;
                frame->MethodIn.Effect = effects[i][f];
                // Each frame's exit comes from the table three rows on and from the other column,
                // and the speed (i x 5 + f x 3) mod 16 spreads over the levels: task 1's frame 1
                // gets 8.
                frame->MethodOut.Effect = effects[(i + 3) % 8][1 - f];
                frame->MethodIn.Speed = frame->MethodOut.Speed = uint8_t((i * 5 + f * 3) % 16);
                // Pauses run from 200 ms for T0 to 900 ms for T7.
                frame->Pause = 200 + 100 * i;
                document.AddFrameNode(node, std::move(frame));
            }
        }
    }
    ~Timetable() override { SignColorType = sctSingleColour; }

    // A screen of the schedule with its own random generator of one seed.
    std::unique_ptr<TAdvPreview> Screen(QRandomGenerator &random, TPreviewContext &context)
    {
        // Two screens built with generators of the same seed and the same fixed clock play the
        // same effects.
        context.Loader = &loader;
        context.Random = &random;
        context.Now = [] { return At(2026, 12, 14, 12, 0); };
        auto screen = std::make_unique<TAdvPreview>(context);
        // The 128 x 64 client shows the 64 x 32 screen at twice its size.
        screen->SetClientSize(QSize(128, 64));
        screen->Rebuild(document.RootNode(), nullptr);
        return screen;
    }

    TMemoryLoader loader;
    TRdfDocument document;
};

TEST_F(Timetable, EveryTaskShowsTheSamePicturesAtItsOwnTimesInFewerRuns)
{
    constexpr int64_t Horizon = 20000;
    // The reference: each task on a timer of its own, every step on time.
    struct TShot {
        int64_t At;
        QImage Picture;
    };
    QRandomGenerator ownRandom(2026);
    TPreviewContext ownContext;
    const auto own = Screen(ownRandom, ownContext);
    const size_t tasks = size_t(own->Count());
    ASSERT_EQ(tasks, 8u);
    std::vector<std::vector<TShot>> expected(tasks);
    std::vector<int64_t> due(tasks, 0);
    size_t steps = 0;
    for (;;) {
        // The reference always steps the task with the earliest due time, the lowest index on
        // ties, as if each had its own timer.
        const size_t i = size_t(std::min_element(due.begin(), due.end()) - due.begin());
        // Stepping a second past the horizon gives the reference every step the timetable can
        // reach.
        if (due[i] > Horizon + 1000)
            break;
        const int interval = own->Preview(int(i)).Step();
        ASSERT_GT(interval, 0);
        expected[i].push_back({due[i], own->Preview(int(i)).BackBuffer()});
        due[i] += interval;
        // Only steps whose next due time lies within the horizon are counted; they are the
        // baseline for the number of runs.
        steps += due[i] <= Horizon;
    }

    // The timetable: one run for all steps due, no sooner than a frame after the last.
    QRandomGenerator random(2026);
    TPreviewContext context;
    const auto screen = Screen(random, context);
    std::vector<size_t> taken(tasks, 0);
    int runs = 0;
    // Starting one frame period before 0 lets the first run at 0 pass the spacing check.
    int64_t last = -TAdvPreview::FramePeriodMs;
    for (int64_t now = screen->NextRun(); now <= Horizon; now = screen->NextRun()) {
        now = std::max<int64_t>(now, 0);  // the first steps are due at once
        ASSERT_GE(now - last, TAdvPreview::FramePeriodMs);
        last = now;
        ++runs;
        std::set<int> stepped;
        for (const int i : screen->StepDue(now)) {
            const size_t k = taken[size_t(i)]++;
            ASSERT_LT(k, expected[size_t(i)].size());
            // Taken into a run up to CoalesceMs early, or waiting for it up to a frame.
            const int64_t at = expected[size_t(i)][k].At;
            ASSERT_GE(at, now - TAdvPreview::FramePeriodMs) << "task " << i << " step " << k;
            ASSERT_LE(at, now + TAdvPreview::CoalesceMs) << "task " << i << " step " << k;
            stepped.insert(i);
        }
        // After the run each stepped preview must show the picture the reference had after the
        // same step.
        for (const int i : stepped)
            ASSERT_TRUE(screen->Preview(i).BackBuffer() == expected[size_t(i)][taken[size_t(i)] - 1].Picture)
                << "task " << i << " step " << taken[size_t(i)] - 1;
    }
    // No step was left out.
    for (size_t i = 0; i < tasks; ++i)
        EXPECT_GE(taken[i], size_t(std::count_if(expected[i].begin(), expected[i].end(), [](const TShot &shot) {
                      // Steps due in the last frame period may still be waiting for a run, so only
                      // earlier ones must have been taken.
                      return shot.At <= Horizon - TAdvPreview::FramePeriodMs;
                  }))) << "task " << i;
    // Coalescing must merge steps into fewer than a third as many runs, with at most one run per
    // frame period over the horizon.
    EXPECT_LT(runs * 3, int(steps));
    EXPECT_LE(runs, Horizon / TAdvPreview::FramePeriodMs + 1);
}

// Every effect of the schedule played for 20 s: what each run asks to
// repaint holds every pixel of the screen that changed, and nothing when
// none changed (unless a preview stepped twice in the run and came back).
TEST_F(Timetable, EachRunRepaintsEveryChangedPixelAndNothingWhenNoneChanged)
{
    QRandomGenerator random(2026);
    TPreviewContext context;
    const auto screen = Screen(random, context);
    // Renders the whole screen at client size, so changed pixels are found by comparing two
    // renders.
    const auto picture = [&] {
        QImage image(screen->ClientSize(), QImage::Format_RGB32);
        QPainter painter(&image);
        screen->Paint(painter, Qt::white);
        return image;
    };
    QImage shown = picture();
    int still = 0, changing = 0;
    for (int64_t now = std::max<int64_t>(screen->NextRun(), 0); now <= 20000;
         now = std::max<int64_t>(screen->NextRun(), 0)) {
        const std::vector<int> stepped = screen->StepDue(now);
        // TakeChanged gives the region the run asks to repaint.
        const QRegion repaint = screen->TakeChanged();
        const QImage next = picture();
        QRegion changed;
        for (int y = 0; y < next.height(); ++y)
            for (int x = 0; x < next.width(); ++x)
                if (next.pixel(x, y) != shown.pixel(x, y))
                    changed += QRect(x, y, 1, 1);
        // Every changed pixel lies in the repaint region.
        ASSERT_TRUE((changed - repaint).isEmpty()) << "at " << now << " ms";
        QRegion stepPlaces;
        for (const int i : stepped)
            stepPlaces += screen->Preview(i).Bounds();
        // The repaint region lies within the bounds of the previews that stepped.
        ASSERT_TRUE((repaint - stepPlaces).isEmpty()) << "at " << now << " ms";
        // A preview stepped twice may have changed and changed back, so an empty repaint is
        // required only when each preview stepped at most once.
        if (changed.isEmpty() && std::set<int>(stepped.begin(), stepped.end()).size() == stepped.size()) {
            ASSERT_TRUE(repaint.isEmpty()) << "at " << now << " ms";
        }
        (changed.isEmpty() ? still : changing) += 1;
        shown = next;
    }
    // Both kinds of run were seen.
    EXPECT_GT(still, 10);
    EXPECT_GT(changing, 100);
}

TEST_F(Timetable, PausingDropsTheStepsRestartingRunsThemAtOnceAndHidingPostponesThem)
{
    QRandomGenerator random(2026);
    TPreviewContext context;
    const auto screen = Screen(random, context);
    // Every preview steps at the first run, one more than once when its
    // next step falls due within CoalesceMs.
    const auto previewsStepped = [&](int64_t now) {
        const std::vector<int> stepped = screen->StepDue(now);
        return std::set<int>(stepped.begin(), stepped.end()).size();
    };
    // Every first step is due at once.
    EXPECT_LE(screen->NextRun(), 0);
    EXPECT_EQ(previewsStepped(0), 8u);
    const int64_t next = screen->NextRun();
    // The next run comes at least one frame period later.
    EXPECT_GE(next, TAdvPreview::FramePeriodMs);
    // Hidden for a minute, each goes on where it was.
    const uint8_t phase = screen->Preview(0).Phase();
    // Postponing by a minute shifts the next run by exactly that and steps nothing before it,
    // keeping each preview's phase.
    screen->Postpone(60000);
    EXPECT_EQ(screen->NextRun(), next + 60000);
    EXPECT_TRUE(screen->StepDue(next + 59000).empty());
    EXPECT_EQ(screen->Preview(0).Phase(), phase);
    screen->SetPaused(true);
    // While paused no run is planned and StepDue steps nothing however late.
    EXPECT_EQ(screen->NextRun(), TAdvPreview::NoStep);
    EXPECT_TRUE(screen->StepDue(next + 120000).empty());
    int64_t now = next + 200000;
    // Unpausing and restarting both make every preview due by now, and the run after that is at
    // least a frame later.
    for (const auto &resume : {std::function<void()>([&] { screen->SetPaused(false); }),
                               std::function<void()>([&] { screen->Restart(); })}) {
        resume();
        now += 1000;
        EXPECT_LE(screen->NextRun(), now);
        EXPECT_EQ(previewsStepped(now), 8u);
        EXPECT_GE(screen->NextRun(), now + TAdvPreview::FramePeriodMs);
    }
    // A preview whose step asks for none after it (its file went) is left out.
    loader.Failing = true;
    // With every load failing, each preview steps once at the restart and unbinds, so no further
    // run is planned.
    screen->Restart();
    EXPECT_EQ(previewsStepped(now + 1000), 8u);
    EXPECT_EQ(screen->NextRun(), TAdvPreview::NoStep);
}

} // namespace
