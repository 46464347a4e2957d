/*
 * Checks how a text list of simulated units is read by ParseUnitList, held to the rules by
 * CheckOptions and turned into plans by PlanUnits. Parsed units are compared through Describe,
 * which writes the fields that are set back as text, so one string comparison covers a unit's
 * keys. The parser is tested for form, such as separators, comments, unknown and repeated keys;
 * whether a well-formed value is allowed shows only when CheckOptions runs on the options that
 * hold the units. The later tests follow that order: parse into options.units, check, then plan.
 */
#include "UnitList.h"
#include "SimOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The fields a unit sets, as "key=value" in the list's own words, in the order of SUnitOptions.
std::string Describe(const tsim::SUnitOptions& unit)
{
    // Only a field that holds a value adds an item, so a value the parser filled in by itself
    // would show up as an extra item.
    std::vector<std::string> items;
    const auto text = [&items](const char* pKey, const std::optional<std::string>& value) {
        if (value)
        {
            items.push_back(std::string(pKey) + "=" + *value);
        }
    };
    // An optional that holds 0 still counts as set, so version-after=0 gives an item while an
    // absent key gives none.
    const auto number = [&items](const char* pKey, auto value) {
        if (value)
        {
            items.push_back(std::string(pKey) + "=" + std::to_string(*value));
        }
    };
    const auto flag = [&items](const char* pKey, const std::optional<bool>& value) {
        if (value)
        {
            // A flag set to false prints as "no-silent", for example, which tells it apart from a
            // flag that was not set at all.
            items.push_back(*value ? pKey : std::string("no-") + pKey);
        }
    };
    text("model", unit.strModel);
    text("device-version", unit.strVersion);
    text("new-version", unit.strNewVersion);
    if (unit.eAfterUpdate)
    {
        items.push_back(std::string("after-update=") + tsim::AfterUpdateName(*unit.eAfterUpdate));
    }
    flag("serial-mode", unit.bSerialMode);
    flag("silent", unit.bSilent);
    number("version-after", unit.nVersionAfter);
    number("drop-after", unit.nDropAfter);
    if (unit.cPcPort)
    {
        // The port is a single character and is appended as it stands; std::to_string would print
        // its character code instead.
        items.push_back(std::string("pc-port=") + *unit.cPcPort);
    }
    number("rate", unit.nPcRate);
    flag("dead", unit.bDead);
    number("answer-after", unit.nAnswerAfter);
    number("show-after", unit.nShowAfter);
    if (unit.eRemoval)
    {
        items.push_back(std::string("removal=") + tsim::RemovalName(*unit.eRemoval));
    }
    number("gap", unit.nGapMs);
    number("stay", unit.nStayMs);
    number("wait", unit.nWaitMs);
    std::string strText;
    for (const std::string& strItem : items)
    {
        strText += (strText.empty() ? "" : " ") + strItem;
    }
    // A unit with no field set reads as the dash that stands for it in a list.
    return strText.empty() ? "-" : strText;
}

struct SListCase
{
    const char* pName;
    std::string strText;
    std::vector<std::string> units; // as Describe gives them
};

TEST(UnitList, ReadsUnitsItemsAndComments)
{
    // The small file has five lines but gives three units: the comment line, the blank line and
    // the semicolon at the end add none. Blanks, tabs and commas separate the items of a unit,
    // while semicolons and line ends separate units. The last case gives its keys in another order
    // than the expected text, because Describe goes by field and not by input.
    const std::vector<SListCase> cases = {
        {"one line",
         "device-version=1.6.0; model=OTHER_N2K; drop-after=20000",
         {"device-version=1.6.0", "model=OTHER_N2K", "drop-after=20000"}},
        {"a small file",
         "# bench A, fixture 1\r\n-\r\n\r\nsilent, gap=0   # a mute one\r\n"
         "rate=19200\tremoval=receiver;\n",
         {"-", "silent gap=0", "rate=19200 removal=receiver"}},
        {"every key",
         "model=M device-version=1 new-version=2 after-update=old serial-mode silent "
         "version-after=3 drop-after=4 pc-port=B rate=9600 dead answer-after=5 show-after=6 "
         "removal=port gap=7 stay=8 wait=9",
         {"model=M device-version=1 new-version=2 after-update=old serial-mode silent "
          "version-after=3 drop-after=4 pc-port=B rate=9600 dead answer-after=5 show-after=6 "
          "removal=port gap=7 stay=8 wait=9"}},
        // What the values may be is the run's rules' to say.
        {"values unjudged",
         "rate=12345 pc-port=Z version-after=0",
         {"version-after=0 pc-port=Z rate=12345"}},
    };
    for (const SListCase& c : cases)
    {
        std::vector<tsim::SUnitOptions> units;
        std::string strError;
        ASSERT_TRUE(tsim::ParseUnitList(c.strText, "", units, strError))
            << c.pName << ": " << strError;
        std::vector<std::string> described;
        for (const tsim::SUnitOptions& unit : units)
        {
            described.push_back(Describe(unit));
        }
        // Comparing whole vectors checks the number of units and their order along with their
        // items.
        EXPECT_EQ(described, c.units) << c.pName;
    }
}

