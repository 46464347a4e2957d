#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace tsim
{

// A whole number in plain decimal digits, as the receiver, the device and the command line take
// them: no sign, no spaces, no other base ("010" is ten). Anything else, or a number above nMax,
// gives nothing: a number out of range is refused, never cut to fit.
std::optional<std::uint64_t> ParseDecimal(
    std::string_view strText, std::uint64_t nMax = std::numeric_limits<std::uint64_t>::max());

} // namespace tsim
