#include "RecordSourceFactory.h"

#include "FileRecordSource.h"
#include "LineRecordImport.h"
#include "PgConninfo.h"
#include "PgSource.h"
#include "SqliteImport.h"
#include "SqliteSource.h"

#include <algorithm>
#include <cctype>

namespace
{
std::string Lower(std::string strText)
{
    std::transform(strText.begin(), strText.end(), strText.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return strText;
}

bool IsServer(const std::string& strLower)
{
    return strLower.starts_with("postgresql://") || strLower.starts_with("postgres://");
}

bool IsDatabase(const std::string& strLower)
{
    return strLower.ends_with(".db") || strLower.ends_with(".sqlite");
}

constexpr const char* kTaken =
    "a .jsonl or .csv file, an SQLite database (.db, .sqlite) or a PostgreSQL server "
    "(postgresql://...)";
} // namespace

bool LineFormatOf(const std::string& strPath, ERecordFormat& format)
{
    const std::string strLower = Lower(strPath);
    if (strLower.ends_with(".jsonl"))
    {
        format = ERecordFormat::JsonLines;
        return true;
    }
    if (strLower.ends_with(".csv"))
    {
        format = ERecordFormat::Csv;
        return true;
    }
    return false;
}

bool NamesRecord(const std::string& strName)
{
    ERecordFormat format{};
    return LineFormatOf(strName, format) || IsDatabase(Lower(strName)) ||
           IsServer(Lower(strName)) || IsPgConninfo(strName);
}

std::unique_ptr<cRecordSource> MakeRecordSource(const std::string& strSource, std::string& strError)
{
    ERecordFormat format{};
    if (LineFormatOf(strSource, format))
    {
        return std::make_unique<CFileRecordSource>(strSource, format);
    }
    const std::string strLower = Lower(strSource);
    if (IsDatabase(strLower))
    {
        auto pSource = std::make_unique<CSqliteSource>(strSource);
        if (!pSource->Open(strError))
        {
            return nullptr;
        }
        return pSource;
    }
    if (IsServer(strLower) || IsPgConninfo(strSource))
    {
        // A password given here would be on the command line: refused, the text masked.
        if (!CPgConnection::Check(strSource, strError))
        {
            return nullptr;
        }
        auto pSource = std::make_unique<CPgSource>(strSource);
        if (!pSource->Open(strError))
        {
            return nullptr;
        }
        return pSource;
    }
    strError = strSource + " is no record this tool reads: give " + kTaken;
    return nullptr;
}

std::unique_ptr<cRecordImport> MakeRecordImport(const std::string& strTarget, std::string& strError)
{
    ERecordFormat format{};
    if (LineFormatOf(strTarget, format))
    {
        return std::make_unique<CLineRecordImport>(strTarget, format);
    }
    if (IsDatabase(Lower(strTarget)))
    {
        return std::make_unique<CSqliteImport>(strTarget);
    }
    strError = strTarget + " is no record this tool imports into: give " + kTaken;
    return nullptr;
}
