#include "textedit/kqview.h"

#include <algorithm>

namespace {

// The zoom as used in arithmetic; a value set past the setter stays usable.
int32_t SafeZoom(int32_t zoom)
{
    return std::clamp(zoom, 10, 500);
}

} // namespace

int32_t TKQView::ScaleToZoom(int32_t v) const
{
    return ClampCoord(int64_t(v) * SafeZoom(Zoom) / 100);
}

int32_t TKQView::UnscaleFromZoom(int32_t v) const
{
    return ClampCoord(int64_t(v) * 100 / SafeZoom(Zoom));
}

bool TKQView::SetZoom(int32_t value)
{
    value = std::clamp(value, 10, 500);
    if (value == Zoom)
        return false;
    Zoom = value;
    return true;
}

int32_t TKQView::ViewColumns(int32_t pageWidth) const
{
    // The most pages whose zoomed block fits the view's width. Computed
    // forward from the zoomed widths, so the truncation of the zoom never
    // loses a column that the view was laid out with.
    const int64_t step = std::max<int64_t>(1, int64_t(pageWidth) + GapX);
    int64_t n = std::max<int64_t>(1, (UnscaleFromZoom(ViewRect.Width()) - int64_t(GapX)) / step);
    while ((step * (n + 1) + GapX) * SafeZoom(Zoom) / 100 <= ViewRect.Width())
        ++n;
    return int32_t(std::min<int64_t>(n, INT32_MAX));
}

const TKQView &TKQView::Default()
{
    static const TKQView view;
    return view;
}
