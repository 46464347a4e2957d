#include "PgSettings.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>

namespace
{
// The keys that PostgreSQL's client knows; any other is a mistake, said before any connection.
constexpr std::string_view kKeys[] = {"application_name",
                                      "channel_binding",
                                      "client_encoding",
                                      "connect_timeout",
                                      "dbname",
                                      "fallback_application_name",
                                      "gssencmode",
                                      "gsslib",
                                      "host",
                                      "hostaddr",
                                      "keepalives",
                                      "keepalives_count",
                                      "keepalives_idle",
                                      "keepalives_interval",
                                      "krbsrvname",
                                      "load_balance_hosts",
                                      "options",
                                      "passfile",
                                      "password",
                                      "port",
                                      "replication",
                                      "require_auth",
                                      "requirepeer",
                                      "service",
                                      "ssl_max_protocol_version",
                                      "ssl_min_protocol_version",
                                      "sslcert",
                                      "sslcompression",
                                      "sslcrl",
                                      "sslcrldir",
                                      "sslkey",
                                      "sslmode",
                                      "sslpassword",
                                      "sslrootcert",
                                      "sslsni",
                                      "target_session_attrs",
                                      "tcp_user_timeout",
                                      "user"};

// Keys whose values are secrets: never shown.
bool IsSecret(const std::string& strKey)
{
    return strKey == "password" || strKey == "sslpassword";
}

bool IsSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// %XX escapes undone; false with strError for a broken one or an escaped NUL.
bool Decode(std::string_view strText, std::string& strOut, std::string& strError)
{
    strOut.clear();
    for (std::size_t i = 0; i < strText.size(); ++i)
    {
        if (strText[i] != '%')
        {
            strOut += strText[i];
            continue;
        }
        const int nHigh = i + 2 < strText.size() ? HexDigit(strText[i + 1]) : -1;
        const int nLow = nHigh >= 0 ? HexDigit(strText[i + 2]) : -1;
        if (nHigh < 0 || nLow < 0)
        {
            strError = "a broken %-escape in \"" + std::string(strText) + "\"";
            return false;
        }
        const char c = static_cast<char>(nHigh * 16 + nLow);
        if (c == '\0')
        {
            strError = "%00 (a NUL) in \"" + std::string(strText) + "\"";
            return false;
        }
        strOut += c;
        i += 2;
    }
    return true;
}
} // namespace

bool CPgSettings::Parse(const std::string& strText, std::string& strError)
{
    m_settings.clear();
    const bool bUri =
        strText.rfind("postgresql://", 0) == 0 || strText.rfind("postgres://", 0) == 0;
    if (!(bUri ? ParseUri(strText, strError) : ParseKeyValues(strText, strError)))
    {
        m_settings.clear();
        return false;
    }
    for (const auto& [strKey, strValue] : m_settings)
    {
        if (std::find(std::begin(kKeys), std::end(kKeys), strKey) == std::end(kKeys))
        {
            strError = "\"" + strKey + "\" is not a setting of a PostgreSQL connection";
            m_settings.clear();
            return false;
        }
    }
    return true;
}

