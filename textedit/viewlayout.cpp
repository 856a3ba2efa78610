// View geometry and the painted view of TKQEdit.
#include "textedit/viewlayout.h"

#include "foundation/common.h"
#include "foundation/fontfactory.h"
#include "textedit/kqedit.h"
#include "textedit/kqview.h"

#include <QPainter>
#include <algorithm>

namespace {

// Pages per row for an unzoomed width.
int32_t PerRow(const TKQEdit &e, const TKQView &v, int32_t unzoomedWidth)
{
    // One step is a page plus one gap; the extra gap added to the width lets n pages with n-1 gaps
    // fit. With page 100, gap 10 and width 330: 340/110 gives 3. The step is at least 1, and so is
    // the result.
    const int64_t step = std::max<int64_t>(1, int64_t(e.PageWidth) + v.GapX);
    return int32_t(std::clamp<int64_t>((int64_t(unzoomedWidth) + v.GapX) / step, 1, INT32_MAX));
}

TKQRect Intersect(const TKQRect &a, const TKQRect &b)
{
    // The overlap of two rectangles; when they do not overlap, the empty default rect is returned
    // rather than an inverted one.
    TKQRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
              std::min(a.Bottom, b.Bottom)};
    if (r.IsEmpty())
        return {};
    return r;
}

} // namespace

TViewLayoutResult UpdateViewLayout(const TKQEdit &e, TKQView &v, const TKQViewport &vp)
{
    // With no laid-out pages, nothing is placed and the view keeps its state.
    const int32_t pages = e.TextInfo.Count();
    if (pages < 1)
        return TViewLayoutResult::Unchanged;
    // In ScrollBarKind, bit value 1 is the horizontal bar and 2 the vertical bar, as currently
    // shown.
    const bool hasH = v.ScrollBarKind & 1, hasV = v.ScrollBarKind & 2;

    // The width as if no vertical bar were shown.
    const int32_t w = vp.ClientWidth + (hasV ? vp.VScrollWidth : 0);
    // Columns are counted in unzoomed page pixels, while tw and th are the zoomed totals, each
    // with a gap before the first page and after the last.
    const int32_t perRow = PerRow(e, v, v.UnscaleFromZoom(w));
    const int32_t columns = std::min(perRow, pages);
    const int32_t rows = (pages + perRow - 1) / perRow;
    const int32_t tw = v.ScaleToZoom(ClampCoord((int64_t(e.PageWidth) + v.GapX) * columns + v.GapX));
    const int32_t th = v.ScaleToZoom(ClampCoord((int64_t(e.PageHeight) + v.GapY) * rows + v.GapY));

    // The bars depend on each other: a horizontal bar takes height, which may call for a vertical
    // bar, whose width may in turn call for a horizontal one. h is the client height as it would
    // be with the horizontal bar needed so far.
    bool needH = w < tw;
    int32_t h = vp.ClientHeight;
    if (!hasH && needH)
        h -= vp.HScrollHeight;
    else if (hasH && !needH)
        h += vp.HScrollHeight;
    const bool needV = h < th;
    if (needV)
        needH = (w - vp.VScrollWidth) < tw;

    const uint8_t kind = uint8_t((needH ? 1 : 0) + (needV ? 2 : 0));
    // While the control is showing, a change of bars is stored and returned before the view is
    // placed; while hidden, the kind is left as it was.
    if (kind != v.ScrollBarKind && vp.Showing) {
        v.ScrollBarKind = kind;
        return TViewLayoutResult::BarsChanged;
    }

    TKQRect r;
    // A view narrower than the client is centred and its scroll reset; a wider one keeps its
    // scroll within 0..tw-ClientWidth. For example, client 800 and tw 600 give Left 100.
    if (vp.ClientWidth >= tw) {
        r.Left = (vp.ClientWidth - tw) / 2;
        v.ScrollX = 0;
    } else {
        v.ScrollX = std::clamp(v.ScrollX, 0, tw - vp.ClientWidth);
    }
    if (vp.ClientHeight >= th) {
        r.Top = (vp.ClientHeight - th) / 2;
        v.ScrollY = 0;
    } else {
        v.ScrollY = std::clamp(v.ScrollY, 0, th - vp.ClientHeight);
    }
    r.Right = r.Left + tw;
    r.Bottom = r.Top + th;
    // Only a moved or resized rect reports Moved; a change of scroll alone still returns
    // Unchanged.
    if (r == v.ViewRect)
        return TViewLayoutResult::Unchanged;
    v.ViewRect = r;
    return TViewLayoutResult::Moved;
}

