// The sign file record: packed time, bit fields, file header and directory entry.
#include "foundation/kqfile.h"
#include "foundation/kqstream.h"
#include "platform/exceptions.h"
#include "tests/support/testsupport.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using testsupport::fromHex;

namespace {

// Returns the 5 bytes that GetPacked writes, so tests can compare the packed time with plain byte
// strings.
QByteArray packed(const TKQFileTime &t)
{
    uint8_t b[TKQFileTime::PackedSize];
    t.GetPacked(b);
    return QByteArray(reinterpret_cast<const char *>(b), sizeof b);
}

// Builds a packed time through the QDateTime setter, the path the other ways of setting a time are
// checked against.
TKQFileTime timeOf(int y, int mo, int d, int h, int mi, int s)
{
    TKQFileTime t;
    t.SetDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
    return t;
}

}  // namespace

TEST(KQFileTime, PacksTheKnownMomentAndReadsItBack)
{
    const TKQFileTime t = timeOf(2007, 3, 5, 14, 30, 59);
    EXPECT_EQ(packed(t), fromHex("BB E7 CA 5C 1F"));
    // The packed time is one 40-bit number stored low byte first: second in bits 0–5, minute in
    // 6–11, hour in 12–16, day in 17–21, month in 22–25 and year from bit 26 up; this rebuilds the
    // expected bytes from that layout.
    const uint64_t value = 59 + 30 * 64ull + 14 * 4096ull + 5 * 131072ull + 3 * 4194304ull + 2007 * 67108864ull;
    uint8_t expected[5];
    for (int i = 0; i < 5; ++i)
        expected[i] = uint8_t(value >> (8 * i));
    EXPECT_EQ(packed(t), QByteArray(reinterpret_cast<const char *>(expected), 5));

    TKQFileTime back;
    back.SetPacked(reinterpret_cast<const uint8_t *>(fromHex("BB E7 CA 5C 1F").constData()));
    EXPECT_EQ(back.Year(), 2007u);
    EXPECT_EQ(back.Month(), 3u);
    EXPECT_EQ(back.Day(), 5u);
    EXPECT_EQ(back.Hour(), 14u);
    EXPECT_EQ(back.Minute(), 30u);
    EXPECT_EQ(back.Second(), 59u);
    // AsString pads the minute to two digits but not the month, day or hour, as the 09:05 case
    // also shows.
    EXPECT_EQ(back.AsString(), "2007.3.5 14:30");
    EXPECT_EQ(timeOf(2007, 3, 5, 9, 5, 0).AsString(), "2007.3.5 09:05");
}

TEST(KQFileTime, RandomFieldsRoundTripThroughEverySetter)
{
    auto *rng = QRandomGenerator::global();
    for (int i = 0; i < 500; ++i) {
        // Each bound is its field's full range (14, 4, 5, 5, 6 and 6 bits), so any value drawn
        // must round-trip exactly.
        const uint32_t y = rng->bounded(16384u), mo = rng->bounded(16u), d = rng->bounded(32u);
        const uint32_t h = rng->bounded(32u), mi = rng->bounded(64u), s = rng->bounded(64u);
        TKQFileTime t;
        // Setting from the lowest field upward checks that each setter leaves the fields already
        // written intact.
        t.SetSecond(s);
        t.SetMinute(mi);
        t.SetHour(h);
        t.SetDay(d);
        t.SetMonth(mo);
        t.SetYear(y);
        ASSERT_EQ(t.Year(), y);
        ASSERT_EQ(t.Month(), mo);
        ASSERT_EQ(t.Day(), d);
        ASSERT_EQ(t.Hour(), h);
        ASSERT_EQ(t.Minute(), mi);
        ASSERT_EQ(t.Second(), s);
        TKQFileTime copy;
        copy.Assign(t);
        ASSERT_EQ(copy, t);
    }

    // Each way in sets the same fields.
    const TKQFileTime viaQt = timeOf(2012, 3, 4, 9, 7, 3);
    TKQFileTime viaSystem;
    // Its other fields (0 and 999) don't change the result, since it must equal the QDateTime
    // path.
    viaSystem.SetSystemTime({2012, 3, 0, 4, 9, 7, 3, 999});
    EXPECT_EQ(viaSystem, viaQt);
    TKQFileTime viaDateTime;
    viaDateTime.SetDateTime(DateTimeFromQDateTime(QDateTime(QDate(2012, 3, 4), QTime(9, 7, 3))));
    EXPECT_EQ(viaDateTime, viaQt);
    TKQFileTime viaFileTime;
    viaFileTime.SetFileTime(DateTimeToFileTime(QDateTime(QDate(2012, 3, 4), QTime(9, 7, 3))));
    EXPECT_EQ(viaFileTime, viaQt);
}

