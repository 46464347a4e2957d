// The station's record: each entry in its form, the CSV header once per file, entries of earlier
// runs kept, and files it cannot write refused.
#include "LineRecord.h"
#include "EntryText.h"
#include "RecordSinkFactory.h"

#include "SampleEntry.h"
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

SUnitEntry Entry()
{
    SUnitEntry entry = SampleEntry();
    entry.strRecordId = "0b5e7f8a-3c1d-4e2f-9a6b-7c8d9e0f1a2b";
    entry.nSeq = 4;
    entry.strStation = "bench-2";
    // As a receiver may send it: a quote, a comma, a backslash and a control byte.
    entry.strReceiverInfo = "1234567,1,\"3\",a\\b,\x01,6.3,SIM";
    entry.dDurationSeconds = 400.0;
    entry.strDeviceReply = "$>JVERSION,TOLVAN_N2K,1.6.0,SN100200,BL2.1*3C";
    entry.strOperator = "Ana \"night\" Lund";
    entry.strWorkOrder = "WO-2207";
    return entry;
}

class RecordFolder : public testing::Test
{
protected:
    void SetUp() override
    {
        m_dir =
            fs::temp_directory_path() /
            ("tarvold-record-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path m_dir;
};

// --log's argument picks the sink by its extension, in any case.
TEST(RecordSinkFactory, TheNamesExtensionPicksTheForm)
{
    const struct
    {
        const char* target;
        bool bTaken;
        ERecordFormat format;
    } cases[] = {
        {"bench.JSONL", true, ERecordFormat::JsonLines},
        {"a/b.csv", true, ERecordFormat::Csv},
        {"b.csv.txt", false, ERecordFormat::Csv},
    };
    for (const auto& c : cases)
    {
        const std::unique_ptr<cRecordSink> pSink = MakeRecordSink(c.target, {"bench-2", "", ""});
        ASSERT_EQ(pSink != nullptr, c.bTaken) << c.target;
        if (!pSink)
        {
            continue;
        }
        const auto* pLines = dynamic_cast<const CLineRecord*>(pSink.get());
        ASSERT_NE(pLines, nullptr) << c.target;
        EXPECT_EQ(pLines->GetFormat(), c.format) << c.target;
        EXPECT_EQ(pSink->GetName(), c.target);
        EXPECT_EQ(pSink->GetStation(), "bench-2");
    }
}

TEST(LineRecord, AJsonLineHoldsEveryFieldWithTheUnitsTextAsItCame)
{
    const std::string line = EntryJsonLine(Entry());
    EXPECT_EQ(line, "{\"schema\":3,\"record_id\":\"0b5e7f8a-3c1d-4e2f-9a6b-7c8d9e0f1a2b\","
                    "\"seq\":4,\"station\":\"bench-2\",\"start\":\"2026-12-17T10:31:05.123Z\","
                    "\"end\":\"2026-12-17T10:37:45.123Z\","
                    "\"port\":\"COM7\",\"device\":\"/dev/ttyUSB0\",\"unit\":3,"
                    "\"receiver_info\":\"1234567,1,\\\"3\\\",a\\\\b,\\u0001,6.3,SIM\","
                    "\"receiver_port\":\"A\",\"receiver_rate\":57600,\"model\":\"TOLVAN_N2K\","
                    "\"version_before\":\"1.6.0\",\"version_after\":\"1.6.2\",\"result\":0,"
                    "\"result_text\":\"update complete, confirmed\",\"passed\":true,"
                    "\"bytes_sent\":395839,\"duration_s\":400.000,\"image_sha256\":\"" +
                        std::string(64, 'a') +
                        "\",\"tool_version\":\"1.32\","
                        "\"usb_path\":\"pci-0000:00:14.0-usb-0:2:1.0-port0\","
                        "\"adapter_serial\":\"A10K\","
                        "\"device_reply\":\"$>JVERSION,TOLVAN_N2K,1.6.0,SN100200,BL2.1*3C\","
                        "\"operator\":\"Ana \\\"night\\\" Lund\",\"work_order\":\"WO-2207\"}");

    // What was never learnt is null, not an empty text that looks like an answer.
    SUnitEntry unknown = Entry();
    unknown.strVersionAfter.clear();
    unknown.strReceiverInfo.clear();
    unknown.cReceiverPort = '\0';
    unknown.nReceiverRate = 0;
    unknown.strUsbPath.clear();
    unknown.strAdapterSerial.clear();
    unknown.strDeviceReply.clear();
    unknown.strOperator.clear();
    unknown.strWorkOrder.clear();
    const std::string partial = EntryJsonLine(unknown);
    for (const char* field :
         {"version_after", "receiver_info", "receiver_port", "receiver_rate", "usb_path",
          "adapter_serial", "device_reply", "operator", "work_order"})
    {
        EXPECT_NE(partial.find("\"" + std::string(field) + "\":null"), std::string::npos) << field;
    }
}

TEST(LineRecord, ACsvRowHasTheHeadersColumnsOnOneLine)
{
    const std::string row = EntryCsvRow(Entry());
    EXPECT_EQ(row.find('\n'), std::string::npos);
    EXPECT_EQ(row.find('\x01'), std::string::npos);
    // The receiver's reply in one quoted field: quotes doubled, the backslash and the control
    // byte escaped.
    EXPECT_NE(row.find(",\"1234567,1,\"\"3\"\",a\\\\b,\\x01,6.3,SIM\","), std::string::npos) << row;
    // As many columns as the header names, counted outside quotes.
    std::size_t nColumns = 1;
    bool bQuoted = false;
    for (const char ch : row)
    {
        bQuoted = ch == '"' ? !bQuoted : bQuoted;
        nColumns += !bQuoted && ch == ',' ? 1 : 0;
    }
    const std::string header = EntryCsvHeader();
    EXPECT_EQ(nColumns,
              static_cast<std::size_t>(std::count(header.begin(), header.end(), ',')) + 1);
    EXPECT_EQ(row.rfind("3,0b5e7f8a-3c1d-4e2f-9a6b-7c8d9e0f1a2b,4,\"bench-2\","
                        "2026-12-17T10:31:05.123Z,2026-12-17T10:37:45.123Z,\"COM7\",",
                        0),
              0u)
        << row;
    // The adapter's identity, then the device's reply and the bench's labels close the row, under
    // the last names of the header.
    const std::string strTail = ",\"pci-0000:00:14.0-usb-0:2:1.0-port0\",\"A10K\","
                                "\"$>JVERSION,TOLVAN_N2K,1.6.0,SN100200,BL2.1*3C\","
                                "\"Ana \"\"night\"\" Lund\",\"WO-2207\"";
    EXPECT_EQ(row.substr(row.size() - strTail.size()), strTail) << row;
    const std::string strLast = ",usb_path,adapter_serial,device_reply,operator,work_order";
    EXPECT_EQ(header.substr(header.size() - strLast.size()), strLast);
}

// The form of a record's file, by its extension in these tests.
fs::path RecordPath(const fs::path& dir, ERecordFormat format)
{
    return dir / (format == ERecordFormat::Csv ? "r.csv" : "r.jsonl");
}

std::string LineOf(const SUnitEntry& entry, ERecordFormat format)
{
    return format == ERecordFormat::Csv ? EntryCsvRow(entry) : EntryJsonLine(entry);
}

TEST_F(RecordFolder, EntriesAreAppendedAndACsvFileGetsItsHeaderOnce)
{
    for (const ERecordFormat format : {ERecordFormat::Csv, ERecordFormat::JsonLines})
    {
        const fs::path path = RecordPath(m_dir, format);
        std::string expected =
            format == ERecordFormat::Csv ? std::string(EntryCsvHeader()) + "\n" : std::string();
        for (int nRun = 0; nRun < 2; ++nRun)
        {
            CLineRecord record(path.string(), format, {"bench-2", "", ""});
            ASSERT_TRUE(record.Open()) << record.GetError();
            EXPECT_EQ(record.GetNote(), "");
            SUnitEntry entry = Entry();
            entry.strRecordId.clear();
            entry.nSeq = 0;
            EXPECT_TRUE(record.Write(entry));
            expected += LineOf(entry, format) + "\n";
        }
        EXPECT_EQ(Read(path), expected);
    }
}

// Every entry identifies itself: a random UUID of its own, given when it is first written and
// kept if it is written again, its number within the run, and the bench's labels.
TEST_F(RecordFolder, EachEntryGetsItsOwnIdItsNumberAndTheStation)
{
    CLineRecord record((m_dir / "r.jsonl").string(), ERecordFormat::JsonLines,
                       {"bench-2", "Ana Lund", "WO-2207"});
    ASSERT_TRUE(record.Open()) << record.GetError();
    std::vector<SUnitEntry> entries(3, Entry());
    for (SUnitEntry& entry : entries)
    {
        entry.strRecordId.clear();
        entry.nSeq = 0;
        entry.strStation.clear();
        ASSERT_TRUE(record.Write(entry));
    }
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const std::string& id = entries[i].strRecordId;
        EXPECT_EQ(entries[i].nSeq, i + 1);
        EXPECT_EQ(entries[i].strStation, "bench-2");
        EXPECT_EQ(entries[i].strOperator, "Ana Lund");
        EXPECT_EQ(entries[i].strWorkOrder, "WO-2207");
        ASSERT_EQ(id.size(), 36u) << id;
        for (const std::size_t nDash : {8u, 13u, 18u, 23u})
        {
            EXPECT_EQ(id[nDash], '-') << id;
        }
        EXPECT_EQ(id[14], '4') << id << ": version 4";
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id << ": its variant";
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
        EXPECT_NE(id, entries[(i + 1) % entries.size()].strRecordId);
    }
    // Written again, an entry stays the same entry.
    const std::string strFirstId = entries[0].strRecordId;
    ASSERT_TRUE(record.Write(entries[0]));
    EXPECT_EQ(entries[0].strRecordId, strFirstId);
    EXPECT_EQ(entries[0].nSeq, 1u);
}

// A record whose last line was cut short (a power cut, a kill) gets a line end first, once, so
// that the next entry is a line of its own; the CSV header is still checked.
TEST_F(RecordFolder, ALineCutShortIsEndedBeforeTheNextEntry)
{
    for (const ERecordFormat format : {ERecordFormat::Csv, ERecordFormat::JsonLines})
    {
        const fs::path path = RecordPath(m_dir, format);
        const std::string strBefore =
            (format == ERecordFormat::Csv ? std::string(EntryCsvHeader()) + "\n" : std::string()) +
            LineOf(Entry(), format) + "\n" + LineOf(Entry(), format).substr(0, 71);
        std::ofstream(path, std::ios::binary) << strBefore;
        SUnitEntry entry = Entry();
        {
            CLineRecord record(path.string(), format);
            ASSERT_TRUE(record.Open()) << record.GetError();
            EXPECT_NE(record.GetNote().find("cut short"), std::string::npos) << record.GetNote();
            ASSERT_TRUE(record.Write(entry));
        }
        EXPECT_EQ(Read(path), strBefore + "\n" + LineOf(entry, format) + "\n");
        // Said once: the file now ends in a line end.
        CLineRecord again(path.string(), format);
        ASSERT_TRUE(again.Open()) << again.GetError();
        EXPECT_EQ(again.GetNote(), "");
    }
    // A CSV file of other columns is refused, cut short or not, and left as it was.
    std::ofstream(m_dir / "other.csv", std::ios::binary) << "when,what\n1,";
    CLineRecord other((m_dir / "other.csv").string(), ERecordFormat::Csv);
    EXPECT_FALSE(other.Open());
    EXPECT_EQ(Read(m_dir / "other.csv"), "when,what\n1,");
}

TEST_F(RecordFolder, WhatCannotBeWrittenIsRefusedWithTheReason)
{
    std::ofstream(m_dir / "other.csv", std::ios::binary) << "when,what\n1,2\n";
    const std::string strBefore =
        "start,end,port,device,unit,receiver_info,receiver_port,receiver_rate,model,"
        "version_before,version_after,result,result_text,passed,bytes_sent,duration_s,"
        "image_sha256,tool_version\n";
    std::ofstream(m_dir / "before.csv", std::ios::binary) << strBefore;
    // Schema 2: the header of rows without the device's reply and the bench's labels.
    const std::string strOf2 = std::string(EntryCsvHeaderOf2()) + "\n";
    std::ofstream(m_dir / "of2.csv", std::ios::binary) << strOf2;
    const struct
    {
        const char* name;
        fs::path path;
        const char* mustSay;
    } cases[] = {
        {"a missing folder", m_dir / "missing" / "r.jsonl", ""},
        {"a folder", m_dir, ""},
        {"a CSV file of other columns", m_dir / "other.csv", "other columns"},
        // A reader of the file would take rows of two forms under one header for one form.
        {"a CSV file of the form before entries had an id", m_dir / "before.csv",
         "earlier version of this tool"},
        {"a CSV file of schema 2", m_dir / "of2.csv",
         "(schema 2), whose rows lack device_reply, operator and work_order; give a new file"},
    };
    for (const auto& c : cases)
    {
        CLineRecord record(c.path.string(), ERecordFormat::Csv);
        EXPECT_FALSE(record.Open()) << c.name;
        EXPECT_NE(record.GetError().find(c.path.string()), std::string::npos) << c.name;
        EXPECT_NE(record.GetError().find(c.mustSay), std::string::npos) << record.GetError();
        SUnitEntry entry = Entry();
        EXPECT_FALSE(record.Write(entry)) << c.name << ": nothing is written after a refusal";
    }
    EXPECT_EQ(Read(m_dir / "other.csv"), "when,what\n1,2\n") << "another file is left alone";
    EXPECT_EQ(Read(m_dir / "before.csv"), strBefore) << "another file is left alone";
    EXPECT_EQ(Read(m_dir / "of2.csv"), strOf2) << "another file is left alone";
}
} // namespace
