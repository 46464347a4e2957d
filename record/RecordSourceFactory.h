#pragma once

#include "LineRecord.h"
#include "RecordImport.h"
#include "RecordSource.h"

#include <memory>
#include <string>

// The record that a reader names: a .jsonl or .csv file (any case) is a file of lines. Null,
// with strError saying which names are taken, for a name that no source reads. The record is not
// read yet.
std::unique_ptr<cRecordSource> MakeRecordSource(const std::string& strSource,
                                                std::string& strError);

// The record that --import puts entries into, named as --log names a record. Null, with strError,
// for a name that no record of this build takes. The record is not opened yet.
std::unique_ptr<cRecordImport> MakeRecordImport(const std::string& strTarget,
                                                std::string& strError);

// The form of a file of lines by its name's extension: true, with format, for .jsonl and .csv.
bool LineFormatOf(const std::string& strPath, ERecordFormat& format);
