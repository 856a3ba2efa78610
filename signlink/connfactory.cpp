/*
 * Builds the link to a sign, either from an address-book entry or from the stored link settings.
 * It refuses any entry or setting that would make the link reach a different sign, port or speed
 * than the one meant. TLinkSettings::Load reads the settings and records the numbers it cannot
 * parse, which CreateCommunication refuses by name before it chooses the medium. The remaining
 * functions read single settings for broadcast, target group and half duplex, and list the serial
 * port names.
 */
#include "signlink/connfactory.h"

#include "foundation/common.h"
#include "foundation/kqexception.h"
#include "platform/settings.h"
#include "signlink/armjtag.h"
#include "signlink/gprscomms.h"

TLinkSettings TLinkSettings::Load()
{
    TLinkSettings s;
    const RegistryKey key;
    // An empty or missing text keeps the default of TLinkSettings.
    auto text = [&](const char *name, QString &value) {
        const QString v = key.ReadString(QLatin1String(name));
        if (!v.isEmpty())
            value = v;
    };
    // A missing number keeps its default; one that is present but not decimal also keeps it, and
    // its raw text goes into Unreadable so a caller can refuse it instead of using the default.
    auto number = [&](const char *name, int32_t &value) {
        const QString valueName = QLatin1String(name);
        if (!key.ValueExists(valueName))
            return;
        if (const std::optional<int> v = key.ReadDecimal(valueName))
            value = *v;
        else
            s.Unreadable.insert(valueName, key.ReadString(valueName));
    };
    number("BaudRate", s.BaudRate);
    text("ComPort", s.ComPort);
    number("SignAddress", s.SignAddress);
    number("SignGroup", s.SignGroup);
    text("Phone", s.Phone);
    QString list;
    text("PhoneList", list);
    // Phone numbers are split at CRLF or LF line breaks, and blank lines are dropped.
    list.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.PhoneList = list.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    text("RemoteHost", s.RemoteHost);
    number("RemotePort", s.RemotePort);
    // These two are read as they stand: an empty value replaces any default.
    s.TargetGroup = key.ReadString(QStringLiteral("TargetGroup"));
    s.GPRSClient = key.ReadString(QStringLiteral("GPRSClient"));
    return s;
}

namespace {
[[noreturn]] void badEntry(const TCommSign &sign, const QString &what)
{
    // Gives messages such as: Sign #12 (Door) of the address book has no numeric address.
    throw Exception(QStringLiteral("Sign #%1 (%2) of the address book %3.").arg(sign.Address, sign.Name, what));
}

std::unique_ptr<TCommunication> signLink(const TCommSign &sign)
{
    // The address is checked before the interface, so an entry with a bad address is refused
    // whatever its medium.
    const int32_t address = AddressOfSign(sign);
    bool ok = false;
    // Interface names match regardless of case and surrounding spaces.
    const QString iface = sign.Interface.trimmed().toUpper();
    std::unique_ptr<TCommunication> link;
    if (iface == QLatin1String("TCPIP")) {
        const QString host = sign.Parameter1.trimmed();
        const int port = sign.Parameter2.trimmed().toInt(&ok);
        // Parameter1 is the host and Parameter2 the port; a port that is 0, above 65535 or not a
        // number is refused rather than wrapped.
        if (host.isEmpty() || !ok || !IsTcpPort(port))
            badEntry(sign, QStringLiteral("has no TCP/IP host and port"));
        link = std::make_unique<TTCPIPComms>(host, uint16_t(port));
    } else if (iface == QLatin1String("GPRS")) {
        link = std::make_unique<TGPRSComms>(sign.GPRSClient());
    } else if (CommSignInterfaces().contains(iface)) {
        // A serial entry's baud rate falls back to 9600 when Parameter2 is not a number;
        // Parameter1 is the port name.
        const int baud = sign.Parameter2.trimmed().toInt(&ok);
        link = std::make_unique<TSerialComms>(sign.Parameter1.trimmed(), ok ? baud : 9600);
    } else {
        badEntry(sign, QStringLiteral("has the unknown interface \"%1\"").arg(sign.Interface));
    }
    // Only the address comes from the entry; Group keeps the link's default of 0.
    link->Address = address;
    return link;
}

// A number of the settings that the link needs but cannot read: the
// default in its place would be another sign, port or speed.
void refuseUnreadable(const TLinkSettings &s, const char *name, const char *what, const QString &rule)
{
    // The message quotes the raw stored text, e.g.: The sign address "x1" of the link settings is
    // not a number within 0 to 255.
    if (const auto it = s.Unreadable.constFind(QLatin1String(name)); it != s.Unreadable.constEnd())
        throw Exception(QStringLiteral("The %1 \"%2\" of the link settings is %3.").arg(QLatin1String(what), *it, rule));
}
}

