/*
 * Keeps the text as a gap buffer of cells between two end sentinels: the gap is the caret, and
 * SelAnchor, a logical position or 0, is the other end of a selection. Logical positions count
 * cells as if there were no gap, so before the gap they equal physical ones. The primitives move
 * and grow the gap, step over it with NextCell and PrevCell, and report each edit through
 * NoteChange, which shortens the unchanged head and tail the layout reuses and drops stale format
 * marks. Format cells set font, colour, outline and outline colour for the text after them.
 * FindPrevFormat finds the value in force, and the caret and selection setters add format cells
 * and then drop those that change nothing.
 */
#include "textedit/kqedit.h"

#include "foundation/common.h"
#include "foundation/fontfactory.h"
#include "foundation/signcolor.h"
#include "platform/codepage.h"
#include "textedit/embedded.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <unordered_map>

// What GetCharMetrics gives for one character in one font, with and without
// outline, all flags at once; for one count of the installed fonts. On a
// turned sign, what GetRotatedCharMetrics gives. Either fills only the
// measures a request names.
class TCharMetricsCache {
public:
    // Looks the character up, measuring and storing it on a miss, then copies only the measures
    // the flags ask for into m; the other fields of m are left as they were.
    void Get(int flags, const QFont &font, QChar ch, bool outlined, TCellMetrics &m)
    {
        // A change in the installed fonts drops every entry of every font, since old measures may
        // name fonts that are gone.
        if (const int generation = FontsGeneration(); generation != Generation) {
            Clear();
            Generation = generation;
        }
        // The outline and rotation states are bits above the 16-bit character, so each combination
        // is its own hash entry.
        const uint32_t key = ch.unicode() | (outlined ? 0x10000u : 0) | (SignRotate ? 0x20000u : 0);
        TTable &table = TableOf(font);
        // The characters of the code page's first half in an array, the rest hashed.
        const bool small = ch.unicode() < 256 && !SignRotate;
        TEntry *found = nullptr;
        if (small) {
            // Outlined characters use the upper half of the 512 slots: 'A' (65) outlined is slot
            // 321.
            TEntry &slot = table.Small[ch.unicode() + (outlined ? 256u : 0u)];
            if (slot.Known)
                found = &slot;
        } else if (const auto it = table.Other.find(key); it != table.Other.end()) {
            found = &it->second;
        }
        if (!found) {
            // Count covers all fonts. Past 65536 new entries everything is dropped and the lookup
            // starts again on an empty cache, where it cannot overflow a second time.
            if (++Count > MaxEntries) {
                Clear();
                return Get(flags, font, ch, outlined, m);
            }
            TEntry entry;
            entry.Known = true;
            // Rotated characters always go to the hash, because small excludes them.
            if (SignRotate) {
                GetRotatedCharMetrics(cmABC | cmFontHeight, font, ch, entry.Full);
                entry.Advance = entry.Full.Width;
            } else {
                // Upright characters are measured twice: the advance alone, then ABC and heights
                // together.
                TCellMetrics advance;
                GetCharMetrics(cmWidth, font, ch, outlined, advance);
                entry.Advance = advance.Width;
                GetCharMetrics(cmABC | cmTextHeight | cmFontHeight, font, ch, outlined, entry.Full);
            }
            // The entry is copied in, and found points at the stored copy, not the local one.
            found = small ? &(table.Small[ch.unicode() + (outlined ? 256u : 0u)] = entry)
                          : &table.Other.emplace(key, entry).first->second;
        }
        const TEntry &e = *found;
        if (flags & cmWidth)
            m.Width = e.Advance;
        // When both cmWidth and cmABC are asked, Width ends up as the ABC width because it is
        // written second.
        if (flags & cmABC) {
            m.A = e.Full.A;
            m.B = e.Full.B;
            m.C = e.Full.C;
            m.Width = e.Full.Width;
        }
        if (flags & (cmTextHeight | cmFontHeight))
            m.Height = e.Full.Height;
        if (flags & cmFontHeight) {
            m.Ascent = e.Full.Ascent;
            m.Descent = e.Full.Descent;
        }
    }

private:
    // Known tells a filled array slot from an empty one; hash entries are always known.
    struct TEntry {
        bool Known = false;
        int32_t Advance = 0;
        TCellMetrics Full;
    };
    // 512 slots: 256 characters, each without and with outline.
    struct TTable {
        std::vector<TEntry> Small = std::vector<TEntry>(512);
        std::unordered_map<uint32_t, TEntry> Other;
    };
    static constexpr int MaxEntries = 1 << 16;

    // Last is reset because the deque that held its table is emptied.
    void Clear()
    {
        Fonts.clear();
        Last = nullptr;
        Count = 0;
    }

    TTable &TableOf(const QFont &font)
    {
        // The layout measures a run of cells in one font: the last font is
        // checked first, by its shared data.
        if (Last && font.isCopyOf(LastFont) && font.resolveMask() == LastFont.resolveMask())
            return *Last;
        // The slow path compares fonts by value. A match becomes Last, so the next call with a
        // copy of it takes the fast path.
        for (auto &[f, table] : Fonts) {
            if (f == font && f.resolveMask() == font.resolveMask()) {
                LastFont = font;
                Last = &table;
                return table;
            }
        }
        // An unseen font gets an empty table at the back, where deque insertion leaves earlier
        // tables in place.
        Fonts.emplace_back(font, TTable());
        LastFont = font;
        Last = &Fonts.back().second;
        return *Last;
    }

    std::deque<std::pair<QFont, TTable>> Fonts;  // a deque: Last stays valid
    QFont LastFont;
    TTable *Last = nullptr;
    int Count = 0;
    int Generation = FontsGeneration();
};

