#pragma once

#include "RecordSink.h"

#include <memory>
#include <string>

// The sink that --log's argument names, for the bench strStation: a .jsonl or .csv file (any
// case) is a file of lines; a PostgreSQL server's URI (postgresql://, postgres://) or key-value
// connection (host=, dbname=) is the shared server, the entries kept in the bench's database
// first. Null for a name that no sink takes. The sink is not opened yet.
std::unique_ptr<cRecordSink> MakeRecordSink(const std::string& strTarget,
                                            std::string strStation = {});
