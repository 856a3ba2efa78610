// The firmware and font installation dialog offscreen: the settings, the
// default fonts by sign height, the font list and the firmware check.
#include "foundation/common.h"
#include "foundation/resstrings.h"
#include "maintenance/instos.h"
#include "maintenance/kqfontfile.h"
#include "maintenance/widgets/instosdlg.h"
#include "platform/privateprofile.h"
#include "platform/settings.h"
#include "signlink/requests.h"
#include "tests/maintenance/installtest.h"
#include "tests/support/sim/memlink.h"
#include "tests/support/sim/simrequests.h"
#include "tests/support/sim/simsettings.h"
#include "tests/support/testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <vector>

using installtest::firmware;
using installtest::kqf;

namespace {

class TestInstallDlg : public TInstallOSDlg {
public:
    QStringList FontFiles;
    QStringList Messages;

protected:
    QStringList ChooseFontFiles(const QString &) override { return FontFiles; }
    QString ChooseOSFile(const QString &, const QString &) override { return QString(); }
    void ShowMessage(const QString &text, const QString &caption) override { Messages << caption + ": " + text; }
};

class InstallDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrivateProfile::SetConfigIniPath(program.filePath("config.ini"));
        QDir(GetAppDataFolder()).removeRecursively();
        QDir().mkpath(program.filePath("Fonts"));
        for (const char *name : {"SS7", "SF7", "SF10", "SS15", "SF15", "SS16", "SF16"})
            testsupport::writeFile(program.filePath(QStringLiteral("Fonts/%1.kqf").arg(name)), kqf(name));
        RegistryKey key(QStringLiteral("\\Config"));
        key.WriteInteger("Height", 16);
        key.Flush();
    }
    void TearDown() override { PrivateProfile::SetConfigIniPath(QString()); }
    QStringList entries() const
    {
        QStringList texts;
        for (int i = 0; i < dlg.lbFonts->count(); ++i)
            texts << dlg.lbFonts->item(i)->text();
        return texts;
    }
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = other.filePath(name);
        testsupport::writeFile(path, bytes);
        return path;
    }

    QTemporaryDir programDir, otherDir;
    QDir program{programDir.path()}, other{otherDir.path()};
    TestInstallDlg dlg;
};

}  // namespace

TEST_F(InstallDialog, FirstUseOffersTheDefaultFontsOfTheSignHeight)
{
    dlg.Load();
    EXPECT_EQ(dlg.windowTitle(), "Update Firmware & RNX Fonts");
    EXPECT_TRUE(dlg.chkUpdateFonts->isChecked());
    EXPECT_EQ(entries(), QStringList({"0. SS7", "1. SF7", "2. SF10", "3. SS16", "4. SF16"}));
    EXPECT_EQ(dlg.FontLines(), QStringList({"SS7", "SF7", "SF10", "SS16", "SF16"}));
    EXPECT_EQ(dlg.edOSFile->text(), program.filePath("kqos.sys"));
    // The fonts are copied into the data folder when the list is saved.
    EXPECT_FALSE(QFileInfo::exists(QDir(GetAppDataFolder()).filePath("SS16.kqf")));
    dlg.btnOK->click();
    EXPECT_EQ(testsupport::readFile(QDir(GetAppDataFolder()).filePath("SS16.kqf")), kqf("SS16"));
}

