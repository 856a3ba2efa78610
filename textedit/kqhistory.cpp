/*
 * Keeps the editor's undo and redo history as one byte stream of serialized operation records.
 * Offsets holds where each record starts, and Position divides the records done from the redoable
 * ones. Most Record methods build a record and pass it to Add before they change the text. Add
 * drops any redoable records and lets Merge fold the new record into the last one or cancel the
 * two out. Undo and Redo read records backwards or forwards and Replay them until the group
 * changes. A failure during replay clears the history and leaves the text as it is.
 */
#include "textedit/kqhistory.h"

#include "foundation/streamstr.h"
#include "platform/codepage.h"
#include "textedit/editcmds.h"
#include "textedit/kqedit.h"
#include "textedit/kqtfile.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtEndian>
#include <cstring>
#include <new>

// ---- Records ---------------------------------------------------------------

bool TKQOperation::HasAttributes() const
{
    // Only typed or overwritten styled cells carry the attribute block. SaveToStream and
    // LoadFromStream both ask this once Kind and Cell are known, so writer and reader agree on the
    // layout.
    return (Kind == hkTyped || Kind == hkOverwritten) && IsStyledCell(Cell);
}

void TKQOperation::SaveToStream(TStreamWriter &s) const
{
    // The header is the same for every kind: group, kind, OldFont and Flags, 10 bytes in all.
    // Merge and JoinRun read it in place at fixed offsets.
    s.WriteU8(Group);
    s.WriteU8(Kind);
    s.WriteU32(uint32_t(OldFont));
    s.WriteU32(Flags);
    switch (Kind) {
    case hkTyped:
    case hkOverwritten:
        s.WriteU32(Cell);
        if (HasAttributes()) {
            s.WriteU16(uint16_t(Font));
            s.WriteU16(uint16_t(Color));
            s.WriteU8(Outline);
            s.WriteU32(uint32_t(OutlineColor));
            WriteWideStr(s, Text);
        }
        break;
    case hkAttribute:
    case hkPaste:
    case hkDeletion:
        // The length prefix tells LoadFromStream how many bytes to take. Only attribute records
        // then add the fields their Flags name.
        s.WriteU32(uint32_t(Data.size()));
        s.WriteBytes(Data);
        if (Kind == hkAttribute) {
            if (Flags & hfFont)
                s.WriteU16(uint16_t(Font));
            if (Flags & hfColor)
                s.WriteU16(uint16_t(Color));
            if (Flags & hfOutline)
                s.WriteU8(Outline);
            if (Flags & hfOutlineColor)
                s.WriteU32(uint32_t(OutlineColor));
        }
        break;
    case hkCaretMove:
        s.WriteI32(CaretDelta);
        s.WriteI32(NewAnchorDelta);
        s.WriteI32(OldAnchorDelta);
        break;
    case hkParagraph:
        s.WriteU16(uint16_t(OldPara));
        s.WriteU16(uint16_t(NewPara));
        break;
    case hkPage:
        OldPage.SaveToStream(s);
        NewPage.SaveToStream(s);
        break;
    default:
        break;
    }
}

void TKQOperation::LoadFromStream(TBoundedReader &s)
{
    *this = TKQOperation();
    Group = s.ReadU8();
    Kind = s.ReadU8();
    OldFont = int32_t(s.ReadU32());
    // Flags is written as a u32, but only its low byte is kept.
    Flags = uint8_t(s.ReadU32());
    // These defaults stay for records with no attribute block, or with only some attribute flags;
    // OutlineColor starts at 255.
    Font = 0;
    Color = 0;
    Outline = 0;
    OutlineColor = 255;
    switch (Kind) {
    case hkTyped:
    case hkOverwritten:
        Cell = s.ReadU32();
        if (HasAttributes()) {
            Font = s.ReadU16();
            Color = s.ReadU16();
            Outline = s.ReadU8();
            OutlineColor = int32_t(s.ReadU32());
            ReadWideStr(s, Text);
        }
        break;
    case hkAttribute:
    case hkPaste:
    case hkDeletion: {
        const uint32_t n = s.ReadU32();
        Data = s.ReadBytes(qsizetype(n));
        if (Kind == hkAttribute) {
            if (Flags & hfFont)
                Font = s.ReadU16();
            if (Flags & hfColor)
                Color = s.ReadU16();
            if (Flags & hfOutline)
                Outline = s.ReadU8();
            if (Flags & hfOutlineColor)
                OutlineColor = int32_t(s.ReadU32());
        }
        break;
    }
    case hkCaretMove:
        CaretDelta = s.ReadI32();
        NewAnchorDelta = s.ReadI32();
        OldAnchorDelta = s.ReadI32();
        break;
    case hkParagraph:
        OldPara = s.ReadU16();
        NewPara = s.ReadU16();
        break;
    case hkPage:
        OldPage.LoadFromStream(s);
        NewPage.LoadFromStream(s);
        break;
    default:
        // A record of unknown kind has no known length, so loading fails rather than guessing
        // where it ends.
        throw EStreamError();
    }
}

