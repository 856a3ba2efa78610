#pragma once
// The geometry and the painting of the editor's view of its pages: how many
// pages stand in a row at the zoom, where the block of pages stands in the
// window, which scroll bars it needs, and the painted view itself.
//
// Headless: the view widget passes in its client size and scroll-bar sizes
// and applies the results (shows or hides its bars, sets their ranges).
#include "platform/tcolor.h"
#include "textedit/kqlayout.h"

#include <QImage>
#include <QMetaObject>
#include <cstdint>
#include <vector>

class QPainter;
class TKQEdit;
class TKQView;

struct TKQViewport {
    int32_t ClientWidth = 0;    // without the scroll bars now shown
    int32_t ClientHeight = 0;
    int32_t VScrollWidth = 0;   // width of a vertical scroll bar
    int32_t HScrollHeight = 0;  // height of a horizontal scroll bar
    bool Showing = true;        // the control is visible
};

enum class TViewLayoutResult {
    Unchanged,     // nothing moved
    Moved,         // ViewRect changed: hand the scroll information to the bars
    BarsChanged,   // ScrollBarKind changed: show or hide the bars, then lay out again
};

// Recomputes ViewRect, ScrollX and ScrollY from the pages and the zoom. When
// the scroll bars needed differ from ScrollBarKind (and the control is
// showing) it only stores the new kind.
TViewLayoutResult UpdateViewLayout(const TKQEdit &edit, TKQView &view, const TKQViewport &viewport);

struct TKQScrollInfo {
    bool Enabled = false;  // a bar that is not needed is shown disabled
    int32_t Min = 0;
    int32_t Max = 0;
    int32_t Page = 0;
    int32_t Position = 0;
};
// The ranges and positions for the bars (UpdateScrollInfo).
void GetScrollInfo(const TKQView &view, const TKQViewport &viewport, TKQScrollInfo &horizontal,
                   TKQScrollInfo &vertical);

// The block of pages in unzoomed view coordinates.
TKQRect ViewExtent(const TKQEdit &edit, const TKQView &view);

// The colours of the view round the pages.
constexpr TColor ViewPageBlockColor = 0xF0CAA6;
constexpr TColor ViewPageFrameColor = 0x000080;

// Paints the view. Each page is painted at 1:1 into an image of its own that
// is kept until the page changes (a new layout, another selection or
// background, a field timer tick, Invalidate), and the images are scaled by
// the zoom; so a repaint at any zoom costs no page painting and no large
// allocation.
class TKQViewPainter {
public:
    TKQViewPainter(TKQEdit &edit, const TKQView &view);
    ~TKQViewPainter();
    TKQViewPainter(const TKQViewPainter &) = delete;
    TKQViewPainter &operator=(const TKQViewPainter &) = delete;

    // Drops every cached page (live fields show a new time, say).
    void Invalidate();
    // Paints the client area, or only the part of it in area: the control
    // colour, the block of pages and the pages that intersect it.
    void Paint(QPainter &painter, const TKQViewport &viewport, TColor controlColor, const QRect &area = {});
    // Pages painted since creation (for tests and measurements).
    int PagesRendered() const { return FRendered; }

private:
    struct TEntry {
        QImage Image;  // the page grown by the gaps; premultiplied ARGB, transparent round the page
        bool Valid = false;
        int32_t SelFrom = 0, SelTo = 0;
        TColor Background = 0;
    };
    const QImage &PageImage(int32_t page);

    TKQEdit &FEdit;
    const TKQView &FView;
    std::vector<TEntry> FCache;
    int FRendered = 0;
    QMetaObject::Connection FContent;
    QMetaObject::Connection FFields;
};