TEST(KQFileTime, ValuesWiderThanTheirFieldKeepTheLowBitsOnly)
{
    TKQFileTime t = timeOf(2007, 3, 5, 14, 30, 59);
    // 16384 is 2^14, one bit above the year field, so that bit is dropped and 2007 stays.
    t.SetYear(16384 + 2007);
    EXPECT_EQ(t.Year(), 2007u);
    t.SetSecond(64 + 1);
    EXPECT_EQ(t.Second(), 1u);
    // The neighbours are untouched.
    EXPECT_EQ(t.Minute(), 30u);
    EXPECT_EQ(t.Month(), 3u);
}

TEST(BitField, ReadsAndWritesAcrossByteBordersUpTo32Bits)
{
    uint8_t b[8] = {};
    // Bits are numbered low bit first within each byte: 32 ones from bit 3 fill bits 3–34, giving
    // F8 in byte 0, FF in bytes 1–3 and 07 in byte 4.
    WriteBitField(b, 3, 0xFFFFFFFFu, 32);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(b), 8), fromHex("F8 FF FF FF 07 00 00 00"));
    EXPECT_EQ(ReadBitField(b, 3, 32), 0xFFFFFFFFu);
    EXPECT_EQ(ReadBitField(b, 0, 4), 0x8u);
    WriteBitField(b, 5, 0x0, 6);
    // Clearing bits 5–10 turns byte 0 from F8 into 18 and byte 1 from FF into F8, read back
    // together as 0xF818.
    EXPECT_EQ(ReadBitField(b, 0, 16), 0xF818u);
    // Bits 35–39 lie past the 32 ones written, so they read as 0.
    EXPECT_EQ(ReadBitField(b, 35, 5), 0u);
}

TEST(KQFile, HeaderLowerCasesCutsTheNameAndCarriesSizeAndCrc)
{
    TKQFile f;
    f.Name = "Picture-Of-Home.BMP";  // 19 characters
    f.Attr = 0x20;
    f.Time = timeOf(2007, 3, 5, 14, 30, 59);
    f.Data = "123456789";
    f.Size = 9;
    const TKQDirEntry e = MakeFileHeader(f);
    // MakeFileHeader lower-cases the record's own Name, not just the bytes it writes.
    EXPECT_EQ(f.Name, "picture-of-home.bmp");
    // The 28-byte header is a 12-byte name, the attribute byte, the 5-byte time, 2 zero bytes, the
    // size 9 as 4 bytes low first and the data's CRC as 4 bytes; the 19-character name is cut to
    // its first 12.
    EXPECT_EQ(e.HeaderBytes(),
              QByteArray("picture-of-h") + fromHex("20 BB E7 CA 5C 1F 00 00 09 00 00 00 26 39 F4 CB"));
    // The full entry is the header followed by 4 zero bytes.
    EXPECT_EQ(e.EntryBytes(), e.HeaderBytes() + QByteArray(4, '\0'));
    EXPECT_EQ(e.HeaderBytes().size(), 28);
    EXPECT_EQ(e.FileName(), "picture-of-h");

    // A name of exactly 12 characters fills the field without a 0 byte.
    TKQFile twelve;
    twelve.Name = "ABCDEFGH.TXT";
    // The 13th byte is the attribute, 0 here, so the name has no terminator of its own inside the
    // field.
    EXPECT_EQ(MakeFileHeader(twelve).HeaderBytes().left(13), QByteArray("abcdefgh.txt") + char(0));
    EXPECT_EQ(MakeFileHeader(twelve).FileName(), "abcdefgh.txt");

    // Kept names keep their case; short names are zero-padded; size 0 has CRC 0.
    TKQFile cmd;
    cmd.Name = "$CMD$";
    cmd.KeepName = true;
    // An unset time, size and CRC all pack as zeros, so the 5-byte name is followed by 23 zero
    // bytes in all.
    EXPECT_EQ(MakeFileHeader(cmd).HeaderBytes(), QByteArray("$CMD$") + QByteArray(23, '\0'));
    EXPECT_EQ(cmd.Name, "$CMD$");

    // Only ASCII letters change case.
    TKQFile ansi;
    // Ä is not an ASCII letter, so only BC and TXT are lowered.
    ansi.Name = QString::fromUtf8("ÄBC.TXT");
    MakeFileHeader(ansi);
    EXPECT_EQ(ansi.Name, QString::fromUtf8("Äbc.txt"));
}

