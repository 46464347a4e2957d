#pragma once

#include "RecordSink.h"
#include "UnitEntry.h"

#include <memory>
#include <string>

// The sink that --log's argument names, for the bench with these labels: a .jsonl or .csv file
// (any case) is a file of lines, a .db or .sqlite file an SQLite database; a PostgreSQL server's
// URI (postgresql://, postgres://) or key-value connection (host=, dbname=) is the shared server,
// the entries kept in the bench's default database first. Null for a name that no sink takes.
// The sink is not opened yet.
std::unique_ptr<cRecordSink> MakeRecordSink(const std::string& strTarget,
                                            SRecordLabels labels = {});
