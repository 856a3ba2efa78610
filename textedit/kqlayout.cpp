// Line and page layout of TKQEdit: breaking the cells into lines and pages,
// and where each line and cell stands on its page.
#include "textedit/kqlayout.h"

#include "foundation/common.h"
#include "foundation/fontfactory.h"
#include "textedit/kqedit.h"
#include "textedit/kqview.h"

#include <QPainter>
#include <algorithm>
#include <iterator>
#include <limits>
#include <unordered_map>

// ---- Canvas ----------------------------------------------------------------

TKQCanvas::TKQCanvas(const TKQEdit &edit, QPainter *painter) : FEdit(edit), FPainter(painter)
{
    SelectFont(0);
}

void TKQCanvas::SelectFont(int32_t index)
{
    if (!FEdit.FontList.ValidIndex(index))
        index = -1;
    if (index != FIndex || FIndex == -1) {
        if (index < 0) {
            FFont = TKQFont().ToQFont();
        } else {
            const size_t i = size_t(index);
            if (i >= FFonts.size()) {
                FFonts.resize(i + 1);
                FMade.resize(i + 1, false);
            }
            if (!FMade[i]) {
                FFonts[i] = FEdit.FontList[index].ToQFont();
                FMade[i] = true;
            }
            FFont = FFonts[i];
        }
        FIndex = index;
    }
    if (FPainter && FPainter->font() != FFont)
        FPainter->setFont(FFont);
}

// ---- Page geometry ---------------------------------------------------------

namespace {

// Tab stop distance; a size of 0 or below would divide by zero.
int32_t SafeTab(int32_t tabSize)
{
    return std::max<int32_t>(1, tabSize);
}

// The share of gap i when e is spread over n gaps, (i + 1) e / n - i e / n,
// computed from e's quotient and remainder so that no product overflows.
int64_t SpreadShare(int64_t e, int64_t n, int64_t i)
{
    const int64_t q = e / n, r = e % n;
    return q + ((i + 1) * r / n - i * r / n);
}

const TKQView &ViewOf(const TKQLineState &state)
{
    return state.View ? *state.View : TKQView::Default();
}

// A length in the scale the state lays out in: zoomed on the view, as it
// stands on the page otherwise.
int32_t StateScale(const TKQLineState &state, int64_t v)
{
    return (state.Options & po::Zoomed) ? ViewOf(state).ScaleToZoom(ClampCoord(v)) : ClampCoord(v);
}

} // namespace

TKQRect TKQEdit::GetPageRect(const TKQLineState &state) const
{
    if (state.Options & po::PageAtOrigin)
        return {0, 0, PageWidth, PageHeight};
    const TKQView &v = ViewOf(state);
    const int32_t perRow = v.ViewColumns(PageWidth);
    const int64_t column = state.Page % perRow, row = state.Page / perRow;
    const int64_t stepX = int64_t(v.GapX) + PageWidth, stepY = int64_t(v.GapY) + PageHeight;
    TKQRect r;
    if (state.Options & po::Zoomed) {
        r.Left = ClampCoord(int64_t(v.ScaleToZoom(ClampCoord(column * stepX + v.GapX))) + v.ViewRect.Left - v.ScrollX);
        r.Top = ClampCoord(int64_t(v.ScaleToZoom(ClampCoord(row * stepY + v.GapY))) + v.ViewRect.Top - v.ScrollY);
        r.Right = ClampCoord(int64_t(r.Left) + v.ScaleToZoom(PageWidth));
        r.Bottom = ClampCoord(int64_t(r.Top) + v.ScaleToZoom(PageHeight));
        return r;
    }
    // Unzoomed view coordinates, from the view extent.
    r.Left = ClampCoord(v.UnscaleFromZoom(ClampCoord(int64_t(v.ViewRect.Left) - v.ScrollX)) + column * stepX + v.GapX);
    r.Top = ClampCoord(v.UnscaleFromZoom(ClampCoord(int64_t(v.ViewRect.Top) - v.ScrollY)) + row * stepY + v.GapY);
    r.Right = ClampCoord(int64_t(r.Left) + PageWidth);
    r.Bottom = ClampCoord(int64_t(r.Top) + PageHeight);
    return r;
}

int32_t TKQEdit::GetContentLeft(const TKQLineState &state) const
{
    return ClampCoord(int64_t(GetPageRect(state).Left) + StateScale(state, MarginLeft));
}

int32_t TKQEdit::GetContentRight(const TKQLineState &state) const
{
    return ClampCoord(int64_t(GetPageRect(state).Right) - StateScale(state, MarginRight));
}

int32_t TKQEdit::GetContentTop(const TKQLineState &state) const
{
    return ClampCoord(int64_t(GetPageRect(state).Top) + StateScale(state, MarginTop));
}

