#pragma once

#include <string>
#include <utility>
#include <vector>

// The settings of a connection to the shared PostgreSQL server, read from either of the forms
// that PostgreSQL's own client takes: the URI
//     postgresql://[user@][host][:port][,host[:port]...][/dbname][?key=value&...]
// (postgres:// too, with %XX escapes in every part and [..] around an IPv6 address), or the
// key=value form ("host=db.example sslmode=verify-full", values in '..' with \' and \\). Where
// the platform has no such client (the ODBC route on Windows), this is what reads --log's
// argument; the settings keep PostgreSQL's own key names, in their order.
//
// Threading: a value; any thread.
class CPgSettings
{
public:
    // Reads strText; false with strError (what is wrong, where) when it is neither form.
    bool Parse(const std::string& strText, std::string& strError);

    // The value of key, "" when it is not set.
    std::string Get(const std::string& strKey) const;
    bool Has(const std::string& strKey) const;
    const std::vector<std::pair<std::string, std::string>>& GetSettings() const
    {
        return m_settings;
    }
    // The settings hold a password (which the tool never takes: it comes from a password file).
    bool HasPassword() const { return Has("password"); }
    // The settings in the key=value form, a password shown as "********": the text that may be
    // printed or logged.
    std::string Shown() const;

    // One value quoted for the key=value form when it needs it (spaces, quotes, backslashes, an
    // empty value).
    static std::string Quote(const std::string& strValue);

private:
    bool ParseUri(const std::string& strText, std::string& strError);
    bool ParseKeyValues(const std::string& strText, std::string& strError);
    void Set(const std::string& strKey, const std::string& strValue);

    std::vector<std::pair<std::string, std::string>> m_settings;
};
