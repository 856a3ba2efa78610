// A page background picture in the text window the user types into, shown
// and exposed: a key costs what it costs without one (undo bytes and time,
// the paint included), in a short and a long text; Undo and Redo never
// bring an old picture back, what Save writes is the picture the window
// shows, and the window shows a changed picture, never the one before.
#include "foundation/signcolor.h"
#include "platform/settings.h"
#include "textedit/editcmds.h"
#include "textedit/kqtfile.h"
#include "textedit/pageprops.h"
#include "textedit/widgets/kqeditview.h"
#include "textedit/widgets/pagesetupdlg.h"
#include "textedit/widgets/textform.h"
#include "foundation/widgets/kqdlgs.h"
#include "tests/support/testsupport.h"
#include "tests/textedit/modalhelper.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>

namespace {

using testsupport::ColorTypeScope;

// A full-colour picture whose every row differs, as a photograph would.
QImage Photograph(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = qRgb((x * 7 + y) & 0xFF, (y * 3) & 0xFF, (x + y * 5) & 0xFF);
    }
    return image;
}

QImage Solid(int width, int height, QRgb color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Counts a window's paints.
struct PaintCounter : QObject {
    int Paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        Paints += event->type() == QEvent::Paint;
        return false;
    }
};

// A text window of the sign's size, shown, exposed and focused.
struct ShownWindow {
    std::unique_ptr<TTextForm> Form = std::make_unique<TTextForm>();
    PaintCounter Counter;

    ShownWindow()
    {
        Form->resize(900, 600);
        Form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        Form->activateWindow();
        View().setFocus();
        View().viewport()->installEventFilter(&Counter);
        QCoreApplication::sendPostedEvents();
    }
    ~ShownWindow() { View().viewport()->removeEventFilter(&Counter); }
    TKQEdit &Edit() { return Form->Editor(); }
    TKQEditView &View() { return Form->View(); }
    // A key as the user presses it, and the paint it asks for.
    void Press(Qt::Key key)
    {
        QTest::keyClick(&View(), key, Qt::NoModifier);
        QCoreApplication::sendPostedEvents();
    }
    void Type(QChar c)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&View(), &press);
        QCoreApplication::sendPostedEvents();
    }
    void Paste()
    {
        Form->miPaste->trigger();
        QCoreApplication::sendPostedEvents();
    }
    // What the window shows now.
    QImage Shown()
    {
        QCoreApplication::sendPostedEvents();
        return View().viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
};

// The sign's size, which a new text window's page takes.
void SetSignSize(int32_t width, int32_t height)
{
    RegistryKey root;
    root.WriteInteger("SignWidth", width);
    root.WriteInteger("SignHeight", height);
}

int32_t Characters(const TKQEdit &e)
{
    return std::abs(e.CountVisibleBetween(1, e.TextLength() + 1));
}

int PixelsOf(const QImage &image, QRgb color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        n += int(std::count(row, row + image.width(), color | 0xFF000000u));
    }
    return n;
}

// Runs the page setup of the menu: Set Image picks the file, then OK.
void SetImageThroughPageSetup(TTextForm &form, const QString &file)
{
    modaltest::OnModal<TPageSetupDlg>([file](TPageSetupDlg *dlg) {
        modaltest::OnModal<TKQOpenDialog>([file](TKQOpenDialog *open) {
            open->selectFile(file);
            static_cast<QDialog *>(open)->accept();  // as Open does
        });
        dlg->findChild<QPushButton *>(QStringLiteral("Button4"))->click();
        dlg->Button1->click();
    });
    form.miPageSetup->trigger();
    QCoreApplication::sendPostedEvents();
}

constexpr int Rounds = 5, Actions = 100;

// A window of a short or a long text, with or without a background picture,
// the caret in the middle, in which actions are run and counted.
struct MeasuredWindow : ShownWindow {
    qint64 Bytes = 0;   // history bytes per action in the last run
    int Unpainted = 0;  // actions that painted nothing

