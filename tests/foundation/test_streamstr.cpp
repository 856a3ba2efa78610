/*
 * Tests the length-prefixed string readers and writers, base64 encoding and the token scanner, all
 * over TStreamWriter output and TBoundedReader input. Each string test writes, compares the exact
 * bytes, then reads back from a reader over those bytes, so writer and reader must agree on the
 * prefix size: one byte for ShortStr, two little-endian bytes for WordStr, four for WideStr.
 * Scanner tests check both the returned value and the reader's Position afterwards, because each
 * routine's rule on which byte it consumes or leaves in place is what lets calls be chained.
 */
#include "foundation/streamstr.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

using testsupport::fromHex;

// ---- Stream strings ------------------------------------------------------------

TEST(StreamStr, ShortStrBytesAndRoundTrip)
{
    TStreamWriter w;
    WriteShortStr(w, QString::fromUtf8("Ab\u20AC"));
    // The length byte counts encoded bytes, not characters; here three characters take three
    // bytes, so each became one byte in the current code page.
    EXPECT_EQ(w.Data(), fromHex("03 41 62 80"));

    TBoundedReader r(w.Data());
    QString s;
    ReadShortStr(r, s);
    EXPECT_EQ(s, QString::fromUtf8("Ab\u20AC"));
    EXPECT_TRUE(r.AtEnd());
}

TEST(StreamStr, ShortStrCutsTo255Bytes)
{
    const QString text(300, QLatin1Char('x'));
    TStreamWriter w;
    WriteShortStr(w, text);
    // 300 characters exceed a one-byte length, so the writer cuts to 255: one length byte plus 255
    // text bytes gives 256.
    ASSERT_EQ(w.Data().size(), 256);
    EXPECT_EQ(uint8_t(w.Data()[0]), 255);

    TBoundedReader r(w.Data());
    QString s;
    ReadShortStr(r, s);
    EXPECT_EQ(s, text.left(255));
}

TEST(StreamStr, WordStrBytesAndRoundTrip)
{
    TStreamWriter w;
    WriteWordStr(w, QStringLiteral("Hi"));
    EXPECT_EQ(w.Data(), fromHex("02 00 48 69"));

    const QString big(65535, QLatin1Char('z'));
    TStreamWriter w2;
    WriteWordStr(w2, big);
    // 65535 is the largest two-byte length and is still written whole.
    EXPECT_EQ(w2.Data().left(2), fromHex("FF FF"));
    TBoundedReader r(w2.Data());
    QString s;
    ReadWordStr(r, s);
    EXPECT_EQ(s, big);
}

TEST(StreamStr, WordStrOver65535BytesIsRefusedNotWrapped)
{
    TStreamWriter w;
    // 65536 bytes cannot fit the prefix, so the writer throws instead of storing the length modulo
    // 65536; the empty Data shows the check runs before any byte is written.
    EXPECT_THROW(WriteWordStr(w, QString(65536, QLatin1Char('z'))), EConvertError);
    EXPECT_EQ(w.Data().size(), 0);  // nothing half-written
}

TEST(StreamStr, EmptyLengthLeavesShortAndWordDestinationAlone)
{
    TStreamWriter w;
    WriteWordStr(w, QString());
    EXPECT_EQ(w.Data(), fromHex("00 00"));
    WriteShortStr(w, QString());
    EXPECT_EQ(w.Data(), fromHex("00 00 00"));

    TBoundedReader r(w.Data());
    QString word = "keep", shrt = "also";
    // A zero length on ShortStr or WordStr returns without touching the destination, unlike
    // ReadWideStr further down, which clears it.
    ReadWordStr(r, word);
    ReadShortStr(r, shrt);
    EXPECT_EQ(word, "keep");
    EXPECT_EQ(shrt, "also");
    EXPECT_TRUE(r.AtEnd());
}