// Builds an empty document: one buffer step with sentinels at both ends, one paragraph format and
// one font, then a first layout so the editor always has one.
TKQEdit::TKQEdit(QObject *owner) : QObject(owner), FCharMetrics(std::make_unique<TCharMetricsCache>())
{
    KQColor.DefaultBack = 0;
    // Every object list is tagged with FileVersion.
    for (TKQObjectList *list : std::initializer_list<TKQObjectList *>{
             &FontList, &BitmapList, &TimeFormats, &TempFormats, &DecounterList, &ParaFormats,
             &TextColorList})
        list->Version = FileVersion;
    ParaFormats.AddNew();  // paragraph format 0 always exists

    // Cells[0] and Cells[Capacity - 1] are sentinels, and the gap fills everything between them,
    // so the text is empty and the caret is at logical 1.
    Capacity = GrowStep;
    Cells.assign(size_t(Capacity), 0);
    Cells[0] = kcEndSentinel;
    Cells[size_t(Capacity - 1)] = kcEndSentinel;
    GapStart = 1;
    GapEnd = Capacity - 1;
    // Font 0 is the caret font of a new document.
    FontList.AddNew();
    SelectedOutlineColor = 255;
    SelectedFont = FontList[0];
    NowFunc = DateTimeNow;
    UpdateLayout();
}

// Defined here, where TCharMetricsCache is complete, so the unique_ptr can destroy it.
TKQEdit::~TKQEdit() = default;

// ---- Buffer primitives -----------------------------------------------------

void TKQEdit::GrowGap()
{
    // Asks for one cell more than the gap holds, which always grows it by at least one step.
    GrowGapFor(GapEnd - GapStart + 1);
}

// Makes the gap at least count cells wide. For example, a gap of 3 and a request of 10 need 7 more
// cells, rounded up to whole GrowSteps.
void TKQEdit::GrowGapFor(qsizetype count)
{
    if (count <= GapEnd - GapStart)
        return;
    // Whole steps, all at once: the text after the gap moves only once.
    const qsizetype steps = (count - (GapEnd - GapStart) + GrowStep - 1) / GrowStep;
    // Positions are int32_t, so a buffer past its range is refused as an allocation failure before
    // anything changes.
    if (Capacity + steps * GrowStep > std::numeric_limits<int32_t>::max())
        throw std::bad_alloc();
    const int32_t grow = int32_t(steps * GrowStep);
    const int32_t oldCapacity = Capacity;
    Capacity += grow;
    Cells.resize(size_t(Capacity));
    // The text after the gap, with the closing sentinel, moves to the new end.
    std::memmove(&Cells[size_t(GapEnd + grow)], &Cells[size_t(GapEnd)],
                 size_t(oldCapacity - GapEnd) * sizeof(TKQCell));
    // The gap's start is unchanged; only its end moved with the text.
    GapEnd += grow;
}

// Moves the gap so that it starts before the cell that stood at physical p; the result is the
// number of cells that crossed the gap. A p inside the gap moves nothing.
int32_t TKQEdit::MoveGap(int32_t p)
{
    p = std::clamp(p, 1, Capacity - 1);  // never moves a sentinel into the gap
    // The cells [p, GapStart) move to the end of the gap, so the caret goes back n cells.
    if (p < GapStart) {
        const int32_t n = GapStart - p;
        std::memmove(&Cells[size_t(GapEnd - n)], &Cells[size_t(p)], size_t(n) * sizeof(TKQCell));
        GapEnd -= n;
        GapStart = p;
        return n;
    }
    // The cells [GapEnd, p) move to the front of the gap, and GapEnd lands on p.
    if (p > GapEnd) {
        const int32_t n = p - GapEnd;
        std::memmove(&Cells[size_t(GapStart)], &Cells[size_t(GapEnd)], size_t(n) * sizeof(TKQCell));
        GapStart += n;
        GapEnd = p;
        return n;
    }
    return 0;
}

// Reads the cell at p, jumping the gap, and advances past it. On the closing sentinel p stays put,
// so repeated calls keep returning the sentinel.
void TKQEdit::NextCell(int32_t &p, TKQCell &cell) const
{
    if (p == GapStart)
        p = GapEnd;
    cell = Cells[size_t(p)];
    if (cell != kcEndSentinel)
        ++p;
}

// The mirror of NextCell: reads the cell before p, and at the opening sentinel p stops at 1.
void TKQEdit::PrevCell(int32_t &p, TKQCell &cell) const
{
    if (p == GapEnd)
        p = GapStart;
    cell = Cells[size_t(p - 1)];
    if (cell != kcEndSentinel)
        --p;
}

// The value of the nearest cell of kind's kind before physical p, or 0 when there is none. Marked
// kinds scan back only to the last cached mark and take the rest from it; other kinds scan back to
// the start.
uint32_t TKQEdit::FindPrevFormat(int32_t p, TKQCell kind) const
{
    const uint32_t index = (kind >> 16) & 0xFF;
    const bool marked = (kind >> 24) == 0xFF && index > 0 && index < uint32_t(FormatMarkKinds);
    // The nearest mark at or before the cell before p, if any.
    const int32_t mark = marked ? (LogicalIndex(p) - 1) / FormatMarkStep : 0;
    if (mark > 0)
        BuildFormatMarks(mark);
    const int32_t stop = mark * FormatMarkStep + 1;  // logical: the first cell after the mark
    TKQCell cell;
    // With a step of 4 and p at logical 10, mark is 2 and stop is 9: only cell 9 is read, and
    // cells 1 to 8 come from mark 2.
    while (mark == 0 || LogicalIndex(p) > stop) {
        PrevCell(p, cell);
        if (cell == kcEndSentinel)
            return 0;
        if (CellKind(cell) == CellKind(kind))
            return CellValue(cell);
    }
    // FFormatMarks[mark - 1] holds the values after logical cell mark * FormatMarkStep.
    return FFormatMarks[size_t(mark - 1)][index];
}

