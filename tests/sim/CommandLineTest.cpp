/*
 * Checks how program arguments turn into options for a simulator run, and how mistakes are
 * refused. Arguments go through ParseCommandLine together with a folder that stands for the
 * environment's value, and come back as run, help or error, with the options or a reason filled
 * in. Cases that should succeed go through one helper, while refusals are held in tables of
 * arguments and expected text. The same settings are also given straight to an in-process
 * simulator, to show that both ways in accept, refuse and word things alike. Unit lists are read
 * both from an argument and from a temporary file.
 */
#include "Report.h"
#include "SimCommandLine.h"
#include "Simulator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using Args = std::vector<std::string>;

// Uses EXPECT, as ASSERT works only in functions that return void. After a refusal the caller
// therefore still gets an options object and its own checks run on, with the parser's reason
// already printed. A null pEnv stands for an environment that names no folder.
tsim::SProgramOptions MustParse(const Args& args, const char* pEnv = nullptr)
{
    tsim::SProgramOptions options;
    std::string strError;
    EXPECT_EQ(tsim::ParseCommandLine(args, pEnv, options, strError), tsim::EParseResult::Run)
        << strError;
    return options;
}

// The optional fields must be empty rather than 0, since 0 is a real setting: a drop or a stall
// can be asked for after no bytes at all. An answer-after of 1 means that the first query already
// gets its reply.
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
    EXPECT_FALSE(options.sim.nStallAfter.has_value());
    EXPECT_EQ(options.sim.eAfterUpdate, tsim::EAfterUpdate::Announce);
    EXPECT_FALSE(options.nCom.has_value());
    EXPECT_FALSE(options.bOnce);
}

// Mixes the two spellings, "--com=4" and "--pc-port D", in one call, so a value taken from the
// wrong place would shift the options after it. The values differ from the defaults, so an option
// that was dropped without a word would show.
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
                                                     "--device-version",
                                                     "1.6.2",
                                                     "--new-version=1.7.0",
                                                     "--after-update",
                                                     "old",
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
                                                     "--stall-after",
                                                     "18446744073709551615",
                                                     "--stall-for=250",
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
    EXPECT_EQ(options.sim.eAfterUpdate, tsim::EAfterUpdate::Old);
    EXPECT_TRUE(options.sim.bSerialMode);
    EXPECT_TRUE(options.sim.bSilent);
    EXPECT_EQ(options.sim.nAnswerAfter, 5u);
    EXPECT_EQ(options.sim.nShowAfter, 6u);
    EXPECT_EQ(options.sim.nVersionAfter, 7u);
    EXPECT_TRUE(options.sim.bDead);
    EXPECT_TRUE(options.sim.bNoise);
    // 0.25 has an exact binary form, so the parsed number can be compared without a tolerance.
    EXPECT_DOUBLE_EQ(options.sim.dCorrupt, 0.25);
    EXPECT_EQ(options.sim.nSeed, 99u);
    // A given 0 must arrive as a value that is set, not as an empty optional.
    EXPECT_EQ(options.sim.nDropAfter, std::optional<std::uint64_t>(0));
    // This is 2^64 - 1, the largest value the field holds; one more is refused in the table of
    // mistakes.
    EXPECT_EQ(options.sim.nStallAfter, std::optional<std::uint64_t>(18446744073709551615u));
    EXPECT_EQ(options.sim.nStallForMs, 250u);
    EXPECT_TRUE(options.sim.bLineSpeed);
    EXPECT_EQ(options.strReportFile, "r.json");
    EXPECT_TRUE(options.bOnce);
}

TEST(CommandLine, NumbersAreDecimalAndTheLastOfARepeatedOptionCounts)
{
    // A leading zero is not octal.
    const tsim::SProgramOptions options =
        MustParse({"--seed", "010", "--rate", "9600", "--rate", "19200", "--after-update", "silent",
                   "--after-update", "announce"});
    // Read as octal, "010" would give 8.
    EXPECT_EQ(options.sim.nSeed, 10u);
    EXPECT_EQ(options.sim.nPcRate, 19200u);
    EXPECT_EQ(options.sim.eAfterUpdate, tsim::EAfterUpdate::Announce);
    // Announce is also the default, so the repeated option above would pass even if both were
    // ignored. This single "silent" shows that the option takes effect, and hence that the later
    // "announce" replaced it.
    EXPECT_EQ(MustParse({"--after-update", "silent"}).sim.eAfterUpdate, tsim::EAfterUpdate::Silent);
}

