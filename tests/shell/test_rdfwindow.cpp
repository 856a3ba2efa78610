// The schedule window inside the main window: its Edit and View menus stand
// in the menu bar while it is active, and their keys reach it whichever
// control has the focus.
#include "fakedocument.h"

#include "editors/rdfdoc.h"
#include "editors/widgets/rdfview.h"
#include "shell/main.h"

#include <QApplication>
#include <QClipboard>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {
class RdfWindowTest : public ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        RegisterRdfForm();
        TRdfForm::SetMessageBoxHandler([](const QString &, const QString &, QMessageBox::StandardButtons) {
            return QMessageBox::No;
        });
    }
    void TearDown() override
    {
        ShellFixture::TearDown();
        TRdfForm::SetMessageBoxHandler({});
    }
};
}  // namespace

TEST_F(RdfWindowTest, ItsMenusStandInTheMenuBarAndTheirKeysWorkFromAnyControl)
{
    MakeForm();
    const QStringList frame = MenuTitles();
    auto *rdf = dynamic_cast<TRdfForm *>(Form->NewDocument(2));
    ASSERT_NE(rdf, nullptr);
    EXPECT_EQ(MenuTitles(), QStringList({"File", "&Edit", "&View", "Comm", "Window", "Help"}));
    EXPECT_EQ(rdf->findChild<QMenuBar *>(), nullptr);
    EXPECT_TRUE(Form->menuBar()->actions().contains(rdf->findChild<QMenu *>("mnView")->menuAction()));

    TRdfDocument &doc = rdf->Document();
    doc.AddNodeUnique(doc.RootNode(), QStringLiteral("A"), std::make_unique<TRdfTask>());
    doc.Edited();
    rdf->Select(doc.RootNode()->Child(0));
    QApplication::setActiveWindow(Form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));

    // Copy with the focus on a control of the main window, Cut with it on
    // the window's property page, Paste from its tree.
    QApplication::clipboard()->clear();
    QWidget *outside = Child<QWidget>(*Form, "MDIArea");
    outside->setFocus();
    QTest::keyClick(outside, Qt::Key_C, Qt::ControlModifier);
    ASSERT_NE(QApplication::clipboard()->mimeData(), nullptr);
    EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasFormat(RdfTaskMimeType));

    QWidget *change = Child<QWidget>(*rdf, "btnChangeActiveArea");
    change->setFocus();
    QTest::keyClick(change, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(doc.RootNode()->Count(), 0);

    QWidget *tree = Child<QWidget>(*rdf, "TreeView1");
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(doc.RootNode()->Count(), 1);
    EXPECT_EQ(doc.RootNode()->Child(0)->Caption(), QStringLiteral("A"));

    Form->CloseAllDocuments();
    QCoreApplication::processEvents();
    EXPECT_EQ(MenuTitles(), frame);
}
