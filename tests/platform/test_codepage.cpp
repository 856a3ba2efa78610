/*
 * Tests the conversion between QString and the program's code page, which is Windows-1252 by
 * default and GBK for the locale that selects it or inside a CodePageScope. FromAnsi and ToAnsi
 * must round-trip every byte value. For a character the page lacks, ToAnsi and CheckAnsiText throw
 * EConvertError, ToAnsiLossy writes '?', and AnsiTextProblem returns the same message the
 * exception carries. CodePageScope sets the page for its block, and the earlier page is back once
 * the block ends, so each case can switch pages without affecting the next.
 */
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

TEST(CodePage, AllBytesRoundTrip)
{
    QByteArray all;
    // All 256 byte values, including those Windows-1252 leaves undefined, must map to one
    // character each and back.
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    const QString text = FromAnsi(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_TRUE(IsAnsiText(text));
    EXPECT_EQ(ToAnsi(text), all);
    // When nothing is refused, the lossy conversion gives the same bytes as the strict one.
    EXPECT_EQ(ToAnsiLossy(text), all);
    EXPECT_EQ(FromAnsi(all.constData(), all.size()), text);
}

TEST(CodePage, Windows1252Characters)
{
    // Bytes 0x80-0x9F take the Windows-1252 characters, while 0x81 and 0x8D, which that page
    // leaves unused, keep their own code points. Each pair is checked in both directions.
    const struct {
        uint8_t byte;
        char16_t unicode;
    } cases[] = {{0x41, u'A'},     {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D},
                 {0x92, 0x2019},   {0x99, 0x2122}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9},
                 {0xFF, 0x00FF}};
    for (const auto &c : cases) {
        EXPECT_EQ(FromAnsi(QByteArray(1, char(c.byte))), QString(QChar(c.unicode))) << int(c.byte);
        EXPECT_EQ(ToAnsi(QString(QChar(c.unicode))), QByteArray(1, char(c.byte))) << int(c.byte);
    }
}

TEST(CodePage, CharacterWithoutAByteIsRefused)
{
    // U+0080 is the C1 control whose byte Windows-1252 gives to the euro sign.
    for (const char16_t c : {char16_t(0x4E2D), char16_t(0x0080), char16_t(0x0100), char16_t(0x3001), char16_t(0xD83D)}) {
        const QString text = QStringLiteral("ab") + QChar(c);
        // Each character is refused after the bytes of "ab", so the lossy result keeps "ab" and
        // puts one '?' in its place; 0xD83D is a lone surrogate half.
        EXPECT_FALSE(IsAnsiText(text)) << int(c);
        EXPECT_THROW(ToAnsi(text), EConvertError) << int(c);
        EXPECT_EQ(ToAnsiLossy(text), QByteArray("ab?")) << int(c);
    }
    try {
        ToAnsi(QString::fromUtf8("x\u4E2D"));
        FAIL();
    } catch (const EConvertError &e) {
        // The message names the code point in U+ form.
        EXPECT_TRUE(e.Message().contains("U+4E2D")) << e.Message().toStdString();
    }
}

using testsupport::CodePageScope;

TEST(CodePage, FollowsTheLocale)
{
    const struct {
        int32_t locale;
        int codePage;
    } cases[] = {{2052, CodePageGbk}, {1033, CodePageWindows1252}, {2057, CodePageWindows1252}, {0, CodePageWindows1252}};
    for (const auto &c : cases)
        EXPECT_EQ(CodePageOfLocale(c.locale), c.codePage) << c.locale;
    EXPECT_EQ(AnsiCodePage(), CodePageWindows1252);
    {
        const CodePageScope gbk(CodePageGbk);
        EXPECT_EQ(AnsiCodePage(), CodePageGbk);
    }
    EXPECT_EQ(AnsiCodePage(), CodePageWindows1252);
}

