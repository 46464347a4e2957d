#include "StationRecord.h"

#include "TextEscape.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>

namespace
{
// The columns of the CSV form, in order; the JSON form uses the same names.
constexpr const char* kCsvHeader =
    "schema,record_id,seq,station,start,end,port,device,unit,receiver_info,receiver_port,"
    "receiver_rate,model,version_before,version_after,result,result_text,passed,bytes_sent,"
    "duration_s,image_sha256,tool_version,usb_path,adapter_serial";
// The columns of the first form, before the entries identified themselves: a file of them takes
// no entries of this form, which a reader would take for one of its own.
constexpr const char* kCsvHeaderBefore =
    "start,end,port,device,unit,receiver_info,receiver_port,receiver_rate,model,version_before,"
    "version_after,result,result_text,passed,bytes_sent,duration_s,image_sha256,tool_version";

std::uint64_t Seed()
{
    try
    {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }
    catch (const std::exception&)
    {
        return static_cast<std::uint64_t>(
            std::chrono::system_clock::now().time_since_epoch().count());
    }
}

std::string Seconds(double dSeconds)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", dSeconds);
    return buffer;
}

std::string ReceiverPort(char cPort)
{
    // A zero char gives an empty string, which JsonOrNull turns into null and the CSV row leaves
    // as an empty field.
    return cPort == '\0' ? std::string() : std::string(1, cPort);
}

// A CSV field: quoted, quotes doubled, and what is not printable ASCII written as \xNN (a
// backslash as \\), so that every row is one line of plain text whatever the unit sent.
std::string CsvText(std::string_view text)
{
    std::string out = "\"";
    for (const char ch : EscapeUnprintable(text))
    {
        out += ch;
        if (ch == '"')
        {
            out += '"';
        }
    }
    out += '"';
    return out;
}

// Null in JSON for what is not known, the value otherwise.
std::string JsonOrNull(const std::string& strText)
{
    return strText.empty() ? std::string("null") : JsonString(strText);
}
} // namespace

std::string FormatUtc(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    // Midnight UTC of that day. floor rounds down even for times before 1970, so time - day is
    // never negative.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    // Cut to the millisecond, not rounded: 23:59:59.9996 is written as 23:59:59.999Z and cannot
    // become a second 60.
    const hh_mm_ss clock{floor<milliseconds>(time - day)};
    char buffer[40];
    std::snprintf(
        buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return buffer;
}

CStationRecord::CStationRecord(std::string strPath, ERecordFormat format, std::string strStation)
    : m_strPath(std::move(strPath))
    , m_format(format)
    , m_strStation(std::move(strStation))
    , m_random(Seed())
{
}

bool CStationRecord::Open()
{
    std::lock_guard guard(m_lock);
    std::string strError;
    if (!m_file.Open(m_strPath, strError))
    {
        m_strError = m_strPath + ": " + strError;
        return false;
    }
    const auto refuse = [this](const std::string& strWhy) {
        m_strError = strWhy;
        m_file.Discard();
        return false;
    };
    const std::string strFirst =
        m_format == ERecordFormat::Csv ? m_file.ReadFirstLine() : std::string();
    if (strFirst == kCsvHeaderBefore)
    {
        return refuse(m_strPath +
                      " was written by an earlier version of this tool, whose entries lack "
                      "record_id, seq, station and schema; give a new file");
    }
    if (!strFirst.empty() && strFirst != kCsvHeader)
    {
        return refuse(m_strPath + " holds other columns than this tool writes; give a new file");
    }
    if (!m_file.EndsInLineEnd())
    {
        // A line cut short (a power cut, a kill while it was written): ended here, so that the
        // next entry stands on a line of its own instead of being glued to the fragment.
        if (m_file.Append("\n", strError) == ERecordWrite::NotWritten)
        {
            return refuse(m_strPath + ": " + strError);
        }
        m_strNote = m_strPath +
                    " ended in a line cut short (a power cut, or a stop while it was written): a "
                    "line end was added after it, so that the next entries stand on lines of "
                    "their own";
    }
    if (m_format == ERecordFormat::Csv && strFirst.empty() &&
        m_file.Append(std::string(kCsvHeader) + "\n", strError) != ERecordWrite::Synced)
    {
        return refuse(m_strPath + ": " + strError);
    }
    // The first unit's entry must not be where a full disk is found out.
    if (!m_file.Probe(strError))
    {
        return refuse(m_strPath + ": " + strError);
    }
    return true;
}

std::string CStationRecord::GetNote() const
{
    std::lock_guard guard(m_lock);
    return m_strNote;
}

std::string CStationRecord::NewRecordId()
{
    // A version 4 UUID: 122 random bits, the version (4) and the variant (binary 10).
    std::uint64_t nHigh = m_random();
    std::uint64_t nLow = m_random();
    nHigh = (nHigh & ~0xF000ull) | 0x4000ull;
    nLow = (nLow & ~(0xC000ull << 48)) | (0x8000ull << 48);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%08x-%04x-%04x-%04x-%012llx",
                  static_cast<unsigned>(nHigh >> 32), static_cast<unsigned>((nHigh >> 16) & 0xFFFF),
                  static_cast<unsigned>(nHigh & 0xFFFF), static_cast<unsigned>(nLow >> 48),
                  static_cast<unsigned long long>(nLow & 0xFFFFFFFFFFFFull));
    return buffer;
}