// ---- Storage ---------------------------------------------------------------

namespace {

// Serialized page properties are compared byte for byte to tell whether a page change changes
// anything.
QByteArray PageBytes(const TPageProperties &pp)
{
    TStreamWriter s;
    pp.SaveToStream(s);
    return s.TakeData();
}

// A custom colour is the kcCustomColor bit plus a 15-bit index, so one int32 holds either kind;
// SetCaretAttributes decodes it. Example: custom index 3 gives kcCustomColor | 3.
int32_t ColorValue(const TKQEdit &e)
{
    return e.SelectedColor == CustomColorCode ? int32_t(kcCustomColor | (uint32_t(e.CustomColorIndex) & 0x7FFF))
                                              : e.SelectedColor;
}

// Line cells before the caret.
int32_t LineCellsBeforeCaret(const TKQEdit &e)
{
    return e.CountVisibleBetween(e.GapStart, 1);
}

// Where text inserted at the caret will begin, told by what lies before the
// caret and stays there: its line cells and its paragraph cells (the clean-up
// of an insertion drops attribute cells before the caret, never these).
struct TInsertionMark {
    int32_t LineCells = 0;
    int32_t ParaCells = 0;

    explicit TInsertionMark(const TKQEdit &e)
    {
        // Counts over physical indexes 1 to GapStart-1, the cells before the gap.
        for (int32_t p = 1; p < e.GapStart; ++p) {
            const TKQCell c = e.Cells[size_t(p)];
            LineCells += TKQEdit::IsVisibleOrBreak(c);
            ParaCells += CellKind(c) == kcParaFormat;
        }
    }
    // The logical position after both, once the text is in.
    int32_t Position(const TKQEdit &e) const
    {
        // Walks from the first cell and uses up the counted line and paragraph cells, stopping
        // just past the last of them. Example: a caret after "ab" behind one paragraph cell gives
        // 2 and 1, and the walk stops after the third such cell. The end sentinel ends the walk
        // early.
        int32_t p = e.PhysicalIndex(1);
        int32_t lines = LineCells, paras = ParaCells;
        TKQCell cell;
        while (lines > 0 || paras > 0) {
            e.NextCell(p, cell);
            if (cell == kcEndSentinel)
                break;
            lines -= TKQEdit::IsVisibleOrBreak(cell);
            paras -= CellKind(cell) == kcParaFormat;
        }
        return e.LogicalIndex(p);
    }
};

}  // namespace

void TKQHistory::Clear()
{
    // Drops every record; the text then counts as unmodified.
    Stream.clear();
    Offsets.clear();
    Position = 0;
    Editor.Modified = false;
}

TKQOperation TKQHistory::Read(int32_t index) const
{
    TKQOperation op;
    const qsizetype from = Offsets[size_t(index)];
    // A record runs from its own offset to the next record's offset, or to the stream end for the
    // last one. The reader is bounded to that slice, so it cannot read into a neighbouring record.
    const qsizetype to = size_t(index) + 1 < Offsets.size() ? qsizetype(Offsets[size_t(index) + 1]) : Stream.size();
    TBoundedReader reader(Stream.mid(from, to - from));
    op.LoadFromStream(reader);
    return op;
}

void TKQHistory::DropLast()
{
    // Removes the record just before Position; Position must be above zero. Callers use it only
    // when that record is also the last in the stream, which Add ensures by dropping redoable
    // records first.
    --Position;
    Stream.truncate(Offsets[size_t(Position)]);
    Offsets.resize(size_t(Position));
}

