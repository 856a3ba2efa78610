#include "foundation/common.h"
#include "platform/codepage.h"
#include "platform/privateprofile.h"
#include "tests/support/testsupport.h"
#include "platform/settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {
// Points the program's config.ini at a file of the test's own.
class ConfigIni : public ::testing::Test {
protected:
    void SetUp() override { PrivateProfile::SetConfigIniPath(dir.filePath("config.ini")); }
    void TearDown() override
    {
        PrivateProfile::SetConfigIniPath(QString());
        SetDefaultLocale(2057);
    }
    void write(const QByteArray &text)
    {
        QFile f(dir.filePath("config.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QTemporaryDir dir;
};
}

TEST_F(ConfigIni, MissingFileGivesDefaults)
{
    ColourShades = 5;
    ForcedColourType = 5;
    ConvertBmpToPng = false;
    AllowMultipleInstances = true;
    LoadSignSpecSettings();
    LoadMultiInstanceSetting();
    EXPECT_EQ(ColourShades, -1);
    EXPECT_EQ(ForcedColourType, -1);
    EXPECT_TRUE(ConvertBmpToPng);
    EXPECT_FALSE(AllowMultipleInstances);
    EXPECT_EQ(ReadDefaultLocale(), 2057);
    EXPECT_EQ(ReadProductTargetLevel(), 0);
}

TEST_F(ConfigIni, MultriProgram)
{
    const struct { const char *value; bool allowed; } cases[] = {
        {"1", true}, {"  1  ", true}, {"01", false}, {"yes", false}, {"0", false}, {"", false}, {"11", false},
    };
    for (const auto &c : cases) {
        write(QByteArray("[Settings]\nMultriProgram=") + c.value + "\n");
        LoadMultiInstanceSetting();
        EXPECT_EQ(AllowMultipleInstances, c.allowed) << '"' << c.value << '"';
    }
}

TEST_F(ConfigIni, DefaultLocale)
{
    const struct { const char *value; int locale; } cases[] = {
        {"1", 1033}, {"2", 2052}, {"3", 2057}, {"0", 2057}, {"x", 2057},
    };
    for (const auto &c : cases) {
        write(QByteArray("[Settings]\nDefaultLocale=") + c.value + "\n");
        EXPECT_EQ(ReadDefaultLocale(), c.locale) << c.value;
    }
}

// The program's files take the code page of its locale setting.
TEST_F(ConfigIni, DefaultLocaleSetsTheCodePage)
{
    const struct { int32_t locale; int codePage; } cases[] = {
        {2052, CodePageGbk}, {1033, CodePageWindows1252}, {2057, CodePageWindows1252},
    };
    for (const auto &c : cases) {
        SetDefaultLocale(c.locale);
        EXPECT_EQ(DefaultLocale, c.locale);
        EXPECT_EQ(AnsiCodePage(), c.codePage) << c.locale;
    }
}

// config.ini is a file of the ANSI code page, like every other text file of
// the program: with the Simplified Chinese locale a GBK font name reads back.
TEST_F(ConfigIni, ValuesAreInTheCodePage)
{
    // "Font1=" the GBK bytes of a font name, whose second byte is "]".
    write("[Fonts]\nFont1=\xcb\xce\xcc\xe5 \x81\x5d\n");
    const auto font = [] {
        return PrivateProfile::ReadString(PrivateProfile::ConfigIniPath(), "Fonts", "Font1", QString(), 0);
    };
    {
        const testsupport::CodePageScope gbk(CodePageGbk);
        EXPECT_EQ(font(), QString::fromUtf8("\u5b8b\u4f53 \u4e5a"));
    }
    EXPECT_EQ(font(), QString::fromUtf8("\u00cb\u00ce\u00cc\u00e5 \u0081]"));
}

TEST_F(ConfigIni, SectionsAndKeysIgnoreCase)
{
    write("[other]\nColourType=7\n\n[SETTINGS]\r\ncolourshades = 3 \r\ncolourtype=0x2\r\nConvertBmpToPng=0\r\n"
          "ProductTarget= Dealer \r\n");
    LoadSignSpecSettings();
    EXPECT_EQ(ColourShades, 3);
    EXPECT_EQ(ForcedColourType, 2);
    EXPECT_FALSE(ConvertBmpToPng);
    EXPECT_EQ(ReadProductTargetLevel(), 1);
    write("[Settings]\nProductTarget=manufacturer\n");
    EXPECT_EQ(ReadProductTargetLevel(), 2);
}

TEST(PrivateProfileReader, ValuesAreWholeTrimmedLines)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("a.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Fonts]\nList = Arial, Times New Roman ; not a comment\nN=12abc\n");
    f.close();
    const QString ini = dir.filePath("a.ini");
    EXPECT_EQ(PrivateProfile::ReadString(ini, "fonts", "list", "x"), "Arial, Times New Roman ; not a comment");
    EXPECT_EQ(PrivateProfile::ReadString(ini, "fonts", "list", "x", 5), "Arial");
    EXPECT_EQ(PrivateProfile::ReadString(ini, "fonts", "missing", "dflt"), "dflt");
    EXPECT_EQ(PrivateProfile::ReadInteger(ini, "Fonts", "N", -1), 12);
    EXPECT_EQ(PrivateProfile::ReadInteger(ini, "Fonts", "List", -1), -1);
}

TEST(PrivateProfileWriter, WritesLikeThePrivateProfileFunctions)
{
    struct Case {
        const char *before; // nullptr: no file
        const char *after;
    };
    const Case cases[] = {
        // The key's line is replaced where it stands; other lines and the
        // line ends stay as they were.
        {"; kept\r\n[settings]\r\nproducttarget = end user\r\nA=1\r\n[Fonts]\r\nB=2\r\n",
         "; kept\r\n[settings]\r\nProductTarget=dealer\r\nA=1\r\n[Fonts]\r\nB=2\r\n"},
        // A new key goes after the last line of its section, before blanks.
        {"[Settings]\nA=1\n\n[Fonts]\nB=2\n", "[Settings]\nA=1\nProductTarget=dealer\n\n[Fonts]\nB=2\n"},
        // A new section goes at the end; a missing file is made.
        {"[Fonts]\nB=2", "[Fonts]\nB=2\n[Settings]\nProductTarget=dealer\n"},
        {nullptr, "[Settings]\r\nProductTarget=dealer\r\n"},
        // A commented-out key is not the key.
        {"[Settings]\n;ProductTarget=manufacturer\n", "[Settings]\n;ProductTarget=manufacturer\nProductTarget=dealer\n"},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString ini = dir.filePath("config.ini");
        if (c.before) {
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.before);
        }
        ASSERT_TRUE(PrivateProfile::WriteString(ini, "Settings", "ProductTarget", "dealer")) << c.after;
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray(c.after));
        EXPECT_EQ(PrivateProfile::ReadString(ini, "Settings", "ProductTarget", "x"), "dealer");
    }
}

