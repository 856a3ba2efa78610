// The view of the pages: geometry at a zoom, scroll bars, and the painted
// view built from cached pages.
#include "tests/textedit/layoutfixture.h"
#include "textedit/kqcaret.h"
#include "textedit/kqview.h"
#include "textedit/viewlayout.h"

#include <gtest/gtest.h>

#include <QPainter>

using namespace layouttest;

namespace {

// An editor of n pages of 100 x 100 (one "I" and a page break each).
void MakePages(Editor &ed, int n)
{
    for (int i = 0; i < n - 1; ++i)
        Put(ed.e, {"I", kcPageBreak});
    ed.Text({"I"});
    ASSERT_EQ(ed.e.TextInfo.Count(), n);
}

TKQViewport Viewport(int w, int h)
{
    TKQViewport vp;
    vp.ClientWidth = w;
    vp.ClientHeight = h;
    vp.VScrollWidth = 16;
    vp.HScrollHeight = 16;
    return vp;
}

// The view as painted once at 1:1 without any cache, with the page block,
// frames and pages at their view places.
QImage PlainView(TKQEdit &e, const TKQView &vw, int w, int h, TColor controlColor)
{
    QImage b(w, h, QImage::Format_RGB32);
    b.fill(ToQColor(controlColor));
    QPainter painter(&b);
    const TKQRect extent = ViewExtent(e, vw);
    painter.fillRect(extent.ToQRect().intersected(b.rect()), ToQColor(ViewPageBlockColor));
    for (int p = 0; p < e.TextInfo.Count(); ++p) {
        TKQLineState s;
        s.View = &vw;
        s.Page = p;
        const TKQRect r = e.GetPageRect(s);
        painter.setClipRect(QRect(r.Left - vw.GapX, r.Top - vw.GapY, r.Width() + 2 * vw.GapX,
                                  r.Height() + 2 * vw.GapY).intersected(b.rect()));
        painter.setPen(ToQColor(ViewPageFrameColor));
        painter.drawRect(QRect(r.Left - 1, r.Top - 1, r.Width() + 1, r.Height() + 1));
        e.PaintPage(0, painter, p, &vw);
    }
    return b;
}

// The pages a first paint of the text in a window of 700 x 120 paints, and
// those a paint after a field timer tick paints again.
std::pair<int, int> PagesPaintedThenAfterATick(TKQEdit &e)
{
    TKQView vw;
    const TKQViewport vp = Viewport(700, 120);
    UpdateViewLayout(e, vw, vp);
    TKQViewPainter view(e, vw);
    QImage shown(700, 120, QImage::Format_RGB32);
    QPainter painter(&shown);
    view.Paint(painter, vp, clWhite);
    const int first = view.PagesRendered();
    emit e.Invalidated();
    view.Paint(painter, vp, clWhite);
    return {first, view.PagesRendered() - first};
}

} // namespace

TEST(PaintView, PagesPerRowFollowTheZoom)
{
    TKQView vw;
    Editor ed(100, 100);
    MakePages(ed, 10);
    TKQEdit &e = ed.e;
    const TKQViewport vp = Viewport(500, 1000);

    // 100 %: (500 + 20) div 120 = 4 per row, 3 rows.
    ASSERT_EQ(UpdateViewLayout(e, vw, vp), TViewLayoutResult::Moved);
    EXPECT_EQ(vw.ScrollBarKind, 0);
    EXPECT_EQ(vw.ViewRect, (TKQRect{0, 310, 500, 690}));
    EXPECT_EQ(vw.ViewColumns(100), 4);

    // 50 %: twice as many.
    ASSERT_TRUE(vw.SetZoom(50));
    UpdateViewLayout(e, vw, vp);
    EXPECT_EQ(vw.ViewColumns(100), 8);
    EXPECT_EQ(vw.ViewRect.Width(), (120 * 8 + 20) / 2);

    // The zoom stays within 10..500.
    EXPECT_TRUE(vw.SetZoom(1));
    EXPECT_EQ(vw.Zoom, 10);
    EXPECT_TRUE(vw.SetZoom(9999));
    EXPECT_EQ(vw.Zoom, 500);
    EXPECT_FALSE(vw.SetZoom(600));
}

TEST(PaintView, ColumnsSurviveTheZoomsTruncation)
{
    TKQView vw;
    // At 33 % the block of 3 pages is 33 % of 380 = 125 pixels wide; going back
    // from 125 gives 378, which must still count as 3 columns.
    Editor ed(100, 100);
    MakePages(ed, 3);
    vw.SetZoom(33);
    UpdateViewLayout(ed.e, vw, Viewport(126, 1000));
    EXPECT_EQ(vw.ViewRect.Width(), 125);
    EXPECT_EQ(vw.ViewColumns(100), 3);
    TKQLineState s;
    s.View = &vw;
    s.Page = 2;
    s.Options = po::Zoomed;
    EXPECT_EQ(ed.e.GetPageRect(s).Top, vw.ViewRect.Top + vw.ScaleToZoom(20));
}

