// Help: the copy-data commands, F1 and help requests, and the help pages.
#include "fakedocument.h"

#include "foundation/wincomm.h"
#include "shell/helplink.h"
#include "shell/helpviewer.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace {
class HelpTest : public ShellFixture {
protected:
    THelpViewer *Viewer() { return Form->HelpLink()->Viewer(); }
    QString Shown() { return Viewer() ? Viewer()->CurrentPage().toString() : QString(); }
};
}

TEST(CopyDataCommand, SplitsAtTheFirstEqualsSign)
{
    struct Case {
        const char *text, *name, *value;
    };
    const Case cases[] = {
        {" ATTACH = 1234", "attach", "1234"},
        {"open=a=b.kqt", "open", "a=b.kqt"},
        {"  Open =  /home/me/my message.kqt ", "open", "/home/me/my message.kqt"},
        {"unattach", "unattach", ""},
        {"help=300", "help", "300"},
        {"=x", "", "x"},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        const TCopyDataCommand command = ParseCopyDataCommand(QString::fromUtf8(c.text));
        EXPECT_EQ(command.Name, QString::fromUtf8(c.name)) << c.text;
        EXPECT_EQ(command.Value, QString::fromUtf8(c.value)) << c.text;
    }
}

TEST_F(HelpTest, CopyDataCommandsOpenFilesAndShowHelpButAttachNothing)
{
    TMainForm &f = MakeForm();
    MakeFile("a=b.kqt");
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(Dir.path());
    EXPECT_TRUE(f.ExecCopyDataCommand("open=a=b.kqt"));
    QDir::setCurrent(cwd);
    ASSERT_EQ(f.Documents().size(), 1);
    EXPECT_EQ(f.Documents()[0]->CMDocFileName(), Dir.filePath("a=b.kqt"));

    // The separate help program's commands: no window of another process is
    // taken on, and no help window appears.
    EXPECT_FALSE(f.ExecCopyDataCommand(" ATTACH = 1234"));
    EXPECT_FALSE(f.ExecCopyDataCommand("unattach"));
    EXPECT_FALSE(f.ExecCopyDataCommand("remove=everything"));
    EXPECT_EQ(Viewer(), nullptr);
    EXPECT_FALSE(f.ExecCopyDataCommand("help=three"));
    EXPECT_EQ(Viewer(), nullptr);

    EXPECT_TRUE(f.ExecCopyDataCommand("HELP = 600"));
    ASSERT_NE(Viewer(), nullptr);
    EXPECT_TRUE(Viewer()->isVisible());
    EXPECT_EQ(Shown(), "qrc:/help/comm.html#setup");
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(HelpTest, F1ShowsTheHelpOfWhatHasTheFocus)
{
    TMainForm &f = MakeForm();
    f.activateWindow();

    // Nothing with a context of its own: the main window's help.
    QTest::keyClick(&f, Qt::Key_F1);
    EXPECT_EQ(Shown(), "qrc:/help/index.html");

    // A text window and a control inside it.
    FakeDocument *doc = static_cast<FakeDocument *>(dynamic_cast<QWidget *>(f.NewDocument(0)));
    ASSERT_NE(doc, nullptr);
    doc->setProperty("HelpContext", 200);
    auto *edit = new QLineEdit(doc);
    QTest::keyClick(edit, Qt::Key_F1);
    EXPECT_EQ(Shown(), "qrc:/help/text.html");

    // An open menu has its own context.
    QTest::keyClick(Child<QMenu>(f, "mnComm"), Qt::Key_F1);
    EXPECT_EQ(Shown(), "qrc:/help/comm.html");

    // F1 with a modifier is no help key.
    QTest::keyClick(Child<QMenu>(f, "mnFile"), Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_EQ(Shown(), "qrc:/help/comm.html");

    // Help > Content: the main window's help.
    Child<QAction>(f, "miHelpContent")->trigger();
    EXPECT_EQ(Shown(), "qrc:/help/index.html");
}

TEST_F(HelpTest, F1InAModalDialogShowsHelpThatTheDialogDoesNotBlock)
{
    TMainForm &f = MakeForm();
    QDialog dialog(&f);
    dialog.setProperty("HelpContext", 300);
    auto *edit = new QLineEdit(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(edit);
    QWidget *parentOfHelp = nullptr;
    QString shown;
    QTimer::singleShot(0, [&] {
        QTest::keyClick(edit, Qt::Key_F1);
        parentOfHelp = Viewer() ? Viewer()->parentWidget() : nullptr;
        shown = Shown();
        dialog.reject();
    });
    dialog.exec();
    EXPECT_EQ(shown, "qrc:/help/text.html#pagesetup");
    EXPECT_EQ(parentOfHelp, &dialog);

    // Help outside the dialog is the main window's own.
    f.ShowHelp(201);
    EXPECT_EQ(Viewer()->parentWidget(), &f);
    EXPECT_EQ(Shown(), "qrc:/help/image.html");
}

TEST_F(HelpTest, RequestsOfTheProgramsMessage)
{
    TMainForm &f = MakeForm();
    // A dialog's help button posts a HELP request.
    RequestHelp(401);
    QCoreApplication::processEvents();
    EXPECT_EQ(Shown(), "qrc:/help/image.html#resize");

    struct Case {
        uint32_t request, answer;
    };
    for (const Case &c : {Case{WinCommGETI, 0x00524F51u}, Case{WinCommHELP, 0x4B4Fu}, Case{0x12345678, 0x4B4Fu}}) {
        TWinCommEvent e(1001, c.request);
        QCoreApplication::sendEvent(qApp, &e);
        EXPECT_EQ(e.Result, c.answer) << std::hex << c.request;
    }
    // "QOR" and a zero byte, "OK" and two zero bytes.
    EXPECT_EQ(QByteArray::fromRawData("QOR\0", 4), QByteArray(reinterpret_cast<const char *>(&WinCommAnswerQOR), 4));
    EXPECT_EQ(QByteArray::fromRawData("OK\0\0", 4), QByteArray(reinterpret_cast<const char *>(&WinCommAnswerOK), 4));
    EXPECT_EQ(Shown(), "qrc:/help/comm.html");
    (void)f;
}

TEST_F(HelpTest, EveryContextAndEveryLinkLeadsToAPageSection)
{
    MakeForm().ShowHelp(100); // registers the pages
    // Every link of every page, and the page of every help context the
    // program's windows carry, names a page and a section that exist.
    QStringList targets;
    for (int context : {100, 1000, 1001, 1002, 1003, 200, 201, 202, 300, 301, 302, 303, 304, 400, 401, 500, 501,
                        502, 24, 25, 600, 601, 700, 701, 702, 703, 900})
        targets << THelpViewer::PageOfContext(context).toString().mid(QStringLiteral("qrc:/help/").size());
    int pages = 0;
    QDirIterator it(":/help");
    while (it.hasNext()) {
        QFile page(it.next());
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        ++pages;
        const QString html = QString::fromUtf8(page.readAll());
        auto links = QRegularExpression(R"re(href="([^"]+)")re").globalMatch(html);
        while (links.hasNext())
            targets << links.next().captured(1);
    }
    EXPECT_GE(pages, 6);
    for (const QString &target : targets) {
        const QString file = target.section('#', 0, 0);
        const QString anchor = target.section('#', 1);
        QFile page(":/help/" + file);
        ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << target.toStdString();
        if (!anchor.isEmpty()) {
            EXPECT_TRUE(page.readAll().contains(QStringLiteral("name=\"%1\"").arg(anchor).toUtf8()))
                << target.toStdString();
        }
    }
    EXPECT_EQ(THelpViewer::PageOfContext(12345).toString(), "qrc:/help/index.html");
}

// Esc closes the help window wherever its focus is, and only the help
// window: a dialog that asked for it stays.
TEST_F(HelpTest, EscClosesTheHelpWindowAlone)
{
    TMainForm &f = MakeForm();
    f.ShowHelp(200);
    ASSERT_TRUE(Viewer()->isVisible());
    for (const char *focus : {"tbHelpPage", "btnHelpContents"}) {
        f.ShowHelp(200);
        QTest::keyClick(Viewer()->findChild<QWidget *>(focus), Qt::Key_Escape);
        EXPECT_FALSE(Viewer()->isVisible()) << focus;
    }

    QDialog dialog(&f);
    dialog.setProperty("HelpContext", 300);
    auto *edit = new QLineEdit(&dialog);
    (new QVBoxLayout(&dialog))->addWidget(edit);
    bool helpShown = false, helpClosed = false, dialogOpen = false;
    QTimer::singleShot(0, [&] {
        QTest::keyClick(edit, Qt::Key_F1);
        helpShown = Viewer()->isVisible();
        QTest::keyClick(Viewer()->findChild<QWidget *>("tbHelpPage"), Qt::Key_Escape);
        helpClosed = !Viewer()->isVisible();
        dialogOpen = dialog.isVisible();
        dialog.reject();
    });
    dialog.exec();
    EXPECT_TRUE(helpShown);
    EXPECT_TRUE(helpClosed);
    EXPECT_TRUE(dialogOpen);
}