int32_t TKQEdit::GetContentBottom(const TKQLineState &state) const
{
    return ClampCoord(int64_t(GetPageRect(state).Bottom) - StateScale(state, MarginBottom));
}

int32_t TKQEdit::GetAvailWidth(const TKQLineState &state) const
{
    return StateScale(state, int64_t(PageWidth) - MarginLeft - MarginRight);
}

int32_t TKQEdit::GetAvailHeight(const TKQLineState &state) const
{
    return StateScale(state, int64_t(PageHeight) - MarginTop - MarginBottom);
}

// ---- Vertical placement ----------------------------------------------------

const TKQPageInfo *TKQEdit::PageOf(const TKQLineState &state) const
{
    return state.Page >= 0 && state.Page < TextInfo.Count() ? &TextInfo.Pages[size_t(state.Page)] : nullptr;
}

int32_t TKQEdit::GetFirstLineTop(const TKQLineState &state) const
{
    int64_t total = 0;
    if (const TKQPageInfo *page = PageOf(state))
        for (const TKQLineInfo &line : page->Lines)
            total += int64_t(line.Height) + LineSpace;
    int64_t top;
    switch (VertAlign) {
    case 3: top = GetContentTop(state) + (GetAvailHeight(state) - total) / 2; break;
    case 6: top = GetContentBottom(state) - total; break;
    default: top = GetContentTop(state); break;
    }
    return ClampCoord(top + OffsetY);
}

int32_t TKQEdit::GetLineSpacing(const TKQLineState &state, int lineIndex) const
{
    const TKQPageInfo *page = PageOf(state);
    if (VertAlign != 0 || !page || page->Lines.empty() || !(page->Lines.back().Flags & lf::PageFull))
        return LineSpace;
    int32_t nonZero = 0;
    for (const TKQLineInfo &line : page->Lines)
        if (line.Height != 0)
            ++nonZero;
    const int64_t n = nonZero - 1;
    if (n < 1)
        return LineSpace;
    // The free height of a full page is spread over the gaps between its lines.
    int64_t heights = 0;
    for (int32_t i = 0; i <= n && i < page->Count(); ++i)
        heights += page->Lines[size_t(i)].Height;
    const int64_t e = GetAvailHeight(state) - heights - (n + 1) * LineSpace - OffsetY;
    if (lineIndex < 0)
        return ClampCoord(LineSpace + e / n);
    if (lineIndex < n)
        return ClampCoord(LineSpace + SpreadShare(e, n, lineIndex));
    return LineSpace;
}

// ---- Horizontal placement --------------------------------------------------

int32_t TKQEdit::ScanParagraph(int32_t p, int32_t para) const
{
    TKQCell cell;
    for (;;) {
        NextCell(p, cell);
        if (cell == kcEndSentinel || IsVisibleOrBreak(cell))
            return para;
        if (CellKind(cell) == kcParaFormat)
            para = int32_t(CellValue(cell));
    }
}

int32_t TKQEdit::ParagraphIndent(int32_t para, bool first) const
{
    const TKQParaFormat *format = ParaFormats.Find(para);
    if (!format)
        return 0;
    return first ? format->FirstIndent : format->LeftIndent;
}

int32_t TKQEdit::GetVisibleCellCount(const TKQLineState &state) const
{
    return VisibleCellCount(state.Flags, state.CellCount);
}

int32_t TKQEdit::GetLineLeft(const TKQLineState &state) const
{
    const int64_t w = DrawnLineWidth(state.Width, GetVisibleCellCount(state), CharSpace);
    int64_t left;
    switch (HorzAlign) {
    case 2:
        left = GetContentRight(state) - w;
        break;
    case 3:
        left = GetContentLeft(state) + (GetAvailWidth(state) - w) / 2;
        break;
    case 4:
        left = GetVisibleCellCount(state) < 2 ? GetContentLeft(state) + (GetAvailWidth(state) - w) / 2
                                               : GetContentLeft(state);
        break;
    default:
        left = GetContentLeft(state);
        break;
    }
    const int32_t para = ScanParagraph(state.Cell, state.Para);
    return ClampCoord(left + ParagraphIndent(para, state.Flags & lf::ParaStart) + OffsetX);
}

int32_t TKQEdit::GetCellGap(const TKQLineState &state, int i) const
{
    int64_t gap = CharSpace;
    if (HorzAlign == 4) {
        const int64_t n = GetVisibleCellCount(state) - 1;
        if (n > 0 && i < n) {
            const int64_t e = GetAvailWidth(state) - int64_t(state.Width) - CharSpace * n;
            gap += SpreadShare(e, n, i);
        }
    }
    return ClampCoord(gap);
}