TEST(PaintView, ScrollBarsAppearWhenThePagesDoNotFit)
{
    TKQView vw;
    Editor ed(100, 100);
    MakePages(ed, 10);
    TKQEdit &e = ed.e;
    // 4 per row, 3 rows: 500 x 380 of pages in 500 x 300.
    EXPECT_EQ(UpdateViewLayout(e, vw, Viewport(500, 300)), TViewLayoutResult::BarsChanged);
    // The vertical bar takes 16 pixels, so the rows need a horizontal one too.
    EXPECT_EQ(vw.ScrollBarKind, 3);

    // Again with both bars shown.
    vw.ScrollY = 1000;
    ASSERT_EQ(UpdateViewLayout(e, vw, Viewport(484, 284)), TViewLayoutResult::Moved);
    EXPECT_EQ(vw.ScrollBarKind, 3);
    EXPECT_EQ(vw.ViewRect, (TKQRect{0, 0, 500, 380}));
    EXPECT_EQ(vw.ScrollY, 380 - 284);  // kept within the range

    TKQScrollInfo h, v;
    GetScrollInfo(vw, Viewport(484, 284), h, v);
    EXPECT_TRUE(h.Enabled);
    EXPECT_EQ(h.Max, 499);
    EXPECT_EQ(h.Page, 484);
    EXPECT_TRUE(v.Enabled);
    EXPECT_EQ(v.Max, 379);
    EXPECT_EQ(v.Position, 96);

    // A larger window needs none.
    EXPECT_EQ(UpdateViewLayout(e, vw, Viewport(484, 284 + 400)), TViewLayoutResult::BarsChanged);
    EXPECT_EQ(vw.ScrollBarKind, 0);
}

TEST(PaintView, PaintsTheSamePixelsAsAPlainPaintAndCachesPages)
{
    TKQView vw;
    Editor ed(40, 30);
    MakePages(ed, 3);
    TKQEdit &e = ed.e;
    e.BackgroundColor = clBlue;
    e.KQColor.DefaultBack = uint32_t(clBlue);
    const TKQViewport vp = Viewport(200, 120);
    UpdateViewLayout(e, vw, vp);

    TKQViewPainter view(e, vw);
    QImage shown(200, 120, QImage::Format_RGB32);
    {
        QPainter painter(&shown);
        view.Paint(painter, vp, clWhite);
    }
    EXPECT_EQ(view.PagesRendered(), 3);
    EXPECT_EQ(shown, PlainView(e, vw, 200, 120, clWhite));

    // Painting again paints no page; a new selection paints the pages it
    // reaches, and an edit the page it changed.
    {
        QPainter painter(&shown);
        view.Paint(painter, vp, clWhite);
    }
    EXPECT_EQ(view.PagesRendered(), 3);
    e.SelAnchor = 1;
    {
        QPainter painter(&shown);
        view.Paint(painter, vp, clWhite);
    }
    EXPECT_EQ(view.PagesRendered(), 6);
    EXPECT_EQ(shown, PlainView(e, vw, 200, 120, clWhite));
    e.SelAnchor = 0;
    MoveCaret(e, e.PhysicalIndex(e.TextInfo.Pages[1].Lines[0].StartCell));
    e.UpdateLayout();  // as after a first key typed there
    {
        QPainter painter(&shown);
        view.Paint(painter, vp, clWhite);
    }
    EXPECT_EQ(view.PagesRendered(), 9);
    e.History.RecordTypedCell('A');
    e.UpdateLayout();
    {
        QPainter painter(&shown);
        view.Paint(painter, vp, clWhite);
    }
    EXPECT_EQ(view.PagesRendered(), 10);
    EXPECT_EQ(shown, PlainView(e, vw, 200, 120, clWhite));
}