void GetScrollInfo(const TKQView &v, const TKQViewport &vp, TKQScrollInfo &horizontal,
                   TKQScrollInfo &vertical)
{
    // Max is extent-1, so the positions 0..extent-1 cover the view. Page is set only when the
    // client fits within the extent, and a bar that is not needed reports zeros.
    const auto fill = [](TKQScrollInfo &info, bool needed, int32_t extent, int32_t client, int32_t pos) {
        info.Enabled = needed;
        info.Min = 0;
        info.Max = needed ? extent - 1 : 0;
        info.Page = needed && client <= extent ? client : 0;
        info.Position = needed ? pos : 0;
    };
    fill(horizontal, v.ScrollBarKind & 1, v.ViewRect.Width(), vp.ClientWidth, v.ScrollX);
    fill(vertical, v.ScrollBarKind & 2, v.ViewRect.Height(), vp.ClientHeight, v.ScrollY);
}

TKQRect ViewExtent(const TKQEdit &e, const TKQView &v)
{
    const int32_t pages = e.TextInfo.Count();
    const int32_t perRow = v.ViewColumns(e.PageWidth);
    TKQRect r;
    // This is the same grid as UpdateViewLayout but in unzoomed coordinates: the view's top-left
    // less the scroll is unzoomed, and the grid's size is then added unzoomed.
    r.Left = v.UnscaleFromZoom(ClampCoord(int64_t(v.ViewRect.Left) - v.ScrollX));
    r.Top = v.UnscaleFromZoom(ClampCoord(int64_t(v.ViewRect.Top) - v.ScrollY));
    r.Right = ClampCoord(r.Left + (int64_t(e.PageWidth) + v.GapX) * std::min(perRow, pages) + v.GapX);
    r.Bottom = ClampCoord(r.Top + (int64_t(e.PageHeight) + v.GapY) * ((pages + perRow - 1) / perRow) + v.GapY);
    return r;
}

// ---- Painted view ----------------------------------------------------------

TKQViewPainter::TKQViewPainter(TKQEdit &edit, const TKQView &view) : FEdit(edit), FView(view)
{
    // Both connections call back into this object, so the destructor disconnects them.
    FContent = QObject::connect(&edit, &TKQEdit::OnContentChange, [this] { ContentChanged(); });
    FFields = QObject::connect(&edit, &TKQEdit::Invalidated, [this] { FieldsTicked(); });
    // The starting settings and change serial count as already taken, so the first KeepShared and
    // TakeLayout drop nothing.
    FShared = SharedNow();
    FLayoutSerial = edit.LastChange().Serial;
}

TKQViewPainter::~TKQViewPainter()
{
    QObject::disconnect(FContent);
    QObject::disconnect(FFields);
}

TKQViewPainter::TShared TKQViewPainter::SharedNow() const
{
    const TKQEdit &e = FEdit;
    TShared shared;
    // Every setting that changes how any page looks, including the font generation and the gaps;
    // any difference makes KeepShared drop every picture.
    shared.Values = {int32_t(e.BackgroundColor), int32_t(e.KQColor.DefaultBack), e.PageWidth, e.PageHeight,
                     e.MarginLeft, e.MarginRight, e.MarginTop, e.MarginBottom, e.HorzAlign, e.VertAlign,
                     e.CharSpace, e.LineSpace, e.TabSize, e.WordWrap, e.OffsetX, e.OffsetY, e.RunningMode,
                     SignRotate, SignColorType, FontsGeneration(), FView.GapX, FView.GapY};
    shared.Picture = e.BackgroundPicture.Data;
    return shared;
}

