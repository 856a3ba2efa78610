#pragma once
// The link settings of the program's root key and the connection factory
// that turns them, or one sign of the address book, into a link of the right
// transport; with the small questions the jobs ask about them.
#include "signlink/addressbook.h"
#include "signlink/comm.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

// The root key's link values, each read alone with its default.
struct TLinkSettings {
    QString ComPort = QStringLiteral("COM1");  // a port, a device path, "TCPIP", "GPRS" or "JTAG"
    int32_t BaudRate = 9600;
    int32_t SignAddress = 1;                   // 0: every sign
    int32_t SignGroup = 0;                     // 0: any
    QString Phone;
    QStringList PhoneList;
    QString RemoteHost = TTCPIPComms::DefaultHost;
    int32_t RemotePort = TTCPIPComms::DefaultPort;
    QString TargetGroup;
    QString GPRSClient;
    // The numbers above that are set but are no plain decimal number, with
    // their text, by value name: they keep their defaults here, and a link
    // that needs one is refused rather than reaching another sign or port.
    QMap<QString, QString> Unreadable;

    static TLinkSettings Load();
};

// The address of an address-book sign as a number. An entry whose address
// is no number, or one outside 0 to 255, fails with a message naming the
// sign, whatever link would reach it: it must not go to another address.
int32_t AddressOfSign(const TCommSign &sign);

// A new, closed link for sign, or for the settings when sign is null; the
// caller owns it. An address-book entry that cannot name a link (an address
// that is no number, an unknown interface, a TCP/IP entry without host or
// port) fails with a message naming the sign rather than reaching another
// device; so do settings whose address, group, or the port or baud rate of
// their link, cannot be read.
std::unique_ptr<TCommunication> CreateCommunication(const TCommSign *sign = nullptr);

// The settings' sign address is 0 (every sign); unreadable counts as 1.
bool IsBroadcastAddress();
// "TargetGroup" when it names a group of book, else empty.
QString GetTargetGroup(const TAddressBook &book = GlobalAddressBook());
// Half-duplex mode for a job on link: below version 4 always; from 4, for an
// address-book sign whether it is on RS485, else the setting "HalfDuplex".
void UpdateHalfDuplex(const TCommunication &link, const TCommSign *sign);

// The serial ports to offer: the devices found on this machine and the
// "COMn" names mapped to devices in the "\SerialPorts" settings.
void ListSerialPorts(QStringList &strings);
