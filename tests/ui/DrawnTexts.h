#pragma once

#include "BuildInfo.h"
#include "LoadStatus.h"
#include "Resource.h"

#include <cstdint>
#include <string>
#include <vector>

// Every text the dialog draws into its status group, each in its longest filled-in form, with
// the control it goes to: the text of every status code the state knows (found by asking the
// state, so that a code added there is measured too), the firmware line with the longest version
// that device identification keeps (15 characters; digits, the widest characters a version of
// digits and dots has), the firmware to be loaded, the progress of an image of up to 999,999,999
// bytes, and the percentage.
struct SDrawnText
{
    int nId;
    std::string strText;
};

inline std::vector<SDrawnText> LongestDrawnTexts()
{
    std::vector<SDrawnText> texts = {
        {IDC_FIRMWARE, "Firmware on Device: N/A"},
        {IDC_FIRMWARE, "Firmware on Device: 888888888888888"},
        {IDC_FIRMWARE_TO_LOAD,
         std::string("Firmware to be Loaded: ") + BuildInfo::kFirmwareVersion},
        {IDC_PROGRESS_TEXT, "Progress: 999999999/999999999"},
        {IDC_PERCENT, "100%"},
    };
    // Status codes are small numbers (scripts read them as exit-like codes).
    for (std::int32_t nCode = 0; nCode <= 0xFFFF; ++nCode)
    {
        if (IsKnownStatus(nCode))
        {
            texts.push_back(
                {IDC_STATUS, std::string(GetStatusText(static_cast<LoadStatus>(nCode)))});
        }
    }
    return texts;
}
