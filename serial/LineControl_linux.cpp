// The kernel's termios2 lets a line run at any rate (BOTHER). Its header must not meet
// <termios.h>, so this file includes nothing that pulls that in.
#include "LineControl.h"

#include <asm/termbits.h>
#include <cerrno>
#include <linux/serial.h>
#include <sys/ioctl.h>

namespace
{
struct SStandardRate
{
    std::uint32_t nRate;
    unsigned nCode;
};

constexpr SStandardRate kStandardRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// A UART copes with a few percent between the two ends; a driver that rounded further than this
// put the line at a different rate.
bool IsCloseEnough(std::uint32_t nAsked, std::uint32_t nGot)
{
    const std::uint64_t nDiff = nAsked > nGot ? nAsked - nGot : nGot - nAsked;
    return nDiff * 100 <= static_cast<std::uint64_t>(nAsked) * 3;
}
} // namespace

int SetLineRate(int nFd, std::uint32_t nRate)
{
    if (nRate == 0)
    {
        return EINVAL; // rate 0 means "hang up" to a tty, not a speed
    }
    struct termios2 previous;
    if (::ioctl(nFd, TCGETS2, &previous) != 0)
    {
        return errno;
    }
    struct termios2 wanted = previous;
    unsigned nCode = BOTHER;
    for (const SStandardRate& rate : kStandardRates)
    {
        if (rate.nRate == nRate)
        {
            nCode = rate.nCode;
            break;
        }
    }
    // The input speed bits are cleared: the input runs at the output's rate.
    wanted.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT) | CRTSCTS);
    wanted.c_cflag |= nCode;
    wanted.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    wanted.c_ispeed = nRate;
    wanted.c_ospeed = nRate;
    if (::ioctl(nFd, TCSETS2, &wanted) != 0)
    {
        const int nError = errno;
        ::ioctl(nFd, TCSETS2, &previous);
        return nError;
    }
    struct termios2 now;
    if (::ioctl(nFd, TCGETS2, &now) != 0)
    {
        return errno;
    }
    if (!IsCloseEnough(nRate, now.c_ospeed))
    {
        ::ioctl(nFd, TCSETS2, &previous);
        return EINVAL;
    }
    return 0;
}

std::uint32_t GetLineRate(int nFd)
{
    struct termios2 now;
    if (::ioctl(nFd, TCGETS2, &now) != 0)
    {
        return 0;
    }
    return now.c_ospeed;
}

bool ReadLineErrorCounts(int nFd, SLineErrorCounts& counts)
{
    struct serial_icounter_struct icount = {};
    if (::ioctl(nFd, TIOCGICOUNT, &icount) != 0)
    {
        return false;
    }
    counts.nFrame = static_cast<std::uint32_t>(icount.frame);
    counts.nOverrun = static_cast<std::uint32_t>(icount.overrun);
    counts.nParity = static_cast<std::uint32_t>(icount.parity);
    counts.nBreak = static_cast<std::uint32_t>(icount.brk);
    counts.nBufferOverrun = static_cast<std::uint32_t>(icount.buf_overrun);
    return true;
}
