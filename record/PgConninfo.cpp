#include "PgConninfo.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace
{
constexpr const char* kMask = "*****";

std::string Lower(std::string strText)
{
    std::transform(strText.begin(), strText.end(), strText.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return strText;
}

bool IsUri(const std::string& strTarget)
{
    const std::string strLower = Lower(strTarget.substr(0, 13));
    return strLower.starts_with("postgresql://") || strLower.starts_with("postgres://");
}

// One key = value pair of the key-value form, where its value begins and ends in the text.
struct SPair
{
    std::string strKey;
    std::size_t nValueBegin = 0;
    std::size_t nValueEnd = 0;
};

// The pairs of the key-value form, as libpq reads them: values bare or in single quotes, with
// backslash escapes. Nothing for a text that is not of that form.
std::optional<std::vector<SPair>> ParsePairs(const std::string& strText)
{
    std::vector<SPair> pairs;
    std::size_t i = 0;
    const auto skipSpace = [&] {
        while (i < strText.size() && std::isspace(static_cast<unsigned char>(strText[i])))
        {
            ++i;
        }
    };
    for (;;)
    {
        skipSpace();
        if (i >= strText.size())
        {
            return pairs;
        }
        const std::size_t nKey = i;
        while (i < strText.size() && strText[i] != '=' &&
               !std::isspace(static_cast<unsigned char>(strText[i])))
        {
            ++i;
        }
        SPair pair;
        pair.strKey = Lower(strText.substr(nKey, i - nKey));
        skipSpace();
        if (i >= strText.size() || strText[i] != '=' || pair.strKey.empty())
        {
            return std::nullopt;
        }
        ++i;
        skipSpace();
        pair.nValueBegin = i;
        if (i < strText.size() && strText[i] == '\'')
        {
            ++i;
            while (i < strText.size() && strText[i] != '\'')
            {
                i += strText[i] == '\\' ? 2u : 1u;
            }
            if (i >= strText.size())
            {
                return std::nullopt;
            }
            ++i;
        }
        else
        {
            while (i < strText.size() && !std::isspace(static_cast<unsigned char>(strText[i])))
            {
                i += strText[i] == '\\' ? 2u : 1u;
            }
            i = std::min(i, strText.size());
        }
        pair.nValueEnd = i;
        pairs.push_back(std::move(pair));
    }
}

// The URI's parts that may hold a password: the user part before '@' (its ':' and after), and
// the parameters after '?'.
struct SUriParts
{
    std::size_t nPasswordBegin = std::string::npos;                  // after the user's ':'
    std::size_t nPasswordEnd = std::string::npos;                    // at the '@'
    std::vector<std::pair<std::size_t, std::size_t>> passwordParams; // values of password=
};

SUriParts ParseUri(const std::string& strUri)
{
    SUriParts parts;
    const std::size_t nAuthority = strUri.find("://") + 3;
    std::size_t nAuthorityEnd = strUri.find_first_of("/?", nAuthority);
    if (nAuthorityEnd == std::string::npos)
    {
        nAuthorityEnd = strUri.size();
    }
    const std::size_t nAt = strUri.rfind('@', nAuthorityEnd);
    if (nAt != std::string::npos && nAt >= nAuthority)
    {
        const std::size_t nColon = strUri.find(':', nAuthority);
        if (nColon != std::string::npos && nColon < nAt)
        {
            parts.nPasswordBegin = nColon + 1;
            parts.nPasswordEnd = nAt;
        }
    }
    const std::size_t nQuery = strUri.find('?', nAuthority);
    if (nQuery == std::string::npos)
    {
        return parts;
    }
    std::size_t i = nQuery + 1;
    while (i <= strUri.size())
    {
        std::size_t nEnd = strUri.find('&', i);
        if (nEnd == std::string::npos)
        {
            nEnd = strUri.size();
        }
        const std::size_t nEquals = strUri.find('=', i);
        if (nEquals != std::string::npos && nEquals < nEnd &&
            Lower(strUri.substr(i, nEquals - i)) == "password")
        {
            parts.passwordParams.emplace_back(nEquals + 1, nEnd);
        }
        i = nEnd + 1;
    }
    return parts;
}
} // namespace

bool IsPgConninfo(const std::string& strTarget)
{
    if (IsUri(strTarget))
    {
        return true;
    }
    const auto pairs = ParsePairs(strTarget);
    return pairs && std::any_of(pairs->begin(), pairs->end(), [](const SPair& pair) {
               return pair.strKey == "host" || pair.strKey == "hostaddr" ||
                      pair.strKey == "dbname" || pair.strKey == "service";
           });
}

bool HasPgPassword(const std::string& strTarget)
{
    if (IsUri(strTarget))
    {
        const SUriParts parts = ParseUri(strTarget);
        return parts.nPasswordBegin != std::string::npos || !parts.passwordParams.empty();
    }
    if (const auto pairs = ParsePairs(strTarget))
    {
        return std::any_of(pairs->begin(), pairs->end(),
                           [](const SPair& pair) { return pair.strKey == "password"; });
    }
    // Not of either form: whatever it holds, a password may be in it.
    return Lower(strTarget).find("password") != std::string::npos;
}

std::string MaskPgPassword(const std::string& strTarget)
{
    // Spans to mask, replaced from the last so that the earlier ones keep their places.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    if (IsUri(strTarget))
    {
        const SUriParts parts = ParseUri(strTarget);
        if (parts.nPasswordBegin != std::string::npos)
        {
            spans.emplace_back(parts.nPasswordBegin, parts.nPasswordEnd);
        }
        spans.insert(spans.end(), parts.passwordParams.begin(), parts.passwordParams.end());
    }
    else if (const auto pairs = ParsePairs(strTarget))
    {
        for (const SPair& pair : *pairs)
        {
            if (pair.strKey == "password")
            {
                spans.emplace_back(pair.nValueBegin, pair.nValueEnd);
            }
        }
    }
    else if (HasPgPassword(strTarget))
    {
        return kMask; // no form to tell where the password is: nothing of it is shown
    }
    std::sort(spans.begin(), spans.end());
    std::string strMasked = strTarget;
    for (auto it = spans.rbegin(); it != spans.rend(); ++it)
    {
        strMasked.replace(it->first, it->second - it->first, kMask);
    }
    return strMasked;
}

std::string PgPasswordRefusal(const std::string& strTarget)
{
    return MaskPgPassword(strTarget) +
           " holds a password, which the tool never takes on its command line (where other "
           "users and the shell's history see it). Give it the way libpq takes one: a password "
           "file (PGPASSFILE, or ~/.pgpass with mode 0600), the environment (PGPASSWORD), a "
           "service file (PGSERVICE, ~/.pg_service.conf), or a client certificate "
           "(sslcert=, sslkey=); then give the server without the password";
}
