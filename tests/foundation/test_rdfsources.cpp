/*
 * Tests TRdfSources, the list of source files a description carries, each copied into a private
 * numbered folder under the temp path. Including a file or asking for its path copies the file in
 * once per file name, and later sources on the same name share that copy. Lookups mostly ignore
 * case, and rotated entries also match on direction. A saved block stores each name with the
 * copy's bytes and its rotation fields. Loading restores the copies, marks entries whose file on
 * disk has changed, and throws EStreamError on damaged input while keeping the current list.
 * Refresh recopies changed or missing files and clears Sent on the entries that show them.
 */
#include "foundation/rdfsources.h"
#include "foundation/utilit.h"
#include "platform/exceptions.h"
#include "platform/paths.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using testsupport::fromHex;
using testsupport::readFile;

namespace {

// Truncate ensures that rewriting a shorter text leaves no old tail. The ASSERT returns from this
// helper early if the open fails.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Gives the file's write time, or 0 together with a test failure when the time cannot be read.
TFileTime writeTime(const QString &path)
{
    TFileTime t = 0;
    EXPECT_TRUE(GetFileWriteTime(path, t)) << path.toStdString();
    return t;
}

// Files "on disk" that the running description shows.
class RdfSourcesTest : public ::testing::Test {
protected:
    // Writes the bytes into the test's temporary directory and returns the full path. A name with
    // a subfolder needs that folder to exist first.
    QString disk(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        writeFile(path, bytes);
        return path;
    }
    // Each test gets its own temporary directory, removed along with the fixture.
    QTemporaryDir dir;
};

QByteArray saved(const TRdfSources &sources)
{
    TStreamWriter w;
    sources.SaveToStream(w);
    return w.TakeData();
}

// Like readAll in the record tests, this also fails when bytes are left unread.
void load(TRdfSources &sources, const QByteArray &bytes)
{
    TBoundedReader r(bytes);
    sources.LoadFromStream(r);
    EXPECT_TRUE(r.AtEnd());
}

// A WordStr of an ASCII text.
QByteArray wordStr(const QByteArray &text)
{
    QByteArray b;
    // The length as a little-endian 16-bit word, then the bytes. A text longer than 65535 bytes
    // would not fit.
    b.append(char(text.size() & 0xFF)).append(char(text.size() >> 8)).append(text);
    return b;
}

} // namespace

TEST_F(RdfSourcesTest, EachListGetsTheNextFreeFolder)
{
    auto a = std::make_unique<TRdfSources>();
    // Folders are named RdfSources plus a number, under the private temp folder.
    const QString base = Paths::PrivateTempFolder() + "RdfSources";
    ASSERT_TRUE(a->TempDir().startsWith(base));
    // The number is parsed from the folder name after the prefix.
    const int n = a->TempDir().mid(base.size()).toInt();
    EXPECT_GE(n, 1);
    EXPECT_TRUE(QFileInfo(a->TempDir()).isDir());
    EXPECT_TRUE(QDir(a->TempDir()).isEmpty());
    EXPECT_EQ(a->Version, 0x01230000u);

    TRdfSources b;
    // While a is alive, a second list takes the next number, n+1.
    EXPECT_EQ(b.TempDir(), base + QString::number(n + 1));

    const QString aDir = a->TempDir();
    // This puts a copy in a's folder, so the check below shows that destruction removes a folder
    // that is not empty.
    a->IncludeSource(disk("a.bmp", "BM"), false);
    a.reset();
    EXPECT_FALSE(QFileInfo::exists(aDir));  // folder and copies are gone
    TRdfSources c;
    // The lowest free number is reused, so c gets a's folder once a is gone.
    EXPECT_EQ(c.TempDir(), aDir);  // the first free number again
}