// No fonts come with the program: a first use without them lists none, and
// OK with "update RNX fonts" says why it will not send an empty list, which
// would remove every font from the sign. The other choices need no fonts.
TEST_F(InstallDialog, OkRefusesToInstallAnEmptyFontList)
{
    ASSERT_TRUE(QDir(program.filePath("Fonts")).removeRecursively());
    dlg.Load();
    ASSERT_TRUE(dlg.chkUpdateFonts->isChecked());
    EXPECT_TRUE(entries().isEmpty());
    dlg.btnOK->click();
    EXPECT_EQ(dlg.Messages, QStringList({"Warning: " + EmptyFontListMessage()}));
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(QFileInfo::exists(FontListFileName()));

    dlg.Messages.clear();
    dlg.chkFormat->setChecked(true);
    dlg.btnOK->click();
    EXPECT_TRUE(dlg.Messages.isEmpty()) << dlg.Messages.join('\n').toStdString();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(InstallDialog, AddingAListedFontReplacesItsLine)
{
    dlg.Load();
    dlg.FontFiles = {file("other.kqf", kqf("sf7")), file("NEW.kqf", kqf("NEW"))};
    dlg.btnAdd->click();
    EXPECT_TRUE(dlg.Messages.isEmpty()) << dlg.Messages.join('\n').toStdString();
    EXPECT_EQ(dlg.FontLines(), QStringList({"SS7", "sf7 = other.kqf", "SF10", "SS16", "SF16", "NEW"}));
    EXPECT_EQ(dlg.lbFonts->count(), 6);
    EXPECT_TRUE(dlg.lbFonts->item(5)->isSelected());
    EXPECT_TRUE(dlg.btnApply->isEnabled());
    EXPECT_EQ(RegistryKey("\\Config").ReadString("FontsSource"), other.path() + '/');

    // A file named after its font but for case is found again by its line.
    dlg.FontFiles = {file("beta.kqf", kqf("BETA"))};
    dlg.btnAdd->click();
    EXPECT_EQ(dlg.FontLines().last(), "BETA");
    dlg.btnApply->click();
    EXPECT_TRUE(FontListEntryLoads(ResolveFontListLine("BETA", GetAppDataFolder())));
}

TEST_F(InstallDialog, AFontInTheDataFolderUnderAnotherCaseIsCopiedToTheNameItsLineFinds)
{
    dlg.Load();
    dlg.btnApply->click();
    const QString lower = QDir(GetAppDataFolder()).filePath("ab7.kqf");
    testsupport::writeFile(lower, kqf("AB7"));
    dlg.FontFiles = {lower};
    dlg.btnAdd->click();
    EXPECT_TRUE(dlg.Messages.isEmpty()) << dlg.Messages.join('\n').toStdString();
    EXPECT_EQ(dlg.FontLines().last(), "AB7");
    EXPECT_EQ(entries().last(), "5. AB7");
    dlg.btnApply->click();
    EXPECT_TRUE(FontListEntryLoads(ResolveFontListLine("AB7", GetAppDataFolder())));

    // The font's own file in the data folder is taken as it is.
    const QString own = QDir(GetAppDataFolder()).filePath("SS7.kqf");
    const QDateTime before = QFileInfo(own).lastModified();
    dlg.FontFiles = {own};
    dlg.btnAdd->click();
    EXPECT_EQ(QFileInfo(own).lastModified(), before);
    EXPECT_EQ(testsupport::readFile(own), kqf("SS7"));
}

// Font files of one name from different folders: neither copy replaces the
// other's in the data folder, every listed line finds its own font, OK takes
// the set and the installation sends each font whole. Names that differ only
// in case are two files here; the sign gets each font under its font name.
TEST_F(InstallDialog, FontFilesOfOneNameFromTwoFoldersStayApart)
{
    struct TAdded {
        const char *File;  // folder/name under the test's folder
        const char *Font;
    };
    const struct {
        const char *Case;
        std::vector<TAdded> Added;
        QStringList Lines;  // the lines after the last default font
    } cases[] = {
        {"one name, two fonts", {{"a/font.kqf", "AAA"}, {"b/font.kqf", "BBB"}}, {"AAA = font.kqf", "BBB"}},
        {"the first font's own name", {{"a/AAA.kqf", "AAA"}, {"b/AAA.kqf", "BBB"}}, {"AAA", "BBB"}},
        {"its own name but for case", {{"a/aaa.kqf", "AAA"}, {"b/AAA.kqf", "BBB"}}, {"AAA", "BBB"}},
        {"names that differ in case",
         {{"a/Font.kqf", "AAA"}, {"b/font.kqf", "BBB"}},
         {"AAA = Font.kqf", "BBB = font.kqf"}},
        {"the list's own name", {{"a/fontlist.txt", "AAA"}}, {"AAA"}},
        {"a new copy of the same font", {{"a/font.kqf", "AAA"}, {"b/font.kqf", "aaa"}}, {"aaa = font.kqf"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Case);
        QDir(GetAppDataFolder()).removeRecursively();
        TestInstallDlg dialog;
        dialog.Load();
        std::map<QString, QByteArray> fonts;  // upper-cased font name: the bytes last added
        for (const TAdded &a : c.Added) {
            QDir().mkpath(QFileInfo(other.filePath(a.File)).absolutePath());
            const QByteArray bytes = kqf(a.Font) + QByteArray(a.File);  // each file its own bytes
            dialog.FontFiles = {file(a.File, bytes)};
            dialog.btnAdd->click();
            fonts[QString::fromLatin1(a.Font).toUpper()] = bytes;
        }
        EXPECT_TRUE(dialog.Messages.isEmpty()) << dialog.Messages.join('\n').toStdString();
        EXPECT_EQ(dialog.FontLines().mid(5), c.Lines);
        EXPECT_EQ(dialog.lbFonts->count(), 5 + c.Lines.size());
        for (int i = 0; i < dialog.lbFonts->count(); ++i) {
            const QString entry = dialog.lbFonts->item(i)->text();
            EXPECT_FALSE(entry.contains("does not load")) << entry.toStdString();
        }

        dialog.btnOK->click();
        EXPECT_TRUE(dialog.Messages.isEmpty()) << dialog.Messages.join('\n').toStdString();
        ASSERT_EQ(dialog.result(), QDialog::Accepted);

        // The installation as OK starts it, onto the simulated sign.
        HalfDuplexMode = true;
        sim::TSimSign sign(3);
        sim::TSimRequestServer server(sign);
        sim::TSimMemoryLink link(sign);
        sim::setProtocol(3);
        link.Open(true);
        TSignRequests requests(link);
        TInstallContext context;
        context.Link = &link;
        QStringList installed;
        EXPECT_EQ(installtest::messageOf([&] { installed = InstallFonts(context, requests, GetAppDataFolder()); }),
                  "<no failure>");
        QStringList names;
        for (const QString &line : c.Lines)
            names << line.section(u'=', 0, 0).trimmed().toUpper();
        EXPECT_EQ(installed.mid(5), names);
        for (const auto &[name, bytes] : fonts)
            EXPECT_EQ(server.Files[(name + ".kqf").toLatin1()].Data, bytes) << name.toStdString();
    }
}

// When the font's own name is taken too, the file is refused, naming the
// font that holds that name; the list and the data folder stay as they were.
TEST_F(InstallDialog, AFontWhoseFileNamesAreBothTakenIsRefused)
{
    dlg.Load();
    QDir().mkpath(other.filePath("a"));
    QDir().mkpath(other.filePath("b"));
    dlg.FontFiles = {file("a/BBB.kqf", kqf("CCC"))};
    dlg.btnAdd->click();
    ASSERT_EQ(dlg.FontLines().last(), "CCC = BBB.kqf");
    dlg.btnApply->click();
    const QStringList before = dlg.FontLines();

    dlg.FontFiles = {file("b/BBB.kqf", kqf("BBB"))};
    dlg.btnAdd->click();
    EXPECT_EQ(dlg.Messages,
              QStringList({"Error: The font BBB can not be added: the data folder holds the font CCC as BBB.kqf."}));
    EXPECT_EQ(dlg.FontLines(), before);
    EXPECT_EQ(testsupport::readFile(QDir(GetAppDataFolder()).filePath("BBB.kqf")), kqf("CCC"));
}

// OK takes only a set that installs: a listed font file that another
// program replaced meanwhile keeps the dialog open with the installation's
// own message.
TEST_F(InstallDialog, OkRefusesAListWhoseFontFileNoLongerHoldsItsFont)
{
    dlg.Load();
    dlg.btnApply->click();
    const QStringList saved = ReadFontList(FontListFileName());
    testsupport::writeFile(QDir(GetAppDataFolder()).filePath("SF10.kqf"), kqf("OTHER"));
    dlg.btnOK->click();
    ASSERT_EQ(dlg.Messages.size(), 1);
    EXPECT_TRUE(dlg.Messages[0].startsWith("Error: The font SF10 (")) << dlg.Messages[0].toStdString();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(ReadFontList(FontListFileName()), saved);
}

namespace {

// Every file of the data folder with its bytes.
std::map<QString, QByteArray> dataFolderFiles()
{
    std::map<QString, QByteArray> files;
    const QDir folder(GetAppDataFolder());
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden))
        files[name] = testsupport::readFile(folder.filePath(name));
    return files;
}

}  // namespace

