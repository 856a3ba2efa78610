/*
 * Moves, places and reports the caret of a gap-buffer editor, and applies selection, scrolling and
 * attribute commands around it. The caret is the gap: GapStart is where it stands, GapEnd is the
 * first cell after it, and SelAnchor is the other end of a selection, with 0 meaning none.
 * LocateCaret walks the laid-out pages line by line and lets DrawLine flag the line holding the
 * caret; its TCaretPlace feeds the status, the caret rectangle, the line info and the vertical
 * moves. Clicks go through PageAt and HitTest to a cell, and MoveCaret moves the gap there and
 * past the format cells that follow. MoveCaretCommand and SelectWord record the old caret and
 * anchor in History and refresh the selected font, colour and outline from the cells at the new
 * caret.
 */
#include "textedit/kqcaret.h"


#include <algorithm>

// ---- Caret and selection basics ----------------------------------------------

bool HasSelection(const TKQEdit &edit)
{
    // A selection needs a set anchor and at least one visible cell between it and the caret, so an
    // anchor with only format cells in between counts as no selection.
    return edit.SelAnchor >= 1 && edit.CountVisibleBetween(edit.SelAnchor, edit.GapStart) != 0;
}

QString GetSelectedText(const TKQEdit &edit)
{
    QString text;
    // No anchor gives an empty string. Otherwise cells are read from the selection's low end until
    // their logical index reaches its high end. A character cell gives its low 16 bits as one
    // UTF-16 unit, a line or page break gives CR LF, and format cells give nothing.
    if (edit.SelAnchor == 0)
        return text;
    const auto [lo, hi] = edit.SelectedRange();
    int32_t p = edit.PhysicalIndex(lo);
    TKQCell cell;
    while (edit.LogicalIndex(p) < hi) {
        edit.NextCell(p, cell);
        if (cell == kcEndSentinel)
            break;
        if (IsCharCell(cell))
            text += QChar(char16_t(cell & 0xFFFF));
        else if (cell == kcLineBreak || cell == kcPageBreak)
            text += QStringLiteral("\r\n");
    }
    return text;
}

int32_t MoveCaret(TKQEdit &edit, int32_t p)
{
    // The result is what MoveGap returned for the first move; the later move past format cells is
    // not part of it.
    const int32_t moved = edit.MoveGap(p);
    int32_t q = edit.GapEnd;
    TKQCell cell;
    // NextCell reads the cell at q and moves q past it, so after the loop q - 1 is the first
    // visible or break cell after the caret.
    for (;;) {
        edit.NextCell(q, cell);
        if (cell == kcEndSentinel || TKQEdit::IsVisibleOrBreak(cell))
            break;
    }
    // The caret stands after the format cells in front of the next line cell,
    // and after those that end the text: a position told in line cells (as
    // undo records tell it) then names one place only.
    const int32_t target = cell == kcEndSentinel ? q : q - 1;
    // The gap only moves forward here. Example: with GapEnd 40, format cells at 40 and 41 and a
    // letter at 42, the loop leaves q at 43, so target is 42 and the caret ends up just before the
    // letter.
    if (target > edit.GapEnd)
        edit.MoveGap(target);
    return moved;
}

bool MoveCaretLeft(TKQEdit &edit)
{
    // Returns whether the caret crossed a visible cell, which is false when it crossed none, as at
    // the start of the text.
    const int32_t caret = edit.GapStart;
    MoveCaret(edit, edit.MoveByVisible(edit.GapStart, -1));
    return edit.CountVisibleBetween(caret, edit.GapStart) != 0;
}

bool MoveCaretRight(TKQEdit &edit)
{
    const int32_t caret = edit.GapStart;
    MoveCaret(edit, edit.MoveByVisible(edit.GapStart, 1));
    return edit.CountVisibleBetween(caret, edit.GapStart) != 0;
}

