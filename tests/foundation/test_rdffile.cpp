/*
 * Tests the RDF object model: the default field values of the root object, task, frame and
 * sequence, the kind each one reports, content-area arithmetic, and the binary records each writes
 * and reads back. Records are checked byte by byte, across the version thresholds that add fields,
 * and against truncated or oversized input, which must throw EStreamError. The last group checks
 * how ComputeEffectParams turns an effect, a speed code, a direction and a pause into step,
 * interval and parameter values, and how those values serialize. The helpers readAll and written
 * pass every record through real bytes, so each test exercises both the loader and the saver.
 */
#include "foundation/rdffile.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

using testsupport::fromHex;

namespace {
// Loads an object from exactly these bytes. A record that reads too much throws, and one that
// reads too little leaves bytes over, which fails the check below.
template <typename T>
void readAll(T &object, const QByteArray &bytes)
{
    TBoundedReader r(bytes);
    object.LoadFromStream(r);
    // Reports how many bytes were left, which helps find the trailing field the loader skipped.
    EXPECT_TRUE(r.AtEnd()) << "left " << r.Remaining() << " bytes";
}

// Serializes through SaveToStream and returns the writer's buffer, so tests can compare the exact
// bytes or parse them again.
template <typename T>
QByteArray written(const T &object)
{
    TStreamWriter w;
    object.SaveToStream(w);
    return w.TakeData();
}
}

// ---- objects and defaults ---------------------------------------------------

TEST(RdfObjects, DefaultsAndKinds)
{
    TRdfObject root;
    // 0x01230000 is the newest version the version-gate tests below use, so a newly built object
    // takes the full layout.
    EXPECT_EQ(root.Version, 0x01230000u);
    EXPECT_EQ(root.Left, 0);
    EXPECT_EQ(root.Top, 0);
    EXPECT_EQ(root.Width, 128);
    EXPECT_EQ(root.Height, 32);
    EXPECT_TRUE(root.SourceName.isEmpty());

    TRdfTask task;
    EXPECT_EQ(task.ScheduleType, 0);
    EXPECT_EQ(task.StartTime, 0u);
    EXPECT_EQ(task.EndTime, 0x00173B3Au);     // 23:59:58
    EXPECT_EQ(task.StartDate, 0x07D00101u);   // 2000-01-01
    EXPECT_EQ(task.EndDate, 0x08330C1Fu);     // 2099-12-31
    EXPECT_EQ(task.WeekDays, 127);
    EXPECT_EQ(task.Frames.Count(), 0);
    // The frame list has its own version field, and it starts at the same value as the objects.
    EXPECT_EQ(task.Frames.Version, 0x01230000u);
    EXPECT_FALSE(task.Disabled);
    EXPECT_EQ(task.Priority, 1);
    EXPECT_EQ(task.GapWidth, 50);
    EXPECT_EQ(task.GapWidthUnit, 0);
    EXPECT_EQ(task.GapHeight, 50);
    EXPECT_EQ(task.GapHeightUnit, 0);
    EXPECT_EQ(task.BorderLeft + task.BorderTop + task.BorderRight + task.BorderBottom, 0);
    EXPECT_EQ(task.Margin, 0);
    EXPECT_EQ(task.BorderColor, 0);
    EXPECT_EQ(task.RotateDir, 0);

    TRdfFrame frame;
    EXPECT_EQ(frame.Pause, 3000);
    EXPECT_EQ(frame.Index, 0);
    EXPECT_EQ(frame.MethodIn.Effect + frame.MethodIn.Speed + frame.MethodIn.Direction, 0);
    EXPECT_EQ(frame.MethodOut.Effect + frame.MethodOut.Speed + frame.MethodOut.Direction, 0);

    TRdfSequence sequence;
    // Kinds 0 to 3 go root, task, frame, sequence.
    EXPECT_EQ(GetRdfObjectKind(root), 0);
    EXPECT_EQ(GetRdfObjectKind(task), 1);
    EXPECT_EQ(GetRdfObjectKind(frame), 2);
    EXPECT_EQ(GetRdfObjectKind(sequence), 3);
    // Seen through the base classes, a sequence still says it is a sequence.
    const TRdfTask &asTask = sequence;
    const TRdfObject &asObject = sequence;
    // The kind follows the dynamic type: a sequence seen through a TRdfTask or TRdfObject
    // reference still gives 3.
    EXPECT_EQ(GetRdfObjectKind(asTask), 3);
    EXPECT_EQ(GetRdfObjectKind(asObject), 3);
}