bool CStationRecord::Write(SUnitEntry& entry)
{
    ERecordWrite written = ERecordWrite::NotWritten;
    {
        std::lock_guard guard(m_lock);
        if (entry.strRecordId.empty())
        {
            entry.strRecordId = NewRecordId();
        }
        if (entry.nSeq == 0)
        {
            entry.nSeq = ++m_nSeq;
        }
        entry.strStation = m_strStation;
        if (!m_strError.empty())
        {
            return false;
        }
        const std::string strLine =
            (m_format == ERecordFormat::Csv ? CsvRow(entry) : JsonLine(entry)) + "\n";
        std::string strError;
        written = m_file.Append(strLine, strError);
        if (written == ERecordWrite::Synced)
        {
            return true;
        }
        m_strError = m_strPath + ": " + strError;
    }
    if (m_fnOnFailure)
    {
        m_fnOnFailure();
    }
    return written == ERecordWrite::NotSynced;
}

bool CStationRecord::HasFailed() const
{
    std::lock_guard guard(m_lock);
    return !m_strError.empty();
}

std::string CStationRecord::GetError() const
{
    std::lock_guard guard(m_lock);
    return m_strError;
}

const char* CStationRecord::CsvHeader()
{
    return kCsvHeader;
}

std::string CStationRecord::JsonLine(const SUnitEntry& entry)
{
    std::string line = "{";
    const auto add = [&line](const char* pszName, const std::string& strValue) {
        if (line.size() > 1)
        {
            line += ',';
        }
        line += '"';
        line += pszName;
        line += "\":";
        line += strValue;
    };
    add("schema", std::to_string(kRecordSchema));
    add("record_id", JsonOrNull(entry.strRecordId));
    add("seq", std::to_string(entry.nSeq));
    add("station", JsonOrNull(entry.strStation));
    add("start", JsonString(FormatUtc(entry.start)));
    add("end", JsonString(FormatUtc(entry.end)));
    add("port", JsonOrNull(entry.strPort));
    add("device", JsonString(entry.strDevice));
    add("unit", std::to_string(entry.nUnit));
    add("receiver_info", JsonOrNull(entry.strReceiverInfo));
    add("receiver_port", JsonOrNull(ReceiverPort(entry.cReceiverPort)));
    add("receiver_rate", entry.nReceiverRate > 0 ? std::to_string(entry.nReceiverRate) : "null");
    add("model", JsonOrNull(entry.strModel));
    add("version_before", JsonOrNull(entry.strVersionBefore));
    add("version_after", JsonOrNull(entry.strVersionAfter));
    add("result", std::to_string(entry.nResult));
    add("result_text", JsonString(entry.strResult));
    add("passed", entry.bPassed ? "true" : "false");
    add("bytes_sent", std::to_string(entry.nBytesSent));
    add("duration_s", Seconds(entry.dDurationSeconds));
    add("image_sha256", JsonString(entry.strImageSha256));
    add("tool_version", JsonString(entry.strToolVersion));
    add("usb_path", JsonOrNull(entry.strUsbPath));
    add("adapter_serial", JsonOrNull(entry.strAdapterSerial));
    return line + "}";
}

std::string CStationRecord::CsvRow(const SUnitEntry& entry)
{
    const std::string fields[] = {
        std::to_string(kRecordSchema),
        entry.strRecordId,
        std::to_string(entry.nSeq),
        CsvText(entry.strStation),
        FormatUtc(entry.start),
        FormatUtc(entry.end),
        CsvText(entry.strPort),
        CsvText(entry.strDevice),
        std::to_string(entry.nUnit),
        CsvText(entry.strReceiverInfo),
        ReceiverPort(entry.cReceiverPort),
        entry.nReceiverRate > 0 ? std::to_string(entry.nReceiverRate) : std::string(),
        CsvText(entry.strModel),
        CsvText(entry.strVersionBefore),
        CsvText(entry.strVersionAfter),
        std::to_string(entry.nResult),
        CsvText(entry.strResult),
        entry.bPassed ? "yes" : "no",
        std::to_string(entry.nBytesSent),
        Seconds(entry.dDurationSeconds),
        entry.strImageSha256,
        CsvText(entry.strToolVersion),
        CsvText(entry.strUsbPath),
        CsvText(entry.strAdapterSerial),
    };
    std::string row;
    for (const std::string& field : fields)
    {
        row += (row.empty() && &field == &fields[0]) ? field : "," + field;
    }
    return row;
}
