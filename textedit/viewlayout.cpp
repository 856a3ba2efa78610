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
    const int64_t step = std::max<int64_t>(1, int64_t(e.PageWidth) + v.GapX);
    return int32_t(std::clamp<int64_t>((int64_t(unzoomedWidth) + v.GapX) / step, 1, INT32_MAX));
}

TKQRect Intersect(const TKQRect &a, const TKQRect &b)
{
    TKQRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
              std::min(a.Bottom, b.Bottom)};
    if (r.IsEmpty())
        return {};
    return r;
}

} // namespace

TViewLayoutResult UpdateViewLayout(const TKQEdit &e, TKQView &v, const TKQViewport &vp)
{
    const int32_t pages = e.TextInfo.Count();
    if (pages < 1)
        return TViewLayoutResult::Unchanged;
    const bool hasH = v.ScrollBarKind & 1, hasV = v.ScrollBarKind & 2;

    // The width as if no vertical bar were shown.
    const int32_t w = vp.ClientWidth + (hasV ? vp.VScrollWidth : 0);
    const int32_t perRow = PerRow(e, v, v.UnscaleFromZoom(w));
    const int32_t columns = std::min(perRow, pages);
    const int32_t rows = (pages + perRow - 1) / perRow;
    const int32_t tw = v.ScaleToZoom(ClampCoord((int64_t(e.PageWidth) + v.GapX) * columns + v.GapX));
    const int32_t th = v.ScaleToZoom(ClampCoord((int64_t(e.PageHeight) + v.GapY) * rows + v.GapY));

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
    if (kind != v.ScrollBarKind && vp.Showing) {
        v.ScrollBarKind = kind;
        return TViewLayoutResult::BarsChanged;
    }

    TKQRect r;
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
    if (r == v.ViewRect)
        return TViewLayoutResult::Unchanged;
    v.ViewRect = r;
    return TViewLayoutResult::Moved;
}

void GetScrollInfo(const TKQView &v, const TKQViewport &vp, TKQScrollInfo &horizontal,
                   TKQScrollInfo &vertical)
{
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
    r.Left = v.UnscaleFromZoom(ClampCoord(int64_t(v.ViewRect.Left) - v.ScrollX));
    r.Top = v.UnscaleFromZoom(ClampCoord(int64_t(v.ViewRect.Top) - v.ScrollY));
    r.Right = ClampCoord(r.Left + (int64_t(e.PageWidth) + v.GapX) * std::min(perRow, pages) + v.GapX);
    r.Bottom = ClampCoord(r.Top + (int64_t(e.PageHeight) + v.GapY) * ((pages + perRow - 1) / perRow) + v.GapY);
    return r;
}

// ---- Painted view ----------------------------------------------------------

TKQViewPainter::TKQViewPainter(TKQEdit &edit, const TKQView &view) : FEdit(edit), FView(view)
{
    FContent = QObject::connect(&edit, &TKQEdit::OnContentChange, [this] { ContentChanged(); });
    FFields = QObject::connect(&edit, &TKQEdit::Invalidated, [this] { FieldsTicked(); });
    FShared = SharedNow();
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
    FCache.clear();
}

void TKQViewPainter::PageCells(int32_t page, int32_t &first, int32_t &end) const
{
    const TKQPageInfo &p = FEdit.TextInfo.Pages[size_t(page)];
    first = p.Lines.empty() ? p.NextStart : p.Lines.front().StartCell;
    end = p.NextStart;
}

void TKQViewPainter::SelectedPart(int32_t first, int32_t end, int32_t &from, int32_t &to) const
{
    const TKQEdit &e = FEdit;
    from = to = 0;
    if (e.SelAnchor == 0)
        return;
    const int32_t lo = std::max(first, std::min(e.SelAnchor, e.GapStart));
    const int32_t hi = std::min(end, std::max(e.SelAnchor, e.GapStart));
    if (lo < hi)
        from = lo, to = hi;
}

bool TKQViewPainter::Current(int32_t page) const
{
    const auto found = FCache.find(page);
    if (found == FCache.end())
        return false;
    const TEntry &entry = found->second;
    if (!(entry.Page == FEdit.TextInfo.Pages[size_t(page)]))
        return false;
    int32_t first, end, from, to;
    PageCells(page, first, end);
    SelectedPart(first, end, from, to);
    return entry.SelFrom == from && entry.SelTo == to;
}

