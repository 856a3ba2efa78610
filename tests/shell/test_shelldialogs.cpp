// The New dialog, the error report and the font installation.
#include "fakedocument.h"

#include "foundation/common.h"
#include "platform/exceptions.h"
#include "shell/errorreport.h"
#include "shell/instwinfonts.h"
#include "shell/newfile.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
// Runs the action on the modal dialog as soon as it shows.
template <class Dialog, class Action>
void OnModal(Action action)
{
    // A zero-delay single shot runs at the next turn of the event loop, which is the modal loop
    // that Execute or ShowErrors enters, so the active modal widget is then the dialog.
    QTimer::singleShot(0, [action] {
        // If no dialog of this type is modal, the ASSERT returns from this lambda only, not from
        // the test.
        auto *dlg = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        action(dlg);
    });
}

// Adds nothing to ShellFixture; the tests below use its Dir, Ini, WriteIni, MakeFile, Boxes and
// MakeForm.
class DialogsTest : public ShellFixture {};
}

TEST(NewFileDlg, ReturnsEachKind)
{
    // A fresh dialog for each kind, so no selection carries over from one run to the next.
    for (int index = 0; index < 4; ++index) {
        TNewFileDlg dlg;
        OnModal<TNewFileDlg>([index](TNewFileDlg *d) {
            // The row selected before accept is the one ItemIndex reports once Execute returns
            // true.
            d->ListView1->item(index)->setSelected(true);
            d->accept();
        });
        EXPECT_TRUE(dlg.Execute());
        EXPECT_EQ(dlg.ItemIndex(), index);
    }
}

TEST(NewFileDlg, StartsOnTextAndKeepsASelection)
{
    TNewFileDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("New"));
    QStringList captions;
    // ItemIndex is the row, so the captions must keep this order, and none may be editable in
    // place.
    for (int i = 0; i < dlg.ListView1->count(); ++i) {
        captions << dlg.ListView1->item(i)->text();
        EXPECT_FALSE(dlg.ListView1->item(i)->flags() & Qt::ItemIsEditable);
    }
    EXPECT_EQ(captions, QStringList({"Text", "Image", "Script", "Animation"}));

    // Confirmed at once: text.
    OnModal<TNewFileDlg>([](TNewFileDlg *d) {
        // With nothing picked the dialog starts on row 0, so pressing OK at once gives Text.
        EXPECT_EQ(d->ItemIndex(), 0);
        d->ListView1->item(3)->setSelected(true);
        // Clearing the selection after picking row 3 must not lose the pick. ItemIndex keeps the
        // last row chosen, so a click on empty space still confirms Animation.
        d->ListView1->clearSelection(); // a click beside the items
        EXPECT_EQ(d->ItemIndex(), 3);
        d->accept();
    });
    EXPECT_TRUE(dlg.Execute());
    EXPECT_EQ(dlg.ItemIndex(), 3);

    // The same dialog is run again; reject makes Execute return false.
    OnModal<TNewFileDlg>([](TNewFileDlg *d) { d->reject(); });
    EXPECT_FALSE(dlg.Execute());
}

// Every kind's picture fills the list's icon size alike: none is drawn as a
// small picture in a large empty square.
TEST(NewFileDlg, EveryKindsIconIsDrawnAtTheListsIconSize)
{
    TNewFileDlg dlg;
    // The ASSERT keeps the three-quarter bound below at 24 pixels or more, since 32 * 3 / 4 is 24.
    const QSize size = dlg.ListView1->iconSize();
    ASSERT_GE(size.width(), 32);
    for (int i = 0; i < dlg.ListView1->count(); ++i) {
        SCOPED_TRACE(dlg.ListView1->item(i)->text().toStdString());
        const QImage picture = dlg.ListView1->item(i)->icon().pixmap(size).toImage();
        // The box of the pixels that are not transparent.
        QRect ink;
        // ink grows by union with a 1x1 rect for each pixel whose alpha is above 0. A fully
        // transparent picture leaves it null, with width and height 0.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (qAlpha(picture.pixel(x, y)) > 0)
                    ink |= QRect(x, y, 1, 1);
        // The larger side of the ink box must reach three quarters of the icon width. At 32 that
        // is 24 pixels, so a 16-pixel picture in a 32-pixel square fails.
        EXPECT_GE(std::max(ink.width(), ink.height()), size.width() * 3 / 4) << ink.width() << " x " << ink.height();
    }
}

