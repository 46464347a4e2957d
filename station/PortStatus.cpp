#include "PortStatus.h"

const char* PortEventName(EPortEvent kind)
{
    switch (kind)
    {
    case EPortEvent::Waiting:
        return "waiting";
    case EPortEvent::Fault:
        return "fault";
    case EPortEvent::Unit:
        return "unit";
    case EPortEvent::Verifying:
        return "verifying";
    case EPortEvent::Recorded:
        return "recorded";
    case EPortEvent::Remove:
        return "remove";
    case EPortEvent::Removed:
        return "removed";
    case EPortEvent::Ended:
        return "ended";
    }
    return "";
}