    MeasuredWindow(int pages, bool withPicture)
    {
        TKQEdit &e = Edit();
        for (int p = 0; p < pages; ++p) {
            if (p > 0)
                e.History.RecordTypedCell(kcPageBreak);
            InsertText(e, QStringLiteral("Page %1 of the quick brown fox").arg(p));
        }
        if (withPicture) {
            TPageProperties pp;
            GetPageProperties(e, pp);
            ApplyPageSetup(e, pp, Photograph(1920, 1080));
        }
        e.History.Clear();
        View().Changed();
        MoveCaret(e, e.PhysicalIndex(e.TextLength() / 2));
        View().Changed();
        QCoreApplication::sendPostedEvents();
    }
    // Runs the action Actions times.
    void Run(const std::function<void(ShownWindow &)> &action)
    {
        const qint64 bytes = Edit().History.StreamSize();
        const int paints = Counter.Paints;
        for (int i = 0; i < Actions; ++i)
            action(*this);
        Bytes = (Edit().History.StreamSize() - bytes) / Actions;
        Unpainted += std::max(0, Actions - (Counter.Paints - paints));
    }
};

}  // namespace

// Typing, Backspace and a pasted word cost the same history bytes and about
// the same time with a 1920 x 1080 full-colour picture behind the page,
// timed in rounds taken in turn in a window with the picture and one without.
TEST(BackgroundPicture, AKeyCostsWhatItCostsWithoutOne)
{
    const ColorTypeScope fullColour(sctTriColour65536);
    SetSignSize(192, 64);
    QGuiApplication::clipboard()->setText(QStringLiteral("word "));
    const struct {
        const char *name;
        std::function<void(ShownWindow &)> action;
    } actions[] = {{"typed letter", [](ShownWindow &w) { w.Type(QLatin1Char('x')); }},
                   {"Backspace", [](ShownWindow &w) { w.Press(Qt::Key_Backspace); }},
                   {"pasted word", [](ShownWindow &w) { w.Paste(); }}};
    for (int pages : {1, 200}) {
        SCOPED_TRACE(pages);
        MeasuredWindow plain(pages, false), pictured(pages, true);
        for (const auto &a : actions) {
            SCOPED_TRACE(a.name);
            const testsupport::TLeastCosts least = testsupport::leastOfInterleaved(
                Rounds, [&](int) { plain.Run(a.action); }, [&](int) { pictured.Run(a.action); });
            EXPECT_EQ(pictured.Bytes, plain.Bytes);
            EXPECT_LT(pictured.Bytes, 512);
            // Generous: the picture behind the page is still drawn.
            EXPECT_LE(least.B, 2 * least.A + std::chrono::milliseconds(10))
                << least.B.count() / 1000 << " us against " << least.A.count() / 1000 << " us for " << Actions;
        }
        EXPECT_EQ(plain.Unpainted, 0);
        EXPECT_EQ(pictured.Unpainted, 0);
    }
}