// Extends the cached marks to count, resuming after the last valid one with its values, so a long
// document is scanned only once between edits.
void TKQEdit::BuildFormatMarks(int32_t count) const
{
    if (FFormatMarksValid >= count)
        return;
    FFormatMarks.resize(size_t(std::max<int32_t>(count, int32_t(FFormatMarks.size()))));
    TFormatMark values{};
    if (FFormatMarksValid > 0)
        values = FFormatMarks[size_t(FFormatMarksValid - 1)];
    int32_t l = FFormatMarksValid * FormatMarkStep + 1;  // logical
    int32_t p = PhysicalIndex(l);
    TKQCell cell;
    // Walks logical l alongside physical p; each cell at a multiple of the step closes a mark with
    // the values seen so far.
    for (; FFormatMarksValid < count; ++l) {
        NextCell(p, cell);
        if ((cell >> 24) == 0xFF) {
            const uint32_t index = (cell >> 16) & 0xFF;
            if (index > 0 && index < uint32_t(FormatMarkKinds))
                values[index] = CellValue(cell);
        }
        if (l % FormatMarkStep == 0)
            FFormatMarks[size_t(FFormatMarksValid++)] = values;
    }
}

// Inserts a cell before physical p without moving the gap: whichever side holds p shifts by one
// into the gap.
void TKQEdit::InsertCellAt(int32_t p, TKQCell cell)
{
    // Taken as logical first, because growing the gap moves the physical positions after it.
    const int32_t l = LogicalIndex(p);
    if (GapStart == GapEnd)
        GrowGap();
    // A logical position at or before the gap is also its physical one.
    if (l <= GapStart) {
        std::memmove(&Cells[size_t(l + 1)], &Cells[size_t(l)], size_t(GapStart - l) * sizeof(TKQCell));
        Cells[size_t(l)] = cell;
        ++GapStart;
    } else {
        const int32_t at = PhysicalIndex(l);
        std::memmove(&Cells[size_t(GapEnd - 1)], &Cells[size_t(GapEnd)], size_t(at - GapEnd) * sizeof(TKQCell));
        Cells[size_t(at - 1)] = cell;
        --GapEnd;
    }
    // Once the cell is inserted at logical l, the l - 1 cells before it and the TextLength() - l
    // after it are unchanged.
    NoteChange(l - 1, TextLength() - l);
    if (SelAnchor >= l)
        ++SelAnchor;
}

// Overwrites the cell at physical p in place; only that one cell counts as changed.
void TKQEdit::ReplaceCellAt(int32_t p, TKQCell cell)
{
    Cells[size_t(p)] = cell;
    const int32_t l = LogicalIndex(p);
    NoteChange(l - 1, TextLength() - l);
}

// Removes the cell at physical p, which must be outside the gap, by closing the side it is on
// toward the gap.
void TKQEdit::EraseCellAt(int32_t p)
{
    const int32_t l = LogicalIndex(p);
    if (p < GapStart) {
        std::memmove(&Cells[size_t(p)], &Cells[size_t(p + 1)], size_t(GapStart - p - 1) * sizeof(TKQCell));
        --GapStart;
    } else {
        std::memmove(&Cells[size_t(GapEnd + 1)], &Cells[size_t(GapEnd)], size_t(p - GapEnd) * sizeof(TKQCell));
        ++GapEnd;
    }
    // TextLength() has already dropped by one, so the unchanged tail is the cells after the old l.
    NoteChange(l - 1, TextLength() - l + 1);
    if (SelAnchor > l)
        --SelAnchor;
}

// Removes the cell at p < GapStart. Unlike EraseCellAt, it leaves SelAnchor as it is.
void TKQEdit::EraseBeforeGap(int32_t p)
{
    std::memmove(&Cells[size_t(p)], &Cells[size_t(p + 1)], size_t(GapStart - p - 1) * sizeof(TKQCell));
    --GapStart;
    NoteChange(p - 1, TextLength() - (p - 1));
}

// Removes the cell at p >= GapEnd: the cells between the gap and p shift right by one, and those
// after p stay where they are.
void TKQEdit::EraseAfterGap(int32_t p)
{
    std::memmove(&Cells[size_t(GapEnd + 1)], &Cells[size_t(GapEnd)], size_t(p - GapEnd) * sizeof(TKQCell));
    ++GapEnd;
    // The unchanged tail is the cells from p + 1 up to the closing sentinel at Capacity - 1.
    NoteChange(TextLength() - (Capacity - 2 - p), Capacity - 2 - p);
}

// Records that only the first sameHead and last sameTail cells are known unchanged. Each count
// only shrinks until the layout is rebuilt.
void TKQEdit::NoteChange(int32_t sameHead, int32_t sameTail)
{
    // A mark is valid only if all the cells it covers are in the unchanged head: with sameHead 9
    // and a step of 4, at most 2 marks stay.
    FFormatMarksValid = std::clamp(sameHead / FormatMarkStep, 0, FFormatMarksValid);
    FLayoutBasis.SameHead = std::min(FLayoutBasis.SameHead, sameHead);
    FLayoutBasis.SameTail = std::min(FLayoutBasis.SameTail, sameTail);
}