TEST(StreamStr, WideStrBytesAndRoundTrip)
{
    TStreamWriter w;
    WriteWideStr(w, QString::fromUtf8("A\u4E2D"));
    // The four-byte count is in UTF-16 code units, and each unit follows in little-endian order.
    EXPECT_EQ(w.Data(), fromHex("02 00 00 00 41 00 2D 4E"));

    TBoundedReader r(w.Data());
    QString s = "old";
    ReadWideStr(r, s);
    EXPECT_EQ(s, QString::fromUtf8("A\u4E2D"));

    // A character outside the basic plane travels as two code units.
    TStreamWriter w2;
    WriteWideStr(w2, QString::fromUtf8("\U0001F600"));
    EXPECT_EQ(w2.Data(), fromHex("02 00 00 00 3D D8 00 DE"));

    // A stored 0 gives an empty text.
    TBoundedReader empty(fromHex("00 00 00 00"));
    ReadWideStr(empty, s);
    EXPECT_EQ(s, QString());
}

TEST(StreamStr, AnsiWritersRefuseCharactersWithoutAByte)
{
    TStreamWriter w;
    // Both ANSI writers reject the text before writing anything, so after two failed calls the
    // stream is still empty.
    EXPECT_THROW(WriteShortStr(w, QString::fromUtf8("a\u4E2D")), EConvertError);
    EXPECT_THROW(WriteWordStr(w, QString::fromUtf8("a\u4E2D")), EConvertError);
    EXPECT_EQ(w.Data().size(), 0);
}

// With the Simplified Chinese locale the ANSI strings are GBK: the date formats
// the time dialog offers and Chinese file paths are stored.
TEST(StreamStr, AnsiStringsFollowTheCodePage)
{
    const testsupport::CodePageScope gbk(CodePageGbk);
    const QString format = QString::fromUtf8("yyyy\"\u5e74\"m\"\u6708\"d\"\u65e5\"");
    const QString path = QString::fromUtf8("/home/u/\u8d44\u6599/\u4eca\u5929.kqt");
    TStreamWriter w;
    WriteShortStr(w, format);
    WriteWordStr(w, path);
    // The format has 15 characters, three of them two bytes each in GBK, so its length byte is 18
    // (0x12); the next bytes are the four y's and the quote.
    EXPECT_EQ(w.Data().left(8), fromHex("12 79 79 79 79 22 C4 EA"));

    TBoundedReader r(w.Data());
    QString a, b;
    ReadShortStr(r, a);
    ReadWordStr(r, b);
    EXPECT_EQ(a, format);
    EXPECT_EQ(b, path);
    EXPECT_TRUE(r.AtEnd());

    // Still refused: a character GBK has not.
    EXPECT_THROW(WriteWordStr(w, QString::fromUtf8("\u00e4")), EConvertError);
}

// A ShortStr is cut at 255 bytes without splitting a two-byte character.
TEST(StreamStr, ShortStrCutKeepsWholeGbkCharacters)
{
    const testsupport::CodePageScope gbk(CodePageGbk);
    const QString text(200, QChar(0x5e74));
    TStreamWriter w;
    WriteShortStr(w, text);
    // 200 characters need 400 bytes; 255 would end inside the 128th character, so the writer stops
    // at 127 characters, 254 bytes.
    ASSERT_EQ(uint8_t(w.Data()[0]), 254);  // 127 characters
    TBoundedReader r(w.Data());
    QString s;
    ReadShortStr(r, s);
    EXPECT_EQ(s, text.left(127));
}

TEST(StreamStr, TruncatedOrDamagedStreamsFailCleanly)
{
    using Reader = void (*)(TBoundedReader &, QString &);
    // Each case has a length prefix that the remaining bytes cannot satisfy, or a prefix itself
    // cut short; the reader must throw EStreamError.
    const struct {
        const char *name;
        Reader read;
        const char *bytes;
    } cases[] = {
        {"short: no length", ReadShortStr, ""},
        {"short: length 5, 2 bytes", ReadShortStr, "05 41 42"},
        {"word: half a length", ReadWordStr, "05"},
        {"word: length 0xFFFF, 1 byte", ReadWordStr, "FF FF 41"},
        {"wide: 3 length bytes", ReadWideStr, "01 00 00"},
        {"wide: 2 units, 3 bytes", ReadWideStr, "02 00 00 00 41 00 42"},
        {"wide: 4 billion units", ReadWideStr, "FF FF FF FF 41 00"},
        {"wide: 2^31 units", ReadWideStr, "00 00 00 80"},
    };
    for (const auto &c : cases) {
        TBoundedReader r(fromHex(c.bytes));
        QString s = "unchanged";
        EXPECT_THROW(c.read(r, s), EStreamError) << c.name;
        // The destination is assigned only once a whole string has been read, so a failure never
        // leaves it half filled.
        EXPECT_EQ(s, "unchanged") << c.name;
    }
}

