// The sign file jobs against the simulated sign's file store, on the letter
// protocol (versions 1 and 2) and the packet protocol (version 3), in virtual
// time. Listing bytes are written out from the listing layouts.
#include "foundation/common.h"
#include "foundation/kqfile.h"
#include "foundation/kqstream.h"
#include "maintenance/filejobs.h"
#include "maintenance/instos.h"
#include "platform/clock.h"
#include "signlink/comm.h"
#include "signlink/requests.h"
#include "tests/maintenance/installtest.h"
#include "tests/support/sim/memlink.h"
#include "tests/support/sim/simrequests.h"
#include "tests/support/sim/simsettings.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using installtest::messageOf;
using sim::TRequestFault;
using sim::TSimMemoryLink;
using sim::TSimRequestServer;
using sim::TSimSign;

namespace {

// Packs v as 4 bytes, low byte first, the byte order of the listing layouts.
QByteArray u32(uint32_t v)
{
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    return QByteArray(b, 4);
}

QByteArray pattern(int size, int seed = 7)
{
    // Deterministic content; the i / 251 term makes bytes 256 apart differ, so a block read or
    // written at the wrong offset does not match by chance.
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * seed + i / 251) & 0xFF);
    return b;
}

// A directory entry: name, attribute, the packed time of 2007-03-05 14:30:59,
// first cluster, size, CRC, then 4 spare bytes.
QByteArray entry(const QByteArray &name, uint32_t size, uint8_t attr = 0)
{
    // The name field is 12 bytes: shorter names are padded with NULs and longer ones cut.
    QByteArray e = name.leftJustified(12, '\0', true);
    e += char(attr);
    // second 59, minute 30, hour 14, day 5, month 3, year 2007, bit by bit.
    const uint64_t packed = 59ull | 30ull << 6 | 14ull << 12 | 5ull << 17 | 3ull << 22 | 2007ull << 26;
    for (int i = 0; i < 5; ++i)
        e += char(packed >> (8 * i));
    // Two zero bytes of first cluster, the size, a zero CRC and four spare zeros bring the entry
    // to 32 bytes: 12 + 1 + 5 + 2 + 4 + 4 + 4.
    e += QByteArray(2, '\0') + u32(size) + u32(0) + u32(0);
    return e;
}

// The sign and a link to it at one version, in memory.
struct FileRig {
    // Members are built in declaration order: server and link take the sign and requests takes the
    // link, so sign must stay declared first and requests after link. Both activity callbacks
    // append to one list, which the tests search for progress texts.
    explicit FileRig(int version) : sign(version), server(sign), link(sign), requests(link)
    {
        // The simulation's protocol is a global setting, so each rig sets it again for its own
        // version.
        sim::setProtocol(version);
        link.Open(true);
        context.Link = &link;
        context.OnActivity = [this](const QString &text, int64_t) { activities << text; };
        requests.OnActivity = [this](const QString &text) { activities << text; };
    }
    QString local(const QString &name) const { return QDir(dir.path()).filePath(name); }
    // Writes a local file under src in the temporary folder, creating the folder as needed, and
    // returns its path for an upload.
    QString source(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("src/") + name);
        QDir().mkpath(QFileInfo(path).path());
        testsupport::writeFile(path, bytes);
        return path;
    }
    QByteArray stored(const QByteArray &name) const
    {
        // An absent file yields <missing>, so a comparison with expected bytes fails with readable
        // output instead of throwing.
        auto it = server.Files.find(name);
        return it == server.Files.end() ? QByteArray("<missing>") : it->second.Data;
    }
    // Byte 12 of the stored header is the attribute, right after the 12-byte name as in entry;
    // at() throws if the file is not stored.
    uint8_t attrOf(const QByteArray &name) const { return uint8_t(server.Files.at(name).Header[12]); }

    TSimSign sign;
    TSimRequestServer server;
    TSimMemoryLink link;
    TSignRequests requests;
    TInstallContext context;
    QStringList activities;
    QTemporaryDir dir;
};

class FileJobs : public ::testing::TestWithParam<int> {
protected:
    // HalfDuplexMode is a global switch, set before each test.
    void SetUp() override { HalfDuplexMode = true; }
    bool packet() const { return GetParam() >= 3; }
    // The tests run in virtual time on clock, held by TScopedClock while the fixture lives.
    TVirtualClock clock;
    TScopedClock scoped{clock};
};

