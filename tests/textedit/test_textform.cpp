// The text document window: its caption and file name, saving (Untitled asks
// for a name, a failed save keeps the old one), the close question, the tool
// bar kept across window switches without marking a document modified, zoom,
// page settings as undoable changes and new defaults, the settings read at
// creation, pictures in sign colours, the status texts and the sign script.
#include "foundation/common.h"
#include "foundation/datetimefmt.h"
#include "foundation/fontfactory.h"
#include "foundation/signcolor.h"
#include "platform/settings.h"
#include "textedit/editcmds.h"
#include "textedit/embedded.h"
#include "textedit/kqcaret.h"
#include "textedit/kqobjs.h"
#include "textedit/pageprops.h"
#include "textedit/widgets/kqeditview.h"
#include "textedit/widgets/settabdlg.h"
#include "textedit/widgets/textform.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QSignalSpy>
#include <QScrollBar>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QTemporaryDir>
#include <QtEndian>
#include "tests/support/embreader.h"
#include "tests/support/testfont.h"
#include "tests/textedit/editorcells.h"
#include "tests/textedit/modalhelper.h"
#include "textedit/widgets/insertdecdlg.h"
#include "textedit/widgets/inserttempdlg.h"
#include "textedit/widgets/inserttimedlg.h"
#include <QPushButton>

#include <gtest/gtest.h>
#include <memory>

namespace {

// The main window's roles as a text window sees them: the tool bar's state,
// what was shown on it, the status panels and the recent files.
struct FakeHost : IDocumentHost, ITextToolHost {
    TTextToolState Tools;
    QStringList Recent;
    QString Status[4];
    int DocChanged = 0;
    QList<int> ShownColors;
    QString ShownFont;

    void PostDocChanged() override { ++DocChanged; }
    void PostGridLines(int, int) override {}
    void AddRecentFile(const QString &fileName) override { Recent << fileName; }
    void UpdateDocumentTools() override {}
    void SetTextStatus(int panel, const QString &text) override { Status[panel] = text; }

    TTextToolState TextTools() const override { return Tools; }
    void ShowTextFont(const QString &name, int size, int style) override
    {
        ShownFont = name;
        Tools.FontName = name;
        Tools.FontSize = size;
        Tools.FontStyle = style;
    }
    void ShowTextColor(int colorIndex, TColor customFore, TColor customBack) override
    {
        ShownColors << colorIndex;
        Tools.ColorIndex = colorIndex;
        if (colorIndex == CustomColorCode) {
            Tools.CustomFore = customFore;
            Tools.CustomBack = customBack;
        }
    }
    void ShowTextOutline(bool outline, TColor outlineColor) override
    {
        Tools.Outline = outline;
        Tools.OutlineColor = outlineColor;
    }
    void ShowTextAlign(int horzAlign, int vertAlign) override
    {
        Tools.HorzAlign = horzAlign;
        Tools.VertAlign = vertAlign;
    }
    void ShowTextZoom(int percent) override { Tools.ZoomPercent = percent; }
};

class TextFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TTextForm::SetMessageBoxHandler([this](const QString &caption, const QString &text, QMessageBox::StandardButtons) {
            Boxes << caption + "|" + text;
            return Answer;
        });
    }
    void TearDown() override
    {
        TTextForm::SetMessageBoxHandler({});
    }
    std::unique_ptr<TTextForm> NewForm()
    {
        auto form = std::make_unique<TTextForm>(TDocumentHosts{&host, &host, nullptr});
        form->resize(400, 300);
        return form;
    }
    static void Type(TTextForm &form, const QString &text)
    {
        InsertText(form.Editor(), text);
        form.View().Changed();
    }
    // The characters of the text (format cells not counted).
    static int32_t Characters(TKQEdit &e) { return std::abs(e.CountVisibleBetween(1, e.TextLength() + 1)); }

    FakeHost host;
    QStringList Boxes;
    QMessageBox::StandardButton Answer = QMessageBox::Cancel;
    QTemporaryDir dir;
};

