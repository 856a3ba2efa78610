// View geometry and the painted view of TKQEdit.
#include "textedit/viewlayout.h"

#include "foundation/common.h"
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
    FContent = QObject::connect(&edit, &TKQEdit::OnContentChange, [this] { Invalidate(); });
    // Time and countdown fields show a new time.
    FFields = QObject::connect(&edit, &TKQEdit::Invalidated, [this] { Invalidate(); });
}

TKQViewPainter::~TKQViewPainter()
{
    QObject::disconnect(FContent);
    QObject::disconnect(FFields);
}

void TKQViewPainter::Invalidate()
{
    for (TEntry &entry : FCache)
        entry.Valid = false;
}

const QImage &TKQViewPainter::PageImage(int32_t page)
{
    TKQEdit &e = FEdit;
    const TKQView &v = FView;
    if (FCache.size() != size_t(e.TextInfo.Count()))
        FCache.assign(size_t(e.TextInfo.Count()), TEntry{});
    TEntry &entry = FCache[size_t(page)];

    // What the picture of a page depends on besides the layout.
    int32_t selFrom = 0, selTo = 0;
    if (e.SelAnchor != 0) {
        selFrom = std::min(e.SelAnchor, e.GapStart);
        selTo = std::max(e.SelAnchor, e.GapStart);
    }
    const int32_t width = ClampCoord(int64_t(e.PageWidth) + 2 * v.GapX);
    const int32_t height = ClampCoord(int64_t(e.PageHeight) + 2 * v.GapY);
    if (entry.Valid && entry.SelFrom == selFrom && entry.SelTo == selTo &&
        entry.Background == e.BackgroundColor && entry.Image.width() == width &&
        entry.Image.height() == height)
        return entry.Image;

    // A page above the picture cap stays blank; rendering it refuses it.
    entry.Image = PictureSizeAllowed(width, height) ? QImage(width, height, QImage::Format_ARGB32_Premultiplied)
                                                    : QImage();
    entry.Valid = !entry.Image.isNull();
    entry.SelFrom = selFrom;
    entry.SelTo = selTo;
    entry.Background = e.BackgroundColor;
    if (!entry.Valid)
        return entry.Image;  // a page too large to allocate stays blank
    entry.Image.fill(Qt::transparent);
    QPainter painter(&entry.Image);
    painter.setPen(ToQColor(ViewPageFrameColor));
    painter.drawRect(QRect(v.GapX - 1, v.GapY - 1, e.PageWidth + 1, e.PageHeight + 1));
    // The page is painted where the view has it, moved to (GapX, GapY).
    TKQLineState s;
    s.View = &v;
    s.Page = page;
    const TKQRect r = e.GetPageRect(s);
    painter.translate(v.GapX - r.Left, v.GapY - r.Top);
    e.PaintPage(0, painter, page, &v);
    ++FRendered;
    return entry.Image;
}

void TKQViewPainter::Paint(QPainter &painter, const TKQViewport &vp, TColor controlColor, const QRect &area)
{
    TKQEdit &e = FEdit;
    const TKQView &v = FView;
    QRect window(0, 0, vp.ClientWidth, vp.ClientHeight);
    if (!area.isEmpty())
        window &= area;
    if (window.isEmpty())
        return;
    painter.fillRect(window, ToQColor(controlColor));
    if (e.TextInfo.Count() < 1)
        return;
    // The unzoomed view coordinates that reach into the part painted.
    const TKQRect client{v.UnscaleFromZoom(window.left()), v.UnscaleFromZoom(window.top()),
                         v.UnscaleFromZoom(window.right() + 1) + 1, v.UnscaleFromZoom(window.bottom() + 1) + 1};
    const TKQRect block = Intersect(ViewExtent(e, v), client);
    if (block.IsEmpty())
        return;

    painter.save();
    const qreal scale = v.ScaleToZoom(1000) / 1000.0;
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.fillRect(block.ToQRect(), ToQColor(ViewPageBlockColor));
    for (int32_t p = 0; p < e.TextInfo.Count(); ++p) {
        TKQLineState s;
        s.View = &v;
        s.Page = p;
        TKQRect r = e.GetPageRect(s);
        const TKQRect grown{r.Left - v.GapX, r.Top - v.GapY, r.Right + v.GapX, r.Bottom + v.GapY};
        const TKQRect visible = Intersect(grown, client);
        if (visible.IsEmpty())
            continue;
        const QImage &image = PageImage(p);
        painter.setClipRect(visible.ToQRect());
        painter.drawImage(grown.Left, grown.Top, image);
    }
    painter.restore();
}