// The dialog touches the saved fonts only when OK or Apply saves: Cancel
// returns to the saved list with every font file as it was, even when a font
// added meanwhile comes in a file of a saved font's name, and the saved set
// still opens and installs whole.
TEST_F(InstallDialog, CancelLeavesTheSavedFontsAsTheyWere)
{
    for (const char *folder : {"a", "b", "c"})
        QDir().mkpath(other.filePath(folder));
    const QByteArray aaa = kqf("AAA"), bbb = kqf("BBB");
    dlg.Load();
    dlg.FontFiles = {file("a/font.kqf", aaa), file("b/font.kqf", bbb)};
    dlg.btnAdd->click();
    dlg.btnOK->click();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    const QStringList saved = ReadFontList(FontListFileName());
    ASSERT_EQ(saved.mid(5), QStringList({"AAA = font.kqf", "BBB"}));
    const std::map<QString, QByteArray> before = dataFolderFiles();

    // Reopened: everything removed, a file named BBB.kqf holding the font
    // CCC added, and Cancel.
    TestInstallDlg again;
    again.Load();
    again.lbFonts->selectAll();
    again.btnRemove->click();
    ASSERT_EQ(again.lbFonts->count(), 0);
    again.FontFiles = {file("c/BBB.kqf", kqf("CCC"))};
    again.btnAdd->click();
    EXPECT_TRUE(again.Messages.isEmpty()) << again.Messages.join('\n').toStdString();
    ASSERT_EQ(again.lbFonts->count(), 1);
    EXPECT_EQ(dataFolderFiles(), before) << "the data folder changed before OK";
    again.btnCancel->click();
    EXPECT_EQ(again.result(), QDialog::Rejected);

    EXPECT_EQ(dataFolderFiles(), before) << "Cancel left the data folder changed";
    EXPECT_EQ(testsupport::readFile(QDir(GetAppDataFolder()).filePath("BBB.kqf")), bbb);
    TestInstallDlg third;
    third.Load();
    for (int i = 0; i < third.lbFonts->count(); ++i)
        EXPECT_FALSE(third.lbFonts->item(i)->text().contains("does not load"))
            << third.lbFonts->item(i)->text().toStdString();
    EXPECT_EQ(third.FontLines(), saved);
    EXPECT_EQ(installtest::messageOf([] { LoadListedFonts(GetAppDataFolder()); }), "<no failure>");

    // The same with OK: the new font gets a file of its own, and the saved
    // font's file stays whole.
    third.lbFonts->selectAll();
    third.btnRemove->click();
    third.FontFiles = {file("c/BBB.kqf", kqf("CCC"))};
    third.btnAdd->click();
    third.btnOK->click();
    ASSERT_EQ(third.result(), QDialog::Accepted);
    EXPECT_EQ(ReadFontList(FontListFileName()), QStringList({"CCC"}));
    EXPECT_EQ(testsupport::readFile(QDir(GetAppDataFolder()).filePath("CCC.kqf")), kqf("CCC"));
    EXPECT_EQ(testsupport::readFile(QDir(GetAppDataFolder()).filePath("BBB.kqf")), bbb);
}

