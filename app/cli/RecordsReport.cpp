#include "RecordsReport.h"

#include "EntryText.h"
#include "TextEscape.h"

#include <algorithm>
#include <cstdio>

namespace
{
std::string Percent(std::size_t nPart, std::size_t nWhole)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f %%",
                  100.0 * static_cast<double>(nPart) / static_cast<double>(nWhole));
    return buffer;
}

std::string Number(double dValue, const char* pszFormat)
{
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, pszFormat, dValue);
    return buffer;
}

// "1 entry", "2 entries".
std::string Count(std::size_t nCount, const char* pszOne, const char* pszMany)
{
    return std::to_string(nCount) + " " + (nCount == 1 ? pszOne : pszMany);
}

// The port an entry is counted under.
const std::string& PortOf(const SUnitEntry& entry)
{
    return entry.strPort.empty() ? entry.strDevice : entry.strPort;
}

bool EndsEarlier(const std::pair<std::size_t, SUnitEntry>& a,
                 const std::pair<std::size_t, SUnitEntry>& b)
{
    return a.second.end != b.second.end ? a.second.end < b.second.end : a.first < b.first;
}
} // namespace

void CRecordsReport::Add(const SUnitEntry& entry)
{
    const std::size_t nPassed = entry.bPassed ? 1 : 0;
    const std::size_t nOrder = m_total.nEntries;
    ++m_total.nEntries;
    m_total.nPassed += nPassed;
    m_first = m_first ? std::min(*m_first, entry.start) : entry.start;
    m_last = m_last ? std::max(*m_last, entry.end) : entry.end;
    const auto result = std::find_if(m_byResult.begin(), m_byResult.end(), [&](const auto& row) {
        return row.nResult == entry.nResult && row.strText == entry.strResult;
    });
    if (result != m_byResult.end())
    {
        ++result->nEntries;
    }
    else
    {
        m_byResult.push_back({entry.nResult, entry.strResult, 1});
    }
    SCount& station = m_byStation[entry.strStation];
    ++station.nEntries;
    station.nPassed += nPassed;
    SCount& port = m_byPort[PortOf(entry)];
    ++port.nEntries;
    port.nPassed += nPassed;
    if (entry.bPassed)
    {
        return;
    }
    // The kLastFailures latest by their end: the earliest of them makes room for a later one.
    if (m_failures.size() < kLastFailures)
    {
        m_failures.emplace_back(nOrder, entry);
        return;
    }
    const auto earliest = std::min_element(m_failures.begin(), m_failures.end(), EndsEarlier);
    if (entry.end >= earliest->second.end)
    {
        *earliest = {nOrder, entry};
    }
}

std::map<std::pair<int, std::string>, std::size_t> CRecordsReport::GetByResult() const
{
    std::map<std::pair<int, std::string>, std::size_t> byResult;
    for (const SResultCount& row : m_byResult)
    {
        byResult[{row.nResult, row.strText}] += row.nEntries;
    }
    return byResult;
}

std::optional<double> CRecordsReport::GetUnitsPerHour() const
{
    if (!m_first || !m_last || *m_last <= *m_first)
    {
        return std::nullopt;
    }
    const std::chrono::duration<double, std::ratio<3600>> hours = *m_last - *m_first;
    return static_cast<double>(m_total.nEntries) / hours.count();
}