int32_t TKQEdit::GetWordGap(const TKQLineState &state, int i) const
{
    const int32_t visible = GetVisibleCellCount(state);
    if (HorzAlign != 0 || state.WordCount <= 1 || i >= visible || (state.Flags & lf::HardBreak))
        return 0;
    const int64_t e =
        GetAvailWidth(state) - int64_t(state.Width) - int64_t(GetCellGap(state, i)) * (visible - 1);
    return e > 0 ? ClampCoord(e / (state.WordCount - 1)) : 0;
}

void TKQEdit::PrepareLine(TKQLineState &state, int lineIndex)
{
    const TKQPageInfo *page = PageOf(state);
    if (!page || lineIndex < 0 || lineIndex >= page->Count())
        return;
    const TKQLineInfo &line = page->Lines[size_t(lineIndex)];
    state.Cell = PhysicalIndex(line.StartCell);
    state.Run() = line.Run();
    state.Width = line.Width;
    state.Height = line.Height;
    state.Ascent = line.Ascent;
    state.Descent = line.Descent;
    state.CellCount = line.CellCount;
    state.WordCount = line.WordCount;
    state.EndCell = line.EndCell;
    state.Flags = line.Flags;
    state.EndIndex = lineIndex + 1 < page->Count()
                         ? PhysicalIndex(page->Lines[size_t(lineIndex) + 1].StartCell)
                         : PhysicalIndex(page->NextStart);
    if (state.Height == 0) {
        TKQCanvas canvas(*this);
        canvas.SelectFont(state.Font);
        TCellMetrics m;
        GetCellMetrics(cmFontHeight, canvas.Font(), state.Outline, m, 'H');
        state.Height = m.Height;
        state.Ascent = m.Ascent;
        state.Descent = m.Descent;
    }
}

int32_t TKQEdit::TabWidth(int32_t fromLineStart) const
{
    const int64_t tab = SafeTab(TabSize);
    return ClampCoord(tab - fromLineStart % tab);
}

// ---- Layout ----------------------------------------------------------------

namespace {

// Whether the page loop goes on after page, which began at logical start.
bool PageContinues(const TKQPageInfo &page, int32_t start)
{
    const uint16_t flags = page.Lines.back().Flags;
    if (flags & lf::Stop)
        return false;
    // A page that took no cell would repeat for ever.
    return page.NextStart > start || (flags & lf::PageBreak);
}

// Whether line l of page p can be laid out again alone: it begins a
// paragraph, so the lines before read nothing from it on. At a page start
// only when the page before ends with that break: a page drops an empty last
// line after a forced break, and its end state is still that line's, which
// read what follows.
bool RestartsAt(const std::vector<TKQPageInfo> &pages, size_t p, size_t l)
{
    if (!(pages[p].Lines[l].Flags & lf::ParaStart))
        return false;
    if (l > 0 || p == 0)
        return true;
    const uint16_t before = pages[p - 1].Lines.back().Flags;
    return (before & lf::HardBreak) && !(before & lf::Forced);
}

// Steps to the line before line l of page p; false at the first line.
bool LineBefore(const std::vector<TKQPageInfo> &pages, size_t &p, size_t &l)
{
    if (l == 0) {
        if (p == 0)
            return false;
        l = pages[--p].Lines.size();
    }
    --l;
    return true;
}

constexpr bool IsClockCell(TKQCell cell)
{
    return CellKind(cell) == kcTimeField || CellKind(cell) == kcCountdown;
}

// Whether the pages after old (its positions moved by shift) and after page
// begin alike.
bool SameNextStart(const TKQPageInfo &old, int32_t shift, const TKQPageInfo &page)
{
    return old.NextStart + shift == page.NextStart && old.Run() == page.Run() &&
           old.ParagraphStart == page.ParagraphStart;
}

} // namespace

void ShiftPage(TKQPageInfo &page, int32_t shift)
{
    page.NextStart += shift;
    for (TKQLineInfo &line : page.Lines)
        line.StartCell += shift;
}

void TKQEdit::Reformat()
{
    FFieldsNow = CurrentTime();
    TextInfo.Clear();
    TKQCanvas canvas(*this);
    TKQPageInfo work;
    work.NextStart = 0;
    work.ParagraphStart = 1;
    for (;;) {
        const int32_t start = std::max(1, work.NextStart);
        FormatPage(canvas, work);
        TextInfo.Pages.push_back(work);
        if (!PageContinues(work, start))
            break;
    }
    AddEndPage();
    KeepLayoutBasis();
    EndLayoutPass({});
    emit OnContentChange();
}