TEST(UnitList, UnitsFromAFileNoteTheirLines)
{
    std::vector<tsim::SUnitOptions> units;
    std::string strError;
    ASSERT_TRUE(tsim::ParseUnitList("# header\n-\n\nsilent; dead\n", "u.txt", units, strError))
        << strError;
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].strSource, "u.txt line 2");
    EXPECT_EQ(units[1].strSource, "u.txt line 4");
    EXPECT_EQ(units[2].strSource, "u.txt line 4");
}

struct SMistakeCase
{
    std::string strText;
    // Empty when the list does not come from a file; the message then names the unit by its number
    // alone.
    const char* pFile;
    const char* pError; // in the message
};

TEST(UnitList, MistakesNameTheUnitAndTheItem)
{
    // The stay value 18446744073709551616 is 2 to the power of 64, one more than an unsigned
    // 64-bit number holds, so it must be refused and not wrap round to 0. A dash means a unit
    // without keys only when it stands alone; in "- silent" it is read as an unknown key.
    const std::vector<SMistakeCase> cases = {
        {"", "", "the unit list names no unit"},
        {" ; ;\n# nothing\n", "", "the unit list names no unit"},
        {"modle=X", "", "unit 1: unknown key \"modle\" (one of: after-update="},
        {"-; rate=fast", "", "unit 2: rate takes rate=R, not \"rate=fast\""},
        {"rate=", "", "unit 1: rate takes rate=R"},
        {"model", "", "unit 1: model takes model=WORD"},
        {"silent=yes", "", "unit 1: silent takes no value"},
        {"model=A model=B", "", "unit 1: model given twice"},
        {"removal=usb", "", "removal takes removal=device|receiver|port"},
        {"after-update=loud", "", "after-update takes after-update=announce|silent|old"},
        {"gap=-1", "", "gap takes gap=MS"},
        {"stay=18446744073709551616", "", "stay takes stay=MS"},
        {"- silent", "", "unit 1: unknown key \"-\""},
        {"-\nwait=soon", "units.txt", "unit 2 (units.txt line 2): wait takes wait=MS"},
    };
    for (const SMistakeCase& c : cases)
    {
        std::vector<tsim::SUnitOptions> units;
        std::string strError;
        EXPECT_FALSE(tsim::ParseUnitList(c.strText, c.pFile, units, strError)) << c.strText;
        EXPECT_NE(strError.find(c.pError), std::string::npos) << c.strText << ": " << strError;
    }
}

