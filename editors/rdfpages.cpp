/*
 * Maps the schedule window's combo rows and speed buttons to stored codes and back, checks number
 * edits, reads and writes packed date and time fields, and rebuilds a task's frames from its
 * carried file. The code tables are fixed arrays read through Captions, CodeAt and IndexOfCode: an
 * index outside a table clamps to its nearest row, and an unknown code falls back to row 0.
 * RebuildTextFrames and SyncSources read the carried file first, holding the sources' lock, and
 * only then replace or adjust the task node's children through TRdfDocument and mark it edited.
 * FollowFrames is the shared step that trims, updates and appends frames and reports whether
 * anything changed.
 */
#include "editors/rdfpages.h"

#include "foundation/gif89a.h"
#include "foundation/kqexception.h"
#include "foundation/picturefile.h"
#include "foundation/resstrings.h"
#include "textedit/kqedit.h"
#include "textedit/kqtfile.h"
#include "textedit/pageprops.h"

#include <QMutexLocker>
#include <algorithm>
#include <array>

namespace {

// One combo row: the caption listed and the code stored when that row is chosen.
struct TCodeItem {
    const char *Caption;
    int32_t Code;
};

// Row order is combo order. Codes 0, 1, 18 and 19 are absent, so a stored 18 finds no row and
// shows as row 0, Auto.
constexpr std::array<TCodeItem, 17> MethodInTable{{
    {"Auto", 2}, {"Immediate", 3}, {"Slide", 4}, {"Cover", 5}, {"Roll", 6}, {"Interlaced Slide", 7},
    {"Interlaced Roll", 8}, {"Shutter", 9}, {"Jump", 10}, {"Snow", 11}, {"Random", 12}, {"Shoot", 13},
    {"Explode", 14}, {"Twinkle", 15}, {"Flash", 16}, {"PacMan", 17}, {"Wave", 20},
}};

// Codes such as 10, 11 or 13 are absent here, so IndexOfCode shows them as row 0, None.
constexpr std::array<TCodeItem, 13> MethodOutTable{{
    {"None", 0}, {"As method in", 1}, {"Auto", 2}, {"Immediate", 3}, {"Slide", 4}, {"Cover", 5}, {"Roll", 6},
    {"Interlaced Slide", 7}, {"Interlaced Roll", 8}, {"Shutter", 9}, {"Random", 12}, {"Explode", 14},
    {"PacMan", 17},
}};

// Rows 2 and on show a positive pause below their limit.
struct TPauseRow {
    const char *Caption;
    int32_t Ms;
    int32_t Below;
};
// Below is the exclusive upper limit of the row's range. For example, 120 ms is under 150 and
// shows as "100 milliseconds", while 150 shows as "200 milliseconds". The last limit is INT32_MAX,
// so every positive pause finds a row.
constexpr std::array<TPauseRow, 18> PauseTable{{
    {"(no pause)", 0, 0},
    {"(stop)", -1, 0},
    {"100 milliseconds", 100, 150},
    {"200 milliseconds", 200, 250},
    {"300 milliseconds", 300, 400},
    {"500 milliseconds", 500, 750},
    {"1 second", 1000, 1500},
    {"2 seconds", 2000, 2500},
    {"3 seconds", 3000, 4000},
    {"5 seconds", 5000, 6500},
    {"8 seconds", 8000, 9000},
    {"10 seconds", 10000, 15000},
    {"20 seconds", 20000, 25000},
    {"30 seconds", 30000, 45000},
    {"1 minute", 60000, 180000},
    {"5 minutes", 300000, 450000},
    {"10 minutes", 600000, 1200000},
    {"30 minutes", 1800000, INT32_MAX},
}};

// Indexed by button minus 1.
constexpr std::array<uint8_t, 8> SpeedCodes{15, 9, 3, 1, 0, 2, 6, 14};

template <class Table>
QStringList Captions(const Table &table)
{
    QStringList items;
    for (const auto &row : table)
        items << QString::fromLatin1(row.Caption);
    return items;
}

template <class Table>
int32_t CodeAt(const Table &table, int index)
{
    // Clamping sends -1 to row 0 and 99 to the last row. It relies on the table not being empty.
    return table[size_t(std::clamp(index, 0, int(table.size()) - 1))].Code;
}

template <class Table>
int IndexOfCode(const Table &table, int32_t code)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].Code == code)
            return int(i);
    // An unknown code maps to row 0: Auto (2) for the enter table and None (0) for the exit table.
    return 0;
}