void TKQEdit::UpdateLayout()
{
    BeginLayoutPass();
    if (!RelayoutEdit()) {
        Reformat();
        return;
    }
    // Fields that show another time now may have moved pages the edit did not touch.
    const bool fieldsMoved = MoveFieldsNow();
    EndLayoutPass(KeepLayoutBasis());
    emit OnContentChange();
    if (fieldsMoved)
        emit Invalidated();
}

void TKQEdit::BeginLayoutPass()
{
    const int32_t count = TextInfo.Count();
    FPagesKept = {count, count, count};
}

void TKQEdit::EndLayoutPass(TKQTextChange change)
{
    if (!change.Whole) {
        const int32_t count = TextInfo.Count();
        const int32_t tail = std::clamp(FPagesKept.Tail, 0, std::min(count, FPagesKept.OldCount));
        change.PageTail = count - tail;
        change.OldPageTail = FPagesKept.OldCount - tail;
        // A page both at its old place and moved is taken as moved.
        change.PageHead = std::clamp(FPagesKept.Head, 0, std::min(change.PageTail, change.OldPageTail));
    }
    change.Serial = FLastChange.Serial + 1;
    FLastChange = change;
}

void TKQEdit::AddEndPage()
{
    // The text ended exactly when the page was full: the caret at the end of
    // the text stands on one more page.
    const TKQPageInfo &last = TextInfo.Pages.back();
    const auto tall = std::count_if(last.Lines.begin(), last.Lines.end(),
                                    [](const TKQLineInfo &l) { return l.Height != 0; });
    if (tall <= 1 || !(last.Lines.back().Flags & lf::PageFull))
        return;
    TKQPageInfo extra = last;
    extra.Lines.clear();
    // The line that did not fit starts before the format cells that close
    // the text; the caret stands after them, so this page ends with the text.
    extra.NextStart = TextLength() + 1;
    TKQLineInfo line;
    line.StartCell = last.NextStart;
    line.Run() = last.Run();
    line.Para = 0;
    line.CellCount = 1;
    line.EndCell = kcEndSentinel;
    line.Flags = lf::Stop | lf::TextEnd | lf::PageBreak | lf::HardBreak | (last.ParagraphStart ? lf::ParaStart : 0);
    extra.Lines.push_back(line);
    TextInfo.Pages.push_back(std::move(extra));
}

TKQLayoutInputs TKQEdit::LayoutInputs() const
{
    return {uint32_t(PageWidth), uint32_t(PageHeight), uint32_t(MarginLeft),  uint32_t(MarginRight),
            uint32_t(MarginTop), uint32_t(MarginBottom), uint32_t(CharSpace), uint32_t(LineSpace),
            uint32_t(TabSize),   uint32_t(WordWrap),   uint32_t(RunningMode), uint32_t(RunningDirection),
            uint32_t(SignRotate), uint32_t(FontsGeneration())};
}

TKQTextChange TKQEdit::KeepLayoutBasis()
{
    const TKQLayoutInputs inputs = LayoutInputs();
    const int32_t oldLength = FLayoutBasis.Length, length = TextLength();
    TKQTextChange change;
    if (FLayoutBasis.Valid && FLayoutBasis.Inputs == inputs) {
        const int32_t head = std::clamp(FLayoutBasis.SameHead, 0, std::min(oldLength, length));
        const int32_t tail = std::clamp(FLayoutBasis.SameTail, 0, std::min(oldLength, length) - head);
        change.Whole = false;
        change.From = head + 1;
        change.To = length - tail + 1;
        change.Shift = length - oldLength;
    }
    FLayoutBasis.Inputs = inputs;
    FLayoutBasis.Length = length;
    FLayoutBasis.SameHead = FLayoutBasis.Length;
    FLayoutBasis.SameTail = FLayoutBasis.Length;
    FLayoutBasis.Valid = true;
    return change;
}

bool TKQEdit::RelayoutEdit()
{
    if (!FLayoutBasis.Valid || TextInfo.Pages.empty() || FLayoutBasis.Inputs != LayoutInputs())
        return false;

    // The changed cells lie after the cells every edit left alone at the
    // start and before those it left alone at the end.
    const int32_t oldLength = FLayoutBasis.Length, length = TextLength();
    const int32_t shift = length - oldLength;
    const int32_t head = FLayoutBasis.SameHead;
    const int32_t tail = std::min(FLayoutBasis.SameTail, std::min(oldLength, length) - head);
    const int32_t firstChanged = head + 1;  // logical
    const int32_t sameFrom = length - tail + 1;  // from here on the new text is the old one, shifted

    // The last line that starts at or before the first changed cell, and back
    // to its paragraph's first line.
    const std::vector<TKQPageInfo> &pages = TextInfo.Pages;
    size_t page = size_t(std::upper_bound(pages.begin() + 1, pages.end(), firstChanged,
                                          [](int32_t at, const TKQPageInfo &p) { return at < p.Lines[0].StartCell; }) -
                         pages.begin()) - 1;
    size_t line = size_t(std::upper_bound(pages[page].Lines.begin() + 1, pages[page].Lines.end(), firstChanged,
                                          [](int32_t at, const TKQLineInfo &l) { return at < l.StartCell; }) -
                         pages[page].Lines.begin()) - 1;
    while (!RestartsAt(pages, page, line) && LineBefore(pages, page, line))
        continue;
    RelayoutFrom(page, line, sameFrom, shift, firstChanged);
    return true;
}