// FileJobs tests run for versions 1 to 3; the two subclasses below split off letter protocol tests
// (1 and 2) and packet protocol tests (3).
INSTANTIATE_TEST_SUITE_P(Versions, FileJobs, ::testing::Values(1, 2, 3));

class LetterFileJobs : public FileJobs {};
INSTANTIATE_TEST_SUITE_P(Versions, LetterFileJobs, ::testing::Values(1, 2));

class PacketFileJobs : public FileJobs {};
INSTANTIATE_TEST_SUITE_P(Versions, PacketFileJobs, ::testing::Values(3));

}  // namespace

// ---- Upload and download ---------------------------------------------------------------

TEST_P(FileJobs, UploadsAndDownloadsKeepEveryByte)
{
    FileRig rig(GetParam());
    const QStringList names = {"empty.bin", "Block.DAT", "over.bin"};
    // An empty file and sizes on either side of 512 bytes, the last with a different seed.
    const QList<QByteArray> contents = {QByteArray(), pattern(512), pattern(513, 11)};
    QStringList paths;
    for (int i = 0; i < names.size(); ++i)
        paths << rig.source(names[i], contents[i]);

    UploadFiles(rig.context, rig.requests, paths);
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        // The name goes as it stands, capitals included.
        EXPECT_EQ(rig.stored(names[i].toLatin1()), contents[i]);
        // Uploads made with attribute 0 and no .SYS ending keep attribute 0.
        EXPECT_EQ(rig.attrOf(names[i].toLatin1()), 0);
    }
    EXPECT_TRUE(rig.activities.contains(QStringLiteral("Transfering Block.DAT...")));
    // The server saw no checksum mismatch during the uploads.
    EXPECT_EQ(rig.server.CrcMismatches, 0);

    const QString target = rig.local(QStringLiteral("out"));
    QDir().mkpath(target);
    // Reading back into a new folder must return each file byte for byte, the empty one included.
    DownloadFiles(rig.context, rig.requests, names, target);
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(testsupport::readFile(QDir(target).filePath(names[i])), contents[i]) << names[i].toStdString();
    EXPECT_TRUE(rig.activities.contains(QStringLiteral("Reading over.bin...")));
}

TEST_P(FileJobs, SystemFilesGetAttribute32WhateverTheCase)
{
    FileRig rig(GetParam());
    // Names ending in .SYS in any case are stored with attribute 32 even when 0 is asked; other
    // files keep the attribute given, and a non-empty second name replaces the local file name on
    // the sign.
    UploadFile(rig.context, rig.requests, rig.source(QStringLiteral("KQOS.SYS"), "os"), QString(), 0);
    UploadFile(rig.context, rig.requests, rig.source(QStringLiteral("a.Sys"), "os"), QString(), 0);
    UploadFile(rig.context, rig.requests, rig.source(QStringLiteral("b.bin"), "x"), QStringLiteral("named.bin"), 5);
    EXPECT_EQ(rig.attrOf("KQOS.SYS"), 32);
    EXPECT_EQ(rig.attrOf("a.Sys"), 32);
    EXPECT_EQ(rig.attrOf("named.bin"), 5);
}

TEST_P(FileJobs, NamesThatCannotBeSignNamesAreRefusedBeforeAnythingIsSent)
{
    FileRig rig(GetParam());
    // A hostile name from the sign must not leave the chosen folder.
    rig.server.Store("../.profile", "evil");
    const QString target = rig.local(QStringLiteral("out"));
    QDir().mkpath(target);
    // fourteen.chars has 14 characters, more than the 12-byte name field, and a b.txt holds a
    // blank.
    const QString fourteen = rig.source(QStringLiteral("fourteen.chars"), "x");
    const QString blank = rig.source(QStringLiteral("a b.txt"), "x");

    EXPECT_TRUE(messageOf([&] { DownloadFiles(rig.context, rig.requests, {"../.profile"}, target); })
                    .contains(QStringLiteral("can not be used as a sign file name")));
    EXPECT_TRUE(messageOf([&] { UploadFiles(rig.context, rig.requests, {fourteen}); })
                    .contains(QStringLiteral("fourteen.chars")));
    EXPECT_NE(messageOf([&] { UploadFiles(rig.context, rig.requests, {blank}); }), "<no failure>");
    EXPECT_NE(messageOf([&] { RenameFile(rig.context, rig.requests, "../.profile", "x"); }), "<no failure>");
    EXPECT_NE(messageOf([&] { RemoveFiles(rig.context, rig.requests, {"ok.txt", "a/b"}); }), "<no failure>");
    // Every refusal happens locally: the server saw no request, and nothing was written beside or
    // inside the target folder.
    EXPECT_TRUE(rig.server.Requests.isEmpty());
    EXPECT_FALSE(QFile::exists(rig.local(QStringLiteral(".profile"))));
    EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 0);
}