bool IsScrolling(const TRdfTask &task)
{
    return task.SourceKind == TRdfTask::skTextLeft || task.SourceKind == TRdfTask::skTextUp;
}

bool IsTextTask(const TRdfTask &task)
{
    // Every kind whose value lies from skTextPages to skTextUp counts as text, so this depends on
    // the order of those enumerators in TRdfTask.
    return task.SourceKind >= TRdfTask::skTextPages && task.SourceKind <= TRdfTask::skTextUp;
}

[[noreturn]] void CanNotOpen(const QString &name)
{
    // Raises the catalogue's "cannot open" message with the name filled in; it never returns.
    throw Exception(FormatCatalogue(LoadResString(SCanNotOpenDoesNot), {name}));
}

// The running size of each page of a task's carried text, read as the task
// of that source kind shows it.
std::vector<int32_t> ReadTextPages(TRdfSources &sources, const TRdfTask &task, uint16_t kind)
{
    // Only the two scrolling kinds ask for the rotated source, and only skTextUp passes direction
    // 1.
    const bool rotate = kind == TRdfTask::skTextLeft || kind == TRdfTask::skTextUp;
    const bool up = kind == TRdfTask::skTextUp;
    // The lock is held for the whole read, including loading and measuring the pages.
    QMutexLocker locker(&sources.Lock());
    QString path;
    sources.GetSourcePathEx(task.SourceName, rotate, path, up ? 1 : 0);
    // An empty path means the sources gave no file for the name, so the read stops here by
    // raising.
    if (path.isEmpty())
        CanNotOpen(task.SourceName);
    TKQEdit edit;
    edit.RunningDirection = up ? 1 : 0;
    LoadFromFile(edit, path);
    // The running gap is set before the pages are counted and measured, so the sizes are taken
    // with that gap in place.
    if (rotate) {
        SetRunningMode(edit, true);
        if (up)
            SetRunningHeight(edit, GapPixels(task, true));
        else
            SetRunningWidth(edit, GapPixels(task, false));
    }
    std::vector<int32_t> sizes;
    const int pages = GetPageCount(edit);
    for (int i = 0; i < pages; ++i)
        sizes.push_back(up ? GetRunningPageHeight(edit, i) : GetRunningPageWidth(edit, i));
    return sizes;
}

// What a scrolling page plays: a slide in its direction, no exit, no pause.
void SetScrollingPage(TRdfFrame &frame, bool up, int32_t size)
{
    // Code 4 is Slide in MethodInTable. Direction 2 is used for up and 0 for left, and exit code 0
    // is None.
    frame.MethodIn.Effect = 4;
    frame.MethodIn.Direction = up ? 2 : 0;
    frame.MethodOut.Effect = 0;
    frame.Pause = 0;
    if (up)
        frame.Height = size;
    else
        frame.Width = size;
}

std::unique_ptr<TRdfFrame> NewFrame(uint16_t kind, int index)
{
    auto frame = std::make_unique<TRdfFrame>();
    frame->FrameKind = kind;
    frame->Index = uint16_t(index);
    return frame;
}

void Include(TRdfDocument &document, const TRdfTask &task, bool rotate, uint8_t direction)
{
    TRdfSources &sources = document.Sources();
    QMutexLocker locker(&sources.Lock());
    // A negative result from IncludeSourceEx means the source could not be included, and that
    // raises.
    if (sources.IncludeSourceEx(task.SourceName, rotate, direction) < 0)
        CanNotOpen(task.SourceName);
}

