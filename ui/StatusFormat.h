#pragma once

#include <cstdint>
#include <string>

// The display rules of a load's progress, and the formatting the dialog's texts are made with.

// "Remaining Time: N seconds" up to 90 seconds inclusive, "Remaining Time: M minutes S seconds"
// above.
std::string FormatTimeLeft(std::uint32_t nSeconds);

// printf-style formatting into a string of whatever length the result needs.
std::string FormatText(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
