/*
 * Sorts the error codes of port calls into those that mean the port is gone and those that mean it
 * has no modem lines, and probes a port through ClearCommError.
 */
#include "PortQuery_win32.h"

namespace
{
// ERROR_NO_SUCH_DEVICE ("A device which does not exist was specified"), not in mingw's headers.
constexpr DWORD kErrorNoSuchDevice = 433;
} // namespace

bool IsGoneError(DWORD nError)
{
    if (nError == kErrorNoSuchDevice)
    {
        return true;
    }
    switch (nError)
    {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEV_NOT_EXIST:
        return true;
    default:
        return false;
    }
}

bool IsNoModemLines(DWORD nError)
{
    return nError == ERROR_NOT_SUPPORTED || nError == ERROR_INVALID_FUNCTION;
}

bool QueryPort(HANDLE hPort, DWORD& nError, COMSTAT* pStat, DWORD* pLineErrors)
{
    DWORD nLineErrors = 0;
    COMSTAT stat{};
    // The call resets the driver's line-error flags, so a caller that passes no pLineErrors loses
    // them.
    if (::ClearCommError(hPort, &nLineErrors, &stat) == 0)
    {
        nError = ::GetLastError();
        // *pStat and *pLineErrors stay untouched on failure.
        return false;
    }
    nError = 0;
    if (pStat != nullptr)
    {
        *pStat = stat;
    }
    if (pLineErrors != nullptr)
    {
        *pLineErrors = nLineErrors;
    }
    return true;
}