// What the file keeps of a frame that follows its source. The height of a
// page scrolling up is not kept: every load works it out again, which is no
// edit.
struct TFrameState {
    uint16_t FrameKind, Index;
    uint8_t InEffect, InDirection, OutEffect;
    int32_t Pause, Width;
    bool operator==(const TFrameState &) const = default;
};

TFrameState StateOf(const TRdfFrame &f)
{
    // Height is left out, so a new height given by SetScrollingPage alone does not count as a
    // change.
    return {f.FrameKind, f.Index, f.MethodIn.Effect, f.MethodIn.Direction, f.MethodOut.Effect, f.Pause, f.Width};
}

// Cuts the task's frames to count and makes frame i of every index through
// set, adding the frames that are missing. True when anything changed.
template <class Set>
bool FollowFrames(TRdfDocument &document, TRdfNode *taskNode, int count, uint16_t kind, Set set)
{
    // Example: with 5 children and count 3, children from 3 on are removed. With 2 children and
    // count 4, children 0 and 1 are updated in place, and frames 2 and 3 are built and appended in
    // one AppendFrames call.
    bool changed = false;
    if (taskNode->Count() > count) {
        document.RemoveChildren(taskNode, count);
        changed = true;
    }
    const int kept = taskNode->Count();
    std::vector<std::unique_ptr<TRdfFrame>> added;
    for (int i = 0; i < count; ++i) {
        if (i < kept) {
            TRdfFrame *frame = taskNode->Child(i)->Frame();
            // A child without a frame keeps its place at index i and is neither filled nor
            // replaced.
            if (!frame)
                continue;
            const TFrameState before = StateOf(*frame);
            frame->FrameKind = kind;
            frame->Index = uint16_t(i);
            set(*frame, i);
            // Only the fields of TFrameState are compared, so changes that set makes elsewhere go
            // unreported.
            changed = changed || !(StateOf(*frame) == before);
        } else {
            added.push_back(NewFrame(kind, i));
            set(*added.back(), i);
        }
    }
    if (!added.empty()) {
        document.AppendFrames(taskNode, std::move(added));
        changed = true;
    }
    return changed;
}

} // namespace

// ---- Code tables ----------------------------------------------------------------

QStringList ScheduleItems()
{
    // The row index is the stored schedule type that ScheduleEnables reads.
    return {QStringLiteral("Run always"),     QStringLiteral("Run every year"),
            QStringLiteral("Run every month"), QStringLiteral("Run every day"),
            QStringLiteral("Run every hour"),  QStringLiteral("Run on given date and time"),
            QStringLiteral("Run on given time in given days")};
}

QStringList MethodInItems() { return Captions(MethodInTable); }
uint8_t MethodInCode(int index) { return uint8_t(CodeAt(MethodInTable, index)); }
int MethodInIndex(uint8_t code) { return IndexOfCode(MethodInTable, code); }

QStringList MethodOutItems() { return Captions(MethodOutTable); }
uint8_t MethodOutCode(int index) { return uint8_t(CodeAt(MethodOutTable, index)); }
int MethodOutIndex(uint8_t code) { return IndexOfCode(MethodOutTable, code); }

QStringList PauseItems() { return Captions(PauseTable); }

int32_t PauseMs(int index)
{
    // Clamped like CodeAt: a negative index gives "(no pause)" and a large one "30 minutes".
    return PauseTable[size_t(std::clamp(index, 0, int(PauseTable.size()) - 1))].Ms;
}

// Example: 1200 ms fails every limit up to 1000's row, then is under 1500 at row 6, "1 second".
// Zero and negative pauses never reach the loop.
int PauseIndex(int32_t ms)
{
    if (ms == 0)
        return 0;
    if (ms < 0)
        return 1;
    for (size_t i = 2; i < PauseTable.size(); ++i)
        if (ms < PauseTable[i].Below)
            return int(i);
    return int(PauseTable.size()) - 1;
}

uint8_t SpeedCode(int button)
{
    // The button is clamped to 1..8 first. For example, button 3 stores code 3.
    return SpeedCodes[size_t(std::clamp(button, 1, 8) - 1)];
}