void TKQEdit::RelayoutFrom(size_t page, size_t line, int32_t sameFrom, int32_t shift, int32_t changedFrom)
{
    // Again from there, page by page, until a page begins where an old one
    // began, alike, in the unchanged text: the old pages from there follow.
    // The old pages stay in place meanwhile, so only those laid out again
    // are replaced.
    std::vector<TKQPageInfo> &pages = TextInfo.Pages;
    const size_t oldCount = pages.size();
    const auto oldStart = [&](size_t i) { return i == 0 ? 1 : std::max(1, pages[i - 1].NextStart); };
    std::vector<TKQPageInfo> fresh;
    // The new pages before head are the old ones: alike, at the same place,
    // and showing only cells before the change.
    size_t head = page;
    int32_t start = oldStart(page);
    TKQCanvas canvas(*this);
    TKQPageInfo work = pages[page];
    FormatPageFrom(canvas, work, int(line));
    size_t next = page + 1;  // old index
    for (;;) {
        const size_t at = page + fresh.size();
        if (head == at && at < oldCount && work.NextStart <= changedFrom && work == pages[at])
            head = at + 1;
        fresh.push_back(work);
        if (!PageContinues(work, start))
            break;
        if (work.NextStart >= sameFrom) {
            while (next < oldCount && pages[next - 1].NextStart + shift < work.NextStart)
                ++next;
            if (next < oldCount && SameNextStart(pages[next - 1], shift, work) &&
                PageContinues(pages[next - 1], oldStart(next - 1))) {
                // Old pages [page, next) give way to the new ones.
                const size_t replaced = next - page;
                std::move(fresh.begin(), fresh.begin() + ptrdiff_t(std::min(replaced, fresh.size())),
                          pages.begin() + ptrdiff_t(page));
                if (fresh.size() > replaced)
                    pages.insert(pages.begin() + ptrdiff_t(next), std::make_move_iterator(fresh.begin() + ptrdiff_t(replaced)),
                                 std::make_move_iterator(fresh.end()));
                else if (fresh.size() < replaced)
                    pages.erase(pages.begin() + ptrdiff_t(page + fresh.size()), pages.begin() + ptrdiff_t(next));
                if (shift != 0)
                    for (size_t i = page + fresh.size(); i < pages.size(); ++i)
                        ShiftPage(pages[i], shift);
                FPagesKept.Head = std::min(FPagesKept.Head, int32_t(head));
                FPagesKept.Tail = std::min(FPagesKept.Tail, int32_t(oldCount - next));
                return;
            }
        }
        start = std::max(1, work.NextStart);
        FormatPage(canvas, work);
    }
    pages.resize(page);
    std::move(fresh.begin(), fresh.end(), std::back_inserter(pages));
    AddEndPage();
    FPagesKept.Head = std::min(FPagesKept.Head, int32_t(head));
    FPagesKept.Tail = 0;
}