// The environment only fills a gap: "/tmp/ports" is used when --ports is absent, and gives way to
// "/x" when it is present.
TEST(CommandLine, ComAloneTakesTheFolderFromTheEnvironment)
{
    EXPECT_EQ(MustParse({"--com", "2"}, "/tmp/ports").strPortsDir, "/tmp/ports");
    EXPECT_EQ(MustParse({"--com", "2", "--ports", "/x"}, "/tmp/ports").strPortsDir, "/x");
}

// The lists include arguments that are refused without the help option: a rate of 12345, port
// number 0, an unknown option and a value given to --once. Help must win whether the mistake comes
// before or after it, so the parser can't simply return at the first error.
TEST(CommandLine, HelpWinsWhereverItStands)
{
    for (const Args& args :
         {Args{"--rate", "9600", "--help"}, Args{"--rate", "12345", "-h"},
          Args{"--help", "--com", "0"}, Args{"--bogus", "--help"}, Args{"--once=yes", "--help"}})
    {
        tsim::SProgramOptions options;
        std::string strError;
        EXPECT_EQ(tsim::ParseCommandLine(args, nullptr, options, strError),
                  tsim::EParseResult::Help)
            << args[0] << " " << args[1];
    }
    const std::string strUsage = tsim::UsageText();
    for (const char* pOption : {"--drop-after N", "--stall-after N", "--stall-for MS",
                                "--after-update MODE", "--ports DIR", "Exit codes"})
    {
        EXPECT_NE(strUsage.find(pOption), std::string::npos) << pOption << " in\n" << strUsage;
    }
}

// The text beside each argument list need only occur somewhere in the message, so the wording
// around it may change. The environment value is null throughout, which is why "--com 3" alone has
// to be refused with a hint at TARVOLD_PORTS.
TEST(CommandLine, MistakesAreRefusedWithAReason)
{
    // Several values here would get past a careless conversion. The C library's strtoull accepts
    // "-1" and wraps it to a huge number, and stops quietly at the "x" of "57600x". A "nan"
    // compares false with both ends of a range, so a test for "below 0 or above 1" would let it
    // in. The stall options are listed alone as well as together because neither is accepted
    // without the other.
    const std::vector<std::pair<Args, const char*>> cases = {
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"stray"}, "unknown option \"stray\""},
        {{"--rate"}, "--rate"},
        {{"--rate", "--once"}, "--rate"},
        {{"--rate", "12345"}, "--rate takes 4800"},
        {{"--rate", "57600x"}, "--rate"},
        {{"--rate", "0x9600"}, "--rate"},
        {{"--pc-port", "E"}, "--pc-port"},
        {{"--pc-port", "AB"}, "--pc-port"},
        {{"--com", "0", "--ports", "/tmp"}, "--com"},
        {{"--com", "10000", "--ports", "/tmp"}, "--com"},
        {{"--com", "3"}, "TARVOLD_PORTS"},
        {{"--ports", "/tmp"}, "--com"},
        {{"--ports", "", "--com", "3"}, "--ports"},
        {{"--corrupt", "1.5"}, "--corrupt"},
        {{"--corrupt", "nan"}, "--corrupt"},
        {{"--corrupt", "0.5x"}, "--corrupt"},
        {{"--answer-after", "0"}, "--answer-after"},
        {{"--show-after", "0"}, "--show-after"},
        {{"--version-after", "x"}, "--version-after"},
        {{"--seed", "-1"}, "--seed"},
        {{"--seed", "+1"}, "--seed"},
        {{"--seed", "18446744073709551616"}, "--seed"}, // out of range is not cut to fit
        {{"--drop-after", "ten"}, "--drop-after"},
        {{"--model", "N2K\x01"}, "--model"},
        {{"--new-version", ""}, "--new-version"},
        {{"--after-update", "loud"}, "--after-update takes announce, silent or old"},
        {{"--stall-after", "10"}, "--stall-for"},
        {{"--stall-for", "10"}, "--stall-after"},
        {{"--stall-after", "10", "--stall-for", "0"}, "--stall-for"},
        {{"--once=yes"}, "--once takes no value"},
        {{"--noise=false"}, "--noise takes no value"},
        {{"--dead=maybe"}, "--dead takes no value"},
        {{"--report", ""}, "--report"},
        {{"--units", "modle=1"}, "--units: unit 1: unknown key \"modle\""},
        {{"--units", ""}, "--units: the unit list names no unit"},
        {{"--units", "-", "--units-file", "u.txt"}, "--units and --units-file both give"},
        {{"--units-file", "/no/such/units.txt"},
         "--units-file: cannot read /no/such/units.txt: No such file"},
        {{"--units", "-; rate=9600"}, "unit 2: rate is the receiver's"},
        {{"--units", "-", "--removal", "usb"}, "--removal takes device, receiver or port"},
        {{"--units", "-", "--wait", "3600001"}, "--wait needs milliseconds from 0 to 3600000"},
        {{"--gap", "10"}, "--gap belongs to a unit list: give --units or --units-file too"},
        {{"--removal", "port"}, "--removal belongs to a unit list"},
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

