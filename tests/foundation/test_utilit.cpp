/*
 * Exercises the foundation utility routines: hex, decimal and BCD conversion, bit access and
 * reversal, grouped number formatting, file sizes and 100 ns write times, temporary names, text
 * lines and key=value pairs, rectangles, PNG chunk, checksum and row filter helpers, font families
 * and the square cursor. Most tests loop over a table of inputs and expected results, and errors
 * are compared by the message of the exception raised. File tests share a fixture that owns a
 * fresh temporary folder, while the temp-name tests work in the private temp folder and delete
 * what they make. PNG filters are checked by undoing them with a local forward unfilter.
 */
#include "foundation/kqexception.h"
#include "foundation/kqstream.h"
#include "foundation/utilit.h"
#include "platform/paths.h"
#include "tests/support/testsupport.h"

#include <QBitmap>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

// Draws n bytes from a Mersenne Twister seeded with seed, keeping the low 8 bits of each draw, so
// a given seed yields the same bytes on every run and a failing case can be replayed.
// Qt::Uninitialized skips zero filling because every byte is overwritten.
QByteArray randomBytes(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    QByteArray out(n, Qt::Uninitialized);
    for (auto &c : out)
        c = char(gen());
    return out;
}

// Replaces any file at path with bytes. On a failed open the ASSERT_TRUE returns only from this
// helper, so the calling test carries on and fails later at its own checks.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Calls f and returns the message of the EConvertError it throws, or "<no error>" when it returns
// normally, so an expected error can be compared as text with EXPECT_EQ; any other exception
// leaves this helper and gtest reports it as a failure of the test.
template <typename F>
QString convertErrorOf(F f)
{
    try {
        f();
    } catch (const EConvertError &e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

// ---- Conversions -------------------------------------------------------------

TEST(UtilitHex, NibbleDigits)
{
    // Digits above 9 must come out as capital letters.
    const QString expected = QStringLiteral("0123456789ABCDEF");
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(NibbleToHexChar(uint8_t(i)), expected[i]) << i;
}

TEST(UtilitHex, ByteWordDWordToHex)
{
    // With the flag set, a 0 goes in front only when the first hex digit is a letter: B4 gives 0B4
    // and A0 gives 0A0, while 9F and 05 stay as they are. For words and double words only the top
    // digit decides, so 12C3 gets no prefix and 0000FFFF keeps its zeros without gaining another.
    struct Case {
        std::function<QString()> make;
        const char *expected;
    } cases[] = {
        {[] { return ByteToHex(0xB4, true); }, "0B4"},
        {[] { return ByteToHex(0xB4, false); }, "B4"},
        {[] { return ByteToHex(0x9F, true); }, "9F"},
        {[] { return ByteToHex(0xA0, true); }, "0A0"},
        {[] { return ByteToHex(0x05, true); }, "05"},
        {[] { return WordToHex(0xA1B2, true); }, "0A1B2"},
        {[] { return WordToHex(0xA1B2, false); }, "A1B2"},
        {[] { return WordToHex(0x12C3, true); }, "12C3"},  // the rule applies to the high byte only
        {[] { return DWordToHex(0xCBF43926, true); }, "0CBF43926"},
        {[] { return DWordToHex(0xCBF43926, false); }, "CBF43926"},
        {[] { return DWordToHex(0x0000FFFF, true); }, "0000FFFF"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.make(), QString::fromLatin1(c.expected));
}

TEST(UtilitHex, DigitValues)
{
    // Each row gives a character with its expected hex and decimal value, -1 meaning rejected. '/'
    // and ':' sit just outside '0'..'9' in ASCII, both letter cases count as hex, and U+0660, a
    // digit outside ASCII, is refused by both.
    const struct {
        char16_t c;
        int hex;
        int dec;
    } cases[] = {{'0', 0, 0}, {'9', 9, 9}, {'A', 10, -1}, {'F', 15, -1}, {'a', 10, -1}, {'f', 15, -1},
                 {'G', -1, -1}, {'g', -1, -1}, {' ', -1, -1}, {'/', -1, -1}, {':', -1, -1}, {0x0660, -1, -1}};
    for (const auto &c : cases) {
        EXPECT_EQ(HexDigitValue(QChar(c.c)), c.hex) << char(c.c);
        // HexDigitValue reports a bad digit as -1, whereas HexDigitToInt and DecDigitToInt throw
        // EConvertError with the messages below.
        if (c.hex >= 0)
            EXPECT_EQ(HexDigitToInt(QChar(c.c)), c.hex);
        else
            EXPECT_EQ(convertErrorOf([&] { HexDigitToInt(QChar(c.c)); }), "Invalid HEX number");
        if (c.dec >= 0)
            EXPECT_EQ(DecDigitToInt(QChar(c.c)), c.dec);
        else
            EXPECT_EQ(convertErrorOf([&] { DecDigitToInt(QChar(c.c)); }), "Invalid DEC number");
    }
}

// Each digit shifts the whole buffer left by 4 bits as one little-endian number and enters at the
// bottom, and blanks around the text are ignored. Tracing 1A2B3C4D5E into 4 bytes: once the buffer
// is full the first two digits are pushed out, leaving 0x2B3C4D5E stored low byte first as 5E 4D
// 3C 2B. Short input is zero extended: abc in 6 bytes is 0x0ABC, that is BC 0A and four zeros.
TEST(UtilitHex, HexToBytesShiftsWholeBuffer)
{
    uint8_t b[4] = {9, 9, 9, 9};
    HexToBytes(QStringLiteral("  1A2B3C4D5E \t"), 4, b);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(b), 4), testsupport::fromHex("5E 4D 3C 2B"));

    uint8_t six[6];
    HexToBytes(QStringLiteral("abc"), 6, six);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(six), 6), testsupport::fromHex("BC 0A 00 00 00 00"));
}