TEST_F(TextFormTest, ANewWindowIsUntitledAndSaveAsksForAName)
{
    auto form = NewForm();
    EXPECT_EQ(form->windowTitle(), "Untitled.kqt");
    EXPECT_EQ(form->CMDocFileName(), "Untitled.kqt");
    EXPECT_EQ(form->CMDocModified(), 0);
    Type(*form, "Hello");
    EXPECT_EQ(form->CMDocModified(), 1);

    // Save on an untitled document asks for a name; cancel saves nothing.
    QStringList asked;
    QString answer;
    form->OnPickSaveName = [&](const QString &name) {
        asked << name;
        return answer;
    };
    EXPECT_EQ(form->CMDocSave(), 0);
    EXPECT_EQ(asked, QStringList({"Untitled.kqt"}));

    // A save that fails keeps the old name, says why and adds nothing to the
    // recent files.
    answer = dir.filePath("missing folder/message.kqt");
    EXPECT_EQ(form->CMDocSave(), 0);
    EXPECT_EQ(form->CMDocFileName(), "Untitled.kqt");
    EXPECT_EQ(form->windowTitle(), "Untitled.kqt");
    ASSERT_EQ(Boxes.size(), 1);
    EXPECT_TRUE(Boxes[0].startsWith("Error|"));
    EXPECT_TRUE(host.Recent.isEmpty());
    EXPECT_EQ(form->CMDocModified(), 1);

    // A name without an extension gets ".kqt"; the window takes it after the save.
    answer = dir.filePath("message");
    EXPECT_EQ(form->CMDocSave(), 1);
    EXPECT_EQ(form->CMDocFileName(), dir.filePath("message.kqt"));
    EXPECT_EQ(form->windowTitle(), dir.filePath("message.kqt"));
    EXPECT_EQ(host.Recent, QStringList({dir.filePath("message.kqt")}));
    EXPECT_EQ(form->CMDocModified(), 0);

    // A named document saves without asking.
    Type(*form, "!");
    EXPECT_EQ(form->CMDocSave(), 1);
    EXPECT_EQ(asked.size(), 3);

    // It loads into a new window under its name.
    auto other = NewForm();
    other->SetFileName(dir.filePath("message.kqt"));
    EXPECT_EQ(other->CMDocLoad(), 1);
    EXPECT_EQ(GetSelectedText(other->Editor()), "");
    other->Editor().SelAnchor = 1;
    MoveCaret(other->Editor(), other->Editor().Capacity - 1);
    EXPECT_EQ(GetSelectedText(other->Editor()), "Hello!");
    EXPECT_EQ(other->CMDocModified(), 0);
    EXPECT_EQ(host.Recent.last(), dir.filePath("message.kqt"));

    // A file that is no text message is refused with a message.
    QFile bad(dir.filePath("bad.kqt"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a message");
    bad.close();
    auto third = NewForm();
    third->SetFileName(bad.fileName());
    EXPECT_EQ(third->CMDocLoad(), 0);
    EXPECT_EQ(Boxes.size(), 2);
}

TEST_F(TextFormTest, TheCloseQuestion)
{
    const struct {
        const char *name;
        bool modified;
        bool named;  // saved under a name before
        QMessageBox::StandardButton answer;
        QString saveAsName;  // for Untitled
        bool asked;
        bool closes;
        bool saved;
    } cases[] = {
        {"unmodified", false, false, QMessageBox::Cancel, "", false, true, false},
        {"no", true, true, QMessageBox::No, "", true, true, false},
        {"cancel", true, true, QMessageBox::Cancel, "", true, false, false},
        {"yes", true, true, QMessageBox::Yes, "", true, true, true},
        {"yes, untitled, name refused", true, false, QMessageBox::Yes, "", true, false, false},
        {"yes, untitled, save fails", true, false, QMessageBox::Yes, "missing/x.kqt", true, false, false},
        {"yes, untitled, named", true, false, QMessageBox::Yes, "named.kqt", true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Boxes.clear();
        auto form = NewForm();
        const QString file = dir.filePath(QString("%1.kqt").arg(c.name));
        if (c.named) {
            form->SetFileName(file);
            ASSERT_EQ(form->CMDocSave(), 1);
        }
        if (c.modified)
            Type(*form, "A");
        form->OnPickSaveName = [&](const QString &) {
            return c.saveAsName.isEmpty() ? QString() : dir.filePath(c.saveAsName);
        };
        Answer = c.answer;
        const QString question = "Close File|Save changes to " + form->CMDocFileName() + "?";
        EXPECT_EQ(form->close(), c.closes);
        EXPECT_EQ(Boxes.value(0) == question, c.asked);
        EXPECT_EQ(form->CMDocModified(), c.modified && !c.saved ? 1 : 0);
        QFile::remove(dir.filePath("named.kqt"));
    }
}

TEST_F(TextFormTest, SwitchingWindowsKeepsTheToolBarAndMarksNothingModified)
{
    host.Tools.FontName = "Luma";
    host.Tools.FontSize = 12;
    auto a = NewForm();
    auto b = NewForm();
    Type(*b, "B text");
    b->Editor().History.Clear();  // saved, as it were

    a->DocumentActivated();
    // The user picks the custom pair and an outline in window A.
    host.Tools.ColorIndex = CustomColorCode;
    host.Tools.CustomFore = 0x00FF00;
    host.Tools.CustomBack = 0x0000FF;
    a->ApplyToolbarColor();
    host.Tools.Outline = true;
    host.Tools.OutlineColor = 0xFFFF00;
    a->ApplyToolbarOutline();
    a->ApplyToolbarOutlineColor();
    a->DocumentDeactivated();

    // Something else (an image window) uses the colour list meanwhile.
    host.Tools.ColorIndex = 3;
    host.Tools.CustomFore = clBlack;
    host.Tools.Outline = false;

    b->DocumentActivated();
    EXPECT_EQ(host.Tools.ColorIndex, CustomColorCode);
    EXPECT_EQ(host.Tools.CustomFore, TColor(0x00FF00));
    EXPECT_EQ(host.Tools.CustomBack, TColor(0x0000FF));
    EXPECT_TRUE(host.Tools.Outline);
    EXPECT_EQ(host.Tools.OutlineColor, TColor(0xFFFF00));
    // B's caret takes them, its text and history stay as they were.
    EXPECT_EQ(b->Editor().SelectedColor, CustomColorCode);
    EXPECT_EQ(b->Editor().CustomForeColor, TColor(0x00FF00));
    EXPECT_EQ(b->Editor().SelectedOutline, 1);
    EXPECT_EQ(b->Editor().SelectedOutlineColor, 0xFFFF00);
    EXPECT_EQ(b->Editor().SelectedFont.Name, "Luma");
    EXPECT_EQ(b->CMDocModified(), 0);
    EXPECT_FALSE(b->Editor().History.CanUndo());

    // With a selection too: it keeps its look.
    b->DocumentDeactivated();
    b->Editor().SelAnchor = 1;
    MoveCaret(b->Editor(), b->Editor().Capacity - 1);
    host.Tools.ColorIndex = 5;
    a->DocumentActivated();
    a->DocumentDeactivated();
    b->DocumentActivated();
    EXPECT_EQ(b->CMDocModified(), 0);
    EXPECT_FALSE(b->Editor().History.CanUndo());
}

TEST_F(TextFormTest, TheToolBarFollowsTheCaretAndTheStatusBarShowsIt)
{
    auto form = NewForm();
    form->DocumentActivated();
    EXPECT_EQ(host.Status[0], "Page 1/1");
    EXPECT_EQ(host.Status[1], "Row 1, Col 1");
    EXPECT_EQ(host.Status[2], "Insert");

    // "AB" with B in colour 2; the caret after B shows colour 2, before B
    // the colour of A.
    host.Tools.ColorIndex = 1;
    form->ApplyToolbarColor();
    Type(*form, "A");
    host.Tools.ColorIndex = 2;
    form->ApplyToolbarColor();
    Type(*form, "B");
    EXPECT_EQ(host.Status[1], "Row 1, Col 3");
    host.ShownColors.clear();
    QTest::keyClick(&form->View(), Qt::Key_Left);
    QTest::keyClick(&form->View(), Qt::Key_Left);
    EXPECT_TRUE(host.ShownColors.contains(1));
    QTest::keyClick(&form->View(), Qt::Key_Insert);
    EXPECT_EQ(host.Status[2], "Overwrite");

    // An inactive window shows nothing on the bar.
    form->DocumentDeactivated();
    host.ShownColors.clear();
    host.Status[1].clear();
    QTest::keyClick(&form->View(), Qt::Key_End);
    EXPECT_TRUE(host.ShownColors.isEmpty());
    EXPECT_TRUE(host.Status[1].isEmpty());
}

// Return at the end of a text, on pages whose height is no whole number of
// lines: the new empty line may not fit the page the text filled. The caret
// then still stands at the text's end on the last page, the status says so,
// the keys move from it and back, and Tab indents the new line only.
TEST_F(TextFormTest, AfterReturnAtTheEndTheCaretStandsOnTheLastPage)
{
    const QString words[] = {"ab", "cd", "ef", "gh"};
    RegistryKey().WriteInteger("SignWidth", 128);
    for (int size = 8; size <= 14; ++size) {
        host.Tools.FontName = testsupport::TestFontFamily();
        host.Tools.FontSize = size;
        auto form = NewForm();
        form->DocumentActivated();
        TKQEdit &e = form->Editor();
        TKQEditView &view = form->View();
        const auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
            QTest::keyClick(&view, k, mods);
        };
        for (int height = 16; height <= 40; ++height) {
            SCOPED_TRACE(testing::Message() << "font size " << size << ", page height " << height);
            key(Qt::Key_A, Qt::ControlModifier);
            key(Qt::Key_Delete);
            TPageProperties pp;
            GetPageProperties(e, pp);
            pp.PageHeight = height;
            ChangePageProperties(e, pp);
            view.Changed();
            for (int enters = 1; enters <= 4; ++enters) {
                SCOPED_TRACE(testing::Message() << enters << " Return(s)");
                QTest::keyClicks(&view, words[enters - 1]);
                key(Qt::Key_Return);
                const int32_t end = e.GapStart;
                const int pages = e.TextInfo.Count();
                const QString page = host.Status[0], row = host.Status[1];
                ASSERT_EQ(page, QString("Page %1/%1").arg(pages));
                ASSERT_TRUE(row.endsWith(", Col 1")) << row.toStdString();

                // Drawn on (or hanging from) the last page.
                TKQLineState last;
                last.View = &view.View();
                last.Options = po::Zoomed;
                last.Page = pages - 1;
                const QRect caret = CaretRect(e, view.View());
                ASSERT_FALSE(caret.isEmpty());
                EXPECT_TRUE(caret.intersects(e.GetPageRect(last).ToQRect()));

                // Up to the line typed last, to its end, and back down.
                key(Qt::Key_Up);
                EXPECT_LT(e.GapStart, end);
                EXPECT_NE(host.Status[0] + host.Status[1], page + row);
                key(Qt::Key_End);
                EXPECT_TRUE(host.Status[1].endsWith(", Col 3")) << host.Status[1].toStdString();
                key(Qt::Key_Down);
                EXPECT_EQ(e.GapStart, end);
                key(Qt::Key_Home);
                EXPECT_EQ(e.GapStart, end);
                EXPECT_EQ(host.Status[0], page);
                EXPECT_EQ(host.Status[1], row);

                // Tab indents the paragraph's first line, which is the new
                // line, and it stays indented when typed on.
                key(Qt::Key_Tab);
                EXPECT_FALSE(PlainText(e).contains('>'));
                const TKQParaFormat *indent = nullptr;
                for (TKQCell c : TextCells(e))
                    if (CellKind(c) == kcParaFormat)
                        indent = e.ParaFormats.Find(int32_t(CellValue(c)));
                ASSERT_NE(indent, nullptr);
                EXPECT_EQ(indent->FirstIndent, 8);
                EXPECT_EQ(indent->LeftIndent, 0);
                EXPECT_EQ(CaretRect(e, view.View()).left(), caret.left() + view.View().ScaleToZoom(8));
                QTest::keyClicks(&view, "x");
                EXPECT_TRUE(CaretLineOf(e, view.View()).ParagraphStart);
                key(Qt::Key_Z, Qt::ControlModifier);
                key(Qt::Key_Z, Qt::ControlModifier);
                ASSERT_EQ(PlainText(e).size(), 3 * enters);
                ASSERT_EQ(host.Status[0] + host.Status[1], page + row);
            }
        }
        Answer = QMessageBox::No;
    }
}

TEST_F(TextFormTest, ZoomByMenuAndBoxAndTheSavedZoom)
{
    const struct { int typed; int checked; int saved; } cases[] = {
        {200, 200, 200},
        {120, 0, 100},   // no item matches: none checked, 100 saved
        {25, 25, 25},
    };
    for (const auto &c : cases) {
        auto form = NewForm();
        form->DocumentActivated();
        host.Tools.ZoomPercent = c.typed;
        form->ApplyToolbarZoom();
        EXPECT_EQ(form->View().View().Zoom, c.typed);
        EXPECT_EQ(form->CheckedZoom(), c.checked ? c.checked : 100);
        int checkedItems = 0;
        for (QAction *a : form->ZoomItems)
            checkedItems += a->isChecked();
        EXPECT_EQ(checkedItems, c.checked ? 1 : 0);
        Answer = QMessageBox::No;
        ASSERT_TRUE(form->close());
        EXPECT_EQ(RegistryKey("\\Text").ReadInteger("Zoom", -1), c.saved);
        // The next window opens at the saved zoom.
        EXPECT_EQ(NewForm()->View().View().Zoom, c.saved);
    }

    // Zoom In and Out step through the items from the checked one.
    auto form = NewForm();
    form->SetZoom(400);
    form->mnView->aboutToShow();
    EXPECT_FALSE(form->miZoomIn->isEnabled());
    EXPECT_TRUE(form->miZoomOut->isEnabled());
    form->miZoomOut->trigger();
    EXPECT_EQ(form->CheckedZoom(), 300);
    form->SetZoom(120);
    form->mnView->aboutToShow();
    EXPECT_FALSE(form->miZoomOut->isEnabled());  // the first item counts as checked
    form->miZoomIn->trigger();
    EXPECT_EQ(form->CheckedZoom(), 50);
}

TEST_F(TextFormTest, PageSettingChangesAreUndoableAndBecomeTheDefaults)
{
    {
        RegistryKey root;
        root.WriteInteger("SignWidth", 160);
        root.WriteInteger("SignHeight", 32);
    }
    auto form = NewForm();
    TKQEdit &e = form->Editor();
    EXPECT_EQ(e.PageWidth, 160);
    EXPECT_EQ(e.PageHeight, 32);
    EXPECT_FALSE(e.History.CanUndo());

    struct Change {
        const char *name;
        std::function<void()> apply;
        std::function<bool()> changed;
        const char *key;
        int stored;
    };
    const Change changes[] = {
        {"horizontal alignment", [&] { host.Tools.HorzAlign = haCenter; form->ApplyToolbarHorzAlign(); },
         [&] { return e.HorzAlign == phaCenter; }, "HorzAlign", phaCenter},
        {"vertical alignment", [&] { host.Tools.VertAlign = vaBottom; form->ApplyToolbarVertAlign(); },
         [&] { return e.VertAlign == pvaBottom; }, "VertAlign", pvaBottom},
        {"word wrap", [&] { form->miWordWrap->trigger(); }, [&] { return !e.WordWrap; }, "WordWrap", 0},
        {"tab size", [&] {
             TPageProperties p;
             GetPageProperties(e, p);
             p.TabSize = 40;
             form->ChangePageDefaults(p);
         }, [&] { return e.TabSize == 40; }, "TabSize", 40},
        {"page setup", [&] {
             TPageProperties p;
             GetPageProperties(e, p);
             p.PageWidth = 96;
             p.MarginLeft = 3;
             form->ChangePageDefaults(p);
         }, [&] { return e.PageWidth == 96 && e.MarginLeft == 3; }, "MarginLeft", 3},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.name);
        e.Modified = false;
        c.apply();
        EXPECT_TRUE(c.changed());
        EXPECT_EQ(form->CMDocModified(), 1);
        EXPECT_EQ(RegistryKey("\\Config").ReadInteger(c.key, -1), c.stored);
        form->miUndo->trigger();
        EXPECT_FALSE(c.changed());
        form->miRedo->trigger();
        EXPECT_TRUE(c.changed());
    }
    EXPECT_EQ(RegistryKey("\\Config").ReadInteger("PageWidth", -1), 96);
    EXPECT_FALSE(form->miWordWrap->isChecked());

    // A new window takes them all, but its page size from the sign.
    auto next = NewForm();
    TKQEdit &n = next->Editor();
    EXPECT_EQ(n.HorzAlign, phaCenter);
    EXPECT_EQ(n.VertAlign, pvaBottom);
    EXPECT_FALSE(n.WordWrap);
    EXPECT_FALSE(next->miWordWrap->isChecked());
    EXPECT_EQ(n.TabSize, 40);
    EXPECT_EQ(n.MarginLeft, 3);
    EXPECT_EQ(n.PageWidth, 160);
    EXPECT_EQ(n.PageHeight, 32);
    EXPECT_EQ(next->CMDocModified(), 0);
    EXPECT_FALSE(n.History.CanUndo());
}

TEST_F(TextFormTest, TheTabSizeDialogOfTheMenuChangesTheDefault)
{
    auto form = NewForm();
    ASSERT_TRUE(form->miTabSize->isEnabled());
    QString shown;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<TSetTabDlg *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shown = dialog->Edit1->text();
        dialog->Edit1->setText("24");
        dialog->accept();
    });
    form->miTabSize->trigger();
    EXPECT_EQ(shown, "32");
    EXPECT_EQ(form->Editor().TabSize, 24);
    EXPECT_EQ(RegistryKey("\\Config").ReadInteger("TabSize", -1), 24);
    form->miUndo->trigger();
    EXPECT_EQ(form->Editor().TabSize, 32);
    EXPECT_EQ(NewForm()->Editor().TabSize, 24);
}