TEST_F(RdfSourcesTest, IndexFamilies)
{
    TRdfSources s;
    // AddSource only records the name. These paths exist nowhere and nothing is copied.
    s.AddSource("C:\\Pics\\One.BMP", true);
    s.AddSourceEx("C:\\Texts\\News.kqt", true, 1);
    s.AddSource("C:\\Texts\\News.KQT", false);

    // The full path is compared without regard to case, so the same name in another folder does
    // not match.
    EXPECT_EQ(s.IndexOfFile("c:\\pics\\one.bmp"), 0);
    EXPECT_EQ(s.IndexOfFile("C:\\Other\\One.bmp"), -1);
    // A ".bmp" never counts as rotated, whatever its flag.
    EXPECT_EQ(s.IndexOfSource("C:\\Pics\\One.bmp", false), 0);
    EXPECT_EQ(s.IndexOfSource("C:\\Pics\\One.bmp", true), -1);
    EXPECT_EQ(s.IndexOfSource("c:\\texts\\news.kqt", true), 1);
    // The same file, not rotated, is index 2, the entry added with the upper-case extension.
    EXPECT_EQ(s.IndexOfSource("c:\\texts\\news.kqt", false), 2);
    EXPECT_EQ(s.IndexOfSourceEx("C:\\Texts\\News.kqt", true, 1), 1);
    EXPECT_EQ(s.IndexOfSourceEx("C:\\Texts\\News.kqt", true, 0), -1);
    EXPECT_EQ(s.IndexOfSourceEx("C:\\Texts\\News.kqt", false, 7), 2);  // direction counts only when rotated

    QString path;
    // A matching source gives the path its copy would have in the temp folder, even though
    // AddSource made no copy. No match gives an empty path.
    s.GetCarriedPath("C:\\Texts\\News.kqt", true, path, 1);
    EXPECT_EQ(path, s.TempDir() + "/News.kqt");
    s.GetCarriedPath("C:\\Texts\\News.kqt", true, path, 0);
    EXPECT_TRUE(path.isEmpty());
}

TEST_F(RdfSourcesTest, IncludeSharesOneCopyPerFileName)
{
    TRdfSources s;
    const QString kqt = disk("News.kqt", "text");
    const QString bmp = disk("Pic.bmp", "BM..");

    // The return value is the source's index. A source is added only when none matches.
    EXPECT_EQ(s.IncludeSource(kqt, false), 0);
    // A rotated entry is a separate source, index 1, but uses the same copy.
    EXPECT_EQ(s.IncludeSource(kqt, true), 1);   // same copy, a second source
    EXPECT_EQ(s.IncludeSource(kqt, true), 1);
    // Rotated with direction 1 is a third source. Repeating the include returns the existing index
    // 2.
    EXPECT_EQ(s.IncludeSourceEx(kqt, true, 1), 2);
    EXPECT_EQ(s.IncludeSourceEx(kqt, true, 1), 2);
    EXPECT_EQ(s.Count(), 3);
    QString p0, p1, p2;
    s.GetCarriedPath(kqt, false, p0, 0);
    s.GetCarriedPath(kqt, true, p1, 0);
    s.GetCarriedPath(kqt, true, p2, 1);
    EXPECT_EQ(p0, s.TempDir() + "/News.kqt");
    EXPECT_EQ(p1, p0);
    EXPECT_EQ(p2, p0);
    EXPECT_EQ(readFile(p0), "text");
    // Three sources, but only one file in the folder.
    EXPECT_EQ(QDir(s.TempDir()).entryList(QDir::Files).size(), 1);

    // A rotated ".bmp" never matches: each include adds a source on the one copy.
    EXPECT_EQ(s.IncludeSource(bmp, false), 3);
    // The non-rotated .bmp matches on the repeat and returns 3.
    EXPECT_EQ(s.IncludeSource(bmp, false), 3);
    // Each rotated include adds a new source (4, then 5), yet the folder still holds just one copy
    // per file.
    EXPECT_EQ(s.IncludeSource(bmp, true), 4);
    EXPECT_EQ(s.IncludeSource(bmp, true), 5);
    EXPECT_EQ(QDir(s.TempDir()).entryList(QDir::Files).size(), 2);

    // Neither carried nor on disk.
    EXPECT_EQ(s.IncludeSource(dir.filePath("none.bmp"), false), -1);
    EXPECT_EQ(s.Count(), 6);
}

