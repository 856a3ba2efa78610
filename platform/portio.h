#pragma once
// Byte access to the three registers of a parallel port (data, status,
// control), the way the JTAG cable is driven. The Linux implementation claims
// the port through ppdev (/dev/parportN); tests install a simulated port.
//
// The factory is process-wide, as one driver serves every port object.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class PortIo {
public:
    enum class TRegister { Data = 0, Status = 1, Control = 2 };

    virtual ~PortIo() = default;

    // Claims the port of that name ("LPT1" ...) for this process alone. False
    // with a reason for the user when it cannot be had.
    virtual bool Open(const QString &portName, QString *reason) = 0;
    // Releases the port; nothing when it is not open.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // A number that identifies the claimed port (-1 when closed).
    virtual int Handle() const = 0;

    // Register access on the claimed port. Raises Exception when the port is
    // gone (a failing device must not turn into random bits).
    virtual uint8_t ReadPortUchar(TRegister reg) = 0;
    virtual void WritePortUchar(TRegister reg, uint8_t value) = 0;
};

// The parallel port through the Linux ppdev driver: "LPTn" is
// /dev/parport<n-1>; a device path ("/dev/...") is used as it stands.
class TPpdevPortIo : public PortIo {
public:
    ~TPpdevPortIo() override;

    static QString DeviceName(const QString &portName);

    bool Open(const QString &portName, QString *reason) override;
    void Close() override;
    bool IsOpen() const override { return FHandle >= 0; }
    int Handle() const override { return FHandle; }
    uint8_t ReadPortUchar(TRegister reg) override;
    void WritePortUchar(TRegister reg, uint8_t value) override;

private:
    int FHandle = -1;
    QString FDevice;
};

using PortIoFactory = std::function<std::unique_ptr<PortIo>()>;

// A new port-I/O object of the installed kind (ppdev unless a test installed
// another factory).
std::unique_ptr<PortIo> CreatePortIo();
// Installs factory; an empty one restores ppdev.
void SetPortIoFactory(PortIoFactory factory);

// Installs a factory for the life of a scope (tests).
class TScopedPortIoFactory {
public:
    explicit TScopedPortIoFactory(PortIoFactory factory) { SetPortIoFactory(std::move(factory)); }
    ~TScopedPortIoFactory() { SetPortIoFactory({}); }
    TScopedPortIoFactory(const TScopedPortIoFactory &) = delete;
    TScopedPortIoFactory &operator=(const TScopedPortIoFactory &) = delete;
};
