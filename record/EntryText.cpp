#include "EntryText.h"

#include "TextEscape.h"

#include <cstdio>
#include <string_view>

namespace
{
// The columns of the CSV form, in order; the JSON form uses the same names.
constexpr const char* kCsvHeader =
    "schema,record_id,seq,station,start,end,port,device,unit,receiver_info,receiver_port,"
    "receiver_rate,model,version_before,version_after,result,result_text,passed,bytes_sent,"
    "duration_s,image_sha256,tool_version,usb_path,adapter_serial,device_reply,operator,work_order";
// The columns of schema 2, before the device's reply and the bench's labels were kept.
constexpr const char* kCsvHeaderOf2 =
    "schema,record_id,seq,station,start,end,port,device,unit,receiver_info,receiver_port,"
    "receiver_rate,model,version_before,version_after,result,result_text,passed,bytes_sent,"
    "duration_s,image_sha256,tool_version,usb_path,adapter_serial";
// The columns of the first form, before the entries identified themselves: a file of them takes
// no entries of this form, which a reader would take for one of its own.
constexpr const char* kCsvHeaderBefore =
    "start,end,port,device,unit,receiver_info,receiver_port,receiver_rate,model,version_before,"
    "version_after,result,result_text,passed,bytes_sent,duration_s,image_sha256,tool_version";

std::string Seconds(double dSeconds)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", dSeconds);
    return buffer;
}

std::string ReceiverPort(char cPort)
{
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

const char* EntryCsvHeader()
{
    return kCsvHeader;
}

const char* EntryCsvHeaderBefore()
{
    return kCsvHeaderBefore;
}

const char* EntryCsvHeaderOf2()
{
    return kCsvHeaderOf2;
}

std::string EntryJsonLine(const SUnitEntry& entry)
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
    add("device_reply", JsonOrNull(entry.strDeviceReply));
    add("operator", JsonOrNull(entry.strOperator));
    add("work_order", JsonOrNull(entry.strWorkOrder));
    return line + "}";
}

std::string EntryCsvRow(const SUnitEntry& entry)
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
        CsvText(entry.strDeviceReply),
        CsvText(entry.strOperator),
        CsvText(entry.strWorkOrder),
    };
    std::string row;
    for (const std::string& field : fields)
    {
        row += (row.empty() && &field == &fields[0]) ? field : "," + field;
    }
    return row;
}
