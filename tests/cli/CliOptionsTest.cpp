#include "CliOptions.h"
#include "CliRunner.h"
#include "ScratchFile.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace
{
// Runs the real parser on a list of arguments. The list is taken by value because the program name
// has to go in front as argument 0.
ECliParse Parse(std::vector<std::string> args, SCliOptions& options, std::string& text)
{
    args.insert(args.begin(), "tarvold-cli");
    std::vector<const char*> argv;
    for (const std::string& arg : args)
    {
        // These pointers refer to the strings in args, which must not be changed or moved until
        // the parser returns.
        argv.push_back(arg.c_str());
    }
    return ParseCliOptions(static_cast<int>(argv.size()), argv.data(), options, text);
}

// A port may come as a number or as a device path. When only the path is given, the number stays
// at -1. Keys ignore case, and a number is read from the front of its text, so "3x" gives 3.
TEST(CliOptions, ReadsThePortAndTheSwitches)
{
    struct
    {
        std::vector<std::string> args;
        ECliParse result;
        int nPort;
        std::string strPath;
        bool bYes, bNo, bJson;
    } const cases[] = {
        {{"-com", "3"}, ECliParse::Run, 3, "", false, false, false},
        {{"-COM", "7", "--yes"}, ECliParse::Run, 7, "", true, false, false},
        {{"--json", "-com", "+4", "--no"}, ECliParse::Run, 4, "", false, true, true},
        {{"-com", "3x"}, ECliParse::Run, 3, "", false, false, false},
        {{"--port", "/dev/ttyUSB0"}, ECliParse::Run, -1, "/dev/ttyUSB0", false, false, false},
    };
    for (const auto& c : cases)
    {
        SCliOptions options;
        std::string text;
        // The message prints the first argument, so each row of this table needs at least one.
        ASSERT_EQ(Parse(c.args, options, text), c.result) << c.args.front() << " " << text;
        EXPECT_EQ(options.nPort, c.nPort);
        EXPECT_EQ(options.strDevicePath, c.strPath);
        EXPECT_EQ(options.bYes, c.bYes);
        EXPECT_EQ(options.bNo, c.bNo);
        EXPECT_EQ(options.bJson, c.bJson);
    }
}

TEST(CliOptions, RefusesWhatCannotRunWithAReason)
{
    struct
    {
        std::vector<std::string> args;
        const char* mustSay;
    } const cases[] = {
        {{}, "no port"},
        {{"-com"}, "-com needs a port number"},
        {{"-com", "0"}, "-com needs a port number"},
        {{"-com", "x"}, "-com needs a port number"},
        {{"-com", "-2"}, "-com needs a port number"},
        {{"-com", "99999999999"}, "-com 99999999999 is not a port number: they run from 1 to"},
        {{"-com", "3", "--port", "/dev/ttyS0"}, "not both"},
        {{"-com", "3", "--yes", "--no"}, "excludes"},
        {{"-com", "3", "--bogus"}, "--bogus"},
        // A load takes one port: a second one is never dropped in silence.
        {{"-com", "3", "-com", "5"}, "-com is given more than once (COM3, COM5)"},
        {{"-com", "3", "-com", "0"}, "-com needs a port number above 0"},
        {{"--port", "/dev/ttyS0", "--port", "/dev/ttyS1"}, "--port is given more than once"},
        {{"-com", "3", "--log", "r.csv"}, "--log belongs to --station"},
        {{"-com", "3", "--all-ports"}, "--all-ports belongs to --station"},
        {{"-com", "3", "--station-name", "b"}, "--station-name belongs to --station"},
        {{"-com", "3", "--reinstall"}, "--reinstall (a single load asks, or takes --yes)"},
        // A station needs its ports and its record, and asks nothing.
        {{"--station", "--log", "r.csv"}, "--station needs its ports"},
        {{"--station", "-com", "3", "--log", "r.txt"}, "extension, .jsonl, .csv, .db or .sqlite"},
        {{"-com", "3", "--operator", "Ana"}, "--operator belongs to --station"},
        {{"-com", "3", "--work-order", "WO-1"}, "--work-order belongs to --station"},
        {{"--station", "-com", "3", "-com", "3", "--log", "r.csv"}, "COM3 is given twice"},
        {{"--station", "--port", "/dev/a", "--port", "/dev/a", "--log", "r.csv"}, "given twice"},
        {{"--station", "--all-ports", "-com", "3", "--log", "r.csv"}, "not both"},
        {{"--station", "-com", "3", "--log", "r.csv", "--yes"}, "--reinstall"},
        {{"--station", "-com", "3", "--log", "r.csv", "--trace", "t"}, "--trace"},
    };
    for (const auto& c : cases)
    {
        SCliOptions options;
        std::string text;
        EXPECT_EQ(Parse(c.args, options, text), ECliParse::UsageError) << c.mustSay;
        EXPECT_NE(text.find(c.mustSay), std::string::npos) << text;
    }
}

// A shared server's connection text with a password is refused at once, with the ways libpq
// takes one instead; the password is nowhere in what is said.
TEST(CliOptions, APasswordForTheServerIsNeverTakenNorShown)
{
    for (const char* pszTarget :
         {"postgresql://bench:s3cret@db.example/factory", "postgres://db.example/f?password=s3cret",
          "host=db.example dbname=factory password=s3cret"})
    {
        SCliOptions options;
        std::string text;
        EXPECT_EQ(Parse({"--station", "-com", "3", "--log", pszTarget}, options, text),
                  ECliParse::UsageError)
            << pszTarget;
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
        for (const char* pszWay : {"PGPASSFILE", "PGPASSWORD", "PGSERVICE", "certificate"})
        {
            EXPECT_NE(text.find(pszWay), std::string::npos) << pszWay << " in: " << text;
        }
    }
    // Of no form that a record takes, and yet a password may be in it: not echoed either.
    SCliOptions options;
    std::string text;
    EXPECT_EQ(Parse({"--station", "-com", "3", "--log", "db password=s3cret"}, options, text),
              ECliParse::UsageError);
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}

// Counts how often a part occurs. The search moves on by one character after each hit, so
// overlapping hits count too: "aa" occurs twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t nCount = 0;
    for (std::size_t nAt = text.find(part); nAt != std::string::npos;
         nAt = text.find(part, nAt + 1))
    {
        ++nCount;
    }
    return nCount;
}

