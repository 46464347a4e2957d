#include "ServerRecord.h"

// The Windows edition reaches no PostgreSQL server through libpq: --log with a server's
// connection is refused there as a form of record it does not take.
std::unique_ptr<cRecordSink> MakeServerRecord(const std::string&, SRecordLabels)
{
    return nullptr;
}
