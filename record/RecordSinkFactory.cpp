#include "RecordSinkFactory.h"

#include "LineRecord.h"
#include "PgConninfo.h"
#include "ServerRecord.h"
#include "SqliteRecord.h"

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
} // namespace

std::unique_ptr<cRecordSink> MakeRecordSink(const std::string& strTarget, SRecordLabels labels)
{
    if (IsPgConninfo(strTarget))
    {
        return MakeServerRecord(strTarget, std::move(labels));
    }
    const std::string strLower = Lower(strTarget);
    if (strLower.ends_with(".jsonl"))
    {
        return std::make_unique<CLineRecord>(strTarget, ERecordFormat::JsonLines,
                                             std::move(labels));
    }
    if (strLower.ends_with(".csv"))
    {
        return std::make_unique<CLineRecord>(strTarget, ERecordFormat::Csv, std::move(labels));
    }
    if (strLower.ends_with(".db") || strLower.ends_with(".sqlite"))
    {
        return std::make_unique<CSqliteRecord>(strTarget, std::move(labels));
    }
    return nullptr;
}