TEST(RdfObjects, ContentAreaInsideBorderAndMargin)
{
    TRdfTask task;
    task.Width = 100;
    task.Height = 40;
    task.BorderLeft = 1;
    task.BorderTop = 2;
    task.BorderRight = 3;
    task.BorderBottom = 4;
    task.Margin = 5;
    // The content origin is the border on that side plus the margin: left 1+5=6 and top 2+5=7. The
    // width subtracts both side borders and twice the margin: 100-1-3-10=86.
    EXPECT_EQ(task.GetContentLeft(), 6);
    EXPECT_EQ(task.GetContentTop(), 7);
    EXPECT_EQ(task.GetContentWidth(), 100 - 1 - 3 - 10);
    EXPECT_EQ(task.GetContentHeight(), 40 - 2 - 4 - 10);

    // Margins a damaged file may hold: the area saturates, it never wraps.
    task.Margin = INT32_MAX;
    // With Margin at INT32_MAX, the left 1+INT32_MAX would overflow and is held at INT32_MAX. The
    // width 100-1-3-2*INT32_MAX is held at INT32_MIN.
    EXPECT_EQ(task.GetContentLeft(), INT32_MAX);
    EXPECT_EQ(task.GetContentTop(), INT32_MAX);
    EXPECT_EQ(task.GetContentWidth(), INT32_MIN);
    EXPECT_EQ(task.GetContentHeight(), INT32_MIN);
    task.Margin = INT32_MIN;
    // With Margin at INT32_MIN, the left 1+INT32_MIN is in range and is not clamped. The width
    // 100-4 minus twice INT32_MIN goes past the top of the range and is held at INT32_MAX.
    EXPECT_EQ(task.GetContentLeft(), INT32_MIN + 1);
    EXPECT_EQ(task.GetContentWidth(), INT32_MAX);
    EXPECT_EQ(task.GetContentHeight(), INT32_MAX);
}

TEST(RdfObjects, AssignEffectsCopiesEffectsAndPauseOnly)
{
    TRdfFrame a, b;
    a.MethodIn = {4, 2, 1};
    a.MethodOut = {6, 3, 2};
    a.Pause = -1;
    a.SourceName = "x.bmp";
    a.Index = 7;
    // The in and out methods and the pause move to b. The source name and index keep b's defaults,
    // as the last two checks show.
    b.AssignEffects(a);
    EXPECT_EQ(b.MethodIn.Effect, 4);
    EXPECT_EQ(b.MethodIn.Speed, 2);
    EXPECT_EQ(b.MethodIn.Direction, 1);
    EXPECT_EQ(b.MethodOut.Effect, 6);
    EXPECT_EQ(b.MethodOut.Direction, 2);
    EXPECT_EQ(b.Pause, -1);
    EXPECT_TRUE(b.SourceName.isEmpty());
    EXPECT_EQ(b.Index, 0);
}

// ---- records ----------------------------------------------------------------

TEST(RdfRecords, RootRecordIsTwoUnsignedWords)
{
    TRdfObject root;
    root.Width = 256;
    root.Height = 48;
    // The root record is Width then Height, each a little-endian 16-bit word: 256 is 00 01 and 48
    // is 30 00. Only these four bytes are written.
    EXPECT_EQ(written(root), fromHex("00 01 30 00"));

    TRdfObject back;
    // The words are read as unsigned, so FF FF gives 65535, not -1. 20 00 gives 32.
    readAll(back, fromHex("FF FF 20 00"));
    EXPECT_EQ(back.Width, 65535);
    EXPECT_EQ(back.Height, 32);
}