TEST(UtilitHex, HexToBytesErrors)
{
    // The buffer is zeroed before the text is checked, so even a failed call leaves zeros where
    // the caller's bytes were. Only outer whitespace is trimmed; a blank between digits counts as
    // a bad digit.
    uint8_t b[4] = {1, 2, 3, 4};
    EXPECT_EQ(convertErrorOf([&] { HexToBytes(QStringLiteral("   "), 4, b); }), "String is empty");
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(b), 4), QByteArray(4, '\0'));  // cleared first
    EXPECT_EQ(convertErrorOf([&] { HexToBytes(QStringLiteral("12G4"), 4, b); }), "Invalid HEX number");
    EXPECT_EQ(convertErrorOf([&] { HexToBytes(QStringLiteral("1 2"), 4, b); }), "Invalid HEX number");
}

TEST(UtilitHex, HexToDWord)
{
    // HexToDWord follows the same shifting rule into 4 bytes, so a ninth digit at the front is
    // lost rather than rejected.
    EXPECT_EQ(HexToDWord(QStringLiteral("ff")), 0xFFu);
    EXPECT_EQ(HexToDWord(QStringLiteral("CBF43926")), 0xCBF43926u);
    EXPECT_EQ(HexToDWord(QStringLiteral("1CBF43926")), 0xCBF43926u);  // the top digit is shifted out
}

TEST(UtilitBcd, IntToBcd)
{
    // Each decimal digit takes one nibble and only the last 8 digits fit in 32 bits: 123456789
    // keeps 23456789, and INT64_MAX, 9223372036854775807, keeps 54775807. Negative values,
    // INT64_MIN included, throw EConvertError with the HEX message.
    const struct {
        int64_t value;
        uint32_t bcd;
    } cases[] = {{0, 0}, {1234, 0x1234}, {9, 9}, {10, 0x10}, {99999999, 0x99999999},
                 {123456789, 0x23456789}, {INT64_MAX, 0x54775807}};
    for (const auto &c : cases)
        EXPECT_EQ(IntToBcd(c.value), c.bcd) << c.value;
    EXPECT_EQ(convertErrorOf([] { IntToBcd(-1); }), "Invalid HEX number");
    EXPECT_EQ(convertErrorOf([] { IntToBcd(INT64_MIN); }), "Invalid HEX number");
}

TEST(UtilitBcd, BytesToWord)
{
    // The first argument is the low byte and the second the high byte.
    EXPECT_EQ(BytesToWord(0x34, 0x12), 0x1234);
    EXPECT_EQ(BytesToWord(0xFF, 0xFF), 0xFFFF);
}

// ---- Bits ----------------------------------------------------------------------

TEST(UtilitBits, GetAndSetBit)
{
    // Bit n lives in byte n / 8 under mask 1 << (n % 8): bit 9 sets 0x02 in byte 1 and bit 23 sets
    // 0x80 in byte 2. Clearing bit 9 later touches only that bit.
    uint8_t b[3] = {0, 0, 0};
    SetBit(0, b, true);
    SetBit(9, b, true);
    SetBit(23, b, true);
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(b), 3), testsupport::fromHex("01 02 80"));
    EXPECT_TRUE(GetBit(9, b));
    EXPECT_FALSE(GetBit(8, b));
    SetBit(9, b, false);
    EXPECT_EQ(b[1], 0);
    EXPECT_TRUE(GetBit(23, b));
}

TEST(UtilitBits, ReverseBitsFirstBitBecomesLast)
{
    // Reversal covers the first count bits of the buffer, counted from bit 0 of byte 0, so with 4
    // bits the old bit 0 lands in bit 3.
    uint8_t b[4] = {0x01, 0, 0, 0};
    ReverseBits(4, b, 4);
    EXPECT_EQ(b[0], 0x08);  // 1,0,0,0 -> 0,0,0,1
}

