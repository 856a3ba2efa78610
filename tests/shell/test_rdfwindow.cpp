// The schedule window inside the main window: its Edit and View menus stand
// in the menu bar while it is active, and their keys reach it whichever
// control has the focus.
#include "fakedocument.h"

#include "editors/effects.h"
#include "editors/rdfdoc.h"
#include "editors/widgets/rdfpreviewform.h"
#include "editors/widgets/rdfview.h"
#include "shell/main.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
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

TEST_F(RdfWindowTest, ScriptPreviewShowsAScheduleOpenedFromTheMainWindowAtOnce)
{
    // A schedule of one red picture that shows at once.
    const QString picture = Dir.filePath(QStringLiteral("red.bmp"));
    QImage red(64, 32, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(picture, "BMP"));
    const QString file = Dir.filePath(QStringLiteral("show.rdf"));
    {
        TRdfDocument doc;
        doc.SetScreenSize(128, 32);
        TRdfNode *task = doc.AddTask(nullptr, picture);
        ASSERT_NE(task, nullptr);
        task->Child(0)->Frame()->MethodIn.Effect = ecImmediate;
        doc.SaveToFile(file);
    }
    MakeForm();
    TRdfPreviewForm scriptPreview;
    // Whether the window shows the schedule's picture (red in the sign's colours).
    const auto showsThePicture = [&] {
        const QImage shown = scriptPreview.grab().toImage();
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (const QColor c = shown.pixelColor(x, y); c.red() > 200 && c.green() < 60 && c.blue() < 60)
                    return true;
        return false;
    };
    // Opened from the active main window, the schedule's preview opened by a
    // double click; Script Preview stays open while the schedule is closed and
    // opened again.
    for (const char *pass : {"opened", "opened again"}) {
        SCOPED_TRACE(pass);
        QApplication::setActiveWindow(Form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
        ASSERT_TRUE(Form->OpenDocument(file));
        if (!scriptPreview.isVisible()) {
            auto *rdf = dynamic_cast<TRdfForm *>(Form->ActiveDocument());
            ASSERT_NE(rdf, nullptr);
            QTest::mouseDClick(rdf->findChild<QWidget *>(QStringLiteral("Preview")), Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&scriptPreview));
        }
        EXPECT_TRUE(QTest::qWaitFor(showsThePicture, 60000));
        Form->CloseAllDocuments();
        QCoreApplication::processEvents();
        EXPECT_FALSE(showsThePicture());
    }
}