TEST(RdfRecords, TaskRoundTripKeepsEveryField)
{
    TRdfTask task;
    // Every field is set away from its default, so a field the writer skips or the reader
    // misplaces shows up as a mismatch.
    task.SourceKind = 3;
    task.ScheduleType = 6;
    task.StartTime = 0x00010203;
    task.EndTime = 0x00122334;
    task.StartDate = 0x07E30507;
    task.EndDate = 0x07E40608;
    task.WeekDays = 0x2A;
    task.Left = 1;
    task.Top = 2;
    task.Width = 300;
    task.Height = 64;
    task.SourceName = "C:\\Texts\\News.kqt";
    task.Disabled = true;
    task.Priority = 2;
    task.GapWidth = 12;
    task.GapWidthUnit = 1;
    task.BorderLeft = 1;
    task.BorderTop = 2;
    task.BorderRight = 3;
    task.BorderBottom = 4;
    task.Margin = 6;
    task.BorderColor = clBlue;
    task.RotateDir = 1;
    task.GapHeight = 9;
    task.GapHeightUnit = 1;
    // The two frames differ in index, name (empty or not), pause (0 or -1) and width. This puts an
    // empty string and a negative pause in the same list.
    for (int i = 0; i < 2; ++i) {
        auto f = std::make_unique<TRdfFrame>();
        f->FrameKind = 2;
        f->Index = uint16_t(i);
        f->SourceName = i ? "p.gif" : "";
        // Direction 0x82 has the high bit set. The round trip must keep the raw byte, not a mapped
        // direction.
        f->MethodIn = {4, 14, 0x82};
        f->MethodOut = {1, 0, 0};
        f->Pause = i ? -1 : 0;
        f->Width = 500 + i;
        task.Frames.Add(std::move(f));
    }

    TRdfTask back;
    readAll(back, written(task));
    EXPECT_EQ(back.SourceKind, 3);
    EXPECT_EQ(back.ScheduleType, 6);
    EXPECT_EQ(back.StartTime, task.StartTime);
    EXPECT_EQ(back.EndTime, task.EndTime);
    EXPECT_EQ(back.StartDate, task.StartDate);
    EXPECT_EQ(back.EndDate, task.EndDate);
    EXPECT_EQ(back.WeekDays, 0x2A);
    EXPECT_EQ(back.Left, 1);
    EXPECT_EQ(back.Top, 2);
    EXPECT_EQ(back.Width, 300);
    EXPECT_EQ(back.Height, 64);
    EXPECT_EQ(back.SourceName, task.SourceName);
    EXPECT_TRUE(back.Disabled);
    EXPECT_EQ(back.Priority, 2);
    EXPECT_EQ(back.GapWidth, 12);
    EXPECT_EQ(back.GapWidthUnit, 1);
    EXPECT_EQ(back.BorderLeft, 1);
    EXPECT_EQ(back.BorderTop, 2);
    EXPECT_EQ(back.BorderRight, 3);
    EXPECT_EQ(back.BorderBottom, 4);
    EXPECT_EQ(back.Margin, 6);
    EXPECT_EQ(back.BorderColor, clBlue);
    EXPECT_EQ(back.RotateDir, 1);
    EXPECT_EQ(back.GapHeight, 9);
    EXPECT_EQ(back.GapHeightUnit, 1);
    // ASSERT stops the test here, before Items is used on a list of the wrong length.
    ASSERT_EQ(back.Frames.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        const TRdfFrame *f = back.Frames.Items(i);
        EXPECT_EQ(f->FrameKind, 2);
        EXPECT_EQ(f->Index, i);
        EXPECT_EQ(f->SourceName, i ? "p.gif" : "");
        EXPECT_EQ(f->MethodIn.Effect, 4);
        EXPECT_EQ(f->MethodIn.Speed, 14);
        EXPECT_EQ(f->MethodIn.Direction, 0x82);
        EXPECT_EQ(f->MethodOut.Effect, 1);
        EXPECT_EQ(f->Pause, i ? -1 : 0);
        EXPECT_EQ(f->Width, 500 + i);
    }

    // A sequence uses the task record and stays a sequence.
    TRdfSequence seq;
    // The sequence writes the task record. The loaded seqBack still reports kind 3, so the kind
    // comes from the class and is not stored.
    seq.SourceName = "group";
    seq.BorderRight = 3;
    TRdfSequence seqBack;
    readAll(seqBack, written(seq));
    EXPECT_EQ(seqBack.SourceName, "group");
    EXPECT_EQ(seqBack.BorderRight, 3);
    EXPECT_EQ(GetRdfObjectKind(seqBack), 3);
}