bool TKQHistory::JoinRun(const TKQOperation &op)
{
    // A character record: the header (10 bytes), u32 Cell, the attributes
    // (11 bytes), then Text as a u32 count and UTF-16 units (SaveToStream).
    constexpr qsizetype cellAt = 10, styleAt = 14, countAt = 23, textAt = 27;
    // Only character cells join; other styled cells and format cells always get a record of their
    // own.
    if (!IsCharCell(op.Cell))
        return false;
    TStreamWriter bytes;
    // The new record is serialized so it can be compared and copied at the same offsets as the
    // stored one.
    op.SaveToStream(bytes);
    const QByteArray &mine = bytes.Data();
    const qsizetype last = Offsets[size_t(Position) - 1];
    // The stored record must be long enough to hold a text count, hold a character cell, and carry
    // the same attribute bytes (offsets 14 to 22) as the new one.
    if (Stream.size() - last < textAt || !IsCharCell(qFromLittleEndian<uint32_t>(Stream.constData() + last + cellAt)) ||
        std::memcmp(Stream.constData() + last + styleAt, mine.constData() + styleAt, countAt - styleAt) != 0)
        return false;
    // Record offsets are kept as uint32_t, so the stream may not grow past UINT32_MAX bytes.
    if (Stream.size() + mine.size() > qsizetype(UINT32_MAX))
        throw std::bad_alloc();
    // The stored record is the stream's last, so it is patched in place: Cell becomes the newest
    // cell, the count grows, and the new UTF-16 units are appended at the end. Example: a run "ab"
    // with count 2 joined with "c" becomes count 3 with Cell 'c', and undo then removes three line
    // cells.
    char *record = Stream.data() + last;
    qToLittleEndian(op.Cell, record + cellAt);
    qToLittleEndian(qFromLittleEndian<uint32_t>(record + countAt) + uint32_t(op.Text.size()), record + countAt);
    Stream.append(mine.constData() + textAt, mine.size() - textAt);
    return true;
}

bool TKQHistory::Merge(TKQOperation &op)
{
    // Returns true when op must still be stored as a new record. Returns false when op was joined
    // into the last record or cancelled out with it.
    if (Position == 0)
        return true;
    // Each record starts with its group and kind: one of another kind, or of
    // a kind that never merges, is not read at all.
    const qsizetype last = Offsets[size_t(Position) - 1];
    if (uint8_t(Stream[last]) != op.Group || uint8_t(Stream[last + 1]) != op.Kind || op.Kind == hkPaste ||
        op.Kind == hkDeletion)
        return true;
    // Typed and overwritten records merge by growing the stored record, without decoding it.
    if (op.Kind == hkTyped || op.Kind == hkOverwritten)
        return !JoinRun(op);
    // Other kinds decode the previous record. Each case below drops it and folds its old state
    // into op, so Add stores one record covering both changes.
    const TKQOperation prev = Read(Position - 1);
    switch (op.Kind) {
    case hkAttribute:
        // A change at the caret and a change of a selection undo differently.
        if (prev.Data.isEmpty() != op.Data.isEmpty())
            return true;
        DropLast();
        // Keeping the earlier selection text lets undo restore the text as it was before the first
        // change.
        op.Data = prev.Data;
        op.OldFont = prev.OldFont;  // undo goes back to the font before the first change
        if ((prev.Flags & hfFont) && !(op.Flags & hfFont))
            op.Font = prev.Font;
        if ((prev.Flags & hfColor) && !(op.Flags & hfColor))
            op.Color = prev.Color;
        if ((prev.Flags & hfOutline) && !(op.Flags & hfOutline))
            op.Outline = prev.Outline;
        if ((prev.Flags & hfOutlineColor) && !(op.Flags & hfOutlineColor))
            op.OutlineColor = prev.OutlineColor;
        // Example: a font change followed by a colour change on the same kind of target yields one
        // record with hfFont and hfColor, and redo applies both.
        op.Flags |= prev.Flags & (hfFont | hfColor | hfOutline | hfOutlineColor);
        return true;
    case hkCaretMove: {
        DropLast();
        // The moves left nothing to undo only when neither the caret nor
        // either selection changed; a selection made and dropped in between
        // (Shift+Home, then End) keeps the record, so that the edits before
        // and after it stay separate undo steps.
        op.CaretDelta += prev.CaretDelta;
        const bool keep = op.CaretDelta != 0 || op.NewAnchorDelta != prev.NewAnchorDelta ||
                          op.OldAnchorDelta != prev.OldAnchorDelta;
        // The merged move undoes back to the anchor from before the first move.
        op.OldAnchorDelta = prev.OldAnchorDelta;
        return keep;
    }
    case hkParagraph:
        DropLast();
        op.OldPara = prev.OldPara;
        // A paragraph change that returns to its starting format leaves no record at all.
        return op.OldPara != op.NewPara;
    case hkPage:
        DropLast();
        op.OldPage = prev.OldPage;
        // Likewise, page changes that end where they began leave nothing.
        return PageBytes(op.OldPage) != PageBytes(op.NewPage);
    default:
        return true;
    }
}

