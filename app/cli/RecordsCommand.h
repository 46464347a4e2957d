#pragma once

#include "RecordsOptions.h"

#include <cstdio>
#include <string>

// Beyond the load's exit codes: the record was read (and written) but for lines that hold no
// entry, each named on the error stream.
inline constexpr int kExitRecordLinesSkipped = 11;

// tarvold-cli --records and --import: reads a record, and prints its figures, writes the entries
// selected to another file, or puts them into a database. Exit codes: 0 done whole; 1 the record
// cannot be read, or the file or database written; 2 a source or target this build does not
// take; 11 done, but lines were skipped.
//
// Threading: one thread.
class CRecordsCommand
{
public:
    CRecordsCommand(SRecordsOptions options, std::FILE* pOut, std::FILE* pErr);
    int Run();
    // A usage error of --records or --import, in the form asked for (with --json one object,
    // as every answer of these commands is); exit code 2.
    static int ReportUsageError(const std::string& strError, bool bJson, std::FILE* pOut,
                                std::FILE* pErr);

private:
    int Report();
    int Import();
    int Fail(int nExit, const std::string& strError);
    // The problems a file source met, on the error stream; the exit code they give.
    int TellSkipped(std::size_t nSkipped, const std::vector<std::string>& problems);

    const SRecordsOptions m_options;
    std::FILE* const m_pOut;
    std::FILE* const m_pErr;
};
