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
    QStringList MenuTitles() const
    {
        QStringList titles;
        for (QAction *a : Form->menuBar()->actions())
            titles << a->text();
        return titles;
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
