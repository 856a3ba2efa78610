#include "platform/settings.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(RegistryKeyTest, ValuesRoundTripPerSubkey)
{
    {
        RegistryKey root;
        root.WriteInteger("ColorType", 5);
        root.WriteString("ComPort", "COM2");
        RegistryKey main("\\Main");
        main.WriteBool("Maximized", true);
        main.WriteInteger("Left", -20);
        main.WriteBinary("Blob", QByteArray("\x00\x01\xFF", 3));
        RegistryKey config("\\Config");
        config.WriteString("FontName", "Arial, Bold");
    }
    RegistryKey root, main("\\Main"), config("\\Config");
    EXPECT_EQ(root.ReadInteger("ColorType", 0), 5);
    EXPECT_EQ(root.ReadString("ComPort"), "COM2");
    EXPECT_TRUE(main.ReadBool("Maximized", false));
    EXPECT_EQ(main.ReadInteger("Left", 0), -20);
    EXPECT_EQ(main.ReadBinary("Blob"), QByteArray("\x00\x01\xFF", 3));
    EXPECT_EQ(config.ReadString("FontName"), "Arial, Bold");
    // The same name in another key is another value.
    EXPECT_FALSE(root.ValueExists("Maximized"));
    EXPECT_EQ(config.ReadInteger("ColorType", 9), 9);
}

TEST(RegistryKeyTest, UnreadableValuesKeepTheirDefaults)
{
    RegistryKey key("\\Test");
    key.WriteString("Number", "not a number");
    key.WriteString("Blob", "xyz");
    EXPECT_EQ(key.ReadInteger("Number", 42), 42);
    EXPECT_EQ(key.ReadFloat("Number", 1.5), 1.5);
    EXPECT_TRUE(key.ReadBool("Number", true));
    EXPECT_EQ(key.ReadBinary("Blob", "d"), QByteArray("d"));
    EXPECT_EQ(key.ReadInteger("Missing", 7), 7);
    key.DeleteValue("Number");
    EXPECT_FALSE(key.ValueExists("Number"));
}

// Integers are written in decimal, so they are read in decimal: a leading 0
// is no octal and "0x" no hex, and what is no such number is none.
TEST(RegistryKeyTest, IntegersAreReadAsPlainDecimalNumbers)
{
    const struct {
        const char *Text;
        std::optional<int> Value;
    } cases[] = {
        {"44", 44},      {"044", 44},      {" 7 ", 7},         {"-3", -3},          {"0", 0},
        {"00", 0},       {"0x2C", {}},     {"abc", {}},        {"", {}},            {"4x", {}},
        {"4294967297", {}}, {"99999999999", {}}, {"1e3", {}}, {"4 4", {}},
    };
    RegistryKey key("\\Test");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        key.WriteString("Number", c.Text);
        EXPECT_EQ(key.ReadDecimal("Number"), c.Value);
        EXPECT_EQ(key.ReadInteger("Number", 42), c.Value.value_or(42));
    }
    EXPECT_EQ(key.ReadDecimal("Missing"), std::nullopt);
}

TEST(RegistryKeyTest, LivesInTheUsersConfigFolder)
{
    RegistryKey key;
    key.WriteInteger("x", 1);
    key.Flush();
    EXPECT_TRUE(RegistryKey::FileName().endsWith("/Darvik/Qor2006 Lumacor.ini")) << RegistryKey::FileName().toStdString();
    EXPECT_TRUE(RegistryKey::FileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
    EXPECT_TRUE(QFile::exists(RegistryKey::FileName()));
}

// Every test starts with an empty settings store, whatever ran before it in
// the same test program: the first case leaves values behind in a key that a
// live key object still holds, the second must not see them.
TEST(FreshSettings, ATestLeavesValuesBehind)
{
    RegistryKey("\\Main").WriteString("ComPort", "COM4");
    RegistryKey root;
    root.WriteInteger("Protocol", 1);
    root.Flush();
    EXPECT_TRUE(RegistryKey().ValueExists("Protocol"));
}

TEST(FreshSettings, TheNextTestStartsWithoutThem)
{
    EXPECT_FALSE(RegistryKey().ValueExists("Protocol"));
    EXPECT_EQ(RegistryKey("\\Main").ReadString("ComPort", "COM1"), "COM1");
    EXPECT_TRUE(RegistryKey().ValueNames().isEmpty());
}
