// The editing view paints again only what an edit changed: a key repaints
// the page it typed into and the caret, not every page in the window; and
// what the window then shows is what a whole new paint shows, after every
// kind of change (typing, deleting, Return, paste, undo, selection, page
// settings, fonts, colour type, fields, zoom, scroll, focus, the blink, the
// mouse, the window's size). A keystroke finds where the caret stands once,
// and what the view tells of the caret is where it stands.
#include "tests/textedit/layoutfixture.h"
#include "textedit/kqcaret.h"
#include "textedit/pageprops.h"
#include "textedit/widgets/kqeditview.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <optional>

using namespace layouttest;

namespace {

// What the view's client area is asked to repaint.
struct PaintRecorder : QObject {
    QRegion Painted;
    int Paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            Painted += static_cast<QPaintEvent *>(event)->region();
            ++Paints;
        }
        return false;
    }
};

// A long text in an exposed window: short paragraphs, two lines to a page of
// 100 x 40, some words green; or one line a page ended by page breaks.
struct ExposedText {
    CountingEdit e;
    TKQEditView view{e};
    PaintRecorder recorder;
    std::optional<TKQEditStatus> Status;  // the last the view told since Settle

    explicit ExposedText(bool pageBreaks, int paragraphs = 240)
    {
        QObject::connect(&view, &TKQEditView::OnStatusChange, &recorder,
                         [this](const TKQEditStatus &status) { Status = status; });
        UseTestFont(e);
        e.PageWidth = 100;
        e.PageHeight = 40;
        for (int i = 0; i < paragraphs; ++i) {
            if (i > 0)
                Put(e, {pageBreaks ? kcPageBreak : kcLineBreak});
            if (i % 3 == 1)
                Put(e, {"AI ", kcColor | 1, "HO", kcColor | 0, " TA"});
            else
                Put(e, {"AI HO TA"});
        }
        e.Reformat();
        view.resize(700, 500);
        view.show();
        view.activateWindow();
        view.setFocus();
        view.Changed();
        view.viewport()->installEventFilter(&recorder);
    }
    bool Exposed() { return QTest::qWaitForWindowExposed(&view) && QTest::qWaitForWindowActive(&view); }
    // The caret into page n's first line, after its first two characters;
    // for -1 to the end of the text with Ctrl+End.
    void CaretTo(int page)
    {
        if (page < 0) {
            QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
            return;
        }
        MoveCaret(e, e.PhysicalIndex(e.TextInfo.Pages.at(size_t(page)).Lines.at(0).StartCell));
        MoveCaretRight(e);
        MoveCaretRight(e);
        e.SelAnchor = 0;
        view.Changed();
    }
    // Paints what is pending; the next paints are recorded from here.
    void Settle()
    {
        QCoreApplication::sendPostedEvents();
        recorder.Painted = QRegion();
        recorder.Paints = 0;
        Status.reset();
    }
    // What the view tells of its caret is where locating it anew finds it:
    // its rectangle (to input methods) and, when the view told a status,
    // that status and the caret's height.
    void ExpectCaretWhereItStands()
    {
        const QRect caret = CaretRect(e, view.View());
        EXPECT_EQ(static_cast<QWidget &>(view).inputMethodQuery(Qt::ImCursorRectangle).toRect(), caret);
        if (!Status)
            return;
        const TKQEditStatus now = CaretStatus(e, view.View());
        EXPECT_EQ(Status->Page, now.Page);
        EXPECT_EQ(Status->Line, now.Line);
        EXPECT_EQ(Status->Column, now.Column);
        EXPECT_EQ(Status->PageCount, now.PageCount);
        if (view.hasFocus())
            EXPECT_EQ(view.View().CaretHeight, caret.height());
    }
    // The pages whose rectangles the paints since Settle reached into.
    std::vector<int> PagesPainted()
    {
        QCoreApplication::sendPostedEvents();
        std::vector<int> pages;
        for (int p = 0; p < e.TextInfo.Count(); ++p) {
            TKQLineState s;
            s.View = &view.View();
            s.Page = p;
            const TKQRect r = e.GetPageRect(s);
            const QRect window(view.View().ScaleToZoom(r.Left) + 2, view.View().ScaleToZoom(r.Top) + 2,
                               view.View().ScaleToZoom(r.Width()) - 4, view.View().ScaleToZoom(r.Height()) - 4);
            if (recorder.Painted.intersects(window & view.viewport()->rect()))
                pages.push_back(p);
        }
        return pages;
    }
    int CaretPage() { return LocateCaret(e, view.View()).Page; }
    // What the window shows now, and what a whole new paint of the view shows.
    QImage Shown()
    {
        QCoreApplication::sendPostedEvents();
        QWidget *client = view.viewport();
        const QPoint at = client->mapTo(&view, QPoint(0, 0));
        return view.screen()
            ->grabWindow(view.winId(), at.x(), at.y(), client->width(), client->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    QImage Fresh()
    {
        QWidget *client = view.viewport();
        TKQViewport vp;
        vp.ClientWidth = client->width();
        vp.ClientHeight = client->height();
        QImage image(client->size(), QImage::Format_RGB32);
        QPainter painter(&image);
        TKQViewPainter fresh(e, view.View());
        fresh.Paint(painter, vp, FromQColor(view.palette().color(QPalette::Window)));
        if (view.hasFocus() && view.View().CaretVisible) {
            painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            painter.fillRect(CaretRect(e, view.View()), Qt::white);
        }
        return image;
    }
};

// Long texts to type into: flowing paragraphs or pages ended by page
// breaks, the caret in the middle (on a page) or at the end (-1).
struct TLongText {
    const char *name;
    bool pageBreaks;
    int page;
};
constexpr TLongText LongTexts[] = {{"flowing, middle", false, 60},
                                   {"flowing, end", false, -1},
                                   {"page breaks, middle", true, 120},
                                   {"page breaks, end", true, -1}};

} // namespace

// A key repaints the page it changed and the caret; a caret move only the
// caret's places. Typing into the middle or at the end of a long text, with
// page breaks or flowing paragraphs, leaves the other pages in the window
// as they were painted, and lays out only the page typed into, the first key
// after a caret move too.
TEST(ViewRepaint, AKeyRepaintsOnlyThePageItChanged)
{
    for (const TLongText &c : LongTexts) {
        SCOPED_TRACE(c.name);
        ExposedText t(c.pageBreaks);
        ASSERT_TRUE(t.Exposed());
        t.Settle();
        t.CaretTo(c.page);
        int visible = 0;
        for (int p = 0; p < t.e.TextInfo.Count(); ++p) {
            TKQLineState s;
            s.View = &t.view.View();
            s.Page = p;
            visible += t.view.viewport()->rect().intersects(t.e.GetPageRect(s).ToQRect());
        }
        ASSERT_GE(visible, 20) << "the window shows many pages";

        const int page = t.CaretPage();
        for (const auto &[key, text] : {std::pair{Qt::Key_I, "typed, the first key after the move"},
                                        std::pair{Qt::Key_I, "typed"}, std::pair{Qt::Key_Backspace, "deleted"},
                                        std::pair{Qt::Key_Left, "moved"}, std::pair{Qt::Key_Left, "moved"},
                                        std::pair{Qt::Key_I, "typed after a move to the left"},
                                        std::pair{Qt::Key_Right, "moved"},
                                        std::pair{Qt::Key_Delete, "deleted after a move to the right"}}) {
            SCOPED_TRACE(text);
            t.Settle();
            const int laidOut = t.e.LinesLaidOut;
            if (key == Qt::Key_I)
                QTest::keyClicks(&t.view, QStringLiteral("I"));
            else
                QTest::keyClick(&t.view, key);
            EXPECT_EQ(t.PagesPainted(), std::vector<int>{page});
            EXPECT_EQ(t.CaretPage(), page);
            EXPECT_LE(t.e.LinesLaidOut - laidOut, 6) << "lines laid out";
        }
    }
}

// After each change the window shows what a whole new paint of the view
// shows: pages an edit left alone keep their pictures only while nothing
// they show has changed.
TEST(ViewRepaint, WhatTheWindowShowsIsAWholeNewPaintAfterEachChange)
{
    ExposedText t(false);
    ASSERT_TRUE(t.Exposed());
    t.e.NowFunc = [] { return TDateTime(45000.5); };
    t.CaretTo(50);
    const int32_t savedType = SignColorType;
    SignColorType = 1;  // red, green and yellow
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        return [&t, k, mods] { QTest::keyClick(&t.view, k, mods); };
    };
    const auto pageProps = [&](const std::function<void(TPageProperties &)> &change) {
        return [&t, change] {
            TPageProperties pp;
            GetPageProperties(t.e, pp);
            change(pp);
            ChangePageProperties(t.e, pp);
            t.view.Changed();
        };
    };
    const std::vector<std::pair<const char *, std::function<void()>>> changes = {
        {"insert", [&] { QTest::keyClicks(&t.view, QStringLiteral("III")); }},
        {"delete", key(Qt::Key_Delete)},
        {"backspace", key(Qt::Key_Backspace)},
        {"Return", key(Qt::Key_Return)},
        {"page break", key(Qt::Key_Return, Qt::ControlModifier)},
        {"undo", key(Qt::Key_Z, Qt::ControlModifier)},
        {"redo", key(Qt::Key_Y, Qt::ControlModifier)},
        {"select", key(Qt::Key_Right, Qt::ShiftModifier)},
        {"select more", key(Qt::Key_Down, Qt::ShiftModifier)},
        {"bold", key(Qt::Key_B, Qt::ControlModifier)},
        {"unselect", key(Qt::Key_Left)},
        {"caret font from the tool bar",
         [&] {
             t.e.SetCaretFont(TKQFont(testsupport::TestFontFamily(), 1, 0, 24));
             t.view.Changed();
         }},
        {"caret font, the window exposed again",
         [&] {
             t.e.SetCaretFont(TKQFont(testsupport::TestFontFamily(), 1, 0, 18));
             t.view.viewport()->update();
         }},
        {"outline from the tool bar, then typed",
         [&] {
             SetSelOutline(t.e, 1);
             t.view.Changed();
             QTest::keyClicks(&t.view, QStringLiteral("I"));
         }},
        {"paste",
         [&] {
             QGuiApplication::clipboard()->setText(QStringLiteral("TI OH\rAI"));
             QTest::keyClick(&t.view, Qt::Key_V, Qt::ControlModifier);
         }},
        {"undo paste", key(Qt::Key_Z, Qt::ControlModifier)},
        {"centre", pageProps([](TPageProperties &pp) { pp.HorzAlign = 3; })},
        {"background", pageProps([](TPageProperties &pp) { pp.BkgndColor = clBlue; })},
        {"margins", pageProps([](TPageProperties &pp) { pp.MarginLeft = 5; })},
        {"colour type",
         [&] {
             SignColorType = 0;  // green shows red
             ResetAttributes(t.e);
             t.view.Changed();
         }},
        {"time field",
         [&] {
             // Short enough to show on the page: the window shows nothing past it.
             TKQTimeFormat field;
             field.SetFormat(QStringLiteral("h:nn"));
             t.e.InsertTimeField(field);
             t.view.Changed();
         }},
        {"clock tick",
         [&] {
             t.e.NowFunc = [] { return TDateTime(45000.75); };
             t.view.RefreshFields();
         }},
        {"zoom in", [&] { t.view.SetZoom(150); }},
        {"type zoomed", [&] { QTest::keyClicks(&t.view, QStringLiteral("I")); }},
        {"zoom out", [&] { t.view.SetZoom(75); }},
        {"scroll",
         [&] {
             QScrollBar *bar = t.view.verticalScrollBar();
             bar->setValue(bar->value() > 40 ? bar->value() - 37 : bar->value() + 37);
         }},
        {"type after scroll", [&] { QTest::keyClicks(&t.view, QStringLiteral("I")); }},
        {"wheel",
         [&] {
             QWheelEvent wheel(QPointF(100, 100), t.view.viewport()->mapToGlobal(QPointF(100, 100)), QPoint(),
                               QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QCoreApplication::sendEvent(t.view.viewport(), &wheel);
         }},
        {"type after the wheel", [&] { QTest::keyClicks(&t.view, QStringLiteral("I")); }},
        {"click", [&] { QTest::mouseClick(t.view.viewport(), Qt::LeftButton, {}, QPoint(250, 180)); }},
        {"type after a click", [&] { QTest::keyClicks(&t.view, QStringLiteral("I")); }},
        {"smaller window", [&] { t.view.resize(640, 430); }},
        {"type in the smaller window", [&] { QTest::keyClicks(&t.view, QStringLiteral("I")); }},
        {"focus out", [&] { t.view.clearFocus(); }},
        {"focus in", [&] { t.view.setFocus(); }},
        {"blink",
         [&] {
             const bool shown = t.view.View().CaretVisible;
             ASSERT_TRUE(QTest::qWaitFor([&] { return t.view.View().CaretVisible != shown; }, 10000));
         }},
        {"end", key(Qt::Key_End, Qt::ControlModifier)},
        {"type at the end", [&] { QTest::keyClicks(&t.view, QStringLiteral(" TA")); }},
    };
    for (const auto &[name, change] : changes) {
        SCOPED_TRACE(name);
        t.Settle();
        const QImage before = t.Fresh();
        change();
        const QImage shown = t.Shown(), fresh = t.Fresh();
        EXPECT_NE(fresh, before) << "the change shows";
        ASSERT_EQ(shown.size(), fresh.size());
        EXPECT_TRUE(shown == fresh);
        t.ExpectCaretWhereItStands();
    }
    SignColorType = savedType;
}

// One keystroke with its paint finds where the caret stands once (twice when
// it scrolled the view in between): the caret's rectangle and height, the
// status, scrolling it into view, the areas to paint and the paint all take
// that place. Typing, deleting both ways, arrows and Return, in the middle and
// at the end of a long text.
TEST(ViewRepaint, AKeystrokeLocatesTheCaretOnce)
{
    for (const TLongText &c : LongTexts) {
        SCOPED_TRACE(c.name);
        ExposedText t(c.pageBreaks);
        ASSERT_TRUE(t.Exposed());
        t.CaretTo(c.page);
        // Each key moves the caret or changes the text, so each paints.
        for (const auto &[key, text] : {std::pair{Qt::Key_I, "typed"}, std::pair{Qt::Key_Backspace, "Backspace"},
                                        std::pair{Qt::Key_Left, "Left"}, std::pair{Qt::Key_Left, "Left"},
                                        std::pair{Qt::Key_Delete, "Delete"}, std::pair{Qt::Key_Right, "Right"},
                                        std::pair{Qt::Key_Return, "Return"}, std::pair{Qt::Key_Up, "Up"},
                                        std::pair{Qt::Key_Down, "Down"}}) {
            SCOPED_TRACE(text);
            t.Settle();
            const int32_t scrollX = t.view.View().ScrollX, scrollY = t.view.View().ScrollY;
            const int walked = t.e.CaretLinesWalked;
            if (key == Qt::Key_I)
                QTest::keyClicks(&t.view, QStringLiteral("I"));
            else
                QTest::keyClick(&t.view, key);
            QCoreApplication::sendPostedEvents();
            ASSERT_GT(t.recorder.Paints, 0) << "the key painted";
            const int keyWalked = t.e.CaretLinesWalked - walked;
            LocateCaret(t.e, t.view.View());
            const int once = t.e.CaretLinesWalked - walked - keyWalked;
            ASSERT_GT(once, 0);
            const bool scrolled = t.view.View().ScrollX != scrollX || t.view.View().ScrollY != scrollY;
            EXPECT_LE(keyWalked, (scrolled ? 2 : 1) * once) << "lines walked to locate the caret, " << once
                                                           << " each time";
            t.ExpectCaretWhereItStands();
        }
    }
}

// At every place of a text the view tells the caret where it stands: the
// caret walked through the text with the arrows (the view scrolling after
// it), a character typed and deleted at every place, and selecting back to
// the start line by line.
TEST(ViewRepaint, TheViewTellsTheCaretWhereItStandsAtEveryPlace)
{
    ExposedText t(false, 60);
    ASSERT_TRUE(t.Exposed());
    t.view.SetZoom(300);
    QTest::keyClick(&t.view, Qt::Key_Home, Qt::ControlModifier);
    const int32_t top = t.view.View().ScrollY;
    int places = 0;
    for (;;) {
        SCOPED_TRACE(places);
        t.Settle();
        const int32_t caret = t.e.GapStart;
        QTest::keyClick(&t.view, Qt::Key_Right);
        if (t.e.GapStart == caret)
            break;
        ++places;
        t.ExpectCaretWhereItStands();
        t.Settle();
        QTest::keyClicks(&t.view, QStringLiteral("I"));
        t.ExpectCaretWhereItStands();
        t.Settle();
        QTest::keyClick(&t.view, Qt::Key_Backspace);
        t.ExpectCaretWhereItStands();
    }
    EXPECT_GT(places, 500);
    EXPECT_GT(t.view.View().ScrollY, top) << "the view scrolled after the caret";
    for (int line = 0; line < 2 * 60 && t.e.GapStart > 1; ++line) {
        SCOPED_TRACE(line);
        t.Settle();
        QTest::keyClick(&t.view, Qt::Key_Up, Qt::ShiftModifier);
        t.ExpectCaretWhereItStands();
    }
    EXPECT_TRUE(t.Shown() == t.Fresh());
}