TEST(NewFileDlg, ADoubleClickOnAKindOpensIt)
{
    TNewFileDlg dlg;
    OnModal<TNewFileDlg>([](TNewFileDlg *d) {
        QListWidget *list = d->ListView1;
        // The centre of row 2, in viewport coordinates, which is what visualItemRect returns.
        const QPoint at = list->visualItemRect(list->item(2)).center();
        // The single click selects the row first; the double click on the same point must then
        // close the dialog as accepted.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        // A dialog that stayed open would leave Execute waiting.
        if (d->isVisible())
            d->reject();
    });
    EXPECT_TRUE(dlg.Execute());
    EXPECT_EQ(dlg.ItemIndex(), 2);
}

TEST(ErrorReportForm, ShowsTheErrorListInRed)
{
    // ErrorList is global, so it is cleared before and after the test to keep errors from other
    // tests out of the memo.
    ErrorList.Clear();
    ErrorList.Add(QStringLiteral("Sign#3:Communication timeout."));
    ErrorList.Add(QStringLiteral("Sign#7:User break."));
    TErrorReportForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Errors Report"));
    // ShowErrors must replace this text, not append to it.
    form.Memo1->setPlainText(QStringLiteral("old text"));
    QString shown;
    // The memo is read inside the modal loop, while ShowErrors still shows the dialog.
    OnModal<TErrorReportForm>([&shown](TErrorReportForm *f) {
        shown = f->Memo1->toPlainText();
        f->reject();
    });
    form.ShowErrors();
    // The entries are joined by single newlines, with no newline after the last one.
    EXPECT_EQ(shown, QStringLiteral("Sign#3:Communication timeout.\nSign#7:User break."));
    EXPECT_TRUE(form.Memo1->isReadOnly());
    EXPECT_EQ(form.Memo1->palette().color(QPalette::Text), QColor(Qt::red));
    ErrorList.Clear();
}

TEST_F(DialogsTest, FontEntriesOfConfigIni)
{
    // In case two, count=0 means Font1 is never read. In case three, section and key names match
    // regardless of case and both fields are trimmed. Entries with no comma, an empty name or an
    // empty file are dropped, which leaves one. In case four, the missing Font2 is skipped, and
    // only the first comma splits, so the file stays "c,d.ttf".
    const struct { const char *ini; QStringList names; QStringList files; } cases[] = {
        {"", {}, {}},
        {"[Fonts]\ncount=0\nFont1=A,a.ttf\n", {}, {}},
        {"[FONTS]\nCOUNT=4\nfont1= Sign Font , sign.ttf \nFont2=nocomma\nFont3=,x.ttf\nFont4=B , \n", {"Sign Font"}, {"sign.ttf"}},
        {"[Fonts]\ncount=3\nFont1=A,a.ttf\nFont3=C,c,d.ttf\n", {"A", "C"}, {"a.ttf", "c,d.ttf"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ini);
        // Each case rewrites the ini, so no entry leaks in from the case before.
        WriteIni(c.ini);
        QStringList names, files;
        for (const TWinFontEntry &e : ReadWinFontEntries(Ini)) {
            names << e.Name;
            files << e.FileName;
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(files, c.files);
    }
}

TEST_F(DialogsTest, InstallsFontsAndReportsTheMissingOnes)
{
    // The source files sit in Dir.path(), which is passed below as the folder to copy from.
    QFile::copy(testsupport::dataPath("lumatest.ttf"), Dir.filePath("lumatest.ttf"));
    MakeFile("notafont.ttf", "this is no font");
    const QString fonts = Dir.filePath("fonts");
    const QList<TWinFontEntry> entries = {
        {"Luma Test", "lumatest.ttf"}, {"Gone", "missing.ttf"}, {"Broken", "notafont.ttf"},
        {"Escape", "..\\..\\lumatest.ttf"}, {"Escape2", "../../../etc/passwd"}};
    // Entries come back split into Installed and Failed, each in entry order.
    const TWinFontResult result = InstallWinFontFiles(entries, Dir.path(), fonts);
    // "..\..\lumatest.ttf" is taken by its base name from the program folder.
    EXPECT_EQ(result.Installed, QStringList({"Luma Test", "Escape"}));
    // Gone has no source file, Broken has one that is not a font, and Escape2, a forward-slash
    // relative path, also fails.
    EXPECT_EQ(result.Failed, QStringList({"Gone", "Broken", "Escape2"}));
    EXPECT_TRUE(QFile::exists(fonts + "/lumatest.ttf"));
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("Luma Test")));
    // notafont.ttf is copied into the folder even though its entry failed. Luma Test and Escape
    // both copy lumatest.ttf, so the folder holds only one of it.
    EXPECT_EQ(QDir(fonts).entryList(QDir::Files), QStringList({"lumatest.ttf", "notafont.ttf"}));

    // The success block comes before the failure block, each list is joined by ", " and ends with
    // a period. With nothing installed, the success block is left out but its blank line is kept.
    // A false first argument gives the no-fonts text.
    EXPECT_EQ(WinFontsReport(true, result),
              QStringLiteral("The following fonts are successfully installed:\nLuma Test, Escape.\n"
                             "\nFailed to install these fonts:\nGone, Broken, Escape2.\n"));
    EXPECT_EQ(WinFontsReport(true, {{}, {"Gone"}}), QStringLiteral("\nFailed to install these fonts:\nGone.\n"));
    EXPECT_EQ(WinFontsReport(false, {}), QStringLiteral("No fonts to install"));
}