TEST_F(TextFormTest, SettingsOutOfRangeAreClamped)
{
    {
        RegistryKey root;
        root.WriteInteger("SignWidth", 100000);
        root.WriteInteger("SignHeight", -5);
        RegistryKey config("\\Config");
        config.WriteInteger("MarginLeft", 300);
        config.WriteInteger("CharSpace", -40);
        config.WriteInteger("TabSize", 0);
        config.WriteInteger("HorzAlign", 9);
        config.WriteString("LineSpace", "junk");
    }
    auto form = NewForm();
    const TKQEdit &e = form->Editor();
    EXPECT_EQ(e.PageWidth, 4096);
    EXPECT_EQ(e.PageHeight, 8);
    EXPECT_EQ(e.MarginLeft, 16);
    EXPECT_EQ(e.CharSpace, -8);
    EXPECT_EQ(e.TabSize, 8);
    EXPECT_EQ(e.HorzAlign, phaLeft);  // an unknown code keeps the default
    EXPECT_EQ(e.LineSpace, 0);
}

TEST_F(TextFormTest, AnInsertedPictureTakesTheSignColours)
{
    const int32_t oldType = SignColorType;
    SignColorType = 0;  // red only
    auto form = NewForm();
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 30));
    const QString file = dir.filePath("pic.png");
    ASSERT_TRUE(picture.save(file));
    ASSERT_TRUE(form->InsertPictureFile(file));
    ASSERT_EQ(form->Editor().BitmapList.Count(), 1);
    const QImage stored = form->Editor().BitmapList[0].GetBitmap();
    EXPECT_EQ(stored.size(), QSize(4, 3));
    EXPECT_EQ(stored.pixel(1, 1) & 0xFFFFFF, ToQColor(SnapToSignColor(FromQColor(QColor(200, 40, 30)))).rgb() & 0xFFFFFF);
    EXPECT_EQ(form->CMDocModified(), 1);

    // A damaged file inserts nothing and says why.
    QFile bad(dir.filePath("bad.png"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\x89PNG broken");
    bad.close();
    EXPECT_FALSE(form->InsertPictureFile(bad.fileName()));
    EXPECT_EQ(form->Editor().BitmapList.Count(), 1);
    SignColorType = oldType;
}

TEST_F(TextFormTest, TheSignScriptOfThreePagesAndTheSendPlan)
{
    {
        RegistryKey root;
        root.WriteInteger("SignWidth", 96);
        root.WriteInteger("SignHeight", 16);
    }
    auto form = NewForm();
    Type(*form, "A");
    form->Editor().History.RecordTypedCell(kcPageBreak);
    form->Editor().History.RecordTypedCell(kcPageBreak);
    form->Editor().UpdateLayout();
    ASSERT_EQ(GetPageCount(form->Editor()), 3);

    QByteArray want;
    auto u32 = [&want](uint32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        want.append(b, 4);
    };
    want.append("\x8BRDF\r\n\x1A\n", 8);
    u32(16), u32(0x01230000), u32(1), u32(48), u32(52);
    u32(0), u32(3), u32(0), u32((23u << 16) | (59u << 8) | 58u), u32((2000u << 16) | (1u << 8) | 1u),
        u32((2099u << 16) | (12u << 8) | 31u), u32(127), u32(0), u32(0), u32(0), u32(96), u32(16);
    // Effect 0 at speed 0: only the level byte (8) is set; the exit's IsExit byte is 1.
    // Step, aux, u16 interval, u16 param, param2, 0, IsExit, level, u16 0.
    const QByteArray enter = QByteArray::fromHex("000000000000000000080000");
    const QByteArray exit = QByteArray::fromHex("000000000000000001080000");
    for (const char *name : {"0000.emb", "0001.emb", "0002.emb"}) {
        want.append(QByteArray(name).leftJustified(12, '\0'));
        u32(0), want.append(enter), u32(0), want.append(exit), u32(3000), u32(0);
    }
    ASSERT_EQ(want.size(), 232);
    EXPECT_EQ(form->WriteAutorunRdf().toHex(' ').toStdString(), want.toHex(' ').toStdString());

    // A send takes every page and the script; after it a quick send takes
    // nothing until the next edit.
    TSendPlan plan = form->PlanSend(false);
    EXPECT_EQ(plan.Files, QStringList({"0000.emb", "0001.emb", "0002.emb"}));
    EXPECT_TRUE(plan.Script);
    const TSendFile page = form->MakeSendFile(1);
    EXPECT_EQ(page.Name, "0001.emb");
    EXPECT_EQ(page.Data, ExportPageFile(form->Editor(), 1));
    form->MarkSent(plan);
    EXPECT_EQ(form->Sent, 1);
    EXPECT_TRUE(form->PlanSend(false).Files.isEmpty());
    EXPECT_FALSE(form->PlanSend(false).Script);
    EXPECT_EQ(form->PlanSend(true).Files.size(), 3);
    Type(*form, "x");
    EXPECT_EQ(form->Sent, 0);
    EXPECT_EQ(form->PlanSend(false).Files.size(), 3);
    form->MarkSent(plan);
    form->CMDocResetSent();
    EXPECT_EQ(form->Sent, 0);
}

// A British time field with every name goes to the sign as Windows names
// them: each month and weekday glyph, and the room the field keeps, as wide as
// that name.
TEST_F(TextFormTest, TheSignGetsTheBritishMonthAndDayNamesWindowsGives)
{
    const int32_t savedLocale = TimeFieldLocale;
    TimeFieldLocale = LocaleEnglishUK;
    host.Tools.FontName = testsupport::TestFontFamily();
    host.Tools.FontSize = 12;
    auto form = NewForm();
    TKQTimeFormat field;
    field.Flags = 0;  // the program's locale, not the system's
    field.SetFormat(QStringLiteral("mmm"));
    form->Editor().InsertTimeField(field);
    field.SetFormat(QStringLiteral("ddd dddd mmmm"));
    form->Editor().InsertTimeField(field);
    form->View().Changed();
    const testsupport::TEmbPage page = testsupport::ReadEmbFile(form->MakeSendFile(0).Data);
    TimeFieldLocale = savedLocale;
    ASSERT_EQ(page.Fields.size(), 2u);
    const testsupport::TEmbField &months = page.Fields[0], &all = page.Fields[1];

    const QFont font = MakeSignFont(testsupport::TestFontFamily(), 12);
    const QStringList shortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QStringList longMonths = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};
    const QStringList shortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const QStringList longDays = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    const auto expectNames = [&](const testsupport::TEmbField &f, uint32_t first, const QStringList &names) {
        for (int k = 0; k < names.size(); ++k) {
            const testsupport::TEmbGlyph *glyph = f.Glyph(first + uint32_t(k));
            ASSERT_NE(glyph, nullptr) << names[k].toStdString();
            EXPECT_EQ(glyph->Advance, TextExtent(font, names[k])) << names[k].toStdString();
        }
    };
    expectNames(months, 224, shortMonths);
    expectNames(all, 208, shortDays);
    expectNames(all, 216, longDays);
    expectNames(all, 240, longMonths);
    int widest = 0;
    for (const QString &name : shortMonths)
        widest = std::max(widest, TextExtent(font, name));
    EXPECT_EQ(months.Width, widest) << "the room kept for the widest short month";
}

