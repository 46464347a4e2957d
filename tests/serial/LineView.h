#pragma once

#include <cstdint>

// A serial port's line settings as the far end of the line sees them: the pseudo-terminal's master
// on Linux, the wine tests' peer on Windows.
struct SLineView
{
    bool bOk = false;
    std::uint32_t nOutputRate = 0;
    std::uint32_t nInputRate = 0;
    int nDataBits = 0;
    bool bParity = false;
    bool bTwoStopBits = false;
    bool bHardwareFlow = false;
    bool bSoftwareFlow = false; // XON/XOFF in either direction
    bool bLocal = false;        // CLOCAL
    bool bReceiver = false;     // CREAD
    bool bCanonical = false;
    bool bEcho = false;
};