void UpdateCaretAttributes(TKQEdit &edit)
{
    TKQAttrState state;
    // The state comes from the first cell after the caret. When that cell is a hard break it holds
    // no text attributes of its own, so the state before the caret is used unless that state also
    // ends at a break.
    edit.GetStateAt(edit.GapEnd, state);
    if (IsHardBreak(state.Cell)) {
        TKQAttrState before;
        edit.GetStateBefore(edit.GapStart, before);
        // At the end of the text the last cell typed tells what the next one
        // gets, even a break: the cells after it only close the text with the
        // values a missing cell has.
        const bool atEnd = state.Cell == kcEndSentinel;
        // Mid-text, a caret between two hard breaks (an empty line) keeps the state of the break
        // after it. At the end, only a text holding nothing but its sentinel keeps it.
        if (!IsHardBreak(before.Cell) || (atEnd && before.Cell != kcEndSentinel))
            state = before;
        else if (atEnd)
            // An empty text draws nothing: the outline colour chosen stays,
            // rather than the black that a missing outline-colour cell means.
            state.OutlineColor = edit.SelectedOutlineColor;
    }
    // Only a font index the list holds is taken, and the signal is sent only when it differs from
    // the selected font's index.
    if (edit.FontList.ValidIndex(state.Font) &&
        state.Font != edit.FontList.IndexOf(edit.SelectedFont)) {
        edit.SelectedFont = edit.FontList[state.Font];
        emit edit.OnFontChange(edit.SelectedFont);
    }
    // A custom colour carries the kcCustomColor bit plus a TextColorList index in its low 15 bits.
    // An index the list lacks leaves the selected colour unchanged.
    if (state.Color & int32_t(kcCustomColor)) {
        const int index = state.Color & 0x7FFF;
        if (const TKQTextColor *pair = edit.TextColorList.Find(index)) {
            // The index is stored in every case, but the signal is sent only when the code or the
            // pair actually changes.
            const bool changed = edit.SelectedColor != CustomColorCode ||
                                 edit.CustomForeColor != pair->Fore ||
                                 edit.CustomBackColor != pair->Back;
            edit.CustomColorIndex = index;
            edit.SelectedColor = CustomColorCode;
            edit.CustomForeColor = pair->Fore;
            edit.CustomBackColor = pair->Back;
            if (changed)
                emit edit.OnColorChange(CustomColorCode, pair->Fore, pair->Back);
        }
    } else if (state.Color != edit.SelectedColor) {
        edit.SelectedColor = state.Color;
        // A plain colour code leaves the custom pair in place, and the signal passes that pair
        // along.
        emit edit.OnColorChange(state.Color, edit.CustomForeColor, edit.CustomBackColor);
    }
    if (state.Outline != edit.SelectedOutline) {
        edit.SelectedOutline = state.Outline;
        emit edit.OnOutLineChange(state.Outline);
    }
    if (state.OutlineColor != edit.SelectedOutlineColor) {
        edit.SelectedOutlineColor = state.OutlineColor;
        emit edit.OnOutLineColorChange(state.OutlineColor);
    }
}

void InsertCaretFont(TKQEdit &edit)
{
    const int index = edit.FontList.FindOrAdd(edit.SelectedFont);
    // The font index is kept in the low 16 bits of the font cell, which is inserted at the caret.
    edit.InsertFormatCell(kcFont | (TKQCell(index) & 0xFFFF));
    edit.RemoveRedundantFormat();
}

void SetCaretColor(TKQEdit &edit, int32_t code, TColor fore, TColor back)
{
    edit.SetCaretColor(code, fore, back);
}

void SetSelFont(TKQEdit &edit, const TKQFont &font)
{
    TKQAttrState state;
    edit.GetStateAt(edit.GapEnd, state);
    // With no selection and text after the caret, only the font for the next typed text changes.
    // Before a hard break, or with a selection, the change is recorded in the history and the
    // layout is redone.
    if (!HasSelection(edit) && !IsHardBreak(state.Cell)) {
        edit.SelectedFont = font;  // for the next typed text
        return;
    }
    edit.History.RecordFontChange(font);
    edit.UpdateLayout();
}

// ---- Placement ---------------------------------------------------------------

namespace {

TKQLineState PageState(const TKQView &view, int32_t page)
{
    TKQLineState s;
    s.View = &view;
    s.Page = page;
    return s;
}

// Walks the lines of state's page from its first line top; visit(index)
// returns true to stop. The state holds the line stopped at.
template <class Visit>
bool WalkLines(TKQEdit &e, TKQLineState &s, Visit visit)
{
    // A page outside the layout walks nothing, returns false and leaves the state as it was given.
    if (s.Page < 0 || s.Page >= e.TextInfo.Count())
        return false;
    const TKQPageInfo &page = e.TextInfo.Pages[size_t(s.Page)];
    s.Y = e.GetFirstLineTop(s);
    for (int i = 0; i < page.Count(); ++i) {
        // Each line gets its spacing and is prepared before visit sees it, so visit can read the
        // line's measures and flags from s. When visit stops the walk, s.Y is that line's top.
        s.LineSpacing = e.GetLineSpacing(s, i);
        e.PrepareLine(s, i);
        if (visit(i))
            return true;
        // A line flagged as breaking or filling the page is the last one walked.
        if (s.Flags & (lf::PageBreak | lf::PageFull))
            break;
        // The sum is taken in 64 bits and ClampCoord brings it back into range, so a very large
        // line spacing cannot wrap the top.
        s.Y = ClampCoord(int64_t(s.Y) + s.Height + s.LineSpacing);
    }
    return false;
}

// The top of line index of page.
int32_t LineTop(TKQEdit &e, const TKQView &view, int32_t page, int32_t line)
{
    TKQLineState s = PageState(view, page);
    WalkLines(e, s, [&](int i) { return i == line; });
    return s.Y;
}

// The last line of non-zero height of a page, or -1.
int32_t LastFilledLine(const TKQEdit &e, int32_t page)
{
    if (page < 0 || page >= e.TextInfo.Count())
        return -1;
    const auto &lines = e.TextInfo.Pages[size_t(page)].Lines;
    // Zero-height lines at the end are skipped. A page whose lines all have zero height gives 0,
    // and a page with no lines gives -1.
    for (int i = int(lines.size()) - 1; i >= 0; --i)
        if (lines[size_t(i)].Height > 0)
            return i;
    return lines.empty() ? -1 : 0;
}

// The caret to the cell cellIndex of a line (its end when past it).
void MoveToCell(TKQEdit &e, const TKQView &view, int32_t page, int32_t line, int32_t cellIndex)
{
    TKQLineState s = PageState(view, page);
    // PositionInPage leaves the cell's physical index in s.Cell, and MoveCaret also steps past the
    // format cells after it.
    e.PositionInPage(s, line, cellIndex);
    MoveCaret(e, s.Cell);
}

int32_t PageEnd(const TKQEdit &e, int32_t page)
{
    // NextStart is the logical start of the next page; as a physical index it marks where this
    // page's cells end.
    return e.PhysicalIndex(e.TextInfo.Pages[size_t(page)].NextStart);
}

} // namespace