TEST_F(RdfSourcesTest, GetSourcePathCopiesInOnce)
{
    TRdfSources s;
    const QString gif = disk("anim.gif", "GIF89a");
    // A name that is neither carried nor on disk leaves the path as given and adds no source.
    QString path = "given";
    s.GetSourcePath(dir.filePath("none.gif"), false, path);
    EXPECT_EQ(path, "given");
    EXPECT_EQ(s.Count(), 0);

    // The first lookup copies the file in and adds a source.
    s.GetSourcePath(gif, false, path);
    EXPECT_EQ(path, s.TempDir() + "/anim.gif");
    EXPECT_EQ(readFile(path), "GIF89a");
    // The copy keeps the file's time, as the system's copy does.
    EXPECT_EQ(writeTime(path), writeTime(gif));
    // Carried already (a name in other case that is no file here, as an
    // older file may give it): the carried copy.
    path.clear();
    s.GetSourcePathEx(gif.toUpper(), true, path, 1);
    // The upper-case name matched the carried source, so no new source was added.
    EXPECT_EQ(s.Count(), 1);
    EXPECT_EQ(path, s.TempDir() + "/anim.gif");
}

TEST_F(RdfSourcesTest, NamesDifferingOnlyInCaseAreTwoFilesUnlessOneIsNoFileHere)
{
    // Both files exist side by side, so each is included as its own source with its own copy.
    const QString upper = disk("Logo.bmp", "red");
    const QString lower = disk("logo.bmp", "green");
    const QString other = dir.filePath("LOGO.BMP");
    // Reads the copy that GetSourcePath points to.
    const auto copyOf = [](TRdfSources &s, const QString &name) {
        QString path;
        s.GetSourcePath(name, false, path);
        return readFile(path);
    };
    TRdfSources s;
    EXPECT_EQ(s.IncludeSource(upper, false), 0);
    EXPECT_EQ(s.IncludeSource(lower, false), 1);
    EXPECT_EQ(s.IndexOfFile(lower), 1);
    EXPECT_EQ(copyOf(s, upper), "red");
    EXPECT_EQ(copyOf(s, lower), "green");

    // Read back where the files are gone: each keeps its own bytes.
    const QByteArray block = saved(s);
    // With the originals removed, the load below can rely only on the bytes in the block.
    ASSERT_TRUE(QFile::remove(upper) && QFile::remove(lower));
    TRdfSources r;
    load(r, block);
    ASSERT_EQ(r.Count(), 2);
    EXPECT_EQ(r.IndexOfSource(upper, false), 0);
    EXPECT_EQ(r.IndexOfSource(lower, false), 1);
    EXPECT_EQ(copyOf(r, upper), "red");
    EXPECT_EQ(copyOf(r, lower), "green");

    // A name in yet another case, as an older file may give it, finds the
    // first carried one while it is no file here; then it is a file of its own.
    EXPECT_EQ(r.IndexOfFile(other), 0);
    EXPECT_EQ(copyOf(r, other), "red");
    // Once LOGO.BMP exists, it no longer matches index 0. It is included as source 2 with its own
    // bytes, and upper's copy is left intact.
    disk("LOGO.BMP", "blue");
    EXPECT_EQ(r.IndexOfFile(other), -1);
    EXPECT_EQ(r.IncludeSource(other, false), 2);
    EXPECT_EQ(copyOf(r, other), "blue");
    EXPECT_EQ(copyOf(r, upper), "red");
}