// The command line and an in-process simulator hold the options to one set of rules: what one
// takes the other takes, and what one refuses the other refuses in the same words.
TEST(CommandLine, TakesAndRefusesWhatAnInProcessSimulatorDoes)
{
    using Change = void (*)(tsim::SSimOptions&);
    // One setting, written twice: as arguments for the parser and as a direct change to default
    // options. The lambdas capture nothing, which lets them convert to the plain function pointer.
    struct SCase
    {
        const char* pName;
        Args args;
        Change fnChange;
        bool bTaken;
    };
    // Limits are tried from both sides: 1000000 unanswered queries and a stall of 3600000 ms are
    // taken, while 1000001 and 3600001 are not. A new rule for an option needs a row here, so that
    // the two ways in can't drift apart unnoticed.
    const SCase cases[] = {
        // Odd replies for the tool to read.
        {"model with a space",
         {"--model", "TOLVAN N2K"},
         [](tsim::SSimOptions& o) { o.strModel = "TOLVAN N2K"; },
         true},
        {"model with a comma",
         {"--model", "A,B"},
         [](tsim::SSimOptions& o) { o.strModel = "A,B"; },
         true},
        {"version ending in a space",
         {"--device-version", "1.6.2 "},
         [](tsim::SSimOptions& o) { o.strVersion = "1.6.2 "; },
         true},
        {"version with '*' and '$'",
         {"--new-version", "1*2$"},
         [](tsim::SSimOptions& o) { o.strNewVersion = "1*2$"; },
         true},
        {"most queries left unanswered",
         {"--version-after", "1000000"},
         [](tsim::SSimOptions& o) { o.nVersionAfter = 1000000; },
         true},
        {"longest stall",
         {"--stall-after", "0", "--stall-for", "3600000"},
         [](tsim::SSimOptions& o) {
             // Both fields are set, because a stall without its length is refused by a row further
             // down, and this row would then fail for the wrong reason.
             o.nStallAfter = 0;
             o.nStallForMs = 3600000;
         },
         true},
        {"empty version",
         {"--new-version", ""},
         [](tsim::SSimOptions& o) { o.strNewVersion = ""; },
         false},
        {"control byte in the model",
         {"--model", "N2K\x01"},
         [](tsim::SSimOptions& o) { o.strModel = "N2K\x01"; },
         false},
        {"high byte in a version",
         {"--device-version", "1.7\xB0"},
         [](tsim::SSimOptions& o) { o.strVersion = "1.7\xB0"; },
         false},
        {"too many queries left unanswered",
         {"--answer-after", "1000001"},
         [](tsim::SSimOptions& o) { o.nAnswerAfter = 1000001; },
         false},
        {"too long a stall",
         {"--stall-after", "0", "--stall-for", "3600001"},
         [](tsim::SSimOptions& o) {
             o.nStallAfter = 0;
             o.nStallForMs = 3600001;
         },
         false},
        {"stall without its length",
         {"--stall-after", "5"},
         [](tsim::SSimOptions& o) { o.nStallAfter = 5; },
         false},
        {"rate", {"--rate", "12345"}, [](tsim::SSimOptions& o) { o.nPcRate = 12345; }, false},
        {"port", {"--pc-port", "E"}, [](tsim::SSimOptions& o) { o.cPcPort = 'E'; }, false},
        {"share", {"--corrupt", "1.5"}, [](tsim::SSimOptions& o) { o.dCorrupt = 1.5; }, false},
    };
    for (const SCase& c : cases)
    {
        // Fresh objects for each case keep a change or a message from one row out of the next.
        tsim::SProgramOptions parsed;
        std::string strParseError;
        const bool bParsed = tsim::ParseCommandLine(c.args, nullptr, parsed, strParseError) ==
                             tsim::EParseResult::Run;
        tsim::SSimOptions options;
        c.fnChange(options);
        std::string strCreateError;
        const bool bCreated =
            tsim::CSimulator::Create(options, tsim::EClockMode::Manual, strCreateError) != nullptr;
        EXPECT_EQ(bParsed, c.bTaken) << c.pName << ": " << strParseError;
        EXPECT_EQ(bCreated, c.bTaken) << c.pName << ": " << strCreateError;
        // Compared for accepted rows too, where a message left behind by just one of the two would
        // show as a difference.
        EXPECT_EQ(strParseError, strCreateError) << c.pName;
        if (bParsed && bCreated)
        {
            // The same run: its report's options say so.
            tsim::SReport fromLine;
            // The two reports differ from a default one only in their options, so unequal JSON
            // means that the parser set some option differently from the direct change, including
            // one the row doesn't mention.
            fromLine.options = parsed.sim;
            tsim::SReport inProcess;
            inProcess.options = options;
            EXPECT_EQ(tsim::ReportToJson(fromLine), tsim::ReportToJson(inProcess)) << c.pName;
        }
    }
}

