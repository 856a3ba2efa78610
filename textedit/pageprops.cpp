/*
 * Writes and reads the page record in a fixed 60-byte field order, and passes page operations to
 * the editor. Most functions here forward to a TKQEdit member or to a page-query template. The
 * page and paragraph changes are the exceptions: they go through the editor's history and are then
 * laid out again. The indent commands read the caret paragraph's format, change a copy and hand it
 * to the history. The three paragraph-cell functions share one search around the text gap that
 * finds the caret paragraph's format cell, or the place where one would go.
 */
#include "textedit/pageprops.h"

#include "textedit/editcmds.h"
#include "textedit/embedded.h"
#include "textedit/kqedit.h"
#include "textedit/kqhistory.h"

#include <cstring>

// ---- Record ----------------------------------------------------------------

void TPageProperties::SaveToStream(TStreamWriter &stream) const
{
    // The order and widths here define the record, and LoadFromStream must read it the same way:
    // eight int32 (32 bytes), two alignment bytes and two reserved (36), two int32 (44), Options
    // and three reserved (48), then three int32 (60).
    stream.WriteI32(PageWidth);
    stream.WriteI32(PageHeight);
    stream.WriteI32(MarginLeft);
    stream.WriteI32(MarginRight);
    stream.WriteI32(MarginTop);
    stream.WriteI32(MarginBottom);
    stream.WriteI32(BkgndColor);
    stream.WriteI32(TextColor);
    stream.WriteU8(HorzAlign);
    stream.WriteU8(VertAlign);
    // The two reserved bytes pad the alignment pair to a 4-byte boundary, so CharSpace starts at
    // offset 36.
    stream.WriteU16(0);
    stream.WriteI32(CharSpace);
    stream.WriteI32(LineSpace);
    stream.WriteU8(Options);
    // Three reserved bytes after Options put TabSize at offset 48.
    stream.WriteU8(0);
    stream.WriteU16(0);
    stream.WriteI32(TabSize);
    stream.WriteI32(OffsetX);
    stream.WriteI32(OffsetY);
}

void TPageProperties::LoadFromStream(TBoundedReader &stream, qsizetype count)
{
    // A negative count reads nothing, and a count above 60 reads only the record's 60 bytes.
    count = std::clamp<qsizetype>(count, 0, RecordSize);
    // The bytes read replace the front of the record as it stands.
    TStreamWriter current;
    // The current values are serialized first to give a full 60-byte buffer whose front is then
    // overwritten. For example, count 36 replaces the sizes, margins, colours and alignments, and
    // CharSpace onward keep their values.
    SaveToStream(current);
    QByteArray bytes = current.TakeData();
    stream.Read(bytes.data(), count);
    // The merged buffer is parsed in the same field order as SaveToStream; the reserved bytes are
    // skipped, not kept.
    TBoundedReader r(bytes);
    PageWidth = r.ReadI32();
    PageHeight = r.ReadI32();
    MarginLeft = r.ReadI32();
    MarginRight = r.ReadI32();
    MarginTop = r.ReadI32();
    MarginBottom = r.ReadI32();
    BkgndColor = r.ReadI32();
    TextColor = r.ReadI32();
    HorzAlign = r.ReadU8();
    VertAlign = r.ReadU8();
    r.Skip(2);
    CharSpace = r.ReadI32();
    LineSpace = r.ReadI32();
    Options = r.ReadU8();
    r.Skip(3);
    TabSize = r.ReadI32();
    OffsetX = r.ReadI32();
    OffsetY = r.ReadI32();
}

void ClampPageSize(TPageProperties &pp)
{
    // Width and height are clamped independently: a stored width of 0 becomes MinPageSize (8), and
    // one past the sign's maximum becomes MaxPageWidth.
    pp.PageWidth = std::clamp(pp.PageWidth, MinPageSize, MaxPageWidth);
    pp.PageHeight = std::clamp(pp.PageHeight, MinPageSize, MaxPageHeight);
}

// ---- Page settings of an editor --------------------------------------------