TEST(UtilitBits, ReverseBitsMatchesNaiveReverseAndClearsRestOfWord)
{
    std::mt19937 gen(7);
    for (int count = 1; count <= 256; ++count) {
        // Each count gets its own seed, so every case reverses different data.
        QByteArray before = randomBytes(32, unsigned(count));
        QByteArray after = before;
        ReverseBits(count, reinterpret_cast<uint8_t *>(after.data()), after.size());
        const auto *src = reinterpret_cast<const uint8_t *>(before.constData());
        const auto *dst = reinterpret_cast<const uint8_t *>(after.constData());
        // Model of the result: bit i below count takes source bit count - 1 - i, bits from count
        // up to the end of the 32-bit word holding the last reversed bit are cleared, and later
        // bits keep their value. wordEnd rounds count up to a multiple of 32, so count 40 clears
        // bits 40 to 63 and leaves bits 64 to 255.
        const int wordEnd = (count + 31) / 32 * 32;
        for (int i = 0; i < 256; ++i) {
            bool expected;
            if (i < count)
                expected = GetBit(uint32_t(count - 1 - i), src);
            else if (i < wordEnd)
                expected = false;
            else
                expected = GetBit(uint32_t(i), src);
            ASSERT_EQ(GetBit(uint32_t(i), dst), expected) << "count " << count << " bit " << i;
        }
    }
}

TEST(UtilitBits, ReverseBitsStaysInsideBuffer)
{
    // 12 bits in a 2-byte buffer: the 32-bit word would reach two bytes further.
    uint8_t guard[4] = {0xFF, 0xFF, 0xAA, 0x55};
    // Twelve set bits reversed are still twelve set bits; only bits 12 to 15 of the second byte
    // are cleared, since the word rule stops at the buffer end.
    ReverseBits(12, guard, 2);
    EXPECT_EQ(guard[0], 0xFF);
    EXPECT_EQ(guard[1], 0x0F);  // bits 12..15 cleared
    EXPECT_EQ(guard[2], 0xAA);
    EXPECT_EQ(guard[3], 0x55);

    // A count beyond the buffer is limited to it.
    uint8_t one[2] = {0x01, 0x77};
    // Count 200 is cut to the 8 bits of a 1-byte buffer, so 0x01 reverses to 0x80 and the next
    // byte is left alone.
    ReverseBits(200, one, 1);
    EXPECT_EQ(one[0], 0x80);
    EXPECT_EQ(one[1], 0x77);

    uint8_t untouched = 0x5A;
    // Counts of zero or below change nothing.
    ReverseBits(0, &untouched, 1);
    ReverseBits(-3, &untouched, 1);
    EXPECT_EQ(untouched, 0x5A);
}

// ---- Number formatting -----------------------------------------------------------

