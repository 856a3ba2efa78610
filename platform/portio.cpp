/*
 * Implements PortIo over the Linux ppdev driver and keeps the process-wide factory that decides
 * which PortIo CreatePortIo returns. TPpdevPortIo turns a port name into a device path, opens it
 * and claims it exclusively. It then reads and writes the data, status and control registers with
 * ppdev ioctls, and Close releases the claim. FHandle is the open descriptor or -1, and any
 * register access while it is -1 throws.
 */
#include "platform/portio.h"

#include "platform/exceptions.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <mutex>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
std::mutex factoryMutex;
PortIoFactory installedFactory;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
}

TPpdevPortIo::~TPpdevPortIo()
{
    Close();
}

// Examples: "LPT1" and "lpt1" give /dev/parport0, and "/dev/parport2" is kept as it is. "LPT0" and
// "LPTx" fall through to /dev/LPT0 and /dev/LPTx.
QString TPpdevPortIo::DeviceName(const QString &portName)
{
    if (portName.startsWith('/'))
        return portName;
    if (portName.startsWith(QStringLiteral("LPT"), Qt::CaseInsensitive)) {
        bool ok = false;
        const int n = portName.mid(3).toInt(&ok);
        if (ok && n >= 1)
            return QStringLiteral("/dev/parport%1").arg(n - 1);
    }
    return QStringLiteral("/dev/") + portName;
}

bool TPpdevPortIo::Open(const QString &portName, QString *reason)
{
    // A second Open keeps the existing claim and ignores the new portName.
    if (IsOpen())
        return true;
    FDevice = DeviceName(portName);
    // O_CLOEXEC keeps the descriptor out of any program this process starts.
    const int fd = ::open(QFile::encodeName(FDevice).constData(), O_RDWR | O_CLOEXEC);
    auto fail = [&](const QString &what) {
        // errno is saved before close, which could change it.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (reason)
            *reason = FDevice + QStringLiteral(": ") + what + systemError(error);
        return false;
    };
    // When open itself fails, the reason is the device path followed by the system error.
    if (fd < 0)
        return fail(QString());
    // No sharing: no other driver may use the port while the cable is driven.
    if (::ioctl(fd, PPEXCL) < 0)
        return fail(QStringLiteral("exclusive access refused: "));
    if (::ioctl(fd, PPCLAIM) < 0)
        return fail(QStringLiteral("claim refused: "));
    // Direction 0 puts the data lines in forward mode, driven by the host.
    int forward = 0;
    ::ioctl(fd, PPDATADIR, &forward);
    // FHandle is set only after both ioctls succeed, so IsOpen never reports a half-claimed port.
    FHandle = fd;
    return true;
}

void TPpdevPortIo::Close()
{
    if (FHandle < 0)
        return;
    ::ioctl(FHandle, PPRELEASE);
    ::close(FHandle);
    // Setting -1 makes a later Close, such as the destructor's, do nothing.
    FHandle = -1;
}

uint8_t TPpdevPortIo::ReadPortUchar(TRegister reg)
{
    unsigned char value = 0xFF;
    // Data is the register used when the caller names neither Status nor Control.
    unsigned long request = PPRDATA;
    if (reg == TRegister::Status)
        request = PPRSTATUS;
    else if (reg == TRegister::Control)
        request = PPRCONTROL;
    if (FHandle < 0)
        throw Exception(FDevice + QStringLiteral(": parallel port not open"));
    if (::ioctl(FHandle, request, &value) < 0)
        throw Exception(FDevice + QStringLiteral(": parallel port read failed: ") + systemError(errno));
    return value;
}

void TPpdevPortIo::WritePortUchar(TRegister reg, uint8_t value)
{
    unsigned char v = value;
    unsigned long request = PPWDATA;
    if (reg == TRegister::Control)
        request = PPWCONTROL;
    else if (reg == TRegister::Status)
        return;  // the status register is read-only
    // Writes to Status return before this check, so they do not throw even on a closed port.
    if (FHandle < 0)
        throw Exception(FDevice + QStringLiteral(": parallel port not open"));
    if (::ioctl(FHandle, request, &v) < 0)
        throw Exception(FDevice + QStringLiteral(": parallel port write failed: ") + systemError(errno));
}

std::unique_ptr<PortIo> CreatePortIo()
{
    // The lock keeps a test from swapping the factory while another thread creates a port. The
    // installed factory runs while the lock is held.
    std::lock_guard lock(factoryMutex);
    if (installedFactory)
        return installedFactory();
    return std::make_unique<TPpdevPortIo>();
}

void SetPortIoFactory(PortIoFactory factory)
{
    std::lock_guard lock(factoryMutex);
    installedFactory = std::move(factory);
}
