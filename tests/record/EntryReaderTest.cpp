// The record read back: every schema's lines in both forms, the writer's escapes undone exactly,
// and lines that hold no entry refused with what is wrong, never taken for an entry.
#include "EntryReader.h"
#include "EntryText.h"
#include "FileRecordSource.h"
#include "IsoTime.h"
#include "NameBasedId.h"
#include "RecordFilter.h"

#include "SampleEntry.h"
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using namespace std::chrono;

system_clock::time_point At(int nYear, unsigned nMonth, unsigned nDay, int nHour, int nMinute,
                            int nSecond, int nMillis = 0)
{
    return system_clock::time_point(sys_days(year{nYear} / month{nMonth} / day{nDay}) +
                                    hours(nHour) + minutes(nMinute) + seconds(nSecond) +
                                    milliseconds(nMillis));
}

SUnitEntry Entry()
{
    SUnitEntry entry = SampleEntry();
    entry.strRecordId = "0b5e7f8a-3c1d-4e2f-9a6b-7c8d9e0f1a2b";
    entry.nSeq = 4;
    entry.strStation = "bench \"2\", hall\\B";
    // What a receiver may send: a quote, a comma, a backslash, control bytes, bytes above 0x7E.
    entry.strReceiverInfo = std::string("1234567,1,\"3\",a\\b,\x01\t\r\n,6.3,\xE9\xFF,SIM\x7F", 32);
    entry.strDeviceReply = "$>JVERSION,TOLVAN_N2K,1.6.2,\"SN\":12\\3\r\n\xB0";
    entry.strOperator = "J\xF6rg";
    entry.strWorkOrder = "WO 7, lot \"B\"";
    return entry;
}

void ExpectSame(const SUnitEntry& a, const SUnitEntry& b)
{
    EXPECT_EQ(a.strRecordId, b.strRecordId);
    EXPECT_EQ(a.nSeq, b.nSeq);
    EXPECT_EQ(a.strStation, b.strStation);
    EXPECT_EQ(a.start, b.start);
    EXPECT_EQ(a.end, b.end);
    EXPECT_EQ(a.strPort, b.strPort);
    EXPECT_EQ(a.strDevice, b.strDevice);
    EXPECT_EQ(a.nUnit, b.nUnit);
    EXPECT_EQ(a.strReceiverInfo, b.strReceiverInfo);
    EXPECT_EQ(a.cReceiverPort, b.cReceiverPort);
    EXPECT_EQ(a.nReceiverRate, b.nReceiverRate);
    EXPECT_EQ(a.strModel, b.strModel);
    EXPECT_EQ(a.strVersionBefore, b.strVersionBefore);
    EXPECT_EQ(a.strVersionAfter, b.strVersionAfter);
    EXPECT_EQ(a.nResult, b.nResult);
    EXPECT_EQ(a.strResult, b.strResult);
    EXPECT_EQ(a.bPassed, b.bPassed);
    EXPECT_EQ(a.nBytesSent, b.nBytesSent);
    EXPECT_DOUBLE_EQ(a.dDurationSeconds, b.dDurationSeconds);
    EXPECT_EQ(a.strImageSha256, b.strImageSha256);
    EXPECT_EQ(a.strToolVersion, b.strToolVersion);
    EXPECT_EQ(a.strUsbPath, b.strUsbPath);
    EXPECT_EQ(a.strAdapterSerial, b.strAdapterSerial);
    EXPECT_EQ(a.strDeviceReply, b.strDeviceReply);
    EXPECT_EQ(a.strOperator, b.strOperator);
    EXPECT_EQ(a.strWorkOrder, b.strWorkOrder);
}

