#pragma once
// The geometry and the painting of the editor's view of its pages: how many
// pages stand in a row at the zoom, where the block of pages stands in the
// window, which scroll bars it needs, and the painted view itself.
//
// Headless: the view widget passes in its client size and scroll-bar sizes
// and applies the results (shows or hides its bars, sets their ranges).
#include "platform/tcolor.h"
#include "textedit/kqlayout.h"
#include "textedit/kqobjs.h"

#include <QByteArray>
#include <QImage>
#include <QRegion>
#include <QMetaObject>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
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
// is kept until what it shows changes (its cells, its lines, its part of the
// selection, the time in its fields, or what every page shows: the page
// settings, the colours, the background), and the images are scaled by the
// zoom; so a repaint at any zoom costs no page painting and no large
// allocation, and an edit paints again only the pages it changed. What an
// edit or a selection costs follows the pages it changed, not the pages the
// window shows or the text holds: the painter keeps the pages that may no
// longer match their pictures, from what the layout and the selection say
// changed, and looks only at those.
class TKQViewPainter {
public:
    TKQViewPainter(TKQEdit &edit, const TKQView &view);
    ~TKQViewPainter();
    TKQViewPainter(const TKQViewPainter &) = delete;
    TKQViewPainter &operator=(const TKQViewPainter &) = delete;

    // Paints the client area, or only the part of it in area: the control
    // colour, the block of pages and the pages that intersect it. True when
    // only a part was painted and the rest of the window may no longer show
    // the editor (the view moved since it was last painted whole, or what
    // every page shows changed): the whole client area is then to be painted
    // again.
    bool Paint(QPainter &painter, const TKQViewport &viewport, TColor controlColor, const QRegion &area = {});
    // What no longer shows the editor as it is now, in window pixels: the
    // whole client area when the view moved (scroll, zoom, size, page count)
    // or what every page shows changed; else the pages whose pictures changed.
    QRegion StaleArea(const TKQViewport &viewport, TColor controlColor);
    // Pages painted since creation (for tests and measurements).
    int PagesRendered() const { return FRendered; }
    // Pictures of pages kept (for tests and measurements).
    int PicturesKept() const { return int(FCache.size()); }
    // Pages whose pictures were looked at since creation: tested, drawn, or
    // moved after an edit (for tests and measurements).
    int PagesVisited() const { return FVisited; }

private:
    struct TEntry {
        QImage Image;  // the page grown by the gaps; premultiplied ARGB, transparent round the page; null: too large
        QRect Ink;     // the part of Image that is not transparent: the framed page, marks and picture beyond it
        TKQPageInfo Page;    // the lines painted, their cell positions counted from the page's first cell
        int32_t SelFrom = 0, SelTo = 0;  // the selected part of its cells, from its first cell; 0, 0: none
        bool Clock = false;  // it shows time or countdown fields
        bool Changed = false;  // the page was laid out anew; Ink still says where the picture was drawn
    };
    // What every page shows besides its own cells and lines.
    struct TShared {
        std::array<int32_t, 22> Values{};
        QByteArray Picture;
        bool operator==(const TShared &other) const
        {
            return Values == other.Values && SameBytes(Picture, other.Picture);
        }
    };
    // Where the pages stand on the window.
    struct TPlacement {
        std::array<int32_t, 12> Values{};
        bool operator==(const TPlacement &) const = default;
    };
    TShared SharedNow() const;
    TPlacement PlacementNow(const TKQViewport &viewport, TColor controlColor) const;
    // Drops every picture when what every page shows changed.
    void KeepShared();
    // Drops every picture: all of the window is to be painted again.
    void DropAll();
    // The page's cells (from first, before end) and their selected part.
    void PageCells(int32_t page, int32_t &first, int32_t &end) const;
    void SelectedPart(int32_t first, int32_t end, int32_t &from, int32_t &to) const;
    bool Current(int32_t page) const;
    // The page grown by the gaps, in unzoomed view coordinates and on the window.
    TKQRect GrownRect(int32_t page) const;
    // The rows [first, end) of the page grid whose pages' grown rectangles
    // may reach into client (unzoomed view coordinates), a row more each
    // side, and the columns likewise; each page is still tested on its own.
    // All rows and columns when the pages' places were clamped.
    struct TGridPart {
        int32_t FirstRow = 0, EndRow = 0, FirstColumn = 0, EndColumn = 0, PerRow = 1;
    };
    TGridPart PagesNear(const TKQRect &client) const;
    QRect WindowRect(const TKQRect &grown) const;
    // Where the entry's picture of page draws in the window.
    QRect WindowInk(int32_t page, const TEntry &entry) const;
    // After a new layout: pictures of pages the layout kept follow their
    // pages (to another index when pages came or went before), and those laid
    // out anew go.
    void ContentChanged();
    // Takes a new layout once, whichever signal tells of it first.
    void TakeLayout();
    // A field timer tick: pages with time or countdown fields show a new time.
    void FieldsTicked();
    // The selection now: the pages whose selected part it changed may no
    // longer match their pictures.
    void NoteSelection();
    // Notes the pages holding any of the logical cells [from, to).
    void NotePages(int32_t from, int32_t to);
    // The page's entry, painted again when its picture is stale.
    const TEntry &PageImage(int32_t page);
    const TEntry &Render(int32_t page);
    // Drops the pictures of pages more than two windows away from those the
    // window shows: scrolling through a long text keeps no picture of every page.
    void DropFarPictures(const TKQViewport &viewport);

    TKQEdit &FEdit;
    const TKQView &FView;
    // The pictures of the pages painted, by page index: an edit sorts only
    // these, however long the text.
    std::map<int32_t, TEntry> FCache;
    // Pages that may no longer match their pictures (or have none) since the
    // window was last painted whole; every other page the window shows does.
    std::set<int32_t> FNoted;
    // Every picture was dropped since the window was last painted whole.
    bool FAllStale = true;
    // The selection the pictures show (logical cells; 0, 0: none).
    int32_t FSelFrom = 0, FSelTo = 0;
    uint32_t FLayoutSerial = 0;  // of the layout taken
    TShared FShared;
    TPlacement FShown;  // of the last whole paint
    bool FHasShown = false;
    int FRendered = 0;
    mutable int FVisited = 0;
    QMetaObject::Connection FContent;
    QMetaObject::Connection FFields;
};
