// Kept apart from serialport.cpp: <asm/termbits.h> and <termios.h> cannot
// share a translation unit.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cstdint>
#include <sys/ioctl.h>

bool SetArbitraryBaudRate(int fd, int32_t baud)
{
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_cflag &= ~CBAUD;
    t.c_cflag |= BOTHER;
    t.c_ispeed = uint32_t(baud);
    t.c_ospeed = uint32_t(baud);
    return ioctl(fd, TCSETS2, &t) == 0;
}