TEST_F(DialogsTest, ReadOnlyFontFolderStopsTheCommand)
{
    // A folder that refuses new files; root ignores permission bits, so
    // sysfs stands in for it there.
    QString folder = Dir.filePath("readonly");
    // The owner may read and enter the folder but not write to it.
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    auto refuses = [](const QString &f) {
        const QByteArray probe = QFile::encodeName(f + "/probe.ttf");
        // The probe is a file creation. If it succeeds, the folder takes writes, so the probe is
        // removed and the check answers no.
        const int fd = ::open(probe.constData(), O_CREAT | O_WRONLY, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.constData());
            return false;
        }
        // Only permission and read-only file system errors count as refusing; any other failure,
        // such as a missing folder, does not.
        return errno == EACCES || errno == EPERM || errno == EROFS;
    };
    // Where the creation still succeeds here, /sys takes the folder's place.
    if (!refuses(folder))
        folder = QStringLiteral("/sys");
    if (!refuses(folder))
        GTEST_SKIP() << "no folder here refuses writing";

    QFile::copy(testsupport::dataPath("lumatest.ttf"), Dir.filePath("lumatest.ttf"));
    // A refused folder is thrown as an exception with the folder in its message, not added to
    // Failed.
    try {
        InstallWinFontFiles({{"Luma Test", "lumatest.ttf"}}, Dir.path(), folder);
        FAIL() << "no failure";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Can not copy files to %1, access denied.").arg(folder));
    }
    // Write permission is given back so the temporary folder can be removed.
    QFile::setPermissions(Dir.filePath("readonly"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(DialogsTest, WholeCommandFromTheFileMenu)
{
    TMainForm &f = MakeForm();
    // No [Fonts] section: the dialog lists nothing and OK reports so.
    OnModal<TInstallWinFontsDlg>([](TInstallWinFontsDlg *d) {
        EXPECT_EQ(d->ListBox1->count(), 0);
        d->accept();
    });
    // The action runs the dialog modally, so the OnModal action fires inside this call.
    Child<QAction>(f, "InstallFonts1")->trigger();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].caption, QStringLiteral("Install Fonts"));
    EXPECT_EQ(Boxes[0].text, QStringLiteral("No fonts to install"));

    QFile::copy(testsupport::dataPath("jvttest.ttf"), Dir.filePath("jvttest.ttf"));
    WriteIni("[Fonts]\ncount=2\nFont1=JVT Test,jvttest.ttf\nFont2=Lost,lost.ttf\n");
    Boxes.clear();
    // Cancel installs nothing and shows no box.
    OnModal<TInstallWinFontsDlg>([](TInstallWinFontsDlg *d) { d->reject(); });
    Child<QAction>(f, "InstallFonts1")->trigger();
    EXPECT_TRUE(Boxes.empty());

    QStringList listed;
    // Names are listed in key order, including one whose file is absent.
    OnModal<TInstallWinFontsDlg>([&listed](TInstallWinFontsDlg *d) {
        for (int i = 0; i < d->ListBox1->count(); ++i)
            listed << d->ListBox1->item(i)->text();
        d->accept();
    });
    Child<QAction>(f, "InstallFonts1")->trigger();
    EXPECT_EQ(listed, QStringList({"JVT Test", "Lost"}));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].text, QStringLiteral("The following fonts are successfully installed:\nJVT Test.\n"
                                            "\nFailed to install these fonts:\nLost.\n"));
    // The font is copied into WinFontsFolder().
    EXPECT_TRUE(QFile::exists(WinFontsFolder() + "/jvttest.ttf"));
    // The font-name box learns the new font.
    EXPECT_GE(Child<QComboBox>(f, "cbFontName")->findText(QStringLiteral("JVT Test")), 0);
}
