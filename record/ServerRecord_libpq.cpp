#include "ServerRecord.h"

#include "PgRecord.h"

std::unique_ptr<cRecordSink> MakeServerRecord(const std::string& strConninfo, SRecordLabels labels)
{
    return std::make_unique<CPgRecord>(strConninfo, std::string(), std::move(labels));
}