// OK writes the added fonts and the list as one: when one file cannot be
// written, the dialog stays open with the message, and the saved list and
// every font file are as they were.
TEST_F(InstallDialog, OkThatCannotWriteEveryFileLeavesTheSavedSet)
{
    dlg.Load();
    dlg.btnOK->click();
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    const std::map<QString, QByteArray> before = dataFolderFiles();

    TestInstallDlg again;
    again.Load();
    again.FontFiles = {file("ONE.kqf", kqf("ONE")), file("TWO.kqf", kqf("TWO"))};
    again.btnAdd->click();
    ASSERT_EQ(again.lbFonts->count(), 7);
    // The second font's file can not be written: a folder holds its name.
    ASSERT_TRUE(QDir(GetAppDataFolder()).mkdir("TWO.kqf"));
    again.btnOK->click();
    EXPECT_NE(again.result(), QDialog::Accepted);
    ASSERT_EQ(again.Messages.size(), 1);
    EXPECT_TRUE(again.Messages[0].contains("TWO.kqf")) << again.Messages[0].toStdString();
    EXPECT_EQ(dataFolderFiles(), before);

    // Once the name is free, OK saves both.
    ASSERT_TRUE(QDir(GetAppDataFolder()).rmdir("TWO.kqf"));
    again.Messages.clear();
    again.btnOK->click();
    EXPECT_TRUE(again.Messages.isEmpty()) << again.Messages.join('\n').toStdString();
    EXPECT_EQ(again.result(), QDialog::Accepted);
    EXPECT_EQ(ReadFontList(FontListFileName()).mid(5), QStringList({"ONE", "TWO"}));
    EXPECT_EQ(testsupport::readFile(QDir(GetAppDataFolder()).filePath("TWO.kqf")), kqf("TWO"));
}

