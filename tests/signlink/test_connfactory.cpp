// The connection factory and the questions the jobs ask about the link
// settings.
#include "foundation/common.h"
#include "platform/settings.h"
#include "signlink/armjtag.h"
#include "signlink/connfactory.h"
#include "signlink/gprscomms.h"
#include "tests/signlink/linkfixture.h"

#include <gtest/gtest.h>

using linkfixture::messageOf;

namespace {

TEST(CreateCommunication, FromTheSettingsByPort)
{
    // Defaults: serial COM1 at 9600, address 1, group 0.
    auto link = CreateCommunication();
    // The factory hands back the link through its base type, so the concrete transport is found by
    // dynamic_cast; ASSERT_TRUE stops the test on a null cast before any member of the cast
    // pointer is read.
    auto *serial = dynamic_cast<TSerialComms *>(link.get());
    ASSERT_TRUE(serial);
    EXPECT_EQ(serial->PortName, "COM1");
    EXPECT_EQ(serial->BaudRate, 9600);
    EXPECT_EQ(link->Address, 1);
    EXPECT_EQ(link->Group, 0);
    EXPECT_FALSE(link->IsOpen());

    // RegistryKey writes the link settings that each CreateCommunication call reads afresh. The
    // lower-case "com4" written here must come back as "COM4", while the device path written below
    // keeps its case.
    RegistryKey key;
    key.WriteString("ComPort", "com4");
    key.WriteInteger("BaudRate", 19200);
    key.WriteInteger("SignAddress", 7);
    key.WriteInteger("SignGroup", 2);
    // Each call builds a new link from the settings as they now stand; assigning it to link
    // releases the one built before.
    link = CreateCommunication();
    serial = dynamic_cast<TSerialComms *>(link.get());
    ASSERT_TRUE(serial);
    EXPECT_EQ(serial->PortName, "COM4");
    EXPECT_EQ(serial->BaudRate, 19200);
    EXPECT_EQ(link->Address, 7);
    EXPECT_EQ(link->Group, 2);

    // A device path is kept exactly as typed.
    key.WriteString("ComPort", "/dev/pts/3");
    link = CreateCommunication();
    EXPECT_EQ(dynamic_cast<TSerialComms &>(*link).PortName, "/dev/pts/3");

    key.WriteString("ComPort", "tcpip");
    key.WriteString("RemoteHost", "127.0.0.1");
    key.WriteInteger("RemotePort", 6001);
    link = CreateCommunication();
    auto *tcp = dynamic_cast<TTCPIPComms *>(link.get());
    ASSERT_TRUE(tcp);
    EXPECT_EQ(tcp->GetHost(), "127.0.0.1");
    EXPECT_EQ(tcp->GetPort(), 6001);
    EXPECT_EQ(link->Address, 7);

    // "GPRS" selects the GPRS transport, and its ClientName is taken from the GPRSClient setting.
    key.WriteString("ComPort", "GPRS");
    key.WriteString("GPRSClient", "unit-9");
    link = CreateCommunication();
    ASSERT_TRUE(dynamic_cast<TGPRSComms *>(link.get()));
    EXPECT_EQ(dynamic_cast<TGPRSComms &>(*link).ClientName, "unit-9");

    key.WriteString("ComPort", "Jtag");
    // The temporary link lives until the end of the full expression, so the cast is checked on a
    // live object.
    EXPECT_TRUE(dynamic_cast<TICEComms *>(CreateCommunication().get()));
}

TEST(CreateCommunication, ARemotePortOutsideTheTcpRangeIsRefusedNotWrapped)
{
    RegistryKey key;
    key.WriteString("ComPort", "TCPIP");
    // None of these values lies in 1 to 65535. Kept in 16 bits, 70000 would become 4464 and 65536
    // would become 0, so each must raise the message naming the port as written instead.
    for (int port : {70000, 65536, 0, -1}) {
        key.WriteInteger("RemotePort", port);
        EXPECT_EQ(messageOf([] { CreateCommunication(); }),
                  QStringLiteral("The remote port %1 of the link settings is no TCP/IP port (1 to 65535).").arg(port));
    }
    // 65535 is the top of the accepted range and is kept unchanged.
    key.WriteInteger("RemotePort", 65535);
    EXPECT_EQ(dynamic_cast<TTCPIPComms &>(*CreateCommunication()).GetPort(), 65535);
}

// A serial link needs its baud rate: one that cannot be read is refused,
// not replaced by 9600.
TEST(CreateCommunication, ASerialLinkRefusesABaudRateThatIsNoNumber)
{
    RegistryKey key;
    key.WriteString("ComPort", "COM2");
    key.WriteString("BaudRate", "19200 baud");
    EXPECT_EQ(messageOf([] { CreateCommunication(); }),
              "The baud rate \"19200 baud\" of the link settings is not a number.");
    // Blanks around the number and a leading zero are accepted: " 019200 " is read as 19200.
    key.WriteString("BaudRate", " 019200 ");
    EXPECT_EQ(dynamic_cast<TSerialComms &>(*CreateCommunication()).BaudRate, 19200);
}

TEST(CreateCommunication, ForAnAddressBookSign)
{
    // In these entries the first field is the address, the fifth the interface, the sixth the port
    // or host, and the seventh the baud rate or TCP port.
    const TCommSign rs232{"12", "n", "", "g", "RS232", "COM2", "57600", ""};
    auto link = CreateCommunication(&rs232);
    auto *serial = dynamic_cast<TSerialComms *>(link.get());
    ASSERT_TRUE(serial);
    EXPECT_EQ(serial->PortName, "COM2");
    EXPECT_EQ(serial->BaudRate, 57600);
    EXPECT_EQ(link->Address, 12);
    // The entry's group field "g" does not set Group, which stays 0.
    EXPECT_EQ(link->Group, 0);

    // A baud rate that is no number keeps the default.
    const TCommSign modem{"3", "n", "", "g", "MODEM", "/dev/ttyUSB0", "fast", "555"};
    // MODEM also gives a serial link. Its unreadable baud "fast" falls back to 9600, unlike a bad
    // BaudRate setting, which throws.
    link = CreateCommunication(&modem);
    EXPECT_EQ(dynamic_cast<TSerialComms &>(*link).BaudRate, 9600);
    EXPECT_EQ(dynamic_cast<TSerialComms &>(*link).PortName, "/dev/ttyUSB0");

    const TCommSign tcpip{"4", "n", "", "g", "TCPIP", "SIGN.LOCAL", "5006", ""};
    link = CreateCommunication(&tcpip);
    auto *tcp = dynamic_cast<TTCPIPComms *>(link.get());
    ASSERT_TRUE(tcp);
    EXPECT_EQ(tcp->GetHost(), "SIGN.LOCAL");
    EXPECT_EQ(tcp->GetPort(), 5006);
    EXPECT_EQ(link->Address, 4);

    // A GPRS unit by its name, or by its IP when the name is empty.
    const TCommSign byName{"5", "n", "", "g", "GPRS", "unit", "10.0.0.9", ""};
    const TCommSign byIp{"5", "n", "", "g", "GPRS", "", "10.0.0.9", ""};
    EXPECT_EQ(dynamic_cast<TGPRSComms &>(*CreateCommunication(&byName)).ClientName, "unit");
    EXPECT_EQ(dynamic_cast<TGPRSComms &>(*CreateCommunication(&byIp)).ClientName, "10.0.0.9");
}

TEST(CreateCommunication, EntriesThatNameNoLinkFail)
{
    struct TCase {
        TCommSign Sign;
        const char *Says;
    };
    // Each entry must fail with a message that contains the listed phrase and the entry's second
    // field in parentheses. An empty address fails like a non-numeric one, and a TCP port of 70000
    // counts as no port.
    const TCase cases[] = {
        {{"x1", "Hall", "", "g", "RS232", "COM1", "9600", ""}, "no numeric address"},
        {{"", "Hall", "", "g", "TCPIP", "HOST", "5005", ""}, "no numeric address"},
        {{"2", "Hall", "", "g", "USB", "COM1", "9600", ""}, "unknown interface \"USB\""},
        {{"2", "Hall", "", "g", "TCPIP", "", "5005", ""}, "no TCP/IP host and port"},
        {{"2", "Hall", "", "g", "TCPIP", "HOST", "", ""}, "no TCP/IP host and port"},
        {{"2", "Hall", "", "g", "TCPIP", "HOST", "port", ""}, "no TCP/IP host and port"},
        {{"2", "Hall", "", "g", "TCPIP", "HOST", "70000", ""}, "no TCP/IP host and port"},
    };
    for (const TCase &c : cases) {
        const QString message = messageOf([&] { CreateCommunication(&c.Sign); });
        EXPECT_TRUE(message.contains(c.Says)) << message.toStdString();
        EXPECT_TRUE(message.contains("(Hall)")) << message.toStdString();
    }
}

TEST(LinkSettings, BroadcastTargetGroupAndSerialPorts)
{
    // The default address is 1, so this is not a broadcast. A non-numeric "abc" is not read as 0
    // either; only a numeric 0 is a broadcast.
    EXPECT_FALSE(IsBroadcastAddress());
    RegistryKey key;
    key.WriteString("SignAddress", "abc");
    EXPECT_FALSE(IsBroadcastAddress());
    key.WriteInteger("SignAddress", 0);
    EXPECT_TRUE(IsBroadcastAddress());

    TAddressBook book;
    book.AddRow({"1", "n", "", "North", "RS232", "COM1", "9600", ""});
    book.AddGroupName("North");
    // With no TargetGroup setting the result is empty. A setting that names a group the book lacks
    // ("South") also gives an empty result, not the unknown name.
    EXPECT_EQ(GetTargetGroup(book), QString());
    key.WriteString("TargetGroup", "North");
    EXPECT_EQ(GetTargetGroup(book), "North");
    key.WriteString("TargetGroup", "South");
    EXPECT_EQ(GetTargetGroup(book), QString());

    // The "\\SerialPorts" key maps port names to device paths. ListSerialPorts replaces the list's
    // old contents. It lists "com5" upper-cased as COM5 and leaves out COM6, whose path is empty.
    RegistryKey map("\\SerialPorts");
    map.WriteString("com5", "/dev/ttyUSB0");
    map.WriteString("COM6", "");
    QStringList ports{"stale"};
    ListSerialPorts(ports);
    EXPECT_TRUE(ports.contains("COM5"));
    EXPECT_FALSE(ports.contains("COM6"));
    EXPECT_FALSE(ports.contains("stale"));
    for (const QString &port : ports)
        EXPECT_TRUE(port.startsWith("/dev/") || port.startsWith("COM")) << port.toStdString();
}

TEST(LinkSettings, HalfDuplexMatrix)
{
    const TCommSign rs485{"1", "", "", "", "RS485", "COM1", "9600", ""};
    const TCommSign rs232{"1", "", "", "", "RS232", "COM1", "9600", ""};
    struct TCase {
        int Version;
        const TCommSign *Sign;
        bool Setting;
        bool Expected;
    };
    // Read from the cases: below version 4 (3, or 0 with RS485) half duplex is on whatever the
    // setting or interface. At version 4 an RS485 sign forces it on, a null sign follows the
    // HalfDuplex setting, and an RS232 sign turns it off even with the setting true.
    const TCase cases[] = {
        {3, nullptr, false, true},  {3, &rs232, false, true},  {0, &rs485, false, true},
        {4, nullptr, false, false}, {4, nullptr, true, true},  {4, &rs485, false, true},
        {4, &rs232, true, false},
    };
    TSerialComms link;
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Version << " " << (c.Sign ? c.Sign->Interface.toStdString() : "-")
                                        << " " << c.Setting);
        RegistryKey().WriteBool("HalfDuplex", c.Setting);
        link.ProtocolVersion = c.Version;
        // The flag is first set to the opposite of the expected value, so each case shows that
        // UpdateHalfDuplex wrote it.
        HalfDuplexMode = !c.Expected;
        UpdateHalfDuplex(link, c.Sign);
        EXPECT_EQ(HalfDuplexMode.load(), c.Expected);
    }
}

}  // namespace
