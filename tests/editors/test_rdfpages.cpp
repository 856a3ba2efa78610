// The property pages without their widgets: code tables, number checks,
// what schedules and frames enable, the gap units, and the frames rebuilt
// from carried files (scrolling text on and off, GIFs and texts that changed
// on disk).
#include "tests/editors/rdffixture.h"

#include "editors/rdfpages.h"
#include "tests/support/testsupport.h"
#include "textedit/kqedit.h"
#include "textedit/kqtfile.h"

#include <gtest/gtest.h>

namespace {

// The enter-effect combo has 17 rows; stored code 1 shows "Auto", 20 shows "Wave" and 17 shows
// "PacMan".
TEST(RdfCodes, ComboTablesMapBothWays)
{
    EXPECT_EQ(MethodInItems().size(), 17);
    EXPECT_EQ(MethodInItems().at(MethodInIndex(1)), QStringLiteral("Auto"));
    EXPECT_EQ(MethodInItems().at(MethodInIndex(20)), QStringLiteral("Wave"));
    EXPECT_EQ(MethodInItems().at(MethodInIndex(17)), QStringLiteral("PacMan"));
    // Codes 3 to 17 sit two rows below their value: code 5 is row 3 and code 17 is row 15.
    for (uint8_t code = 3; code <= 17; ++code)
        EXPECT_EQ(MethodInIndex(code), code - 2);
    // Each of the 17 rows gives a code that leads back to the same row, so MethodInCode undoes
    // MethodInIndex on every row.
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(MethodInIndex(MethodInCode(i)), i);
    // A code with no row of its own, such as 18, falls back to row 0.
    EXPECT_EQ(MethodInIndex(18), 0);

    // The exit combo is shorter (13 rows) and code 10 has no row there, so it also falls back to
    // row 0.
    const QStringList out = MethodOutItems();
    EXPECT_EQ(out.size(), 13);
    EXPECT_EQ(out.at(MethodOutIndex(12)), QStringLiteral("Random"));
    EXPECT_EQ(out.at(MethodOutIndex(14)), QStringLiteral("Explode"));
    EXPECT_EQ(out.at(MethodOutIndex(17)), QStringLiteral("PacMan"));
    EXPECT_EQ(MethodOutIndex(10), 0);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(MethodOutIndex(MethodOutCode(i)), i);

    // The schedule combo has 7 rows; the last, row 6, is the one run on a given time in given
    // days.
    EXPECT_EQ(ScheduleItems().size(), 7);
    EXPECT_EQ(ScheduleItems().at(6), QStringLiteral("Run on given time in given days"));
}

// PauseIndex picks a row by range and rounds at the midpoint between two rows: 149 ms stays on 100
// ms but 150 ms goes to 200 ms, 6499 ms stays on 5 seconds, and 1200000 ms, halfway between 10 and
// 30 minutes, goes up. Negative values all mean "(stop)", and anything past the last row stays on
// 30 minutes.
TEST(RdfCodes, PauseRowsByRange)
{
    const QStringList items = PauseItems();
    const std::vector<std::pair<int32_t, const char *>> cases = {
        {0, "(no pause)"},       {-5, "(stop)"},           {-1, "(stop)"},     {1, "100 milliseconds"},
        {149, "100 milliseconds"}, {150, "200 milliseconds"}, {7000, "8 seconds"}, {6499, "5 seconds"},
        {1199999, "10 minutes"}, {1200000, "30 minutes"},  {INT32_MAX, "30 minutes"},
    };
    for (const auto &[ms, caption] : cases)
        EXPECT_EQ(items.at(PauseIndex(ms)), QLatin1String(caption)) << ms;
    // PauseMs turns a row back into milliseconds: "(stop)" is stored as -1 and "1 minute" as
    // 60000.
    EXPECT_EQ(PauseMs(items.indexOf(QStringLiteral("(stop)"))), -1);
    EXPECT_EQ(PauseMs(items.indexOf(QStringLiteral("1 minute"))), 60000);
}

// The eight speed buttons store the codes 15, 9, 3, 1, 0, 2, 6, 14 in order, and SpeedButton finds
// the same button again from each stored code.
TEST(RdfCodes, SpeedAndDirectionButtons)
{
    const int32_t stored[8] = {15, 9, 3, 1, 0, 2, 6, 14};
    for (int b = 1; b <= 8; ++b) {
        EXPECT_EQ(SpeedCode(b), stored[b - 1]);
        EXPECT_EQ(SpeedButton(SpeedCode(b)), b);
    }
    // Codes no button stores press the nearest.
    const std::vector<std::pair<int, int>> shown = {{4, 6}, {5, 2}, {7, 2}, {8, 7}, {10, 7}, {11, 1}, {13, 1},
                                                    {12, 8}, {16, 5}, {255, 5}};
    // Each pair is a code and the button it presses; 16 and 255 both press button 5, the one that
    // stores 0.
    for (const auto &[code, button] : shown)
        EXPECT_EQ(SpeedButton(uint8_t(code)), button) << code;
    // Direction code 3 presses button 3, while 6 presses button 0. Effect 3 has no speed and
    // effect 7 has no direction.
    EXPECT_EQ(DirectionButton(3), 3);
    EXPECT_EQ(DirectionButton(6), 0);
    EXPECT_FALSE(EffectHasSpeed(3));
    EXPECT_TRUE(EffectHasSpeed(2));
    EXPECT_TRUE(EffectHasDirection(6));
    EXPECT_FALSE(EffectHasDirection(7));
}

// A refused number comes back with the field's default in both Value and Text, plus the message
// that gives the range. Here 5000 is past 1-4096, so the width falls back to 128.
TEST(RdfNumbers, ChecksWhileTypingAndOnLeaving)
{
    TNumberCheck c = CheckNumber(TNumberField::ScreenWidth, QStringLiteral("5000"));
    EXPECT_TRUE(c.Refused);
    EXPECT_EQ(c.Value, 128);
    EXPECT_EQ(c.Text, QStringLiteral("128"));
    EXPECT_EQ(c.Message, QStringLiteral("Please input integer 1-4096"));

    // 0 passes while typing, but not when the edit is left.
    EXPECT_FALSE(CheckNumber(TNumberField::ScreenWidth, QStringLiteral("0")).Refused);
    // The third argument marks the check made when the edit is left; only then is 0 refused and
    // reset to 128.
    c = CheckNumber(TNumberField::ScreenWidth, QStringLiteral("0"), true);
    EXPECT_TRUE(c.Refused);
    EXPECT_EQ(c.Value, 128);

    // A start year of 2 is stored as typed; 2100 is refused.
    c = CheckNumber(TNumberField::StartYear, QStringLiteral(" 2 "));
    // The spaces around the digits do not refuse the text.
    EXPECT_FALSE(c.Refused);
    EXPECT_EQ(c.Value, 2);
    c = CheckNumber(TNumberField::StartYear, QStringLiteral("2100"));
    EXPECT_TRUE(c.Refused);
    EXPECT_EQ(c.Message, QStringLiteral("Please input integer 2000-2099"));
    EXPECT_EQ(c.Text, QStringLiteral("2000"));

    // An empty edit stores the default silently; garbage is refused.
    c = CheckNumber(TNumberField::EndMinute, QString());
    EXPECT_FALSE(c.Refused);
    EXPECT_EQ(c.Value, 59);
    // Text that is not a number is refused, and the month edit falls back to its default written
    // with two digits.
    c = CheckNumber(TNumberField::StartMonth, QStringLiteral("x"));
    EXPECT_TRUE(c.Refused);
    EXPECT_EQ(c.Text, QStringLiteral("01"));
    // FormatNumber writes hours with two digits, so 7 becomes "07".
    EXPECT_EQ(FormatNumber(TNumberField::EndHour, 7), QStringLiteral("07"));
}

// SetTaskFieldValue packs each date as year << 16 | month << 8 | day, so 2024-02-29 becomes
// 0x07E8021D. Times are packed as hour << 16 | minute << 8, and setting hour and minute keeps the
// low byte at 58.
TEST(RdfNumbers, DateAndTimeFieldsPackIntoTheTask)
{
    TRdfTask task;
    SetTaskFieldValue(task, TNumberField::StartYear, 2024);
    SetTaskFieldValue(task, TNumberField::StartMonth, 2);
    SetTaskFieldValue(task, TNumberField::StartDay, 29);
    SetTaskFieldValue(task, TNumberField::EndHour, 5);
    SetTaskFieldValue(task, TNumberField::EndMinute, 6);
    EXPECT_EQ(task.StartDate, (2024u << 16) | (2u << 8) | 29u);
    EXPECT_EQ(task.EndTime, (5u << 16) | (6u << 8) | 58u);
    for (TNumberField f : ScheduleFields())
        EXPECT_EQ(TaskFieldValue(task, f), f == TNumberField::StartYear ? 2024 : TaskFieldValue(task, f));
    // An end year that was never set reads back as its default, 2099.
    EXPECT_EQ(TaskFieldValue(task, TNumberField::EndYear), 2099);
}

// Each schedule drops more fields: 1 drops the years, 2 the months as well, 3 the days as well,
// and 4 leaves only the minutes. Schedules 5, 6 and an unlisted 9 enable every field.
TEST(RdfNumbers, ScheduleEnablingTable)
{
    // Enabled fields per schedule, in page order: start Y M D h m, end Y M D h m.
    const std::vector<std::pair<int, const char *>> table = {
        {0, "0000000000"}, {1, "0111101111"}, {2, "0011100111"}, {3, "0001100011"},
        {4, "0000100001"}, {5, "1111111111"}, {6, "1111111111"}, {9, "1111111111"},
    };
    // Builds one character per field in ScheduleFields order, '1' for enabled, to compare against
    // the table.
    for (const auto &[schedule, expected] : table) {
        QString got;
        for (TNumberField f : ScheduleFields())
            got += ScheduleEnables(uint8_t(schedule), f) ? '1' : '0';
        EXPECT_EQ(got, QLatin1String(expected)) << schedule;
    }
}

// NormaliseFrameCodes returns true when it changed a code. An enter 1 becomes 2, and an exit 10,
// which has no row, becomes 0. A second call finds nothing left to change and returns false.
TEST(RdfFramePage, EnablingAndNormalisedCodes)
{
    TRdfTask images;
    TRdfFrame frame;
    frame.MethodIn.Effect = 1;
    frame.MethodOut.Effect = 10;
    EXPECT_TRUE(NormaliseFrameCodes(images, frame));
    EXPECT_EQ(frame.MethodIn.Effect, 2);  // a stored 1 shows "Auto" and stores 2
    EXPECT_EQ(frame.MethodOut.Effect, 0);
    EXPECT_FALSE(NormaliseFrameCodes(images, frame));

    // In a task that scrolls text left, exit 5 is turned into 0 as well.
    TRdfTask left;
    left.SourceKind = TRdfTask::skTextLeft;
    frame.MethodOut.Effect = 5;
    NormaliseFrameCodes(left, frame);
    EXPECT_EQ(frame.MethodOut.Effect, 0);

    frame.MethodIn.Effect = 5;
    frame.MethodOut.Effect = 3;
    // For an image task, enter 5 enables both its speed and direction, exit 3 enables neither, and
    // the rotate box stays disabled.
    TFrameControls c = FrameControls(images, frame);
    EXPECT_TRUE(c.Combos);
    EXPECT_FALSE(c.RotateEnabled);
    EXPECT_TRUE(c.InSpeed && c.InDirection);
    EXPECT_FALSE(c.OutSpeed || c.OutDirection);

    // A left-scrolling text has no effect combos; its rotate box is enabled and checked.
    c = FrameControls(left, frame);
    EXPECT_FALSE(c.Combos);
    EXPECT_TRUE(c.RotateEnabled && c.RotateChecked);
    EXPECT_FALSE(c.InDirection);

    // A GIF frame in an animation task has no effect combos either.
    TRdfTask anim;
    anim.SourceKind = TRdfTask::skAnimation;
    frame.FrameKind = TRdfFrame::fkGifFrame;
    EXPECT_FALSE(FrameControls(anim, frame).Combos);
}

// The numbers match a percentage of the size: 50 of 200 gives 100 pixels, and 100 pixels of 200
// gives 50. Results are held between 1 and 100, so 0 gives 1 and 1000 pixels of 200 gives 100.
TEST(RdfFramePage, GapUnits)
{
    EXPECT_EQ(ConvertGap(50, 200, true), 100);
    EXPECT_EQ(ConvertGap(100, 200, false), 50);
    EXPECT_EQ(ConvertGap(0, 200, true), 1);
    EXPECT_EQ(ConvertGap(1000, 200, false), 100);
    EXPECT_EQ(ConvertGap(0, 200, false), 1);
    TRdfTask task;
    task.Width = 200;
    task.Height = 40;
    task.GapWidth = 50;
    task.GapHeight = 25;
    // The width gap is 50 of the width 200, giving 100; the height gap is 25 of the height 40,
    // giving 10. With GapWidthUnit 1 the 50 is taken as pixels.
    EXPECT_EQ(GapPixels(task, false), 100);
    EXPECT_EQ(GapPixels(task, true), 10);
    task.GapWidthUnit = 1;
    EXPECT_EQ(GapPixels(task, false), 50);
}

// ---- Frames rebuilt from carried files ----------------------------------------------

class RdfFrames : public ::testing::Test {
protected:
    // Builds the text file with the given page count inside this test's temporary directory.
    QString MakeKqt(const QString &name, int pages) { return ::MakeKqt(dir, name, pages); }
    // Holds the made files until the test ends.
    QTemporaryDir dir;
    TRdfDocument doc;
};

TEST_F(RdfFrames, RotateOnThenOffRestoresTheEnterEffects)
{
    TRdfNode *task = doc.AddTask(nullptr, MakeKqt("News.kqt", 3));
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(task->Count(), 3);
    for (int i = 0; i < 3; ++i) {
        TRdfFrame *f = task->Child(i)->Frame();
        f->MethodIn.Effect = uint8_t(5 + i);
        f->MethodOut.Effect = 4;
        f->Pause = 1000 * (i + 1);
    }
    // Setting the flags first shows that the rebuild marks the document modified and unsent.
    doc.SourcesSent = true;
    doc.Modified = false;

    // With scrolling on, every frame gets enter 4 with direction 0, no exit, no pause and a
    // measured width. The scrolling copy of the text is also carried.
    RebuildTextFrames(doc, task, true);
    EXPECT_EQ(task->Task()->SourceKind, TRdfTask::skTextLeft);
    ASSERT_GE(task->Count(), 3);
    for (int i = 0; i < task->Count(); ++i) {
        const TRdfFrame *f = task->Child(i)->Frame();
        EXPECT_EQ(f->MethodIn.Effect, 4);
        EXPECT_EQ(f->MethodIn.Direction, 0);
        EXPECT_EQ(f->MethodOut.Effect, 0);
        EXPECT_EQ(f->Pause, 0);
        EXPECT_GT(f->Width, 0);
    }
    EXPECT_TRUE(doc.Modified);
    EXPECT_FALSE(doc.SourcesSent);
    EXPECT_GE(doc.Sources().IndexOfSourceEx(task->Task()->SourceName, true, 0), 0);

    // Turning scrolling off brings back the three pages in order, each with its own enter effect
    // and pause. Exits stay 0, so the earlier 4 is not restored.
    RebuildTextFrames(doc, task, false);
    EXPECT_EQ(task->Task()->SourceKind, TRdfTask::skTextPages);
    ASSERT_EQ(task->Count(), 3);
    for (int i = 0; i < 3; ++i) {
        const TRdfFrame *f = task->Child(i)->Frame();
        EXPECT_EQ(f->Index, i);
        EXPECT_EQ(f->MethodIn.Effect, 5 + i);
        EXPECT_EQ(f->MethodOut.Effect, 0);
        EXPECT_EQ(f->Pause, 1000 * (i + 1));
    }
    // Once the pages are back, the task's own Frames list is empty.
    EXPECT_EQ(task->Task()->Frames.Count(), 0);
}

TEST_F(RdfFrames, ScrollingUpAndOddDirections)
{
    TRdfNode *task = doc.AddTask(nullptr, MakeKqt("Up.kqt", 2));
    ASSERT_NE(task, nullptr);
    task->Task()->RotateDir = 1;
    // RotateDir 1 makes the text scroll up; its frames slide in with direction 2 and get a height.
    RebuildTextFrames(doc, task, true);
    EXPECT_EQ(task->Task()->SourceKind, TRdfTask::skTextUp);
    ASSERT_GE(task->Count(), 2);
    EXPECT_EQ(task->Child(0)->Frame()->MethodIn.Direction, 2);
    EXPECT_GT(task->Child(0)->Frame()->Height, 0);

    // Any direction but 1 scrolls left; the frames are never left empty.
    task->Task()->RotateDir = 7;
    // After a rebuild with direction 7, RotateDir is reset to 0.
    RebuildTextFrames(doc, task, true);
    EXPECT_EQ(task->Task()->SourceKind, TRdfTask::skTextLeft);
    EXPECT_EQ(task->Task()->RotateDir, 0);
    EXPECT_GE(task->Count(), 2);
}

TEST_F(RdfFrames, ReadingAnUpwardScrollingTextBackIsNoEdit)
{
    TRdfNode *task = doc.AddTask(nullptr, MakeKqt("Up.kqt", 2));
    ASSERT_NE(task, nullptr);
    task->Task()->RotateDir = 1;
    RebuildTextFrames(doc, task, true);
    // Saved after the upward scroll, so the bytes hold the scrolling task and its pages.
    const QByteArray saved = doc.SaveToBytes();

    // The file does not keep the pages' heights: the sync after the load
    // works them out again, and that is no change the user made.
    TRdfDocument reopened;
    reopened.LoadFromBytes(saved);
    // SyncSources returns false when it finds nothing to change.
    EXPECT_FALSE(SyncSources(reopened, reopened.RootNode()));
    EXPECT_FALSE(reopened.Modified);
    TRdfNode *up = reopened.RootNode()->Child(0);
    ASSERT_GE(up->Count(), 2);
    // The height worked out after the load equals the one measured before the save.
    EXPECT_EQ(up->Child(0)->Frame()->Height, task->Child(0)->Frame()->Height);
    EXPECT_GT(up->Child(0)->Frame()->Height, 0);
}

TEST_F(RdfFrames, UnreadableTextLeavesTheTask)
{
    const QString kqt = MakeKqt("Gone.kqt", 2);
    TRdfNode *task = doc.AddTask(nullptr, kqt);
    ASSERT_NE(task, nullptr);
    const int frames = task->Count();
    // The carried copy is damaged: the switch raises and keeps every frame.
    QString copy;
    // Finds the carried copy of the text, which is the file the rebuild reads.
    doc.Sources().GetSourcePathEx(kqt, false, copy, 0);
    ASSERT_TRUE(testsupport::writeFile(copy, "garbage"));
    // Removing the original leaves only the damaged copy to read.
    ASSERT_TRUE(QFile::remove(kqt));
    // The throw comes before any frame is replaced, so the count and the kind are unchanged.
    EXPECT_ANY_THROW(RebuildTextFrames(doc, task, false));
    EXPECT_EQ(task->Count(), frames);
    EXPECT_EQ(task->Task()->SourceKind, TRdfTask::skTextPages);
}

TEST_F(RdfFrames, SyncFollowsGifFramesAndTextPages)
{
    // A GIF of three frames whose delays, 100, 200 and 300, become the frames' pauses.
    const QString gif = MakeGif(dir, "anim.gif", 8, 8, {100, 200, 300});
    TRdfNode *anim = doc.AddTask(nullptr, gif);
    ASSERT_EQ(anim->Count(), 3);
    const QString kqt = MakeKqt("Text.kqt", 2);
    TRdfNode *text = doc.AddTask(nullptr, kqt);
    const int pages = text->Count();
    // Clearing Modified and setting SourcesSent lets the sync show whether it touched them.
    doc.Modified = false;
    doc.SourcesSent = true;

    // Nothing changed on disk: nothing changes.
    EXPECT_FALSE(SyncSources(doc, doc.RootNode()));
    EXPECT_FALSE(doc.Modified);
    EXPECT_TRUE(doc.SourcesSent);

    // The carried copies are what SyncSources reads: the refresh copies a
    // changed file in; here the copy is rewritten directly.
    const auto replaceCopy = [&](const QString &source, const QString &made) {
        QString copy;
        doc.Sources().GetSourcePath(source, false, copy);
        ASSERT_TRUE(testsupport::writeFile(copy, testsupport::readFile(made)));
    };
    // Five frames now: two are added, with their pauses, the GIF kind and indexes taken from the
    // new file.
    replaceCopy(gif, MakeGif(dir, "more.gif", 8, 8, {100, 250, 300, 400, 500}));
    EXPECT_TRUE(SyncSources(doc, doc.RootNode()));
    ASSERT_EQ(anim->Count(), 5);
    EXPECT_EQ(anim->Child(1)->Frame()->Pause, 250);
    EXPECT_EQ(anim->Child(4)->Frame()->Pause, 500);
    EXPECT_EQ(anim->Child(4)->Frame()->FrameKind, TRdfFrame::fkGifFrame);
    EXPECT_EQ(anim->Child(4)->Frame()->Index, 4);
    EXPECT_TRUE(doc.Modified);
    EXPECT_FALSE(doc.SourcesSent);

    // The GIF shrinks to two frames, so the frames past them go and the first takes the new 700.
    replaceCopy(gif, MakeGif(dir, "less.gif", 8, 8, {700, 800}));
    EXPECT_TRUE(SyncSources(doc, doc.RootNode()));
    ASSERT_EQ(anim->Count(), 2);
    EXPECT_EQ(anim->Child(0)->Frame()->Pause, 700);

    // Only the text node is synced here; the longer file adds pages of the text-page kind.
    replaceCopy(kqt, MakeKqt("Longer.kqt", 4));
    EXPECT_TRUE(SyncSources(doc, text));
    EXPECT_GT(text->Count(), pages);
    EXPECT_EQ(text->Child(text->Count() - 1)->Frame()->FrameKind, TRdfFrame::fkTextPage);

    // A GIF that reads as nothing is an error, never a reason to drop frames.
    replaceCopy(gif, dir.filePath("missing"));
    EXPECT_ANY_THROW(SyncSources(doc, doc.RootNode()));
    // The two frames from the last good read stay.
    EXPECT_EQ(anim->Count(), 2);
}

} // namespace