// The line read as the only entry of its form (a CSV line under the header given).
ELineRead ReadOne(ERecordFormat format, const std::string& strLine, SUnitEntry& entry,
                  std::string& strWhy, const std::string& strHeader = EntryCsvHeader())
{
    CEntryReader reader(format);
    if (format == ERecordFormat::Csv)
    {
        const ELineRead header = reader.Read(strHeader, entry, strWhy);
        if (header != ELineRead::NoEntry)
        {
            return header;
        }
    }
    return reader.Read(strLine, entry, strWhy);
}

TEST(EntryReader, WhatTheWriterWroteComesBackInBothForms)
{
    const SUnitEntry written = Entry();
    for (const auto& [format, strLine] :
         {std::pair{ERecordFormat::JsonLines, EntryJsonLine(written)},
          std::pair{ERecordFormat::Csv, EntryCsvRow(written)}})
    {
        SCOPED_TRACE(strLine);
        SUnitEntry read;
        std::string strWhy;
        ASSERT_EQ(ReadOne(format, strLine, read, strWhy), ELineRead::Entry) << strWhy;
        ExpectSame(read, written);
        CEntryReader reader(format);
        EXPECT_EQ(ReadOne(format, strLine, read, strWhy), ELineRead::Entry);
    }
}

TEST(EntryReader, EmptyFieldsComeBackEmpty)
{
    SUnitEntry written = Entry();
    written.strPort.clear();
    written.strReceiverInfo.clear();
    written.cReceiverPort = '\0';
    written.nReceiverRate = 0;
    written.strModel.clear();
    written.strVersionAfter.clear();
    written.strUsbPath.clear();
    written.strAdapterSerial.clear();
    written.bPassed = false;
    written.nResult = 8;
    for (const auto& [format, strLine] :
         {std::pair{ERecordFormat::JsonLines, EntryJsonLine(written)},
          std::pair{ERecordFormat::Csv, EntryCsvRow(written)}})
    {
        SCOPED_TRACE(strLine);
        SUnitEntry read = Entry(); // fields of an earlier line must not stay
        std::string strWhy;
        ASSERT_EQ(ReadOne(format, strLine, read, strWhy), ELineRead::Entry) << strWhy;
        ExpectSame(read, written);
    }
}