TEST_P(FileJobs, FailedReadsLeaveNoLocalFile)
{
    struct Case {
        const char *name;
        TRequestFault fault;
        char letter;
    };
    // A block that fails, one longer than asked and one of 0 bytes: each ends
    // the read at once; nothing past the asked bytes is kept.
    const Case cases[] = {{"bad block status", TRequestFault::BadStatus, 'G'},
                          {"longer than asked", TRequestFault::LongBlock, 0},
                          {"empty block", TRequestFault::EmptyBlock, 0},
                          {"short entry", TRequestFault::ShortEntry, 0},
                          {"huge size", TRequestFault::HugeSize, 0}};
    for (const Case &c : cases) {
        // Block faults are only injected on the packet protocol; short entries and huge sizes
        // apply to both.
        if (!packet() && c.fault != TRequestFault::ShortEntry && c.fault != TRequestFault::HugeSize)
            continue;  // block faults belong to the packet protocol
        SCOPED_TRACE(c.name);
        FileRig rig(GetParam());
        rig.server.Store("data.bin", pattern(1500));
        // A local file of the same name exists beforehand and must still hold old after the failed
        // read.
        testsupport::writeFile(rig.local(QStringLiteral("data.bin")), "old");
        rig.server.AddFault(c.fault, 1, c.letter);
        EXPECT_NE(messageOf([&] { DownloadFiles(rig.context, rig.requests, {"data.bin"}, rig.dir.path()); }),
                  "<no failure>");
        EXPECT_EQ(testsupport::readFile(rig.local(QStringLiteral("data.bin"))), "old");
    }
}

TEST_P(LetterFileJobs, AFileNotOnTheSignIsReportedAndTheOthersStillArrive)
{
    FileRig rig(GetParam());
    rig.server.Store("a.txt", "alpha");
    rig.server.Store("c.txt", "gamma");
    rig.server.Store("empty.txt", "");
    testsupport::writeFile(rig.local(QStringLiteral("b.txt")), "mine");
    // On the letter protocol a missing file does not stop the others: a.txt, c.txt and the empty
    // file arrive, the existing local b.txt is left as it was, and the missing name is reported
    // afterwards.
    EXPECT_EQ(messageOf([&] {
                  DownloadFiles(rig.context, rig.requests, {"a.txt", "b.txt", "c.txt", "empty.txt"}, rig.dir.path());
              }),
              QStringLiteral("Not on the sign: b.txt"));
    EXPECT_EQ(testsupport::readFile(rig.local(QStringLiteral("a.txt"))), "alpha");
    EXPECT_EQ(testsupport::readFile(rig.local(QStringLiteral("b.txt"))), "mine");
    EXPECT_EQ(testsupport::readFile(rig.local(QStringLiteral("c.txt"))), "gamma");
    EXPECT_TRUE(QFile::exists(rig.local(QStringLiteral("empty.txt"))));
}

TEST_P(PacketFileJobs, AFileNotOnTheSignFailsTheRead)
{
    FileRig rig(GetParam());
    // On the packet protocol the missing file fails the read with the sign's open error, and no
    // local file is made.
    EXPECT_EQ(messageOf([&] { DownloadFiles(rig.context, rig.requests, {"b.txt"}, rig.dir.path()); }),
              QStringLiteral("b.txt: Failed to open file."));
    EXPECT_FALSE(QFile::exists(rig.local(QStringLiteral("b.txt"))));
}

TEST_P(FileJobs, AWriteTheSignRefusesFails)
{
    FileRig rig(GetParam());
    // The refusal status differs by protocol, and so does the message naming the file; the file
    // must not be stored.
    rig.server.AddFault(TRequestFault::BadStatus, 1, packet() ? 'H' : '3');
    EXPECT_EQ(messageOf([&] { UploadFiles(rig.context, rig.requests, {rig.source("x.bin", pattern(600))}); }),
              packet() ? QStringLiteral("x.bin: Fail to write file.") : QStringLiteral("x.bin: Writing disk failed."));
    EXPECT_EQ(rig.server.Files.count("x.bin"), 0u);
}

