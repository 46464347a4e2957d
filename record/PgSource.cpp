#include "PgSource.h"

#include "PgUnitTable.h"
#include "RecordFilter.h"
#include "SqliteUnits.h"

#include <cstdlib>

namespace
{
// The columns in the order RowToEntry reads them; times as the bench writes them, in UTC to the
// millisecond, so that a page's last end is exactly where the next page begins.
constexpr const char* kSelect =
    "SELECT record_id, seq, station, schema, "
    "to_char(start AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), "
    "to_char(\"end\" AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), "
    "port, device, unit, receiver_info, receiver_port, receiver_rate, model, version_before, "
    "version_after, result, result_text, passed, bytes_sent, duration_s, image_sha256, "
    "tool_version, usb_path, adapter_serial, device_reply, operator, work_order "
    "FROM units "
    "WHERE ($1::timestamptz IS NULL OR \"end\" >= $1::timestamptz) "
    "AND ($2::timestamptz IS NULL OR \"end\" < $2::timestamptz) "
    "AND ($3::text IS NULL OR station = $3::text) "
    "AND ($4::text IS NULL OR upper(port) = upper($4::text)) "
    "AND ($5::timestamptz IS NULL OR (\"end\", record_id) > ($5::timestamptz, $6::text)) "
    "ORDER BY \"end\", record_id LIMIT $7";

std::string Text(const std::optional<std::string>& value)
{
    return value ? *value : std::string();
}

long long Number(const std::optional<std::string>& value)
{
    return value ? std::strtoll(value->c_str(), nullptr, 10) : 0;
}

std::optional<std::string> OrNull(const std::string& strText)
{
    return strText.empty() ? std::nullopt : std::optional<std::string>(strText);
}

std::optional<std::string> TimeOrNull(
    const std::optional<std::chrono::system_clock::time_point>& time)
{
    return time ? std::optional<std::string>(FormatUtc(*time)) : std::nullopt;
}

void RowToEntry(const std::vector<std::optional<std::string>>& row, SUnitEntry& entry)
{
    std::size_t n = 0;
    entry.strRecordId = Text(row[n++]);
    entry.nSeq = static_cast<unsigned>(Number(row[n++]));
    entry.strStation = Text(row[n++]);
    ++n; // the form the entry was written in: the server keeps every entry in its own
    entry.start = ParseUtc(Text(row[n++])).value_or(std::chrono::system_clock::time_point{});
    entry.end = ParseUtc(Text(row[n++])).value_or(std::chrono::system_clock::time_point{});
    entry.strPort = Text(row[n++]);
    entry.strDevice = Text(row[n++]);
    entry.nUnit = static_cast<unsigned>(Number(row[n++]));
    entry.strReceiverInfo = Text(row[n++]);
    const std::string strReceiverPort = Text(row[n++]);
    entry.cReceiverPort = strReceiverPort.empty() ? '\0' : strReceiverPort[0];
    entry.nReceiverRate = static_cast<int>(Number(row[n++]));
    entry.strModel = Text(row[n++]);
    entry.strVersionBefore = Text(row[n++]);
    entry.strVersionAfter = Text(row[n++]);
    entry.nResult = static_cast<int>(Number(row[n++]));
    entry.strResult = Text(row[n++]);
    entry.bPassed = Text(row[n++]) == "t";
    entry.nBytesSent = static_cast<std::uint32_t>(Number(row[n++]));
    const std::string strDuration = Text(row[n++]);
    entry.dDurationSeconds = std::strtod(strDuration.c_str(), nullptr);
    entry.strImageSha256 = Text(row[n++]);
    entry.strToolVersion = Text(row[n++]);
    entry.strUsbPath = Text(row[n++]);
    entry.strAdapterSerial = Text(row[n++]);
    entry.strDeviceReply = Text(row[n++]);
    entry.strOperator = Text(row[n++]);
    entry.strWorkOrder = Text(row[n++]);
}

constexpr std::size_t kColumns = 27;
} // namespace

CPgSource::CPgSource(std::string strConninfo, SPgDeadlines deadlines, unsigned nPageRows)
    : m_connection(std::move(strConninfo), deadlines)
    , m_nPageRows(nPageRows > 0 ? nPageRows : kPageRows)
{
}

bool CPgSource::Open(std::string& strError)
{
    if (!m_connection.Connect(strError))
    {
        return false;
    }
    SPgRows found;
    if (!m_connection.Exec("tarvold_source_found",
                           "SELECT to_regclass($1) IS NOT NULL, to_regclass($2) IS NOT NULL",
                           {"units", "tarvold_schema"}, &found, strError))
    {
        return false;
    }
    if (found.rows.empty() || found.rows[0].size() < 2 || found.rows[0][0] != "t")
    {
        strError = "the server " + m_connection.GetName() +
                   " holds no record of this tool (no table units): check the database named, "
                   "or let a bench forward its entries there first";
        return false;
    }
    if (found.rows[0][1] == "t")
    {
        SPgRows version;
        if (!m_connection.Exec("tarvold_source_version", "SELECT max(version) FROM tarvold_schema",
                               {}, &version, strError))
        {
            return false;
        }
        const long long nVersion = !version.rows.empty() ? Number(version.rows[0][0]) : 0;
        if (nVersion > CPgUnitTable::kSchemaVersion)
        {
            strError = "the server " + m_connection.GetName() + " keeps its record in form " +
                       std::to_string(nVersion) + ", newer than this tool's " +
                       std::to_string(CPgUnitTable::kSchemaVersion) + ": update the tool";
            return false;
        }
    }
    return true;
}

bool CPgSource::ForEach(const SRecordFilter& filter,
                        const std::function<void(const SUnitEntry&)>& fnEntry,
                        std::string& strError)
{
    std::optional<std::string> lastEnd;
    std::optional<std::string> lastId;
    SUnitEntry entry;
    for (;;)
    {
        const TPgParams params = {TimeOrNull(filter.since),
                                  TimeOrNull(filter.until),
                                  OrNull(filter.strStation),
                                  OrNull(filter.strPort),
                                  lastEnd,
                                  lastId,
                                  std::to_string(m_nPageRows)};
        SPgRows page;
        if (!m_connection.Exec("tarvold_source_page", kSelect, params, &page, strError))
        {
            return false;
        }
        for (const auto& row : page.rows)
        {
            if (row.size() != kColumns)
            {
                strError = "the server " + m_connection.GetName() +
                           " gave a row of another form than its table units has";
                return false;
            }
            RowToEntry(row, entry);
            // The server has selected already; the filter's own test keeps the COM name's rule
            // ("com7" is COM7) the same for every source.
            if (IsSelected(filter, entry))
            {
                fnEntry(entry);
            }
        }
        if (page.rows.size() < m_nPageRows)
        {
            return true;
        }
        lastEnd = page.rows.back()[5];
        lastId = page.rows.back()[0];
    }
}