TEST(RdfRecords, WriterAlwaysWritesTheCurrentRecord)
{
    // An object read from an old record is written in the current layout.
    TRdfFrame frame;
    // Version is set to the oldest layout, but SaveToStream still writes every current field.
    frame.Version = 0x01000000;
    frame.Width = 7;
    // Frame record: kind 2, name length 2 (the name is empty), index 2, in and out methods 3 each,
    // pause 4 and width 4, which is 20 bytes.
    EXPECT_EQ(written(frame).size(), 2 + 2 + 2 + 3 + 3 + 4 + 4);
    TRdfTask task;
    task.Version = 0x01000000;
    // Task record: kind 1, schedule type 1, times and dates 16, weekdays 1, area 8, the empty
    // name's length 2, frame count 4, disabled and priority 2, gap width and unit 4, borders 4,
    // margin and color 8, then rotate direction, gap height and unit 5.
    EXPECT_EQ(written(task).size(), 1 + 1 + 16 + 1 + 8 + 2 + 4 + 2 + 4 + 4 + 8 + 5);
}

TEST(RdfRecords, FrameRecordByVersion)
{
    // Kind 1, name "a.gif", index 3, in Slide/code 0/dir 1, out None, pause 3000.
    const QByteArray body = fromHex("01 00 05 00 61 2E 67 69 66 03 00 04 00 01 00 00 00 B8 0B 00 00");
    struct Case {
        uint32_t version;
        bool hasWidth;
    } cases[] = {{0x01000000, false}, {0x010FFFFF, false}, {0x01100000, true}, {0x01230000, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        TRdfFrame f;
        f.Version = c.version;
        // Width starts at 99. The expected 0 shows that an old record resets the width instead of
        // leaving it alone.
        f.Width = 99;
        // 40 01 00 00 is little-endian 320.
        readAll(f, c.hasWidth ? body + fromHex("40 01 00 00") : body);
        EXPECT_EQ(f.FrameKind, 1);
        EXPECT_EQ(f.SourceName, "a.gif");
        EXPECT_EQ(f.Index, 3);
        EXPECT_EQ(f.MethodIn.Effect, 4);
        EXPECT_EQ(f.MethodIn.Direction, 1);
        EXPECT_EQ(f.MethodOut.Effect, 0);
        EXPECT_EQ(f.Pause, 3000);
        EXPECT_EQ(f.Width, c.hasWidth ? 320 : 0);
    }

    // An empty stored name gives an empty name, not the previous one.
    TRdfFrame f;
    f.Version = 0x01000000;
    f.SourceName = "old";
    // Kind, name length and index are zero, both methods are zero, and the pause FFFFFFFF reads as
    // the signed value -1.
    readAll(f, fromHex("00 00 00 00 00 00 000000 000000 FFFFFFFF"));
    EXPECT_TRUE(f.SourceName.isEmpty());
    EXPECT_EQ(f.Pause, -1);
}

TEST(RdfRecords, TaskRecordAtEachVersionGate)
{
    // The record's pieces as each version adds them.
    const QByteArray base = fromHex(
        "03 05 01020300 3A3B1700 0F06D007 1F0C3308 2A"  // kind, type, times, dates, weekdays
        "1000 0800 4000 1000"                           // area
        "0500 612E6B7174");                             // "a.kqt"
    // Frame count 1 and one frame record. The record includes the width (20 01 00 00 = 288), since
    // frames at these versions have one.
    const QByteArray v110 = fromHex("01000000 0200 0000 0300 040E02 050100 B80B0000 20010000");
    // Disabled byte 07 and priority 2.
    const QByteArray v120 = fromHex("07 02");
    // Gap width 10 and unit 1.
    const QByteArray v121 = fromHex("0A00 0100");
    // Borders 1 to 4, margin 2, and a color that reads back as clRed.
    const QByteArray v122 = fromHex("01 02 03 04 02000000 FF000000");
    // Rotate direction 1, gap height 12 and unit 1.
    const QByteArray v123 = fromHex("01 0C00 0100");

    // Each gate is tested at its first version, and 0x011FFFFF sits just below 0x01200000. So a
    // gate compares the whole version number, not part of it.
    const uint32_t versions[] = {0x01000000, 0x01100000, 0x011FFFFF, 0x01200000, 0x01210000,
                                 0x01220000, 0x01230000};
    for (uint32_t v : versions) {
        SCOPED_TRACE(QString::number(v, 16).toStdString());
        QByteArray bytes = base;
        // Pieces accumulate, so each version's bytes are exactly what its reader should consume.
        // readAll flags any gate that reads a piece too early or too late.
        if (v >= 0x01100000) bytes += v110;
        if (v >= 0x01200000) bytes += v120;
        if (v >= 0x01210000) bytes += v121;
        if (v >= 0x01220000) bytes += v122;
        if (v >= 0x01230000) bytes += v123;

        TRdfTask t;
        t.Version = v;
        readAll(t, bytes);
        EXPECT_EQ(t.SourceKind, 3);
        EXPECT_EQ(t.ScheduleType, 5);
        EXPECT_EQ(t.StartTime, 0x00030201u);
        // 3A 3B 17 00 is little-endian 0x00173B3A, the same as the default end time.
        EXPECT_EQ(t.EndTime, 0x00173B3Au);
        EXPECT_EQ(t.StartDate, 0x07D0060Fu);
        EXPECT_EQ(t.EndDate, 0x08330C1Fu);
        EXPECT_EQ(t.WeekDays, 0x2A);
        EXPECT_EQ(t.Left, 16);
        EXPECT_EQ(t.Top, 8);
        EXPECT_EQ(t.Width, 64);
        EXPECT_EQ(t.Height, 16);
        EXPECT_EQ(t.SourceName, "a.kqt");

        if (v >= 0x01100000) {
            ASSERT_EQ(t.Frames.Count(), 1);
            const TRdfFrame *f = t.Frames.Items(0);
            // A frame read inside a task takes the task's version.
            EXPECT_EQ(f->Version, v);
            EXPECT_EQ(f->FrameKind, 2);
            EXPECT_EQ(f->Index, 3);
            EXPECT_EQ(f->MethodIn.Effect, 4);
            EXPECT_EQ(f->MethodIn.Speed, 14);
            EXPECT_EQ(f->MethodIn.Direction, 2);
            EXPECT_EQ(f->MethodOut.Effect, 5);
            EXPECT_EQ(f->MethodOut.Speed, 1);
            EXPECT_EQ(f->Pause, 3000);
            EXPECT_EQ(f->Width, 288);
        } else {
            EXPECT_EQ(t.Frames.Count(), 0);
        }
        // Any nonzero byte reads as true.
        EXPECT_EQ(t.Disabled, v >= 0x01200000);  // 07 counts as true
        // Below a gate, the fields keep their defaults (priority 1, gaps 50, borders 0) because
        // the reader does not touch them.
        EXPECT_EQ(t.Priority, v >= 0x01200000 ? 2 : 1);
        EXPECT_EQ(t.GapWidth, v >= 0x01210000 ? 10 : 50);
        EXPECT_EQ(t.GapWidthUnit, v >= 0x01210000 ? 1 : 0);
        const bool border = v >= 0x01220000;
        EXPECT_EQ(t.BorderLeft, border ? 1 : 0);
        EXPECT_EQ(t.BorderTop, border ? 2 : 0);
        EXPECT_EQ(t.BorderRight, border ? 3 : 0);
        EXPECT_EQ(t.BorderBottom, border ? 4 : 0);
        EXPECT_EQ(t.Margin, border ? 2 : 0);
        EXPECT_EQ(t.BorderColor, border ? clRed : 0);
        EXPECT_EQ(t.RotateDir, v >= 0x01230000 ? 1 : 0);
        EXPECT_EQ(t.GapHeight, v >= 0x01230000 ? 12 : 50);
        EXPECT_EQ(t.GapHeightUnit, v >= 0x01230000 ? 1 : 0);
    }
}

TEST(RdfRecords, DamagedRecordsFailWithTheReadError)
{
    TRdfTask task;
    task.SourceName = "n.kqt";
    task.Frames.Add(std::make_unique<TRdfFrame>());
    task.Frames.Add(std::make_unique<TRdfFrame>());
    // A task with a name and two frames, so the cuts below land in every kind of field.
    const QByteArray full = written(task);
    // Every cut of a record fails cleanly.
    for (qsizetype n = 0; n < full.size(); ++n) {
        // Every prefix shorter than the full record, including zero bytes, must throw EStreamError
        // instead of returning a partly filled task.
        TRdfTask t;
        TBoundedReader r(full.left(n));
        EXPECT_THROW(t.LoadFromStream(r), EStreamError) << "cut at " << n;
    }
    TRdfObject root;
    // Three bytes: Width reads, but Height is one byte short.
    TBoundedReader shortRoot(fromHex("80 00 20"));
    EXPECT_THROW(root.LoadFromStream(shortRoot), EStreamError);

    // A frame count larger than the bytes can hold fails before anything is made.
    TRdfFrameList list;
    list.Add(std::make_unique<TRdfFrame>());
    // The count claims FFFFFFFF frames, but only two bytes follow. The loader must throw before it
    // creates any frame, so the existing frame survives.
    TBoundedReader hugeCount(fromHex("FFFFFFFF 0000"));
    EXPECT_THROW(list.LoadFromStream(hugeCount), EStreamError);
    EXPECT_EQ(list.Count(), 1);  // the list is left as it was

    // A name length past the end.
    TRdfFrame frame;
    // Frame kind 0, then a name length of FFFF with only two name bytes present.
    TBoundedReader longName(fromHex("0000 FFFF 61 62"));
    EXPECT_THROW(frame.LoadFromStream(longName), EStreamError);
}

// ---- effect parameters ------------------------------------------------------

TEST(RdfEffects, SpeedCodeToLevelTable)
{
    // Level 8 is code 0, odd codes step down (7, 6, ... 0) and even codes step up (9, 10, ... 15).
    const uint8_t levels[16] = {8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15, 0};
    for (int code = 0; code < 16; ++code)
        EXPECT_EQ(SpeedCodeToLevel(uint8_t(code)), levels[code]) << code;
    // Codes past the table count as the last code.
    EXPECT_EQ(SpeedCodeToLevel(16), 0);
    // Every code from 16 up maps like code 15, to level 0.
    EXPECT_EQ(SpeedCodeToLevel(255), 0);
    // 0x83 gives 3, just as 0x81 gives 1 in the table below.
    EXPECT_EQ(MapDirection(0x83), 3);
}

TEST(RdfEffects, ParamsForEveryEffectAndSpeed)
{
    // Speed codes of levels 0, 7, 8 and 15.
    const uint8_t codeOfLevel[16] = {15, 13, 11, 9, 7, 5, 3, 1, 0, 2, 4, 6, 8, 10, 12, 14};
    // Inputs (effect, level, direction, pause) followed by the expected Step, Aux, Interval, Param
    // and Param2.
    struct Row {
        uint8_t effect, level;
        uint8_t direction;
        int32_t pause;
        uint8_t step, aux;
        uint16_t interval, param;
        uint8_t param2;
    };
    // Direction 0x81 maps to 1; the pause is 3000 unless said.
    const Row rows[] = {
        // Slide
        {4, 0, 0x81, 3000, 1, 0, 498, 1, 0},
        {4, 7, 0x81, 3000, 1, 0, 50, 1, 0},
        {4, 8, 0x81, 3000, 1, 135, 20, 1, 0},
        {4, 15, 0x81, 3000, 8, 128, 20, 1, 0},
        // Cover
        {5, 0, 0x81, 3000, 1, 0, 196, 1, 0},
        {5, 7, 0x81, 3000, 1, 0, 42, 1, 0},
        {5, 8, 0x81, 3000, 1, 0, 20, 1, 0},
        {5, 15, 0x81, 3000, 8, 0, 20, 1, 0},
        // Roll: step 4 only for the raw directions 2 and 3
        {6, 0, 0x81, 3000, 8, 0, 500, 1, 0},
        {6, 7, 0x81, 3000, 8, 0, 150, 1, 0},
        {6, 8, 0x81, 3000, 8, 0, 100, 1, 0},
        {6, 15, 0x81, 3000, 8, 0, 23, 1, 0},
        {6, 0, 2, 3000, 4, 0, 500, 2, 0},
        {6, 15, 3, 3000, 4, 0, 23, 3, 0},
        {6, 0, 0x82, 3000, 8, 0, 500, 2, 0},
        // Interlaced Slide
        {7, 0, 0x81, 3000, 1, 0, 498, 2, 0},
        {7, 7, 0x81, 3000, 1, 0, 50, 2, 0},
        {7, 8, 0x81, 3000, 1, 135, 20, 2, 0},
        {7, 15, 0x81, 3000, 8, 128, 20, 2, 0},
        // Interlaced Roll
        {8, 0, 0x81, 3000, 8, 0, 500, 2, 0},
        {8, 7, 0x81, 3000, 8, 0, 150, 2, 0},
        {8, 8, 0x81, 3000, 8, 0, 100, 2, 0},
        {8, 15, 0x81, 3000, 8, 0, 23, 2, 0},
        // Shutter
        {9, 0, 0x81, 3000, 1, 0, 196, 16, 0},
        {9, 7, 0x81, 3000, 1, 0, 42, 16, 0},
        {9, 8, 0x81, 3000, 1, 0, 20, 16, 0},
        {9, 15, 0x81, 3000, 4, 0, 20, 16, 0},
        // Jump
        {10, 0, 0x81, 3000, 8, 0, 52, 0x8010, 128},
        {10, 7, 0x81, 3000, 8, 0, 24, 0x8010, 128},
        {10, 8, 0x81, 3000, 8, 0, 20, 0x8010, 128},
        {10, 15, 0x81, 3000, 8, 0, 13, 0x8010, 128},
        // Snow
        {11, 0, 0x81, 3000, 0, 0, 105, 1, 0},
        {11, 7, 0x81, 3000, 0, 0, 35, 1, 0},
        {11, 8, 0x81, 3000, 0, 0, 25, 1, 0},
        {11, 15, 0x81, 3000, 0, 0, 11, 1, 0},
        // Random
        {12, 0, 0x81, 3000, 0, 0, 50, 0, 0},
        {12, 7, 0x81, 3000, 0, 0, 15, 0, 0},
        {12, 8, 0x81, 3000, 0, 0, 10, 0, 0},
        {12, 15, 0x81, 3000, 0, 0, 3, 0, 0},
        // Shoot
        {13, 0, 0x81, 3000, 16, 0, 26, 0x0120, 0},
        {13, 7, 0x81, 3000, 16, 0, 12, 0x0120, 0},
        {13, 8, 0x81, 3000, 16, 0, 10, 0x0120, 0},
        {13, 15, 0x81, 3000, 16, 0, 7, 0x0120, 0},
        // Explode
        {14, 0, 0x81, 3000, 0, 0, 57, 0, 0},
        {14, 7, 0x81, 3000, 0, 0, 29, 0, 0},
        {14, 8, 0x81, 3000, 0, 0, 25, 0, 0},
        {14, 15, 0x81, 3000, 0, 0, 11, 0, 0},
        // Twinkle: repeats to fill the pause
        {15, 0, 0x81, 3000, 8, 0, 26, 116, 0},
        {15, 7, 0x81, 3000, 8, 0, 12, 250, 0},
        {15, 8, 0x81, 3000, 8, 0, 10, 300, 0},
        {15, 15, 0x81, 3000, 8, 0, 7, 429, 0},
        {15, 0, 0x81, -1, 8, 0, 26, 0xFFFF, 0},
        {15, 0, 0x81, 0, 8, 0, 26, 1, 0},
        {15, 15, 0x81, 0x7FFFFFFF, 8, 0, 7, 9363, 0},  // low 16 bits, no 32-bit overflow
        // Flash
        {16, 0, 0x81, 3000, 0, 0, 498, 3, 0},
        {16, 7, 0x81, 3000, 0, 0, 281, 5, 0},
        {16, 8, 0x81, 3000, 0, 0, 250, 6, 0},
        {16, 15, 0x81, 3000, 0, 0, 124, 12, 0},
        {16, 15, 0x81, -1, 0, 0, 124, 0xFFFF, 0},
        {16, 15, 0x81, 0, 0, 0, 124, 1, 0},
        {16, 15, 0x81, 0x7FFFFFFF, 0, 0, 124, 8456, 0},
        // PacMan
        {17, 0, 0x81, 3000, 8, 0, 105, 0, 0},
        {17, 7, 0x81, 3000, 8, 0, 35, 0, 0},
        {17, 8, 0x81, 3000, 8, 0, 25, 0, 0},
        {17, 15, 0x81, 3000, 8, 0, 11, 0, 0},
        // Wave
        {20, 0, 0x81, 3000, 8, 0, 105, 0, 0},
        {20, 7, 0x81, 3000, 8, 0, 35, 0, 0},
        {20, 8, 0x81, 3000, 8, 0, 25, 0, 0},
        {20, 15, 0x81, 3000, 8, 0, 11, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "effect " << int(r.effect) << " level " << int(r.level)
                                        << " dir " << int(r.direction) << " pause " << r.pause);
        TRdfFrame f;
        f.Pause = r.pause;
        // The speed code is derived from the row's level, so p.Level must give that level back.
        TRdfMethod m{r.effect, codeOfLevel[r.level], r.direction};
        // The frame supplies the pause. That is why the Twinkle and Flash rows change Param when
        // only the pause changes.
        const TEffectParams p = ComputeEffectParams(f, m);
        EXPECT_EQ(p.Step, r.step);
        EXPECT_EQ(p.Aux, r.aux);
        EXPECT_EQ(p.Interval, r.interval);
        EXPECT_EQ(p.Param, r.param);
        EXPECT_EQ(p.Param2, r.param2);
        EXPECT_EQ(p.Level, r.level);
        // Parameters built directly are entering ones. Only GetExitParams sets IsExit.
        EXPECT_EQ(p.IsExit, 0);
    }

    // None, As method in, Auto, Immediate, 18, 19 and unknown effects set only the level.
    for (uint8_t effect : {0, 1, 2, 3, 18, 19, 21, 255}) {
        for (uint8_t level : {0, 7, 8, 15}) {
            TRdfFrame f;
            TEffectParams expected;
            expected.Level = level;
            EXPECT_EQ(ComputeEffectParams(f, TRdfMethod{effect, codeOfLevel[level], 0x81}), expected)
                << int(effect) << " " << int(level);
        }
    }
}

TEST(RdfEffects, EnterAndExitParamsAndTheirBytes)
{
    TRdfFrame f;
    // Speed code 0 is level 8.
    f.MethodIn = {10, 0, 0};   // Jump at level 8
    // Effect 1 takes the entering effect and speed, so the out speed code 15 has no effect.
    f.MethodOut = {1, 15, 0};  // "As method in"
    const TEffectParams in = f.GetEnterParams();
    const TEffectParams out = f.GetExitParams();
    EXPECT_EQ(in.IsExit, 0);
    EXPECT_EQ(out.IsExit, 1);
    TEffectParams sameAsIn = in;
    sameAsIn.IsExit = 1;
    // The exit parameters equal the entering ones except that IsExit is 1.
    EXPECT_EQ(out, sameAsIn);
    // Step, Aux, Interval, Param, Param2, 0, IsExit, Level, 0 0.
    EXPECT_EQ(out.Bytes(), fromHex("08 00 1400 1080 80 00 01 08 0000"));

    // Code 15 is level 0, and the direction byte is 0x80.
    f.MethodOut = {5, 15, 0x80};  // Cover at level 0
    const TEffectParams cover = f.GetExitParams();
    EXPECT_EQ(cover.Interval, 196);
    EXPECT_EQ(cover.Param, 0);
    EXPECT_EQ(cover.IsExit, 1);
    // Cover at level 0 gives step 1 and interval 196 (C4 00). Param is 0 here, while the table's
    // 0x81 rows give 1, so Cover's Param follows the direction.
    EXPECT_EQ(cover.Bytes(), fromHex("01 00 C400 0000 00 00 01 00 0000"));
}