void TKQEdit::NoteGap()
{
    // What is written into the gap lies between the cells before it and
    // those after it.
    NoteChange(GapStart - 1, Capacity - 1 - GapEnd);
}

// Writes cell at the caret, so the caret ends after it.
void TKQEdit::PutInGap(TKQCell cell)
{
    if (GapStart == GapEnd)
        GrowGap();
    NoteGap();
    Cells[size_t(GapStart++)] = cell;
}

// ---- Insertion -------------------------------------------------------------

void TKQEdit::InsertChars(const QString &s)
{
    // Each UTF-16 unit becomes one cell, so a surrogate pair takes two.
    GrowGapFor(s.size());
    NoteGap();
    for (QChar u : s)
        Cells[size_t(GapStart++)] = u.unicode();
}

// For font and colour only, the run of format cells at the caret is cleaned first, so repeated
// changes do not pile up cells of one kind.
void TKQEdit::InsertFormatCell(TKQCell cell)
{
    const TKQCell kind = CellKind(cell);
    if (kind == kcFont || kind == kcColor) {
        // Only the run of format cells directly before the caret is cleaned.
        int32_t p = GapStart;
        TKQCell c;
        for (;;) {
            PrevCell(p, c);
            if (c == kcEndSentinel)
                break;
            if (CellKind(c) == kind)
                EraseBeforeGap(p);
            else if (IsVisibleOrBreak(c))
                break;
        }
        // And the first cell of its kind in the run directly after it, when
        // equal (a later one follows another value and still counts).
        p = GapEnd;
        for (;;) {
            NextCell(p, c);
            if (c == kcEndSentinel || IsVisibleOrBreak(c))
                break;
            if (CellKind(c) == kind) {
                if (c == cell)
                    EraseAfterGap(p - 1);
                break;
            }
        }
    }
    PutInGap(cell);
}

TKQAttrState TKQEdit::InsertCaretAttributes()
{
    // Writes the caret's five attributes at the caret and returns what the text after the caret
    // showed before, for RestoreAttributes.
    const int f = FontList.FindOrAdd(SelectedFont);
    TKQAttrState state;
    // Read before the cells go in, so the state is the old one.
    GetStateAt(GapEnd, state);  // what the text after the caret shows
    InsertFormatCell(kcFont | TKQCell(f));
    // A custom colour is stored by its index in TextColorList, in 15 bits under the custom flag.
    InsertFormatCell(SelectedColor == CustomColorCode
                         ? kcColor | kcCustomColor | (TKQCell(CustomColorIndex) & 0x7FFF)
                         : kcColor | (TKQCell(SelectedColor) & 0xFFFF));
    InsertFormatCell(kcOutline | SelectedOutline);
    // A 24-bit outline colour is split in two cells: 0x123456 becomes low 0x3456 and high 0x12.
    InsertFormatCell(kcOutlineColorLo | (TKQCell(SelectedOutlineColor) & 0xFFFF));
    InsertFormatCell(kcOutlineColorHi | ((TKQCell(SelectedOutlineColor) >> 16) & 0xFF));
    return state;
}

void TKQEdit::InsertStyledText(const QString &s)
{
    // The inserted text gets the caret's look, then the old attributes go back in so the text
    // after it keeps its own.
    const TKQAttrState state = InsertCaretAttributes();
    InsertChars(s);
    RestoreAttributes(state);
}

void TKQEdit::InsertStyledCell(TKQCell cell)
{
    const TKQAttrState state = InsertCaretAttributes();
    PutInGap(cell);
    RestoreAttributes(state);
}

void TKQEdit::RestoreAttributes(const TKQAttrState &state)
{
    // Each attribute goes in and is cleaned at once, so one that already matches leaves no cell.
    InsertFormatCell(kcFont | (TKQCell(state.Font) & 0xFFFF));
    RemoveRedundantFormat();
    InsertFormatCell(kcColor | (TKQCell(state.Color) & 0xFFFF));
    RemoveRedundantFormat();
    InsertFormatCell(kcOutline | state.Outline);
    RemoveRedundantFormat();
    // Both halves go in before one clean-up, and that clean-up starts from the high half just
    // before the caret.
    InsertFormatCell(kcOutlineColorLo | (TKQCell(state.OutlineColor) & 0xFFFF));
    InsertFormatCell(kcOutlineColorHi | ((TKQCell(state.OutlineColor) >> 16) & 0xFF));
    RemoveRedundantFormat();
}

