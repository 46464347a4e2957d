// Reads the slave's termios2 through the master. Kept apart: the kernel's termios header clashes
// with <termios.h>.
#include "PtyPair.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

SLineView ReadLineView(int nMaster)
{
    SLineView view;
    struct termios2 settings;
    // On a master, the termios calls act on the slave's settings.
    if (::ioctl(nMaster, TCGETS2, &settings) != 0)
    {
        return view;
    }
    view.bOk = true;
    view.nOutputRate = settings.c_ospeed;
    view.nInputRate = settings.c_ispeed;
    switch (settings.c_cflag & CSIZE)
    {
    case CS5:
        view.nDataBits = 5;
        break;
    case CS6:
        view.nDataBits = 6;
        break;
    case CS7:
        view.nDataBits = 7;
        break;
    default:
        view.nDataBits = 8;
        break;
    }
    view.bParity = (settings.c_cflag & PARENB) != 0;
    view.bTwoStopBits = (settings.c_cflag & CSTOPB) != 0;
    view.bHardwareFlow = (settings.c_cflag & CRTSCTS) != 0;
    view.bSoftwareFlow = (settings.c_iflag & (IXON | IXOFF)) != 0;
    view.bLocal = (settings.c_cflag & CLOCAL) != 0;
    view.bReceiver = (settings.c_cflag & CREAD) != 0;
    view.bCanonical = (settings.c_lflag & ICANON) != 0;
    view.bEcho = (settings.c_lflag & ECHO) != 0;
    return view;
}
