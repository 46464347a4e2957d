#include "CommandLine.h"

#include "LoadState.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace
{

constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

bool IsWhiteSpace(char ch)
{
    return kWhiteSpace.find(ch) != std::string_view::npos;
}

bool EqualsIgnoringCase(std::string_view left, std::string_view right)
{
    if (left.size() != right.size())
    {
        return false;
    }
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        const auto lower = [](char ch) {
            return (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch;
        };
        if (lower(left[i]) != lower(right[i]))
        {
            return false;
        }
    }
    return true;
}

// A decimal integer read from the start of the text, as the C library reads one: leading white
// space, an optional sign, then digits up to the first other byte; no digits give 0. A value
// that does not fit 32 bits gives nothing (the C conversion would leave it undefined).
std::optional<std::int32_t> ParseLeadingInt(std::string_view text)
{
    std::size_t nPos = 0;
    while (nPos < text.size() && IsWhiteSpace(text[nPos]))
    {
        ++nPos;
    }
    bool bNegative = false;
    if (nPos < text.size() && (text[nPos] == '+' || text[nPos] == '-'))
    {
        bNegative = text[nPos] == '-';
        ++nPos;
    }
    // Accumulated as a magnitude with a bound one past INT32_MAX, so the most negative value fits.
    constexpr std::int64_t kMaxMagnitude =
        std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t nMagnitude = 0;
    for (; nPos < text.size() && text[nPos] >= '0' && text[nPos] <= '9'; ++nPos)
    {
        nMagnitude = nMagnitude * 10 + (text[nPos] - '0');
        if (nMagnitude > kMaxMagnitude)
        {
            return std::nullopt;
        }
    }
    const std::int64_t nValue = bNegative ? -nMagnitude : nMagnitude;
    if (nValue > std::numeric_limits<std::int32_t>::max())
    {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(nValue);
}

} // namespace

CCommandLine::CCommandLine(const std::string& strRawLine)
{
    const std::size_t nBegin = strRawLine.find_first_not_of(kWhiteSpace);
    if (nBegin == std::string::npos)
    {
        return;
    }
    const std::size_t nEnd = strRawLine.find_last_not_of(kWhiteSpace);
    m_strCommandLine = strRawLine.substr(nBegin, nEnd - nBegin + 1);

    const std::string_view line = m_strCommandLine;
    std::size_t nPathEnd = 0;
    if (line.front() == '"')
    {
        const std::size_t nClosing = line.find('"', 1);
        nPathEnd = nClosing == std::string_view::npos ? line.size() : nClosing + 1;
    }
    else
    {
        nPathEnd = std::min(line.find_first_of(" \t"), line.size());
    }
    m_tokens.emplace_back(line.substr(0, nPathEnd));
    // The blanks and tabs that end the path belong to it, not to the first argument.
    const std::size_t nRest = line.find_first_not_of(" \t", nPathEnd);
    if (nRest != std::string_view::npos)
    {
        CutAtBlanks(line.substr(nRest));
    }
}

CCommandLine::CCommandLine(int argc, const char* const* argv)
{
    if (argv == nullptr || argc <= 0)
    {
        return;
    }
    std::string strArguments;
    for (int i = 1; i < argc; ++i)
    {
        strArguments += ' ';
        if (argv[i] != nullptr)
        {
            strArguments += argv[i];
        }
    }
    // As the raw line is trimmed at its end.
    strArguments.erase(
        std::min(strArguments.find_last_not_of(kWhiteSpace) + 1, strArguments.size()));
    m_tokens.emplace_back(argv[0] != nullptr ? argv[0] : "");
    CutAtBlanks(strArguments);
    const std::string strLine = m_tokens.front() + strArguments;
    const std::size_t nBegin = strLine.find_first_not_of(kWhiteSpace);
    if (nBegin != std::string::npos)
    {
        const std::size_t nEnd = strLine.find_last_not_of(kWhiteSpace);
        m_strCommandLine = strLine.substr(nBegin, nEnd - nBegin + 1);
    }
}

void CCommandLine::CutAtBlanks(std::string_view text)
{
    std::size_t nStart = 0;
    while (nStart < text.size())
    {
        std::size_t nBlank = text.find(' ', nStart);
        if (nBlank == std::string_view::npos)
        {
            nBlank = text.size();
        }
        if (nBlank > nStart)
        {
            m_tokens.emplace_back(text.substr(nStart, nBlank - nStart));
        }
        nStart = nBlank + 1;
    }
}

bool CCommandLine::GetFirstPair(std::string& key, std::string& value)
{
    if (m_tokens.size() < 3)
    {
        return false;
    }
    key = m_tokens[1];
    value = m_tokens[2];
    m_nNext = 3;
    return true;
}

bool CCommandLine::GetNextPair(std::string& key, std::string& value)
{
    // m_nNext never exceeds the token count + 1, so the sum cannot overflow.
    const std::size_t nNext = static_cast<std::size_t>(m_nNext);
    if (nNext + 1 >= m_tokens.size())
    {
        return false;
    }
    key = m_tokens[nNext];
    value = m_tokens[nNext + 1];
    m_nNext += 2;
    return true;
}

void ApplyComOption(CCommandLine& commandLine, CLoadState& state)
{
    std::string strKey;
    std::string strValue;
    for (bool bPair = commandLine.GetFirstPair(strKey, strValue); bPair;
         bPair = commandLine.GetNextPair(strKey, strValue))
    {
        if (!EqualsIgnoringCase(strKey, "-com"))
        {
            continue;
        }
        const std::optional<std::int32_t> nPort = ParseLeadingInt(strValue);
        if (nPort.has_value() && *nPort != 0)
        {
            state.SetModeOrPort(*nPort);
        }
    }
}