TEST(KQFile, HeaderRefusesMissingDataAndNamesWithoutAnsiBytes)
{
    TKQFile f;
    f.Name = "a.txt";
    f.Size = 10;
    f.Data = "short";
    // The declared Size of 10 is more than the 5 data bytes, so the header is refused.
    EXPECT_THROW(MakeFileHeader(f), Exception);
    f.Data = QByteArray(10, 'x');
    // These characters have no byte in the current code page, which gives a conversion error
    // rather than the general one.
    f.Name = QString::fromUtf8("файл.txt");
    EXPECT_THROW(MakeFileHeader(f), EConvertError);
}

// A GBK name is cut at the field's 12 bytes without splitting a character.
TEST(KQFile, HeaderCutsAGbkNameAtACharacter)
{
    // For this test, names are encoded as GBK, where each of these characters takes 2 bytes.
    const testsupport::CodePageScope gbk(CodePageGbk);
    TKQFile f;
    f.Name = QString::fromUtf8("a\u4eca\u5929\u7684\u8d44\u6599\u6587\u4ef6.txt");  // 1 + 7 x 2 bytes first
    const TKQDirEntry e = MakeFileHeader(f);
    // One byte for a plus 5 characters of 2 bytes each uses 11 bytes; the sixth character would
    // need bytes 12 and 13, so it is dropped and byte 12 is 0.
    EXPECT_EQ(e.HeaderBytes().left(12), QByteArray("a\xbd\xf1\xcc\xec\xb5\xc4\xd7\xca\xc1\xcf\0", 12));
    EXPECT_EQ(e.FileName(), QString::fromUtf8("a\u4eca\u5929\u7684\u8d44\u6599"));
}

TEST(KQFile, AssignCopiesTheRecordAndAssignWithDataTheBytes)
{
    TKQFile src;
    src.Name = "a.emb";
    src.Attr = 7;
    src.Time = timeOf(2020, 1, 2, 3, 4, 5);
    src.Size = 4;
    src.Data = "abcd";
    src.KeepName = true;

    TKQFile plain;
    plain.Data = "old";
    // Assign copies name, attribute, time, size and KeepName, but leaves the target's Data as it
    // was.
    plain.Assign(src);
    EXPECT_EQ(plain.Name, "a.emb");
    EXPECT_EQ(plain.Attr, 7);
    EXPECT_EQ(plain.Time, src.Time);
    EXPECT_EQ(plain.Size, 4u);
    EXPECT_TRUE(plain.KeepName);
    EXPECT_EQ(plain.Data, "old");

    TKQFile full;
    full.AssignWithData(src);
    EXPECT_EQ(full.Data, "abcd");
    // A borrowed buffer is copied, not shared.
    static const char raw[] = "wxyz";
    src.Data = QByteArray::fromRawData(raw, 4);
    full.AssignWithData(src);
    // The source Data only points at the static buffer, so a matching pointer would mean the bytes
    // were shared, not copied.
    EXPECT_NE(full.Data.constData(), raw);
    EXPECT_EQ(full.Data, "wxyz");
    // A source without data gives Size zero bytes.
    src.Data.clear();
    // With empty source data, Data becomes Size (4) zero bytes instead of staying empty.
    full.AssignWithData(src);
    EXPECT_EQ(full.Data, QByteArray(4, '\0'));
}

