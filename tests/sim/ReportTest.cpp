#include "HexImage.h"
#include "SimRig.h"
#include "SimSha256.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

using nlohmann::json;

// A whole session with every kind of content the report holds: garbage lines, rate changes,
// relays, two pass-throughs with binary bytes, a verdict and a restart.
struct SSession
{
    std::string strReceived;
    std::string strJson;
    tsim::SReport report;
};

// The order of steps is part of the expected values: the tests index commands by position and
// compare the final rates, so a step added or moved here changes what they must expect.
SSession RunSession(const tsim::SSimOptions& options)
{
    SSession session;
    // Opens the client at 19200 on purpose: the first two lines go out at the wrong rate, which
    // yields the record with understood false that the JSON test looks for at index 0.
    CSimRig rig(options, 19200);
    std::string& strIn = session.strReceived;
    strIn += rig.Line("\r\n$JCONN,X\r\n$JOFF", 200);
    strIn += rig.Line("\r\n$JI", 100);
    rig.Reopen(57600);
    strIn += rig.Line("\r\n$JCONN,X\r\n$JOFF", 200);
    strIn += rig.Line("\r\n$JI", 100);
    strIn += rig.Line("\r\n$JBAUD,19200", 250);
    rig.Reopen(19200);
    strIn += rig.Line("\r\n$JSHOW", 300);
    strIn += rig.Line("\r\n$JRELAY,PORTC,$JN2KMODE\r\n$JRELAY,PORTC,$JVERSION", 1000);
    strIn += rig.Line("$JCONN,C", 50);
    // The explicit length keeps the leading NUL, which would otherwise end the string at once. It
    // counts 16 written bytes plus the literal's closing NUL, 17 in all.
    strIn += rig.Send(std::string("\x00\x01\x7f\x80\xff\"\\ binary\r\n", 17), 50);
    strIn += rig.Line("\r\n$JAPPTRANSFER,1000\\n", 1000);
    strIn += rig.Line("\r\n$JCONN,X", 1000);
    strIn += rig.Line("\r\n$JBAUD,19200,PORTC", 100);
    strIn += rig.Line("\r\n$JCONN,C", 1000);
    const std::string strImage = MakeHexImage(30);
    // Slices of 50 bytes, each with its own 20 ms step; substr shortens the last one when the size
    // is no multiple of 50.
    for (std::size_t i = 0; i < strImage.size(); i += 50)
    {
        strIn += rig.Send(strImage.substr(i, 50), 20);
    }
    strIn += rig.Line("\r\n$JCONN,X", 100);
    strIn += rig.Line("\r\n$JBAUD,57600", 500);
    rig.Reopen(57600);
    strIn += rig.Wait(2000);
    // Struct and JSON are taken with no step between them, so both describe the same moment and
    // can be compared field by field.
    session.report = rig.Sim().GetReport();
    session.strJson = rig.Sim().GetReportJson();
    return session;
}

// The bytes a hex field stands for; a test failure when it is not two lower-case hex digits a
// byte.
std::string Bytes(const json& field)
{
    // Uses EXPECT because ASSERT cannot return from a function with a result. An odd last digit is
    // reported, then left out by the loop bound.
    const std::string strHex = field.get<std::string>();
    EXPECT_EQ(strHex.size() % 2, 0u) << strHex;
    std::string strBytes;
    for (std::size_t i = 0; i + 1 < strHex.size(); i += 2)
    {
        unsigned nByte = 0;
        for (const char c : strHex.substr(i, 2))
        {
            const bool bDigit = c >= '0' && c <= '9';
            EXPECT_TRUE(bDigit || (c >= 'a' && c <= 'f')) << strHex;
            // Shifts in one digit at a time: "7f" gives 7, then 7 * 16 + 15 = 127.
            nByte = nByte * 16 + static_cast<unsigned>(bDigit ? c - '0' : c - 'a' + 10);
        }
        strBytes.push_back(static_cast<char>(nByte));
    }
    return strBytes;
}

// Calls fn(path, text) for every string in the document.
template <typename F>
void EachString(const json& value, const std::string& strPath, F fn)
{
    if (value.is_string())
    {
        fn(strPath, value.get<std::string>());
    }
    // The is_structured test ends the recursion: iterating a plain JSON value yields the value
    // itself, so a string or number would otherwise recurse into itself forever.
    for (auto it = value.begin(); value.is_structured() && it != value.end(); ++it)
    {
        // key() throws on array elements, so these get "[]" in the path, as in
        // "/commands/[]/text".
        EachString(*it, strPath + "/" + (value.is_object() ? it.key() : "[]"), fn);
    }
}