// A station takes every port it is given, in order, or all of them, and its record's form from the
// file's name.
TEST(CliOptions, AStationTakesSeveralPortsAndItsRecord)
{
    SCliOptions options;
    std::string text;
    ASSERT_EQ(Parse({"--station", "-com", "3", "--port", "/dev/ttyUSB0", "-COM", "12", "--log",
                     "bench.JSONL", "--reinstall", "--station-name", "bench-2"},
                    options, text),
              ECliParse::Run)
        << text;
    EXPECT_TRUE(options.bStation);
    EXPECT_EQ(options.comPorts, (std::vector<int>{3, 12}));
    EXPECT_EQ(options.devicePaths, (std::vector<std::string>{"/dev/ttyUSB0"}));
    EXPECT_TRUE(options.bReinstall);
    EXPECT_EQ(options.strStationName, "bench-2");
    EXPECT_EQ(options.strLogPath, "bench.JSONL");

    SCliOptions all;
    ASSERT_EQ(Parse({"--station", "--all-ports", "--log", "r.csv", "--json"}, all, text),
              ECliParse::Run)
        << text;
    EXPECT_TRUE(all.bAllPorts);
    EXPECT_TRUE(all.comPorts.empty());

    // Without --log the station records into the default database; the bench's labels go into
    // every entry.
    SCliOptions labelled;
    ASSERT_EQ(Parse({"--station", "-com", "3", "--operator", "Ana Lund", "--work-order", "WO-7;1"},
                    labelled, text),
              ECliParse::Run)
        << text;
    EXPECT_EQ(labelled.strLogPath, "");
    EXPECT_EQ(labelled.strOperator, "Ana Lund");
    EXPECT_EQ(labelled.strWorkOrder, "WO-7;1");
    SCliOptions database;
    ASSERT_EQ(Parse({"--station", "-com", "3", "--log", "bench.SQLite"}, database, text),
              ECliParse::Run)
        << text;
}

