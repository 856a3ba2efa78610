// The about box: version, counters, keys, and the hidden commands.
#include "fakedocument.h"

#include "foundation/common.h"
#include "shell/about.h"
#include "signlink/comm.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

namespace {
// The tests change global product levels and link counters, so TearDown puts them back before the
// base fixture's teardown runs.
class AboutTest : public ShellFixture {
protected:
    void TearDown() override
    {
        // Without this reset, a later test would see the manufacturer's level and non-zero
        // counters in the about box.
        ProductTargetLevel = 0;
        SignFramesBad = SignFramesTotal = FramesBad = FramesSeen = 0;
        ShellFixture::TearDown();
    }

    // Opens Help > About..., types into the box and closes it with closeKey.
    void TypeIntoAbout(TMainForm &f, const QString &typed, Qt::Key closeKey = Qt::Key_Return)
    {
        // miHelpAboutClick blocks in the box's modal loop, so the typing is queued first. It runs
        // inside that loop, where activeModalWidget finds the box. A failed ASSERT_NE leaves only
        // the lambda.
        QTimer::singleShot(0, [&] {
            auto *about = qobject_cast<TAboutDlg *>(QApplication::activeModalWidget());
            ASSERT_NE(about, nullptr);
            QTest::keyClicks(about, typed);
            QTest::keyClick(about, closeKey);
        });
        f.miHelpAboutClick();
    }

    QString IniText()
    {
        QFile ini(Ini);
        // If the ini cannot be opened the result is an empty text. Latin-1 keeps the "\r\n" line
        // ends byte for byte for comparison.
        return ini.open(QIODevice::ReadOnly) ? QString::fromLatin1(ini.readAll()) : QString();
    }
};
}

TEST(AboutVersion, SplitsTheFileVersionAtTheFirstThreeDots)
{
    // The first two parts form the version and the third the release. Everything after the third
    // dot is the build, so "2.0.1.7.9" gives build "7.9".
    EXPECT_EQ(VersionText("1.94.86.346"), "Version 1.94 Release 86 Build 346");
    EXPECT_EQ(VersionText("2.0.1.7.9"), "Version 2.0 Release 1 Build 7.9");
}

TEST_F(AboutTest, ShowsTheProductAndTheVersionOfTheBuild)
{
    TAboutDlg about(nullptr);
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.labProductName1->text(), "QOR Sign Software");
    EXPECT_EQ(about.labProductName2->text(), "QOR Sign Software");
    // The shadow lies one pixel to the right and below.
    EXPECT_EQ(about.labProductName2->pos(), about.labProductName1->pos() + QPoint(1, 1));
    // The build part of the shown version is always 0.
    EXPECT_EQ(about.labVersion->text(), QStringLiteral("Version %1.%2 Release %3 Build 0")
                                            .arg(LUMACOR_VERSION_MAJOR)
                                            .arg(LUMACOR_VERSION_MINOR)
                                            .arg(LUMACOR_VERSION_PATCH));
    EXPECT_EQ(about.labCommand->text(), "");

    // The manufacturer sees the counters of the last link.
    ProductTargetLevel = 2;
    SignFramesBad = 1;
    SignFramesTotal = 20;
    FramesBad = 3;
    FramesSeen = 400;
    TAboutDlg manufacturers(nullptr);
    EXPECT_EQ(manufacturers.labCommand->text(), "Send: 1/20, Receive: 3/400");
    ProductTargetLevel = 1;
    EXPECT_EQ(TAboutDlg(nullptr).labCommand->text(), "");
}

TEST_F(AboutTest, KeysBuildTheCommandAndClose)
{
    TAboutDlg about(nullptr);
    about.show();
    // Blanks, digits and ASCII letters are kept; everything else is dropped.
    QTest::keyClicks(&about, "Pick at 9-#._!");
    // An accented letter arrives with its own key and text and is dropped like the punctuation.
    QTest::sendKeyEvent(QTest::Click, &about, Qt::Key_Eacute, QStringLiteral("é"), Qt::NoModifier);
    // From "Pick at 9-#._!" the characters "-#._!" are dropped, leaving "Pick at 9".
    EXPECT_EQ(about.Command(), "Pick at 9");
    // The two backspaces remove "9" and then the blank before it.
    QTest::keyClick(&about, Qt::Key_Backspace);
    QTest::keyClick(&about, Qt::Key_Backspace);
    EXPECT_EQ(about.Command(), "Pick at");
    QTest::keyClick(&about, Qt::Key_Tab); // no control takes the focus
    EXPECT_EQ(about.Command(), "Pick at");

    struct Case {
        std::function<void(TAboutDlg &)> close;
        bool ok;
        QString command;
    };
    // Return, Enter and a click on the box or on its version label accept and keep "ab". Escape
    // rejects and empties the command.
    const Case cases[] = {
        {[](TAboutDlg &d) { QTest::keyClick(&d, Qt::Key_Return); }, true, "ab"},
        {[](TAboutDlg &d) { QTest::keyClick(&d, Qt::Key_Enter); }, true, "ab"},
        {[](TAboutDlg &d) { QTest::keyClick(&d, Qt::Key_Escape); }, false, ""},
        {[](TAboutDlg &d) { QTest::mouseClick(&d, Qt::LeftButton); }, true, "ab"},
        {[](TAboutDlg &d) { QTest::mouseClick(d.labVersion, Qt::LeftButton); }, true, "ab"},
    };
    for (const Case &c : cases) {
        TAboutDlg box(nullptr);
        bool ok = !c.ok;
        // Queued before Execute, so the keys and the close reach the box inside its modal loop.
        QTimer::singleShot(0, [&] {
            QTest::keyClicks(&box, "ab");
            c.close(box);
        });
        ok = box.Execute();
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(box.Command(), c.command);
    }
}