TEST(PaintView, ZoomScalesThePaintedPixels)
{
    TKQView vw;
    Editor ed(40, 30);
    MakePages(ed, 2);
    TKQEdit &e = ed.e;
    e.BackgroundColor = clBlue;
    e.KQColor.DefaultBack = uint32_t(clBlue);
    const QImage plain = [&] {
        UpdateViewLayout(e, vw, Viewport(400, 200));
        return PlainView(e, vw, 400, 200, clWhite);
    }();
    const TKQRect plainRect = vw.ViewRect;

    vw.SetZoom(200);
    const TKQViewport vp = Viewport(800, 400);
    UpdateViewLayout(e, vw, vp);
    TKQViewPainter view(e, vw);
    QImage shown(800, 400, QImage::Format_RGB32);
    QPainter painter(&shown);
    view.Paint(painter, vp, clWhite);
    painter.end();
    // The block stands at twice the place; each of its pixels is 2 x 2.
    ASSERT_EQ(vw.ViewRect.Left, 2 * plainRect.Left);
    for (int y = plainRect.Top; y < plainRect.Bottom; y += 3)
        for (int x = plainRect.Left; x < plainRect.Right; x += 3) {
            ASSERT_EQ(shown.pixel(2 * x, 2 * y), plain.pixel(x, y)) << x << ", " << y;
            ASSERT_EQ(shown.pixel(2 * x + 1, 2 * y + 1), plain.pixel(x, y)) << x << ", " << y;
        }
}

// A field timer tick paints again the pages that show the time.
TEST(PaintView, FieldTimerTickRepaintsThePagesWithClockFields)
{
    Editor ed(300, 30);
    MakePages(ed, 2);
    TKQEdit &e = ed.e;
    MoveCaret(e, 1);
    e.InsertTimeField(TKQTimeFormat());
    ASSERT_EQ(e.TextInfo.Count(), 2);
    EXPECT_EQ(PagesPaintedThenAfterATick(e), (std::pair{2, 1}));
}

TEST(PaintView, FieldTimerTickLeavesAPageWhoseNextPageBeginsWithAClockField)
{
    // Page 1: "I" and a page break; page 2 begins with a time field. With
    // the caret between them a tick paints only page 2 again.
    Editor ed(300, 30);
    TKQEdit &e = ed.e;
    e.TimeFormats.Add(TKQTimeFormat());
    ed.Text({"I", kcPageBreak, kcTimeField | 0, "I"});
    e.MoveGap(3);
    ASSERT_EQ(e.TextInfo.Count(), 2);
    ASSERT_EQ(e.TextInfo.Pages[0].NextStart, e.GapStart);
    EXPECT_EQ(PagesPaintedThenAfterATick(e), (std::pair{2, 1}));
}

// A window onto a long text paints only the pages it shows, and paints them
// as a plain paint of every page does: pages of several shapes, in windows
// of several sizes, scrolled to the top, the end and places between whose
// edges cut through rows and gaps. Scrolled through the whole text, it keeps
// pictures of the pages near the window only.
TEST(PaintView, AWindowOntoALongTextPaintsThePagesItShows)
{
    struct Case {
        int32_t pageWidth, pageHeight, windowWidth, windowHeight;
    };
    for (const Case &c : {Case{40, 30, 200, 120}, Case{100, 20, 330, 97}, Case{30, 90, 90, 400},
                          Case{300, 40, 250, 150}}) {
        SCOPED_TRACE(std::to_string(c.pageWidth) + " x " + std::to_string(c.pageHeight) + " in " +
                     std::to_string(c.windowWidth) + " x " + std::to_string(c.windowHeight));
        TKQView vw;
        Editor ed(c.pageWidth, c.pageHeight);
        MakePages(ed, 203);
        TKQEdit &e = ed.e;
        const TKQViewport vp = Viewport(c.windowWidth, c.windowHeight);
        // The bars the pages need are taken first, then the pages laid out.
        for (int round = 0; round < 3 && UpdateViewLayout(e, vw, vp) == TViewLayoutResult::BarsChanged; ++round)
            continue;
        const int32_t range = std::max(0, vw.ViewRect.Height() - c.windowHeight);
        ASSERT_GT(range, 10 * c.windowHeight) << "the text is many windows long";
        const int shown = vw.ViewColumns(c.pageWidth) * (c.windowHeight / (c.pageHeight + vw.GapY) + 2);
        TKQViewPainter view(e, vw);
        std::vector<int32_t> scrolls = {0, 1, 7, range / 3, range / 2 + 11, range - 5, range};
        for (int32_t y = 0; y <= range; y += std::max(1, c.windowHeight / 2))
            scrolls.push_back(y);
        scrolls.push_back(0);
        for (const int32_t scroll : scrolls) {
            SCOPED_TRACE("scrolled to " + std::to_string(scroll) + " of " + std::to_string(range));
            vw.ScrollY = scroll;
            const int rendered = view.PagesRendered();
            QImage image(c.windowWidth, c.windowHeight, QImage::Format_RGB32);
            {
                QPainter painter(&image);
                view.Paint(painter, vp, clWhite);
            }
            ASSERT_EQ(image, PlainView(e, vw, c.windowWidth, c.windowHeight, clWhite));
            EXPECT_LE(view.PagesRendered() - rendered, shown);
            EXPECT_LE(view.PicturesKept(), 5 * shown);
            EXPECT_TRUE(view.StaleArea(vp, clWhite).isEmpty());
        }
    }
}
