#pragma once

#include "LineRecord.h"
#include "RecordImport.h"
#include "RecordSource.h"

#include <memory>
#include <string>

// The record that a reader names: a .jsonl or .csv file (any case) is a file of lines, a .db or
// .sqlite file a station's SQLite database. Null, with strError, for a name that no source reads,
// and for a database that cannot be opened (missing, no record of this tool, newer): a database
// is opened here, a file is opened when it is read.
std::unique_ptr<cRecordSource> MakeRecordSource(const std::string& strSource,
                                                std::string& strError);

// The record that --import puts entries into, named as --log names a record. Null, with strError,
// for a name that no record of this build takes. The record is not opened yet.
std::unique_ptr<cRecordImport> MakeRecordImport(const std::string& strTarget,
                                                std::string& strError);

// The name is of a kind that a source reads (its record may still be missing or unreadable).
bool NamesRecord(const std::string& strName);

// The form of a file of lines by its name's extension: true, with format, for .jsonl and .csv.
bool LineFormatOf(const std::string& strPath, ERecordFormat& format);