TEST_F(AboutTest, HiddenWordsSwitchTheHiddenSettings)
{
    TMainForm &f = MakeForm();
    // The match ignores case and leading blanks, as "Open Veilers" and "  mask veilers" show.
    // "open veiler", one letter short, matches nothing.
    TypeIntoAbout(f, "Open Veilers");
    EXPECT_TRUE(RegistryKey("\\Config").ReadBool("ShowHiddens", false));
    TypeIntoAbout(f, "  mask veilers");
    EXPECT_FALSE(RegistryKey("\\Config").ReadBool("ShowHiddens", true));
    // Escape drops what was typed.
    TypeIntoAbout(f, "open veilers", Qt::Key_Escape);
    EXPECT_FALSE(RegistryKey("\\Config").ReadBool("ShowHiddens", true));
    TypeIntoAbout(f, "open veiler");
    EXPECT_FALSE(RegistryKey("\\Config").ReadBool("ShowHiddens", true));
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(AboutTest, PickatSetsTheProductLevelAndTheMenusAtOnce)
{
    // The ini starts with one existing line, so the test can see ProductTarget appended after it
    // with the same "\r\n" line ends.
    WriteIni("[Settings]\r\nMultriProgram=1\r\n");
    TMainForm &f = MakeForm();
    ASSERT_FALSE(Child<QAction>(f, "miSignBaudrate")->isVisible());

    TypeIntoAbout(f, "pickat dealer");
    EXPECT_EQ(ProductTargetLevel, 1);
    EXPECT_TRUE(Child<QAction>(f, "miSignBaudrate")->isVisible());
    EXPECT_TRUE(Child<QAction>(f, "miInstallOS")->isVisible());
    EXPECT_EQ(IniText(), "[Settings]\r\nMultriProgram=1\r\nProductTarget=dealer\r\n");
    f.miCommClick(); // the menu reads the level again when it opens
    EXPECT_TRUE(Child<QAction>(f, "miSignBaudrate")->isVisible());

    // Unknown level words change nothing.
    for (const char *typed : {"pickat dealers", "pickat", "pickat 2", "pick at end user"}) {
        TypeIntoAbout(f, typed);
        EXPECT_EQ(ProductTargetLevel, 1) << typed;
    }

    // Case and extra blanks are ignored, and the word is stored in lower case with single blanks,
    // as "end user".
    TypeIntoAbout(f, "PICKAT  End User ");
    EXPECT_EQ(ProductTargetLevel, 0);
    EXPECT_FALSE(Child<QAction>(f, "miSignBaudrate")->isVisible());
    EXPECT_EQ(IniText(), "[Settings]\r\nMultriProgram=1\r\nProductTarget=end user\r\n");

    // At the manufacturer's level the counters stand first: a typed word
    // matches only after they were deleted.
    TypeIntoAbout(f, "pickat manufacturer");
    EXPECT_EQ(ProductTargetLevel, 2);
    TypeIntoAbout(f, "pickat dealer");
    EXPECT_EQ(ProductTargetLevel, 2);
    // This is the length of the counter text with every counter at zero, 23 characters, which the
    // typed backspaces have to erase.
    const int counters = QStringLiteral("Send: 0/0, Receive: 0/0").size();
    TypeIntoAbout(f, QString(counters, QChar('\b')) + "pickat dealer");
    EXPECT_EQ(ProductTargetLevel, 1);
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(AboutTest, PickatWithoutAWritableProgramFolderKeepsTheLevelForTheUser)
{
    // A plain file named blocker makes "blocker/config.ini" impossible to create, because its
    // folder is a file.
    QFile blocker(Dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    PrivateProfile::SetConfigIniPath(Dir.filePath("blocker/config.ini"));
    TMainForm &f = MakeForm();

    TypeIntoAbout(f, "pickat dealer");
    EXPECT_EQ(ProductTargetLevel, 1);
    EXPECT_TRUE(Child<QAction>(f, "miSignBaudrate")->isVisible());
    // One box tells the user, and the level goes into the user's own settings under Config instead
    // of the ini.
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_TRUE(Boxes[0].text.contains("your own settings")) << Boxes[0].text.toStdString();
    EXPECT_EQ(RegistryKey("\\Config").ReadString("ProductTarget"), "dealer");
    // It stays in force when the menu reads the level again, and next run.
    f.miCommClick();
    EXPECT_TRUE(Child<QAction>(f, "miSignBaudrate")->isVisible());
    // Read again from the user's settings, the level is still 1.
    EXPECT_EQ(ReadProductTargetLevel(), 1);
}
