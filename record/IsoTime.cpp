#include "IsoTime.h"

namespace
{
using Clock = std::chrono::system_clock;

// Reads exactly nDigits decimal digits at nAt, and moves past them.
bool Digits(std::string_view text, std::size_t& nAt, std::size_t nDigits, int& nValue)
{
    if (nAt + nDigits > text.size())
    {
        return false;
    }
    nValue = 0;
    for (std::size_t i = 0; i < nDigits; ++i)
    {
        const char ch = text[nAt + i];
        if (ch < '0' || ch > '9')
        {
            return false;
        }
        nValue = nValue * 10 + (ch - '0');
    }
    nAt += nDigits;
    return true;
}

bool Char(std::string_view text, std::size_t& nAt, char ch)
{
    if (nAt < text.size() && text[nAt] == ch)
    {
        ++nAt;
        return true;
    }
    return false;
}

// "YYYY-MM-DD", a real day of the years a clock of nanoseconds holds.
std::optional<std::chrono::sys_days> Date(std::string_view text, std::size_t& nAt)
{
    int nYear = 0;
    int nMonth = 0;
    int nDay = 0;
    if (!Digits(text, nAt, 4, nYear) || !Char(text, nAt, '-') || !Digits(text, nAt, 2, nMonth) ||
        !Char(text, nAt, '-') || !Digits(text, nAt, 2, nDay))
    {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{nYear},
                                           std::chrono::month{static_cast<unsigned>(nMonth)},
                                           std::chrono::day{static_cast<unsigned>(nDay)}};
    if (nYear < 1900 || nYear > 2199 || !date.ok())
    {
        return std::nullopt;
    }
    return std::chrono::sys_days{date};
}

// "HH:MM", then ":SS" and ".fraction" when bSeconds (the seconds required when bNeedSeconds).
std::optional<Clock::duration> TimeOfDay(std::string_view text, std::size_t& nAt, bool bNeedSeconds)
{
    int nHour = 0;
    int nMinute = 0;
    int nSecond = 0;
    if (!Digits(text, nAt, 2, nHour) || !Char(text, nAt, ':') || !Digits(text, nAt, 2, nMinute) ||
        nHour > 23 || nMinute > 59)
    {
        return std::nullopt;
    }
    std::chrono::nanoseconds fraction{0};
    if (Char(text, nAt, ':'))
    {
        if (!Digits(text, nAt, 2, nSecond) || nSecond > 59)
        {
            return std::nullopt;
        }
        if (Char(text, nAt, '.'))
        {
            long long nScale = 100000000;
            std::size_t nCount = 0;
            while (nAt < text.size() && text[nAt] >= '0' && text[nAt] <= '9')
            {
                if (++nCount > 9)
                {
                    return std::nullopt;
                }
                fraction += std::chrono::nanoseconds((text[nAt] - '0') * nScale);
                nScale /= 10;
                ++nAt;
            }
            if (nCount == 0)
            {
                return std::nullopt;
            }
        }
    }
    else if (bNeedSeconds)
    {
        return std::nullopt;
    }
    return std::chrono::duration_cast<Clock::duration>(std::chrono::hours(nHour) +
                                                       std::chrono::minutes(nMinute) +
                                                       std::chrono::seconds(nSecond) + fraction);
}
} // namespace

std::optional<Clock::time_point> ParseEntryTime(std::string_view text)
{
    std::size_t nAt = 0;
    const auto date = Date(text, nAt);
    if (!date || !Char(text, nAt, 'T'))
    {
        return std::nullopt;
    }
    const auto time = TimeOfDay(text, nAt, true);
    if (!time || !Char(text, nAt, 'Z') || nAt != text.size())
    {
        return std::nullopt;
    }
    return Clock::time_point(*date) + *time;
}

std::optional<Clock::time_point> ParseGivenTime(std::string_view text, bool& bDateOnly)
{
    std::size_t nAt = 0;
    const auto date = Date(text, nAt);
    if (!date)
    {
        return std::nullopt;
    }
    bDateOnly = nAt == text.size();
    if (bDateOnly)
    {
        return Clock::time_point(*date);
    }
    if (!Char(text, nAt, 'T') && !Char(text, nAt, ' '))
    {
        return std::nullopt;
    }
    const auto time = TimeOfDay(text, nAt, false);
    if (!time)
    {
        return std::nullopt;
    }
    Clock::time_point at = Clock::time_point(*date) + *time;
    if (nAt == text.size() || Char(text, nAt, 'Z'))
    {
        return nAt == text.size() ? std::optional(at) : std::nullopt;
    }
    // An offset east of UTC is a time that came earlier in UTC.
    const int nSign = Char(text, nAt, '+') ? 1 : Char(text, nAt, '-') ? -1 : 0;
    int nHours = 0;
    int nMinutes = 0;
    if (nSign == 0 || !Digits(text, nAt, 2, nHours))
    {
        return std::nullopt;
    }
    Char(text, nAt, ':');
    if (!Digits(text, nAt, 2, nMinutes) || nHours > 23 || nMinutes > 59 || nAt != text.size())
    {
        return std::nullopt;
    }
    at -= nSign * (std::chrono::hours(nHours) + std::chrono::minutes(nMinutes));
    return at;
}