bool TKQEdit::RemoveRedundantFormat()
{
    // Looks at the cell just before the caret and drops it, or the others it overrides, and then
    // drops cells after the caret that repeat what is in force. Result: whether that cell was a
    // format cell, whether or not it went.
    const TKQCell c = Cells[size_t(GapStart - 1)];
    bool result = false;
    if (c != kcEndSentinel && !IsVisibleOrBreak(c)) {
        result = IsFormatCell(c);
        const TKQCell kind = CellKind(c);
        // It equals the value already in force before it, so it falls back into the gap.
        if (CellValue(c) == FindPrevFormat(GapStart - 1, kind)) {
            --GapStart;  // changes nothing
            NoteGap();
        } else {
            // Other cells of its kind in the run before it are overridden by it.
            int32_t p = GapStart - 1;
            TKQCell cell;
            for (;;) {
                PrevCell(p, cell);
                if (cell == kcEndSentinel || IsVisibleOrBreak(cell))
                    break;
                if (CellKind(cell) == kind)
                    EraseBeforeGap(p);
            }
            // A cell of its kind after the caret, before the next line cell, overrides it.
            p = GapEnd;
            for (;;) {
                NextCell(p, cell);
                if (cell == kcEndSentinel)
                    break;  // it stays, the caret after it
                if (IsVisibleOrBreak(cell)) {
                    // When the next line cell comes before any cell of its kind, the cell crosses
                    // the gap and leads the text after the caret.
                    MoveGap(GapStart - 1);  // it applies to the text after the caret
                    break;
                }
                if (CellKind(cell) == kind) {
                    --GapStart;
                    NoteGap();
                    break;
                }
            }
        }
    }
    // Cells after the caret that repeat what is in force where they stand:
    // the value before the caret, or of the cell of their kind before them
    // in the run.
    TKQAttrState state;
    // GetStateBefore stops at the last line cell before the caret and gives the attributes in
    // force there.
    GetStateBefore(GapStart, state);
    TKQCell inForce[] = {
        kcFont | (TKQCell(state.Font) & 0xFFFF),
        kcColor | (TKQCell(state.Color) & 0xFFFF),
        kcOutline | state.Outline,
        kcOutlineColorLo | (TKQCell(state.OutlineColor) & 0xFFFF),
        kcOutlineColorHi | ((TKQCell(state.OutlineColor) >> 16) & 0xFF),
    };
    int32_t p = GapEnd;
    TKQCell cell;
    for (;;) {
        NextCell(p, cell);
        if (cell == kcEndSentinel || IsVisibleOrBreak(cell))
            break;
        for (TKQCell &current : inForce) {
            if (CellKind(current) != CellKind(cell))
                continue;
            // A repeat is erased; a new value becomes what is in force for the rest of the run.
            if (current == cell)
                EraseAfterGap(p - 1);
            else
                current = cell;
            break;
        }
    }
    return result;
}

TKQRange TKQEdit::SelectedRange() const
{
    // The selection as a pair of logical positions, low first, within 1 and TextLength() + 1.
    // Without an anchor both ends are the caret.
    const int32_t anchor = SelAnchor == 0 ? GapStart : SelAnchor;
    const int32_t end = TextLength() + 1;
    return {std::clamp(std::min(anchor, GapStart), 1, end), std::clamp(std::max(anchor, GapStart), 1, end)};
}

void TKQEdit::DeleteSelection()
{
    // Without an anchor there is nothing to delete, not even at the caret.
    if (SelAnchor == 0)
        return;
    const auto [lo, hi] = SelectedRange();
    SelAnchor = 0;
    TKQAttrState state;
    // The attributes of the text after the selection are read before the cells go, since the
    // selection may hold format cells that set them.
    GetStateAt(PhysicalIndex(hi), state);
    MoveGap(PhysicalIndex(lo));
    // With the gap at lo, the selected cells are the first hi - lo after it; widening the gap over
    // them drops them.
    GapEnd += hi - lo;  // the selected cells are dropped
    NoteGap();
    RestoreAttributes(state);
}

void TKQEdit::ApplyFormatToSelection(TKQCell cell)
{
    // Sets one attribute over the selection: the value changes at the start, and the old value
    // comes back at the end, so the text after it keeps its look. The selection and its direction
    // are restored around the result.
    if (CellKind(cell) == kcColor && CellValue(cell) == TKQCell(CustomColorCode))
        cell = kcColor | kcCustomColor | (TKQCell(CustomColorIndex) & 0x7FFF);
    if (SelAnchor == 0) {
        InsertFormatCell(cell);
        return;
    }
    const TKQCell kind = CellKind(cell);
    // The caret after the anchor means it was at the end of the selection.
    const bool caretAtEnd = GapStart > SelAnchor;
    auto [lo, hi] = SelectedRange();
    SelAnchor = 0;
    // With the gap at hi, the whole range is before it, where physical positions equal logical
    // ones.
    MoveGap(PhysicalIndex(hi));
    const uint32_t before = FindPrevFormat(lo, kind);  // lo < GapStart: physical = logical

    // Every cell of the kind inside the range goes; the last one is in force at the end.
    bool found = false;
    uint32_t atEnd = before;
    // Scanned from the end, so the first cell found is the last one in the range.
    for (int32_t p = GapStart - 1; p >= lo; --p)
        if (CellKind(Cells[size_t(p)]) == kind) {
            if (!found) {
                atEnd = CellValue(Cells[size_t(p)]);
                found = true;
            }
            EraseBeforeGap(p);
        }
    // The text after the range stays where it is, counted from the end.
    const int32_t after = TextLength() - GapStart + 1;

    // A new cell at lo is only needed when the value in force there differs.
    if (before != CellValue(cell)) {
        // Inserting at lo drops the cells of its kind in the run of format
        // cells before lo: the selection then starts that much earlier.
        int32_t dropped = 0;
        // Counts the cells of this kind in the format run before lo, which the insertion cleans
        // away.
        for (int32_t p = lo - 1; p >= 1 && !IsVisibleOrBreak(Cells[size_t(p)]); --p)
            dropped += CellKind(Cells[size_t(p)]) == kind;
        MoveGap(lo);
        InsertFormatCell(cell);
        RemoveRedundantFormat();
        lo -= dropped;
    }
    // The range's end is found from the untouched text after it: with 10 cells after and a length
    // of 21, it is logical 12.
    MoveGap(PhysicalIndex(std::max(lo, TextLength() + 1 - after)));
    InsertFormatCell(kind | atEnd);
    RemoveRedundantFormat();

    const int32_t end = GapStart;
    // The selection goes back the way it was, between the new start and end.
    if (caretAtEnd) {
        SelAnchor = lo;
    } else {
        SelAnchor = end;
        MoveGap(lo);
    }
}