int SpeedButton(uint8_t code)
{
    // Each code presses the nearest button, so SpeedCode(SpeedButton(c)) returns c for each of the
    // eight stored codes. For example, 5, 7 and 9 all press button 2, which stores 9. Code 0 and
    // any code above 15 press button 5.
    switch (code) {
    case 1: return 4;
    case 2: case 4: return 6;
    case 3: return 3;
    case 5: case 7: case 9: return 2;
    case 6: case 8: case 10: return 7;
    case 11: case 13: case 15: return 1;
    case 12: case 14: return 8;
    default: return 5;
    }
}

int DirectionButton(uint8_t direction)
{
    // Directions 1..5 pass as they are; 0 and anything above 5 give button 0.
    return direction >= 1 && direction <= 5 ? direction : 0;
}

bool EffectHasSpeed(uint8_t effect)
{
    // 0, 1 and 3 are None, As method in and Immediate in the code tables.
    return effect != 0 && effect != 1 && effect != 3;
}

bool EffectHasDirection(uint8_t effect)
{
    return effect >= 4 && effect <= 6;
}

// ---- Number edits -------------------------------------------------------------------

TNumberRange NumberRange(TNumberField field)
{
    switch (field) {
    // The fields are Min, Max, Digits and Default. With Digits 0, screen sizes are shown without
    // padding.
    case TNumberField::ScreenWidth: return {1, RdfMaxScreenWidth, 0, 128};
    case TNumberField::ScreenHeight: return {1, RdfMaxScreenHeight, 0, 32};
    case TNumberField::StartYear: return {2000, 2099, 4, 2000};
    case TNumberField::EndYear: return {2000, 2099, 4, 2099};
    case TNumberField::StartMonth: return {1, 12, 2, 1};
    case TNumberField::EndMonth: return {1, 12, 2, 12};
    case TNumberField::StartDay: return {1, 31, 2, 1};
    case TNumberField::EndDay: return {1, 31, 2, 31};
    case TNumberField::StartHour: return {0, 23, 2, 0};
    case TNumberField::EndHour: return {0, 23, 2, 23};
    case TNumberField::StartMinute: return {0, 59, 2, 0};
    case TNumberField::EndMinute: return {0, 59, 2, 59};
    }
    // Reached only for a value outside the enum.
    return {0, 0, 0, 0};
}

QString FormatNumber(TNumberField field, int32_t value)
{
    // Pads with zeros to the table's digits; for example, month 7 becomes "07".
    return QStringLiteral("%1").arg(value, NumberRange(field).Digits, 10, QLatin1Char('0'));
}

TNumberCheck CheckNumber(TNumberField field, const QString &text, bool leaving)
{
    const TNumberRange range = NumberRange(field);
    const QString trimmed = text.trimmed();
    bool ok = false;
    // Empty text or text that is not a number leaves ok false.
    const int value = trimmed.toInt(&ok);
    // The lower bound waits until the edit is left, and then only for the
    // screen size, which later code divides by.
    const bool screen = field == TNumberField::ScreenWidth || field == TNumberField::ScreenHeight;
    // While typing, any value from 0 to Max passes. For example, "20" in a year edit is stored as
    // 20 until more digits follow.
    const int32_t low = leaving && screen ? range.Min : 0;
    TNumberCheck check;
    if (ok && value >= low && value <= range.Max) {
        check.Value = value;
        return check;
    }
    // Empty text falls back to Default silently: Refused stays false and no message is set.
    check.Value = range.Default;
    if (!trimmed.isEmpty()) {
        check.Refused = true;
        check.Message = FormatCatalogue(LoadResString(SPleaseInputInteger),
                                        {QString::number(range.Min), QString::number(range.Max)});
        check.Text = FormatNumber(field, range.Default);
    }
    return check;
}