TKQViewPainter::TPlacement TKQViewPainter::PlacementNow(const TKQViewport &vp, TColor controlColor) const
{
    const TKQView &v = FView;
    TPlacement placement;
    // Where and at what zoom the window shows the view; any difference from the last full paint
    // makes the whole window stale.
    placement.Values = {v.ViewRect.Left, v.ViewRect.Top, v.ViewRect.Right, v.ViewRect.Bottom, v.ScrollX,
                        v.ScrollY, v.Zoom, FEdit.TextInfo.Count(), vp.ClientWidth, vp.ClientHeight,
                        int32_t(controlColor), 0};
    return placement;
}

void TKQViewPainter::KeepShared()
{
    TShared now = SharedNow();
    if (now == FShared)
        return;
    FShared = std::move(now);
    DropAll();
}

void TKQViewPainter::DropAll()
{
    // FAllStale makes StaleArea report the whole window, and rules out trusting a partial paint,
    // until a full paint clears it.
    FCache.clear();
    FNoted.clear();
    FAllStale = true;
}

void TKQViewPainter::PageCells(int32_t page, int32_t &first, int32_t &end) const
{
    const TKQPageInfo &p = FEdit.TextInfo.Pages[size_t(page)];
    // A page with no lines starts at its NextStart, so it spans no cells.
    first = p.Lines.empty() ? p.NextStart : p.Lines.front().StartCell;
    end = p.NextStart;
}

void TKQViewPainter::SelectedPart(int32_t first, int32_t end, int32_t &from, int32_t &to) const
{
    const TKQEdit &e = FEdit;
    from = to = 0;
    // SelAnchor 0 means no selection. Otherwise the selection runs between the anchor and the
    // caret at GapStart, clipped to the page and made relative to first: first 100, end 150,
    // anchor 120 and caret 200 give from 20 and to 50.
    if (e.SelAnchor == 0)
        return;
    const int32_t lo = std::max(first, std::min(e.SelAnchor, e.GapStart));
    const int32_t hi = std::min(end, std::max(e.SelAnchor, e.GapStart));
    if (lo < hi)
        from = lo - first, to = hi - first;
}

namespace {

// Whether a page laid out as now, its cells from first on, is laid out as
// kept, whose cell positions count from its first cell.
bool SameLayout(const TKQPageInfo &kept, const TKQPageInfo &now, int32_t first)
{
    // The kept layout holds cell positions relative to its first cell, because Render shifts it by
    // -first, so the current layout is shifted the same way before the two are compared.
    if (kept.Run() != now.Run() || kept.NextStart != now.NextStart - first ||
        kept.ParagraphStart != now.ParagraphStart || kept.Lines.size() != now.Lines.size())
        return false;
    for (size_t i = 0; i < now.Lines.size(); ++i) {
        TKQLineInfo line = now.Lines[i];
        line.StartCell -= first;
        if (!(line == kept.Lines[i]))
            return false;
    }
    return true;
}

} // namespace

bool TKQViewPainter::Current(int32_t page) const
{
    // FVisited counts every check, including the ones that fail.
    ++FVisited;
    const auto found = FCache.find(page);
    if (found == FCache.end())
        return false;
    const TEntry &entry = found->second;
    // A picture that TakeLayout marked Changed is stale even when its layout still compares equal;
    // the selected part must match as well.
    if (entry.Changed)
        return false;
    int32_t first, end, from, to;
    PageCells(page, first, end);
    if (!SameLayout(entry.Page, FEdit.TextInfo.Pages[size_t(page)], first))
        return false;
    SelectedPart(first, end, from, to);
    return entry.SelFrom == from && entry.SelTo == to;
}

