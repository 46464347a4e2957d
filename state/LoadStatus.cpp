#include "LoadStatus.h"

#include <array>
#include <utility>

namespace
{
// A code without a row here would get no text and would also count as unknown. The array size has
// to grow with each added row.
constexpr std::array<std::pair<LoadStatus, std::string_view>, 14> kStatusTexts{{
    {STATUS_NOT_CONNECTED, "Status: Not Connected"},
    {STATUS_DETECTING_BAUD, "Status: Detecting Baud Rate"},
    {STATUS_CONNECTED, "Status: Connected"},
    {STATUS_INVALID_PORT, "Status: Can't Connect, Invalid COM Port"},
    {STATUS_DETECTING_FIRMWARE, "Status: Detecting Firmware"},
    {STATUS_UPDATE_COMPLETE, "Status: Firmware Update Complete"},
    {STATUS_UPDATING_FIRMWARE, "Status: Updating Firmware"},
    {STATUS_DEVICE_NOT_DETECTED, "Status: Device Not Detected"},
    {STATUS_NO_UPDATE_REQUIRED, "Status: Update Aborted, No Update Required"},
    {STATUS_FIRMWARE_SAME, "Status: Firmware is the same"},
    {STATUS_INCOMPATIBLE_PRODUCT, "Status: Incompatible product"},
    {STATUS_CANNOT_REPROGRAM_PORT, "Status: Can't reprogram on this port"},
    {STATUS_RESTORING_SETTINGS, "Status: Restoring Settings"},
    {STATUS_CONNECTION_LOST, "Status: Connection Lost, Update Incomplete"},
}};
} // namespace

std::string_view GetStatusText(LoadStatus status)
{
    for (const auto& [code, text] : kStatusTexts)
    {
        if (code == status)
        {
            // The view points at a string literal, so it stays valid for the whole run.
            return text;
        }
    }
    return {};
}

bool IsKnownStatus(std::int32_t value)
{
    // The enum has a fixed 32-bit base, so the cast is well defined for any value. For example, 7
    // matches no row, gets empty text and yields false.
    return !GetStatusText(static_cast<LoadStatus>(value)).empty();
}

std::uint32_t ProgressPercent(std::uint32_t nProgress, std::uint32_t nTotal)
{
    if (nTotal == 0)
    {
        return 0;
    }
    return static_cast<std::uint32_t>(std::uint64_t{nProgress} * 100u / nTotal);
}