// The sign's disk as the listing tells it: "Total ... bytes (... bytes free)".
std::string diskText(FileRig &rig)
{
    // The letter protocol hands the totals text over in a listing row; the packet protocol shows
    // no rows, so the same words are built from DiskTotal and DiskFree.
    QString total;
    const TSignDirectory dir = ListDirectory(rig.context, rig.requests, [&](const TListingRow &r) {
        if (!r.Total.isEmpty())
            total = r.Total;
    });
    if (total.isEmpty())
        total = QStringLiteral("Total %1 bytes (%2 bytes free)").arg(dir.DiskTotal).arg(dir.DiskFree);
    return total.toStdString();
}

TEST_P(FileJobs, AFullDiskRefusesWhatDoesNotFitAndNeverReportsMoreRoom)
{
    FileRig rig(GetParam());
    const uint32_t disk = rig.server.DiskTotal;
    // The store is filled to all but 100 bytes: a 200-byte file is refused and nothing of it kept,
    // a 50-byte file fits, leaving 100 - 50 = 50 free.
    rig.server.Store("fill.bin", pattern(int(disk) - 100));
    EXPECT_EQ(messageOf([&] { UploadFiles(rig.context, rig.requests, {rig.source("big.bin", pattern(200))}); }).toStdString(),
              packet() ? "big.bin: Fail to create file." : "big.bin: Writing disk failed.");
    EXPECT_EQ(rig.server.Files.count("big.bin"), 0u);
    EXPECT_EQ(messageOf([&] { UploadFiles(rig.context, rig.requests, {rig.source("small.bin", pattern(50))}); }).toStdString(),
              "<no failure>");
    EXPECT_EQ(rig.stored("small.bin"), pattern(50));
    EXPECT_EQ(diskText(rig), QStringLiteral("Total %1 bytes (50 bytes free)").arg(disk).toStdString());

    // A store that already holds more than the disk (files put there by
    // hand) has no room left, never a wrapped-around figure.
    rig.server.Store("more.bin", pattern(1000));
    // After more.bin the stored bytes exceed the disk total, and free space must read 0.
    EXPECT_EQ(diskText(rig), QStringLiteral("Total %1 bytes (0 bytes free)").arg(disk).toStdString());
}

// ---- Rename and remove ----------------------------------------------------------------

TEST_P(FileJobs, RenameReportsWhatTheSignSaid)
{
    FileRig rig(GetParam());
    rig.server.Store("old.txt", "data");
    rig.server.Store("taken.txt", "other");
    // A rename returns 0 on success and moves the data to the new name.
    EXPECT_EQ(RenameFile(rig.context, rig.requests, "old.txt", "new.txt"), 0);
    EXPECT_EQ(rig.stored("new.txt"), "data");
    EXPECT_EQ(rig.server.Files.count("old.txt"), 0u);
    EXPECT_TRUE(rig.activities.contains(QStringLiteral("Renaming old.txt to new.txt")));

    // Refused by the sign: -1 on the letter protocol, the sign's code on the packet protocol.
    EXPECT_NE(RenameFile(rig.context, rig.requests, "new.txt", "taken.txt"), 0);
    // The refused rename leaves taken.txt with its own data.
    EXPECT_EQ(rig.stored("taken.txt"), "other");
    if (packet()) {
        // On the packet protocol the rename goes as one text command with both names.
        EXPECT_EQ(rig.server.Commands.last(), "rename new.txt taken.txt");
        // With the server's ErrorBytes at 3 the sign's code cannot be fetched, and RenameFile
        // throws this message instead of returning a code.
        rig.server.ErrorBytes = 3;
        EXPECT_EQ(messageOf([&] { RenameFile(rig.context, rig.requests, "new.txt", "n.txt"); }),
                  QStringLiteral("failed to get last error code."));
    } else {
        rig.server.AddFault(TRequestFault::BadStatus, 1, '5');
        // A bad status letter on the letter protocol gives -1 and the file keeps its name.
        EXPECT_EQ(RenameFile(rig.context, rig.requests, "new.txt", "n2.txt"), -1);
        EXPECT_EQ(rig.stored("new.txt"), "data");
    }
}