TEST(PrivateProfileWriter, RefusesWhatItCannotWriteAndKeepsTheFile)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("config.ini");
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Settings]\nProductTarget=end user\n");
    }
    // A line break would smuggle in a second key.
    EXPECT_FALSE(PrivateProfile::WriteString(ini, "Settings", "ProductTarget", "dealer\nMultriProgram=1"));
    // A folder that cannot be made (a file stands in its place).
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(PrivateProfile::WriteString(dir.filePath("blocker/config.ini"), "Settings", "ProductTarget", "dealer"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[Settings]\nProductTarget=end user\n"));
}

TEST_F(ConfigIni, TheUsersOwnProductTargetWins)
{
    write("[Settings]\nProductTarget=manufacturer\n");
    RegistryKey user("\\Config");
    user.WriteString("ProductTarget", "Dealer");
    EXPECT_EQ(ReadProductTargetLevel(), 1);

    // Written where config.ini can be written, the word is in force for
    // everyone, and the user's own value no longer hides it.
    EXPECT_EQ(WriteProductTarget("end user"), TProductTargetStore::ConfigIni);
    EXPECT_FALSE(user.ValueExists("ProductTarget"));
    EXPECT_EQ(ReadProductTargetLevel(), 0);

    // Where it cannot, the word is the user's own.
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    PrivateProfile::SetConfigIniPath(dir.filePath("blocker/config.ini"));
    EXPECT_EQ(WriteProductTarget("manufacturer"), TProductTargetStore::User);
    EXPECT_EQ(ReadProductTargetLevel(), 2);
    user.DeleteValue("ProductTarget");
}

TEST(ProductLevelWords, MapTheThreeWordsOnly)
{
    EXPECT_EQ(ProductLevelOfWord(" MANUFACTURER "), 2);
    EXPECT_EQ(ProductLevelOfWord("dealer"), 1);
    EXPECT_EQ(ProductLevelOfWord("End User"), 0);
    EXPECT_EQ(ProductLevelOfWord("enduser"), -1);
    EXPECT_EQ(ProductLevelOfWord("dealers"), -1);
    EXPECT_EQ(ProductLevelOfWord(""), -1);
}

TEST(ErrorListTest, CollectsLinesFromSeveralThreads)
{
    ErrorList.Clear();
    QThread *t = QThread::create([] {
        for (int i = 0; i < 100; ++i)
            ErrorList.Add("job");
    });
    t->start();
    for (int i = 0; i < 100; ++i)
        ErrorList.Add("ui");
    t->wait();
    delete t;
    EXPECT_EQ(ErrorList.Count(), 200);
    ErrorList.Clear();
}

TEST(ConnectionLease, OneHolderAtATimeAndCancellableWait)
{
    TConnectionLease lease;
    ASSERT_TRUE(lease.Acquire(nullptr));
    EXPECT_FALSE(lease.TryAcquire());

    std::atomic<bool> cancel{false};
    std::atomic<int> result{-1};
    QThread *waiter = QThread::create([&] {
        result = lease.Acquire([&] { return cancel.load(); }, std::chrono::milliseconds(5)) ? 1 : 0;
    });
    waiter->start();
    cancel = true;
    waiter->wait();
    delete waiter;
    EXPECT_EQ(result, 0);

    // A waiter that is not cancelled takes the lease once it is released.
    waiter = QThread::create([&] { result = lease.Acquire(nullptr) ? 1 : 0; });
    waiter->start();
    QThread::msleep(20);
    EXPECT_EQ(result, 0);
    lease.Release();
    waiter->wait();
    delete waiter;
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(lease.IsHeld());
}
