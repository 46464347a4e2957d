#include "ServerRecord.h"

#include "PgRecord.h"

// The Windows edition reaches the server through ODBC (PgConnection_win32.cpp); the record, its
// spool and its forwarder are those of every edition.
std::unique_ptr<cRecordSink> MakeServerRecord(const std::string& strConninfo, SRecordLabels labels)
{
    return std::make_unique<CPgRecord>(strConninfo, std::string(), std::move(labels));
}