TEST(UtilitFormat, FormatInt)
{
    // A width of zero or more pads with zeros to that many characters, minus sign included: width
    // 3 turns -5 into -05, and width 21 puts one zero before the 20 characters of INT64_MIN. A
    // wider value is never cut, as 123 at width 2 shows. Any negative width groups digits in
    // threes with commas and pads nothing. INT64_MIN must print in full in both modes.
    const struct {
        int width;
        int64_t value;
        const char *text;
    } cases[] = {
        {0, 5, "5"},
        {3, 5, "005"},
        {2, 7, "07"},
        {2, 123, "123"},
        {-1, 1234567, "1,234,567"},
        {-1, 999, "999"},
        {-1, 1000, "1,000"},
        {-1, 0, "0"},
        {-1, -1234, "-1,234"},
        {-5, -123456, "-123,456"},
        {3, -5, "-05"},
        {0, -42, "-42"},
        {0, INT64_MIN, "-9223372036854775808"},
        {-1, INT64_MIN, "-9,223,372,036,854,775,808"},
        {-1, INT64_MAX, "9,223,372,036,854,775,807"},
        {21, INT64_MIN, "-09223372036854775808"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatInt(c.width, c.value), QString::fromLatin1(c.text)) << c.width << " " << c.value;
}

// ---- Files --------------------------------------------------------------------------

class UtilitFiles : public ::testing::Test {
protected:
    // Every test fails early if the temporary folder could not be made. QTemporaryDir removes the
    // folder and its contents when the fixture is destroyed, so files left by one test do not
    // reach the next.
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    QString path(const QString &name) const { return FDir.filePath(name); }
    QTemporaryDir FDir;
};

TEST_F(UtilitFiles, FileSizeOf)
{
    // An empty file gives size 0, not an error.
    writeFile(path("five"), "12345");
    EXPECT_EQ(FileSizeOf(path("five")), 5);
    writeFile(path("empty"), "");
    EXPECT_EQ(FileSizeOf(path("empty")), 0);
}

TEST_F(UtilitFiles, FileSizeOfUnopenableIsFileIoError)
{
    // A file that cannot be opened raises EKqappException with code 18 rather than returning a
    // size.
    try {
        FileSizeOf(path("missing"));
        FAIL() << "no exception";
    } catch (const EKqappException &e) {
        EXPECT_EQ(e.Code, 18);
        EXPECT_EQ(e.Message(), "File IO error.");
    }
}

TEST_F(UtilitFiles, FileSizeOfTwoGigabytesIsTooLarge)
{
    QFile f(path("big"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A 2 GiB sparse file is made by resizing; where the file system cannot do that the test is
    // skipped rather than failed.
    if (!f.resize(qint64(1) << 31))
        GTEST_SKIP() << "no sparse files here";
    f.close();
    // The size must fit a signed 32-bit int: 2^31 bytes raises code 19, and once the file is cut
    // to 2^31 - 1 the call returns INT32_MAX.
    try {
        FileSizeOf(path("big"));
        FAIL() << "no exception";
    } catch (const EKqappException &e) {
        EXPECT_EQ(e.Code, 19);
        EXPECT_EQ(e.Message(), "File size is too large.");
    }
    ASSERT_TRUE(QFile::resize(path("big"), (qint64(1) << 31) - 1));
    EXPECT_EQ(FileSizeOf(path("big")), INT32_MAX);
}

TEST(UtilitFileTime, EpochAndUnits)
{
    const QDateTime unix(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);
    // File times count 100 ns units from 1601-01-01 UTC, the moment that value 0 maps to below.
    EXPECT_EQ(DateTimeToFileTime(unix), 116444736000000000LL);
    EXPECT_EQ(FileTimeToDateTime(116444736000000000LL), unix);
    EXPECT_EQ(FileTimeToDateTime(0), QDateTime(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC));
    const QDateTime t(QDate(2007, 3, 5), QTime(14, 30, 59, 250), Qt::UTC);
    EXPECT_EQ(FileTimeToDateTime(DateTimeToFileTime(t)), t);
    // QDateTime holds milliseconds, so converting back drops anything under 10000 units: 9999
    // extra units still give t, and one millisecond is exactly 10000 units.
    EXPECT_EQ(FileTimeToDateTime(DateTimeToFileTime(t) + 9999), t);  // below a millisecond
    EXPECT_EQ(DateTimeToFileTime(unix.addMSecs(1)) - DateTimeToFileTime(unix), 10000);  // 100 ns units
}

TEST_F(UtilitFiles, WriteTimeRoundTripsIn100nsUnits)
{
    writeFile(path("a"), "x");
    // 1234567 units is not a whole number of milliseconds, so reading the same value back shows
    // the write time keeps full 100 ns resolution, while QFileInfo sees it cut to milliseconds,
    // matching FileTimeToDateTime.
    const TFileTime set =
        DateTimeToFileTime(QDateTime(QDate(2010, 6, 1), QTime(12, 0), Qt::UTC)) + 1234567;  // 0.1234567 s
    SetFileWriteTime(path("a"), set);
    TFileTime got = 0;
    ASSERT_TRUE(GetFileWriteTime(path("a"), got));
    EXPECT_EQ(got, set);
    EXPECT_EQ(QFileInfo(path("a")).lastModified().toUTC(), FileTimeToDateTime(set));

    // The copy rule of carried sources: one unit older is older.
    writeFile(path("b"), "y");
    SetFileWriteTime(path("b"), set - 1);
    // CompareFileWriteTimes returns 1 when the first file is newer, -1 when it is older and 0 when
    // the times are equal.
    EXPECT_EQ(CompareFileWriteTimes(path("a"), path("b")), 1);
    EXPECT_EQ(CompareFileWriteTimes(path("b"), path("a")), -1);
    SetFileWriteTime(path("b"), set);
    EXPECT_EQ(CompareFileWriteTimes(path("a"), path("b")), 0);
}

TEST_F(UtilitFiles, WriteTimeOfMissingFiles)
{
    TFileTime t = 77;
    // A missing file makes GetFileWriteTime return false.
    EXPECT_FALSE(GetFileWriteTime(path("missing"), t));
    SetFileWriteTime(path("missing"), 116444736000000000LL);
    EXPECT_FALSE(QFile::exists(path("missing")));  // not created

    writeFile(path("present"), "x");
    // A missing file compares as older than a present one, and two missing files compare as -1,
    // not 0.
    EXPECT_EQ(CompareFileWriteTimes(path("missing"), path("present")), -1);
    EXPECT_EQ(CompareFileWriteTimes(path("present"), path("missing")), 1);
    EXPECT_EQ(CompareFileWriteTimes(path("missing"), path("missing2")), -1);
}

TEST(UtilitTemp, CreateTempFileMakesEmptyKqtFilesInPrivateFolder)
{
    // Two calls must give different names.
    const QString a = CreateTempFile();
    const QString b = CreateTempFile();
    EXPECT_NE(a, b);
    for (const QString &p : {a, b}) {
        const QFileInfo info(p);
        EXPECT_TRUE(info.exists());
        EXPECT_EQ(info.size(), 0);
        EXPECT_TRUE(info.fileName().startsWith("KQT"));
        // PrivateTempFolder ends in a slash, hence the slash added to the file's folder before
        // comparing.
        EXPECT_EQ(info.absolutePath() + '/', Paths::PrivateTempFolder());
        QFile::remove(p);
    }
}

TEST(UtilitTemp, UniqueTempNameTakesFirstFreeNumberAndMakesTheFile)
{
    // Names are the folder plus a number and the extension, trying 1, 2, 3 and so on; 1 and 2 are
    // taken first, so 3 must be chosen.
    const QString folder = Paths::PrivateTempFolder();
    writeFile(folder + "1.utq", "taken");
    writeFile(folder + "2.utq", "taken");
    const QString p = GetUniqueTempName(".utq");
    EXPECT_EQ(p, folder + "3.utq");
    EXPECT_TRUE(QFile::exists(p));
    // The chosen file is created empty, which is why the next call moves on to 4 and why an empty
    // extension gives a bare 1.
    EXPECT_EQ(QFileInfo(p).size(), 0);
    EXPECT_EQ(GetUniqueTempName(".utq"), folder + "4.utq");
    EXPECT_EQ(GetUniqueTempName(""), folder + "1");
    for (const char *n : {"1.utq", "2.utq", "3.utq", "4.utq", "1"})
        QFile::remove(folder + n);
}

TEST(UtilitTemp, UniqueTempNameIsExclusiveAcrossThreads)
{
    // The mutex guards only the shared list; the names themselves must be distinct across 8
    // threads of 20 calls, 160 in all, as the set size below checks.
    std::mutex lock;
    QStringList names;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                const QString p = GetUniqueTempName(".race");
                std::lock_guard<std::mutex> g(lock);
                names.append(p);
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(names.size(), 160);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 160);
    for (const QString &p : names)
        QFile::remove(p);
}

TEST(UtilitTemp, UniqueTempNameRefusesPathInExtension)
{
    // An extension that would lead out of the temp folder throws EConvertError instead of making a
    // file.
    EXPECT_THROW(GetUniqueTempName("/../../x"), EConvertError);
}

TEST(UtilitNames, StripExtension)
{
    // The text from the last dot onwards is removed: a.b.c keeps a.b, a leading dot leaves nothing
    // of .hidden, a trailing dot alone is dropped, and a name without a dot stays whole.
    const struct {
        const char *in, *out;
    } cases[] = {{"name.kqt", "name"}, {"a.b.c", "a.b"}, {"plain", "plain"}, {".hidden", ""}, {"dot.", "dot"},
                 {"", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(StripExtension(c.in), QString::fromLatin1(c.out)) << c.in;
}

// ---- Text lines and key=value ---------------------------------------------------------

TEST(UtilitText, ReadTextLineThenEndOfFile)
{
    // The bytes are A, B, CR, LF and C; CR ends the first line.
    TBoundedReader r(testsupport::fromHex("41 42 0D 0A 43"));
    QString line = "old";
    ReadTextLine(r, line);
    EXPECT_EQ(line, "AB");
    // The second line, C, has no CR before the data runs out, so the call throws End of file. and
    // still leaves the partial text in line.
    try {
        ReadTextLine(r, line);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "End of file.");
    }
    EXPECT_EQ(line, "C");
}

TEST(UtilitText, ReadTextLineSkipsLfAndDecodesAnsi)
{
    // LF is dropped without ending a line, so A LF B reads as AB, and byte 0x80 decodes to U+20AC
    // as in the Windows ANSI code page. The two CRs give AB and then an empty line, after which
    // the reader is at its end.
    TBoundedReader r(QByteArray("A\nB\x80\r\r", 6));
    QString line;
    ReadTextLine(r, line);
    EXPECT_EQ(line, QString::fromUtf8("AB\u20AC"));
    ReadTextLine(r, line);
    EXPECT_EQ(line, "");
    EXPECT_TRUE(r.AtEnd());
    // Reading past the end throws EStreamError and leaves line empty, so line is cleared before
    // anything is read.
    EXPECT_THROW(ReadTextLine(r, line), EStreamError);
    EXPECT_EQ(line, "");
}

TEST(UtilitText, SplitKeyValue)
{
    // The line is split at its first equals sign and both sides are trimmed of blanks, tabs and
    // CR; with no equals sign the whole trimmed line is the key and the value is empty. Key and
    // value start as x and y to show they are always overwritten.
    const struct {
        const char *line, *key, *value;
    } cases[] = {
        {"  Baud Rate  =  9600 ", "Baud Rate", "9600"},
        {"a=b=c", "a", "b=c"},
        {"noequals  ", "noequals", ""},
        {"=v", "", "v"},
        {"k=", "k", ""},
        {"\tk\t=\tv\r", "k", "v"},
    };
    for (const auto &c : cases) {
        QString key = "x", value = "y";
        SplitKeyValue(c.line, key, value);
        EXPECT_EQ(key, QString::fromLatin1(c.key)) << c.line;
        EXPECT_EQ(value, QString::fromLatin1(c.value)) << c.line;
    }
}

TEST(UtilitText, CharInSet)
{
    // TCharSet holds one bit for each of the codes 0 to 255.
    TCharSet set;
    set.set('a');
    set.set(255);
    EXPECT_TRUE(CharInSet('a', set));
    EXPECT_TRUE(CharInSet(255, set));
    EXPECT_FALSE(CharInSet('b', set));
    // A code above 255 is out of the set, not wrapped to its low byte, which would have matched a.
    EXPECT_FALSE(CharInSet(0x161, set));  // 0x61 + 256
}

// ---- Rectangles -----------------------------------------------------------------------

TEST(UtilitRect, PointsToRectOrdersCorners)
{
    // The corners may come in any order; the result has the smaller x as left and the smaller y as
    // top.
    EXPECT_EQ(PointsToRect(10, 20, 3, 4), (TRect{3, 4, 10, 20}));
    EXPECT_EQ(PointsToRect(3, 20, 10, 4), (TRect{3, 4, 10, 20}));
    EXPECT_EQ(PointsToRect(TPoint{-5, 7}, TPoint{5, -7}), (TRect{-5, -7, 5, 7}));
    const TRect r = PointsToRect(1, 2, 11, 32);
    // Width and height are right minus left and bottom minus top: 11 - 1 = 10 and 32 - 2 = 30.
    EXPECT_EQ(RectWidth(r), 10);
    EXPECT_EQ(RectHeight(r), 30);
}

TEST(UtilitRect, MoveRectToKeepsSize)
{
    TRect r{3, 4, 10, 20};
    // The top-left corner moves to (-2, 100) and right and bottom follow, keeping width 7 and
    // height 16.
    MoveRectTo(r, -2, 100);
    EXPECT_EQ(r, (TRect{-2, 100, 5, 116}));
    EXPECT_TRUE(SamePoint(TPoint{1, 2}, TPoint{1, 2}));
    EXPECT_FALSE(SamePoint(TPoint{1, 2}, TPoint{2, 1}));
}

// ---- PNG byte routines ------------------------------------------------------------------

TEST(UtilitPng, FourCharCodeAndSwap)
{
    EXPECT_EQ(FourCharCode("IHDR"), 0x52444849u);
    EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
    EXPECT_EQ(SwapBytes32(SwapBytes32(0xCAFEBABEu)), 0xCAFEBABEu);
}

TEST(UtilitPng, ChunkBytes)
{
    TStreamWriter w;
    // A chunk is its data length big-endian, the type, the data and a big-endian CRC over type and
    // data; with no data the pointer may be null.
    WritePngChunk(w, 0, FourCharCode("IEND"), nullptr);
    EXPECT_EQ(w.Data(), testsupport::fromHex("00 00 00 00 49 45 4E 44 AE 42 60 82"));

    const QByteArray ihdr = testsupport::fromHex("00 00 00 0A 00 00 00 05 08 02 00 00 00");
    TStreamWriter w2;
    WritePngChunk(w2, uint32_t(ihdr.size()), FourCharCode("IHDR"), ihdr.constData());
    const QByteArray typeAndData = "IHDR" + ihdr;
    // The expected CRC comes from zlib's crc32 over the type followed by the data.
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(typeAndData.constData()), typeAndData.size()));
    EXPECT_EQ(PngChunkCrc(uint32_t(ihdr.size()), FourCharCode("IHDR"), ihdr.constData()), crc);
    const char crcBytes[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    const QByteArray expected = testsupport::fromHex("00 00 00 0D") + typeAndData + QByteArray(crcBytes, 4);
    EXPECT_EQ(w2.Data(), expected);
}

TEST(UtilitPng, Adler32EqualsZlib)
{
    // Sizes 5551 to 5553 sit around 5552, the longest run zlib's Adler-32 takes between modulo
    // reductions, and runs of 0xFF give the largest sums, so sums kept too long between reductions
    // would show.
    for (int size : {0, 1, 2, 100, 5551, 5552, 5553, 70000, 200001}) {
        const QByteArray data = size > 1000 ? QByteArray(size, char(0xFF)) + randomBytes(7, 1) : randomBytes(size, 2);
        const auto *p = reinterpret_cast<const uint8_t *>(data.constData());
        // adler32 with a null buffer yields the starting value, which the calls below also start
        // from as 1.
        const uint32_t ref = uint32_t(adler32(adler32(0, nullptr, 0), p, uInt(data.size())));
        uint32_t whole = 1;
        UpdateAdler32(whole, p, size_t(data.size()));
        EXPECT_EQ(whole, ref) << size;
        uint32_t split = 1;
        // Updating with a third of the data and then the rest must equal one pass over all of it.
        const qsizetype half = data.size() / 3;
        UpdateAdler32(split, p, size_t(half));
        UpdateAdler32(split, p + half, size_t(data.size() - half));
        EXPECT_EQ(split, ref) << size;
    }
}

TEST(UtilitPng, PaethPredictor)
{
    const struct {
        // a is the left byte, b the one above and c the upper-left one, as in unfilter below.
        uint8_t a, b, c, expected;
    } cases[] = {
        {10, 20, 10, 20},   // p = 20: up is exact
        {20, 10, 10, 20},   // p = 20: left is exact
        {10, 10, 10, 10},   // all equal
        {5, 15, 10, 10},    // p = 10: upper-left is exact
        {0, 255, 255, 0},   // p = 0: left
        {100, 50, 75, 75},  // p = 75: upper-left
        {30, 10, 0, 30},    // p = 40: pa 10, pb 30, pc 40
        {1, 3, 0, 3},       // p = 4: pa 3, pb 1, pc 4
        {4, 13, 10, 4},     // p = 7: pa 3 = pc 3, pb 6: the tie goes to left
        {4, 22, 10, 22},    // p = 16: pb 6 = pc 6, pa 12: the tie goes to up
    };
    for (const auto &c : cases)
        EXPECT_EQ(PaethPredictor(c.a, c.b, c.c), c.expected) << int(c.a) << " " << int(c.b) << " " << int(c.c);
}

namespace {

// Undoes a filter the way a PNG reader does: forwards, from reconstructed neighbours.
void unfilter(int type, int bitsPerPixel, int width, int height, uint8_t *data)
{
    // bpp is the byte distance to the left neighbour: 24 bits gives 3, and depths under 8 bits
    // still use 1 byte.
    const qsizetype rowBytes = PngRowBytes(bitsPerPixel, width);
    const qsizetype bpp = std::max(1, (bitsPerPixel + 7) / 8);
    // Rows and bytes go forwards so each prediction uses bytes already restored: the left bytes of
    // this row and the whole previous row. The first row sees zeros above, and the first bpp bytes
    // of a row see zeros to the left.
    for (qsizetype y = 0; y < height; ++y) {
        uint8_t *row = data + y * rowBytes;
        const uint8_t *prev = y > 0 ? row - rowBytes : nullptr;
        for (qsizetype i = 0; i < rowBytes; ++i) {
            const uint8_t a = i >= bpp ? row[i - bpp] : 0;
            const uint8_t b = prev ? prev[i] : 0;
            const uint8_t c = prev && i >= bpp ? prev[i - bpp] : 0;
            uint8_t pred = 0;
            switch (type) {
            case 1: pred = a; break;
            case 2: pred = b; break;
            // a + b is added as int, so the average of 200 and 100 is 150 rather than a wrapped
            // sum.
            case 3: pred = uint8_t((a + b) / 2); break;
            case 4: pred = PaethPredictor(a, b, c); break;
            }
            // Adding the prediction wraps modulo 256, undoing the filter's subtraction.
            row[i] = uint8_t(row[i] + pred);
        }
    }
}

using FilterFn = void (*)(int, int, int, uint8_t *);
// Indexed by PNG filter type; type 0 leaves rows as they are and has no routine here.
const FilterFn Filters[5] = {nullptr, PngFilterSub, PngFilterUp, PngFilterAverage, PngFilterPaeth};

} // namespace

TEST(UtilitPng, FiltersOfKnownRows)
{
    // Two rows of 3 pixels, 8 bits per pixel.
    const QByteArray rows = testsupport::fromHex("01 02 04  03 07 0F");
    const struct {
        int type;
        const char *filtered;
    } cases[] = {
        {1, "01 01 02  03 04 08"},
        {2, "01 02 04  02 05 0B"},
        {3, "01 02 03  03 05 0A"},  // row 2: 3-(0+1)/2=3, 7-(3+2)/2=5, 15-(7+4)/2=10
        {4, "01 01 02  02 04 08"},  // row 2: paeth(0,1,0)=1, paeth(3,2,1)=3, paeth(7,4,2)=7
    };
    for (const auto &c : cases) {
        QByteArray d = rows;
        // The filters work in place on the buffer.
        Filters[c.type](8, 3, 2, reinterpret_cast<uint8_t *>(d.data()));
        EXPECT_EQ(d, testsupport::fromHex(c.filtered)) << "type " << c.type;
    }
}

TEST(UtilitPng, EveryFilterIsUndoneByItsInverse)
{
    // Shapes cover whole-byte and sub-byte depths, widths whose bits do not fill the last byte,
    // and a single pixel.
    const struct {
        int bitsPerPixel, width, height;
    } shapes[] = {{24, 17, 9}, {32, 5, 4}, {8, 31, 3}, {4, 13, 5}, {2, 9, 7}, {1, 19, 2}, {24, 1, 1}, {16, 6, 6}};
    for (const auto &s : shapes)
        for (int type = 1; type <= 4; ++type) {
            const QByteArray original =
                randomBytes(int(PngRowBytes(s.bitsPerPixel, s.width) * s.height), unsigned(type * 100 + s.width));
            QByteArray d = original;
            Filters[type](s.bitsPerPixel, s.width, s.height, reinterpret_cast<uint8_t *>(d.data()));
            // A filter that changed nothing would pass the round trip trivially, so the bytes must
            // differ, except for a single pixel and for the Up filter.
            if (s.width * s.height > 1 && type != 2) {
                EXPECT_NE(d, original) << type;
            }
            // Undoing in the reader's forward order must return the original bytes for every type
            // and shape.
            unfilter(type, s.bitsPerPixel, s.width, s.height, reinterpret_cast<uint8_t *>(d.data()));
            EXPECT_EQ(d, original) << "type " << type << " bpp " << s.bitsPerPixel << " width " << s.width;
        }
}

TEST(UtilitPng, RowBytes)
{
    // Row bytes are bits per pixel times width rounded up to whole bytes: 4 x 3 = 12 bits needs 2
    // bytes, as do 10 bits and 9 bits.
    EXPECT_EQ(PngRowBytes(24, 10), 30);
    EXPECT_EQ(PngRowBytes(4, 3), 2);
    EXPECT_EQ(PngRowBytes(2, 5), 2);
    EXPECT_EQ(PngRowBytes(1, 9), 2);
    EXPECT_EQ(PngRowBytes(0, 9), 0);
}

TEST(UtilitPng, WriteFilteredRowsPutsTypeByteBeforeEachRow)
{
    const QByteArray rows = testsupport::fromHex("01 02 04  03 07 0F");
    const struct {
        int type;
        const char *bytes;
    } cases[] = {
        {0, "00 01 02 04  00 03 07 0F"},
        {1, "01 01 01 02  01 03 04 08"},
        {2, "02 01 02 04  02 02 05 0B"},
        {4, "04 01 01 02  04 02 04 08"},
        {7, "00 01 02 04  00 03 07 0F"},
        {-1, "00 01 02 04  00 03 07 0F"},
    };
    for (const auto &c : cases) {
        TStreamWriter w;
        // Each row is written as a type byte followed by that row filtered; unknown types such as
        // 7 and -1 write the rows unfiltered under type 0.
        WriteFilteredRows(8, 3, 2, rows, w, c.type);
        EXPECT_EQ(w.Data(), testsupport::fromHex(c.bytes)) << c.type;
    }
    // The caller's rows are left as they were.
    EXPECT_EQ(rows, testsupport::fromHex("01 02 04  03 07 0F"));
}

TEST(UtilitPng, WriteFilteredRowsOfABitmapUsesThePixelRows)
{
    // 3 x 2: red, green, blue over white, black, yellow (Windows colours 0x00BBGGRR).
    QImage bitmap(3, 2, QImage::Format_RGB32);
    const QRgb px[2][3] = {{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)},
                           {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(255, 255, 0)}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            bitmap.setPixel(x, y, px[y][x]);
    const struct {
        int bits, type;
        const char *bytes;
    } cases[] = {
        {4, 0, "00 12 40  00 70 30"},   // nibbles 0BGR: 1 2 4 / 7 0 3
        {4, 1, "01 12 2E  01 70 C0"},   // Sub with 1 byte per pixel
        {2, 2, "02 60  02 6C"},         // 2 bits (green, red): 01 10 00 / 11 00 11 -> 0x60, 0xCC; Up: CC - 60 = 6C
        {24, 0, "00 FF 00 00 00 FF 00 00 00 FF  00 FF FF FF 00 00 00 FF FF 00"},
        {8, 0, "00 12 40  00 70 30"},   // any other depth counts as 4
    };
    for (const auto &c : cases) {
        TStreamWriter w;
        // The image overload first packs each pixel at the given depth, one bit each of blue,
        // green and red at 4 bits, green and red at 2 bits, the red, green and blue bytes at 24
        // bits, then filters and writes like the byte overload.
        WriteFilteredRows(c.bits, bitmap, w, c.type);
        EXPECT_EQ(w.Data(), testsupport::fromHex(c.bytes)) << c.bits << " " << c.type;
    }
}

// ---- Application routines ---------------------------------------------------------------

TEST(UtilitFonts, AddFontFamilyProc)
{
    QStringList list;
    // The return value is true here in every case; names starting with @ and names already listed
    // are skipped, and the rest keep the order they came in.
    EXPECT_TRUE(AddFontFamilyProc("Arial", list));
    EXPECT_TRUE(AddFontFamilyProc("@MS Mincho", list));
    EXPECT_TRUE(AddFontFamilyProc("Arial", list));
    EXPECT_TRUE(AddFontFamilyProc("Courier", list));
    EXPECT_EQ(list, QStringList({"Arial", "Courier"}));
}

TEST(UtilitFonts, ListFontFamiliesHasNoDuplicates)
{
    // The list comes from the fonts installed on the machine, so only its invariants are checked:
    // no duplicates and no @ names.
    const QStringList list = ListFontFamilies();
    EXPECT_EQ(QSet<QString>(list.begin(), list.end()).size(), list.size());
    for (const QString &f : list)
        EXPECT_FALSE(f.startsWith('@'));
}

TEST(UtilitCursor, SquareCursorIsWhiteWithBlackBorder)
{
    for (int size : {1, 2, 5, 8}) {
        const QCursor c = CreateSquareCursor(size);
        // The hot spot is at size / 2 on both axes, so size 5 gives (2, 2).
        EXPECT_EQ(c.hotSpot(), QPoint(size / 2, size / 2));
        const QImage shape = c.bitmap().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage mask = c.mask().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shape.size(), QSize(size, size));
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                // The outer ring of pixels is black and the inside white; sizes 1 and 2 are all
                // border.
                const bool border = x == 0 || y == 0 || x == size - 1 || y == size - 1;
                // In a cursor's bitmap, black pixels are set (color1, drawn as black).
                EXPECT_EQ(shape.pixel(x, y) == QColor(Qt::black).rgb(), border) << size << " " << x << "," << y;
                // Every mask pixel is set, so the whole square is opaque.
                EXPECT_EQ(mask.pixel(x, y), QColor(Qt::black).rgb()) << "opaque";
            }
    }
}
