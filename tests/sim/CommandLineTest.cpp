#include "SimCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Args = std::vector<std::string>;

tsim::SProgramOptions MustParse(const Args& args, const char* pEnv = nullptr)
{
    tsim::SProgramOptions options;
    std::string strError;
    EXPECT_EQ(tsim::ParseCommandLine(args, pEnv, options, strError), tsim::EParseResult::Run)
        << strError;
    return options;
}

TEST(CommandLine, DefaultsDescribeTheUsualReceiverAndDevice)
{
    const tsim::SProgramOptions options = MustParse({});
    EXPECT_EQ(options.sim.cPcPort, 'A');
    EXPECT_EQ(options.sim.nPcRate, 57600u);
    EXPECT_EQ(options.sim.strModel, "TOLVAN_N2K");
    EXPECT_EQ(options.sim.strVersion, "1.6.1");
    EXPECT_EQ(options.sim.strNewVersion, "1.6.2");
    EXPECT_EQ(options.sim.nAnswerAfter, 1u);
    EXPECT_FALSE(options.sim.nDropAfter.has_value());
    EXPECT_FALSE(options.nCom.has_value());
    EXPECT_FALSE(options.bOnce);
}

TEST(CommandLine, EveryOptionLandsInItsField)
{
    const tsim::SProgramOptions options = MustParse({"--ports",
                                                     "/tmp/p",
                                                     "--com=4",
                                                     "--pc-port",
                                                     "D",
                                                     "--rate",
                                                     "9600",
                                                     "--model",
                                                     "OTHER_N2K",
                                                     "--version",
                                                     "1.6.2",
                                                     "--new-version=1.7.0",
                                                     "--serial-mode",
                                                     "--silent",
                                                     "--answer-after",
                                                     "5",
                                                     "--show-after",
                                                     "6",
                                                     "--version-after=7",
                                                     "--dead",
                                                     "--noise",
                                                     "--corrupt",
                                                     "0.25",
                                                     "--seed",
                                                     "99",
                                                     "--drop-after",
                                                     "0",
                                                     "--line-speed",
                                                     "--report",
                                                     "r.json",
                                                     "--once"});
    EXPECT_EQ(options.strPortsDir, "/tmp/p");
    EXPECT_EQ(options.nCom, std::optional<int>(4));
    EXPECT_EQ(options.sim.cPcPort, 'D');
    EXPECT_EQ(options.sim.nPcRate, 9600u);
    EXPECT_EQ(options.sim.strModel, "OTHER_N2K");
    EXPECT_EQ(options.sim.strVersion, "1.6.2");
    EXPECT_EQ(options.sim.strNewVersion, "1.7.0");
    EXPECT_TRUE(options.sim.bSerialMode);
    EXPECT_TRUE(options.sim.bSilent);
    EXPECT_EQ(options.sim.nAnswerAfter, 5u);
    EXPECT_EQ(options.sim.nShowAfter, 6u);
    EXPECT_EQ(options.sim.nVersionAfter, 7u);
    EXPECT_TRUE(options.sim.bDead);
    EXPECT_TRUE(options.sim.bNoise);
    EXPECT_DOUBLE_EQ(options.sim.dCorrupt, 0.25);
    EXPECT_EQ(options.sim.nSeed, 99u);
    EXPECT_EQ(options.sim.nDropAfter, std::optional<std::uint64_t>(0));
    EXPECT_TRUE(options.sim.bLineSpeed);
    EXPECT_EQ(options.strReportFile, "r.json");
    EXPECT_TRUE(options.bOnce);
}

TEST(CommandLine, ComAloneTakesTheFolderFromTheEnvironment)
{
    EXPECT_EQ(MustParse({"--com", "2"}, "/tmp/ports").strPortsDir, "/tmp/ports");
    EXPECT_EQ(MustParse({"--com", "2", "--ports", "/x"}, "/tmp/ports").strPortsDir, "/x");
}

TEST(CommandLine, HelpWins)
{
    tsim::SProgramOptions options;
    std::string strError;
    EXPECT_EQ(tsim::ParseCommandLine({"--rate", "9600", "--help"}, nullptr, options, strError),
              tsim::EParseResult::Help);
    EXPECT_NE(tsim::UsageText().find("--drop-after"), std::string::npos);
}

TEST(CommandLine, MistakesAreRefusedWithAReason)
{
    const std::vector<std::pair<Args, const char*>> cases = {
        {{"--bogus"}, "unknown option"},
        {{"--rate"}, "needs a value"},
        {{"--rate", "12345"}, "--rate"},
        {{"--rate", "57600x"}, "--rate"},
        {{"--pc-port", "E"}, "--pc-port"},
        {{"--pc-port", "AB"}, "--pc-port"},
        {{"--com", "0", "--ports", "/tmp"}, "--com"},
        {{"--com", "3"}, "TARVOLD_PORTS"},
        {{"--ports", "/tmp"}, "--com"},
        {{"--corrupt", "1.5"}, "--corrupt"},
        {{"--corrupt", "nan"}, "--corrupt"},
        {{"--corrupt", "0.5x"}, "--corrupt"},
        {{"--answer-after", "0"}, "--answer-after"},
        {{"--show-after", "0"}, "--show-after"},
        {{"--version-after", "x"}, "--version-after"},
        {{"--seed", "-1"}, "--seed"},
        {{"--drop-after", "ten"}, "--drop-after"},
        {{"--model", "A,B"}, "--model"},
        {{"--version", "1.6 .2"}, "--version"},
        {{"--once=yes"}, "takes no value"},
        {{"--report", ""}, "--report"},
    };
    for (const auto& [args, pReason] : cases)
    {
        tsim::SProgramOptions options;
        std::string strError;
        EXPECT_EQ(tsim::ParseCommandLine(args, nullptr, options, strError),
                  tsim::EParseResult::Error)
            << args[0];
        EXPECT_NE(strError.find(pReason), std::string::npos) << args[0] << ": " << strError;
    }
}

} // namespace