bool TKQEdit::MoveFieldsNow()
{
    const TDateTime now = CurrentTime();
    if (now == FFieldsNow)
        return false;
    // A text with no time or countdown objects holds no such field: no line
    // of it is looked at.
    if (TimeFormats.Count() == 0 && DecounterList.Count() == 0) {
        FFieldsNow = now;
        return false;
    }
    // Whether a field shows another text now (and so has other bearings);
    // each field is asked once.
    std::unordered_map<TKQCell, bool> moved;
    const auto textMoved = [&](TKQCell cell) {
        const auto [it, fresh] = moved.try_emplace(cell, false);
        if (fresh)
            it->second = ClockFieldText(cell, FFieldsNow) != ClockFieldText(cell, now);
        return it->second;
    };

    // Each line holding such a field, laid out again from the first line of
    // its paragraph that measured a field (a line measures the cell that does
    // not fit it, and with word wrap the word it is in); only lines that
    // measured a field are marked, so no other line reads it.
    struct TRestart {
        size_t Page, Line;
        int32_t End;  // logical: the end of the line holding the field
    };
    std::vector<TRestart> restarts;
    const std::vector<TKQPageInfo> &pages = TextInfo.Pages;
    const int32_t textEnd = TextLength() + 1;
    for (size_t p = 0; p < pages.size(); ++p)
        for (size_t l = 0; l < pages[p].Lines.size(); ++l) {
            const TKQLineInfo &holder = pages[p].Lines[l];
            if (!(holder.Flags & lf::Clock))
                continue;
            const int32_t end = std::min(
                textEnd, l + 1 < pages[p].Lines.size() ? pages[p].Lines[l + 1].StartCell : pages[p].NextStart);
            bool holds = false;
            for (int32_t i = holder.StartCell; i < end && !holds; ++i) {
                const TKQCell cell = Cells[size_t(PhysicalIndex(i))];
                holds = IsClockCell(cell) && textMoved(cell);
            }
            if (!holds)
                continue;
            size_t from = p, fromLine = l;
            for (size_t bp = p, bl = l; !RestartsAt(pages, bp, bl) && LineBefore(pages, bp, bl);)
                if (pages[bp].Lines[bl].Flags & lf::Clock) {
                    from = bp;
                    fromLine = bl;
                }
            if (!restarts.empty() && restarts.back().Page == from && restarts.back().Line == fromLine)
                restarts.back().End = end;
            else
                restarts.push_back({from, fromLine, end});
        }

    FFieldsNow = now;
    // From the last: each leaves the pages before its start as they were.
    for (auto r = restarts.rbegin(); r != restarts.rend(); ++r)
        RelayoutFrom(r->Page, r->Line, r->End, 0, std::numeric_limits<int32_t>::max());
    return !restarts.empty();
}

void TKQEdit::FormatPage(TKQCanvas &canvas, TKQPageInfo &page)
{
    page.Lines.clear();
    TKQLineState s;
    page.NextStart = std::max(1, page.NextStart);
    if (page.ParagraphStart)
        s.Flags = lf::ParaStart;
    s.Cell = PhysicalIndex(page.NextStart);
    s.Run() = page.Run();
    FormatLines(canvas, page, s);
}

void TKQEdit::FormatPageFrom(TKQCanvas &canvas, TKQPageInfo &page, int fromLine)
{
    const TKQLineInfo &line = page.Lines[size_t(fromLine)];
    TKQLineState s;
    s.Flags = line.Flags & lf::ParaStart;
    s.Cell = PhysicalIndex(line.StartCell);
    s.Run() = line.Run();
    page.Lines.resize(size_t(fromLine));
    FormatLines(canvas, page, s);
}

void TKQEdit::FormatLines(TKQCanvas &canvas, TKQPageInfo &page, TKQLineState &s)
{
    s.Options = po::PageAtOrigin;
    s.AvailWidth = GetAvailWidth(s);
    s.LineSpacing = LineSpace;
    // The free height the lines kept leave; as below.
    for (const TKQLineInfo &kept : page.Lines) {
        if (s.RemainingHeight == 0)
            s.RemainingHeight = GetAvailHeight(s);
        s.RemainingHeight = ClampCoord(int64_t(s.RemainingHeight) - kept.Height - s.LineSpacing);
    }

    for (;;) {
        TKQLineInfo line;
        line.StartCell = LogicalIndex(s.Cell);
        line.Run() = s.Run();

        FormatLine(canvas, s);
        if (s.Height == 0 && (s.Flags & lf::HardBreak)) {
            // An empty line ended by a break is as high as "H".
            TCellMetrics m;
            GetCellMetrics(cmFontHeight, canvas.Font(), s.Outline, m, 'H');
            s.Height = m.Height;
            s.Ascent = m.Ascent;
            s.Descent = m.Descent;
        }
        line.Width = s.Width;
        line.Height = s.Height;
        line.Ascent = s.Ascent;
        line.Descent = s.Descent;
        line.CellCount = s.CellCount;
        line.WordCount = s.WordCount;
        line.EndCell = s.EndCell;
        line.Flags = s.Flags;
        page.Lines.push_back(line);

        // After a break a paragraph begins. A line that took no cell did not
        // fit the page: the next one starts where it did, at a paragraph's
        // start if it was one.
        if (s.Flags & lf::HardBreak) {
            s.Flags |= lf::ParaStart;
            s.Para = 0;
        } else if (s.CellCount > 0) {
            s.Flags &= ~lf::ParaStart;
        }
        if ((s.Flags & (lf::PageBreak | lf::PageFull | lf::Stop)) || (RunningMode && RunningDirection == 0))
            break;
        s.Cell = s.EndIndex;
        // The free height is known only after the first line, which is always placed.
        if (s.RemainingHeight == 0)
            s.RemainingHeight = GetAvailHeight(s);
        s.RemainingHeight = ClampCoord(int64_t(s.RemainingHeight) - s.Height - s.LineSpacing);
        if (s.RemainingHeight <= 0)
            break;
    }

    page.NextStart = LogicalIndex(s.EndIndex);
    page.Run() = s.Run();
    page.ParagraphStart = (s.Flags & lf::ParaStart) ? 1 : 0;

    const size_t n = page.Lines.size();
    if (n >= 2 && page.Lines[n - 1].Width == 0 && (page.Lines[n - 2].Flags & lf::Forced)) {
        // The page's end state is still the dropped line's, and so are the fields it measured.
        page.Lines[n - 2].Flags |= page.Lines[n - 1].Flags & lf::Clock;
        page.Lines.pop_back();
    }
}