void TKQViewPainter::TakeLayout()
{
    const TKQTextChange &change = FEdit.LastChange();
    // The serial tells whether LastChange has been taken already, so each change is applied once.
    if (change.Serial == FLayoutSerial)
        return;
    FLayoutSerial = change.Serial;
    // A change of the whole text drops every picture and forgets the shown selection, so
    // NoteSelection next notes the pages of any current selection.
    if (change.Whole) {
        DropAll();
        FSelFrom = FSelTo = 0;
        return;
    }
    // The pictures of the pages laid out anew are stale (where none came or
    // went, they still tell where they were drawn); those of the pages after
    // them follow their pages.
    const int32_t moved = change.PageTail - change.OldPageTail;
    // head is the first page the change touches, and the pages in [head, OldPageTail) were laid
    // out anew. When the page count is unchanged, their pictures are kept but marked Changed;
    // otherwise they are erased.
    const int32_t head = std::min({change.PageHead, change.PageTail, change.OldPageTail});
    const auto laidOut = FCache.lower_bound(head), after = FCache.lower_bound(change.OldPageTail);
    if (moved == 0)
        std::for_each(laidOut, after, [](auto &item) { item.second.Changed = true; });
    else
        FCache.erase(laidOut, after);
    FNoted.erase(FNoted.lower_bound(head), FNoted.lower_bound(change.OldPageTail));
    if (moved != 0) {
        // The entries from OldPageTail on are extracted as node handles and rekeyed by moved. All
        // are extracted before any is reinserted, so a shifted key never meets an entry still
        // waiting to move; with one page added, the picture keyed 7 moves to 8.
        std::vector<decltype(FCache)::node_type> entries;
        while (!FCache.empty() && std::prev(FCache.end())->first >= change.OldPageTail)
            entries.push_back(FCache.extract(std::prev(FCache.end())));
        for (auto &entry : entries) {
            ++FVisited;
            entry.key() += moved;
            FCache.insert(std::move(entry));
        }
        // The noted pages after the change shift by the same amount.
        std::vector<int32_t> noted(FNoted.lower_bound(change.OldPageTail), FNoted.end());
        FNoted.erase(FNoted.lower_bound(change.OldPageTail), FNoted.end());
        for (const int32_t page : noted)
            FNoted.insert(page + moved);
    }
    // Every page laid out anew is noted; the pages come in rising order, hence the end hint.
    for (int32_t page = head; page < change.PageTail; ++page)
        FNoted.insert(FNoted.end(), page);
    // The selection the pictures show, in the cells of the new text: an end
    // among the new cells stands where they begin (the pages holding them
    // were laid out anew).
    const auto cellNow = [&](int32_t cell) {
        // Maps a cell of the old text: cells before From stay, cells at or past To - Shift move by
        // Shift, and the rest go to From. With From 10, To 15 and Shift 3, cell 8 stays 8, cell 14
        // becomes 17 and cell 11 becomes 10.
        return cell < change.From ? cell : cell >= change.To - change.Shift ? cell + change.Shift : change.From;
    };
    if (FSelFrom < FSelTo) {
        FSelFrom = cellNow(FSelFrom);
        FSelTo = cellNow(FSelTo);
    }
}

void TKQViewPainter::ContentChanged()
{
    TakeLayout();
}

void TKQViewPainter::FieldsTicked()
{
    // The pictures of pages holding a time field or a countdown are dropped and noted, so they are
    // rendered again; the other pictures stay.
    TakeLayout();
    for (auto it = FCache.begin(); it != FCache.end();) {
        if (it->second.Clock) {
            FNoted.insert(it->first);
            it = FCache.erase(it);
        } else {
            ++it;
        }
    }
}

void TKQViewPainter::NotePages(int32_t from, int32_t to)
{
    const std::vector<TKQPageInfo> &pages = FEdit.TextInfo.Pages;
    // The pages are in cell order, so a binary search finds the first page ending past from; the
    // loop notes every page until one starts at or after to.
    const auto first = std::partition_point(pages.begin(), pages.end(),
                                            [&](const TKQPageInfo &page) { return page.NextStart <= from; });
    for (auto page = first; page != pages.end(); ++page) {
        const int32_t start = page->Lines.empty() ? page->NextStart : page->Lines.front().StartCell;
        if (start >= to)
            break;
        FNoted.insert(int32_t(page - pages.begin()));
    }
}