// The help reads once from top to bottom: the usage, what the tool does, every option (-com N,
// the one most people type, first), the exit codes, the ports.
TEST(CliOptions, HelpReadsOnceAndVersionNamesTheEdition)
{
    SCliOptions options;
    std::string text;
    ASSERT_EQ(Parse({"--help"}, options, text), ECliParse::Done);
    EXPECT_EQ(Count(text, "Usage:"), 1u) << text;
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the help opens with this text.
    EXPECT_EQ(text.rfind("Usage: tarvold-cli -com N", 0), 0u) << text;
    const std::size_t nOptions = text.find("\nOptions:\n");
    const std::size_t nExitCodes = text.find("\nExit codes:\n");
    ASSERT_NE(nOptions, std::string::npos);
    ASSERT_NE(nExitCodes, std::string::npos);
    ASSERT_LT(nOptions, nExitCodes);
    // The list is cut out between the two headings because an option may also be named in the
    // usage line or further down. Each entry is then matched with its leading line break and
    // indent, so a mention inside a description doesn't count.
    const std::string optionList = text.substr(nOptions, nExitCodes - nOptions);
    for (const char* part :
         {"\n  -com N ", "\n  --port PATH ", "\n  --yes ", "\n  --no ", "\n  --json ",
          "\n  --trace FILE ", "\n  --verify ", "\n  --list-ports ", "\n  --help, -h ",
          "\n  --version ", "\n  --station ", "\n  --all-ports ", "\n  --log FILE ",
          "\n  --reinstall "})
    {
        EXPECT_EQ(Count(optionList, part), 1u) << part;
    }
    for (const char* part : {"8  connection lost", "10 --station only", "129", "130", "143"})
    {
        EXPECT_NE(text.substr(nExitCodes).find(part), std::string::npos) << part;
    }
    // Walks through the text line by line and limits each to 100 characters. When no line break
    // follows, find gives npos and min turns it into the text's end, so the last line is measured
    // too and the loop stops.
    for (std::size_t nAt = 0, nEnd = 0; nAt < text.size(); nAt = nEnd + 1)
    {
        nEnd = std::min(text.find('\n', nAt), text.size());
        EXPECT_LE(nEnd - nAt, 100u) << text.substr(nAt, nEnd - nAt);
    }
    ASSERT_EQ(Parse({"--version"}, options, text), ECliParse::Done);
    EXPECT_NE(text.find("1.32"), std::string::npos);
    EXPECT_NE(text.find("1.6.2"), std::string::npos);
}

// Errors that help: the slip of two dashes named with the form that works, long arguments
// quoted by their start and length, and the output's form known even when the rest is wrong.
TEST(CliOptions, ErrorsSayWhatToType)
{
    // Long enough to show that an argument is shortened before it goes into the message. The byte
    // count is that of the whole argument, so two dashes in front make it 100002.
    const std::string huge(100000, 'x');
    struct
    {
        const char* name;
        std::vector<std::string> args;
        std::string mustSay;
    } const cases[] = {
        {"two dashes", {"--com", "7"}, "the COM port is given with one dash, -com 7"},
        {"two dashes and an equals sign", {"--COM=5", "--json"}, "-com 5"},
        {"two dashes alone", {"--com"}, "-com N"},
        {"a huge argument", {"-com", "7", huge}, "xxxxxxxxxx... (100000 bytes)"},
        {"a huge port number", {"-com", std::string(1000, '9')}, "9999... (1000 bytes) is not a"},
        {"a huge option", {"-com", "3", "--" + huge}, "... (100002 bytes)"},
    };
    for (const auto& c : cases)
    {
        SCliOptions options;
        std::string text;
        EXPECT_EQ(Parse(c.args, options, text), ECliParse::UsageError) << c.name;
        EXPECT_NE(text.find(c.mustSay), std::string::npos) << c.name << ": " << text;
        // Whatever was typed, the message stays short, even for the 100000-byte argument.
        EXPECT_LT(text.size(), 300u) << c.name;
    }
    SCliOptions options;
    std::string text;
    // The bad option comes before --json, so the parser must still take note of --json after it
    // has met an error.
    EXPECT_EQ(Parse({"--bogus", "--json"}, options, text), ECliParse::UsageError);
    EXPECT_TRUE(options.bJson) << "the error is to be given as JSON";
}

TEST(CliOptions, ListingPortsNeedsNoPort)
{
    SCliOptions options;
    std::string text;
    // Without a port other arguments end in a usage error; listing is accepted because it is how a
    // user finds the number.
    EXPECT_EQ(Parse({"--list-ports"}, options, text), ECliParse::Run);
    EXPECT_TRUE(options.bListPorts);
}
} // namespace

