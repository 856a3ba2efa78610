/*
 * Builds the network-to-serial box's configuration record and sends it over TCP. FillPortivoRecord
 * lays down the factory image: markers, little-endian address and port fields, and fixed setting
 * bytes. PortivoRecord then overwrites the user's fields in that image. TPortivoThread opens the
 * link, writes the record and flushes it. It moves its status from connecting to sending to done
 * or stopped, and reports the last status reached through Done.
 */
#include "signlink/portivo.h"

#include "foundation/kqexception.h"
#include "signlink/comm.h"
#include "platform/tcpclient.h"

#include <cstring>

namespace {
// Little-endian, low byte first: 5005 (0x138D) is stored as 0x8D then 0x13.
void putU16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void putU32(uint8_t *p, uint32_t v)
{
    // Byte i takes bits 8*i to 8*i+7, so the lowest byte comes first.
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
}

void FillPortivoRecord(uint8_t *buffer)
{
    static const char start[] = "write_eerom_start";
    static const char end[] = "write_eerom_end";
    // Zeroing first leaves every byte that no field sets at 0.
    std::memset(buffer, 0, PortivoRecordSize);
    // The start marker is copied without its terminating zero, so it fills bytes 0 to 16.
    std::memcpy(buffer, start, sizeof start - 1);
    putU32(buffer + PortivoOfsIpAddress, PortivoFactoryIpAddress);
    putU32(buffer + PortivoOfsSecondAddress, PortivoFactorySecondAddress);
    putU32(buffer + PortivoOfsGateway, PortivoFactoryGateway);
    putU32(buffer + PortivoOfsSubnetMask, PortivoFactorySubnetMask);
    putU16(buffer + PortivoOfsPort, PortivoFactoryPort);
    // These fixed bytes, and those at 102 and 110, are set only here; PortivoRecord keeps them as
    // the factory image has them.
    static const uint8_t serverMode[] = {1, 4, 5, 1, 1};
    std::memcpy(buffer + 95, serverMode, sizeof serverMode);
    buffer[102] = 3;
    putU16(buffer + PortivoOfsBaudrate, PortivoFactoryBaudrate);
    static const uint8_t lineFormat[] = {1, 8, 1};
    std::memcpy(buffer + 110, lineFormat, sizeof lineFormat);
    // The 15-character end marker, again without its zero, fills the last bytes, 235 to 249.
    std::memcpy(buffer + PortivoRecordSize - (sizeof end - 1), end, sizeof end - 1);
}

QByteArray PortivoRecord(const TPortivoConfig &config)
{
    QByteArray record(PortivoRecordSize, '\0');
    auto *p = reinterpret_cast<uint8_t *>(record.data());
    FillPortivoRecord(p);
    // The second address is not in TPortivoConfig, so it keeps its factory value.
    putU32(p + PortivoOfsIpAddress, config.IpAddress);
    putU32(p + PortivoOfsGateway, config.Gateway);
    putU32(p + PortivoOfsSubnetMask, config.SubnetMask);
    putU16(p + PortivoOfsPort, config.Port);
    putU16(p + PortivoOfsBaudrate, config.Baudrate);
    return record;
}

uint16_t PortivoNumberOf(const QString &text, uint16_t defaultValue)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // " 8080 " gives 8080; "0", "70000" and "abc" each give defaultValue.
    return ok && value >= 1 && value <= 65535 ? uint16_t(value) : defaultValue;
}

// Thread ------------------------------------------------------------------

TPortivoThread::TPortivoThread(QObject *dialog, const QString &host, uint16_t port)
    : Dialog(dialog), Host(host), Port(port)
{
    // The object frees itself after its run, so its outcome is read from Done.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TPortivoThread::Execute()
{
    FReturnValue.store(psConnecting);
    try {
        // The link is local to the try, so a failed Open ends the run without writing anything.
        TTCPIPComms link(Host, Port);
        link.SetBreak(CancelToken());
        link.Open(false);
        const QByteArray record = PortivoRecord(Config);
        FReturnValue.store(psSending);
        link.Write(record.constData(), PortivoRecordSize);
        // The link collects output; only a flush tells whether it reached the box.
        if (!link.Client->FlushOutput())
            throw EKqappException(EKqappException::ecTimeout);
        // A stop requested during the send still lets the bytes go, but the run then reports
        // psStopped.
        FReturnValue.store(Terminated() ? psStopped : psDone);
        link.Close();
    } catch (...) {
        // The status stays where the send stopped.
    }
    // Done is emitted on every path; when an exception cut the send short, it carries psConnecting
    // or psSending.
    emit Done(FReturnValue.load());
}