void TKQViewPainter::NoteSelection()
{
    const TKQEdit &e = FEdit;
    int32_t from = 0, to = 0;
    // An anchor standing at the caret counts as no selection, which gives from == to == 0.
    if (e.SelAnchor != 0 && e.SelAnchor != e.GapStart) {
        from = std::min(e.SelAnchor, e.GapStart);
        to = std::max(e.SelAnchor, e.GapStart);
    }
    if (from == FSelFrom && to == FSelTo)
        return;
    // The selected part of a page changes where the old and the new
    // selections differ: between their starts and between their ends.
    if (FSelFrom >= FSelTo) {
        // With no old selection, only the new range's pages change; with no new selection, only
        // the old range's pages change.
        NotePages(from, to);
    } else if (from >= to) {
        NotePages(FSelFrom, FSelTo);
    } else {
        // For example, old 10..40 and new 20..40 note only the pages holding cells 10..20; the
        // equal ends span nothing.
        NotePages(std::min(from, FSelFrom), std::max(from, FSelFrom));
        NotePages(std::min(to, FSelTo), std::max(to, FSelTo));
    }
    FSelFrom = from;
    FSelTo = to;
}

TKQRect TKQViewPainter::GrownRect(int32_t page) const
{
    TKQLineState s;
    s.View = &FView;
    s.Page = page;
    const TKQRect r = FEdit.GetPageRect(s);
    // The page rect as the view places it, grown by one gap on each side; this is the area its
    // picture covers.
    return {r.Left - FView.GapX, r.Top - FView.GapY, r.Right + FView.GapX, r.Bottom + FView.GapY};
}

TKQViewPainter::TGridPart TKQViewPainter::PagesNear(const TKQRect &client) const
{
    const int32_t count = FEdit.TextInfo.Count();
    TGridPart part;
    if (count < 1)
        return part;
    // The visible grid part is derived from page 0's grown rect, with a step of one page plus one
    // gap per row and per column.
    const int64_t perRow = FView.ViewColumns(FEdit.PageWidth);
    const int64_t rows = (count + perRow - 1) / perRow;
    part.PerRow = int32_t(perRow);
    part.EndRow = int32_t(rows);
    part.EndColumn = int32_t(perRow);
    const int64_t stepX = int64_t(FView.GapX) + FEdit.PageWidth, stepY = int64_t(FView.GapY) + FEdit.PageHeight;
    const TKQRect first = GrownRect(0);
    // The rows and columns stand a step apart unless their places were clamped.
    const auto clamped = [](const TKQRect &r, int64_t steps, int64_t step, bool vertical) {
        const int64_t a = vertical ? r.Top : r.Left, b = vertical ? r.Bottom : r.Right;
        // When the coordinates could have been clamped near the range's end, the step arithmetic
        // does not hold, and the whole grid range is kept.
        return step <= 0 || std::max(std::abs(a), std::abs(b)) + steps * step >= MaxCoord;
    };
    if (!clamped(first, rows, stepY, true)) {
        // Takes rows from one before the first row the client reaches to two past the last. With
        // stepY 110, first spanning -10..110 and client 0..300, FirstRow clamps to 0 and EndRow is
        // 310/110+2 = 4.
        part.FirstRow = int32_t(std::clamp<int64_t>((int64_t(client.Top) - first.Bottom) / stepY - 1, 0, rows));
        part.EndRow =
            int32_t(std::clamp<int64_t>((int64_t(client.Bottom) - first.Top) / stepY + 2, part.FirstRow, rows));
    }
    if (!clamped(first, perRow, stepX, false)) {
        part.FirstColumn =
            int32_t(std::clamp<int64_t>((int64_t(client.Left) - first.Right) / stepX - 1, 0, perRow));
        part.EndColumn = int32_t(
            std::clamp<int64_t>((int64_t(client.Right) - first.Left) / stepX + 2, part.FirstColumn, perRow));
    }
    return part;
}

