#include "PgOdbcText.h"

#include <algorithm>
#include <cctype>

namespace
{
// A value of the connection string, in braces when the driver could misread it.
std::string OdbcValue(const std::string& strValue)
{
    if (strValue.find_first_of(";{}= \t") == std::string::npos && !strValue.empty())
        return strValue;
    std::string strQuoted = "{";
    for (const char c : strValue)
    {
        strQuoted += c;
        if (c == '}')
            strQuoted += '}';
    }
    return strQuoted + "}";
}

bool IsIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}
} // namespace

std::string OdbcConnectionString(const CPgSettings& settings, const std::string& strDriver,
                                 std::chrono::milliseconds connectDeadline,
                                 std::chrono::milliseconds statementDeadline)
{
    std::string strText = "Driver=" + OdbcValue(strDriver) + ";";
    std::string strPqopt;
    auto addPqopt = [&](const std::string& strKey, const std::string& strValue) {
        strPqopt += (strPqopt.empty() ? "" : " ") + strKey + "=" + CPgSettings::Quote(strValue);
    };
    for (const auto& [strKey, strValue] : settings.GetSettings())
    {
        if (strKey == "host")
            strText += "Server=" + OdbcValue(strValue) + ";";
        else if (strKey == "port")
            strText += "Port=" + OdbcValue(strValue) + ";";
        else if (strKey == "dbname")
            strText += "Database=" + OdbcValue(strValue) + ";";
        else if (strKey == "user")
            strText += "UID=" + OdbcValue(strValue) + ";";
        else if (strKey == "sslmode")
            strText += "SSLMode=" + OdbcValue(strValue) + ";";
        else if (strKey != "password" && strKey != "sslpassword")
            addPqopt(strKey, strValue);
    }
    // Whole seconds, at least one: the client's own unit for connect_timeout.
    if (!settings.Has("connect_timeout"))
        addPqopt("connect_timeout",
                 std::to_string(std::max<long long>(1, (connectDeadline.count() + 999) / 1000)));
    if (!settings.Has("tcp_user_timeout"))
        addPqopt("tcp_user_timeout", std::to_string(statementDeadline.count()));
    if (!settings.Has("keepalives_idle"))
    {
        const long long nSeconds = std::max<long long>(1, statementDeadline.count() / 3000);
        addPqopt("keepalives_idle", std::to_string(nSeconds));
        addPqopt("keepalives_interval", std::to_string(nSeconds));
        addPqopt("keepalives_count", "3");
    }
    strText += "pqopt=" + OdbcValue(strPqopt) + ";";
    return strText;
}

bool OdbcStatementText(const std::string& strSql, std::string& strOdbc,
                       std::vector<std::size_t>& order, std::string& strError)
{
    strOdbc.clear();
    order.clear();
    const std::size_t n = strSql.size();
    std::size_t i = 0;
    while (i < n)
    {
        const char c = strSql[i];
        if (c == '\'' || c == '"')
        {
            // To the closing quote; a doubled one stays inside.
            std::size_t j = i + 1;
            while (j < n && !(strSql[j] == c && (j + 1 >= n || strSql[j + 1] != c)))
                j += strSql[j] == c ? 2u : 1u;
            j = std::min(j + 1, n);
            strOdbc.append(strSql, i, j - i);
            i = j;
        }
        else if (c == '-' && i + 1 < n && strSql[i + 1] == '-')
        {
            const std::size_t j = std::min(strSql.find('\n', i), n);
            strOdbc.append(strSql, i, j - i);
            i = j;
        }
        else if (c == '$' && i + 1 < n && std::isdigit(static_cast<unsigned char>(strSql[i + 1])) &&
                 (i == 0 || !IsIdentifierChar(strSql[i - 1])))
        {
            std::size_t j = i + 1;
            std::size_t nValue = 0;
            while (j < n && std::isdigit(static_cast<unsigned char>(strSql[j])))
                nValue = nValue * 10 +
                         static_cast<std::size_t>(static_cast<unsigned char>(strSql[j++]) - 0x30u);
            if (nValue == 0)
            {
                strError = "$0 in a statement: its values are counted from $1";
                return false;
            }
            order.push_back(nValue);
            strOdbc += '?';
            i = j;
        }
        else
        {
            strOdbc += c;
            ++i;
        }
    }
    return true;
}