// The same texts give bytes, or are refused, by the code page in use.
TEST(CodePage, TextsByCodePage)
{
    const struct {
        int codePage;
        const char *utf8;
        QByteArray bytes;  // empty: refused
    } cases[] = {
        {CodePageGbk, "yyyy\"\xe5\xb9\xb4\"m\"\xe6\x9c\x88\"d\"\xe6\x97\xa5\"", QByteArray("yyyy\"\xc4\xea\"m\"\xd4\xc2\"d\"\xc8\xd5\"")},
        {CodePageGbk, "C:/\xe8\xb5\x84\xe6\x96\x99/a.kqt", QByteArray("C:/\xd7\xca\xc1\xcf/a.kqt")},
        {CodePageGbk, "\xe2\x82\xac", QByteArray("\x80")},  // the euro sign keeps its single byte
        {CodePageGbk, "\xc3\xa9", QByteArray("\xa8\xa6")},
        {CodePageGbk, "plain", QByteArray("plain")},
        {CodePageGbk, "\xc3\xa4", QByteArray()},        // a-umlaut: Windows-1252 only
        {CodePageGbk, "\xe2\x84\xa2", QByteArray()},    // trade mark sign
        {CodePageWindows1252, "\xc3\xa4", QByteArray("\xe4")},
        {CodePageWindows1252, "\xe5\xb9\xb4", QByteArray()},
    };
    for (const auto &c : cases) {
        const CodePageScope scope(c.codePage);
        const QString text = QString::fromUtf8(c.utf8);
        SCOPED_TRACE(text.toStdString() + " in " + std::to_string(c.codePage));
        // Every check must agree: a case with bytes converts in both directions, while a refused
        // one throws from ToAnsi and CheckAnsiText and comes out as a single '?'.
        EXPECT_EQ(IsAnsiText(text), !c.bytes.isEmpty());
        EXPECT_EQ(AnsiTextProblem(text).isEmpty(), !c.bytes.isEmpty());
        if (c.bytes.isEmpty()) {
            EXPECT_THROW(ToAnsi(text), EConvertError);
            EXPECT_THROW(CheckAnsiText(text), EConvertError);
            EXPECT_EQ(ToAnsiLossy(text), QByteArray("?"));
        } else {
            EXPECT_EQ(ToAnsi(text), c.bytes);
            EXPECT_NO_THROW(CheckAnsiText(text));
            EXPECT_EQ(FromAnsi(c.bytes), text);
        }
    }
}

TEST(CodePage, RefusalNamesTheCharacter)
{
    const struct {
        int codePage;
        QString text;
        const char *named;
    } cases[] = {
        {CodePageWindows1252, QString::fromUtf8("x\u4E2D"), "U+4E2D"},
        {CodePageGbk, QString::fromUtf8("\u5e74\u00e4"), "U+00E4"},
        {CodePageGbk, QString::fromUtf8("a\U0001F600"), "U+1F600"},  // a pair, named as one character
        {CodePageGbk, QStringLiteral("a") + QChar(0xD83D), "U+D83D"},  // a lone half
    };
    for (const auto &c : cases) {
        const CodePageScope scope(c.codePage);
        const QString problem = AnsiTextProblem(c.text);
        EXPECT_TRUE(problem.contains(QLatin1String(c.named))) << problem.toStdString();
        try {
            CheckAnsiText(c.text);
            ADD_FAILURE() << c.named;
        } catch (const EConvertError &e) {
            // The thrown message is the same text that AnsiTextProblem returns.
            EXPECT_EQ(e.Message(), problem);
        }
    }
}

TEST(CodePage, RefusalMessage)
{
    const CodePageScope gbk(CodePageGbk);
    EXPECT_EQ(AnsiTextProblem(QString::fromUtf8("\u5e74\u00e4")),
              QString::fromUtf8("The character \"\u00e4\" (U+00E4) cannot be stored: the program's code page (GBK) "
                                "has no such character."));
}

TEST(CodePage, CutKeepsWholeCharacters)
{
    const CodePageScope gbk(CodePageGbk);
    const QString text = QString::fromUtf8("ab\u5e74\u6708");  // 2 + 2 + 2 bytes
    // Each GBK character here takes 2 bytes. A limit of 5 keeps "ab" and one character (4 bytes),
    // because the next would end at byte 6, and a limit of 3 keeps only "ab", so no character is
    // split.
    EXPECT_EQ(ToAnsi(text, 6), QByteArray("ab\xc4\xea\xd4\xc2"));
    EXPECT_EQ(ToAnsi(text, 5), QByteArray("ab\xc4\xea"));
    EXPECT_EQ(ToAnsi(text, 3), QByteArray("ab"));
    EXPECT_EQ(ToAnsi(text, 0), QByteArray());
}

// Bytes that start no GBK character (a lone lead byte, 0xFF) survive a read
// and a write; good pairs around them still decode.
TEST(CodePage, GbkBytesRoundTrip)
{
    const CodePageScope gbk(CodePageGbk);
    // The explicit length 8 keeps the bytes as written, and splitting the literal ends the hex
    // escape before the 'a', which would otherwise join it.
    const QByteArray bytes("\xc4\xea\xff" "a\xb0 \x80\xc4", 8);
    const QString text = FromAnsi(bytes);
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("\u5e74")));
    EXPECT_EQ(ToAnsi(text), bytes);
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // Under GBK too, every single byte value survives FromAnsi followed by ToAnsi.
    EXPECT_EQ(ToAnsi(FromAnsi(all)), all);
}