void TKQHistory::Add(TKQOperation op)
{
    // Redoable records go first; the stream then holds exactly the records done.
    if (size_t(Position) < Offsets.size()) {
        Stream.truncate(Offsets[size_t(Position)]);
        Offsets.resize(size_t(Position));
    }
    if (!Merge(op))
        return;  // joined to the record before, or the merge undid it: nothing is left
    TStreamWriter bytes;
    op.SaveToStream(bytes);
    if (qsizetype(Stream.size()) + bytes.Data().size() > qsizetype(UINT32_MAX))
        throw std::bad_alloc();
    // Reserving first means push_back cannot fail once the stream has grown, so Stream and Offsets
    // stay in step.
    Offsets.reserve(Offsets.size() + 1);
    const uint32_t offset = uint32_t(Stream.size());
    Stream.append(bytes.Data());
    Offsets.push_back(offset);
    ++Position;
}

// ---- Recording -------------------------------------------------------------

uint8_t TKQHistory::AnchorFlag() const
{
    // Set when the selection anchor lies after the caret. Replay uses it to put caret and anchor
    // back on their own sides after reinserting text.
    return Editor.SelAnchor > Editor.GapStart ? hfAnchorAfter : 0;
}

QByteArray TKQHistory::SelectionData() const
{
    // The serialized text of the current selection. It is the undo data of deletions and attribute
    // changes, and the redo data of pastes.
    TStreamWriter out;
    SaveSelectionText(Editor, out);
    return out.TakeData();
}

void TKQHistory::RecordSelectionDeletion(uint8_t group, uint8_t flags)
{
    TKQOperation op;
    op.Group = group;
    op.Kind = hkDeletion;
    op.Data = SelectionData();
    op.Flags = uint8_t(flags | AnchorFlag());
    // The record is stored before the deletion, so if Add throws, the text is unchanged.
    Add(std::move(op));
    Editor.DeleteSelection();
}

void TKQHistory::RecordTypedCell(uint32_t cell)
{
    TKQEdit &e = Editor;
    // Refused where it is typed, before anything changes.
    if (IsCharCell(cell))
        CheckAnsiText(QString(QChar(char16_t(cell & 0xFFFF))));
    // Replacing a selection is recorded in the typing group, so the same undo step that removes
    // the typed text brings back the replaced text.
    if (HasSelection(e))
        RecordSelectionDeletion(hgTyping, 0);
    e.SelAnchor = 0;
    // In overwrite mode, the character after the caret is recorded with its attributes and then
    // removed. Its record comes before the typed one, so undo deletes the typed cell first and
    // then reinserts the old one.
    if (e.OverwriteMode && IsStyledCell(cell)) {
        TKQAttrState at;
        e.GetStateAt(e.GapEnd, at);
        if (IsCharCell(at.Cell)) {
            TKQOperation over;
            over.Group = hgTyping;
            over.Kind = hkOverwritten;
            over.Cell = at.Cell;
            over.Text = QString(QChar(char16_t(at.Cell & 0xFFFF)));
            over.Font = at.Font;
            over.Color = at.Color;
            over.Outline = at.Outline;
            over.OutlineColor = at.OutlineColor;
            Add(std::move(over));
            DeleteLineCells(1, true);
        }
    }
    TKQOperation op;
    op.Group = hgTyping;
    op.Kind = hkTyped;
    op.Cell = cell;
    if (IsCharCell(cell))
        op.Text = QString(QChar(char16_t(cell & 0xFFFF)));
    if (IsStyledCell(cell)) {
        // The attributes are the caret's current settings; FindOrAdd may add the font to the list.
        op.Font = e.FontList.FindOrAdd(e.SelectedFont);
        op.Color = ColorValue(e);
        op.Outline = e.SelectedOutline;
        op.OutlineColor = e.SelectedOutlineColor;
    }
    // Stored before the insertion, so a throwing Add leaves the text untouched.
    Add(std::move(op));
    if (IsCharCell(cell))
        e.InsertStyledText(QString(QChar(char16_t(cell & 0xFFFF))));
    else if (IsStyledCell(cell))
        e.InsertStyledCell(cell);
    else
        e.InsertFormatCell(cell);
    e.SelAnchor = 0;
    e.Modified = true;
}

