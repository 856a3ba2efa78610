#pragma once
// A serial device on termios: opened exclusively, raw 8N1, DTR and RTS on, no
// flow control. Reads and writes wait with poll up to a deadline on the
// program's clock, as the Windows port time-outs did.
#include <QByteArray>
#include <QString>
#include <cstdint>

class TSerialPort {
public:
    TSerialPort() = default;
    ~TSerialPort() { Close(); }
    TSerialPort(const TSerialPort &) = delete;
    TSerialPort &operator=(const TSerialPort &) = delete;

    // False with the system's reason in error when the device cannot be
    // opened or is in use by another program.
    bool Open(const QByteArray &device, QString *error);
    void Close();
    bool IsOpen() const { return FHandle >= 0; }
    int Handle() const { return FHandle; }

    // Raw 8N1 at baud, DTR and RTS on, no flow control.
    bool Configure(int32_t baud);
    // Changes only the speed; standard rates through termios, others through termios2.
    bool SetBaudRate(int32_t baud);

    // Moves up to count bytes, waiting until all moved or timeoutMs (on the
    // program's clock) passed; returns the bytes moved, 0 on failure.
    int32_t ReadFor(void *buffer, int32_t count, int64_t timeoutMs);
    int32_t WriteFor(const void *buffer, int32_t count, int64_t timeoutMs);

    // Raises or drops the DTR line (a modem hangs up when it drops).
    bool SetDTR(bool on);

    void DiscardInput();
    void DiscardOutput();
    // Waits until written output has left.
    void Drain();

private:
    int FHandle = -1;
};

// termios2 rate setting for rates without a B constant (serialbaud.cpp).
bool SetArbitraryBaudRate(int fd, int32_t baud);