TCaretPlace LocateCaret(TKQEdit &e, const TKQView &view)
{
    TCaretPlace place;
    TKQCanvas canvas(e);
    // "H" in the caret font, with the outline in force where the caret stands.
    const auto caretHeight = [&](uint8_t outline) {
        TCellMetrics m;
        e.GetCellMetrics(cmTextHeight, e.SelectedFont.ToQFont(), outline != 0, m, 'H');
        return m.Height;
    };
    // Each line of a page whose next page begins before the caret ends before it.
    const std::vector<TKQPageInfo> &pages = e.TextInfo.Pages;
    // partition_point relies on NextStart rising from page to page. Example: with NextStart 10, 20
    // and 30 and the caret at 20, page 0 is skipped and the search starts at page 1. Page 0 ends
    // exactly at the caret, so only the line walk can decide which page the caret belongs to.
    const auto first = std::partition_point(pages.begin(), pages.end(),
                                            [&](const TKQPageInfo &page) { return page.NextStart < e.GapStart; });
    for (int32_t p = int32_t(first - pages.begin()); p < e.TextInfo.Count() && !place.Found; ++p) {
        TKQLineState s = PageState(view, p);
        WalkLines(e, s, [&](int i) {
            // In dlLocateCaret mode DrawLine sets lf::Stop on the line holding the caret. The
            // caret's cell index is then read from s.Result and its X from s.X.
            e.DrawLine(dlLocateCaret, canvas, s);
            if (!(s.Flags & lf::Stop))
                return false;
            place.Found = true;
            place.Page = p;
            place.Line = i;
            place.CellIndex = s.Result;
            place.CellCount = s.CellCount;
            place.X = s.X;
            place.Y = s.Y;
            place.LineHeight = s.Height;
            place.Height = caretHeight(s.Outline);
            return true;
        });
    }
    if (!place.Found && !pages.empty()) {
        // An empty last line that did not fit a page of one line of text has
        // no page of its own and no cell to stand before: the caret stands on
        // it, below that line, where the next line goes.
        TKQLineState s = PageState(view, int32_t(pages.size()) - 1);
        const int last = pages.back().Count() - 1;
        WalkLines(e, s, [&](int i) { return i == last; });
        // DrawLine is run in dlNothing mode only for the measures it leaves in s. CellIndex keeps
        // its default.
        e.DrawLine(dlNothing, canvas, s);
        place.Found = true;
        place.Page = s.Page;
        place.Line = last;
        place.CellCount = s.CellCount;
        place.X = s.X;
        place.Y = s.Y;
        place.LineHeight = s.Height;
        place.Height = caretHeight(s.Outline);
    }
    return place;
}

TKQEditStatus CaretStatus(const TKQEdit &e, const TCaretPlace &place)
{
    TKQEditStatus status;
    // Page, line and column are shown counting from 1.
    status.Page = place.Page + 1;
    status.Line = place.Line + 1;
    status.Column = place.CellIndex + 1;
    status.PageCount = e.TextInfo.Count();
    status.Overwrite = e.OverwriteMode;
    return status;
}

TKQEditStatus CaretStatus(TKQEdit &e, const TKQView &view)
{
    return CaretStatus(e, LocateCaret(e, view));
}

QRect CaretRect(const TCaretPlace &place, const TKQView &view)
{
    if (!place.Found)
        return {};
    // The caret's top is the line's bottom less the caret height, so on a line taller than the
    // caret font it sits at the line's bottom. Its width is 2 pixels at any zoom, and its height
    // is at least 1 so a small zoom still shows it.
    return QRect(view.ScaleToZoom(place.X), view.ScaleToZoom(place.Y + place.LineHeight - place.Height), 2,
                 std::max(1, view.ScaleToZoom(place.Height)));
}

