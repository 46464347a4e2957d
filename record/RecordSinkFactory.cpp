#include "RecordSinkFactory.h"

#include "LineRecord.h"
#include "PgConninfo.h"
#include "ServerRecord.h"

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

std::unique_ptr<cRecordSink> MakeRecordSink(const std::string& strTarget, std::string strStation)
{
    if (IsPgConninfo(strTarget))
    {
        return MakeServerRecord(strTarget, SRecordLabels{std::move(strStation), {}, {}});
    }
    const std::string strLower = Lower(strTarget);
    if (strLower.ends_with(".jsonl"))
    {
        return std::make_unique<CLineRecord>(strTarget, ERecordFormat::JsonLines,
                                             std::move(strStation));
    }
    if (strLower.ends_with(".csv"))
    {
        return std::make_unique<CLineRecord>(strTarget, ERecordFormat::Csv, std::move(strStation));
    }
    return nullptr;
}
