#include "StationSetupForm.h"

#include <cstdlib>

std::string DefaultRecordTarget()
{
    // The XDG data folder, as the desktop's other programs keep theirs.
    const char* pszData = std::getenv("XDG_DATA_HOME");
    if (pszData != nullptr && *pszData == '/')
    {
        return std::string(pszData) + "/tarvold/units.jsonl";
    }
    const char* pszHome = std::getenv("HOME");
    return std::string(pszHome != nullptr ? pszHome : ".") + "/.local/share/tarvold/units.jsonl";
}