void GetPageProperties(const TKQEdit &edit, TPageProperties &pp)
{
    pp.PageWidth = edit.PageWidth;
    pp.PageHeight = edit.PageHeight;
    pp.MarginLeft = edit.MarginLeft;
    pp.MarginRight = edit.MarginRight;
    pp.MarginTop = edit.MarginTop;
    pp.MarginBottom = edit.MarginBottom;
    pp.BkgndColor = edit.BackgroundColor;
    pp.HorzAlign = edit.HorzAlign;
    pp.VertAlign = edit.VertAlign;
    pp.CharSpace = edit.CharSpace;
    pp.LineSpace = edit.LineSpace;
    // Only the word-wrap bit is set, so any other Options bits that pp held are cleared.
    pp.Options = edit.WordWrap ? TPageProperties::poWordWrap : 0;
    pp.TabSize = edit.TabSize;
    pp.OffsetX = edit.OffsetX;
    pp.OffsetY = edit.OffsetY;
}

void SetPageProperties(TKQEdit &edit, const TPageProperties &pp)
{
    edit.SetPageProperties(pp);
}

void ChangePageProperties(TKQEdit &edit, const TPageProperties &pp)
{
    // The layout must be updated after the recorded change, so that the pages and the page queries
    // use the new settings.
    edit.History.RecordPageChange(pp);
    edit.UpdateLayout();
}

void SetBackgroundColor(TKQEdit &edit, TColor value)
{
    edit.SetBackgroundColor(value);
}

bool HasBackgroundPicture(const TKQEdit &edit)
{
    // A background picture counts as present only when its data holds bytes.
    return !edit.BackgroundPicture.Data.isEmpty();
}

// ---- Running text ----------------------------------------------------------

void SetRunningMode(TKQEdit &edit, bool on)
{
    edit.SetRunningMode(on);
}

void SetRunningWidth(TKQEdit &edit, int32_t w)
{
    edit.SetRunningWidth(w);
}

void SetRunningHeight(TKQEdit &edit, int32_t h)
{
    edit.SetRunningHeight(h);
}

int32_t GetRunningPageWidth(TKQEdit &edit, int n)
{
    // DrawnPageRight supplies how far the drawn page reaches, so the width also covers ink beyond
    // the widest line.
    return GetRunningPageWidth(edit, edit.TextInfo.Pages, n, DrawnPageRight(edit, n));
}

int32_t GetRunningPageHeight(const TKQEdit &edit, int n)
{
    return GetRunningPageHeight(edit, edit.TextInfo.Pages, n);
}

int GetPageCount(const TKQEdit &edit)
{
    return GetPageCount(edit, edit.TextInfo.Pages);
}

TTallestLine GetTallestLine(const TKQEdit &edit)
{
    return GetTallestLine(edit.TextInfo.Pages);
}

int32_t GetMaxLineHeight(const TKQEdit &edit)
{
    return GetMaxLineHeight(edit.TextInfo.Pages);
}

// ---- Indents ---------------------------------------------------------------

static TKQParaFormat CaretParaFormat(const TKQEdit &edit, const TCaretLine &line)
{
    // A paragraph with no entry in ParaFormats gets a default-constructed format, so the indent
    // commands start from the default indents.
    const TKQParaFormat *f = edit.ParaFormats.Find(line.Para);
    return f ? TKQParaFormat(*f) : TKQParaFormat();
}

static void ApplyParaFormat(TKQEdit &edit, const TKQParaFormat &f)
{
    // The history records the new format for undo; UpdateLayout then rewraps the lines with the
    // changed indents.
    edit.History.RecordParagraphChange(f);
    edit.UpdateLayout();
}

bool IncreaseIndent(TKQEdit &edit, const TCaretLine &line, bool wholeParagraph)
{
    if (line.CellIndex != 0)
        return false;  // the keyboard then types a tab or a space
    TKQParaFormat f = CaretParaFormat(edit, line);
    bool changed = false;
    // An indent read from a file may be near the 32-bit limit.
    if ((wholeParagraph || line.ParagraphStart) && line.AvailWidth >= int64_t(f.FirstIndent) + 16) {
        // Each step is 8 pixels, taken only while 16 remain beyond the indent. For example, with
        // AvailWidth 100 and FirstIndent 84: 100 >= 100, so the indent becomes 92; at 92, 100 <
        // 108, so it stops.
        f.FirstIndent += 8;
        changed = true;
    }
    // On a line that does not start the paragraph, the left indent steps under the same room
    // check; with wholeParagraph set, both indents can move in one call.
    if (!line.ParagraphStart && line.AvailWidth >= int64_t(f.LeftIndent) + 16) {
        f.LeftIndent += 8;
        changed = true;
    }
    if (changed)
        ApplyParaFormat(edit, f);
    return changed;
}