// ---- Base64 --------------------------------------------------------------------

TEST(Base64, Rfc4648Vectors)
{
    const struct {
        const char *in, *out;
    } cases[] = {{"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},           {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto &c : cases) {
        // Each vector encodes the whole reader, padding with '=' to a multiple of four characters.
        TBoundedReader r{QByteArray(c.in)};
        TStreamWriter w;
        Base64EncodeStream(r, w);
        EXPECT_EQ(w.Data(), QByteArray(c.out)) << c.in;
        EXPECT_TRUE(r.AtEnd());
    }
}

TEST(Base64, StartsAtCurrentPositionAndUsesWholeAlphabet)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    TBoundedReader r(QByteArray("skip") + all);
    // Encoding starts at the reader's position, so the four skipped bytes are left out; all 256
    // byte values reach every alphabet entry, and no line breaks are inserted.
    r.Seek(4);
    TStreamWriter w;
    Base64EncodeStream(r, w);
    EXPECT_EQ(w.Data(), all.toBase64());
    EXPECT_FALSE(w.Data().contains('\n'));

    // The alphabet holds 65 entries: the 64 digits followed by the pad character.
    EXPECT_EQ(QByteArray(Base64Alphabet),
              QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="));
}

// ---- Token scanner ------------------------------------------------------------------

TEST(TokenScanner, Delimiters)
{
    const QByteArray delimiters(" ,\r\n;:./-={}()[]+*'\"");
    // The loop checks all 256 byte values against these 20, and a character above 255 is not a
    // delimiter either.
    ASSERT_EQ(delimiters.size(), 20);
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(IsTokenDelimiter(char32_t(c)), delimiters.contains(char(c))) << c;
    EXPECT_FALSE(IsTokenDelimiter(U'\u3001'));
}

TEST(TokenScanner, ReadNumber)
{
    const struct {
        const char *bytes;
        bool ok;
        uint32_t value;
        qsizetype endPos;
    } cases[] = {
        {" 0x1F;rest", true, 31, 6},      // the semicolon is consumed
        {" 42", true, 42, 3},             // the end of the stream ends the number
        {"7", true, 7, 1},                // only byte a digit: the prefix probe pushes it back
        {"0X10 ", true, 16, 5},
        {"..12a", true, 12, 5},           // the "a" after the digits is consumed
        {"0 5", true, 0, 2},
        {"abc", false, 0, 1},             // first non-digit consumed
        {"", false, 0, 0},
        {" , ", false, 0, 3},
        {"0x", false, 0, 2},
        {"4294967296", true, 0, 10},      // wraps at 32 bits
        {"0x123456789", true, 0x23456789, 11},
    };
    // ReadNumber skips leading delimiters, takes an optional 0x or 0X prefix for hex, and consumes
    // the byte that ends the digits; a 32-bit value keeps only the low bits, so 4294967296 (2^32)
    // gives 0 and 0x123456789 gives 0x23456789. On failure the position still moves past what was
    // skipped and consumed, as in "abc" ending at 1.
    for (const auto &c : cases) {
        TBoundedReader r{QByteArray(c.bytes)};
        uint32_t v = 99;
        EXPECT_EQ(ReadNumber(r, v), c.ok) << c.bytes;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.bytes;
        }
        EXPECT_EQ(r.Position(), c.endPos) << c.bytes;
    }
}

TEST(TokenScanner, ReadHexNumber)
{
    TBoundedReader r{QByteArray("xyz")};
    uint32_t v = 5;
    EXPECT_FALSE(ReadHexNumber(r, v));
    EXPECT_EQ(r.Position(), 1);  // the first non-digit is consumed

    TBoundedReader r2{QByteArray(" ;aB09 next")};
    EXPECT_TRUE(ReadHexNumber(r2, v));
    EXPECT_EQ(v, 0xAB09u);
    // The delimiters " ;" are skipped, "aB09" is read in either letter case, and the space after
    // it is consumed: 2 + 4 + 1 = 7.
    EXPECT_EQ(r2.Position(), 7);
}