TEST_F(RdfSourcesTest, NamesThatEscapeTheFolderAreRefused)
{
    // Names whose last part is "..", "." or empty get no copy path. So nothing is included, and
    // GetSourcePath leaves the path as given.
    TRdfSources s;
    QDir(dir.path()).mkdir("sub");
    for (const QString &name : {dir.path() + "/sub/..", dir.path() + "/sub/.", dir.path() + "/sub/",
                                QString("C:\\x\\.."), QString()}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(s.CopyPathOf(name).isEmpty());
        EXPECT_EQ(s.IncludeSource(name, false), -1);
        QString path = "given";
        s.GetSourcePath(name, false, path);
        EXPECT_EQ(path, "given");
    }
    EXPECT_EQ(s.Count(), 0);
    // Both separators count: the name is what follows the last of them.
    EXPECT_EQ(s.CopyPathOf("C:\\a/b\\c.bmp"), s.TempDir() + "/c.bmp");
    // Forward slashes and backslashes both count as separators, in either order.
    EXPECT_EQ(s.CopyPathOf("/a\\b/c.bmp"), s.TempDir() + "/c.bmp");

    // In a sources block, such a name fails the whole block.
    for (const QByteArray &name : {QByteArray("C:\\x\\.."), QByteArray("C:\\x\\"), QByteArray()}) {
        TRdfSources t;
        // Count 1, the bad name, copy size 1, byte 41, then a zero rotate value and a zero
        // direction byte.
        const QByteArray block = fromHex("01000000") + wordStr(name) + fromHex("01000000 41 00000000 00");
        TBoundedReader r(block);
        EXPECT_THROW(t.LoadFromStream(r), EStreamError) << name.constData();
    }
}

TEST_F(RdfSourcesTest, FailedCopyIsReported)
{
    TRdfSources s;
    const QString bmp = disk("x.bmp", "BM");
    // A folder where the copy should go: the copy cannot be made.
    ASSERT_TRUE(QDir(s.TempDir()).mkdir("x.bmp"));
    // Both calls throw, add no source, and leave the path as given.
    EXPECT_THROW(s.IncludeSource(bmp, false), Exception);
    QString path = "given";
    EXPECT_THROW(s.GetSourcePath(bmp, false, path), Exception);
    EXPECT_EQ(path, "given");
    EXPECT_EQ(s.Count(), 0);
}

// A file whose path the ANSI code page cannot hold is refused when it is taken
// in, naming the character, and nothing is copied; with the Simplified Chinese
// locale a Chinese path is carried and saved.
TEST_F(RdfSourcesTest, PathsOutsideTheCodePageAreRefusedWhenTakenIn)
{
    // Two paths that each need characters only one of the two code pages holds.
    const QString chinese = disk(QString::fromUtf8("\u56fe\u7247.bmp"), "BM");
    const QString umlaut = disk(QString::fromUtf8("b\u00e4r.bmp"), "BM");
    const struct {
        int codePage;
        QString file;
        const char *refused;  // the character named, or null when carried
    } cases[] = {
        {CodePageGbk, chinese, nullptr},
        {CodePageWindows1252, chinese, "U+56FE"},
        {CodePageGbk, umlaut, "U+00E4"},
        {CodePageWindows1252, umlaut, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString() + " in " + std::to_string(c.codePage));
        // Sets the case's code page for the checks below.
        const testsupport::CodePageScope scope(c.codePage);
        using Take = std::function<void(TRdfSources &)>;
        // All three ways of taking a file in must refuse the same path, AddSource included even
        // though it copies nothing.
        for (const Take &take : {Take([&](TRdfSources &s) { s.IncludeSource(c.file, false); }),
                                 Take([&](TRdfSources &s) { QString p; s.GetSourcePath(c.file, false, p); }),
                                 Take([&](TRdfSources &s) { s.AddSource(c.file, false); })}) {
            TRdfSources s;
            if (!c.refused) {
                take(s);
                ASSERT_EQ(s.Count(), 1);
                // AddSource leaves no copy, and saving fails when a copy is missing, so the save
                // is tried only when a copy exists.
                if (QFileInfo::exists(s.CopyPathOf(c.file))) {
                    EXPECT_NO_THROW(saved(s));
                }
                continue;
            }
            try {
                take(s);
                ADD_FAILURE() << "carried";
            } catch (const EConvertError &e) {
                // The message must name the first character that cannot be held, in U+ form.
                EXPECT_TRUE(e.Message().contains(QLatin1String(c.refused))) << e.Message().toStdString();
            }
            // A refusal leaves no source and no copy.
            EXPECT_EQ(s.Count(), 0);
            EXPECT_TRUE(QDir(s.TempDir()).isEmpty());
        }
    }
}