void TKQViewPainter::ContentChanged()
{
    const TKQTextChange &change = FEdit.LastChange();
    const std::vector<TKQPageInfo> &pages = FEdit.TextInfo.Pages;
    std::map<int32_t, TEntry> old;
    old.swap(FCache);
    if (change.Whole)
        return;
    for (auto &[index, entry] : old) {
        const int32_t first = entry.Page.Lines.empty() ? entry.Page.NextStart : entry.Page.Lines.front().StartCell;
        if (entry.Page.NextStart <= change.From) {
            // Its cells lie before the edit.
        } else if (first >= change.To - change.Shift) {
            ShiftPage(entry.Page, change.Shift);  // they lie after it
        } else {
            continue;
        }
        // The page that now begins where it begins.
        const int32_t start = entry.Page.Lines.empty() ? entry.Page.NextStart : entry.Page.Lines.front().StartCell;
        const auto at = std::lower_bound(pages.begin(), pages.end(), start, [](const TKQPageInfo &p, int32_t s) {
            return (p.Lines.empty() ? p.NextStart : p.Lines.front().StartCell) < s;
        });
        if (at != pages.end() && *at == entry.Page)
            FCache.try_emplace(int32_t(at - pages.begin()), std::move(entry));
    }
}

void TKQViewPainter::FieldsTicked()
{
    std::erase_if(FCache, [](const auto &item) { return item.second.Clock; });
}

TKQRect TKQViewPainter::GrownRect(int32_t page) const
{
    TKQLineState s;
    s.View = &FView;
    s.Page = page;
    const TKQRect r = FEdit.GetPageRect(s);
    return {r.Left - FView.GapX, r.Top - FView.GapY, r.Right + FView.GapX, r.Bottom + FView.GapY};
}

std::pair<int32_t, int32_t> TKQViewPainter::PagesNear(const TKQRect &client) const
{
    const int32_t count = FEdit.TextInfo.Count();
    if (count < 1)
        return {0, 0};
    const int64_t perRow = FView.ViewColumns(FEdit.PageWidth);
    const int64_t rows = (count + perRow - 1) / perRow;
    const int64_t stepY = int64_t(FView.GapY) + FEdit.PageHeight;
    const TKQRect first = GrownRect(0);
    // The rows stand stepY apart unless their places were clamped.
    if (stepY <= 0 || std::max(std::abs(int64_t(first.Top)), std::abs(int64_t(first.Bottom))) + rows * stepY >=
                          MaxCoord)
        return {0, count};
    const int64_t lo = std::clamp<int64_t>((int64_t(client.Top) - first.Bottom) / stepY - 1, 0, rows);
    const int64_t hi = std::clamp<int64_t>((int64_t(client.Bottom) - first.Top) / stepY + 2, lo, rows);
    return {int32_t(lo * perRow), int32_t(std::min<int64_t>(hi * perRow, count))};
}

QRect TKQViewPainter::WindowRect(const TKQRect &grown) const
{
    // The scaled picture's edge pixels may round either way.
    const qreal scale = FView.ScaleToZoom(1000) / 1000.0;
    return QRectF(grown.Left * scale, grown.Top * scale, grown.Width() * scale, grown.Height() * scale)
        .toAlignedRect()
        .adjusted(-1, -1, 1, 1);
}

const QImage &TKQViewPainter::PageImage(int32_t page)
{
    TKQEdit &e = FEdit;
    const TKQView &v = FView;
    if (Current(page))
        return FCache[page].Image;
    TEntry &entry = FCache[page];

    entry.Page = e.TextInfo.Pages[size_t(page)];
    int32_t first, end;
    PageCells(page, first, end);
    SelectedPart(first, end, entry.SelFrom, entry.SelTo);
    entry.Clock = false;
    // The page's cells by count: where the caret stands at the page's end,
    // the cell after the gap is the next page's.
    for (int32_t p = e.PhysicalIndex(first), left = end - first; left > 0 && !entry.Clock; --left) {
        TKQCell cell;
        e.NextCell(p, cell);
        entry.Clock = CellKind(cell) == kcTimeField || CellKind(cell) == kcCountdown;
        if (cell == kcEndSentinel)
            break;
    }

    // A page above the picture cap stays blank; rendering it refuses it.
    const int32_t width = ClampCoord(int64_t(e.PageWidth) + 2 * v.GapX);
    const int32_t height = ClampCoord(int64_t(e.PageHeight) + 2 * v.GapY);
    if (entry.Image.width() != width || entry.Image.height() != height)
        entry.Image = PictureSizeAllowed(width, height) ? QImage(width, height, QImage::Format_ARGB32_Premultiplied)
                                                        : QImage();
    if (entry.Image.isNull())
        return entry.Image;  // a page too large to allocate stays blank
    entry.Image.fill(Qt::transparent);
    QPainter painter(&entry.Image);
    // A frame one pixel round the page, as four fills: a fraction of what
    // stroking its outline costs, with the same pixels.
    const QColor frame = ToQColor(ViewPageFrameColor);
    const int32_t frameLeft = v.GapX - 1, frameRight = v.GapX + e.PageWidth;
    const int32_t frameTop = v.GapY - 1, frameBottom = v.GapY + e.PageHeight;
    painter.fillRect(QRect(frameLeft, frameTop, e.PageWidth + 2, 1), frame);
    painter.fillRect(QRect(frameLeft, frameBottom, e.PageWidth + 2, 1), frame);
    painter.fillRect(QRect(frameLeft, v.GapY, 1, e.PageHeight), frame);
    painter.fillRect(QRect(frameRight, v.GapY, 1, e.PageHeight), frame);
    // The page is painted where the view has it, moved to (GapX, GapY).
    const TKQRect r = GrownRect(page);
    painter.translate(-r.Left, -r.Top);
    e.PaintPage(0, painter, page, &v);
    ++FRendered;
    return entry.Image;
}