void TKQHistory::RecordDelete(bool backwards)
{
    TKQEdit &e = Editor;
    uint8_t flags = 0;
    if (!HasSelection(e)) {
        // The one line cell next to the caret becomes the selection.
        e.SelAnchor = e.GapStart;
        if (!(backwards ? MoveCaretLeft(e) : MoveCaretRight(e))) {
            e.SelAnchor = 0;
            return;  // nothing to delete: no record, not modified
        }
        // hfSingleCell and hfBackwards let Replay rebuild the one-cell selection on redo and put
        // the caret back on the right side on undo.
        flags = uint8_t(hfSingleCell | (backwards ? hfBackwards : 0));
    }
    RecordSelectionDeletion(hgDeleting, flags);
    e.Modified = true;
}

void TKQHistory::RecordPaste()
{
    TKQEdit &e = Editor;
    // Read and checked first: damaged data leaves the selection in place.
    const TClipboardContent content = ReadClipboard(QGuiApplication::clipboard()->mimeData());
    if (content.Empty())
        return;
    // Only plain text goes through CheckAnsiText; a fragment is inserted as it is.
    if (!content.Fragment)
        CheckAnsiText(content.Text);
    if (HasSelection(e))
        RecordSelectionDeletion(hgTyping, 0);
    e.SelAnchor = 0;
    // Marked before the insertion, so the start of the pasted text can be found afterwards even if
    // the insertion tidies attribute cells before the caret.
    const TInsertionMark mark(e);
    InsertClipboardContent(e, content);
    const int32_t anchor = mark.Position(e);
    TKQOperation op;
    op.Group = hgTyping;
    op.Kind = hkPaste;
    // Selecting the pasted text lets SelectionData serialize exactly what was inserted.
    e.SelAnchor = anchor;
    try {
        op.Data = SelectionData();
        Add(std::move(op));
    } catch (...) {
        e.DeleteSelection();  // no record, no change
        throw;
    }
    // The caret stays after the pasted text, which is where undo expects it when it deletes the
    // fragment's line cells backwards.
    e.SelAnchor = 0;
    e.Modified = true;
}

void TKQHistory::RecordAttribute(TKQOperation op, const std::vector<uint32_t> &cells)
{
    TKQEdit &e = Editor;
    op.Group = hgAttribute;
    op.Kind = hkAttribute;
    // The selection's text before the change becomes the undo data; the format cells are applied
    // only after the record is stored.
    op.Data = SelectionData();
    op.Flags |= AnchorFlag();
    Add(std::move(op));
    for (uint32_t cell : cells)
        e.ApplyFormatToSelection(cell);
    e.Modified = true;
}

void TKQHistory::RecordFontChange(const TKQFont &font)
{
    TKQEdit &e = Editor;
    const int index = e.FontList.FindOrAdd(font);
    TKQOperation op;
    op.Flags = hfFont;
    op.Font = index;
    if (HasSelection(e)) {
        e.SelectedFont = font;
        RecordAttribute(std::move(op), {kcFont | (TKQCell(index) & 0xFFFF)});
        return;
    }
    TKQAttrState at;
    // With no selection, the font is set at the caret. The record then has empty Data and keeps
    // only OldFont, the font in force at the cell after the gap, for undo.
    e.GetStateAt(e.GapEnd, at);
    op.Group = hgAttribute;
    op.Kind = hkAttribute;
    op.OldFont = at.Font;
    e.SelAnchor = 0;
    Add(std::move(op));
    e.SelectedFont = font;
    e.SetFormatAtCaret(kcFont | (TKQCell(index) & 0xFFFF));
    e.Modified = true;
}