TEST_F(RdfSourcesTest, SourcesBlockLayoutAndRoundTrip)
{
    const QString bmp = disk("a.bmp", "ABC");
    const QString kqt = disk("t.kqt", "TEXT");
    QByteArray block;
    {
        TRdfSources s;
        s.IncludeSource(bmp, false);
        s.IncludeSourceEx(kqt, true, 1);
        block = saved(s);
        // The stored names are single-byte text, so the expectation builds them with Latin-1.
        const QByteArray b = bmp.toLatin1(), k = kqt.toLatin1();
        // The layout is a count, then for each source: the name as a WordStr, the copy's size, its
        // bytes, a 32-bit rotate value and a direction byte.
        EXPECT_EQ(block, fromHex("02000000") + wordStr(b) + fromHex("03000000 414243 00000000 00") +
                             wordStr(k) + fromHex("04000000 54455854 01000000 01"));
    }
    TRdfSources s;
    // Load replaces this stale entry instead of adding to it.
    s.AddSource("stale.bmp", false);
    load(s, block);
    // The files on disk are unchanged, so the list is not marked changed.
    EXPECT_FALSE(s.Changed);
    ASSERT_EQ(s.Count(), 2);
    EXPECT_EQ(s.Items(0)->FileName, bmp);
    EXPECT_FALSE(s.Items(0)->Rotate);
    EXPECT_EQ(s.Items(1)->FileName, kqt);
    EXPECT_TRUE(s.Items(1)->Rotate);
    EXPECT_EQ(s.Items(1)->RotateDir, 1);
    for (int i = 0; i < 2; ++i) {
        // A loaded entry has Loaded set and Sent and Used clear.
        EXPECT_TRUE(s.Items(i)->Loaded);
        EXPECT_FALSE(s.Items(i)->Sent);
        EXPECT_FALSE(s.Items(i)->Used);
    }
    EXPECT_EQ(readFile(s.TempDir() + "/a.bmp"), "ABC");
    EXPECT_EQ(readFile(s.TempDir() + "/t.kqt"), "TEXT");
    // Saving the loaded list reproduces the same block.
    EXPECT_EQ(saved(s), block);

    // Clear deletes the copies.
    s.Clear();
    EXPECT_EQ(s.Count(), 0);
    // Clear also empties the folder, not just the list.
    EXPECT_TRUE(QDir(s.TempDir()).isEmpty());
}

