#include "ResultCode.h"

int ExitCodeForStatus(LoadStatus status)
{
    switch (status)
    {
    case STATUS_UPDATE_COMPLETE:
        return kExitComplete;
    case STATUS_INVALID_PORT:
        return kExitPortNotOpened;
    case STATUS_DEVICE_NOT_DETECTED:
        return kExitNotDetected;
    case STATUS_CANNOT_REPROGRAM_PORT:
        return kExitWrongReceiverPort;
    case STATUS_INCOMPATIBLE_PRODUCT:
        return kExitIncompatible;
    case STATUS_NO_UPDATE_REQUIRED:
        return kExitSameFirmware;
    case STATUS_CONNECTION_LOST:
        return kExitConnectionLost;
    default:
        return kExitFailure;
    }
}
