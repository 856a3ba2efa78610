#pragma once
// Set-up of a network-to-serial box: the 250-byte configuration record that
// holds the box's network and serial settings, and the job that connects to
// the box and writes the record into it.
#include "platform/jobthread.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <atomic>
#include <cstdint>

constexpr int32_t PortivoRecordSize = 250;

// An address as the record holds it: first octet in the lowest byte.
constexpr uint32_t PortivoAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return uint32_t(a) | uint32_t(b) << 8 | uint32_t(c) << 16 | uint32_t(d) << 24;
}

// The box as it leaves the factory.
constexpr uint32_t PortivoFactoryIpAddress = PortivoAddress(192, 168, 1, 200);
constexpr uint32_t PortivoFactorySecondAddress = PortivoAddress(192, 168, 1, 100);
constexpr uint32_t PortivoFactoryGateway = PortivoAddress(192, 168, 1, 1);
constexpr uint32_t PortivoFactorySubnetMask = PortivoAddress(255, 255, 255, 0);
constexpr uint16_t PortivoFactoryPort = 5005;
constexpr uint16_t PortivoFactoryBaudrate = 9600;

// Field offsets of the record.
enum : int32_t {
    PortivoOfsIpAddress = 77,
    PortivoOfsSecondAddress = 81,
    PortivoOfsGateway = 85,
    PortivoOfsSubnetMask = 89,
    PortivoOfsPort = 93,
    PortivoOfsBaudrate = 107,
};

// Fills buffer (PortivoRecordSize bytes) with the factory record.
void FillPortivoRecord(uint8_t *buffer);

// The values the user chose for the box.
struct TPortivoConfig {
    uint32_t IpAddress = PortivoFactoryIpAddress;
    uint32_t SubnetMask = PortivoFactorySubnetMask;
    uint32_t Gateway = PortivoFactoryGateway;
    uint16_t Port = PortivoFactoryPort;
    uint16_t Baudrate = PortivoFactoryBaudrate;
};

// The factory record with config put in.
QByteArray PortivoRecord(const TPortivoConfig &config);

// The number in text when it fits a 16-bit field (1 to 65535), else
// defaultValue: the record and the connection have only 16 bits for it.
uint16_t PortivoNumberOf(const QString &text, uint16_t defaultValue);

// Connects to the box and writes the record. Frees itself when done and
// reports its end through Done (queued to the dialog's thread).
class TPortivoThread : public TJobThread {
    Q_OBJECT
public:
    enum TStatus : int {
        psDone = 0,
        psConnecting = 1,
        psSending = 2,
        psStopped = 3,
    };

    // dialog: the window that started the send (for its own bookkeeping only;
    // the job never touches it).
    TPortivoThread(QObject *dialog, const QString &host, uint16_t port);

    QPointer<QObject> Dialog;
    const QString Host;
    const uint16_t Port;
    // Handed over before Resume.
    TPortivoConfig Config;

    // The status the send reached (the thread's result).
    int ReturnValue() const { return FReturnValue.load(); }

signals:
    // The end of the send, with its status.
    void Done(int status);

protected:
    void Execute() override;

private:
    std::atomic<int> FReturnValue{psConnecting};
};