void TKQEdit::SetFormatAtCaret(TKQCell cell)
{
    // Sets one attribute at the caret with no selection: cells of that kind in the format runs on
    // both sides of the caret go, and one new cell goes in only if the value then in force
    // differs.
    const TKQCell kind = CellKind(cell);
    // The next line cell keeps the attribute to itself: the text after it
    // keeps the value it had, so the change (and its undo) reaches the same
    // cells whatever redundant format cells other edits left behind.
    const auto nextLineCell = [&] {
        int32_t p = GapEnd;
        TKQCell c;
        do
            NextCell(p, c);
        while (c != kcEndSentinel && !IsVisibleOrBreak(c));
        return c == kcEndSentinel ? -1 : p - 1;
    };
    const auto runSets = [&](int32_t p) {  // the run of format cells from p sets kind
        TKQCell c;
        for (;;) {
            NextCell(p, c);
            if (c == kcEndSentinel || IsVisibleOrBreak(c))
                return false;
            if (CellKind(c) == kind)
                return true;
        }
    };
    const int32_t line = nextLineCell();
    // bound: a next line cell exists and nothing of the kind follows it, so its value also reaches
    // the text after it.
    const bool bound = line >= 0 && !runSets(line + 1);
    // The value the next line cell shows before the edit.
    const uint32_t after = line >= 0 ? FindPrevFormat(line, kind) : 0;

    // Cells of the kind in the run before the caret go first.
    int32_t p = GapStart;
    TKQCell c;
    for (;;) {
        PrevCell(p, c);
        if (c == kcEndSentinel || IsVisibleOrBreak(c))
            break;
        if (CellKind(c) == kind)
            EraseBeforeGap(p);
    }
    p = GapEnd;
    for (;;) {
        NextCell(p, c);
        if (c == kcEndSentinel || IsVisibleOrBreak(c))
            break;
        if (CellKind(c) == kind)
            EraseAfterGap(p - 1);
    }
    // A cell after the next line cell brings the old value back for the text beyond it.
    if (bound && after != CellValue(cell)) {
        const int32_t caret = GapStart;
        // The next line cell is looked up again after the erasures.
        MoveGap(nextLineCell() + 1);
        PutInGap(kind | after);
        MoveGap(PhysicalIndex(caret));
    }
    // No cell is needed when the erasures already left the wanted value in force.
    if (FindPrevFormat(GapStart, kind) == CellValue(cell))
        return;
    PutInGap(cell);
}

// A copy of the caret's attributes; Restore writes them back to the editor.
TKQCaretAttributes::TKQCaretAttributes(const TKQEdit &e)
    : Font(e.SelectedFont), Color(e.SelectedColor), ColorIndex(e.CustomColorIndex), Fore(e.CustomForeColor),
      Back(e.CustomBackColor), Outline(e.SelectedOutline), OutlineColor(e.SelectedOutlineColor)
{
}

void TKQCaretAttributes::Restore(TKQEdit &e) const
{
    e.SelectedFont = Font;
    e.SelectedColor = Color;
    e.CustomColorIndex = ColorIndex;
    e.CustomForeColor = Fore;
    e.CustomBackColor = Back;
    e.SelectedOutline = Outline;
    e.SelectedOutlineColor = OutlineColor;
}

// ---- Attribute queries -----------------------------------------------------

namespace {

// The state of cell with the attributes in force before p.
void FillState(const TKQEdit &edit, int32_t p, TKQCell cell, TKQAttrState &state)
{
    // state.Cell is the given cell; every attribute is the value in force before physical p.
    state.Cell = cell;
    state.Font = int32_t(edit.FindPrevFormat(p, kcFont));
    state.Color = int32_t(edit.FindPrevFormat(p, kcColor));
    state.Outline = uint8_t(edit.FindPrevFormat(p, kcOutline));
    // The outline colour is put back together from its two halves.
    state.OutlineColor = int32_t(edit.FindPrevFormat(p, kcOutlineColorLo) |
                                 ((edit.FindPrevFormat(p, kcOutlineColorHi) & 0xFF) << 16));
}

} // namespace

// Walks forward from physical p over format cells to the first line cell and returns its physical
// position, or the closing sentinel's. The state holds that cell and the attributes in force
// before it.
int32_t TKQEdit::GetStateAt(int32_t p, TKQAttrState &state) const
{
    TKQCell cell;
    for (;;) {
        // Taken before NextCell, which jumps the gap, so a line cell right after the gap is
        // reported at GapEnd.
        const int32_t at = p == GapStart ? GapEnd : p;
        NextCell(p, cell);
        if (cell == kcEndSentinel)
            break;
        if (IsVisibleOrBreak(cell)) {
            p = at;
            break;
        }
    }
    FillState(*this, p, cell, state);
    return p;
}

// Walks back from physical p over format cells to the nearest line cell, or to 1 at the start. The
// state holds that cell and the attributes in force before it.
int32_t TKQEdit::GetStateBefore(int32_t p, TKQAttrState &state) const
{
    TKQCell cell;
    for (;;) {
        PrevCell(p, cell);
        if (cell == kcEndSentinel || IsVisibleOrBreak(cell))
            break;
    }
    FillState(*this, p, cell, state);
    return p;
}

// The number of line cells between logical a and b, counted in [min, max), and negative when a <
// b: 2 line cells from 3 to 7 give -2.
int32_t TKQEdit::CountVisibleBetween(int32_t a, int32_t b) const
{
    if (a == b)
        return 0;
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    int32_t p = PhysicalIndex(lo);
    int32_t count = 0;
    TKQCell cell;
    while (LogicalIndex(p) < hi) {
        NextCell(p, cell);
        if (cell == kcEndSentinel)
            break;
        if (IsVisibleOrBreak(cell))
            ++count;
    }
    return a < b ? -count : count;
}