// Noise and corruption are on, so equal output shows that they depend on the seed and the input,
// not on real time.
TEST(Report, ManualRunsWithTheSameInputGiveTheSameReport)
{
    tsim::SSimOptions options;
    options.bNoise = true;
    options.dCorrupt = 0.3;
    options.nSeed = 11;
    const SSession first = RunSession(options);
    const SSession second = RunSession(options);
    // Everything but the pseudo-terminal's name, which the kernel hands out to whichever
    // process asks first (other tests run at the same time).
    const auto withoutTerminal = [](const std::string& strJson) {
        json report = json::parse(strJson);
        report["port"].erase("terminal");
        return report.dump();
    };
    EXPECT_EQ(withoutTerminal(first.strJson), withoutTerminal(second.strJson));
    EXPECT_EQ(first.strReceived, second.strReceived);
    ASSERT_EQ(first.report.verdicts.size(), 1u);
    EXPECT_TRUE(first.report.verdicts[0].bOk);
}

TEST(Report, JsonCarriesTheRunWithRawBytesAsHex)
{
    tsim::SSimOptions options;
    const SSession session = RunSession(options);
    const tsim::SReport& report = session.report;
    // With exceptions off, bad JSON comes back as a discarded value, and the assertion can print
    // the raw text.
    const json doc = json::parse(session.strJson, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << session.strJson;

    const json& commands = doc["commands"];
    // Must stop the test on a mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(commands.size(), report.commands.size());
    for (std::size_t i = 0; i < report.commands.size(); ++i)
    {
        const tsim::SCommandRecord& command = report.commands[i];
        EXPECT_EQ(Bytes(commands[i]["text_hex"]), command.strText);
        // Bytes from 0x80 up fail whether char is signed (negative, below 0x20) or unsigned (above
        // 0x7E).
        const bool bPrintable = std::all_of(command.strText.begin(), command.strText.end(),
                                            [](char c) { return c >= 0x20 && c < 0x7F; });
        EXPECT_EQ(commands[i]["text"], bPrintable ? json(command.strText) : json(nullptr));
        EXPECT_EQ(commands[i]["understood"], command.bUnderstood);
        EXPECT_EQ(commands[i]["line_speed"], command.nLineSpeed);
        EXPECT_EQ(commands[i]["time_ms"], command.nTimeMs);
    }
    // The first probe at the wrong rate: its line ends were garbage too, so it ran on into the
    // next lines and has no text form.
    EXPECT_FALSE(commands[0]["understood"].get<bool>());
    EXPECT_EQ(commands[0]["line_speed"], 19200);
    EXPECT_TRUE(commands[0]["text"].is_null());
    // The 12 bytes are CR LF, the eight characters of $JCONN,X and CR LF again: the hex form keeps
    // the line ends that ran into the command.
    EXPECT_EQ(Bytes(commands[0]["text_hex"]).substr(0, 12), "\r\n$JCONN,X\r\n");
    EXPECT_EQ(commands[1]["text"], "$JCONN,X");

    const json& passThrough = doc["pass_through"];
    const std::string& strStream = report.strPassThrough;
    // Above 512, the 256-byte head and tail cannot overlap, and the subtraction for the tail
    // cannot wrap.
    ASSERT_GT(strStream.size(), 512u);
    EXPECT_EQ(passThrough["bytes"], strStream.size());
    EXPECT_EQ(passThrough["sha256"], tsim::CSha256::Of(strStream));
    EXPECT_EQ(Bytes(passThrough["head_hex"]), strStream.substr(0, 256));
    EXPECT_EQ(Bytes(passThrough["tail_hex"]), strStream.substr(strStream.size() - 256));
    EXPECT_EQ(Bytes(passThrough["head_hex"]).substr(0, 17),
              std::string("\x00\x01\x7f\x80\xff\"\\ binary\r\n", 17));
    EXPECT_EQ(passThrough["sessions"].size(), 2u);

    const json& verdict = doc["verdict"];
    EXPECT_EQ(verdict["ok"], true);
    // Hash and length cover the image's hex text exactly as sent, without the $JCONN,X line that
    // followed. MakeHexImage has to return the same text on every call for this to hold.
    EXPECT_EQ(verdict["sha256"], tsim::CSha256::Of(MakeHexImage(30)));
    EXPECT_EQ(verdict["hex_bytes"], MakeHexImage(30).size());
    EXPECT_EQ(verdict["error_line"], 0);
    EXPECT_EQ(verdict["low_address"], 0x8000);
    EXPECT_EQ(doc["verdicts"].size(), 1u);

    const json& receiver = doc["receiver"];
    EXPECT_EQ(receiver["pc_port"], "A");
    // The session's last $JBAUD set this rate; the one naming PORTC accounts for the 19200 below.
    EXPECT_EQ(receiver["pc_rate"], 57600);
    EXPECT_EQ(receiver["pc_rate_restored"], true);
    EXPECT_EQ(receiver["rates"]["PORTC"], 19200);
    EXPECT_EQ(receiver["periodic_output"], false);
    EXPECT_EQ(receiver["ji_understood"], 1) << "the probe at the wrong rate does not count";

    const json& device = doc["device"];
    EXPECT_EQ(device["version"], "1.6.2");
    EXPECT_EQ(device["start_version"], "1.6.1");
    EXPECT_EQ(device["restarted"], true);
    EXPECT_EQ(device["announced_size"], 1000);

    EXPECT_EQ(doc["from_pc_total"], report.nFromPcTotal);
    EXPECT_EQ(doc["to_pc_total"], report.nToPcTotal);
    EXPECT_FALSE(doc["events"].empty());

    // Whatever a reader takes as text is text: every string is printable ASCII.
    EachString(doc, "", [](const std::string& strPath, const std::string& strText) {
        for (const char c : strText)
        {
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << strPath << " holds byte " << int(c);
        }
    });
}

// One option's JSON key, a setter, and the values expected before and after it runs. The setter is
// a plain function pointer, so its lambda cannot capture anything.
struct SOptionCase
{
    const char* pKey;
    void (*fnSet)(tsim::SSimOptions&);
    json unset;
    json set;
};

TEST(Report, OptionsAreWrittenWithTheirValuesAndUnsetOnesAsNull)
{
    // Null is expected only where no default exists; the others show their default, such as 1 for
    // the seed. A drop_after of 0 must stay distinct from null, and the largest 64-bit seed must
    // come through exactly, which a double could not hold.
    const std::vector<SOptionCase> cases = {
        {"drop_after", [](tsim::SSimOptions& o) { o.nDropAfter = 0; }, nullptr, 0},
        {"stall_after", [](tsim::SSimOptions& o) { o.nStallAfter = 100; }, nullptr, 100},
        {"stall_for_ms", [](tsim::SSimOptions& o) { o.nStallForMs = 500; }, 0, 500},
        {"after_update", [](tsim::SSimOptions& o) { o.eAfterUpdate = tsim::EAfterUpdate::Old; },
         "announce", "old"},
        {"after_update", [](tsim::SSimOptions& o) { o.eAfterUpdate = tsim::EAfterUpdate::Silent; },
         "announce", "silent"},
        {"seed", [](tsim::SSimOptions& o) { o.nSeed = 18446744073709551615u; }, 1,
         18446744073709551615u},
        {"corrupt", [](tsim::SSimOptions& o) { o.dCorrupt = 0.25; }, 0.0, 0.25},
    };
    for (const SOptionCase& c : cases)
    {
        // A fresh report for each case keeps one option's setting out of the next, which matters
        // for the two after_update rows.
        tsim::SReport report;
        EXPECT_EQ(json::parse(tsim::ReportToJson(report))["options"][c.pKey], c.unset) << c.pKey;
        c.fnSet(report.options);
        EXPECT_EQ(json::parse(tsim::ReportToJson(report))["options"][c.pKey], c.set) << c.pKey;
    }
}

TEST(Report, UnsetTimesAndAddressesAreNull)
{
    tsim::SReport report;
    // A session that began at 5 and has no end yet.
    report.passThroughSessions.push_back(tsim::SPassThroughSession{5, std::nullopt, 0, ""});
    report.verdicts.push_back(tsim::SVerdict{});
    // Set on purpose, to show that a value which is present is written as a number.
    report.device.nAnnouncedSize = 7;
    const json doc = json::parse(tsim::ReportToJson(report));
    EXPECT_TRUE(doc["pass_through"]["sessions"][0]["end_ms"].is_null());
    EXPECT_TRUE(doc["verdict"]["low_address"].is_null());
    EXPECT_TRUE(doc["verdict"]["high_address"].is_null());
    EXPECT_EQ(doc["device"]["announced_size"], 7);
    EXPECT_EQ(doc["pass_through"]["head_hex"], "");
}

} // namespace