TEST_F(RdfSourcesTest, SourcesBlockAtEachVersionGate)
{
    // Files that do not exist here: the carried copies stand in for them.
    const QByteArray name = "C:\\Texts\\Old.kqt";
    struct Case {
        uint32_t version;
        QByteArray tail;
        bool rotate;
        uint8_t dir;
    } cases[] = {
        {0x01000000, "", false, 0},
        {0x01100000, fromHex("02000000"), true, 0},
        {0x01220000, fromHex("00000000"), false, 0},
        {0x01230000, fromHex("01000000 01"), true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        TRdfSources s;
        s.Version = c.version;
        // Count 1, the name, a copy of two bytes "KQ", then the tail for that version.
        load(s, fromHex("01000000") + wordStr(name) + fromHex("02000000 4B51") + c.tail);
        ASSERT_EQ(s.Count(), 1);
        EXPECT_EQ(s.Items(0)->FileName, QString(name));
        EXPECT_EQ(s.Items(0)->Rotate, c.rotate);
        EXPECT_EQ(s.Items(0)->RotateDir, c.dir);
        EXPECT_TRUE(s.Items(0)->Loaded);
        // An original file that no longer exists is not counted as a change.
        EXPECT_FALSE(s.Changed);
        EXPECT_EQ(readFile(s.TempDir() + "/Old.kqt"), "KQ");
    }
}

TEST_F(RdfSourcesTest, DamagedBlockFailsAndKeepsTheList)
{
    const QString bmp = disk("a.bmp", "ABCDEF");
    QByteArray block;
    {
        TRdfSources s;
        s.IncludeSource(bmp, false);
        s.IncludeSource(disk("b.gif", "GIF"), false);
        block = saved(s);
    }
    TRdfSources s;
    // s already holds keep.png before the failed loads.
    s.IncludeSource(disk("keep.png", "PNG"), false);
    for (qsizetype n = 0; n < block.size(); ++n) {
        // Every truncated prefix of the block must throw.
        TBoundedReader r(block.left(n));
        EXPECT_THROW(s.LoadFromStream(r), EStreamError) << "cut at " << n;
    }
    // A count or a size that the bytes cannot hold fails before allocating.
    for (const QByteArray &bad : {fromHex("FFFFFFFF 0000 00000000"),
                                  fromHex("01000000") + wordStr("a.bmp") + fromHex("FFFFFFF0 41 00000000 00")}) {
        // The first block claims FFFFFFFF sources. The second claims a copy of FFFFFFF0 bytes but
        // gives one.
        TBoundedReader r(bad);
        EXPECT_THROW(s.LoadFromStream(r), EStreamError);
    }
    // After every failure, the list still holds only keep.png, and its copy is intact.
    ASSERT_EQ(s.Count(), 1);
    EXPECT_TRUE(s.Items(0)->FileName.endsWith("keep.png"));
    EXPECT_EQ(readFile(s.TempDir() + "/keep.png"), "PNG");
}

TEST_F(RdfSourcesTest, FileChangedOnDiskIsMarkedAndRefreshed)
{
    const QString kqt = disk("News.kqt", "old text");
    const QString bmp = disk("Same.bmp", "same");
    QByteArray block;
    {
        TRdfSources s;
        s.IncludeSource(kqt, false);
        // Both sources share News.kqt's copy.
        s.IncludeSourceEx(kqt, true, 0);
        s.IncludeSource(bmp, false);
        block = saved(s);
    }
    for (const QByteArray &edited : {QByteArray("new text"), QByteArray("longer new text")}) {
        SCOPED_TRACE(edited.constData());
        // The edit is written after the block was saved, so the file now differs from the carried
        // bytes.
        writeFile(kqt, edited);
        TRdfSources s;
        load(s, block);
        // Load marks the list as changed but restores the carried bytes, not the edited file.
        EXPECT_TRUE(s.Changed);
        const QString copy = s.TempDir() + "/News.kqt";
        EXPECT_EQ(readFile(copy), "old text");  // the carried bytes
        // The changed entry's copy gets a write time one unit older than the file's. Same.bmp's
        // copy is not set back that way.
        EXPECT_EQ(writeTime(copy), writeTime(kqt) - 1);
        EXPECT_GT(writeTime(s.TempDir() + "/Same.bmp"), writeTime(bmp) - 1);

        // Everything is marked sent, so Refresh's clearing of Sent can be seen.
        for (int i = 0; i < s.Count(); ++i)
            s.Items(i)->Sent = true;
        // Refresh returns true when it replaced a copy. The second call finds nothing left to do.
        EXPECT_TRUE(s.Refresh());
        EXPECT_EQ(readFile(copy), edited);
        // Both sources that show the replaced copy are sent again; the other is not.
        EXPECT_FALSE(s.Items(0)->Sent);
        EXPECT_FALSE(s.Items(1)->Sent);
        EXPECT_TRUE(s.Items(2)->Sent);
        EXPECT_FALSE(s.Refresh());
    }

    // Unchanged files give no mark.
    writeFile(kqt, "old text");
    TRdfSources s;
    load(s, block);
    EXPECT_FALSE(s.Changed);
}

TEST_F(RdfSourcesTest, AChangeFoundOnLoadIsRefreshedWhereFileTimesAreCoarse)
{
    const QString bmp = disk("Logo.bmp", "old");
    QByteArray block;
    {
        TRdfSources s;
        s.IncludeSource(bmp, false);
        block = saved(s);
    }
    writeFile(bmp, "new");
    TRdfSources s;
    load(s, block);
    // The entry carries its own Changed flag.
    ASSERT_TRUE(s.Items(0)->Changed);
    // A file system that keeps whole seconds loses the one unit older: the
    // copy's time equals the file's.
    const QString copy = s.TempDir() + "/Logo.bmp";
    // The copy's time now equals the file's, so Refresh must act on the Changed flag set at load,
    // not on the times.
    SetFileWriteTime(copy, writeTime(bmp));
    s.Items(0)->Sent = true;
    EXPECT_TRUE(s.Refresh());
    EXPECT_EQ(readFile(copy), "new");
    EXPECT_FALSE(s.Items(0)->Sent);
    // Refresh clears the entry's Changed flag.
    EXPECT_FALSE(s.Items(0)->Changed);
    EXPECT_FALSE(s.Refresh());
}

TEST_F(RdfSourcesTest, RefreshCopiesMissingCopiesButNotMissingFiles)
{
    TRdfSources s;
    const QString bmp = disk("a.bmp", "A");
    s.IncludeSource(bmp, false);
    // gone.bmp is listed, but it is neither on disk nor copied.
    s.AddSource(dir.filePath("gone.bmp"), false);
    // Nothing has changed and no copy is missing, so Refresh does nothing.
    EXPECT_FALSE(s.Refresh());
    // Deleting the copy makes Refresh copy it again from the file on disk.
    QFile::remove(s.TempDir() + "/a.bmp");
    s.Items(0)->Sent = true;
    EXPECT_TRUE(s.Refresh());
    EXPECT_EQ(readFile(s.TempDir() + "/a.bmp"), "A");
    EXPECT_FALSE(s.Items(0)->Sent);
    // A missing original yields no copy.
    EXPECT_FALSE(QFileInfo::exists(s.TempDir() + "/gone.bmp"));
}

TEST_F(RdfSourcesTest, LoadRestoresManyCopiesAndReportsAFailedOne)
{
    QByteArray block;
    const int n = 24;
    {
        TRdfSources s;
        for (int i = 0; i < n; ++i)
            s.IncludeSource(disk(QString("f%1.bmp").arg(i), QByteArray(100 + i, char('a' + i % 26))), false);
        block = saved(s);
    }
    {
        TRdfSources s;
        load(s, block);
        ASSERT_EQ(s.Count(), n);
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(s.Items(i)->Loaded);
            EXPECT_EQ(readFile(s.TempDir() + QString("/f%1.bmp").arg(i)), QByteArray(100 + i, char('a' + i % 26)));
        }
    }
    // A copy that cannot be written is reported after every other load ended.
    TRdfSources s;
    // A folder named f3.bmp blocks that one copy.
    ASSERT_TRUE(QDir(s.TempDir()).mkdir("f3.bmp"));
    TBoundedReader r(block);
    // The load throws only after every entry has been restored: all 24 are listed and Loaded, and
    // later copies such as f4 are written.
    EXPECT_THROW(s.LoadFromStream(r), Exception);
    ASSERT_EQ(s.Count(), n);
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(s.Items(i)->Loaded);
    // f4 holds 100+4 bytes of 'a'+4.
    EXPECT_EQ(readFile(s.TempDir() + "/f4.bmp"), QByteArray(104, 'e'));
}