TEST(UnitList, PlanGivesEachUnitTheRunsDefaultsAndItsOwnKeys)
{
    // The run's values differ from those the units set, so each check below can tell which of the
    // two sources a plan took its value from.
    tsim::SSimOptions options;
    options.strModel = "RUN_MODEL";
    options.nGapMs = 700;
    options.nStayMs = 800;
    options.eRemoval = tsim::ERemoval::Device;
    std::string strError;
    ASSERT_TRUE(tsim::ParseUnitList("-; gap=10 model=Y stay=5; removal=port; rate=9600", "",
                                    options.units, strError))
        << strError;
    ASSERT_TRUE(tsim::CheckOptions(options, strError)) << strError;
    const std::vector<tsim::SUnitPlan> plans = tsim::PlanUnits(options);
    ASSERT_EQ(plans.size(), 4u);
    // The first is there at once; the others come after the run's gap or their own.
    EXPECT_EQ(plans[0].nGapMs, 0u);
    EXPECT_EQ(plans[1].nGapMs, 10u);
    EXPECT_EQ(plans[2].nGapMs, 700u);
    EXPECT_EQ(plans[1].nStayMs, 5u);
    EXPECT_EQ(plans[2].nStayMs, 800u);
    EXPECT_EQ(plans[0].options.strModel, "RUN_MODEL");
    EXPECT_EQ(plans[1].options.strModel, "Y");
    // A receiver comes with the first unit and after a unit that took its own along.
    EXPECT_TRUE(plans[0].bBringsReceiver);
    // Units 1 and 2 leave by the run's removal=device, so the receiver stays and units 2 and 3
    // find it there. Unit 3 has removal=port and takes the receiver along, so unit 4 has to bring
    // a new one.
    EXPECT_FALSE(plans[1].bBringsReceiver);
    EXPECT_FALSE(plans[2].bBringsReceiver);
    EXPECT_TRUE(plans[3].bBringsReceiver);
    EXPECT_EQ(plans[2].eRemoval, tsim::ERemoval::Port);
    EXPECT_EQ(plans[3].eRemoval, tsim::ERemoval::Device);
    EXPECT_EQ(plans[3].options.nPcRate, 9600u);
    // A plan's options describe one unit, so the list must not come along inside them.
    EXPECT_TRUE(plans[3].options.units.empty());

    // Without a list, the run's one device, there from the start.
    options.units.clear();
    ASSERT_EQ(tsim::PlanUnits(options).size(), 1u);
    EXPECT_EQ(tsim::PlanUnits(options)[0].nGapMs, 0u);
}

struct SRuleCase
{
    const char* pName;
    std::string strList;
    const char* pFile;
    const char* pError; // null: taken
};

// A unit's values are held to the run's rules, named as the unit's keys.
TEST(UnitList, ValuesAreHeldToTheRunsRules)
{
    // In the first case unit 1 leaves with its receiver, so unit 2 brings another and may set
    // receiver keys; in the second the receiver stays, and show-after on unit 2 is refused. The
    // time 3600001 is one past the limit.
    const std::vector<SRuleCase> cases = {
        {"receiver keys on a unit that brings a receiver",
         "rate=19200 removal=receiver; rate=9600 dead", "", nullptr},
        {"receiver key on a unit behind a receiver that stayed", "-; show-after=2", "",
         "unit 2: show-after is the receiver's, but the receiver stays on the fixture when unit 1 "
         "leaves (removal=device)"},
        {"rate", "rate=12345", "", "unit 1: rate takes 4800, 9600, 19200, 38400, 57600 or 115200"},
        {"port", "pc-port=Z", "", "unit 1: pc-port takes A, B, C, D or U, not \"Z\""},
        {"count", "-; version-after=0", "",
         "unit 2: version-after needs a count from 1 to 1000000"},
        {"text", "model=", "", "unit 1: model needs printable ASCII text"},
        {"time", "stay=3600001", "", "unit 1: stay needs milliseconds from 0 to 3600000"},
        {"from a file", "-\n\nversion-after=0", "bench.txt",
         "unit 2 (bench.txt line 3): version-after needs a count"},
    };
    for (const SRuleCase& c : cases)
    {
        tsim::SSimOptions options;
        std::string strError;
        // Parsing must succeed even for the bad values, such as the empty text of "model=",
        // because refusing them is left to CheckOptions.
        ASSERT_TRUE(tsim::ParseUnitList(c.strList, c.pFile, options.units, strError)) << c.pName;
        const bool bTaken = tsim::CheckOptions(options, strError);
        EXPECT_EQ(bTaken, c.pError == nullptr) << c.pName << ": " << strError;
        // A list that is taken has no message to search, and find must not be given a null
        // pointer.
        if (c.pError != nullptr)
        {
            EXPECT_NE(strError.find(c.pError), std::string::npos) << c.pName << ": " << strError;
        }
    }
    // A bad value of the run itself is named by its command line switch, --gap, and not by a unit
    // and its key.
    tsim::SSimOptions options;
    options.nGapMs = 3600001;
    std::string strError;
    EXPECT_FALSE(tsim::CheckOptions(options, strError));
    EXPECT_NE(strError.find("--gap needs milliseconds"), std::string::npos) << strError;
}

} // namespace
