/*
 * Exercises the bounded little-endian reader and the stream writer with byte-exact expectations. A
 * writer's Data feeds a reader directly for round trips, and Sub carves child readers out of a
 * parent's range. Every failing read, skip or seek must throw EStreamError with "End of file." and
 * leave the position unchanged. ReadFile is checked for its inclusive size cap, early stopping
 * through a prefix callback, files that report no size, and reserving only the file's real size.
 */
#include "foundation/kqstream.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <vector>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <limits>

using testsupport::fromHex;

TEST(KqStream, WriterIsLittleEndian)
{
    TStreamWriter w;
    w.WriteU8(0x01);
    w.WriteI8(-2);
    w.WriteU16(0x0302);
    w.WriteI16(-2);
    w.WriteU32(0x07060504);
    w.WriteI32(-2);
    w.WriteU64(0x0F0E0D0C0B0A0908ULL);
    w.WriteFloat(1.0f);
    w.WriteDouble(-2.0);
    // IEEE 754 values land low byte first: 1.0f is 0x3F800000, so 00 00 80 3F, and -2.0 is
    // 0xC000000000000000, so C0 comes last.
    EXPECT_EQ(w.Data(), fromHex("01 FE 02 03 FE FF 04 05 06 07 FE FF FF FF 08 09 0A 0B 0C 0D 0E 0F"
                                "00 00 80 3F 00 00 00 00 00 00 00 C0"));
}

