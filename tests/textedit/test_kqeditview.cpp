// The editing view through its keys and mouse, offscreen: Alt codes, Shift at
// the edge, Ctrl+click for a line and then its paragraph, double click on a
// blank, Tab at a line start, the remembered column, the wheel and the bars,
// and Undo after caret moves and pastes made with the keys.
#include "tests/support/testsupport.h"
#include "tests/textedit/editorcells.h"
#include "tests/textedit/layoutfixture.h"
#include "textedit/editcmds.h"
#include "textedit/kqtfile.h"
#include "textedit/widgets/kqeditview.h"

#include <gtest/gtest.h>

#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace layouttest;

namespace {

int32_t Caret(const TKQEdit &e)
{
    return e.CountVisibleBetween(e.GapStart, 1);
}

struct ViewFixture {
    Editor ed;
    TKQEdit &e = ed.e;
    TKQEditView view;

    explicit ViewFixture(int32_t pageWidth = 300, int32_t pageHeight = 200)
        : ed(pageWidth, pageHeight), view(ed.e)
    {
        e.Reformat();
        view.resize(700, 500);
        view.show();
        view.setFocus();
        view.Changed();
    }
    void Type(const QString &text) { QTest::keyClicks(&view, text); }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(&view, key, mods); }
    // The window point of the caret standing after n line cells.
    QPoint PointOf(int32_t n)
    {
        MoveCaret(e, 1);
        for (int32_t i = 0; i < n; ++i)
            MoveCaretRight(e);
        e.SelAnchor = 0;
        const QRect r = CaretRect(e, view.View());
        return QPoint(r.left() + 1, r.center().y());
    }
    void Send(QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers mods)
    {
        QKeyEvent event(type, key, mods);
        QCoreApplication::sendEvent(&view, &event);
    }
    // Alt held while the digits are typed on the numeric keypad.
    void AltCode(std::initializer_list<Qt::Key> digits)
    {
        Send(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
        for (Qt::Key digit : digits) {
            Send(QEvent::KeyPress, digit, Qt::AltModifier | Qt::KeypadModifier);
            Send(QEvent::KeyRelease, digit, Qt::AltModifier | Qt::KeypadModifier);
        }
        Send(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    }
    void Click(const QPoint &at, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, mods, at);
    }
};

TEST(EditView, AltKeypadCodeTypesOnceAndTheNextKeyStillTypes)
{
    ViewFixture f;
    f.AltCode({Qt::Key_0, Qt::Key_2, Qt::Key_3, Qt::Key_3});
    f.Type(QStringLiteral("x"));
    EXPECT_EQ(PlainText(f.e), QStringLiteral("\u00E9x"));

    // A code beyond one UTF-16 unit types nothing, and leaves no code behind.
    f.AltCode({Qt::Key_7, Qt::Key_0, Qt::Key_0, Qt::Key_0, Qt::Key_0, Qt::Key_0});
    f.Type(QStringLiteral("y"));
    EXPECT_EQ(PlainText(f.e), QStringLiteral("\u00E9xy"));
}

TEST(EditView, AltWithALetterTypesNothing)
{
    ViewFixture f;
    f.Type(QStringLiteral("ab"));
    f.e.SetModified(false);
    const int32_t records = f.e.History.Count();
    const int32_t caret = Caret(f.e);
    // The menu keys of the main window, as the platform sends them.
    const struct { Qt::Key key; Qt::KeyboardModifiers mods; const char *text; } keys[] = {
        {Qt::Key_X, Qt::AltModifier, "x"},
        {Qt::Key_F, Qt::AltModifier, "f"},
        {Qt::Key_C, Qt::AltModifier, "c"},
        {Qt::Key_W, Qt::AltModifier | Qt::ShiftModifier, "W"},
    };
    for (const auto &k : keys) {
        QTest::sendKeyEvent(QTest::KeyAction::Click, &f.view, k.key, QString::fromLatin1(k.text), k.mods);
        EXPECT_EQ(PlainText(f.e), QStringLiteral("ab")) << k.text;
    }
    EXPECT_EQ(f.e.History.Count(), records);
    EXPECT_EQ(Caret(f.e), caret);
    EXPECT_FALSE(f.e.Modified);
}

TEST(EditView, TypingEditingAndUndoThroughKeys)
{
    ViewFixture f;
    f.Type(QStringLiteral("abc"));
    f.Key(Qt::Key_Return);
    f.Type(QStringLiteral("d"));
    EXPECT_EQ(PlainText(f.e), QStringLiteral("abc|d"));
    f.Key(Qt::Key_Backspace);
    f.Key(Qt::Key_Left);
    f.Key(Qt::Key_Left);
    f.Key(Qt::Key_Delete);
    EXPECT_EQ(PlainText(f.e), QStringLiteral("ab|"));
    f.Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(PlainText(f.e), QStringLiteral("abc|"));
    f.Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(PlainText(f.e), QStringLiteral("ab|"));
    f.Key(Qt::Key_A, Qt::ControlModifier);
    f.Type(QStringLiteral("z"));
    EXPECT_EQ(PlainText(f.e), QStringLiteral("z"));
    f.Key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(PlainText(f.e), QStringLiteral("z|"));
    EXPECT_EQ(TextCells(f.e).back() == kcPageBreak || PlainText(f.e).endsWith(QLatin1Char('|')), true);
}

TEST(EditView, ShiftRightAtTheEndChangesNothing)
{
    ViewFixture f;
    f.Type(QStringLiteral("ab"));
    const int32_t records = f.e.History.Count();
    f.Key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_FALSE(HasSelection(f.e));
    EXPECT_EQ(f.e.History.Count(), records);
    f.Key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(GetSelectedText(f.e), QStringLiteral("b"));
}

TEST(EditView, CtrlClickSelectsALineThenItsParagraph)
{
    ViewFixture f(120, 200);
    Put(f.e, {"aaaa bbbb cccc dddd eeee ffff", kcLineBreak, "gg"});
    f.e.UpdateLayout();
    f.view.Changed();
    ASSERT_GT(f.e.TextInfo.Pages[0].Count(), 2);  // the paragraph wraps
    const QPoint at = f.PointOf(2);
    f.Click(at, Qt::ControlModifier);
    const QString line = GetSelectedText(f.e);
    EXPECT_TRUE(QStringLiteral("aaaa bbbb cccc dddd eeee ffff").startsWith(line));
    EXPECT_LT(line.size(), 29);
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    f.Click(at, Qt::ControlModifier);
    EXPECT_EQ(GetSelectedText(f.e), QStringLiteral("aaaa bbbb cccc dddd eeee ffff"));
}

TEST(EditView, DoubleClickOnABlankSelectsTheBlanks)
{
    ViewFixture f;
    Put(f.e, {"ab   cd"});
    f.e.UpdateLayout();
    f.view.Changed();
    const QPoint at = f.PointOf(3);
    QTest::mouseDClick(f.view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(GetSelectedText(f.e), QStringLiteral("   "));
}

TEST(EditView, TabIndentsAtALineStartAndTypesATabInside)
{
    ViewFixture f;
    f.Type(QStringLiteral("ab"));
    f.Key(Qt::Key_Home);
    f.Key(Qt::Key_Tab);
    EXPECT_EQ(PlainText(f.e), QStringLiteral("ab"));
    EXPECT_GT(f.e.ParaFormats.Count(), 1);  // an indented paragraph format
    f.Key(Qt::Key_Right);
    f.Key(Qt::Key_Tab);
    EXPECT_EQ(PlainText(f.e), QStringLiteral("a>b"));
}

TEST(EditView, UpKeepsTheColumnAcrossAShortLine)
{
    ViewFixture f;
    Put(f.e, {"abcdef", kcLineBreak, "a", kcLineBreak, "abcdef"});
    f.e.UpdateLayout();
    f.view.Changed();
    f.PointOf(14);
    f.Key(Qt::Key_Up);
    EXPECT_EQ(Caret(f.e), 8);
    f.Key(Qt::Key_Up);
    EXPECT_EQ(Caret(f.e), 5);
}

TEST(EditView, ClickAndDragSelect)
{
    ViewFixture f;
    Put(f.e, {"abcdef"});
    f.e.UpdateLayout();
    f.view.Changed();
    const QPoint from = f.PointOf(1), to = f.PointOf(4);
    QTest::mousePress(f.view.viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, to, f.view.viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(f.view.viewport(), &move);
    QTest::mouseRelease(f.view.viewport(), Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(GetSelectedText(f.e), QStringLiteral("bcd"));
    EXPECT_EQ(f.view.View().MouseDrag, 0);
    // A click outside every page changes nothing.
    f.Click(QPoint(2, 2));
    EXPECT_EQ(GetSelectedText(f.e), QStringLiteral("bcd"));
}

TEST(EditView, ScrollBarsAndWheelFollowTheZoom)
{
    ViewFixture f(300, 200);
    for (int i = 0; i < 5; ++i)
        Put(f.e, {"page", kcPageBreak});
    f.e.UpdateLayout();
    f.view.SetZoom(200);
    EXPECT_TRUE(f.view.verticalScrollBar()->isVisible());
    EXPECT_GT(f.view.verticalScrollBar()->maximum(), 0);
    const int before = f.view.View().ScrollY;
    QWheelEvent wheel(QPointF(50, 50), f.view.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(f.view.viewport(), &wheel);
    EXPECT_EQ(f.view.View().ScrollY, before + f.view.View().ScaleToZoom(32));
    EXPECT_EQ(f.view.verticalScrollBar()->value(), f.view.View().ScrollY);
    // Ctrl+End brings the caret on the last page into view.
    f.Key(Qt::Key_End, Qt::ControlModifier);
    const QRect caret = CaretRect(f.e, f.view.View());
    EXPECT_TRUE(f.view.viewport()->rect().intersects(caret));
}

// The caret moves between the typing and the paste (a selection made and
// dropped) keep them two undo steps.
TEST(EditView, UndoAfterPasteTakesOnlyThePaste)
{
    ViewFixture f;
    f.Type(QStringLiteral("abc"));
    f.Key(Qt::Key_Home, Qt::ShiftModifier);
    f.Key(Qt::Key_C, Qt::ControlModifier);
    f.Key(Qt::Key_End);
    f.Key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(PlainText(f.e), QStringLiteral("abcabc"));
    f.Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(PlainText(f.e), QStringLiteral("abc"));
    f.Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(PlainText(f.e), QStringLiteral("abcabc"));
}

TEST(EditView, SelectAllAndTypingOverALongMessageUndoesStepByStep)
{
    // A message of over 20 pages made as a user makes one quickly: a line,
    // then select all, copy, go to the end and paste, again and again.
    ViewFixture f;
    f.Type(QStringLiteral("line of text"));
    f.Key(Qt::Key_Return);
    QStringList texts{PlainText(f.e)};
    while (f.e.TextInfo.Count() <= 20) {
        f.Key(Qt::Key_A, Qt::ControlModifier);
        f.Key(Qt::Key_C, Qt::ControlModifier);
        f.Key(Qt::Key_End, Qt::ControlModifier);
        f.Key(Qt::Key_V, Qt::ControlModifier);
        texts << PlainText(f.e);
    }
    f.Key(Qt::Key_A, Qt::ControlModifier);
    f.Type(QStringLiteral("x"));
    EXPECT_EQ(PlainText(f.e), QStringLiteral("x"));
    f.Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(PlainText(f.e), texts.back());
    // Each further change Undo shows takes back one paste, never all at once.
    for (qsizetype i = texts.size() - 2; i >= 0; --i) {
        const QString shown = PlainText(f.e);
        for (int press = 0; press < 4 && PlainText(f.e) == shown; ++press)
            f.Key(Qt::Key_Z, Qt::ControlModifier);
        ASSERT_EQ(PlainText(f.e), texts[i]) << i;
    }
}

// What the view's client area is asked to repaint, and whether the caret
// showed each time.
struct PaintRecorder : QObject {
    const TKQEditView &View;
    QRegion Painted;
    bool SawShown = false, SawHidden = false;
    explicit PaintRecorder(const TKQEditView &view) : View(view) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            Painted += static_cast<QPaintEvent *>(event)->region();
            (View.View().CaretVisible ? SawShown : SawHidden) = true;
        }
        return false;
    }
};

// The caret blinks while nothing else happens: each blink repaints where
// the caret stands, not the whole view, and what the window then shows is
// what a whole new paint shows (at a zoom that does not divide evenly).
TEST(EditView, CaretBlinkRepaintsOnlyTheCaret)
{
    ViewFixture f;
    f.view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.view));
    f.view.SetZoom(150);
    f.Type(QStringLiteral("blink"));
    ASSERT_TRUE(f.view.hasFocus());
    const QRect caret = CaretRect(f.e, f.view.View());
    ASSERT_FALSE(caret.isEmpty());
    // Whatever the typing asked for is painted now.
    f.view.viewport()->repaint();

    PaintRecorder recorder(f.view);
    f.view.viewport()->installEventFilter(&recorder);
    // The caret hides, then shows again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.SawHidden && recorder.SawShown; }, 20000));
    const QRect painted = recorder.Painted.boundingRect();
    EXPECT_TRUE(caret.contains(painted)) << "the blinks repainted " << painted.width() << " x "
                                         << painted.height() << " at " << painted.x() << ", " << painted.y()
                                         << " for a caret of " << caret.width() << " x " << caret.height();

    ASSERT_TRUE(QTest::qWaitFor([&] { return f.view.View().CaretVisible; }, 20000));
    QCoreApplication::sendPostedEvents();
    QWidget *client = f.view.viewport();
    const QImage shown = f.view.screen()
                             ->grabWindow(f.view.winId(), client->mapTo(&f.view, QPoint(0, 0)).x(),
                                          client->mapTo(&f.view, QPoint(0, 0)).y(), client->width(),
                                          client->height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    const QImage whole = client->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), whole.size());
    EXPECT_TRUE(shown == whole);
}