QRect CaretRect(TKQEdit &e, const TKQView &view)
{
    return CaretRect(LocateCaret(e, view), view);
}

TCaretLine CaretLineOf(const TKQEdit &e, const TCaretPlace &place)
{
    TCaretLine line;
    line.CellIndex = place.CellIndex;
    if (place.Found) {
        // The paragraph-start flag and the paragraph come from the layout; a place that was not
        // found leaves them at their defaults.
        const TKQLineInfo &info = e.TextInfo.Pages[size_t(place.Page)].Lines[size_t(place.Line)];
        line.ParagraphStart = info.Flags & lf::ParaStart;
        line.Para = info.Para;
    }
    // The available width is asked for with an empty line state, so it does not depend on the
    // caret's line.
    line.AvailWidth = e.GetAvailWidth(TKQLineState{});
    return line;
}

TCaretLine CaretLineOf(TKQEdit &e, const TKQView &view)
{
    return CaretLineOf(e, LocateCaret(e, view));
}

int32_t PageAt(const TKQEdit &e, const TKQView &view, int32_t x, int32_t y)
{
    for (int32_t p = 0; p < e.TextInfo.Count(); ++p) {
        TKQLineState s = PageState(view, p);
        s.Options = po::Zoomed;
        const TKQRect r = e.GetPageRect(s);
        // Each page rect is widened by half the gap between pages on every side, so a click in a
        // gap goes to the nearest page. The first page containing the point wins, and -1 means
        // none does.
        const int32_t gx = view.ScaleToZoom(view.GapX / 2), gy = view.ScaleToZoom(view.GapY / 2);
        if (x >= r.Left - gx && x < r.Right + gx && y >= r.Top - gy && y < r.Bottom + gy)
            return p;
    }
    return -1;
}

bool HitTest(TKQEdit &e, const TKQView &view, uint8_t options, int32_t x, int32_t y, TKQLineState &s)
{
    // PageAt works in zoomed coordinates. With po::Zoomed the point is already zoomed and is
    // unscaled afterwards for the line walk; otherwise it is scaled only for the page search.
    const int32_t page = (options & po::Zoomed) ? PageAt(e, view, x, y)
                                                 : PageAt(e, view, view.ScaleToZoom(x), view.ScaleToZoom(y));
    if (page < 0)
        return false;
    if (options & po::Zoomed) {
        x = view.UnscaleFromZoom(x);
        y = view.UnscaleFromZoom(y);
    }
    s = PageState(view, page);
    const TKQPageInfo &info = e.TextInfo.Pages[size_t(page)];
    const int32_t firstTop = e.GetFirstLineTop(s);
    // A point above the first line, or a page with no lines, gives the first line's start cell (or
    // the page end) with no flags and skips the walk.
    if (firstTop > y || info.Lines.empty()) {
        s.Cell = info.Lines.empty() ? PageEnd(e, page) : e.PhysicalIndex(info.Lines[0].StartCell);
        s.Flags = 0;
        return true;
    }
    TKQCanvas canvas(e);
    bool found = false;
    WalkLines(e, s, [&](int) {
        // Each line receives the point, and in dlHitTest mode DrawLine sets lf::Stop on the line
        // that is hit. On a miss the flags are restored, because WalkLines reads PageBreak and
        // PageFull from them after visit.
        s.Result = y;
        s.HitX = x;
        const uint16_t lineFlags = s.Flags;
        e.DrawLine(dlHitTest, canvas, s);
        if (s.Flags & lf::Stop) {
            found = true;
            return true;
        }
        s.Flags = lineFlags;
        return false;
    });
    // Below every line the caret goes to the page end. lf::StepBack then moves it back one visible
    // cell unless the page ends the text, keeping it on this page instead of at the next page's
    // start.
    if (!found) {
        const bool endsText = !info.Lines.empty() && (info.Lines.back().Flags & lf::TextEnd);
        s.Cell = PageEnd(e, page);
        s.Flags = endsText ? 0 : lf::StepBack;
    }
    return true;
}

bool HitTestMove(TKQEdit &e, const TKQView &view, uint8_t options, int32_t x, int32_t y)
{
    TKQLineState s;
    if (!HitTest(e, view, options, x, y, s))
        return false;
    const int32_t old = e.GapStart;
    MoveCaret(e, s.Cell);
    // RightHalf puts the caret after the cell that was hit; StepBack is HitTest's below-the-lines
    // case.
    if (s.Flags & lf::RightHalf)
        MoveCaretRight(e);
    else if (s.Flags & lf::StepBack)
        MoveCaretLeft(e);
    return e.CountVisibleBetween(old, e.GapStart) != 0;
}