namespace {
// Screen fields also reach the default branch and so select EndTime.
uint32_t &DateTimeOf(TRdfTask &task, TNumberField field)
{
    switch (field) {
    case TNumberField::StartYear: case TNumberField::StartMonth: case TNumberField::StartDay:
        return task.StartDate;
    case TNumberField::EndYear: case TNumberField::EndMonth: case TNumberField::EndDay:
        return task.EndDate;
    case TNumberField::StartHour: case TNumberField::StartMinute:
        return task.StartTime;
    default:
        return task.EndTime;
    }
}

// Bit position and width of the field within its packed date or time.
std::pair<int, uint32_t> FieldBits(TNumberField field)
{
    // Dates pack as year << 16 | month << 8 | day, and times as hour << 16 | minute << 8 with the
    // low byte left over. For example, 13:45 is held as 13 << 16 | 45 << 8.
    switch (field) {
    case TNumberField::StartYear: case TNumberField::EndYear: return {16, 0xFFFF};
    case TNumberField::StartMonth: case TNumberField::EndMonth: return {8, 0xFF};
    case TNumberField::StartDay: case TNumberField::EndDay: return {0, 0xFF};
    case TNumberField::StartHour: case TNumberField::EndHour: return {16, 0xFF};
    default: return {8, 0xFF};
    }
}
}

int32_t TaskFieldValue(const TRdfTask &task, TNumberField field)
{
    const auto [shift, mask] = FieldBits(field);
    // The const_cast only lets the read share DateTimeOf; the packed value is not written here.
    return int32_t((DateTimeOf(const_cast<TRdfTask &>(task), field) >> shift) & mask);
}

void SetTaskFieldValue(TRdfTask &task, TNumberField field, int32_t value)
{
    const auto [shift, mask] = FieldBits(field);
    uint32_t &packed = DateTimeOf(task, field);
    // Clears the field's bits, then puts in the value cut to the mask. A year above 65535 keeps
    // only its low 16 bits, and the other fields of the packed value are untouched.
    packed = (packed & ~(mask << shift)) | ((uint32_t(value) & mask) << shift);
}

const std::vector<TNumberField> &ScheduleFields()
{
    static const std::vector<TNumberField> fields = {
        TNumberField::StartYear, TNumberField::StartMonth, TNumberField::StartDay, TNumberField::StartHour,
        TNumberField::StartMinute, TNumberField::EndYear, TNumberField::EndMonth, TNumberField::EndDay,
        TNumberField::EndHour, TNumberField::EndMinute,
    };
    return fields;
}

bool ScheduleEnables(uint8_t scheduleType, TNumberField field)
{
    const bool year = field == TNumberField::StartYear || field == TNumberField::EndYear;
    const bool month = field == TNumberField::StartMonth || field == TNumberField::EndMonth;
    const bool day = field == TNumberField::StartDay || field == TNumberField::EndDay;
    const bool hour = field == TNumberField::StartHour || field == TNumberField::EndHour;
    const bool minute = field == TNumberField::StartMinute || field == TNumberField::EndMinute;
    // Example: type 3 (every day) enables only hour and minute. Types 5, 6 and any higher value
    // enable every field.
    switch (scheduleType) {
    case 0: return false;
    case 1: return month || day || hour || minute;
    case 2: return day || hour || minute;
    case 3: return hour || minute;
    case 4: return minute;
    default: return year || month || day || hour || minute;
    }
}

// ---- Frame page -------------------------------------------------------------------

TFrameControls FrameControls(const TRdfTask &task, const TRdfFrame &frame)
{
    TFrameControls c;
    const bool scrolling = IsScrolling(task);
    // GIF frames and scrolling pages get no effect or pause combos, because SyncSources and
    // SetScrollingPage write those values.
    c.Combos = frame.FrameKind != TRdfFrame::fkGifFrame && !scrolling;
    c.RotateEnabled = IsTextTask(task);
    c.RotateChecked = scrolling;
    c.InSpeed = EffectHasSpeed(frame.MethodIn.Effect);
    c.InDirection = EffectHasDirection(frame.MethodIn.Effect) && !scrolling;
    c.OutSpeed = EffectHasSpeed(frame.MethodOut.Effect);
    c.OutDirection = EffectHasDirection(frame.MethodOut.Effect) && !scrolling;
    return c;
}