std::vector<SUnitEntry> CRecordsReport::GetLastFailures() const
{
    auto failures = m_failures;
    std::sort(failures.begin(), failures.end(), EndsEarlier);
    std::vector<SUnitEntry> entries;
    for (auto& [nOrder, entry] : failures)
    {
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string CRecordsReport::FormatText(const std::string& strSource) const
{
    std::string out = "Record: " + EscapeUnprintable(strSource) + "\n";
    if (m_total.nEntries == 0)
    {
        out += "Entries: none selected\n";
    }
    else
    {
        out += "Entries: " + std::to_string(m_total.nEntries) + ", from " + FormatUtc(*m_first) +
               " to " + FormatUtc(*m_last) + "\n";
        out += "Passed: " + std::to_string(m_total.nPassed) + " of " +
               std::to_string(m_total.nEntries) + " (" +
               Percent(m_total.nPassed, m_total.nEntries) + ")\n";
        const auto perHour = GetUnitsPerHour();
        out += "Units per hour: " + (perHour ? Number(*perHour, "%.1f") : std::string("-")) + "\n";
        out += "By result:\n";
        for (const auto& [key, nCount] : GetByResult())
        {
            out += Number(static_cast<double>(nCount), "%10.0f") + "  result " +
                   std::to_string(key.first) + ": " + EscapeUnprintable(key.second) + "\n";
        }
        const auto counts = [&out](const char* pszTitle, const std::map<std::string, SCount>& map,
                                   const char* pszNone) {
            out += pszTitle;
            for (const auto& [strName, count] : map)
            {
                out += "  " +
                       (strName.empty() ? std::string(pszNone) : EscapeUnprintable(strName)) +
                       ": " + Count(count.nEntries, "entry", "entries") + ", " +
                       std::to_string(count.nPassed) + " passed (" +
                       Percent(count.nPassed, count.nEntries) + ")\n";
            }
        };
        counts("By station:\n", m_byStation, "(no name: the first schema)");
        counts("By port:\n", m_byPort, "(no port)");
        const std::vector<SUnitEntry> failures = GetLastFailures();
        out += failures.empty() ? "No failures\n" : "Last failures (the newest last):\n";
        for (const SUnitEntry& entry : failures)
        {
            out += "  " + FormatUtc(entry.end) + "  " +
                   (entry.strStation.empty() ? std::string()
                                             : EscapeUnprintable(entry.strStation) + "  ") +
                   EscapeUnprintable(PortOf(entry)) + "  unit " + std::to_string(entry.nUnit) +
                   ": result " + std::to_string(entry.nResult) + ", " +
                   EscapeUnprintable(entry.strResult) + "\n";
        }
    }
    if (m_nSkipped > 0)
    {
        out += "Skipped: " + Count(m_nSkipped, "line that holds", "lines that hold") +
               " no entry (named on the error stream)\n";
    }
    return out;
}

std::string CRecordsReport::FormatJson(const std::string& strSource) const
{
    std::string out = "{\"source\":" + JsonString(strSource);
    out += ",\"entries\":" + std::to_string(m_total.nEntries);
    out += ",\"passed\":" + std::to_string(m_total.nPassed);
    out +=
        ",\"passed_share\":" +
        (m_total.nEntries == 0
             ? std::string("null")
             : Number(static_cast<double>(m_total.nPassed) / static_cast<double>(m_total.nEntries),
                      "%.4f"));
    const auto perHour = GetUnitsPerHour();
    out += ",\"units_per_hour\":" + (perHour ? Number(*perHour, "%.2f") : std::string("null"));
    out += ",\"first_start\":" + (m_first ? JsonString(FormatUtc(*m_first)) : "null");
    out += ",\"last_end\":" + (m_last ? JsonString(FormatUtc(*m_last)) : "null");
    out += ",\"by_result\":[";
    bool bFirst = true;
    for (const auto& [key, nCount] : GetByResult())
    {
        out += std::string(bFirst ? "" : ",") + "{\"result\":" + std::to_string(key.first) +
               ",\"text\":" + JsonString(key.second) + ",\"entries\":" + std::to_string(nCount) +
               "}";
        bFirst = false;
    }
    const auto counts = [&out](const char* pszName, const char* pszKey,
                               const std::map<std::string, SCount>& map) {
        out += std::string(",\"") + pszName + "\":[";
        bool bFirstRow = true;
        for (const auto& [strName, count] : map)
        {
            out += std::string(bFirstRow ? "" : ",") + "{\"" + pszKey +
                   "\":" + (strName.empty() ? std::string("null") : JsonString(strName)) +
                   ",\"entries\":" + std::to_string(count.nEntries) +
                   ",\"passed\":" + std::to_string(count.nPassed) + "}";
            bFirstRow = false;
        }
        out += "]";
    };
    out += "]";
    counts("by_station", "station", m_byStation);
    counts("by_port", "port", m_byPort);
    out += ",\"last_failures\":[";
    bFirst = true;
    for (const SUnitEntry& entry : GetLastFailures())
    {
        out += (bFirst ? "" : ",") + EntryJsonLine(entry);
        bFirst = false;
    }
    out += "],\"skipped_lines\":" + std::to_string(m_nSkipped) + "}";
    return out;
}