int32_t GetPageTextHeight(TKQEdit &e, const TKQLineState &state)
{
    if (state.Page < 0 || state.Page >= e.TextInfo.Count())
        return 0;
    // A file's line spacing may be near the 32-bit limit: summed in 64 bits.
    int64_t sum = 0, filled = 0;
    for (const TKQLineInfo &line : e.TextInfo.Pages[size_t(state.Page)].Lines) {
        sum += line.Height;
        filled += line.Height > 0;
    }
    // Spacing is added only between filled lines. Example: heights 10, 0 and 12 with spacing 3
    // give 10 + 12 + 3 = 25.
    if (filled > 1)
        sum += (filled - 1) * int64_t(e.GetLineSpacing(state, -1));
    int32_t height = ClampCoord(sum);
    if (state.Options & po::Zoomed)
        height = (state.View ? *state.View : TKQView::Default()).ScaleToZoom(height);
    return height;
}

void ExtendSelection(TKQEdit &e, bool shift)
{
    // Shift keeps an existing anchor, so the selection grows from where it started.
    if (!shift)
        e.SelAnchor = 0;
    else if (e.SelAnchor == 0)
        e.SelAnchor = e.GapStart;
}

// ---- Movement ---------------------------------------------------------------

namespace {

bool IsWordChar(const TKQEdit &e, TKQCell c)
{
    return IsCharCell(c) && !e.IsWordBreak(c);
}

void WordLeft(TKQEdit &e)
{
    int32_t p = e.GapStart;
    TKQCell c = e.Cells[size_t(p - 1)];
    // Cells[GapStart - 1] is the cell just before the caret, and a hard break there is crossed in
    // one step.
    if (IsHardBreak(c) && c != kcEndSentinel) {
        MoveCaretLeft(e);
        return;
    }
    // The walk first goes back over cells that are not word characters, stopping at a break or at
    // the text start. If it reached a word character, it then goes back over the whole word to the
    // break in front of it.
    for (;;) {
        e.PrevCell(p, c);
        if (c == kcEndSentinel || IsHardBreak(c) || IsWordChar(e, c))
            break;
    }
    if (c != kcEndSentinel && !IsHardBreak(c)) {
        for (;;) {
            e.PrevCell(p, c);
            if (c == kcEndSentinel || e.IsWordBreak(c))
                break;
        }
    }
    // PrevCell leaves p on the cell that stopped the walk, and stepping forward puts the caret
    // just after it, at the word's first cell.
    if (c != kcEndSentinel)
        e.NextCell(p, c);
    MoveCaret(e, p);
}

void WordRight(TKQEdit &e)
{
    int32_t p = e.GapEnd;
    TKQCell c = e.Cells[size_t(p)];
    // A hard break right after the caret is crossed in one step.
    if (IsHardBreak(c)) {
        MoveCaretRight(e);
        return;
    }
    // The walk goes forward to the end of the current word and then over the separators after it.
    // The --p backs up from past the cell that stopped the walk, so the caret stands before the
    // next word or break.
    for (;;) {
        e.NextCell(p, c);
        if (c == kcEndSentinel || e.IsWordBreak(c))
            break;
    }
    while (c != kcEndSentinel && !IsHardBreak(c) && !IsWordChar(e, c))
        e.NextCell(p, c);
    if (c != kcEndSentinel)
        --p;
    MoveCaret(e, p);
}

void ParagraphUp(TKQEdit &e)
{
    int32_t p = e.GapStart;
    TKQCell c = e.Cells[size_t(p - 1)];
    // A break just before the caret is skipped first, so that from a paragraph's start the move
    // reaches the start of the paragraph before.
    if (IsHardBreak(c) && c != kcEndSentinel)
        e.PrevCell(p, c);
    for (;;) {
        e.PrevCell(p, c);
        // The end sentinel also stops this walk, as the check after the loop shows; ++p puts the
        // caret just after the break that was found.
        if (IsHardBreak(c))
            break;
    }
    if (c != kcEndSentinel)
        ++p;
    MoveCaret(e, p);
}

void ParagraphDown(TKQEdit &e)
{
    int32_t p = e.GapEnd;
    TKQCell c;
    for (;;) {
        // NextCell leaves p past the break it found, so the caret lands at the start of the next
        // paragraph.
        e.NextCell(p, c);
        if (IsHardBreak(c))
            break;
    }
    MoveCaret(e, p);
}

// The remembered column (and row) from the caret when not remembered yet.
void Remember(TKQEdit &e, TKQView &view, const TCaretPlace &place, bool row)
{
    TKQLineState s = PageState(view, place.Page);
    // The column is stored 0x10000 above its offset from the content left, so that 0 can mean "not
    // remembered" even for a caret at the left edge. Example: a caret 5 pixels right of the
    // content left is stored as 0x10005.
    if (view.DesiredX == 0)
        view.DesiredX = place.X - e.GetContentLeft(s) + 0x10000;
    if (row && view.DesiredY == 0)
        view.DesiredY = place.Y - e.GetContentTop(s) + 0x10000;
}

void LineUpDown(TKQEdit &e, TKQView &view, const TCaretPlace &place, bool up)
{
    if (!place.Found)
        return;
    Remember(e, view, place, false);
    // A line move keeps the remembered column but forgets the row that Screenful remembers.
    view.DesiredY = 0;
    int32_t page = place.Page, line = place.Line + (up ? -1 : 1);
    // Up from the first line goes to the last filled line of the previous page, and down from the
    // last line goes to the first line of the next page. On the first or last page nothing moves,
    // and a previous page with no lines stops the move.
    if (up && line < 0) {
        if (--page < 0)
            return;
        line = LastFilledLine(e, page);
    } else if (!up && line >= e.TextInfo.Pages[size_t(page)].Count()) {
        if (++page >= e.TextInfo.Count())
            return;
        line = 0;
    }
    if (line < 0)
        return;
    const TKQLineState s = PageState(view, page);
    // The caret is placed by a hit test at the remembered column and the top of the target line,
    // in unzoomed coordinates.
    HitTestMove(e, view, 0, e.GetContentLeft(s) + view.DesiredX - 0x10000, LineTop(e, view, page, line));
}

void Screenful(TKQEdit &e, TKQView &view, const TCaretPlace &place, bool up, int32_t clientHeight)
{
    if (!place.Found)
        return;
    Remember(e, view, place, true);
    // The jump is the client height less one and a half caret-line heights, in unzoomed units, so
    // part of the old view stays in sight.
    const int32_t visible = view.UnscaleFromZoom(clientHeight) - 3 * place.LineHeight / 2;
    TKQLineState s = PageState(view, place.Page);
    const int32_t firstTop = e.GetFirstLineTop(s);
    const int32_t textHeight = GetPageTextHeight(e, s);
    const int32_t pages = e.TextInfo.Count();
    // The page is left when the jump reaches past its text: going up when the caret is less than
    // one jump below the first line top, going down when the text ends within one jump. The first
    // page never leaves upward and the last never leaves downward.
    const bool leave = up ? (visible > place.Y - firstTop && place.Page > 0)
                          : (firstTop + textHeight <= place.Y + visible && place.Page + 1 < pages);
    int32_t x = 0, y = 0;
    if (leave) {
        // The number of page rows that fit in the jump (at least 1), times ViewColumns, gives the
        // pages to skip, clamped to the pages that exist. Example: page height 100, gap 20 and
        // jump 250 give (20 + 250) / 120 = 2 rows, which is 6 pages with 3 columns.
        const int32_t rows = std::max(1, (view.GapY + visible) / std::max(1, e.PageHeight + view.GapY));
        const int32_t step = rows * view.ViewColumns(e.PageWidth);
        const int32_t page = std::clamp(place.Page + (up ? -step : step), 0, pages - 1);
        s = PageState(view, page);
        x = e.GetContentLeft(s) + view.DesiredX - 0x10000;
        // A jump of more than one row keeps the remembered row on the new page. A one-row jump
        // forgets it and lands at the content bottom going up, or at the first line going down.
        if (rows > 1) {
            y = e.GetContentTop(s) + view.DesiredY - 0x10000;
        } else {
            view.DesiredY = 0;
            y = up ? e.GetContentBottom(s) - 1 : e.GetFirstLineTop(s);
        }
    } else {
        view.DesiredY = 0;
        x = e.GetContentLeft(s) + view.DesiredX - 0x10000;
        // Within the page the caret moves by one jump, clamped between the first line top and the
        // text's last pixel row.
        y = up ? std::max(firstTop, place.Y - visible) : std::min(firstTop + textHeight - 1, place.Y + visible);
    }
    HitTestMove(e, view, 0, x, y);
}

} // namespace