bool NormaliseFrameCodes(const TRdfTask &task, TRdfFrame &frame)
{
    const uint8_t in = frame.MethodIn.Effect;
    const uint8_t out = frame.MethodOut.Effect;
    // Round trip through the table: code 18 becomes index 0, which stores 2 (Auto).
    frame.MethodIn.Effect = MethodInCode(MethodInIndex(in));
    if (task.SourceKind == TRdfTask::skTextLeft)
        frame.MethodOut.Effect = 0;
    frame.MethodOut.Effect = MethodOutCode(MethodOutIndex(frame.MethodOut.Effect));
    // Compared with the codes read on entry, so a forced exit also counts as a change.
    return frame.MethodIn.Effect != in || frame.MethodOut.Effect != out;
}

void DuplicateFrameSettings(TRdfDocument &document, const TRdfFrame &source, const std::vector<TRdfFrame *> &targets,
                            bool methodIn, bool methodOut, bool pause)
{
    for (TRdfFrame *frame : targets) {
        // Null targets and the source itself are skipped.
        if (!frame || frame == &source)
            continue;
        if (methodIn)
            frame->MethodIn.Assign(source.MethodIn);
        if (methodOut)
            frame->MethodOut.Assign(source.MethodOut);
        if (pause)
            frame->Pause = source.Pause;
    }
    // Called once even when targets is empty or no part was chosen.
    document.Edited();
}

// ---- Gap ----------------------------------------------------------------------------

int32_t GapPixels(const TRdfTask &task, bool up)
{
    const int32_t gap = up ? task.GapHeight : task.GapWidth;
    const int32_t unit = up ? task.GapHeightUnit : task.GapWidthUnit;
    // A non-zero unit means the gap is already in pixels.
    if (unit != 0)
        return gap;
    // Unit 0 is a percentage of the task's size. For example, 25 on a width of 128 gives 32. The
    // int64 product keeps gap times size from overflowing.
    return int32_t(int64_t(gap) * (up ? task.Height : task.Width) / 100);
}

int32_t ConvertGap(int32_t value, int32_t size, bool toPixels)
{
    if (toPixels)
        return int32_t(std::max<int64_t>(1, int64_t(value) * size / 100));
    if (size <= 0)
        return 100;
    // Example: 200 pixels of 128 gives 156, which clamps to 100. A size of 0 or less gives 100
    // before any division.
    return int32_t(std::clamp<int64_t>(int64_t(value) * 100 / size, 1, 100));
}

// ---- Frames from the carried files ----------------------------------------------------

void RebuildTextFrames(TRdfDocument &document, TRdfNode *taskNode, bool scrolling)
{
    TRdfTask *task = taskNode ? taskNode->Task() : nullptr;
    // A null node, a node that is not a task, or a task that is not text is left alone without
    // raising.
    if (!task || taskNode->Kind() != rokTask || !IsTextTask(*task))
        return;
    // Only RotateDir 1 is up; every other value scrolls left.
    const bool up = task->RotateDir == 1;
    // Everything is read before a frame goes: a file that cannot be read
    // leaves the task as it was.
    if (scrolling) {
        const uint16_t kind = up ? TRdfTask::skTextUp : TRdfTask::skTextLeft;
        // Include and ReadTextPages can both raise, and both run before anything is removed.
        Include(document, *task, true, up ? 1 : 0);
        const std::vector<int32_t> sizes = ReadTextPages(document.Sources(), *task, kind);
        // Effects are saved only when leaving pages mode. A task that is already scrolling keeps
        // its earlier Frames list.
        if (task->SourceKind == TRdfTask::skTextPages) {
            // The pages' own effects come back when scrolling is turned off.
            task->Frames.Clear();
            for (int i = 0; i < taskNode->Count(); ++i)
                if (const TRdfFrame *frame = taskNode->Child(i)->Frame()) {
                    auto kept = std::make_unique<TRdfFrame>();
                    kept->AssignEffects(*frame);
                    // Saved copies have no exit effect.
                    kept->MethodOut.Effect = 0;
                    task->Frames.Add(std::move(kept));
                }
        }
        document.RemoveChildren(taskNode, 0);
        task->RotateDir = up ? 1 : 0;
        task->SourceKind = kind;
        for (size_t i = 0; i < sizes.size(); ++i) {
            auto frame = NewFrame(TRdfFrame::fkTextPage, int(i));
            SetScrollingPage(*frame, up, sizes[i]);
            document.AddFrameNode(taskNode, std::move(frame));
        }
    } else {
        Include(document, *task, false, 0);
        std::vector<int32_t> sizes;
        // When saved effects exist, their count sets the number of frames and the file's pages are
        // not read.
        if (task->Frames.Count() == 0)
            sizes = ReadTextPages(document.Sources(), *task, TRdfTask::skTextPages);
        document.RemoveChildren(taskNode, 0);
        task->SourceKind = TRdfTask::skTextPages;
        if (task->Frames.Count() > 0) {
            for (int i = 0; i < task->Frames.Count(); ++i) {
                auto frame = NewFrame(TRdfFrame::fkTextPage, i);
                frame->AssignEffects(*task->Frames.Items(i));
                document.AddFrameNode(taskNode, std::move(frame));
            }
            // Cleared after the frames are built from it, so the list holds effects only while the
            // task scrolls.
            task->Frames.Clear();
        } else {
            for (size_t i = 0; i < sizes.size(); ++i)
                document.AddFrameNode(taskNode, NewFrame(TRdfFrame::fkTextPage, int(i)));
        }
    }
    document.Edited();
}

