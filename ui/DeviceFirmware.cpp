#include "DeviceFirmware.h"

#include "LoadState.h"
#include "VersionCheck.h"

std::string AskDeviceFirmware(int nPort, int nRate)
{
    // A state of its own: the load's record has been reset for the next load by now.
    CLoadState state;
    state.SetPort(nPort);
    CVersionCheck check(state, nRate);
    check.Run();
    return check.IsConfirmed() ? check.GetResult().strVersion : std::string();
}