TEST(KQDirEntry, ReadsTwelveNameBytesAndKeepsOnlyTheFirst28Bytes)
{
    const QByteArray entry = QByteArray("twelve_chars") + fromHex("20 BB E7 CA 5C 1F 05 00 10 27 00 00 EF BE AD DE") +
                             QByteArray(8, 'X');
    TBoundedReader r(entry + "next");
    // The length 36 covers the 28 parsed bytes and the 8 X bytes after them, which are skipped;
    // the reader stops before next.
    const TKQDirEntry e = TKQDirEntry::Read(r, 36);
    EXPECT_EQ(r.Position(), 36);
    EXPECT_EQ(e.FileName(), "twelve_chars");
    EXPECT_EQ(e.Attr, 0x20);
    // Fields are read low byte first: 05 00 gives 5, 10 27 00 00 gives 10000, and EF BE AD DE
    // gives 0xDEADBEEF.
    EXPECT_EQ(e.FirstCluster, 5);
    EXPECT_EQ(e.FileSize, 10000u);
    EXPECT_EQ(e.Crc, 0xDEADBEEFu);
    TKQFile f;
    e.ToFile(f);
    EXPECT_EQ(f.Name, "twelve_chars");
    EXPECT_EQ(f.Time.AsString(), "2007.3.5 14:30");
    EXPECT_EQ(f.Size, 10000u);

    // A short entry leaves the missing fields 0; a length past the end is refused.
    TBoundedReader shortEntry(entry.left(14));
    // 14 bytes hold only the name, the attribute and the first time byte, so the size reads as 0.
    EXPECT_EQ(TKQDirEntry::Read(shortEntry, 14).FileSize, 0u);
    TBoundedReader truncated(entry.left(10));
    // Asking for 28 bytes when only 10 remain throws instead of reading a partial entry.
    EXPECT_THROW(TKQDirEntry::Read(truncated, 28), EStreamError);
}

TEST(SignFileName, OneCheckBeforeANameIsSentOrBecomesALocalPath)
{
    struct Case {
        QString name;
        bool plain;
    };
    const Case cases[] = {
        {"a", true},
        {"autorun.rdf", true},
        {"twelve.chars", true},
        {"KQOS.SYS", true},
        {QString::fromUtf8("caf\xc3\xa9.txt"), true},  // one byte in the code page
        {"", false},
        {"thirteen.char", false},
        {"..", false},
        {"../.profile", false},
        {"a..b", false},
        {"a/b", false},
        {"a\\b", false},
        {"a b", false},
        {"tab\there", false},
        {QStringLiteral("nl\n"), false},
        {QString(QChar(0x7F)), false},
        {QString(QChar(0x85)), false},
        {QString::fromUtf8("\xe2\x98\x83"), false},  // no byte in the code page
    };
    for (const Case &c : cases) {
        // IsPlainSignName and CheckSignName must agree on every case: a plain name passes the
        // check and any other name throws.
        EXPECT_EQ(IsPlainSignName(c.name), c.plain) << c.name.toStdString();
        bool raised = false;
        try {
            CheckSignName(c.name);
        } catch (const Exception &) {
            raised = true;
        }
        EXPECT_EQ(raised, !c.plain) << c.name.toStdString();
    }
}

TEST(SignFileName, ANameTheCodePageCannotHoldIsToldApartFromAMalformedOne)
{
    const auto messageOf = [](const QString &name) {
        try {
            CheckSignName(name);
        } catch (const Exception &e) {
            return e.Message();
        }
        return QString();
    };
    const QString snowman = QString::fromUtf8("\xe2\x98\x83.txt");
    // A name that the code page cannot encode gets its own message, quoting the name.
    EXPECT_EQ(messageOf(snowman), "\"" + snowman + "\" has characters that the sign can not store in a file name.");
    // Names with a space, 13 characters or a slash all get the message that states the 1 to 12
    // character rule.
    for (const char *name : {"a b", "thirteen.char", "a/b"})
        EXPECT_TRUE(messageOf(name).contains("it needs 1 to 12 characters")) << name;
}