// Lines as the tool's earlier versions wrote them, and as the third schema does.
TEST(EntryReader, EverySchemaReads)
{
    const std::string strFirstJson =
        R"({"start":"2026-11-02T08:00:00.000Z","end":"2026-11-02T08:06:40.500Z","port":"COM3",)"
        R"("device":"\\\\.\\COM3","unit":1,"receiver_info":"1234567,SIM\u00e9","receiver_port":"B",)"
        R"("receiver_rate":19200,"model":"TOLVAN_N2K","version_before":"1.5.0",)"
        R"("version_after":null,"result":8,"result_text":"connection lost, firmware incomplete",)"
        R"("passed":false,"bytes_sent":1024,"duration_s":400.500,"image_sha256":"ab",)"
        R"("tool_version":"1.20"})";
    const std::string strFirstCsv =
        R"(2026-11-02T08:00:00.000Z,2026-11-02T08:06:40.500Z,"COM3","\\\\.\\COM3",1,)"
        R"("1234567,SIM\xE9",B,19200,"TOLVAN_N2K","1.5.0","",8,)"
        R"("connection lost, firmware incomplete",no,1024,400.500,ab,"1.20")";
    const std::string strThirdJson =
        R"({"schema":3,"record_id":"0B5E7F8A-3C1D-4E2F-9A6B-7C8D9E0F1A2B","seq":2,)"
        R"("station":"hall-1","start":"2027-01-04T22:00:00Z","end":"2027-01-04T22:01:00.5Z",)"
        R"("port":"COM4","device":"/dev/ttyS3","unit":7,"receiver_info":null,)"
        R"("receiver_port":null,"receiver_rate":null,"model":"TOLVAN_N2K",)"
        R"("version_before":"1.6.1","version_after":"1.6.1","result":7,)"
        R"("result_text":"already current","passed":true,"bytes_sent":0,"duration_s":60.5,)"
        R"("image_sha256":"cd","tool_version":"1.33","usb_path":null,"adapter_serial":null,)"
        R"("device_reply":"$>JVERSION,TOLVAN_N2K,1.6.1,SN:\"77\"\r\n",)"
        R"("operator":"A. N\u00f8rd","work_order":"WO-17"})";
    const std::string strThirdHeader = EntryCsvHeader();
    const std::string strThirdCsv =
        R"(3,0B5E7F8A-3C1D-4E2F-9A6B-7C8D9E0F1A2B,2,"hall-1",2027-01-04T22:00:00Z,)"
        R"(2027-01-04T22:01:00.5Z,"COM4","/dev/ttyS3",7,"",,,"TOLVAN_N2K","1.6.1","1.6.1",7,)"
        R"("already current",yes,0,60.5,cd,"1.33","","",)"
        R"("$>JVERSION,TOLVAN_N2K,1.6.1,SN:""77""\x0D\x0A","A. N\xF8rd","WO-17")";

    // The second schema: the third's entry without the reply and the labels.
    const std::string strSecondJson =
        strThirdJson.substr(0, strThirdJson.find(",\"device_reply\"")).replace(10, 1, "2") + "}";
    const std::string strSecondCsv =
        "2" + strThirdCsv.substr(1, strThirdCsv.find(",\"$>JVERSION") - 1);

    SUnitEntry first;
    first.start = At(2026, 11, 2, 8, 0, 0);
    first.end = At(2026, 11, 2, 8, 6, 40, 500);
    first.strPort = "COM3";
    first.strDevice = "\\\\.\\COM3";
    first.nUnit = 1;
    first.strReceiverInfo = "1234567,SIM\xE9";
    first.cReceiverPort = 'B';
    first.nReceiverRate = 19200;
    first.strModel = "TOLVAN_N2K";
    first.strVersionBefore = "1.5.0";
    first.nResult = 8;
    first.strResult = "connection lost, firmware incomplete";
    first.nBytesSent = 1024;
    first.dDurationSeconds = 400.5;
    first.strImageSha256 = "ab";
    first.strToolVersion = "1.20";

    SUnitEntry third;
    third.strRecordId = "0B5E7F8A-3C1D-4E2F-9A6B-7C8D9E0F1A2B";
    third.nSeq = 2;
    third.strStation = "hall-1";
    third.start = At(2027, 1, 4, 22, 0, 0);
    third.end = At(2027, 1, 4, 22, 1, 0, 500);
    third.strPort = "COM4";
    third.strDevice = "/dev/ttyS3";
    third.nUnit = 7;
    third.strModel = "TOLVAN_N2K";
    third.strVersionBefore = "1.6.1";
    third.strVersionAfter = "1.6.1";
    third.nResult = 7;
    third.strResult = "already current";
    third.bPassed = true;
    third.dDurationSeconds = 60.5;
    third.strImageSha256 = "cd";
    third.strToolVersion = "1.33";
    third.strDeviceReply = "$>JVERSION,TOLVAN_N2K,1.6.1,SN:\"77\"\r\n";
    third.strWorkOrder = "WO-17";
    SUnitEntry second = third;
    second.strDeviceReply.clear();
    second.strWorkOrder.clear();

    const struct
    {
        ERecordFormat format;
        std::string strHeader;
        std::string strLine;
        int nSchema;
        const SUnitEntry& expected;
        const char* pszOperator; // "A. Nørd": JSON's \u00f8 is the byte, as CSV's \xF8 is
    } cases[] = {
        {ERecordFormat::JsonLines, "", strFirstJson, 1, first, ""},
        {ERecordFormat::Csv, EntryCsvHeaderBefore(), strFirstCsv, 1, first, ""},
        {ERecordFormat::JsonLines, "", strSecondJson, 2, second, ""},
        {ERecordFormat::Csv, EntryCsvHeaderOf2(), strSecondCsv, 2, second, ""},
        {ERecordFormat::JsonLines, "", strThirdJson, 3, third, "A. N\xF8rd"},
        {ERecordFormat::Csv, strThirdHeader, strThirdCsv, 3, third, "A. N\xF8rd"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.strLine);
        CEntryReader reader(test.format);
        SUnitEntry read;
        std::string strWhy;
        if (test.format == ERecordFormat::Csv)
        {
            ASSERT_EQ(reader.Read(test.strHeader, read, strWhy), ELineRead::NoEntry) << strWhy;
        }
        ASSERT_EQ(reader.Read(test.strLine, read, strWhy), ELineRead::Entry) << strWhy;
        EXPECT_EQ(reader.GetSchema(), test.nSchema);
        SUnitEntry expected = test.expected;
        expected.strOperator = test.pszOperator;
        ExpectSame(read, expected);
    }
}

