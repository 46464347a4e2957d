#include "JsonCheck.h"
#include "Sha256.h"
#include "SimRig.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// A whole session with every kind of content the report holds: garbage lines, rate changes,
// relays, two pass-throughs with binary bytes, a verdict and a restart.
struct SSession
{
    std::string strReceived;
    std::string strJson;
    tsim::SReport report;
};

SSession RunSession(const tsim::SSimOptions& options)
{
    SSession session;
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
    strIn += rig.Send(std::string("\x00\x01\x7f\x80\xff\"\\ binary\r\n", 17), 50);
    strIn += rig.Line("\r\n$JAPPTRANSFER,1000\\n", 1000);
    strIn += rig.Line("\r\n$JCONN,X", 1000);
    strIn += rig.Line("\r\n$JBAUD,19200,PORTC", 100);
    strIn += rig.Line("\r\n$JCONN,C", 1000);
    const std::string strImage = MakeHexImage(30);
    for (std::size_t i = 0; i < strImage.size(); i += 50)
    {
        strIn += rig.Send(strImage.substr(i, 50), 20);
    }
    strIn += rig.Line("\r\n$JCONN,X", 100);
    strIn += rig.Line("\r\n$JBAUD,57600", 500);
    rig.Reopen(57600);
    strIn += rig.Wait(2000);
    session.report = rig.Sim().GetReport();
    session.strJson = rig.Sim().GetReportJson();
    return session;
}

TEST(Report, ManualRunsWithTheSameInputGiveTheSameReport)
{
    tsim::SSimOptions options;
    options.bNoise = true;
    options.dCorrupt = 0.3;
    options.nSeed = 11;
    const SSession first = RunSession(options);
    const SSession second = RunSession(options);
    EXPECT_EQ(first.strJson, second.strJson);
    EXPECT_EQ(first.strReceived, second.strReceived);
    ASSERT_EQ(first.report.verdicts.size(), 1u);
    EXPECT_TRUE(first.report.verdicts[0].bOk);
}

TEST(Report, JsonIsValidAndCarriesTheRun)
{
    tsim::SSimOptions options;
    const SSession session = RunSession(options);
    const tsim::SReport& report = session.report;
    std::string strError;
    const auto json = ParseJson(session.strJson, strError);
    ASSERT_TRUE(json) << strError;

    const SJsonValue& commands = (*json)["commands"];
    ASSERT_EQ(commands.items.size(), report.commands.size());
    for (std::size_t i = 0; i < report.commands.size(); ++i)
    {
        EXPECT_EQ(commands[i]["text"].strValue, report.commands[i].strText);
        EXPECT_EQ(commands[i]["understood"].bValue, report.commands[i].bUnderstood);
        EXPECT_EQ(commands[i]["line_speed"].dValue, double(report.commands[i].nLineSpeed));
        EXPECT_EQ(commands[i]["time_ms"].dValue, double(report.commands[i].nTimeMs));
    }
    // The first probe at the wrong rate, then the first understood line.
    EXPECT_FALSE(commands[0]["understood"].bValue);
    EXPECT_EQ(commands[0]["line_speed"].dValue, 19200.0);

    const SJsonValue& passThrough = (*json)["pass_through"];
    EXPECT_EQ(passThrough["bytes"].dValue, double(report.strPassThrough.size()));
    EXPECT_EQ(passThrough["sha256"].strValue, tsim::CSha256::Of(report.strPassThrough));
    EXPECT_EQ(passThrough["head"].strValue, report.strPassThrough.substr(0, 256));
    EXPECT_EQ(passThrough["tail"].strValue,
              report.strPassThrough.substr(report.strPassThrough.size() - 256));
    EXPECT_EQ(passThrough["sessions"].items.size(), 2u);
    EXPECT_EQ(passThrough["head"].strValue.substr(0, 17),
              std::string("\x00\x01\x7f\x80\xff\"\\ binary\r\n", 17));

    const SJsonValue& verdict = (*json)["verdict"];
    EXPECT_TRUE(verdict["ok"].bValue);
    EXPECT_EQ(verdict["sha256"].strValue, tsim::CSha256::Of(MakeHexImage(30)));
    EXPECT_EQ(verdict["hex_bytes"].dValue, double(MakeHexImage(30).size()));
    EXPECT_EQ(verdict["error_line"].dValue, 0.0);

    const SJsonValue& receiver = (*json)["receiver"];
    EXPECT_EQ(receiver["pc_port"].strValue, "A");
    EXPECT_EQ(receiver["pc_rate"].dValue, 57600.0);
    EXPECT_TRUE(receiver["pc_rate_restored"].bValue);
    EXPECT_EQ(receiver["rates"]["PORTC"].dValue, 19200.0);
    EXPECT_FALSE(receiver["periodic_output"].bValue);

    const SJsonValue& device = (*json)["device"];
    EXPECT_EQ(device["version"].strValue, "1.6.2");
    EXPECT_EQ(device["start_version"].strValue, "1.6.1");
    EXPECT_TRUE(device["restarted"].bValue);
    EXPECT_EQ(device["announced_size"].dValue, 1000.0);

    EXPECT_EQ((*json)["from_pc_total"].dValue, double(report.nFromPcTotal));
    EXPECT_EQ((*json)["to_pc_total"].dValue, double(report.nToPcTotal));
    EXPECT_FALSE((*json)["events"].items.empty());
}

} // namespace