QRect TKQViewPainter::WindowRect(const TKQRect &grown) const
{
    // The scaled picture's edge pixels may round either way.
    const qreal scale = FView.ScaleToZoom(1000) / 1000.0;
    // The grown rect scaled to window pixels, aligned outward and grown by one pixel on each side.
    return QRectF(grown.Left * scale, grown.Top * scale, grown.Width() * scale, grown.Height() * scale)
        .toAlignedRect()
        .adjusted(-1, -1, 1, 1);
}

QRect TKQViewPainter::WindowInk(int32_t page, const TEntry &entry) const
{
    // An empty ink rect means nothing was drawn, so the picture covers no window area.
    if (entry.Ink.isEmpty())
        return {};
    const TKQRect grown = GrownRect(page);
    // Ink is in picture coordinates, whose origin is the grown rect's top-left corner.
    return WindowRect({grown.Left + entry.Ink.left(), grown.Top + entry.Ink.top(),
                       grown.Left + entry.Ink.left() + entry.Ink.width(),
                       grown.Top + entry.Ink.top() + entry.Ink.height()});
}

const TKQViewPainter::TEntry &TKQViewPainter::PageImage(int32_t page)
{
    // A picture is rendered only when the cached one no longer matches its page.
    return Current(page) ? FCache[page] : Render(page);
}

const TKQViewPainter::TEntry &TKQViewPainter::Render(int32_t page)
{
    TKQEdit &e = FEdit;
    const TKQView &v = FView;
    // Creates the entry when it is missing; a rendered page is no longer noted.
    TEntry &entry = FCache[page];
    FNoted.erase(page);
    entry.Changed = false;
    entry.Ink = QRect();

    int32_t first, end;
    PageCells(page, first, end);
    // The layout is stored shifted to start at cell 0, so Current can still compare it after cells
    // before the page have moved.
    entry.Page = e.TextInfo.Pages[size_t(page)];
    ShiftPage(entry.Page, -first);
    SelectedPart(first, end, entry.SelFrom, entry.SelTo);
    entry.Clock = false;
    // The page's cells by count: where the caret stands at the page's end,
    // the cell after the gap is the next page's.
    for (int32_t p = e.PhysicalIndex(first), left = end - first; left > 0 && !entry.Clock; --left) {
        TKQCell cell;
        e.NextCell(p, cell);
        // Clock marks the pages whose pictures FieldsTicked drops.
        entry.Clock = CellKind(cell) == kcTimeField || CellKind(cell) == kcCountdown;
        if (cell == kcEndSentinel)
            break;
    }

    // A page above the picture cap stays blank; rendering it refuses it.
    const int32_t width = ClampCoord(int64_t(e.PageWidth) + 2 * v.GapX);
    const int32_t height = ClampCoord(int64_t(e.PageHeight) + 2 * v.GapY);
    // The image is reallocated only when the page or gap size has changed; otherwise it is reused
    // and cleared.
    if (entry.Image.width() != width || entry.Image.height() != height)
        entry.Image = PictureSizeAllowed(width, height) ? QImage(width, height, QImage::Format_ARGB32_Premultiplied)
                                                        : QImage();
    if (entry.Image.isNull())
        return entry;  // a page too large to allocate stays blank
    entry.Image.fill(Qt::transparent);
    QPainter painter(&entry.Image);
    // A frame one pixel round the page, as four fills: a fraction of what
    // stroking its outline costs, with the same pixels.
    const QColor frame = ToQColor(ViewPageFrameColor);
    // The frame lies just outside the page: one pixel left of and above (GapX, GapY), and one
    // pixel past the page's right and bottom edges.
    const int32_t frameLeft = v.GapX - 1, frameRight = v.GapX + e.PageWidth;
    const int32_t frameTop = v.GapY - 1, frameBottom = v.GapY + e.PageHeight;
    painter.fillRect(QRect(frameLeft, frameTop, e.PageWidth + 2, 1), frame);
    painter.fillRect(QRect(frameLeft, frameBottom, e.PageWidth + 2, 1), frame);
    painter.fillRect(QRect(frameLeft, v.GapY, 1, e.PageHeight), frame);
    painter.fillRect(QRect(frameRight, v.GapY, 1, e.PageHeight), frame);
    // The page is painted where the view has it, moved to (GapX, GapY).
    const TKQRect r = GrownRect(page);
    // The grown rect's top-left maps to image (0, 0), so the page, at (GapX, GapY) from that
    // corner, lands inside the frame.
    painter.translate(-r.Left, -r.Top);
    QRect drawn;
    e.PaintPage(0, painter, page, &v, &drawn);
    ++FRendered;
    // Ink is the frame plus whatever PaintPage reports it drew, clipped to the image; StaleArea
    // and Paint treat it as the picture's non-transparent area.
    entry.Ink = (QRect(frameLeft, frameTop, e.PageWidth + 2, e.PageHeight + 2) | drawn.translated(-r.Left, -r.Top)) &
                entry.Image.rect();
    return entry;
}