TEST(TokenScanner, SkipHexPrefixPushesBackWhatItRead)
{
    const struct {
        const char *bytes;
        bool found;
        qsizetype pos;
    } cases[] = {{"0x", true, 2}, {"0X1", true, 2}, {"01", false, 0}, {"0", false, 0}, {"", false, 0}, {"x0", false, 0}};
    for (const auto &c : cases) {
        TBoundedReader r{QByteArray(c.bytes)};
        // Two bytes are consumed only for 0x or 0X; otherwise the starting position is restored,
        // even after a '0' was read.
        EXPECT_EQ(SkipHexPrefix(r), c.found) << c.bytes;
        EXPECT_EQ(r.Position(), c.pos) << c.bytes;
    }
}

TEST(TokenScanner, ReadToken)
{
    const struct {
        const char *bytes;
        int max;
        const char *token;
        qsizetype pos;
    } cases[] = {
        {"ABCDEF", 3, "ABC", 3},        // stops at the maximum, position at the fourth
        {"  OK,next", 10, "OK", 5},     // the delimiter is consumed
        {"OK^B", 10, "OK", 2},          // "^" is pushed back
        {"OK\x04" "12", 10, "OK", 2},    // so is a raw control byte
        {"OK\tX", 10, "OK", 2},
        {"^B", 10, "", 0},
        {"END", 10, "END", 3},
        {"", 10, "", 0},
        {" ; ", 10, "", 3},
    };
    for (const auto &c : cases) {
        TBoundedReader r{QByteArray(c.bytes)};
        // ReadToken skips leading delimiters, stops after max characters, consumes a delimiter
        // that ends the token, and leaves any other stop byte, such as '^', a tab or a control
        // byte, for the next call.
        EXPECT_EQ(ReadToken(r, c.max), QString::fromLatin1(c.token)) << c.bytes;
        EXPECT_EQ(r.Position(), c.pos) << c.bytes;
    }
}

TEST(TokenScanner, SkipControlPrefixAndDelimiters)
{
    const struct {
        const char *bytes;
        qsizetype len;
        qsizetype pos;
    } prefix[] = {{"^BX", 3, 2}, {"^", 1, 1}, {"\x02X", 2, 1}, {"\x00X", 2, 1}, {"AX", 2, 0}, {" X", 2, 0}, {"", 0, 0}};
    for (const auto &c : prefix) {
        // The explicit length keeps an embedded zero byte in the array; SkipControlPrefix drops a
        // caret and its letter, a lone caret or a single control byte, and leaves letters and
        // spaces alone.
        TBoundedReader r(QByteArray(c.bytes, c.len));
        SkipControlPrefix(r);
        EXPECT_EQ(r.Position(), c.pos) << c.bytes;
    }

    TBoundedReader r{QByteArray(" ,\r\n:=X ")};
    // SkipDelimiters stops at the first non-delimiter without consuming it, or at the end of the
    // stream.
    SkipDelimiters(r);
    EXPECT_EQ(r.Peek(), 'X');
    r.Skip(1);
    SkipDelimiters(r);
    EXPECT_TRUE(r.AtEnd());
}

TEST(TokenScanner, BootLoaderReplyInSequence)
{
    // The reply is read as a sequence: prefix, status word, then name=value pairs. '=' and ',' are
    // consumed as the enders of the token and number before them, and the last ReadNumber skips
    // the trailing line break, finds no digits and leaves the reader at the end.
    TBoundedReader r{QByteArray("\x02OK size=0x400, crc=1234\r\n", 26)};
    SkipControlPrefix(r);
    EXPECT_EQ(ReadToken(r, 16), "OK");
    EXPECT_EQ(ReadToken(r, 16), "size");
    uint32_t v = 0;
    ASSERT_TRUE(ReadNumber(r, v));
    EXPECT_EQ(v, 0x400u);
    EXPECT_EQ(ReadToken(r, 16), "crc");
    ASSERT_TRUE(ReadNumber(r, v));
    EXPECT_EQ(v, 1234u);
    EXPECT_FALSE(ReadNumber(r, v));
    EXPECT_TRUE(r.AtEnd());
}
