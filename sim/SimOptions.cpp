#include "SimOptions.h"

namespace tsim
{

bool IsReceiverRate(unsigned nRate)
{
    switch (nRate)
    {
    case 4800:
    case 9600:
    case 19200:
    case 38400:
    case 57600:
    case 115200:
        return true;
    default:
        return false;
    }
}

bool IsReceiverPort(char cPort)
{
    return cPort == 'A' || cPort == 'B' || cPort == 'C' || cPort == 'D' || cPort == 'U';
}

} // namespace tsim
