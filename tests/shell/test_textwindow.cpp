// The text window inside the main window: File > New and Open make it, its
// menus stand in the menu bar while it is active, the tool bar reaches it and
// follows its caret, and a saved message reopens from the recent files.
#include "fakedocument.h"

#include "shell/main.h"
#include "textedit/kqcaret.h"
#include "textedit/widgets/kqeditview.h"
#include "textedit/widgets/textform.h"

#include <QMdiArea>
#include <QMenuBar>
#include <QMdiSubWindow>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {
class TextWindowTest : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        RegisterTextForm();
        TTextForm::SetMessageBoxHandler([](const QString &, const QString &, QMessageBox::StandardButtons) {
            return QMessageBox::No;
        });
    }
    void TearDown() override
    {
        ShellFixture::TearDown();
        TTextForm::SetMessageBoxHandler({});
    }
    TTextForm *ActiveText() const { return dynamic_cast<TTextForm *>(Form->ActiveDocument()); }
};
}  // namespace

TEST_F(TextWindowTest, ItsMenusStandInTheMenuBarWhileItIsActive)
{
    MakeForm();
    const QStringList frame = MenuTitles();
    ASSERT_NE(Form->NewDocument(0), nullptr);
    TTextForm *first = ActiveText();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(MenuTitles(), QStringList({"File", "&Edit", "&View", "&Insert", "&Options", "Comm", "Window", "Help"}));

    Form->NewDocument(0);
    TTextForm *second = ActiveText();
    ASSERT_NE(second, first);
    EXPECT_EQ(MenuTitles().count("&Edit"), 1);
    EXPECT_TRUE(Form->menuBar()->actions().contains(second->mnEdit->menuAction()));
    EXPECT_FALSE(Form->menuBar()->actions().contains(first->mnEdit->menuAction()));

    // The tool bar's alignment reaches the active window.
    Child<QToolButton>(*Form, "btnAlignCenter")->click();
    EXPECT_EQ(second->Editor().HorzAlign, 3);
    EXPECT_EQ(first->Editor().HorzAlign, 1);

    Form->CloseAllDocuments();
    QCoreApplication::processEvents();
    EXPECT_EQ(MenuTitles(), frame);
}

TEST_F(TextWindowTest, ASavedMessageReopensFromTheRecentFiles)
{
    MakeForm();
    Form->NewDocument(0);
    TTextForm *form = ActiveText();
    InsertText(form->Editor(), "Hello");
    form->View().Changed();
    const QString file = Dir.filePath("hello.kqt");
    form->OnPickSaveName = [&](const QString &) { return file; };
    QCoreApplication::processEvents();  // the File menu follows the edit
    Form->findChild<QAction *>("miFileSave")->trigger();
    EXPECT_EQ(form->windowTitle(), file);
    Form->CloseAllDocuments();
    QCoreApplication::processEvents();
    ASSERT_TRUE(Form->Documents().isEmpty());

    Form->BuildRecentMenu();
    QMenu *recent = Form->findChild<QMenu *>("miFileOpenRecent");
    ASSERT_NE(recent, nullptr);
    ASSERT_EQ(recent->actions().size(), 1);
    recent->actions()[0]->trigger();
    TTextForm *reopened = ActiveText();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->CMDocFileName(), file);
    EXPECT_EQ(reopened->CMDocModified(), 0);
    reopened->Editor().SelAnchor = 1;
    MoveCaret(reopened->Editor(), reopened->Editor().Capacity - 1);
    EXPECT_EQ(GetSelectedText(reopened->Editor()), "Hello");
}

TEST_F(TextWindowTest, TheStatusPanelsAreEmptyWithoutAnActiveTextWindow)
{
    MakeForm();
    auto panels = [this] {
        QStringList texts;
        for (const char *name : {"sbTextEdit0", "sbTextEdit1", "sbTextEdit2"})
            texts << Child<QLabel>(*Form, name)->text();
        return texts;
    };
    const QStringList empty = {QString(), QString(), QString()};
    Form->NewDocument(0);
    TTextForm *text = ActiveText();
    ASSERT_NE(text, nullptr);
    InsertText(text->Editor(), "Hello");
    text->View().Changed();
    QCoreApplication::processEvents();
    EXPECT_EQ(panels()[2], "Insert");

    // A schedule window in front: the panels say nothing of the text window.
    Form->NewDocument(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(panels(), empty);
    Form->findChild<QMdiArea *>()->setActiveSubWindow(
        qobject_cast<QMdiSubWindow *>(text->parentWidget()));
    QCoreApplication::processEvents();
    ASSERT_EQ(ActiveText(), text);
    EXPECT_EQ(panels()[2], "Insert");

    // The last window closed.
    Form->CloseAllDocuments();
    QCoreApplication::processEvents();
    ASSERT_TRUE(Form->Documents().isEmpty());
    EXPECT_EQ(panels(), empty);
}

TEST_F(TextWindowTest, TheStatusPanelsHoldTheirWholeText)
{
    MakeForm();
    Form->show();
    for (const QString &text : {QStringLiteral("Page 400/400"), QStringLiteral("Row 1234, Col 5678"),
                                QStringLiteral("Overwrite")}) {
        Form->SetTextStatus(text.startsWith("Page") ? 0 : text.startsWith("Row") ? 1 : 2, text);
        QCoreApplication::processEvents();
    }
    for (const char *name : {"sbTextEdit0", "sbTextEdit1", "sbTextEdit2"}) {
        SCOPED_TRACE(name);
        auto *panel = Child<QLabel>(*Form, name);
        EXPECT_LE(panel->fontMetrics().horizontalAdvance(panel->text()), panel->contentsRect().width());
    }
}

TEST_F(TextWindowTest, ATypedZoomReachesTheActiveWindow)
{
    MakeForm();
    Form->NewDocument(0);
    TTextForm *text = ActiveText();
    ASSERT_NE(text, nullptr);
    auto *box = Child<QComboBox>(*Form, "ComboBox4");
    ASSERT_TRUE(box->isEditable());
    const struct { const char *typed; int zoom; const char *shown; int checked; } cases[] = {
        {"150", 150, "150%", 150},
        {" 50% ", 50, "50%", 50},
        {"120%", 120, "120%", 0},  // no View > Zoom item: none checked
    };
    for (const auto &c : cases) {
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), c.typed);
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(text->View().View().Zoom, c.zoom) << c.typed;
        EXPECT_EQ(box->currentText(), c.shown) << c.typed;
        int checked = 0;
        for (QAction *a : text->ZoomItems)
            if (a->isChecked())
                checked = a->property("Tag").toInt();
        EXPECT_EQ(checked, c.checked) << c.typed;
    }
    // A zoom no item names is saved as 100.
    Form->CloseAllDocuments();
    QCoreApplication::processEvents();
    EXPECT_EQ(RegistryKey("\\Text").ReadInteger("Zoom", -1), 100);
}