TEST_P(FileJobs, RemoveTakesEveryNamedFile)
{
    FileRig rig(GetParam());
    for (const char *name : {"a.txt", "b.txt", "c.txt", "keep.txt"})
        rig.server.Store(name, "x");
    RemoveFiles(rig.context, rig.requests, {"a.txt", "b.txt", "c.txt"});
    EXPECT_EQ(rig.server.Files.size(), 1u);
    EXPECT_EQ(rig.server.Files.count("keep.txt"), 1u);
    EXPECT_TRUE(rig.activities.contains(QStringLiteral("Removing files...")));
    if (packet()) {
        // One command, every name followed by a blank.
        EXPECT_EQ(rig.server.Commands, QList<QByteArray>{"remove a.txt b.txt c.txt "});
    } else {
        // The letter protocol sends one request letter 4 for each file, three here.
        EXPECT_EQ(rig.server.Requests, "444");
    }
}

// ---- Listing --------------------------------------------------------------------------

TEST_P(LetterFileJobs, ListingRowsArriveOneByOneThenTheTotals)
{
    // Entry sizes of 20 to 40 bytes check that each row is read at the length the sign reports.
    for (int length : {20, 28, 32, 40}) {
        SCOPED_TRACE(length);
        FileRig rig(GetParam());
        rig.server.ListEntrySize = length;
        rig.server.DiskTotal = 4000000;
        rig.server.Store("big.bin", pattern(1234567));
        rig.server.Store("small.txt", "abc");
        QList<TListingRow> rows;
        const TSignDirectory dir = ListDirectory(rig.context, rig.requests, [&](const TListingRow &r) { rows << r; });
        // On the letter protocol rows reach the callback one by one and the returned directory
        // stays empty; the requests sent are 0, 1 and @.
        EXPECT_TRUE(dir.Files.isEmpty());
        EXPECT_EQ(rig.server.Requests, "01@");
        ASSERT_EQ(rows.size(), 3);
        EXPECT_EQ(rows[0].Name, "big.bin");
        EXPECT_EQ(rows[1].Name, "small.txt");
        // A 20-byte entry holds no size.
        EXPECT_EQ(rows[0].Size, length >= 24 ? QStringLiteral("1,234,567") : QStringLiteral("0"));
        EXPECT_EQ(rows[1].Size, length >= 24 ? QStringLiteral("3") : QStringLiteral("0"));
        EXPECT_TRUE(rows[0].Total.isEmpty());
        // Free space is the total less the stored bytes: 4000000 - 1234567 - 3 = 2765430.
        EXPECT_EQ(rows[2].Total, QStringLiteral("Total 4000000 bytes (2765430 bytes free)"));
        EXPECT_TRUE(rig.activities.contains(QStringLiteral("Reading directory...")));
    }
}

TEST(Listing, RowTextsOfBothProtocols)
{
    TBoundedReader reader(entry("big.bin", 1234567, 32));
    const TKQDirEntry e = TKQDirEntry::Read(reader, 32);
    // The letter row shows the time to the minute and groups the size with commas; the packet row
    // below shows seconds and plain digits.
    const TListingRow letter = LetterListingRow(e);
    EXPECT_EQ(letter.Name, "big.bin");
    EXPECT_EQ(letter.Time, "2007.3.5 14:30");
    EXPECT_EQ(letter.Size, "1,234,567");
    TKQFile f;
    e.ToFile(f);
    const TListingRow packet = DirectoryRow(f);
    EXPECT_EQ(packet.Time, "2007.3.5 14:30:59");
    EXPECT_EQ(packet.Size, "1234567");
}