QRegion TKQViewPainter::StaleArea(const TKQViewport &vp, TColor controlColor)
{
    const QRect window(0, 0, vp.ClientWidth, vp.ClientHeight);
    // With no full paint yet, or with a changed placement, the whole window is stale.
    if (!FHasShown || !(PlacementNow(vp, controlColor) == FShown))
        return window;
    // TakeLayout first maps the shown selection into the new text's cells, so NoteSelection
    // compares selections in the same cells.
    TakeLayout();
    KeepShared();
    NoteSelection();
    if (FAllStale)
        return window;
    // The client in unzoomed view coordinates, one pixel larger so partly shown pages count.
    const TKQRect client{FView.UnscaleFromZoom(0), FView.UnscaleFromZoom(0),
                         FView.UnscaleFromZoom(vp.ClientWidth) + 1, FView.UnscaleFromZoom(vp.ClientHeight) + 1};
    // Only the pages noted since the window was painted whole can show
    // anything but what they are.
    const TGridPart near = PagesNear(client);
    // Such a page is painted now, so that only where its picture was drawn
    // and where it is drawn now is stale, not the gaps it shares with the
    // pages round it.
    QRegion stale;
    std::vector<int32_t> pages;
    // The noted pages near the client and overlapping it are collected first, because Render below
    // erases from FNoted.
    for (auto it = FNoted.lower_bound(near.FirstRow * near.PerRow);
         it != FNoted.end() && *it < near.EndRow * near.PerRow; ++it)
        if (*it < FEdit.TextInfo.Count() && !Intersect(GrownRect(*it), client).IsEmpty())
            pages.push_back(*it);
    for (const int32_t p : pages) {
        const auto found = FCache.find(p);
        // Where the page was drawn: the old picture's ink when one exists, otherwise its whole
        // grown rect.
        const QRect was = found == FCache.end() ? WindowRect(GrownRect(p)) : WindowInk(p, found->second);
        // A noted page whose picture still matches needs no repaint, so it is simply no longer
        // noted.
        if (Current(p)) {
            FNoted.erase(p);
            continue;
        }
        // The old and new ink together, clipped to the window.
        stale += (was | WindowInk(p, Render(p))) & window;
    }
    return stale;
}

