/*
 * Drives a serial line through a non-blocking descriptor in FHandle, which is -1 while closed and
 * which the methods after Open check before acting. Configure sets raw 8N1 and then the speed
 * through SetBaudRate, which picks a termios B constant or hands the rate to the termios2 setter.
 * ReadFor and WriteFor loop over non-blocking calls and sleep in poll until the count is met or a
 * deadline from the program's clock runs out.
 */
#include "platform/serialport.h"

#include "platform/clock.h"

#include <QDeadlineTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {
// Maps a rate to its B constant; B0 marks a rate with none, such as 250000, which SetBaudRate then
// sends down the termios2 path.
speed_t standardSpeed(int32_t baud)
{
    switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
    }
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
}

bool TSerialPort::Open(const QByteArray &device, QString *error)
{
    // Closing first means a second Open on the same object releases the earlier device and its
    // lock.
    Close();
    // O_NONBLOCK keeps read and write from ever blocking, since all waiting is done with poll;
    // O_NOCTTY keeps the line from becoming the program's controlling terminal.
    const int fd = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = systemReason(errno);
        return false;
    }
    // Exclusive: no second program (nor a second link) on the same line.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Any flock failure is reported as EBUSY, whatever errno flock set.
        if (error)
            *error = systemReason(EBUSY);
        ::close(fd);
        return false;
    }
    ::ioctl(fd, TIOCEXCL);
    FHandle = fd;
    return true;
}

void TSerialPort::Close()
{
    if (FHandle < 0)
        return;
    ::ioctl(FHandle, TIOCNXCL);
    ::close(FHandle);
    FHandle = -1;
}

bool TSerialPort::Configure(int32_t baud)
{
    if (FHandle < 0)
        return false;
    termios t{};
    if (::tcgetattr(FHandle, &t) != 0)
        return false;
    ::cfmakeraw(&t);
    // After cfmakeraw, parity, two stop bits and hardware flow control are cleared and CLOCAL set
    // so the modem lines do not gate the port; CREAD turns the receiver on.
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    // VMIN and VTIME of zero make read return at once with whatever has arrived, in step with the
    // non-blocking descriptor.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(FHandle, TCSANOW, &t) != 0)
        return false;
    // DTR and RTS on; a pseudo-terminal has no modem lines, which is fine.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(FHandle, TIOCMBIS, &lines);
    // The speed comes last and decides the result; the DTR/RTS ioctl above is not checked.
    return SetBaudRate(baud);
}

bool TSerialPort::SetBaudRate(int32_t baud)
{
    if (FHandle < 0 || baud <= 0)
        return false;
    const speed_t speed = standardSpeed(baud);
    // Rates without a constant skip tcgetattr here; the termios2 call reads and rewrites the
    // settings itself.
    if (speed == B0)
        return SetArbitraryBaudRate(FHandle, baud);
    termios t{};
    if (::tcgetattr(FHandle, &t) != 0)
        return false;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    return ::tcsetattr(FHandle, TCSANOW, &t) == 0;
}

int32_t TSerialPort::ReadFor(void *buffer, int32_t count, int64_t timeoutMs)
{
    if (FHandle < 0)
        return 0;
    auto *p = static_cast<char *>(buffer);
    int32_t done = 0;
    // One deadline from Clock().RealWaitMs(timeoutMs) covers the whole call, not each read.
    QDeadlineTimer deadline(Clock().RealWaitMs(timeoutMs));
    while (done < count) {
        const ssize_t n = ::read(FHandle, p + done, size_t(count - done));
        if (n > 0) {
            done += int32_t(n);
            continue;
        }
        // EAGAIN, EINTR and EIO, and a read of 0 bytes, mean wait and retry; any other error ends
        // the loop with the bytes read so far.
        if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO)
            break;
        const qint64 left = deadline.remainingTime();
        if (left <= 0) {
            Clock().WaitExpired(timeoutMs);
            break;
        }
        pollfd pfd{FHandle, POLLIN, 0};
        ::poll(&pfd, 1, int(left));
        // A pseudo-terminal whose other side is gone reports HUP at once; the
        // deadline still applies.
        if (pfd.revents & (POLLHUP | POLLERR))
            ::poll(nullptr, 0, int(std::min<qint64>(left, 5)));
    }
    return done;
}

int32_t TSerialPort::WriteFor(const void *buffer, int32_t count, int64_t timeoutMs)
{
    if (FHandle < 0)
        return 0;
    const auto *p = static_cast<const char *>(buffer);
    int32_t done = 0;
    QDeadlineTimer deadline(Clock().RealWaitMs(timeoutMs));
    while (done < count) {
        const ssize_t n = ::write(FHandle, p + done, size_t(count - done));
        if (n > 0) {
            done += int32_t(n);
            continue;
        }
        // Unlike ReadFor, EIO ends a write at once.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        const qint64 left = deadline.remainingTime();
        if (left <= 0) {
            Clock().WaitExpired(timeoutMs);
            break;
        }
        pollfd pfd{FHandle, POLLOUT, 0};
        ::poll(&pfd, 1, int(left));
    }
    return done;
}

void TSerialPort::DiscardInput()
{
    if (FHandle >= 0)
        ::tcflush(FHandle, TCIFLUSH);
}

void TSerialPort::DiscardOutput()
{
    if (FHandle >= 0)
        ::tcflush(FHandle, TCOFLUSH);
}

void TSerialPort::Drain()
{
    if (FHandle >= 0)
        ::tcdrain(FHandle);
}

bool TSerialPort::SetDTR(bool on)
{
    if (FHandle < 0)
        return false;
    int lines = TIOCM_DTR;
    // Only the DTR bit is set or cleared; RTS and the other lines keep their state.
    return ::ioctl(FHandle, on ? TIOCMBIS : TIOCMBIC, &lines) == 0;
}
