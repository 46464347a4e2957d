#pragma once

#include "RecordSource.h"

#include <string>
#include <vector>

// What tarvold-cli --records and --import were asked to do.
struct SRecordsOptions
{
    std::string strSource; // --records SOURCE: the record to read
    std::string strImport; // --import FILE: the file record to put into a database
    std::string strExport; // --export FILE: where the entries selected are written
    std::string strTarget; // --log: the record --import puts the entries into
    SRecordFilter filter;  // --since, --until, --station, --port
    bool bJson = false;    // one JSON object on standard output
};

// True when the arguments ask for the record to be read or imported, rather than a load.
bool AsksForRecords(const std::vector<std::string>& args);

enum class ERecordsParse
{
    Run,
    Help,       // --help: the tool's help is to be printed
    UsageError, // strText says what is wrong
};

// Reads the arguments of --records and --import; every other option of the tool is a usage
// error there.
ERecordsParse ParseRecordsOptions(const std::vector<std::string>& args, SRecordsOptions& options,
                                  std::string& strText);