TEST_F(RdfSourcesTest, SaveFailsWhenACopyIsMissing)
{
    TRdfSources s;
    // No copy exists for this name, so saving throws EStreamError.
    s.AddSource("C:\\nowhere\\a.bmp", false);
    TStreamWriter w;
    EXPECT_THROW(s.SaveToStream(w), EStreamError);
}

TEST_F(RdfSourcesTest, FilesWithOneNameInSeveralFoldersKeepTheirOwnCopies)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath("a") && QDir(dir.path()).mkpath("b") && QDir(dir.path()).mkpath("c"));
    // Names stored on a system that ignores case: "Logo.BMP" is one more logo.bmp.
    const QStringList names = {disk("a/logo.bmp", "AAA"), disk("b/logo.bmp", "BBBB"), disk("c/Logo.BMP", "C")};
    const QList<QByteArray> bytes = {"AAA", "BBBB", "C"};
    using Take = std::function<void(TRdfSources &, const QString &)>;
    const Take include = [](TRdfSources &s, const QString &name) { s.IncludeSource(name, false); };
    // This path is taken when a file is looked up instead of included.
    const Take getPath = [](TRdfSources &s, const QString &name) {
        QString path;
        s.GetSourcePath(name, false, path);
        EXPECT_FALSE(path.isEmpty());
    };
    // Looks up the carried copy path for each name.
    const auto copies = [&](const TRdfSources &s) {
        QStringList paths;
        for (const QString &name : names) {
            QString path;
            s.GetCarriedPath(name, false, path, 0);
            paths.append(path);
        }
        return paths;
    };
    for (const Take &take : {include, getPath}) {
        QByteArray block;
        {
            TRdfSources s;
            for (const QString &name : names)
                take(s, name);
            // The name is already carried, so the count stays at 3.
            take(s, names[0]);  // carried already: no further source
            ASSERT_EQ(s.Count(), 3);
            const QStringList paths = copies(s);
            EXPECT_EQ(paths[0], s.TempDir() + "/logo.bmp");  // the first keeps its plain name
            for (int i = 0; i < 3; ++i) {
                // Each copy sits in the temp folder, keeps the .bmp extension, holds its own
                // file's bytes, and differs from every earlier copy even when case is ignored.
                EXPECT_EQ(QFileInfo(paths[i]).absolutePath(), s.TempDir());
                EXPECT_TRUE(paths[i].endsWith(".bmp", Qt::CaseInsensitive)) << paths[i].toStdString();
                EXPECT_EQ(readFile(paths[i]), bytes[i]);
                for (int j = 0; j < i; ++j)
                    EXPECT_NE(paths[i].compare(paths[j], Qt::CaseInsensitive), 0);
            }
            block = saved(s);
            // The stored names stay the paths on disk, each with its own bytes.
            EXPECT_EQ(block, fromHex("03000000") + wordStr(names[0].toLatin1()) + fromHex("03000000 414141 00000000 00") +
                                 wordStr(names[1].toLatin1()) + fromHex("04000000 42424242 00000000 00") +
                                 wordStr(names[2].toLatin1()) + fromHex("01000000 43 00000000 00"));
        }
        TRdfSources s;
        load(s, block);
        const QStringList paths = copies(s);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(readFile(paths[i]), bytes[i]);
        EXPECT_EQ(saved(s), block);

        // A refresh replaces only the copy of the file that changed.
        writeFile(names[1], "NEWB");
        // The file's time is pushed 10000000 units past its copy's, so Refresh sees only
        // b/logo.bmp as changed.
        SetFileWriteTime(names[1], writeTime(paths[1]) + 10000000);
        for (int i = 0; i < 3; ++i)
            s.Items(i)->Sent = true;
        EXPECT_TRUE(s.Refresh());
        EXPECT_EQ(readFile(paths[0]), "AAA");
        EXPECT_EQ(readFile(paths[1]), "NEWB");
        EXPECT_EQ(readFile(paths[2]), "C");
        EXPECT_TRUE(s.Items(0)->Sent);
        EXPECT_FALSE(s.Items(1)->Sent);
        EXPECT_TRUE(s.Items(2)->Sent);
        // The original bytes are restored, since the next pass expects "BBBB" in its block.
        writeFile(names[1], "BBBB");

        // Clear empties the folder before the next pass builds a new list.
        s.Clear();
        EXPECT_TRUE(QDir(s.TempDir()).isEmpty());
    }
}