TEST_F(InstallDialog, BadFontsAreRefusedBeforeAnythingIsCopied)
{
    dlg.Load();
    dlg.btnApply->click();
    const QString good = QDir(GetAppDataFolder()).filePath("SS7.kqf");
    dlg.FontFiles = {file("SS7.kqf", "not a font"), file("x.kqf", kqf("X"))};
    dlg.btnAdd->click();
    ASSERT_EQ(dlg.Messages.size(), 1);
    EXPECT_TRUE(dlg.Messages[0].startsWith("Error: ")) << dlg.Messages[0].toStdString();
    EXPECT_EQ(testsupport::readFile(good), kqf("SS7"));
    EXPECT_EQ(dlg.lbFonts->count(), 5);  // the file after the failing one is not added

    dlg.Messages.clear();
    dlg.FontFiles = {file("long.kqf", kqf("LONGNAME9"))};
    dlg.btnAdd->click();
    EXPECT_EQ(dlg.Messages, QStringList({"Error: " + LoadResString(SFontNameTooLong)}));
    EXPECT_FALSE(QFile::exists(QDir(GetAppDataFolder()).filePath("long.kqf")));
}

TEST_F(InstallDialog, KeysRunToZThenUnderscore)
{
    EXPECT_EQ(TInstallOSDlg::KeyOf(0), '0');
    EXPECT_EQ(TInstallOSDlg::KeyOf(10), 'A');
    EXPECT_EQ(TInstallOSDlg::KeyOf(61), 'z');
    EXPECT_EQ(TInstallOSDlg::KeyOf(62), '_');
    EXPECT_EQ(TInstallOSDlg::KeyOf(100), '_');
    dlg.Load();
    for (int i = dlg.lbFonts->count(); i < 63; ++i)
        dlg.AddFontFile(file(QStringLiteral("F%1.kqf").arg(i), kqf("F" + QByteArray::number(i))));
    dlg.btnApply->setEnabled(true);
    dlg.lbFonts->setCurrentRow(0);
    dlg.btnDown->click();  // rebuilds the entries
    EXPECT_EQ(dlg.lbFonts->item(62)->text(), "_. F62");
    EXPECT_EQ(dlg.lbFonts->item(61)->text(), "z. F61");
}