void TKQHistory::RecordColorChange(int32_t code, TColor fore, TColor back)
{
    TKQEdit &e = Editor;
    // The caret colour always changes. A record is added only when a selection is coloured, so a
    // colour change at the caret alone has nothing to undo.
    SetCaretColor(e, code, fore, back);
    if (!HasSelection(e))
        return;
    TKQOperation op;
    op.Flags = hfColor;
    op.Color = ColorValue(e);
    const TKQCell cell = kcColor | (TKQCell(op.Color) & 0xFFFF);
    RecordAttribute(std::move(op), {cell});
}

void TKQHistory::RecordOutlineChange(uint8_t value)
{
    TKQEdit &e = Editor;
    e.SelectedOutline = value;
    if (!HasSelection(e))
        return;
    TKQOperation op;
    op.Flags = hfOutline;
    op.Outline = value;
    RecordAttribute(std::move(op), {kcOutline | value});
}

void TKQHistory::RecordOutlineColorChange(int32_t value)
{
    TKQEdit &e = Editor;
    e.SelectedOutlineColor = value;
    if (!HasSelection(e))
        return;
    TKQOperation op;
    op.Flags = hfOutlineColor;
    op.OutlineColor = value;
    // The colour is split over two cells: the low 16 bits and bits 16 to 23. Example: 0x123456
    // gives 0x3456 and 0x12.
    RecordAttribute(std::move(op), {kcOutlineColorLo | (TKQCell(value) & 0xFFFF),
                                    kcOutlineColorHi | ((TKQCell(value) >> 16) & 0xFF)});
}

void TKQHistory::RecordParagraphChange(const TKQParaFormat &format)
{
    TKQEdit &e = Editor;
    TKQOperation op;
    op.Group = hgParagraph;
    op.Kind = hkParagraph;
    const int32_t own = ParagraphCellValue(e);
    // A negative value means the paragraph has no format cell of its own. NoParaCell records that,
    // so undo removes the cell instead of setting one.
    op.OldPara = own < 0 ? NoParaCell : own;
    op.NewPara = e.ParaFormats.FindOrAdd(format);
    if (op.OldPara == op.NewPara)
        return;
    // Copied before op is moved into Add.
    const int32_t para = op.NewPara;
    Add(std::move(op));
    SetParagraphCell(e, kcParaFormat | (TKQCell(para) & 0xFFFF));
    e.Modified = true;
}

void TKQHistory::RecordPageChange(const TPageProperties &pp)
{
    TKQEdit &e = Editor;
    TKQOperation op;
    op.Group = hgPage;
    op.Kind = hkPage;
    GetPageProperties(e, op.OldPage);
    op.OldPage.TextColor = pp.TextColor;  // not a setting of the editor
    op.NewPage = pp;
    // Comparing serialized bytes skips the record when nothing would change.
    if (PageBytes(op.OldPage) == PageBytes(op.NewPage))
        return;
    Add(std::move(op));
    SetPageProperties(e, pp);
    e.Modified = true;
}

void TKQHistory::RecordCaretMove(int32_t oldCaret, int32_t oldAnchor)
{
    const TKQEdit &e = Editor;
    TKQOperation op;
    op.Group = hgCaret;
    op.Kind = hkCaretMove;
    // Stored as distances in visible cells from the caret, not as indexes. Replay applies them
    // with MoveByVisible from wherever the caret is; an anchor distance of 0 means no selection.
    op.CaretDelta = e.CountVisibleBetween(e.GapStart, oldCaret);
    op.NewAnchorDelta = e.SelAnchor != 0 ? e.CountVisibleBetween(e.SelAnchor, e.GapStart) : 0;
    op.OldAnchorDelta = oldAnchor != 0 ? e.CountVisibleBetween(oldAnchor, oldCaret) : 0;
    if (op.CaretDelta == 0 && op.NewAnchorDelta == op.OldAnchorDelta)
        return;  // nothing moved
    Add(std::move(op));
}

// ---- Replay ----------------------------------------------------------------