bool TKQViewPainter::Paint(QPainter &painter, const TKQViewport &vp, TColor controlColor, const QRegion &area)
{
    TKQEdit &e = FEdit;
    const TKQView &v = FView;
    const QRect whole(0, 0, vp.ClientWidth, vp.ClientHeight);
    // An empty area means the whole client.
    const QRegion region = area.isEmpty() ? QRegion(whole) : area & whole;
    const TPlacement placement = PlacementNow(vp, controlColor);
    // behind: the window does not show the current placement.
    const bool behind = !(FHasShown && placement == FShown);
    const bool all = (QRegion(whole) - region).isEmpty();
    TakeLayout();
    KeepShared();
    NoteSelection();
    const bool allStale = FAllStale;
    // In a part of the window, every page it shows that is not noted shows
    // what it is.
    const bool trusted = !all && !behind && !allStale;
    // A full paint becomes the new baseline: its placement is stored, and the notes and the
    // all-stale flag are cleared.
    if (all) {
        FShown = placement;
        FHasShown = true;
        // Every page the window shows is painted as it is now.
        FNoted.clear();
        FAllStale = false;
    }
    // True when a partial paint could not rely on what the window already showed, so the rest of
    // the window still needs painting.
    const bool rest = !all && (behind || allStale);
    const QRect window = region.boundingRect();
    if (window.isEmpty())
        return rest;
    painter.save();
    painter.setClipRegion(region, Qt::IntersectClip);
    // The control colour fills the whole painted part first, behind the page block.
    painter.fillRect(window, ToQColor(controlColor));
    if (e.TextInfo.Count() < 1) {
        painter.restore();
        return rest;
    }
    // The unzoomed view coordinates that reach into the part painted.
    const TKQRect client{v.UnscaleFromZoom(window.left()), v.UnscaleFromZoom(window.top()),
                         v.UnscaleFromZoom(window.right() + 1) + 1, v.UnscaleFromZoom(window.bottom() + 1) + 1};
    // block is the part of the page grid within the painted part; outside it only the control
    // colour shows.
    const TKQRect block = Intersect(ViewExtent(e, v), client);
    if (block.IsEmpty()) {
        painter.restore();
        return rest;
    }

    const qreal scale = v.ScaleToZoom(1000) / 1000.0;
    // Drawing continues in unzoomed view coordinates, and smoothing is off, so the pictures scale
    // pixel for pixel.
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.fillRect(block.ToQRect(), ToQColor(ViewPageBlockColor));
    const TGridPart near = PagesNear(client);
    for (int32_t row = near.FirstRow; row < near.EndRow; ++row)
        for (int32_t column = near.FirstColumn; column < near.EndColumn; ++column) {
            const int32_t p = row * near.PerRow + column;
            // Pages are numbered row by row, so the first index past the count ends the row.
            if (p >= e.TextInfo.Count())
                break;
            const TKQRect grown = GrownRect(p);
            const TKQRect visible = Intersect(grown, client);
            if (visible.IsEmpty() || !region.intersects(WindowRect(grown)))
                continue;
            // A picture known to show its page is drawn only where it is not
            // transparent.
            if (const auto found = FCache.find(p); trusted && found != FCache.end() && !found->second.Changed &&
                                                   !FNoted.contains(p) &&
                                                   !region.intersects(WindowInk(p, found->second)))
                continue;
            const QImage &image = PageImage(p).Image;
            ++FVisited;
            painter.save();
            // Drawing is clipped to the page's grown rect within the client.
            painter.setClipRect(visible.ToQRect(), Qt::IntersectClip);
            painter.drawImage(grown.Left, grown.Top, image);
            painter.restore();
        }
    painter.restore();
    if (all)
        DropFarPictures(vp);
    return rest;
}

void TKQViewPainter::DropFarPictures(const TKQViewport &vp)
{
    const TKQRect client{FView.UnscaleFromZoom(0), FView.UnscaleFromZoom(0),
                         FView.UnscaleFromZoom(vp.ClientWidth) + 1, FView.UnscaleFromZoom(vp.ClientHeight) + 1};
    const TGridPart near = PagesNear(client);
    const int32_t first = near.FirstRow * near.PerRow;
    const int32_t end = std::min(near.EndRow * near.PerRow, FEdit.TextInfo.Count());
    // Keeps pictures within twice the visible page count on each side. With pages 10..16 visible,
    // keep is 12, so keys 0..27 stay; negative bounds match no key.
    const int32_t keep = 2 * std::max(1, end - first);
    // Plain copies: clang 14 lets no lambda name a structured binding.
    const int32_t low = first - keep, high = end + keep;
    std::erase_if(FCache, [low, high](const auto &item) { return item.first < low || item.first >= high; });
}
