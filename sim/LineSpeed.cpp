// This file talks to the kernel's terminal interface directly: <asm/termbits.h> carries the
// settings record with exact rates, and it cannot share a translation unit with <termios.h>.
#include "LineSpeed.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

extern "C" int ioctl(int nFd, unsigned long nRequest, ...);

namespace tsim
{

bool QueryLineSpeedClassic(int nFd, SLineSpeed& speed); // PtyPort.cpp, through <termios.h>

bool QueryLineSpeed(int nFd, SLineSpeed& speed)
{
#ifdef TCGETS2
    struct termios2 settings
    {
    };
    if (ioctl(nFd, TCGETS2, &settings) == 0)
    {
        speed.nOut = settings.c_ospeed;
        // A receive speed of 0 means "the same as the transmit speed".
        speed.nIn = settings.c_ispeed != 0 ? settings.c_ispeed : settings.c_ospeed;
        return true;
    }
#endif
    return QueryLineSpeedClassic(nFd, speed);
}

} // namespace tsim