QRegion TKQViewPainter::StaleArea(const TKQViewport &vp, TColor controlColor)
{
    const QRect window(0, 0, vp.ClientWidth, vp.ClientHeight);
    if (!FHasShown || !(PlacementNow(vp, controlColor) == FShown))
        return window;
    KeepShared();
    const TKQRect client{FView.UnscaleFromZoom(0), FView.UnscaleFromZoom(0),
                         FView.UnscaleFromZoom(vp.ClientWidth) + 1, FView.UnscaleFromZoom(vp.ClientHeight) + 1};
    QRegion stale;
    const auto [first, end] = PagesNear(client);
    for (int32_t p = first; p < end; ++p) {
        const TKQRect grown = GrownRect(p);
        if (!Intersect(grown, client).IsEmpty() && !Current(p))
            stale += WindowRect(grown) & window;
    }
    return stale;
}

bool TKQViewPainter::Paint(QPainter &painter, const TKQViewport &vp, TColor controlColor, const QRegion &area)
{
    TKQEdit &e = FEdit;
    const TKQView &v = FView;
    const QRect whole(0, 0, vp.ClientWidth, vp.ClientHeight);
    const QRegion region = area.isEmpty() ? QRegion(whole) : area & whole;
    const TPlacement placement = PlacementNow(vp, controlColor);
    const bool behind = !(FHasShown && placement == FShown);
    const bool all = (QRegion(whole) - region).isEmpty();
    if (all) {
        FShown = placement;
        FHasShown = true;
    }
    const QRect window = region.boundingRect();
    if (window.isEmpty())
        return behind && !all;
    KeepShared();
    painter.save();
    painter.setClipRegion(region, Qt::IntersectClip);
    painter.fillRect(window, ToQColor(controlColor));
    if (e.TextInfo.Count() < 1) {
        painter.restore();
        return behind && !all;
    }
    // The unzoomed view coordinates that reach into the part painted.
    const TKQRect client{v.UnscaleFromZoom(window.left()), v.UnscaleFromZoom(window.top()),
                         v.UnscaleFromZoom(window.right() + 1) + 1, v.UnscaleFromZoom(window.bottom() + 1) + 1};
    const TKQRect block = Intersect(ViewExtent(e, v), client);
    if (block.IsEmpty()) {
        painter.restore();
        return behind && !all;
    }

    const qreal scale = v.ScaleToZoom(1000) / 1000.0;
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.fillRect(block.ToQRect(), ToQColor(ViewPageBlockColor));
    const auto [first, end] = PagesNear(client);
    for (int32_t p = first; p < end; ++p) {
        const TKQRect grown = GrownRect(p);
        const TKQRect visible = Intersect(grown, client);
        if (visible.IsEmpty() || !region.intersects(WindowRect(grown)))
            continue;
        const QImage &image = PageImage(p);
        painter.save();
        painter.setClipRect(visible.ToQRect(), Qt::IntersectClip);
        painter.drawImage(grown.Left, grown.Top, image);
        painter.restore();
    }
    painter.restore();
    DropFarPictures(vp);
    return behind && !all;
}

void TKQViewPainter::DropFarPictures(const TKQViewport &vp)
{
    const TKQRect client{FView.UnscaleFromZoom(0), FView.UnscaleFromZoom(0),
                         FView.UnscaleFromZoom(vp.ClientWidth) + 1, FView.UnscaleFromZoom(vp.ClientHeight) + 1};
    const auto [first, end] = PagesNear(client);
    const int32_t keep = 2 * std::max(1, end - first);
    // Plain copies: clang 14 lets no lambda name a structured binding.
    const int32_t low = first - keep, high = end + keep;
    std::erase_if(FCache, [low, high](const auto &item) { return item.first < low || item.first >= high; });
}
