#pragma once

#include "RecordSink.h"
#include "UnitEntry.h"

#include <memory>
#include <string>

// The record of a bench that forwards its entries to a shared PostgreSQL server, named by
// libpq's URI or key-value form, the entries kept first in the bench's default database. Null
// where this edition reaches no server. One file per way to the server (ServerRecord_libpq.cpp;
// ServerRecord_win32.cpp, through ODBC).
std::unique_ptr<cRecordSink> MakeServerRecord(const std::string& strConninfo, SRecordLabels labels);