bool MoveCaretCommand(TKQEdit &e, TKQView &view, TCaretMove move, int shift, int32_t clientHeight)
{
    return MoveCaretCommand(e, view, move, shift, clientHeight, LocateCaret(e, view));
}

bool MoveCaretCommand(TKQEdit &e, TKQView &view, TCaretMove move, int shift, int32_t clientHeight,
                      const TCaretPlace &p)
{
    const int32_t oldCaret = e.GapStart, oldAnchor = e.SelAnchor;
    const bool ctrl = shift & ssCtrl;
    const bool vertical = (move == TCaretMove::Up || move == TCaretMove::Down) && !ctrl;
    const bool screenful = (move == TCaretMove::PageUp || move == TCaretMove::PageDown) && ctrl;
    // Only plain Up/Down and Ctrl+PageUp/PageDown keep the remembered column and row, so a run of
    // them returns to the column where it started.
    if (!vertical && !screenful) {
        view.DesiredX = 0;
        view.DesiredY = 0;
    }
    ExtendSelection(e, shift & ssShift);
    switch (move) {
    case TCaretMove::Left:
        // Ctrl makes Left and Right move by words, and Up and Down by paragraphs instead of lines.
        ctrl ? WordLeft(e) : void(MoveCaretLeft(e));
        break;
    case TCaretMove::Right:
        ctrl ? WordRight(e) : void(MoveCaretRight(e));
        break;
    case TCaretMove::Up:
        ctrl ? ParagraphUp(e) : LineUpDown(e, view, p, true);
        break;
    case TCaretMove::Down:
        ctrl ? ParagraphDown(e) : LineUpDown(e, view, p, false);
        break;
    case TCaretMove::Home:
        if (ctrl) {
            // Ctrl+Home and Ctrl+End go to physical indices 1 and Capacity - 1, and MoveCaret then
            // takes the caret past any format cells there.
            MoveCaret(e, 1);
        } else if (p.Found && p.CellIndex > 0) {
            MoveToCell(e, view, p.Page, p.Line, 0);
        }
        break;
    case TCaretMove::End:
        if (ctrl) {
            MoveCaret(e, e.Capacity - 1);
        } else if (p.Found && p.CellIndex < p.CellCount - 1) {
            MoveToCell(e, view, p.Page, p.Line, p.CellCount - 1);
        }
        break;
    case TCaretMove::PageUp:
        if (ctrl) {
            Screenful(e, view, p, true, clientHeight);
        } else if (p.Found) {
            // PageUp goes to the page's first cell, or, when the caret is already there, to the
            // first cell of the previous page.
            if (p.Line > 0 || p.CellIndex > 0)
                MoveToCell(e, view, p.Page, 0, 0);
            else if (p.Page > 0)
                MoveToCell(e, view, p.Page - 1, 0, 0);
        }
        break;
    case TCaretMove::PageDown:
        if (ctrl) {
            Screenful(e, view, p, false, clientHeight);
        } else if (p.Found) {
            // PageDown goes to the next page's start; on the last page it goes to the last cell of
            // the last filled line.
            if (p.Page + 1 >= e.TextInfo.Count()) {
                const int32_t line = LastFilledLine(e, p.Page);
                const int32_t count = e.TextInfo.Pages[size_t(p.Page)].Lines[size_t(line)].CellCount;
                MoveToCell(e, view, p.Page, line, count - 1);
            } else {
                MoveToCell(e, view, p.Page + 1, 0, 0);
            }
        }
        break;
    }
    const bool moved = e.CountVisibleBetween(oldCaret, e.GapStart) != 0;
    if (!moved && oldAnchor == 0 && !HasSelection(e))
        e.SelAnchor = 0;  // Shift at an edge starts no selection
    // The result says whether the caret moved or a selection appeared or disappeared. The move is
    // recorded in the history even when nothing changed, but the attributes are refreshed only
    // after a real move.
    const bool changed = moved || HasSelection(e) != (oldAnchor != 0);
    e.History.RecordCaretMove(oldCaret, oldAnchor);
    if (moved)
        UpdateCaretAttributes(e);
    return changed;
}