int32_t TKQHistory::RunLength(const TKQOperation &op) const
{
    // A joined character run counts one line cell per UTF-16 unit of its text. Other visible or
    // break cells count one, and format cells none.
    if (IsCharCell(op.Cell))
        return int32_t(op.Text.size());
    return TKQEdit::IsVisibleOrBreak(op.Cell) ? 1 : 0;
}

void TKQHistory::SetCaretAttributes(const TKQOperation &op)
{
    TKQEdit &e = Editor;
    // An unknown font index leaves the font alone. A custom colour is restored only if its index
    // is still in the colour list; otherwise the colour stays as it was.
    if (e.FontList.ValidIndex(op.Font))
        e.SelectedFont = e.FontList[op.Font];
    if (op.Color & int32_t(kcCustomColor)) {
        if (const TKQTextColor *pair = e.TextColorList.Find(op.Color & 0x7FFF)) {
            e.SelectedColor = CustomColorCode;
            e.CustomColorIndex = op.Color & 0x7FFF;
            e.CustomForeColor = pair->Fore;
            e.CustomBackColor = pair->Back;
        }
    } else {
        e.SelectedColor = op.Color;
    }
    e.SelectedOutline = op.Outline;
    e.SelectedOutlineColor = op.OutlineColor;
}

void TKQHistory::DeleteLineCells(int32_t n, bool forwards)
{
    TKQEdit &e = Editor;
    if (n <= 0)
        return;
    // Selects n line cells on one side of the caret and deletes them; n of zero or less does
    // nothing.
    e.SelAnchor = e.LogicalIndex(e.MoveByVisible(e.GapStart, forwards ? n : -n));
    e.DeleteSelection();
    e.SelAnchor = 0;
}

void TKQHistory::InsertData(const QByteArray &data)
{
    TKQEdit &e = Editor;
    e.SelAnchor = 0;
    const TInsertionMark mark(e);
    TBoundedReader reader(data);
    LoadFromStream(e, reader, false);
    // The anchor ends at the start of the inserted text, so the text is selected for the swap or
    // deletion that may follow.
    e.SelAnchor = mark.Position(e);
}

// The line cells of a fragment, counted as an editor without a window reads it.
static int32_t FragmentLineCells(const QByteArray &data)
{
    // The fragment is loaded into a throwaway editor, so counting never touches the real text.
    TKQEdit scratch;
    TBoundedReader reader(data);
    LoadFromStream(scratch, reader, false);
    return LineCellsBeforeCaret(scratch);
}

