/*
 * Turns decimal text into a bounded unsigned number through std::from_chars.
 */
#include "Decimal.h"

#include <charconv>
#include <system_error>

namespace tsim
{

std::optional<std::uint64_t> ParseDecimal(std::string_view strText, std::uint64_t nMax)
{
    const char* const pEnd = strText.data() + strText.size();
    std::uint64_t nValue = 0;
    const std::from_chars_result result = std::from_chars(strText.data(), pEnd, nValue);
    // Empty text and overflow set ec; "12x" reads as 12 but stops short of pEnd, so it is refused
    // too.
    if (result.ec != std::errc{} || result.ptr != pEnd || nValue > nMax)
    {
        return std::nullopt;
    }
    return nValue;
}

} // namespace tsim