namespace {
// changed is set as soon as a task's frames changed, so that an error in a
// later task still leaves the document marked.
void SyncNode(TRdfDocument &document, TRdfNode *node, bool &changed)
{
    // Root and sequence nodes recurse into every child, and other node kinds are ignored.
    switch (node->Kind()) {
    case rokRoot:
    case rokSequence:
        for (int i = 0; i < node->Count(); ++i)
            SyncNode(document, node->Child(i), changed);
        break;
    case rokTask: {
        const TRdfTask &task = *node->Task();
        if (task.SourceKind == TRdfTask::skAnimation) {
            TRdfSources &sources = document.Sources();
            QMutexLocker locker(&sources.Lock());
            QString path;
            sources.GetSourcePath(task.SourceName, false, path);
            if (path.isEmpty())
                CanNotOpen(task.SourceName);
            TGif89a gif;
            gif.LoadFrameListFile(path, task.SourceName);
            // A GIF without frames is a damaged file, never a reason to
            // drop every frame.
            if (gif.FrameCount <= 0)
                throw EInvalidGraphic(task.SourceName);
            // Every frame's pause is overwritten with the GIF's delay for that frame.
            changed |= FollowFrames(document, node, gif.FrameCount, TRdfFrame::fkGifFrame,
                                   [&](TRdfFrame &frame, int i) { frame.Pause = gif.GetDelay(i); });
        } else if (IsTextTask(task)) {
            const std::vector<int32_t> sizes = ReadTextPages(document.Sources(), task, task.SourceKind);
            const bool scrolling = IsScrolling(task);
            const bool up = task.SourceKind == TRdfTask::skTextUp;
            // Page frames only get their kind and index. Scrolling pages also get the slide, the
            // pause and their size.
            changed |= FollowFrames(document, node, int(sizes.size()), TRdfFrame::fkTextPage,
                                   [&](TRdfFrame &frame, int i) {
                                       if (scrolling)
                                           SetScrollingPage(frame, up, sizes[size_t(i)]);
                                   });
        }
        break;
    }
    default:
        break;
    }
}
} // namespace

bool SyncSources(TRdfDocument &document, TRdfNode *node)
{
    bool changed = false;
    try {
        // A null node changes nothing and returns false.
        if (node)
            SyncNode(document, node, changed);
    } catch (...) {
        // Frames already changed before the error stay changed, so the document is marked edited
        // before the error goes on.
        if (changed)
            document.Edited();
        throw;
    }
    if (changed)
        document.Edited();
    return changed;
}