TEST_F(InstallDialog, RemoveUpAndDownActOnTheLinesOfTheirEntries)
{
    // A line whose font does not load stays listed, marked, so it can go.
    QDir().mkpath(GetAppDataFolder());
    for (const char *name : {"A1", "B2", "C3"})
        testsupport::writeFile(QDir(GetAppDataFolder()).filePath(QStringLiteral("%1.kqf").arg(name)), kqf(name));
    WriteFontList(FontListFileName(), {"A1", "MISSING", "B2", "C3"});
    dlg.Load();
    EXPECT_EQ(entries(), QStringList({"0. A1", "1. MISSING   (does not load)", "2. B2", "3. C3"}));

    dlg.lbFonts->setCurrentRow(1);
    dlg.btnRemove->click();
    EXPECT_EQ(dlg.FontLines(), QStringList({"A1", "B2", "C3"}));
    dlg.lbFonts->setCurrentRow(2);
    dlg.btnUp->click();
    EXPECT_EQ(dlg.FontLines(), QStringList({"A1", "C3", "B2"}));
    EXPECT_EQ(dlg.lbFonts->currentRow(), 1);
    EXPECT_FALSE(dlg.btnDown->isEnabled() && dlg.lbFonts->currentRow() == 2);
    dlg.lbFonts->setCurrentRow(0);
    EXPECT_FALSE(dlg.btnUp->isEnabled());
    dlg.btnDown->click();
    EXPECT_EQ(dlg.FontLines(), QStringList({"C3", "A1", "B2"}));
    dlg.btnApply->click();
    EXPECT_FALSE(dlg.Modified());
    EXPECT_EQ(ReadFontList(FontListFileName()), QStringList({"C3", "A1", "B2"}));
}

TEST_F(InstallDialog, OkWarnsOfListedFontsThatDoNotLoadWhenFontsAreToBeInstalled)
{
    QDir().mkpath(GetAppDataFolder());
    testsupport::writeFile(QDir(GetAppDataFolder()).filePath("A1.kqf"), kqf("A1"));
    WriteFontList(FontListFileName(), {"A1", "MISSING", "GONE = gone.kqf"});
    dlg.Load();
    ASSERT_TRUE(dlg.chkUpdateFonts->isChecked());
    dlg.btnOK->click();
    ASSERT_EQ(dlg.Messages.size(), 1);
    EXPECT_TRUE(dlg.Messages[0].startsWith("Warning: ")) << dlg.Messages[0].toStdString();
    EXPECT_TRUE(dlg.Messages[0].contains("MISSING, GONE")) << dlg.Messages[0].toStdString();
    EXPECT_NE(dlg.result(), QDialog::Accepted);

    // Formatting installs no fonts: nothing to warn of.
    dlg.Messages.clear();
    dlg.chkFormat->setChecked(true);
    dlg.btnOK->click();
    EXPECT_TRUE(dlg.Messages.isEmpty()) << dlg.Messages.join('\n').toStdString();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(InstallDialog, OkChecksTheFirmwareAndSavesTheChoices)
{
    dlg.Load();
    dlg.chkUpdateOS->setChecked(true);
    dlg.edOSFile->setText(program.filePath("missing.sys"));
    EXPECT_FALSE(dlg.btnOK->isEnabled());
    EXPECT_FALSE(dlg.btnAdd->isEnabled());

    dlg.edOSFile->setText(file("bad.sys", "MZ not a firmware"));
    ASSERT_TRUE(dlg.btnOK->isEnabled());
    dlg.btnOK->click();
    EXPECT_EQ(dlg.Messages, QStringList({"Error: KQOS v1.40 or later is required."}));
    EXPECT_NE(dlg.result(), QDialog::Accepted);

    dlg.Messages.clear();
    const QString good = file("kqos.sys", firmware(100));
    dlg.edOSFile->setText(good);
    dlg.btnOK->click();
    EXPECT_TRUE(dlg.Messages.isEmpty());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const RegistryKey key("\\Config");
    EXPECT_TRUE(key.ReadBool("UpdateOS", false));
    EXPECT_FALSE(key.ReadBool("UpdateFonts", true));
    EXPECT_EQ(key.ReadString("OSFile"), good);
    EXPECT_EQ(ReadFontList(FontListFileName()).size(), 5);

    // The next use starts from the saved choices and list.
    TestInstallDlg again;
    again.Load();
    EXPECT_TRUE(again.chkUpdateOS->isChecked());
    EXPECT_EQ(again.edOSFile->text(), good);
    EXPECT_EQ(again.lbFonts->count(), 5);
}
