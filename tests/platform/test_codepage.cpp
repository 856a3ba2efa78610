#include "platform/codepage.h"
#include "platform/exceptions.h"

#include <gtest/gtest.h>

TEST(CodePage, AllBytesRoundTrip)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    const QString text = FromAnsi(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_TRUE(IsAnsiText(text));
    EXPECT_EQ(ToAnsi(text), all);
    EXPECT_EQ(ToAnsiLossy(text), all);
    EXPECT_EQ(FromAnsi(all.constData(), all.size()), text);
}

TEST(CodePage, Windows1252Characters)
{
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
        EXPECT_FALSE(IsAnsiText(text)) << int(c);
        EXPECT_THROW(ToAnsi(text), EConvertError) << int(c);
        EXPECT_EQ(ToAnsiLossy(text), QByteArray("ab?")) << int(c);
    }
    try {
        ToAnsi(QString::fromUtf8("x\u4E2D"));
        FAIL();
    } catch (const EConvertError &e) {
        EXPECT_TRUE(e.Message().contains("U+4E2D")) << e.Message().toStdString();
    }
}
