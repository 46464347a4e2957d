#pragma once

#include <cstdint>
#include <string>

// The display rules of a load's progress, shared by the dialog and tarvold-cli, and the formatting
// the dialog's texts are made with.

// Progress in whole percent, truncated; 64-bit so that images past 42 MB do not wrap the
// product around. 0 for a total of 0.
std::uint32_t ProgressPercent(std::uint32_t nProgress, std::uint32_t nTotal);

// "Remaining Time: N seconds" up to 90 seconds inclusive, "Remaining Time: M minutes S seconds"
// above.
std::string FormatTimeLeft(std::uint32_t nSeconds);

// printf-style formatting into a string of whatever length the result needs.
std::string FormatText(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