TEST(EntryReader, JsonEscapesOfOtherWritersRead)
{
    std::string strLine = EntryJsonLine(Entry());
    const std::string strFrom = "\"model\":\"TOLVAN_N2K\"";
    ASSERT_NE(strLine.find(strFrom), std::string::npos);
    strLine.replace(strLine.find(strFrom), strFrom.size(),
                    R"("model":"a\/b\b\f\u0100\u20ac\ud83d\ude00")");
    SUnitEntry read;
    std::string strWhy;
    ASSERT_EQ(ReadOne(ERecordFormat::JsonLines, strLine, read, strWhy), ELineRead::Entry) << strWhy;
    EXPECT_EQ(read.strModel, "a/b\b\f\xC4\x80\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(EntryReader, LineEndsAndByteOrderMarksAreNoPartOfTheEntry)
{
    const SUnitEntry written = Entry();
    CEntryReader reader(ERecordFormat::Csv);
    SUnitEntry read;
    std::string strWhy;
    ASSERT_EQ(reader.Read("\xEF\xBB\xBF" + std::string(EntryCsvHeader()) + "\r", read, strWhy),
              ELineRead::NoEntry)
        << strWhy;
    EXPECT_EQ(reader.Read("", read, strWhy), ELineRead::NoEntry);
    ASSERT_EQ(reader.Read(EntryCsvRow(written) + "\r", read, strWhy), ELineRead::Entry) << strWhy;
    ExpectSame(read, written);
}

// Each line is not what the writer writes; it is refused, and the reason names the fault.
TEST(EntryReader, MalformedLinesAreRefusedWithTheirReason)
{
    const std::string json = EntryJsonLine(Entry());
    const auto jsonWith = [&json](const std::string& strFrom, const std::string& strTo) {
        std::string strLine = json;
        const std::size_t nAt = strLine.find(strFrom);
        EXPECT_NE(nAt, std::string::npos) << strFrom;
        return nAt == std::string::npos ? strLine : strLine.replace(nAt, strFrom.size(), strTo);
    };
    const std::string csv = EntryCsvRow(Entry());
    const std::string kSchema = "\"schema\":" + std::to_string(kRecordSchema);
    const auto csvWith = [&csv](const std::string& strFrom, const std::string& strTo) {
        std::string strLine = csv;
        const std::size_t nAt = strLine.find(strFrom);
        EXPECT_NE(nAt, std::string::npos) << strFrom;
        return nAt == std::string::npos ? strLine : strLine.replace(nAt, strFrom.size(), strTo);
    };
    const struct
    {
        ERecordFormat format;
        std::string strLine;
        const char* pszWhy; // a part of the reason
    } cases[] = {
        {ERecordFormat::JsonLines, "garbage", "not a JSON object"},
        {ERecordFormat::JsonLines, "[1,2]", "not a JSON object"},
        {ERecordFormat::JsonLines, json.substr(0, json.size() / 2), ""},
        {ERecordFormat::JsonLines, json + "x", "more follows"},
        {ERecordFormat::JsonLines, "{}", "lacks \"start\", \"end\", \"result\", \"passed\""},
        {ERecordFormat::JsonLines, jsonWith("\"unit\":3", "\"unit\":3,\"unit\":4"), "twice"},
        {ERecordFormat::JsonLines, jsonWith("\"unit\":3", "\"unit\":-3"), "\"unit\""},
        {ERecordFormat::JsonLines, jsonWith("\"unit\":3", "\"unit\":3.5"), "whole number"},
        {ERecordFormat::JsonLines, jsonWith("\"unit\":3", "\"unit\":99999999999"), "whole"},
        {ERecordFormat::JsonLines, jsonWith("\"unit\":3", "\"unit\":03"), "JSON does not have"},
        {ERecordFormat::JsonLines, jsonWith("\"result\":0", "\"result\":\"0\""), "number"},
        {ERecordFormat::JsonLines, jsonWith("\"passed\":true", "\"passed\":\"yes\""), "true or"},
        {ERecordFormat::JsonLines, jsonWith(kSchema, "\"schema\":9"), "newer"},
        {ERecordFormat::JsonLines, jsonWith(kSchema, "\"schema\":0"), "no schema 0"},
        {ERecordFormat::JsonLines, jsonWith("\"record_id\":\"0b5e", "\"record_id\":\"xb5e"),
         "UUID"},
        {ERecordFormat::JsonLines, jsonWith("10:31:05.123Z", "10:31:05.123"), "a time"},
        {ERecordFormat::JsonLines, jsonWith("2026-12-17T10:31", "2026-02-30T10:31"), "a time"},
        {ERecordFormat::JsonLines, jsonWith("\"1.6.0\"", "\"1.6\\q\""), "unknown escape"},
        {ERecordFormat::JsonLines, jsonWith("\"1.6.0\"", "\"1.6\\u12\""), "four hex digits"},
        {ERecordFormat::JsonLines, jsonWith("\"1.6.0\"", "\"\\udc00\""), "second half"},
        {ERecordFormat::JsonLines, jsonWith("\"1.6.0\"", "\"\\ud800x\""), "first half"},
        {ERecordFormat::JsonLines, jsonWith("\"1.6.0\"", "\"1.6\t\""), "control byte"},
        {ERecordFormat::JsonLines, jsonWith("\"1.6.0\"", "{\"a\":1}"), "plain"},
        {ERecordFormat::JsonLines, jsonWith("\"receiver_port\":\"A\"", "\"receiver_port\":\"AB\""),
         "letter"},
        {ERecordFormat::JsonLines, jsonWith("\"duration_s\":400.250", "\"duration_s\":-1"),
         "seconds"},
        {ERecordFormat::JsonLines, jsonWith("\"duration_s\":400.250", "\"duration_s\":1e400"),
         "seconds"},
        {ERecordFormat::Csv, csv + ",\"x\"", "more columns"},
        {ERecordFormat::Csv, csv.substr(0, csv.rfind(",\"WO 7")), "columns, where the header has"},
        {ERecordFormat::Csv, csv.substr(0, csv.size() - 1), "not closed"},
        {ERecordFormat::Csv, csvWith("\"1.6.0\"", "\"1.6\"0"), "follows a quoted field"},
        {ERecordFormat::Csv, csvWith("\"1.6.0\"", "1\"6"), "quote inside"},
        {ERecordFormat::Csv, csvWith("\"1.6.0\"", "\"1.6\\q\""), "backslash"},
        {ERecordFormat::Csv, csvWith("\"1.6.0\"", "\"1.6\\x4\""), "backslash"},
        {ERecordFormat::Csv, csvWith(",yes,", ",maybe,"), "yes or no"},
        {ERecordFormat::Csv, csvWith(",395839,", ",-1,"), "bytes_sent"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.strLine);
        SUnitEntry read;
        std::string strWhy;
        EXPECT_EQ(ReadOne(test.format, test.strLine, read, strWhy), ELineRead::Malformed);
        EXPECT_NE(strWhy.find(test.pszWhy), std::string::npos) << strWhy;
    }
}

TEST(EntryReader, ACsvFileOfOtherColumnsIsNoRecord)
{
    for (const std::string& strHeader :
         {std::string("name,value"), std::string(EntryCsvHeader()) + ",start",
          std::string("start,end,result"), std::string("\"start,end")})
    {
        SCOPED_TRACE(strHeader);
        SUnitEntry read;
        std::string strWhy;
        EXPECT_EQ(ReadOne(ERecordFormat::Csv, EntryCsvRow(Entry()), read, strWhy, strHeader),
                  ELineRead::NotRecord);
        EXPECT_FALSE(strWhy.empty());
    }
}

TEST(IsoTime, GivenTimesReadInUtcOrWithTheirOffset)
{
    bool bDateOnly = false;
    const struct
    {
        const char* text;
        std::optional<system_clock::time_point> expected;
        bool bDateOnly;
    } cases[] = {
        {"2027-01-04", At(2027, 1, 4, 0, 0, 0), true},
        {"2027-01-04T22:00", At(2027, 1, 4, 22, 0, 0), false},
        {"2027-01-04 22:00:30", At(2027, 1, 4, 22, 0, 30), false},
        {"2027-01-04T22:00:30.25Z", At(2027, 1, 4, 22, 0, 30, 250), false},
        {"2027-01-04T23:00+01:00", At(2027, 1, 4, 22, 0, 0), false},
        {"2027-01-04T17:00-0500", At(2027, 1, 4, 22, 0, 0), false},
        {"2027-1-4", std::nullopt, false},
        {"2027-02-29", std::nullopt, false},
        {"2027-01-04T24:00", std::nullopt, false},
        {"2027-01-04T22", std::nullopt, false},
        {"yesterday", std::nullopt, false},
        {"1850-01-01", std::nullopt, false},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(ParseGivenTime(test.text, bDateOnly), test.expected);
        if (test.expected)
        {
            EXPECT_EQ(bDateOnly, test.bDateOnly);
        }
    }
}

TEST(RecordFilter, SelectsByEndStationAndPort)
{
    SUnitEntry entry = Entry();
    SRecordFilter filter;
    EXPECT_TRUE(IsSelected(filter, entry));
    filter.since = entry.end;
    EXPECT_TRUE(IsSelected(filter, entry)); // at or after
    filter.until = entry.end;
    EXPECT_FALSE(IsSelected(filter, entry)); // before
    filter = {};
    filter.strPort = "com7";
    EXPECT_TRUE(IsSelected(filter, entry));
    filter.strPort = "COM70";
    EXPECT_FALSE(IsSelected(filter, entry));
    filter = {};
    filter.strStation = entry.strStation;
    EXPECT_TRUE(IsSelected(filter, entry));
    filter.strStation = "bench";
    EXPECT_FALSE(IsSelected(filter, entry));
}

TEST(RecordId, AnEntryOfTheFirstSchemaGetsTheSameIdFromEitherForm)
{
    SUnitEntry entry = Entry();
    entry.strRecordId.clear();
    const std::string strId = NameBasedRecordId(entry);
    ASSERT_EQ(strId.size(), 36u);
    EXPECT_EQ(strId[14], '8'); // name-based, with SHA-256
    EXPECT_NE(std::string("89ab").find(strId[19]), std::string::npos);
    SUnitEntry read;
    std::string strWhy;
    ASSERT_EQ(ReadOne(ERecordFormat::Csv, EntryCsvRow(entry), read, strWhy), ELineRead::Entry);
    EXPECT_EQ(NameBasedRecordId(read), strId);
    // Fields the first schema did not have leave the id as it is; its own fields change it.
    read.strStation = "other";
    read.strDeviceReply = "reply";
    EXPECT_EQ(NameBasedRecordId(read), strId);
    read.nUnit += 1;
    EXPECT_NE(NameBasedRecordId(read), strId);
    read = entry;
    read.end += milliseconds(1);
    EXPECT_NE(NameBasedRecordId(read), strId);
}

class FileRecord : public testing::Test
{
protected:
    void SetUp() override
    {
        // A folder of its own: made new, never one that another run of the tests holds.
        for (int nTry = 0; nTry < 100 && m_dir.empty(); ++nTry)
        {
            const fs::path dir = fs::temp_directory_path() /
                                 ("tarvold-reader-" + std::to_string(std::random_device{}()));
            std::error_code error;
            if (fs::create_directory(dir, error))
            {
                m_dir = dir;
            }
        }
        ASSERT_FALSE(m_dir.empty());
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path Write(const char* pszName, const std::string& strText)
    {
        const fs::path path = m_dir / pszName;
        std::ofstream(path, std::ios::binary) << strText;
        return path;
    }

    fs::path m_dir;
};

TEST_F(FileRecord, BadLinesAreSkippedAndNamedByTheirNumber)
{
    SUnitEntry second = Entry();
    second.nUnit = 4;
    second.strPort = "COM8";
    SUnitEntry last = Entry();
    last.nUnit = 5;
    const std::string strLast = EntryJsonLine(last);
    const fs::path path =
        Write("bench.jsonl", EntryJsonLine(Entry()) + "\n{\"start\":\n\n" + EntryJsonLine(second) +
                                 "\r\n" + std::string(CFileRecordSource::kLongestLine + 10, 'x') +
                                 "\n" + strLast + "\n" + strLast.substr(0, 50));
    CFileRecordSource source(path.string(), ERecordFormat::JsonLines);
    std::vector<unsigned> units;
    std::string strError;
    ASSERT_TRUE(source.ForEach(
        {}, [&](const SUnitEntry& entry) { units.push_back(entry.nUnit); }, strError))
        << strError;
    EXPECT_EQ(units, (std::vector<unsigned>{3, 4, 5}));
    EXPECT_EQ(source.GetSkipped(), 3u);
    ASSERT_EQ(source.GetProblems().size(), 3u);
    EXPECT_EQ(source.GetProblems()[0].rfind(path.string() + ":2: ", 0), 0u)
        << source.GetProblems()[0];
    EXPECT_EQ(source.GetProblems()[1].rfind(path.string() + ":5: longer than", 0), 0u)
        << source.GetProblems()[1];
    EXPECT_EQ(source.GetProblems()[2].rfind(path.string() + ":7: ", 0), 0u);

    // The filter is the source's to apply.
    SRecordFilter filter;
    filter.strPort = "COM8";
    units.clear();
    ASSERT_TRUE(source.ForEach(
        filter, [&](const SUnitEntry& entry) { units.push_back(entry.nUnit); }, strError));
    EXPECT_EQ(units, (std::vector<unsigned>{4}));
}

TEST_F(FileRecord, AMissingFileOrAnotherCsvIsAnError)
{
    std::string strError;
    const auto none = [](const SUnitEntry&) {};
    CFileRecordSource missing((m_dir / "none.jsonl").string(), ERecordFormat::JsonLines);
    EXPECT_FALSE(missing.ForEach({}, none, strError));
    EXPECT_NE(strError.find("none.jsonl: cannot be read"), std::string::npos) << strError;
    CFileRecordSource other(Write("other.csv", "a,b\n1,2\n").string(), ERecordFormat::Csv);
    EXPECT_FALSE(other.ForEach({}, none, strError));
    EXPECT_NE(strError.find("other.csv: its first line is not the record's header"),
              std::string::npos)
        << strError;
}

} // namespace