TEST_F(TextFormTest, TheInsertMenuRunsTheFieldDialogsIntoTheEditor)
{
    auto form = NewForm();
    EXPECT_TRUE(form->miInsertCounter->isEnabled());
    modaltest::OnModal<TInsertTempDlg>([](TInsertTempDlg *dlg) { dlg->btnOK->click(); });
    form->miInsertSensor->trigger();
    EXPECT_EQ(form->Editor().TempFormats.Count(), 1);
    modaltest::OnModal<TInsertDecDlg>([](TInsertDecDlg *dlg) { dlg->btnCancel->click(); });
    form->miInsertCounter->trigger();
    EXPECT_EQ(form->Editor().DecounterList.Count(), 0);
    modaltest::OnModal<TInsertTimeDlg>([](TInsertTimeDlg *dlg) { dlg->btnOK->click(); });
    form->miInsertTime->trigger();
    EXPECT_EQ(form->Editor().TimeFormats.Count(), 1);
    form->miUndo->trigger();
    form->miUndo->trigger();
    EXPECT_EQ(Characters(form->Editor()), 0);
}

TEST_F(TextFormTest, MenusCarryTheirGroupsAndTheEditItemsFollowTheDocument)
{
    auto form = NewForm();
    QList<int> groups;
    QStringList titles;
    for (const TDocumentMenu &m : form->DocumentMenus()) {
        groups << m.Group;
        titles << m.Menu->title();
    }
    EXPECT_EQ(groups, QList<int>({1, 2, 3, 9}));
    EXPECT_EQ(titles, QStringList({"&Edit", "&View", "&Insert", "&Options"}));
    EXPECT_EQ(form->miInsertTime->text(), "Date && Time");
    EXPECT_EQ(form->miUndo->shortcut(), QKeySequence("Ctrl+Z"));

    form->mnEdit->aboutToShow();
    EXPECT_FALSE(form->miUndo->isEnabled());
    EXPECT_FALSE(form->miCopy->isEnabled());
    Type(*form, "AB");
    form->miSelectAll->trigger();
    form->mnEdit->aboutToShow();
    EXPECT_TRUE(form->miUndo->isEnabled());
    EXPECT_TRUE(form->miCut->isEnabled());
    form->mnEdit->aboutToHide();
    form->miClear->trigger();
    EXPECT_EQ(Characters(form->Editor()), 0);
    form->miUndo->trigger();
    EXPECT_EQ(Characters(form->Editor()), 2);

    // Symbols come from the insert-symbol dialog one character at a time.
    form->Editor().SelAnchor = 0;
    form->InsertChar(u'\u00E9');
    EXPECT_EQ(Characters(form->Editor()), 3);
}

