#include "StationSetupForm.h"

#include <cstdlib>

std::string DefaultRecordTarget()
{
    // The user's local application data, which stays on this PC.
    const char* pszData = std::getenv("LOCALAPPDATA");
    return std::string(pszData != nullptr ? pszData : ".") + "\\Tarvold\\units.jsonl";
}
