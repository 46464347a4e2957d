#include "RecordSourceFactory.h"

#include "FileRecordSource.h"
#include "LineRecordImport.h"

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

constexpr const char* kTaken = "a .jsonl or .csv file";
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

std::unique_ptr<cRecordSource> MakeRecordSource(const std::string& strSource, std::string& strError)
{
    ERecordFormat format{};
    if (LineFormatOf(strSource, format))
    {
        return std::make_unique<CFileRecordSource>(strSource, format);
    }
    const std::string strLower = Lower(strSource);
    strError = IsServer(strLower) ? "this build of the tool reads no PostgreSQL record"
               : strLower.ends_with(".db") || strLower.ends_with(".sqlite")
                   ? "this build of the tool reads no SQLite record"
                   : strSource + " is no record this tool reads: give " + kTaken;
    return nullptr;
}

std::unique_ptr<cRecordImport> MakeRecordImport(const std::string& strTarget, std::string& strError)
{
    ERecordFormat format{};
    if (LineFormatOf(strTarget, format))
    {
        return std::make_unique<CLineRecordImport>(strTarget, format);
    }
    strError = strTarget + " is no record this tool imports into: give " + kTaken;
    return nullptr;
}