TEST_F(TextFormTest, PageImagesAreSavedAsPainted)
{
    {
        RegistryKey root;
        root.WriteInteger("SignWidth", 32);
        root.WriteInteger("SignHeight", 16);
    }
    auto form = NewForm();
    Type(*form, "A");
    form->Editor().History.RecordTypedCell(kcPageBreak);
    form->Editor().UpdateLayout();
    const QString name = dir.filePath("page.bmp");
    form->OnPickImageName = [&] { return name; };
    form->miSaveAllPagesImages->trigger();
    for (int page = 0; page < 2; ++page) {
        QImage saved(dir.filePath(QString("page%1.bmp").arg(page + 1)));
        QImage painted;
        ASSERT_TRUE(form->Editor().RenderPage(painted, page));
        ASSERT_FALSE(saved.isNull());
        EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), painted.convertToFormat(QImage::Format_RGB32));
    }
    // A folder that cannot be written says so.
    form->OnPickImageName = [&] { return dir.filePath("none/page.bmp"); };
    form->miSaveCurrentPageImage->trigger();
    EXPECT_EQ(Boxes.size(), 1);
}


// What the bar shows after the first keys of a new message is what Outline
// then draws: in the cells the editor paints and exports from, and in the
// pixels of the page.
TEST_F(TextFormTest, TheOutlineColourShownIsTheOneOutlinedTextIsDrawnWith)
{
    const TDefaultTextFont savedFont = DefaultTextFont;
    const TColor savedOutlineColor = DefaultOutlineColor;
    const int32_t savedType = SignColorType;
    // Red, green and yellow: yellow text, and a green outline no letter has.
    SignColorType = sctTriColour;
    DefaultTextFont.Color = 2;
    const TColor green = 0x00FF00;
    DefaultOutlineColor = green;
    host.Tools.FontName = testsupport::TestFontFamily();
    host.Tools.FontSize = 12;
    const struct {
        const char *Name;
        std::function<void(TTextForm &)> Keys;
    } firstKeys[] = {
        {"Return", [](TTextForm &f) { QTest::keyClick(&f.View(), Qt::Key_Return); }},
        {"a", [](TTextForm &f) { QTest::keyClicks(&f.View(), "a"); }},
        {"a Return",
         [](TTextForm &f) {
             QTest::keyClicks(&f.View(), "a");
             QTest::keyClick(&f.View(), Qt::Key_Return);
         }},
        {"Ctrl+A", [](TTextForm &f) { QTest::keyClick(&f.View(), Qt::Key_A, Qt::ControlModifier); }},
        {"a Backspace",
         [](TTextForm &f) {
             QTest::keyClicks(&f.View(), "a");
             QTest::keyClick(&f.View(), Qt::Key_Backspace);
         }},
        {"a Ctrl+Z",
         [](TTextForm &f) {
             QTest::keyClicks(&f.View(), "a");
             QTest::keyClick(&f.View(), Qt::Key_Z, Qt::ControlModifier);
         }},
    };
    for (const auto &c : firstKeys) {
        SCOPED_TRACE(c.Name);
        auto form = NewForm();
        form->show();
        form->DocumentActivated();
        ASSERT_EQ(host.Tools.OutlineColor, green);
        c.Keys(*form);
        EXPECT_EQ(host.Tools.OutlineColor, green);

        // Outline ticked on the bar, then a letter typed at the end.
        host.Tools.Outline = true;
        form->ApplyToolbarOutline();
        QTest::keyClick(&form->View(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(&form->View(), "W");
        TKQEdit &e = form->Editor();
        TKQAttrState at;
        e.GetStateBefore(e.GapStart, at);
        ASSERT_EQ(at.Cell, TKQCell(u'W'));
        EXPECT_EQ(at.Outline, 1);
        EXPECT_EQ(TColor(at.OutlineColor), host.Tools.OutlineColor);
        EXPECT_EQ(at.Color, host.Tools.ColorIndex);
        QImage page;
        ASSERT_TRUE(e.RenderPage(page, e.TextInfo.Count() - 1));
        int outline = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                outline += page.pixel(x, y) == qRgb(0, 255, 0);
        EXPECT_GT(outline, 10);
        host.Tools.Outline = false;
        Answer = QMessageBox::No;
    }
    DefaultTextFont = savedFont;
    DefaultOutlineColor = savedOutlineColor;
    SignColorType = savedType;
}

// Timer1's ticks while nothing happens: a text without time or countdown
// fields is not painted again (before, each tick repainted the whole view);
// a text with a time field shows the new time.
// A text window in Times New Roman whose seconds fields follow a clock of
// the test's own: each second gives a field other digits, and with them other
// bearings in one cell width.
struct TSecondsClock {
    TKQEdit &e;
    int Second = 0;
    explicit TSecondsClock(TKQEdit &edit) : e(edit)
    {
        e.NowFunc = [this] { return At(Second); };
    }
    // Half a second into the given second of 06:00.
    static TDateTime At(int second) { return 46000.25 + (second * 1000.0 + 500.0) / 86400000.0; }
    static TKQTimeFormat Field()
    {
        TKQTimeFormat field;
        field.SetFormat(QStringLiteral("ss"));
        return field;
    }
    int PagesAt(int second)
    {
        Second = second;
        e.Reformat();
        return e.TextInfo.Count();
    }
};

// Lines of "HH " and a seconds field, one line a page, on a page width at
// which the seconds decide whether the field fits its line or wraps to the
// next page: Insert > Date & Time makes the first field and with it the
// editor's own field timer. The second after which the field fits, or -1.
int ClockLinesThatWrapBySecond(TTextForm &form, TSecondsClock &clock, int lines)
{
    TKQEdit &e = form.Editor();
    e.InsertStyledText(QStringLiteral("HH "));
    modaltest::OnModal<TInsertTimeDlg>([](TInsertTimeDlg *dlg) {
        dlg->Edit1->setText(QStringLiteral("ss"));
        dlg->btnOK->click();
    });
    form.miInsertTime->trigger();
    TPageProperties p;
    GetPageProperties(e, p);
    p.MarginLeft = p.MarginRight = p.MarginTop = p.MarginBottom = 0;
    p.LineSpace = 0;
    ChangePageProperties(e, p);
    p.PageHeight = e.TextInfo.Pages.at(0).Lines.at(0).Height;
    int found = -1;
    for (int32_t width = 40; width <= 200 && found < 0; ++width) {
        p.PageWidth = width;
        ChangePageProperties(e, p);
        for (int second = 0; second < 59 && found < 0; ++second)
            if (clock.PagesAt(second) == 2 && clock.PagesAt(second + 1) == 1)
                found = second;
    }
    for (int i = 1; i < lines; ++i) {
        e.InsertStyledCell(kcLineBreak);
        e.InsertStyledText(QStringLiteral("HH "));
        e.InsertTimeField(TSecondsClock::Field());
    }
    return found;
}

// The editor's own field timer, started by Insert > Date & Time, ticks while
// the window's second timer is off: fields whose digits now fit their lines
// change the page count, and the status bar and the scroll area follow at
// once, as the window laid out anew shows them.
TEST_F(TextFormTest, ATickOfTheEditorsOwnFieldTimerUpdatesThePageCountAndTheScrollArea)
{
    host.Tools.FontName = QStringLiteral("Times New Roman");
    host.Tools.FontSize = 20;
    auto form = NewForm();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->DocumentActivated();
    form->Timer1->stop();
    TKQEdit &e = form->Editor();
    TSecondsClock clock(e);
    const int second = ClockLinesThatWrapBySecond(*form, clock, 20);
    ASSERT_GE(second, 0) << "no page width at which the seconds wrap the field";
    ASSERT_TRUE(e.HasFieldTimer());
    ASSERT_EQ(clock.PagesAt(second), 40);
    form->View().Changed();
    ASSERT_EQ(form->PageCount, 40);
    QScrollBar *bar = form->View().verticalScrollBar();
    const int barBefore = bar->maximum();

    QTimer *timer = e.findChild<QTimer *>();
    ASSERT_NE(timer, nullptr);
    QSignalSpy ticks(timer, &QTimer::timeout);
    clock.Second = second + 1;
    ASSERT_TRUE(ticks.wait(20000));
    ASSERT_EQ(e.TextInfo.Count(), 20) << "the tick did not lay the text out again";
    EXPECT_EQ(form->PageCount, 20) << "the status bar still counts " << form->PageCount << " pages";
    EXPECT_TRUE(host.Status[0].endsWith(QStringLiteral("/20"))) << host.Status[0].toStdString();
    const int barAfterTick = bar->maximum();
    EXPECT_NE(barAfterTick, barBefore);
    form->View().Changed();
    EXPECT_EQ(barAfterTick, bar->maximum()) << "the scroll area kept its old size";
}

// A seconds field before the caret on a centred line: each second gives it
// other bearings, so the line, and the caret at its end, moves while the
// caret's cell, font and page stay. The caret shown after each second is
// where the caret stands now.
TEST_F(TextFormTest, TheCaretFollowsItsLineWhenAClockFieldBeforeItChangesItsText)
{
    host.Tools.FontName = QStringLiteral("Times New Roman");
    host.Tools.FontSize = 20;
    auto form = NewForm();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->DocumentActivated();
    form->Timer1->stop();
    TKQEdit &e = form->Editor();
    TSecondsClock clock(e);
    TPageProperties p;
    GetPageProperties(e, p);
    p.HorzAlign = phaCenter;
    ChangePageProperties(e, p);
    e.InsertTimeField(TSecondsClock::Field());
    Type(*form, "HH");
    TKQEditView &view = form->View();
    view.setFocus();
    const auto shown = [&] { return static_cast<QWidget &>(view).inputMethodQuery(Qt::ImCursorRectangle).toRect(); };
    ASSERT_EQ(shown(), CaretRect(e, view.View()));
    int moves = 0;
    for (int second = 1; second < 60; ++second) {
        const QRect before = shown();
        clock.Second = second;
        view.RefreshFields();
        const QRect now = CaretRect(e, view.View());
        moves += now != before;
        EXPECT_EQ(shown(), now) << "second " << second << ": shown where it stood before";
    }
    EXPECT_GT(moves, 0) << "no second moved the line";
}

TEST_F(TextFormTest, TheSecondTimerRepaintsOnlyATextWithLiveFields)
{
    auto form = NewForm();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    Type(*form, "no fields here");
    QWidget *client = form->View().viewport();
    client->repaint();

    struct Recorder : QObject {
        QRegion Painted;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                Painted += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
    } recorder;
    client->installEventFilter(&recorder);
    int ticks = 0;
    QObject::connect(form->Timer1, &QTimer::timeout, [&] { ++ticks; });
    const auto waitTicks = [&](int n) {
        const int until = ticks + n;
        return QTest::qWaitFor([&] { return ticks >= until; }, 20000);
    };
    ASSERT_TRUE(waitTicks(2));
    QCoreApplication::sendPostedEvents();
    // At most the caret's blink, never the view.
    const QRect painted = recorder.Painted.boundingRect();
    EXPECT_LT(painted.width() * painted.height(), client->width() * client->height() / 20)
        << painted.width() << " x " << painted.height();

    TKQTimeFormat field;
    form->Editor().InsertTimeField(field);
    form->View().Changed();
    client->repaint();
    recorder.Painted = QRegion();
    ASSERT_TRUE(waitTicks(2));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(recorder.Painted.boundingRect().contains(CaretRect(form->Editor(), form->View().View()).center()));
    client->removeEventFilter(&recorder);
}

}  // namespace