namespace
{
// Returns all that was written to the file so far. The rewind is needed because the stream stands
// at the end after writing, and C requires a repositioning between writing and reading the same
// stream.
std::string ReadBack(std::FILE* pFile)
{
    std::rewind(pFile);
    std::string text;
    // The character is held as an int so that a byte of 0xFF can't be mistaken for EOF.
    for (int c = std::fgetc(pFile); c != EOF; c = std::fgetc(pFile))
    {
        text += static_cast<char>(c);
    }
    return text;
}

// Builds a port entry with matching fields: number 2 gives the name "COM2" and a display name that
// ends in "(COM2)".
SSerInfo Port(int nNumber, const std::string& strDescription, const std::string& strPath)
{
    SSerInfo info;
    info.devicePath = strPath;
    info.portName = "COM" + std::to_string(nNumber);
    info.displayName = strDescription + " (" + info.portName + ")";
    info.nPort = nNumber;
    return info;
}

// --list-ports prints the list as the dialog fills it, in its order, with the numbers to give to
// -com and the adapters' identities; outside text (a USB product string) is escaped.
TEST(ListPorts, PrintsNumbersNamesAndIdentitiesInTheListsOrder)
{
    const std::vector<SSerInfo> ports = {
        Port(2, "Serial port - /dev/ttyS1", "/dev/ttyS1"),
        Port(10, "USB\x1b[2J Serial - /dev/ttyUSB0", "/dev/ttyUSB0")};
    const std::vector<SPortIdentity> identities = {
        SPortIdentity(), {"pci-0000:00:14.0-usb-0:1:1.0-port0", "A\x1b", ""}};
    const CScratchFile plain;
    std::FILE* pOut = plain.File();
    ASSERT_NE(pOut, nullptr);
    EXPECT_EQ(ListPorts(ports, identities, pOut, false), 0);
    EXPECT_EQ(ReadBack(pOut), "2      Serial port - /dev/ttyS1 (COM2)\n"
                              "10     USB\\x1B[2J Serial - /dev/ttyUSB0 (COM10)  "
                              "[usb pci-0000:00:14.0-usb-0:1:1.0-port0, serial A\\x1B]\n");

    const CScratchFile json;
    pOut = json.File();
    ASSERT_NE(pOut, nullptr);
    EXPECT_EQ(ListPorts(ports, identities, pOut, true), 0);
    EXPECT_EQ(
        ReadBack(pOut),
        "{\"port\":2,\"name\":\"COM2\",\"device\":\"/dev/ttyS1\",\"text\":\"Serial port - "
        "/dev/ttyS1 (COM2)\",\"usb_path\":null,\"adapter_serial\":null,"
        "\"serial_shared\":false}\n"
        "{\"port\":10,\"name\":\"COM10\",\"device\":\"/dev/ttyUSB0\",\"text\":\"USB\\u001b[2J "
        "Serial - /dev/ttyUSB0 (COM10)\",\"usb_path\":\"pci-0000:00:14.0-usb-0:1:1.0-port0\","
        "\"adapter_serial\":\"A\\u001b\",\"serial_shared\":false}\n");

    const CScratchFile empty;
    pOut = empty.File();
    ASSERT_NE(pOut, nullptr);
    EXPECT_EQ(ListPorts({}, {}, pOut, false), 0);
    EXPECT_EQ(ReadBack(pOut), "No serial ports found.\n");
}

// Cheap adapters on a bench often share one serial number: the list says which, and how they are
// told apart.
TEST(ListPorts, NamesAdaptersThatReportOneSerialNumber)
{
    const std::vector<SSerInfo> ports = {Port(3, "USB Serial - /dev/ttyUSB0", "/dev/ttyUSB0"),
                                         Port(4, "USB Serial - /dev/ttyUSB1", "/dev/ttyUSB1"),
                                         Port(5, "Modem - /dev/ttyACM0", "/dev/ttyACM0"),
                                         Port(6, "USB Serial - /dev/ttyUSB2", "/dev/ttyUSB2")};
    const std::vector<SPortIdentity> identities = {{"usb-0:1", "A10K", ""},
                                                   {"usb-0:2", "A10K", ""},
                                                   {"usb-0:3", "ACM77", ""},
                                                   {"usb-0:4", "A10K", ""}};
    const CScratchFile plain;
    std::FILE* pOut = plain.File();
    ASSERT_NE(pOut, nullptr);
    EXPECT_EQ(ListPorts(ports, identities, pOut, false), 0);
    const std::string text = ReadBack(pOut);
    EXPECT_NE(
        text.find("\nCOM3, COM4 and COM6 report the same adapter serial number A10K, as cheap "
                  "adapters often do. They are told apart by their USB path only: keep each "
                  "one in its own USB socket.\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("COM5 report"), std::string::npos) << text;

    const CScratchFile json;
    pOut = json.File();
    ASSERT_NE(pOut, nullptr);
    EXPECT_EQ(ListPorts(ports, identities, pOut, true), 0);
    const std::string lines = ReadBack(pOut);
    std::vector<bool> shared;
    for (std::size_t nAt = lines.find("\"serial_shared\":"); nAt != std::string::npos;
         nAt = lines.find("\"serial_shared\":", nAt + 1))
    {
        shared.push_back(lines.compare(nAt + 16, 4, "true") == 0);
    }
    EXPECT_EQ(shared, (std::vector<bool>{true, true, false, true}));
}
} // namespace
