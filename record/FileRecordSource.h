#pragma once

#include "LineRecord.h"
#include "RecordSource.h"

#include <cstddef>
#include <string>
#include <vector>

// A record in a file of lines read back (JSON lines or CSV, as a station writes them), from its
// first line to its last. A line that holds no entry this tool can read (damaged, cut short,
// edited by hand) is skipped and counted, and named with the file and its line number; the
// other entries are read as if it were not there. A file that cannot be opened, that fails while
// it is read, or a CSV file whose header is not the record's, is an error.
//
// Threading: one thread at a time.
class CFileRecordSource : public cRecordSource
{
public:
    CFileRecordSource(std::string strPath, ERecordFormat format);

    bool ForEach(const SRecordFilter& filter, const std::function<void(const SUnitEntry&)>& fnEntry,
                 std::string& strError) override;
    std::string GetName() const override { return m_strPath; }

    // The lines of the last ForEach that were skipped.
    std::size_t GetSkipped() const { return m_nSkipped; }
    // The first kKeptProblems of them, each "FILE:LINE: why".
    const std::vector<std::string>& GetProblems() const { return m_problems; }
    static constexpr std::size_t kKeptProblems = 20;
    // A line longer than this is no entry (an entry takes a few kB at most), and is skipped
    // without being kept in memory.
    static constexpr std::size_t kLongestLine = 1u << 20;

private:
    void Skip(std::size_t nLine, const std::string& strWhy);

    const std::string m_strPath;
    const ERecordFormat m_format;
    std::size_t m_nSkipped = 0;
    std::vector<std::string> m_problems;
};