// Time and countdown fields show the time: a text holding one is painted
// again when the window's second finds that a field shows another text, and
// a key lays out only what it changed, as in a text without fields. Once the
// last field has left the text (deleted, cut, typed over, another file
// opened), no second repaints; an undo that brings one back starts it again.
TEST(EditView, ATextHoldingAClockFieldIsRepaintedWhenAFieldShowsAnotherTime)
{
    CountingEdit e;
    UseTestFont(e);
    TDateTime clock = 46000.5;
    e.NowFunc = [&clock] { return clock; };
    e.PageWidth = 400;  // "line" and a field fit one line
    e.PageHeight = 40;  // two lines a page
    e.Reformat();
    TKQEditView view(e);
    view.resize(700, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setFocus();
    view.Changed();
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(&view, k, mods); };
    for (int i = 0; i < 12; ++i) {
        if (i > 0)
            key(Qt::Key_Return);
        QTest::keyClicks(&view, QStringLiteral("line"));
    }
    ASSERT_GE(e.TextInfo.Count(), 6);

    // What the window's timer does each second; the fields' texts change
    // when a day and a minute have passed, not in a second.
    PaintRecorder recorder(view);
    view.viewport()->installEventFilter(&recorder);
    const auto tick = [&](TDateTime passed = 1.0 + 1.0 / 1440) {
        QCoreApplication::sendPostedEvents();
        recorder.Painted = QRegion();
        clock += passed;
        view.RefreshFields();
        QCoreApplication::sendPostedEvents();
        return std::string(recorder.Painted.isEmpty() ? "no repaint" : "repaint");
    };
    // How the text is laid out again after what act does.
    const auto layout = [&](const std::function<void()> &act) {
        const int before = e.PagesLaidOut;
        act();
        return std::string(e.PagesLaidOut - before >= e.TextInfo.Count() ? "whole" : "edit");
    };
    const auto press = [&](Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        return layout([&] { key(k, mods); });
    };

    EXPECT_EQ(press(Qt::Key_K), "edit");
    EXPECT_EQ(tick(), "no repaint");
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain.kqt"), clockFile = dir.filePath("clock.kqt");
    SaveToFile(e, plain);
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(layout([&] { e.InsertTimeField(TKQTimeFormat()); }), "edit");
    view.Changed();
    EXPECT_EQ(tick(), "repaint");
    EXPECT_EQ(tick(1.0 / 86400), "no repaint");
    SaveToFile(e, clockFile);
    {
        SCOPED_TRACE("deleted");
        EXPECT_EQ(press(Qt::Key_Backspace), "edit");
        EXPECT_EQ(tick(), "no repaint");
        EXPECT_EQ(press(Qt::Key_Z, Qt::ControlModifier), "edit");
        EXPECT_EQ(tick(), "repaint");
    }
    {
        SCOPED_TRACE("cut");
        key(Qt::Key_Left, Qt::ShiftModifier);
        EXPECT_EQ(press(Qt::Key_X, Qt::ControlModifier), "edit");
        EXPECT_EQ(tick(), "no repaint");
        EXPECT_EQ(press(Qt::Key_Z, Qt::ControlModifier), "edit");
        EXPECT_EQ(tick(), "repaint");
    }
    {
        SCOPED_TRACE("typed over");
        key(Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(press(Qt::Key_N), "edit");
        EXPECT_EQ(press(Qt::Key_E), "edit");
        EXPECT_EQ(tick(), "no repaint");
        EXPECT_EQ(press(Qt::Key_Z, Qt::ControlModifier), "edit");
        EXPECT_EQ(tick(), "repaint");
    }
    {
        SCOPED_TRACE("a countdown stays");
        key(Qt::Key_End, Qt::ControlModifier);
        e.InsertCountdownField(TKQDecounter());
        view.Changed();
        key(Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(press(Qt::Key_Delete), "edit");
        EXPECT_EQ(tick(), "repaint");
        key(Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(press(Qt::Key_Backspace), "edit");
        EXPECT_EQ(tick(), "no repaint");
    }
    {
        SCOPED_TRACE("another file");
        LoadFromFile(e, clockFile);
        view.Changed();
        EXPECT_EQ(press(Qt::Key_K), "edit");
        EXPECT_EQ(tick(), "repaint");
        LoadFromFile(e, plain);
        view.Changed();
        EXPECT_EQ(press(Qt::Key_K), "edit");
        EXPECT_EQ(tick(), "no repaint");
    }

    // The editor's own timer, made by the first field inserted, still ticks
    // but repaints nothing: no field is left to show another time.
    QTimer *timer = e.findChild<QTimer *>();
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(e.HasFieldTimer());
    QSignalSpy ticks(timer, &QTimer::timeout), repaints(&e, &TKQEdit::Invalidated);
    ASSERT_TRUE(ticks.wait(20000));
    EXPECT_EQ(repaints.count(), 0);
}

} // namespace

// A key typed into a long text of one style (its format cells at its start
// only, as a user types it), with page breaks or flowing paragraphs, at its
// end or in its middle, in a maximised window that shows some seventy of its
// pages, costs about what it costs in a text of one page: the attributes in
// force at the caret are not looked for back to the start of the text, and
// the view looks at the pages the key changed, not at every page it shows.
TEST(EditView, TypingIntoALongTextOfOneStyleCostsWhatItCostsInOnePage)
{
    struct TCost {
        int64_t Ms = 0;    // processor time
        int Pages = 0;     // pages the view looked at
    };
    // 100 keys and Backspaces with their paints.
    const auto keys = [](int pages, bool pageBreaks, bool middle) {
        ViewFixture f(256, 64);
        f.view.resize(1880, 980);
        const QString words = QStringLiteral("the quick brown fox jumps over the lazy dog ");
        f.e.InsertStyledText(words);
        for (int i = 0; i < (pageBreaks ? pages : 4 * pages); ++i) {
            f.e.InsertFormatCell(pageBreaks ? kcPageBreak : kcLineBreak);
            f.e.InsertChars(words + words);
        }
        if (middle)
            MoveCaret(f.e, f.e.PhysicalIndex(f.e.TextLength() / 2));
        f.e.UpdateLayout();
        f.view.Changed();
        if (!QTest::qWaitForWindowExposed(&f.view))
            return TCost{-1, 0};
        QCoreApplication::sendPostedEvents();
        const int visited = f.view.Painter().PagesVisited();
        const auto start = testsupport::processorTime();
        for (int i = 0; i < 100; ++i) {
            f.Type(QStringLiteral("a"));
            QCoreApplication::sendPostedEvents();
            f.Key(Qt::Key_Backspace);
            QCoreApplication::sendPostedEvents();
        }
        return TCost{int64_t((testsupport::processorTime() - start).count()),
                     f.view.Painter().PagesVisited() - visited};
    };
    // An edit in the middle moves the places of the pages after it, a small
    // part of a key that the sanitizers slow several times more than the rest.
#if defined(__SANITIZE_ADDRESS__)
    constexpr int64_t Allowed = 5;
#else
    constexpr int64_t Allowed = 3;
#endif
    for (const bool pageBreaks : {true, false})
        for (const bool middle : {false, true}) {
            SCOPED_TRACE(std::string(pageBreaks ? "page breaks" : "flowing") + (middle ? ", middle" : ", end"));
            // The least of three runs each: a busy machine slows one run, rarely all three.
            TCost onePage{std::numeric_limits<int64_t>::max(), 0}, many = onePage;
            for (int run = 0; run < 3; ++run) {
                const TCost one = keys(1, pageBreaks, middle), more = keys(1000, pageBreaks, middle);
                onePage = {std::min(onePage.Ms, one.Ms), one.Pages};
                many = {std::min(many.Ms, more.Ms), more.Pages};
            }
            ASSERT_GE(onePage.Ms, 0) << "the window was not exposed";
            EXPECT_LT(many.Ms, Allowed * onePage.Ms + 20) << onePage.Ms << " ms in a text of one page";
            EXPECT_LE(many.Pages, onePage.Pages) << "pages looked at by 200 keys";
        }
}