TEST(KqStream, ReaderReadsWhatWriterWrote)
{
    TStreamWriter w;
    w.WriteU8(200);
    w.WriteI8(-100);
    w.WriteU16(60000);
    w.WriteI16(-30000);
    w.WriteU32(4000000000u);
    w.WriteI32(std::numeric_limits<int32_t>::min());
    w.WriteU64(std::numeric_limits<uint64_t>::max() - 1);
    w.WriteI64(std::numeric_limits<int64_t>::min());
    w.WriteFloat(3.5f);
    w.WriteDouble(std::nan(""));
    w.WriteBytes("xyz");

    TBoundedReader r(w.Data());
    EXPECT_EQ(r.ReadU8(), 200);
    EXPECT_EQ(r.ReadI8(), -100);
    EXPECT_EQ(r.ReadU16(), 60000);
    EXPECT_EQ(r.ReadI16(), -30000);
    EXPECT_EQ(r.ReadU32(), 4000000000u);
    EXPECT_EQ(r.ReadI32(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(r.ReadU64(), std::numeric_limits<uint64_t>::max() - 1);
    EXPECT_EQ(r.ReadI64(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(r.ReadFloat(), 3.5f);
    // NaN never compares equal to itself, so the value is checked with isnan instead of EXPECT_EQ.
    EXPECT_TRUE(std::isnan(r.ReadDouble()));
    // Peek returns the next byte without advancing, and -1 once the reader is at its end.
    EXPECT_EQ(r.Peek(), 'x');
    EXPECT_EQ(r.ReadBytes(3), "xyz");
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(r.Peek(), -1);
}

TEST(KqStream, ReadPastEndThrowsAndKeepsPosition)
{
    const struct {
        const char *name;
        void (*read)(TBoundedReader &);
    } cases[] = {
        {"u16", [](TBoundedReader &r) { r.ReadU16(); }},
        {"u32", [](TBoundedReader &r) { r.ReadU32(); }},
        {"u64", [](TBoundedReader &r) { r.ReadU64(); }},
        {"double", [](TBoundedReader &r) { r.ReadDouble(); }},
        {"bytes 2", [](TBoundedReader &r) { r.ReadBytes(2); }},
        {"bytes -1", [](TBoundedReader &r) { r.ReadBytes(-1); }},
        {"skip 2", [](TBoundedReader &r) { r.Skip(2); }},
        {"skip -1", [](TBoundedReader &r) { r.Skip(-1); }},
        {"sub 2", [](TBoundedReader &r) { r.Sub(2); }},
        {"seek -1", [](TBoundedReader &r) { r.Seek(-1); }},
        {"seek 3", [](TBoundedReader &r) { r.Seek(3); }},
    };
    for (const auto &c : cases) {
        // A fresh reader per case with one byte consumed leaves exactly one byte, so any read of
        // two or more bytes, and any negative count or seek, must fail.
        TBoundedReader r(fromHex("AA BB"));
        r.ReadU8();
        try {
            c.read(r);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const EStreamError &e) {
            EXPECT_EQ(e.Message(), "End of file.") << c.name;
        }
        // Position 1 after the throw shows that a failed read consumes nothing, not even a partial
        // value.
        EXPECT_EQ(r.Position(), 1) << c.name;
    }
}

TEST(KqStream, ReadCountRefusesCountsTheBytesCannotHold)
{
    TBoundedReader ok(fromHex("02 00 00 00 11 22 33 44 55 66 77 88"));
    // The count 2 of 4-byte elements needs 8 bytes, and 8 follow it, so it passes; 3 would need 12
    // and throws.
    EXPECT_EQ(ok.ReadCount(4), 2u);

    TBoundedReader tooMany(fromHex("03 00 00 00 11 22 33 44 55 66 77 88"));
    EXPECT_THROW(tooMany.ReadCount(4), EStreamError);

    TBoundedReader huge(fromHex("FF FF FF FF"));
    // With 0xFFFFFFFF elements of 1 byte and nothing left, the count is refused rather than
    // wrapping.
    EXPECT_THROW(huge.ReadCount(1), EStreamError);

    TBoundedReader aboveCap(fromHex("0B 00 00 00"));
    // With element size 0 only the cap limits the count; the cap is inclusive, so 11 throws and 10
    // passes.
    EXPECT_THROW(aboveCap.ReadCount(0, 10), EStreamError);
    TBoundedReader atCap(fromHex("0A 00 00 00"));
    EXPECT_EQ(atCap.ReadCount(0, 10), 10u);
}

TEST(KqStream, SubReaderIsBoundedToItsChunk)
{
    TBoundedReader r(fromHex("01 02 03 04 05"));
    r.Skip(1);
    // Sub(2) takes bytes 02 03 and moves the parent past them; the chunk cannot read beyond its
    // own two bytes.
    TBoundedReader chunk = r.Sub(2);
    EXPECT_EQ(r.Position(), 3);
    EXPECT_EQ(chunk.Size(), 2);
    EXPECT_EQ(chunk.ReadU16(), 0x0302);
    EXPECT_THROW(chunk.ReadU8(), EStreamError);
    EXPECT_EQ(r.ReadU8(), 4);
}

TEST(KqStream, SeekBackIsPushBack)
{
    TBoundedReader r(fromHex("41 42"));
    EXPECT_EQ(r.ReadU8(), 0x41);
    // Seeking back one byte re-reads it; seeking to Size (2) is allowed and lands at the end,
    // while 3 throws.
    r.Seek(r.Position() - 1);
    EXPECT_EQ(r.ReadU8(), 0x41);
    r.Seek(2);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(r.Remaining(), 0);
}

TEST(KqStream, PatchU32)
{
    TStreamWriter w;
    w.WriteU32(0);
    w.WriteU8(9);
    // PatchU32 rewrites the first four bytes in place and leaves the write position at the end
    // (5).
    w.PatchU32(0, 0x11223344);
    EXPECT_EQ(w.Data(), fromHex("44 33 22 11 09"));
    EXPECT_EQ(w.Position(), 5);
    EXPECT_EQ(w.TakeData().size(), 5);
}

TEST(KqStream, ReadFileHonoursItsCap)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("f.bin");
    ASSERT_TRUE(testsupport::writeFile(path, "0123456789"));
    // The cap is inclusive: a 10-byte file reads with cap 10 and throws with cap 9; a missing file
    // also raises EStreamError.
    EXPECT_EQ(TBoundedReader::ReadFile(path, 10), "0123456789");
    EXPECT_THROW(TBoundedReader::ReadFile(path, 9), EStreamError);
    EXPECT_THROW(TBoundedReader::ReadFile(dir.filePath("missing"), 100), EStreamError);
}

// A reader that can tell from the start of a file that it wants no more is
// offered the bytes read so far at 1 MB, 2 MB, 4 MB...; the rest is not read.
TEST(KqStream, ReadFileStopsWhenTheStartIsEnough)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("f.bin");
    // Each byte follows a position-dependent pattern, so startsWith catches any prefix that is out
    // of order or shifted.
    QByteArray bytes(5 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 % 251);
    ASSERT_TRUE(testsupport::writeFile(path, bytes));
    std::vector<qsizetype> offered;
    // offer(stopAt) builds a callback that records each offered prefix length and asks to stop
    // once it reaches stopAt.
    const auto offer = [&offered, &bytes](qsizetype stopAt) {
        return [&offered, &bytes, stopAt](const QByteArray &start) {
            EXPECT_TRUE(bytes.startsWith(start));
            offered.push_back(start.size());
            return start.size() >= stopAt;
        };
    };
    EXPECT_EQ(TBoundedReader::ReadFile(path, 8 << 20, offer(2 << 20)), bytes.left(2 << 20));
    // Offers come at 1 MB and then 2 MB; the 2 MB offer satisfies the callback, so the result is
    // that prefix.
    EXPECT_EQ(offered, (std::vector<qsizetype>{1 << 20, 2 << 20}));
    offered.clear();
    EXPECT_EQ(TBoundedReader::ReadFile(path, 8 << 20, offer(8 << 20)), bytes); // never enough
    // There is no 8 MB offer: the 5 MB file is read whole after the 4 MB offer.
    EXPECT_EQ(offered, (std::vector<qsizetype>{1 << 20, 2 << 20, 4 << 20}));
    // A 3 MB cap on a 5 MB file still throws, even though the callback would stop at the first
    // offer.
    EXPECT_THROW(TBoundedReader::ReadFile(path, 3 << 20, offer(1)), EStreamError); // the cap still holds
}

// A file whose size the system does not know ahead (a /proc file reports 0) is
// still read whole, and still within the cap.
TEST(KqStream, ReadFileReadsWhatASizelessFileHolds)
{
    const QByteArray status = TBoundedReader::ReadFile("/proc/self/status", 1 << 20);
    EXPECT_TRUE(status.startsWith("Name:")) << status.left(40).constData();
    // The status text is longer than 16 bytes, so the cap applies even without a known size.
    EXPECT_THROW(TBoundedReader::ReadFile("/proc/self/status", 16), EStreamError);
}

// A small file read with a large cap (the 2 GB of carried sources) takes only
// its own size: checked in a child process whose address space is limited to
// what it already uses plus 256 MB.
TEST(KqStream, ReadFileReservesTheFileSizeNotTheCap)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves address space of its own";
#else
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("small.bin");
    ASSERT_TRUE(testsupport::writeFile(path, "0123456789"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{};
        qint64 used = -1;
        // VmSize is given in kB; multiplying by 1024 gives the bytes already mapped.
        for (const QByteArray &line : testsupport::readFile("/proc/self/status").split('\n'))
            if (line.startsWith("VmSize:"))
                used = line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
        // Exit code 2 marks a setup failure that the parent turns into a skip; 1 marks a wrong
        // result or a throw.
        if (used <= 0)
            _exit(2);
        limit.rlim_cur = limit.rlim_max = rlim_t(used + (256 << 20));
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(2);
        try {
            // Reserving anything near this 2 GB cap would go past the 256 MB of headroom, and the
            // allocation would fail or kill the child.
            const bool ok = TBoundedReader::ReadFile(path, 0x7FFFFFFF) == "0123456789";
            _exit(ok ? 0 : 1);
        } catch (...) {
            _exit(1);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that did not exit normally was killed by a signal, for example while allocating
    // under the limit.
    ASSERT_TRUE(WIFEXITED(status)) << "the reader died (signal " << WTERMSIG(status) << ")";
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "cannot limit the address space here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

// A reader shares the bytes it was given: reading them never copies them
// (a whole file would be copied before its first byte is looked at).
TEST(KqStream, ReadingSharesTheBytesAndNeverCopiesThem)
{
    const QByteArray data = fromHex("01 02 03 04 05 06 07 08 09");
    TBoundedReader r(data);
    EXPECT_EQ(r.Peek(), 1);
    EXPECT_EQ(r.ReadU8(), 1);
    EXPECT_EQ(r.ReadI8(), 2);
    EXPECT_EQ(r.ReadU16(), 0x0403);
    r.Skip(1);
    uint8_t b = 0;
    r.Read(&b, 1);
    EXPECT_EQ(b, 6);
    // The same data pointer shows that the reader shares the original QByteArray buffer and has
    // not detached a copy.
    EXPECT_EQ(r.Data().constData(), data.constData());
}