// Backspace, Set Image with another picture, Undo, Redo, Save: the window
// shows the new picture at every step after Set Image, and the file holds it.
TEST(BackgroundPicture, UndoAndRedoKeepThePictureSetAndSaveStoresIt)
{
    const ColorTypeScope fullColour(sctTriColour65536);
    SetSignSize(96, 32);
    QTemporaryDir dir;
    const QRgb green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255), yellow = qRgb(255, 255, 0);
    const QString greenFile = dir.filePath("green.png"), blueFile = dir.filePath("blue.png"),
                  yellowFile = dir.filePath("yellow.png");
    ASSERT_TRUE(Solid(300, 120, green).save(greenFile));
    ASSERT_TRUE(Solid(300, 120, blue).save(blueFile));
    ASSERT_TRUE(Solid(300, 120, yellow).save(yellowFile));

    ShownWindow w;
    TKQEdit &e = w.Edit();
    SetImageThroughPageSetup(*w.Form, greenFile);
    ASSERT_GT(PixelsOf(w.Shown(), green), 96 * 32 / 2);
    for (QChar c : QStringLiteral("abc"))
        w.Type(c);
    w.Press(Qt::Key_Backspace);
    EXPECT_GT(PixelsOf(w.Shown(), green), 96 * 32 / 2);

    SetImageThroughPageSetup(*w.Form, blueFile);
    const TKQBitmap set = e.BackgroundPicture;
    const auto expectBlue = [&](const char *step) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(e.BackgroundPicture.Equals(set));
        const QImage shown = w.Shown();
        EXPECT_EQ(PixelsOf(shown, green), 0);
        EXPECT_GT(PixelsOf(shown, blue), 96 * 32 / 2);
    };
    expectBlue("Set Image");
    ASSERT_TRUE(e.History.CanUndo());
    w.Form->miUndo->trigger();
    EXPECT_EQ(Characters(e), 3);
    expectBlue("Undo");
    w.Form->miRedo->trigger();
    EXPECT_EQ(Characters(e), 2);
    expectBlue("Redo");
    while (e.History.CanUndo())
        w.Form->miUndo->trigger();
    expectBlue("Undo of everything");
    while (e.History.CanRedo())
        w.Form->miRedo->trigger();
    expectBlue("Redo of everything");

    w.Form->OnPickSaveName = [&](const QString &) { return dir.filePath("saved.kqt"); };
    ASSERT_EQ(w.Form->CMDocSave(), 1);
    TKQEdit reopened;
    LoadFromFile(reopened, dir.filePath("saved.kqt"));
    EXPECT_TRUE(reopened.BackgroundPicture.Equals(set));

    // Opening another file into the window shows its picture.
    SetImageThroughPageSetup(*w.Form, yellowFile);
    EXPECT_GT(PixelsOf(w.Shown(), yellow), 96 * 32 / 2);
    w.Form->SetFileName(dir.filePath("saved.kqt"));
    ASSERT_EQ(w.Form->CMDocLoad(), 1);
    expectBlue("reopened");
}

// A picture larger than the page shows only on the page, as on the sign: in
// the gaps round the pages the window shows the page block and the frames,
// at 100 % and 400 %, after a resize and after the file is opened again.
TEST(BackgroundPicture, APictureLargerThanThePageStaysOnThePage)
{
    const ColorTypeScope fullColour(sctTriColour65536);
    SetSignSize(128, 32);
    QTemporaryDir dir;
    const QRgb green = qRgb(0, 255, 0);
    const QString picture = dir.filePath("large.png");
    ASSERT_TRUE(Solid(320, 200, green).save(picture));

    ShownWindow w;
    TKQEdit &e = w.Edit();
    ASSERT_EQ(e.PageWidth, 128);
    for (int i = 0; i < 5; ++i)
        e.History.RecordTypedCell(kcPageBreak);
    e.UpdateLayout();
    SetImageThroughPageSetup(*w.Form, picture);
    ASSERT_GE(GetPageCount(e), 5);

    // Green pixels of the window outside its pages (at the zoom, scrolled to
    // the start), and inside them.
    const auto greenOutside = [&](const char *step, int zoom) {
        SCOPED_TRACE(step);
        w.View().SetZoom(zoom);
        w.View().horizontalScrollBar()->setValue(0);
        w.View().verticalScrollBar()->setValue(0);
        const QImage shown = w.Shown();
        QRegion pages;
        for (int p = 0; p < GetPageCount(e); ++p) {
            TKQLineState s;
            s.View = &w.View().View();
            s.Page = p;
            const QRect r = e.GetPageRect(s).ToQRect();
            pages += QRect(r.left() * zoom / 100, r.top() * zoom / 100, r.width() * zoom / 100,
                           r.height() * zoom / 100);
        }
        int outside = 0, inside = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if ((shown.pixel(x, y) | 0xFF000000u) == (green | 0xFF000000u))
                    ++(pages.contains(QPoint(x, y)) ? inside : outside);
        EXPECT_GT(inside, 128 * 32 * zoom / 100 * zoom / 100 / 2);
        return outside;
    };
    EXPECT_EQ(greenOutside("100 %", 100), 0);
    EXPECT_EQ(greenOutside("400 %", 400), 0);
    w.Form->resize(500, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(greenOutside("resized", 100), 0);

    w.Form->OnPickSaveName = [&](const QString &) { return dir.filePath("large.kqt"); };
    ASSERT_EQ(w.Form->CMDocSave(), 1);
    w.Form->SetFileName(dir.filePath("large.kqt"));
    ASSERT_EQ(w.Form->CMDocLoad(), 1);
    EXPECT_EQ(greenOutside("reopened", 100), 0);
}