void TKQHistory::Replay(const TKQOperation &op, bool undo)
{
    TKQEdit &e = Editor;
    // After a reinsertion the anchor sits at the start of the text. When the record says the
    // anchor was after the caret, caret and anchor trade places.
    const auto swapIfAnchorAfter = [&] {
        if (!(op.Flags & hfAnchorAfter) || e.SelAnchor == 0)
            return;
        const int32_t caret = e.GapStart;
        MoveCaret(e, e.PhysicalIndex(e.SelAnchor));
        e.SelAnchor = caret;
    };
    switch (op.Kind) {
    case hkTyped:
        if (undo) {
            // This relies on the caret being right after the typed run, as it is when records are
            // undone in order.
            DeleteLineCells(RunLength(op), false);
        } else {
            if (op.HasAttributes())
                SetCaretAttributes(op);
            if (IsCharCell(op.Cell))
                e.InsertStyledText(op.Text);
            else if (IsStyledCell(op.Cell))
                e.InsertStyledCell(op.Cell);
            else
                e.InsertFormatCell(op.Cell);
            e.SelAnchor = 0;
        }
        break;
    case hkOverwritten:
        if (undo) {
            SetCaretAttributes(op);
            e.InsertStyledText(op.Text);
            // The old text is reinserted, and the caret is moved back before it, where it stood
            // when the cell was overwritten.
            MoveCaret(e, e.MoveByVisible(e.GapStart, -RunLength(op)));
            e.SelAnchor = 0;
        } else {
            DeleteLineCells(RunLength(op), true);
        }
        break;
    case hkAttribute:
        // Empty data marks a font change made at the caret without a selection.
        if (op.Data.isEmpty()) {
            if (undo)
                e.SetFormatAtCaret(kcFont | (TKQCell(op.OldFont) & 0xFFFF));
            else if (op.Flags & hfFont)
                e.SetFormatAtCaret(kcFont | (TKQCell(op.Font) & 0xFFFF));
        } else if (undo) {
            // Replaces the formatted selection with the text saved before the change.
            e.DeleteSelection();
            InsertData(op.Data);
            swapIfAnchorAfter();
        } else {
            if (op.Flags & hfFont)
                e.ApplyFormatToSelection(kcFont | (TKQCell(op.Font) & 0xFFFF));
            if (op.Flags & hfColor)
                e.ApplyFormatToSelection(kcColor | (TKQCell(op.Color) & 0xFFFF));
            if (op.Flags & hfOutline)
                e.ApplyFormatToSelection(kcOutline | op.Outline);
            if (op.Flags & hfOutlineColor) {
                e.ApplyFormatToSelection(kcOutlineColorLo | (TKQCell(op.OutlineColor) & 0xFFFF));
                e.ApplyFormatToSelection(kcOutlineColorHi | ((TKQCell(op.OutlineColor) >> 16) & 0xFF));
            }
        }
        break;
    case hkCaretMove: {
        const int32_t delta = undo ? -op.CaretDelta : op.CaretDelta;
        MoveCaret(e, e.MoveByVisible(e.GapStart, delta));
        const int32_t anchor = undo ? op.OldAnchorDelta : op.NewAnchorDelta;
        e.SelAnchor = anchor != 0 ? e.LogicalIndex(e.MoveByVisible(e.GapStart, anchor)) : 0;
        break;
    }
    case hkParagraph: {
        const int32_t para = undo ? op.OldPara : op.NewPara;
        if (para == NoParaCell)
            RemoveParagraphCell(e);
        else
            SetParagraphCell(e, kcParaFormat | (TKQCell(para) & 0xFFFF));
        break;
    }
    case hkPage:
        SetPageProperties(e, undo ? op.OldPage : op.NewPage);
        break;
    case hkPaste:
        if (undo) {
            // The pasted fragment's line cells are removed backwards from the caret, which sits
            // after the pasted text.
            DeleteLineCells(FragmentLineCells(op.Data), false);
        } else {
            InsertData(op.Data);
            e.SelAnchor = 0;
        }
        break;
    case hkDeletion:
        if (undo) {
            InsertData(op.Data);
            swapIfAnchorAfter();
            // Example: a backspace recorded hfAnchorAfter, so after the swap the caret is before
            // the restored cell and MoveCaretRight puts it back after it. A forward delete leaves
            // the caret after the cell, and MoveCaretLeft puts it back before.
            if (op.Flags & hfSingleCell) {
                e.SelAnchor = 0;
                if (op.Flags & hfBackwards)
                    MoveCaretRight(e);
                else
                    MoveCaretLeft(e);
            }
        } else {
            if (op.Flags & hfSingleCell) {
                e.SelAnchor = e.GapStart;
                if (op.Flags & hfBackwards)
                    MoveCaretLeft(e);
                else
                    MoveCaretRight(e);
            }
            e.DeleteSelection();
            e.SelAnchor = 0;
        }
        break;
    default:
        break;
    }
    // A caret move alone never marks the text modified.
    if (op.Kind != hkCaretMove)
        e.Modified = true;
}

void TKQHistory::ReplayGroup(bool undo)
{
    // The caret's typing attributes are saved and put back after replay, since SetCaretAttributes
    // changes them along the way.
    const TKQCaretAttributes saved(Editor);
    try {
        int group = -1;
        // One step replays consecutive records of the same group. It stops at the first record of
        // another group or at either end of the history.
        while (undo ? Position > 0 : Position < int32_t(Offsets.size())) {
            const TKQOperation op = Read(undo ? Position - 1 : Position);
            if (group >= 0 && op.Group != group)
                break;
            group = op.Group;
            // Position moves before the record is replayed.
            Position += undo ? -1 : 1;
            Replay(op, undo);
        }
    } catch (...) {
        // The text no longer matches the records: they go, the text stays changed.
        saved.Restore(Editor);
        Stream.clear();
        Offsets.clear();
        Position = 0;
        Editor.Modified = true;
        throw;
    }
    saved.Restore(Editor);
}

void TKQHistory::Undo()
{
    ReplayGroup(true);
}

void TKQHistory::Redo()
{
    ReplayGroup(false);
}