int32_t AddressOfSign(const TCommSign &sign)
{
    bool ok = false;
    const int address = sign.Address.trimmed().toInt(&ok);
    if (!ok)
        badEntry(sign, QStringLiteral("has no numeric address"));
    // "300" parses as a number but is refused, because one header byte cannot carry it.
    if (!IsSignAddress(address))
        badEntry(sign, QStringLiteral("has an address outside 0 to %1").arg(MaxSignAddress));
    return address;
}

std::unique_ptr<TCommunication> CreateCommunication(const TCommSign *sign)
{
    if (sign)
        return signLink(*sign);
    const TLinkSettings s = TLinkSettings::Load();
    const QString addressRule = QStringLiteral("not a number within 0 to %1").arg(MaxSignAddress);
    // An unreadable address or group is refused before the range check, which would otherwise pass
    // the default in its place.
    refuseUnreadable(s, "SignAddress", "sign address", addressRule);
    refuseUnreadable(s, "SignGroup", "sign group", addressRule);
    // A number out of range must not wrap to another sign.
    if (const QString fault = AddressingFault(s.SignAddress, s.SignGroup, QStringLiteral(" of the link settings"));
        !fault.isEmpty())
        throw Exception(fault);
    // Device paths keep their case, because file names are case-sensitive; other names are
    // upper-cased, so "tcpip" or "com2" still match.
    const QString port = s.ComPort.startsWith(QLatin1Char('/')) ? s.ComPort : s.ComPort.toUpper();
    std::unique_ptr<TCommunication> link;
    if (port == QLatin1String("TCPIP")) {
        refuseUnreadable(s, "RemotePort", "remote port", QStringLiteral("no TCP/IP port (1 to 65535)"));
        // A port out of range must not wrap to another one.
        if (!IsTcpPort(s.RemotePort))
            throw Exception(QStringLiteral("The remote port %1 of the link settings is no TCP/IP port (1 to 65535).")
                                .arg(s.RemotePort));
        link = std::make_unique<TTCPIPComms>(s.RemoteHost, uint16_t(s.RemotePort));
    } else if (port == QLatin1String("JTAG"))
        link = std::make_unique<TICEComms>();
    else if (port == QLatin1String("GPRS"))
        link = std::make_unique<TGPRSComms>(s.GPRSClient);
    else {
        // Only the serial medium uses the baud rate, so only it refuses an unreadable one.
        refuseUnreadable(s, "BaudRate", "baud rate", QStringLiteral("not a number"));
        link = std::make_unique<TSerialComms>(port, s.BaudRate);
    }
    link->Address = s.SignAddress;
    link->Group = s.SignGroup;
    return link;
}

bool IsBroadcastAddress()
{
    // Reads the address alone, as 1 when unset, so an unset address is no broadcast.
    return RegistryKey().ReadInteger(QStringLiteral("SignAddress"), 1) == 0;
}

QString GetTargetGroup(const TAddressBook &book)
{
    const QString group = RegistryKey().ReadString(QStringLiteral("TargetGroup"));
    // A stored group that the book does not know gives an empty group.
    return book.IsGroup(group) ? group : QString();
}

void UpdateHalfDuplex(const TCommunication &link, const TCommSign *sign)
{
    // Protocol versions below 4 always run half duplex. From version 4, a book sign is half duplex
    // only on an RS485 interface, and the settings' link follows the HalfDuplex setting, which is
    // off when unset.
    if (link.ProtocolVersion < 4)
        HalfDuplexMode = true;
    else if (sign)
        HalfDuplexMode = sign->Interface.compare(QLatin1String("RS485"), Qt::CaseInsensitive) == 0;
    else
        HalfDuplexMode = RegistryKey().ReadBool(QStringLiteral("HalfDuplex"), false);
}

void ListSerialPorts(QStringList &strings)
{
    strings.clear();
    // Detected ports are listed as device paths, followed by the \SerialPorts names that map to a
    // non-empty device, upper-cased as CreateCommunication compares them.
    for (const QString &name : TSerialComms::PortNames())
        strings.append(QStringLiteral("/dev/") + name);
    const RegistryKey map(QStringLiteral("\\SerialPorts"));
    for (const QString &name : map.ValueNames())
        if (!map.ReadString(name).isEmpty())
            strings.append(name.toUpper());
}