// The first unit names only a version and the second only a model, so each leaves the other
// setting open. A unit's fields are optionals for that reason: empty means that the run's own
// value applies.
TEST(CommandLine, UnitListFromTheLineOrAFile)
{
    const tsim::SProgramOptions fromLine =
        MustParse({"--model", "RUN", "--units", "device-version=1.6.0; model=OTHER_N2K",
                   "--removal", "receiver", "--gap", "100", "--stay", "200", "--wait", "300"});
    ASSERT_EQ(fromLine.sim.units.size(), 2u);
    EXPECT_EQ(fromLine.sim.units[0].strVersion, std::optional<std::string>("1.6.0"));
    EXPECT_EQ(fromLine.sim.units[1].strModel, std::optional<std::string>("OTHER_N2K"));
    EXPECT_EQ(fromLine.sim.eRemoval, tsim::ERemoval::Receiver);
    EXPECT_EQ(fromLine.sim.nGapMs, 100u);
    EXPECT_EQ(fromLine.sim.nStayMs, 200u);
    EXPECT_EQ(fromLine.sim.nWaitMs, 300u);
    // The first unit gives no model, so planning must fill in "RUN" from the --model option.
    EXPECT_EQ(tsim::PlanUnits(fromLine.sim)[0].options.strModel, "RUN");

    // Has to be a writable array, as mkstemp replaces the six X characters in place with the name
    // it chose.
    char name[] = "/tmp/tarvold-sim-units-XXXXXX";
    const int nFd = mkstemp(name);
    ASSERT_GE(nFd, 0);
    // Only the name is needed from here on; the stream below opens the file again by itself.
    close(nFd);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the parser opens it. The text holds a comment line, a unit with no changes of
    // its own, and a silent unit with a comment behind it.
    std::ofstream(name) << "# fixture 2\n-\nsilent  # a mute unit\n";
    const tsim::SProgramOptions fromFile = MustParse({"--units-file", name});
    // Removed before the checks, since a failing ASSERT leaves the test at once and would leave
    // the file behind. The parser has finished reading it by now.
    unlink(name);
    ASSERT_EQ(fromFile.sim.units.size(), 2u);
    EXPECT_EQ(fromFile.sim.units[1].bSilent, std::optional<bool>(true));
    EXPECT_EQ(fromFile.sim.units[1].strSource, std::string(name) + " line 3");
    // Without a list, no units and the defaults.
    EXPECT_TRUE(MustParse({}).sim.units.empty());

    const std::string strUsage = tsim::UsageText();
    for (const char* pText :
         {"--units LIST", "--units-file FILE", "drop-after=N", "removal=device|receiver|port"})
    {
        EXPECT_NE(strUsage.find(pText), std::string::npos) << pText;
    }
}

} // namespace
