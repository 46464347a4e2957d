#pragma once

#include "UnitEntry.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The figures of a record's entries, as the quality people ask for them: the entries per result,
// per station and per port, the share that passed, the units per hour over the time they cover,
// and the last failures.
//
// Threading: one thread at a time.
class CRecordsReport
{
public:
    struct SCount
    {
        std::size_t nEntries = 0;
        std::size_t nPassed = 0;
    };

    void Add(const SUnitEntry& entry);
    // Lines of the source that held no entry, to be told with the figures.
    void SetSkipped(std::size_t nSkipped) { m_nSkipped = nSkipped; }

    std::size_t GetEntries() const { return m_total.nEntries; }
    std::size_t GetPassed() const { return m_total.nPassed; }
    // The units per hour from the first start to the last end; nothing without that time.
    std::optional<double> GetUnitsPerHour() const;
    // By result and its words (the two reasons of a lost connection are two rows).
    std::map<std::pair<int, std::string>, std::size_t> GetByResult() const;
    const std::map<std::string, SCount>& GetByStation() const { return m_byStation; }
    // By COM name; a port without one by its device path.
    const std::map<std::string, SCount>& GetByPort() const { return m_byPort; }
    // The latest failures by their end, the newest last.
    std::vector<SUnitEntry> GetLastFailures() const;
    static constexpr std::size_t kLastFailures = 10;

    // For a person: a few lines, texts from the record escaped.
    std::string FormatText(const std::string& strSource) const;
    // The same as one JSON object, without a line end.
    std::string FormatJson(const std::string& strSource) const;

private:
    SCount m_total;
    std::optional<std::chrono::system_clock::time_point> m_first; // the earliest start
    std::optional<std::chrono::system_clock::time_point> m_last;  // the latest end
    // A handful of results: found by a look along them, without a key made for each entry.
    struct SResultCount
    {
        int nResult;
        std::string strText;
        std::size_t nEntries;
    };
    std::vector<SResultCount> m_byResult;
    std::map<std::string, SCount> m_byStation;
    std::map<std::string, SCount> m_byPort;
    std::vector<std::pair<std::size_t, SUnitEntry>> m_failures; // with their order in the record
    std::size_t m_nSkipped = 0;
};