// ---- Selection ---------------------------------------------------------------

void SelectWord(TKQEdit &e)
{
    const int32_t oldCaret = e.GapStart, oldAnchor = e.SelAnchor;
    // The cell after the caret chooses the class, either word-break cells or word cells. The
    // selection spreads both ways over cells of that class and stops at hard breaks, so inside a
    // word it selects the word.
    const bool breakClass = e.IsWordBreak(e.Cells[size_t(e.GapEnd)]);
    const auto same = [&](TKQCell c) { return !IsHardBreak(c) && e.IsWordBreak(c) == breakClass; };
    int32_t p = e.GapStart;
    TKQCell c;
    do
        e.PrevCell(p, c);
    while (c != kcEndSentinel && same(c));
    // PrevCell left p on the cell that stopped the walk, and NextCell steps over it so the anchor
    // is the first cell of the run.
    if (c != kcEndSentinel)
        e.NextCell(p, c);
    const int32_t anchor = e.LogicalIndex(p);
    p = e.GapEnd;
    do
        e.NextCell(p, c);
    while (c != kcEndSentinel && same(c));
    // The --p backs up onto the cell that stopped the forward walk, so the caret stands just
    // before it.
    if (c != kcEndSentinel)
        --p;
    MoveCaret(e, p);
    e.SelAnchor = anchor;
    e.History.RecordCaretMove(oldCaret, oldAnchor);
    UpdateCaretAttributes(e);
}

void SelectLine(TKQEdit &e, const TKQView &view, const TCaretPlace &place)
{
    if (!place.Found)
        return;
    TKQLineState s = PageState(view, place.Page);
    e.PositionInPage(s, place.Line, 0);
    // The anchor is the line's first cell and the caret goes to its last cell. Unlike SelectWord,
    // nothing is recorded in History.
    const int32_t anchor = e.LogicalIndex(s.Cell);
    MoveToCell(e, view, place.Page, place.Line, place.CellCount - 1);
    e.SelAnchor = anchor;
}