void TKQEdit::FormatLine(TKQCanvas &canvas, TKQLineState &s)
{
    s.Flags &= lf::ParaStart;
    s.Width = s.Height = s.Ascent = s.Descent = s.CellCount = s.WordCount = 0;
    s.EndCell = kcNoCell;
    s.EndIndex = s.Cell;

    // Only paragraph cells in front of the line's first content cell count.
    s.Para = ScanParagraph(s.Cell, s.Para);
    s.Width = ClampCoord(ParagraphIndent(s.Para, s.Flags & lf::ParaStart));
    const int64_t indent = s.Width;

    // The word being built since the last word end; its width in 64 bits, as
    // cells (a picture) may be as wide as a file says.
    int64_t w = 0;
    int32_t pc = 0, pa = 0, pd = 0;
    TKQCell prev = kcNoCell;
    int32_t prevC = 0;   // right bearing of the cell placed before the current one
    int32_t lastC = 0;   // right bearing of the last committed cell
    bool first = true;
    int32_t cursor = s.Cell;
    TCellMetrics m;
    // The attributes at the end of the last committed word (the paragraph
    // stays what the line start made it).
    TKQRunAttrs saved = s.Run();

    // The font in force at the line's first line cell. The carried state is
    // the one in force at Cell, so reading forward over the format cells in
    // front gives what a search back through the text would.
    int32_t lineFont = s.Font;
    bool startsAtEnd = false;
    for (int32_t p = s.Cell;;) {
        TKQCell cell;
        NextCell(p, cell);
        if (cell == kcEndSentinel) {
            startsAtEnd = true;
            break;
        }
        if (IsVisibleOrBreak(cell))
            break;
        if (CellKind(cell) == kcFont)
            lineFont = int32_t(CellValue(cell));
    }
    canvas.SelectFont(lineFont);
    GetCellMetrics(cmABC | cmFontHeight, canvas.Font(), s.Outline, m, 'H');

    // Adds to the line width, which stays a position.
    const auto widen = [&](int64_t d) { s.Width = ClampCoord(s.Width + d); };
    const auto commit = [&] {
        widen(w);
        s.Ascent = std::max(s.Ascent, pa);
        s.Descent = std::max(s.Descent, pd);
        s.Height = ClampCoord(int64_t(s.Ascent) + s.Descent);
        s.CellCount += pc;
        s.WordCount += 1;
        lastC = m.C;
        w = pa = pd = pc = 0;
        s.EndIndex = cursor;
        s.EndCell = prev;
        saved = s.Run();
    };

    // Whether the current cell (with the heights in m) fits in the free height.
    const auto heightTest = [&]() -> bool {
        const int64_t h = int64_t(std::max(m.Ascent, s.Ascent)) + std::max(m.Descent, s.Descent);
        bool fits = true;
        if (h - 1 > s.Height && s.RemainingHeight > 0)
            fits = s.RemainingHeight >= h + LineSpace - 1;
        if (fits) {
            pa = std::max(pa, m.Ascent);
            pd = std::max(pd, m.Descent);
            return true;
        }
        s.Flags |= lf::PageFull;
        if (pc == 0 && s.CellCount == 0 && startsAtEnd) {
            s.Flags |= lf::Stop | lf::TextEnd;
            return false;
        }
        if (s.WordCount == 0 || !WordWrap)
            s.Flags |= lf::Forced;
        commit();
        widen(-int64_t(m.C));
        return false;
    };

    // Places a content cell read from before; false ends the line.
    const auto place = [&](TKQCell cell, int32_t before) -> bool {
        if (SignRotate)
            GetTurnedCellHeights(canvas.Font(), s.Outline, m, cell);
        if (!heightTest()) {
            s.EndIndex = before;
            return false;
        }
        if (IsWrapSpace(cell))
            commit();
        prev = cell;
        prevC = m.C;
        // Each cell already on the line is followed by the character spacing.
        const int64_t spacing = (int64_t(s.CellCount) + pc) * CharSpace;
        if (cell == kcTab) {
            // Tab stops count from where the line is drawn, after its indent
            // and with the spacing before the tab, as drawing counts them.
            int64_t t = TabWidth(ClampCoord(w + s.Width - indent + spacing));
            if (s.AvailWidth > 0)
                t = std::min(t, s.AvailWidth - spacing - s.Width - w);  // as drawing limits it
            t = std::max<int64_t>(t, 0);
            m.A = m.C = 0;
            m.B = m.Width = int32_t(t);
        } else {
            GetCellMetrics(cmABC, canvas.Font(), s.Outline, m, cell);
            if (IsClockCell(cell))
                s.Flags |= lf::Clock;
        }
        if (first) {
            first = false;
            w -= m.A;  // the first cell's ink starts at the line start
        }
        if (s.AvailWidth <= 0 || s.AvailWidth >= spacing + s.Width + w + m.Width - m.C) {
            w += m.Width;
            pc += 1;
            return true;
        }
        if (s.WordCount == 0 || !WordWrap) {
            // Character wrap.
            s.Flags |= lf::Forced;
            if (pc > 0) {
                cursor = before;
                m.C = prevC;
            } else {
                pc = 1;
                w = s.AvailWidth;  // a cell wider than the line takes it whole
                m.C = 0;
            }
            commit();
        } else if (cell == kcTab && s.CellCount > 0) {
            // Word wrap: a tab that does not fit starts the next line. At the
            // line start it stays, so every line takes at least one cell.
            s.EndIndex = before;
            s.Run() = saved;
            s.Flags |= lf::TabWrapped;
        } else {
            // Word wrap: the space that began the unfinished word stays here.
            s.CellCount += 1;
            s.Run() = saved;
        }
        widen(-int64_t(lastC));
        return false;
    };

    if (!heightTest())
        return;
    pa = pd = 0;

    for (;;) {
        const int32_t before = cursor;
        TKQCell cell;
        NextCell(cursor, cell);
        bool hardBreak = false;
        switch (CellKind(cell)) {
        case 0xFF000000u:
            if (cell == kcEndSentinel) {
                s.Flags |= lf::Stop | lf::TextEnd | lf::PageBreak | lf::HardBreak;
                hardBreak = true;
            } else if (cell == kcLineBreak) {
                s.Flags |= lf::HardBreak;
                hardBreak = true;
            } else if (cell == kcPageBreak) {
                s.Flags |= lf::PageBreak | lf::HardBreak;
                hardBreak = true;
            } else if (cell == kcTab) {
                if (!place(cell, before))
                    return;
            }
            break;
        case kcFont:
            if (int32_t(CellValue(cell)) != s.Font) {
                s.Font = int32_t(CellValue(cell));
                canvas.SelectFont(s.Font);
                GetCellMetrics(cmFontHeight, canvas.Font(), s.Outline, m, 'H');
            }
            break;
        case kcOutline:
            if (uint8_t(CellValue(cell)) != s.Outline) {
                s.Outline = uint8_t(CellValue(cell));
                GetCellMetrics(cmFontHeight, canvas.Font(), s.Outline, m, 'H');
            }
            break;
        case kcOutlineColorLo:
            s.OutlineColor = (s.OutlineColor & 0xFF0000) | int32_t(CellValue(cell));
            break;
        case kcOutlineColorHi:
            s.OutlineColor = (s.OutlineColor & 0xFFFF) | int32_t((cell & 0xFF) << 16);
            break;
        case kcColor:
            s.Color = int32_t(CellValue(cell));
            break;
        case kcPicture: {
            // A picture stands on the baseline and reaches down as far as the text.
            const int32_t charC = m.C;
            GetCellMetrics(cmFontHeight, canvas.Font(), false, m, cell);
            int32_t descent = s.Descent;
            if (descent == 0) {
                TCellMetrics h;
                GetCellMetrics(cmFontHeight, canvas.Font(), s.Outline, h, 'H');
                descent = h.Descent;
            }
            m.Descent = descent;
            m.Ascent = m.Height - descent;
            m.C = charC;
            if (!heightTest()) {
                s.EndIndex = before;  // the picture opens the next page
                return;
            }
            const bool takeBearing = !first && !IsWrapSpace(prev);
            if (takeBearing)
                widen(-int64_t(m.C));
            if (!place(cell, before)) {
                if (takeBearing)
                    widen(lastC);
                return;
            }
            // The cells after it are as high as "H" again, as painting has
            // them, whether or not a format cell comes between.
            GetCellMetrics(cmFontHeight, canvas.Font(), s.Outline, m, 'H');
            first = true;  // the next cell is placed as if at a line start
            break;
        }
        default:
            if (IsContentCell(cell) && !place(cell, before))
                return;
            break;
        }
        if (hardBreak) {
            prev = cell;
            pc += 1;  // the break counts as a cell of the line
            commit();
            widen(-int64_t(m.C));
            return;
        }
    }
}