static int32_t LessIndent(int32_t indent)
{
    // Steps down by 8 with a floor of 0: 20 becomes 12, 5 becomes 0, and a negative indent becomes
    // 0.
    return indent <= 8 ? 0 : indent - 8;
}

bool DecreaseIndent(TKQEdit &edit, const TCaretLine &line)
{
    if (line.CellIndex != 0)
        return false;
    TKQParaFormat f = CaretParaFormat(edit, line);
    bool changed = false;
    // On a continuation line, a zero left indent ends the command with no change, even when
    // FirstIndent is positive.
    if (!line.ParagraphStart) {
        if (f.LeftIndent == 0)
            return false;
        f.LeftIndent = LessIndent(f.LeftIndent);
        changed = true;
    }
    // A positive first indent is reduced wherever the caret's line lies in the paragraph.
    if (f.FirstIndent > 0) {
        f.FirstIndent = LessIndent(f.FirstIndent);
        changed = true;
    }
    if (changed)
        ApplyParaFormat(edit, f);
    return changed;
}

// ---- Paragraph cell --------------------------------------------------------

namespace {

// The physical index of the caret paragraph's own paragraph cell, or -1; start
// is where one would go (the paragraph's first cell, before the caret).
int32_t FindParagraphCell(const TKQEdit &edit, int32_t &start)
{
    // Scans the cells before the caret backward from GapStart up to a hard break, and returns the
    // first paragraph-format cell it meets.
    int32_t p = edit.GapStart;
    TKQCell c = 0;
    for (;;) {
        edit.PrevCell(p, c);
        if (IsHardBreak(c))
            break;
        if (CellKind(c) == kcParaFormat)
            return p;
    }
    // p is the hard break (or the first text cell); before the caret, so
    // physical and logical agree.
    start = c == kcEndSentinel ? 1 : p + 1;
    // A caret at the paragraph's start may stand before its paragraph cell.
    if (start == edit.GapStart) {
        // Forward from the gap's high edge, only invisible cells are passed over; the first
        // visible cell, break or sentinel ends the search.
        int32_t q = edit.GapEnd;
        for (;;) {
            edit.NextCell(q, c);
            if (c == kcEndSentinel || TKQEdit::IsVisibleOrBreak(c))
                break;
            if (CellKind(c) == kcParaFormat)
                return q - 1;
        }
    }
    return -1;
}

}  // namespace

void SetParagraphCell(TKQEdit &edit, uint32_t cell)
{
    int32_t pos = 0;
    // pos is filled only when no cell of the paragraph's own is found, and then names the
    // insertion point at the paragraph's start.
    const int32_t own = FindParagraphCell(edit, pos);
    if (own >= 0)
        edit.ReplaceCellAt(own, cell);
    else
        edit.InsertCellAt(pos, cell);
}

int32_t ParagraphCellValue(const TKQEdit &edit)
{
    int32_t pos = 0;
    const int32_t own = FindParagraphCell(edit, pos);
    // Cells is indexed physically, which matches the index that FindParagraphCell returns.
    return own < 0 ? -1 : int32_t(CellValue(edit.Cells[size_t(own)]));
}

void RemoveParagraphCell(TKQEdit &edit)
{
    int32_t pos = 0;
    const int32_t own = FindParagraphCell(edit, pos);
    if (own >= 0)
        edit.EraseCellAt(own);
}

// ---- Style, overwrite, attributes -------------------------------------------

void ToggleFontStyle(TKQEdit &edit, int style)
{
    TKQFont font = edit.SelectedFont;
    // A style bit outside 0..7 leaves the font unchanged, but the font is still set and the change
    // still announced.
    if (style >= 0 && style < 8)
        font.Style ^= uint8_t(1u << style);
    SetSelFont(edit, font);
    // The signal carries SelectedFont as it stands after SetSelFont, not the local copy.
    emit edit.OnFontChange(edit.SelectedFont);
}

void ToggleOverwrite(TKQEdit &edit)
{
    edit.SetOverwriteMode(!edit.OverwriteMode);
}

void ResetAttributes(TKQEdit &edit)
{
    // Colour -1 with the custom colours, outline 0 and outline colour 255 reset the caret;
    // UpdateCaretAttributes then takes the attributes from the text.
    edit.SetCaretColor(-1, edit.CustomForeColor, edit.CustomBackColor);
    edit.SetCaretOutline(0);
    edit.SetCaretOutlineColor(255);
    UpdateCaretAttributes(edit);
    edit.UpdateLayout();
}