TEST(Listing, RootListingIsReadWithinItsBytes)
{
    // The header starts with its own length, counting the bytes after that field: count, entry
    // length, disk total and free make 16.
    const QByteArray header16 = u32(16) + u32(2) + u32(32) + u32(5000) + u32(1000);
    const QByteArray two = entry("a.txt", 10) + entry("b.txt", 1234567, 32);

    TSignDirectory d = ParseRootListing(header16 + two);
    ASSERT_EQ(d.Files.size(), 2);
    EXPECT_EQ(d.Files[1].Name, "b.txt");
    EXPECT_EQ(d.Files[1].Size, 1234567u);
    EXPECT_EQ(d.Files[1].Attr, 32);
    EXPECT_EQ(d.Files[1].Time.Year(), 2007u);
    EXPECT_EQ(d.DiskTotal, 5000u);
    EXPECT_EQ(d.DiskFree, 1000u);

    // An 8-byte header: count and length only.
    d = ParseRootListing(u32(8) + u32(1) + u32(32) + entry("a.txt", 10));
    // With 8 header bytes there are no disk figures, and both read as 0.
    EXPECT_EQ(d.Files.size(), 1);
    EXPECT_EQ(d.DiskTotal, 0u);
    EXPECT_EQ(d.DiskFree, 0u);

    // A longer header is skipped; entries of 24 bytes have no CRC, of 40 bytes extra.
    d = ParseRootListing(u32(20) + u32(2) + u32(24) + u32(7) + u32(3) + u32(99) + entry("a.txt", 10).left(24) +
                         entry("b.txt", 11).left(24));
    // The 20-byte header's fifth field, 99, is skipped; 24-byte entries end after the size, and
    // 40-byte entries carry 8 more bytes that are passed over.
    ASSERT_EQ(d.Files.size(), 2);
    EXPECT_EQ(d.Files[1].Size, 11u);
    EXPECT_EQ(d.DiskTotal, 7u);
    d = ParseRootListing(u32(16) + u32(2) + u32(40) + u32(0) + u32(0) + entry("a.txt", 10) + QByteArray(8, 'x') +
                         entry("b.txt", 12) + QByteArray(8, 'y'));
    ASSERT_EQ(d.Files.size(), 2);
    EXPECT_EQ(d.Files[1].Name, "b.txt");
    EXPECT_EQ(d.Files[1].Size, 12u);

    // Counts and lengths beyond the bytes, and entries of no length, are damage.
    const QByteArray damaged[] = {
        u32(16) + u32(3) + u32(32) + u32(0) + u32(0) + two,            // a third entry missing
        u32(16) + u32(0xFFFFFFFF) + u32(0) + u32(0) + u32(0),         // a count of empty entries
        u32(0xFFFFFF00) + u32(1),                                      // a header beyond the data
        u32(16) + u32(2) + u32(0x80000000) + u32(0) + u32(0) + two,   // a huge entry length
        QByteArray(3, '\0'),                                           // not even a header length
    };
    // Each damaged listing raises the same message rather than reading past the bytes or looping
    // over a huge count.
    for (const QByteArray &bytes : damaged)
        EXPECT_EQ(messageOf([&] { ParseRootListing(bytes); }), QStringLiteral("The sign's directory listing is damaged."));
    // Nothing at all listed is no damage.
    EXPECT_TRUE(ParseRootListing(u32(16) + QByteArray(16, '\0')).Files.isEmpty());
}

TEST_P(PacketFileJobs, ListingReadsRootAndShowsNoRowsOnTheWay)
{
    FileRig rig(GetParam());
    rig.server.DiskTotal = 2000000;
    rig.server.Store("big.bin", pattern(1234567));
    rig.server.Store("../.profile", "evil");
    int shown = 0;
    // The packet listing comes back whole from the root, so the row callback is never called.
    const TSignDirectory dir = ListDirectory(rig.context, rig.requests, [&](const TListingRow &) { ++shown; });
    EXPECT_EQ(shown, 0);
    ASSERT_EQ(dir.Files.size(), 2);
    // A hostile name is listed as it is; it is refused where it would be used.
    EXPECT_EQ(dir.Files[0].Name, "../.profile");
    EXPECT_EQ(dir.Files[1].Size, 1234567u);
    EXPECT_EQ(dir.DiskTotal, 2000000u);
    // Free space is the total less both files: 1234567 bytes and the 4 bytes of evil.
    EXPECT_EQ(dir.DiskFree, 2000000u - 1234567u - 4u);
    EXPECT_TRUE(rig.activities.contains(QStringLiteral("Reading directory...")));
}

// ---- Font list ------------------------------------------------------------------------

TEST_P(FileJobs, FontListGoesWithCrLfLinesAndAttribute32)
{
    FileRig rig(GetParam());
    // The names go one per line, each ended by CR LF, into fonts.lst, stored with attribute 32.
    SendFontList(rig.context, rig.requests, {"ARIAL12", "SYS8"}, rig.dir.path());
    EXPECT_EQ(rig.stored("fonts.lst"), "ARIAL12\r\nSYS8\r\n");
    EXPECT_EQ(rig.attrOf("fonts.lst"), 32);
    EXPECT_TRUE(rig.activities.contains(QStringLiteral("Transfering fonts.lst...")));
    EXPECT_TRUE(rig.activities.contains(QStringLiteral("sending file fonts.lst...")));
}