void SelectParagraph(TKQEdit &e)
{
    int32_t p = e.GapStart;
    TKQCell c;
    for (;;) {
        e.PrevCell(p, c);
        if (IsHardBreak(c))
            break;
    }
    // As with ParagraphUp and ParagraphDown, the selection runs from just after the hard break
    // before the caret to just before the one after it.
    if (c != kcEndSentinel)
        ++p;
    const int32_t anchor = e.LogicalIndex(p);
    p = e.GapEnd;
    for (;;) {
        e.NextCell(p, c);
        if (IsHardBreak(c))
            break;
    }
    if (c != kcEndSentinel)
        --p;
    MoveCaret(e, p);
    e.SelAnchor = anchor;
}

bool IsCaretLineFullySelected(TKQEdit &e, const TKQView &view, const TCaretPlace &place)
{
    // A line holding only its closing cell counts as selected. Otherwise the selection, with
    // anchor and caret put in order, must reach from the line's first cell to its last.
    if (!place.Found || place.CellCount <= 1)
        return true;
    if (!HasSelection(e))
        return false;
    TKQLineState s = PageState(view, place.Page);
    e.PositionInPage(s, place.Line, 0);
    const int32_t first = e.LogicalIndex(s.Cell);
    e.PositionInPage(s, place.Line, place.CellCount - 1);
    const int32_t last = e.LogicalIndex(s.Cell);
    const int32_t lo = std::min(e.SelAnchor, e.GapStart), hi = std::max(e.SelAnchor, e.GapStart);
    return lo <= first && hi >= last;
}

// ---- Scrolling ---------------------------------------------------------------

void ScrollBy(TKQView &view, bool vertical, int32_t delta, int32_t client)
{
    int32_t &pos = vertical ? view.ScrollY : view.ScrollX;
    const int32_t extent = vertical ? view.ViewRect.Height() : view.ViewRect.Width();
    if (delta > 0) {
        // Scrolling forward happens only when the content reaches past the client, and it stops
        // where the client's end meets the extent. Example: extent 1000, client 300, position 650
        // and delta 100 give 700, not 750. Scrolling back stops at 0.
        if (extent > pos + client)
            pos = extent >= pos + client + delta ? pos + delta : extent - client;
    } else if (delta < 0 && pos > 0) {
        pos = std::max(0, pos + delta);
    }
}

bool ScrollCaretIntoView(const TCaretPlace &place, TKQView &view, int32_t clientWidth, int32_t clientHeight)
{
    if (!place.Found)
        return false;
    const int32_t oldX = view.ScrollX, oldY = view.ScrollY;
    const int32_t lh = place.LineHeight;
    // Vertical scrolling comes first. A caret above the client scrolls up until half a line shows
    // above it, and a caret below scrolls down until half a line shows under its line.
    if (place.Y < 0)
        ScrollBy(view, true, -view.ScaleToZoom(lh / 2 - place.Y), clientHeight);
    else if (view.ScaleToZoom(place.Y + lh) > clientHeight)
        ScrollBy(view, true, view.ScaleToZoom(place.Y + 3 * lh / 2) - clientHeight, clientHeight);
    // Horizontal scrolling, with a 16-pixel margin on each side, is tried only when the vertical
    // step did not move the view.
    if (view.ScrollY == oldY) {
        if (place.X < 16)
            ScrollBy(view, false, -view.ScaleToZoom(16 - place.X), clientWidth);
        else if (view.ScaleToZoom(place.X + 16) > clientWidth)
            ScrollBy(view, false, view.ScaleToZoom(place.X + 16) - clientWidth, clientWidth);
    }
    return view.ScrollX != oldX || view.ScrollY != oldY;
}

// ---- Attribute setters ---------------------------------------------------------

void SetSelColor(TKQEdit &e, int32_t code, TColor fore, TColor back)
{
    // Nothing happens when the code is already selected and, for a custom colour, the pair is too.
    // Without a selection only the caret colour is set; with one, the change goes to the history
    // and the layout is redone.
    if (code == e.SelectedColor &&
        (code != CustomColorCode || (fore == e.CustomForeColor && back == e.CustomBackColor)))
        return;
    if (!HasSelection(e)) {
        SetCaretColor(e, code, fore, back);
        return;
    }
    e.History.RecordColorChange(code, fore, back);
    e.UpdateLayout();
}

void SetSelOutline(TKQEdit &e, uint8_t flag)
{
    if (flag == e.SelectedOutline)
        return;
    // The change is recorded even without a selection; the layout is redone only when there is
    // one.
    e.History.RecordOutlineChange(flag);
    if (HasSelection(e))
        e.UpdateLayout();
}

void SetSelOutlineColor(TKQEdit &e, int32_t color)
{
    if (color == e.SelectedOutlineColor)
        return;
    e.History.RecordOutlineColorChange(color);
    if (HasSelection(e))
        e.UpdateLayout();
}

void InsertText(TKQEdit &e, const QString &s)
{
    // Each UTF-16 unit is recorded as its own typed cell, so a surrogate pair becomes two cells,
    // and the layout is redone once after all of them.
    for (QChar u : s)
        e.History.RecordTypedCell(u.unicode());
    e.UpdateLayout();
}