// Physical position n line cells away. Forward, it counts from the first line cell at or after p,
// so n = 1 gives the next line cell after that one. Backward, it gives the |n|th line cell before
// p. Running off either end gives that end; n = 0 gives p.
int32_t TKQEdit::MoveByVisible(int32_t p, int32_t n) const
{
    TKQCell cell;
    if (n > 0) {
        bool first = true;  // the first line cell at or after p is the start
        for (;;) {
            NextCell(p, cell);
            if (cell == kcEndSentinel)
                return p;
            if (!IsVisibleOrBreak(cell))
                continue;
            if (first)
                first = false;
            else if (--n == 0)
                return p - 1;
        }
    }
    if (n < 0) {
        for (;;) {
            PrevCell(p, cell);
            if (cell == kcEndSentinel)
                return p;  // the first text position
            if (IsVisibleOrBreak(cell) && ++n == 0)
                return p;
        }
    }
    return p;
}

// NowFunc can be replaced, so fields can be laid out at any chosen time.
TDateTime TKQEdit::CurrentTime() const
{
    return NowFunc ? NowFunc() : DateTimeNow();
}

bool TKQEdit::IsWordBreak(TKQCell cell) const
{
    // ASCII punctuation and symbols break words, except '_' (95); letters and digits never do.
    if ((cell >= 33 && cell <= 47) || (cell >= 58 && cell <= 64) || (cell >= 91 && cell <= 94) ||
        cell == 96 || (cell >= 123 && cell <= 127))
        return true;
    return IsWrapSpace(cell) || IsHardBreak(cell);
}

// ---- Measuring -------------------------------------------------------------

void TKQEdit::GetCellMetrics(int flags, const QFont &dc, bool outline, TCellMetrics &metrics,
                             TKQCell cell)
{
    // A tab is measured as an 'H'.
    if (cell == kcTab)
        cell = 'H';
    const TKQCell kind = CellKind(cell);
    const int index = int(CellValue(cell));
    // Of the special cells, only the sentinel, line break and page break get fixed metrics; any
    // other leaves metrics unchanged.
    if (kind == 0xFF000000u) {
        if (cell == kcEndSentinel || cell == kcLineBreak || cell == kcPageBreak)
            metrics = TCellMetrics{8, 0, 8, 0, 8, 7, 1};
    } else if (kind == kcPicture) {
        // Pictures are measured without outline.
        BitmapList.GetMetrics(flags, dc, false, metrics, index);
    } else if (kind == kcTimeField) {
        // Fields are measured with the editor's CharSpace and the time of the current layout pass.
        TimeFormats.CharSpace = CharSpace;
        TimeFormats.Now = FFieldsNow;
        TimeFormats.GetMetrics(flags, dc, outline, metrics, index);
    } else if (kind == kcTempField) {
        // The editor never shows a reading, only the field's placeholder.
        TempFormats.CharSpace = CharSpace;
        TempFormats.Value = 10000.0;
        TempFormats.GetMetrics(flags, dc, outline, metrics, index);
    } else if (kind == kcCountdown) {
        DecounterList.CharSpace = CharSpace;
        DecounterList.Now = FFieldsNow;
        DecounterList.GetMetrics(flags, dc, outline, metrics, index);
    } else if (IsCharCell(cell)) {
        QChar ch(char16_t(cell & 0xFFFF));
        if (ch.isSurrogate())  // half of a pair cannot be measured alone
            ch = QChar(QChar::ReplacementCharacter);
        FCharMetrics->Get(flags, dc, ch, outline, metrics);
    } else {
        // Format cells take no place.
        ClearMetrics(flags, metrics);
    }
}

// Heights for a cell drawn turned: those of 'H', raised to the cell's own for a character. Only
// Height, Ascent and Descent are written.
void TKQEdit::GetTurnedCellHeights(const QFont &dc, bool outline, TCellMetrics &metrics, TKQCell cell)
{
    TCellMetrics h;
    GetCellMetrics(cmFontHeight, dc, outline, h, 'H');
    if (IsCharCell(cell)) {
        TCellMetrics own;
        GetCellMetrics(cmFontHeight, dc, outline, own, cell);
        h.Height = std::max(h.Height, own.Height);
        h.Ascent = std::max(h.Ascent, own.Ascent);
        h.Descent = std::max(h.Descent, own.Descent);
    }
    metrics.Height = h.Height;
    metrics.Ascent = h.Ascent;
    metrics.Descent = h.Descent;
}

// ---- Objects ---------------------------------------------------------------

void TKQEdit::InsertPicture(const QImage &bitmap)
{
    // The picture is mapped to the sign colours on a copy, and equal pictures share one list
    // entry. It goes in through the undo history.
    QImage image = bitmap;
    MapToSignColors(image);
    const int index = BitmapList.FindOrAdd(TKQBitmap(image));
    History.RecordTypedCell(kcPicture | TKQCell(index));
    UpdateLayout();
}

void TKQEdit::InsertTimeField(const TKQTimeFormat &field)
{
    // Field texts are stored in the ANSI code page: refused here, naming the
    // character, rather than when the document is saved.
    CheckAnsiText(field.Format);
    CheckTimeFieldFormat(field.Format);
    // Fields go in through the undo history like pictures, by their index in their list.
    History.RecordTypedCell(kcTimeField | TKQCell(TimeFormats.FindOrAdd(field)));
    UpdateLayout();
    StartFieldTimer();
}