bool CPgSettings::ParseUri(const std::string& strText, std::string& strError)
{
    std::string_view rest(strText);
    rest.remove_prefix(rest.find("://") + 3);
    const std::size_t nNetEnd = std::min(rest.find_first_of("/?"), rest.size());
    std::string_view net = rest.substr(0, nNetEnd);
    rest.remove_prefix(nNetEnd);
    std::string strValue;

    const std::size_t nAt = net.rfind('@');
    if (nAt != std::string_view::npos)
    {
        const std::string_view user = net.substr(0, nAt);
        const std::size_t nColon = user.find(':');
        if (!Decode(user.substr(0, nColon), strValue, strError))
            return false;
        if (!strValue.empty())
            Set("user", strValue);
        if (nColon != std::string_view::npos)
        {
            if (!Decode(user.substr(nColon + 1), strValue, strError))
                return false;
            Set("password", strValue);
        }
        net.remove_prefix(nAt + 1);
    }

    // Hosts, each with its port or none; both lists keep one place per host.
    std::string strHosts;
    std::string strPorts;
    bool bAnyHost = false;
    bool bAnyPort = false;
    bool bFirst = true;
    while (!net.empty() || bFirst)
    {
        const std::size_t nComma = net.find(',');
        std::string_view one = net.substr(0, nComma);
        net = nComma == std::string_view::npos ? std::string_view() : net.substr(nComma + 1);
        std::string_view host = one;
        std::string_view port;
        if (!one.empty() && one.front() == '[')
        {
            const std::size_t nClose = one.find(']');
            if (nClose == std::string_view::npos)
            {
                strError = "an IPv6 address without its closing ] in \"" + strText + "\"";
                return false;
            }
            host = one.substr(1, nClose - 1);
            port = one.substr(nClose + 1);
            if (!port.empty() && port.front() != ':')
            {
                strError = "text after an IPv6 address's ] in \"" + strText + "\"";
                return false;
            }
        }
        else
        {
            const std::size_t nColon = one.find(':');
            host = one.substr(0, nColon);
            port = nColon == std::string_view::npos ? std::string_view() : one.substr(nColon);
        }
        if (!port.empty())
            port.remove_prefix(1);
        std::string strHost;
        std::string strPort;
        if (!Decode(host, strHost, strError) || !Decode(port, strPort, strError))
            return false;
        if (!std::all_of(strPort.begin(), strPort.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
        {
            strError = "the port \"" + strPort + "\" is not a number";
            return false;
        }
        strHosts += (bFirst ? "" : ",") + strHost;
        strPorts += (bFirst ? "" : ",") + strPort;
        bAnyHost = bAnyHost || !strHost.empty();
        bAnyPort = bAnyPort || !strPort.empty();
        bFirst = false;
        if (nComma == std::string_view::npos)
            break;
    }
    if (bAnyHost)
        Set("host", strHosts);
    if (bAnyPort)
        Set("port", strPorts);

    if (!rest.empty() && rest.front() == '/')
    {
        rest.remove_prefix(1);
        const std::size_t nQuery = std::min(rest.find('?'), rest.size());
        if (!Decode(rest.substr(0, nQuery), strValue, strError))
            return false;
        if (!strValue.empty())
            Set("dbname", strValue);
        rest.remove_prefix(nQuery);
    }
    if (!rest.empty())
    {
        rest.remove_prefix(1); // the '?'
        while (!rest.empty())
        {
            const std::size_t nAmp = std::min(rest.find('&'), rest.size());
            const std::string_view param = rest.substr(0, nAmp);
            rest.remove_prefix(std::min(nAmp + 1, rest.size()));
            if (param.empty())
                continue;
            const std::size_t nEq = param.find('=');
            if (nEq == std::string_view::npos)
            {
                strError = "the setting \"" + std::string(param) + "\" has no =value";
                return false;
            }
            std::string strKey;
            if (!Decode(param.substr(0, nEq), strKey, strError) ||
                !Decode(param.substr(nEq + 1), strValue, strError))
                return false;
            // The URI's old spelling of "use TLS".
            if (strKey == "ssl" && strValue == "true")
            {
                strKey = "sslmode";
                strValue = "require";
            }
            Set(strKey, strValue);
        }
    }
    return true;
}

bool CPgSettings::ParseKeyValues(const std::string& strText, std::string& strError)
{
    std::size_t i = 0;
    const std::size_t n = strText.size();
    while (true)
    {
        while (i < n && IsSpace(strText[i]))
            ++i;
        if (i == n)
            return true;
        const std::size_t nKey = i;
        while (i < n && !IsSpace(strText[i]) && strText[i] != '=')
            ++i;
        const std::string strKey = strText.substr(nKey, i - nKey);
        while (i < n && IsSpace(strText[i]))
            ++i;
        if (i == n || strText[i] != '=')
        {
            strError = "\"" + strKey + "\" has no = after it (a setting is key=value; a URI " +
                       "begins with postgresql://)";
            return false;
        }
        ++i;
        while (i < n && IsSpace(strText[i]))
            ++i;
        std::string strValue;
        if (i < n && strText[i] == '\'')
        {
            ++i;
            bool bClosed = false;
            while (i < n)
            {
                if (strText[i] == '\\' && i + 1 < n)
                {
                    strValue += strText[i + 1];
                    i += 2;
                }
                else if (strText[i] == '\'')
                {
                    ++i;
                    bClosed = true;
                    break;
                }
                else
                {
                    strValue += strText[i++];
                }
            }
            if (!bClosed)
            {
                strError = "the value of \"" + strKey + "\" has no closing '";
                return false;
            }
        }
        else
        {
            while (i < n && !IsSpace(strText[i]))
            {
                if (strText[i] == '\\' && i + 1 < n)
                    ++i;
                strValue += strText[i++];
            }
        }
        Set(strKey, strValue);
    }
}

void CPgSettings::Set(const std::string& strKey, const std::string& strValue)
{
    for (auto& [strHave, strHaveValue] : m_settings)
    {
        if (strHave == strKey)
        {
            strHaveValue = strValue; // the last one counts, as in PostgreSQL's client
            return;
        }
    }
    m_settings.emplace_back(strKey, strValue);
}

std::string CPgSettings::Get(const std::string& strKey) const
{
    for (const auto& [strHave, strValue] : m_settings)
    {
        if (strHave == strKey)
            return strValue;
    }
    return std::string();
}

bool CPgSettings::Has(const std::string& strKey) const
{
    return std::any_of(m_settings.begin(), m_settings.end(),
                       [&](const auto& setting) { return setting.first == strKey; });
}

std::string CPgSettings::Shown() const
{
    std::string strText;
    for (const auto& [strKey, strValue] : m_settings)
    {
        if (!strText.empty())
            strText += ' ';
        strText += strKey + '=' + (IsSecret(strKey) ? std::string("********") : Quote(strValue));
    }
    return strText;
}

std::string CPgSettings::Quote(const std::string& strValue)
{
    const bool bPlain = !strValue.empty() &&
                        std::none_of(strValue.begin(), strValue.end(),
                                     [](char c) { return IsSpace(c) || c == '\'' || c == '\\'; });
    if (bPlain)
        return strValue;
    std::string strQuoted = "'";
    for (const char c : strValue)
    {
        if (c == '\'' || c == '\\')
            strQuoted += '\\';
        strQuoted += c;
    }
    return strQuoted + "'";
}
