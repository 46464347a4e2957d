#pragma once

#include <cstdint>
#include <string_view>

// The status codes of a load. The numbers are fixed: front ends and scripts rely on them.
enum LoadStatus : std::int32_t
{
    STATUS_NOT_CONNECTED = 0,
    STATUS_DETECTING_BAUD = 1,
    STATUS_CONNECTED = 2,
    STATUS_INVALID_PORT = 3,
    STATUS_DETECTING_FIRMWARE = 6,
    STATUS_UPDATE_COMPLETE = 8,
    STATUS_UPDATING_FIRMWARE = 9,
    STATUS_DEVICE_NOT_DETECTED = 10,
    STATUS_NO_UPDATE_REQUIRED = 22,
    STATUS_FIRMWARE_SAME = 41,
    STATUS_INCOMPATIBLE_PRODUCT = 42,
    STATUS_CANNOT_REPROGRAM_PORT = 51,
    STATUS_RESTORING_SETTINGS = 52,
    // The port vanished during a load (adapter pulled, line gone): the update did not finish.
    STATUS_CONNECTION_LOST = 53,
};

// The status line for a code; an empty text for a value that is not a status code.
std::string_view GetStatusText(LoadStatus status);

// True when the value is one of the codes above.
bool IsKnownStatus(std::int32_t value);

// Progress in whole percent, truncated; 64-bit so that images past 42 MB do not wrap the
// product around. 0 for a total of 0. The dialog and tarvold-cli both draw by it.
std::uint32_t ProgressPercent(std::uint32_t nProgress, std::uint32_t nTotal);