void TKQEdit::InsertTempField(const TKQTempFormat &field)
{
    History.RecordTypedCell(kcTempField | TKQCell(TempFormats.FindOrAdd(field)));
    UpdateLayout();
}

void TKQEdit::InsertCountdownField(const TKQDecounter &field)
{
    // The words are checked only when the field uses its own; Plural is indexed by Singular's
    // count.
    if (field.Flags & TKQDecounter::dfOwnWords)
        for (size_t i = 0; i < field.Singular.size(); ++i) {
            CheckAnsiText(field.Singular[i]);
            CheckAnsiText(field.Plural[i]);
        }
    History.RecordTypedCell(kcCountdown | TKQCell(DecounterList.FindOrAdd(field)));
    UpdateLayout();
    StartFieldTimer();
}

// A single one-second timer, started by the first clock field, refreshes fields while the editor
// lives.
void TKQEdit::StartFieldTimer()
{
    if (FFieldTimer)
        return;
    // Lives as long as the editor, also after the fields are gone.
    FFieldTimer = new QTimer(this);
    FFieldTimer->setInterval(1000);
    connect(FFieldTimer, &QTimer::timeout, this, &TKQEdit::RefreshFields);
    FFieldTimer->start();
}

// The text a time or countdown cell shows at now; empty for other cells or an unknown index.
QString TKQEdit::ClockFieldText(TKQCell cell, TDateTime now) const
{
    if (CellKind(cell) == kcTimeField) {
        if (const TKQTimeFormat *field = TimeFormats.Find(int(CellValue(cell))))
            return field->GetText(now);
    } else if (CellKind(cell) == kcCountdown) {
        if (const TKQDecounter *field = DecounterList.Find(int(CellValue(cell))))
            return field->GetText(now);
    }
    return QString();
}

// Moves field texts on to the current time by re-laying out only the field cells, and emits
// Invalidated when that happened. Returns false when the layout is stale or MoveFieldsNow reports
// nothing done.
bool TKQEdit::RefreshFields()
{
    // Only a layout of the text as it stands moves on with the clock; an
    // edit not laid out yet is laid out by UpdateLayout, at the time then.
    if (!FLayoutBasis.Valid || FLayoutBasis.Length != TextLength() || FLayoutBasis.Inputs != LayoutInputs())
        return false;
    BeginLayoutPass();
    if (!MoveFieldsNow())
        return false;
    // No cell changed: every cell is where it was.
    TKQTextChange cells;
    cells.Whole = false;
    // An empty change range at the end, From equal to To, tells the layout pass no cell moved.
    cells.From = cells.To = TextLength() + 1;
    EndLayoutPass(cells);
    emit Invalidated();
    return true;
}

// ---- Document --------------------------------------------------------------

void TKQEdit::ResetBuffer()
{
    // The lists start again: the indexes of the old text name other objects.
    FLayoutBasis.Valid = false;
    FFormatMarksValid = 0;
    SelAnchor = 0;
    // The gap spans the whole buffer, which empties the text but keeps its capacity; the caret is
    // back at logical 1.
    GapStart = 1;
    GapEnd = Capacity - 1;
    FontList.Clear();
    FontList.AddNew();
}

void TKQEdit::Clear()
{
    // A new layout follows so the empty document shows.
    ResetBuffer();
    UpdateLayout();
}

// ---- Settings set from outside ----------------------------------------------

void TKQEdit::SetBackgroundColor(TColor value)
{
    BackgroundColor = value;
    // The colour model's default background follows the page background.
    KQColor.DefaultBack = value;
}

void TKQEdit::SetPageProperties(const TPageProperties &pp)
{
    // Copies every page setting and announces them; no new layout is made here.
    SetBackgroundColor(pp.BkgndColor);
    PageWidth = pp.PageWidth;
    PageHeight = pp.PageHeight;
    MarginLeft = pp.MarginLeft;
    MarginRight = pp.MarginRight;
    MarginTop = pp.MarginTop;
    MarginBottom = pp.MarginBottom;
    HorzAlign = pp.HorzAlign;
    VertAlign = pp.VertAlign;
    CharSpace = pp.CharSpace;
    LineSpace = pp.LineSpace;
    WordWrap = pp.WordWrap();
    TabSize = pp.TabSize;
    OffsetX = pp.OffsetX;
    OffsetY = pp.OffsetY;
    emit OnPagePropChange(pp);
}

void TKQEdit::SetRunningMode(bool on)
{
    // Switching on fits the settings to a running line: with direction 0 one unwrapped line, left
    // and vertically centred, otherwise top-aligned, and no margins or offsets either way.
    // Switching off leaves the settings as they were.
    RunningMode = on;
    if (on) {
        if (RunningDirection == 0) {
            // One long line that runs to the left.
            WordWrap = false;
            HorzAlign = phaLeft;
            VertAlign = pvaMiddle;
        } else {
            VertAlign = pvaTop;
        }
        MarginLeft = MarginRight = MarginTop = MarginBottom = 0;
        OffsetX = OffsetY = 0;
    }
    UpdateLayout();
}

void TKQEdit::SetRunningWidth(int32_t w)
{
    RunningWidth = w;
    UpdateLayout();
}

void TKQEdit::SetRunningHeight(int32_t h)
{
    RunningHeight = h;
    UpdateLayout();
}

// Only the caret's colour changes; no cell is written. Fore and back are kept only for the custom
// code.
void TKQEdit::SetCaretColor(int32_t code, TColor fore, TColor back)
{
    SelectedColor = code;
    if (code == CustomColorCode) {
        CustomForeColor = fore;
        CustomBackColor = back;
        CustomColorIndex = TextColorList.FindOrAdd(TKQTextColor(fore, back));
    }
}

