/*
 * Decides whether a run's options can be used, and turns a unit list into one resolved plan per
 * unit. CheckOptions tests the run's own values first, then the fields only the run has, and last
 * the units, whose plans come from PlanUnits and go through the same CheckValues. The first broken
 * rule ends the check, with its message in strError, which stays untouched on success. PlanUnits
 * itself rejects nothing. The name tables at the end translate two enums to text and back.
 */
#include "SimOptions.h"

#include "Printable.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <utility>

namespace tsim
{

bool IsReceiverRate(unsigned nRate)
{
    switch (nRate)
    {
    case 4800:
    case 9600:
    case 19200:
    case 38400:
    case 57600:
    case 115200:
        return true;
    default:
        return false;
    }
}

bool IsReceiverPort(char cPort)
{
    return cPort == 'A' || cPort == 'B' || cPort == 'C' || cPort == 'D' || cPort == 'U';
}

bool IsDeviceText(std::string_view strText)
{
    // Bytes above 0x7F fail whether char is signed or not: they are either negative, so below the
    // space, or larger than '~'.
    return !strText.empty() &&
           std::all_of(strText.begin(), strText.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

namespace
{

std::string ShareText(double dShare)
{
    char text[32];
    // "%g" drops trailing zeros, so 1.5 reads "1.5" where std::to_string would give "1.500000". A
    // NaN prints as text too, and six significant digits fit the buffer easily.
    std::snprintf(text, sizeof text, "%g", dShare);
    return text;
}

// The values that a unit may set too. fnName gives an option's name as the message should
// say it: "--rate" for the run, "unit 2: rate" for a unit.
template <typename Name>
bool CheckValues(const SSimOptions& options, Name fnName, std::string& strError)
{
    if (!IsReceiverPort(options.cPcPort))
    {
        strError = fnName("pc-port") + " takes A, B, C, D or U, not \"" +
                   Printable(std::string(1, options.cPcPort)) + "\"";
        return false;
    }
    if (!IsReceiverRate(options.nPcRate))
    {
        strError = fnName("rate") + " takes 4800, 9600, 19200, 38400, 57600 or 115200, not " +
                   std::to_string(options.nPcRate);
        return false;
    }
    const std::pair<const char*, unsigned> counts[] = {{"answer-after", options.nAnswerAfter},
                                                       {"show-after", options.nShowAfter},
                                                       {"version-after", options.nVersionAfter}};
    for (const auto& [pKey, nCount] : counts)
    {
        // Both ends are allowed: 1 and 1000000 pass, 0 and 1000001 fail. Zero is refused because
        // the counts number queries from 1.
        if (nCount < 1 || nCount > kMaxQueryCount)
        {
            strError = fnName(pKey) + " needs a count from 1 to " + std::to_string(kMaxQueryCount) +
                       ", not " + std::to_string(nCount);
            return false;
        }
    }
    // These go out in the version reply and into the report as text.
    const std::pair<const char*, const std::string*> texts[] = {
        {"model", &options.strModel},
        {"device-version", &options.strVersion},
        {"new-version", &options.strNewVersion}};
    for (const auto& [pKey, pText] : texts)
    {
        if (!IsDeviceText(*pText))
        {
            strError =
                fnName(pKey) + " needs printable ASCII text, not \"" + Printable(*pText) + "\"";
            return false;
        }
    }
    const std::pair<const char*, std::uint64_t> times[] = {
        {"gap", options.nGapMs}, {"stay", options.nStayMs}, {"wait", options.nWaitMs}};
    for (const auto& [pKey, nMs] : times)
    {
        // The values are unsigned and 0 is allowed, so the upper bound is the only one to test.
        if (nMs > kMaxUnitMs)
        {
            strError = fnName(pKey) + " needs milliseconds from 0 to " +
                       std::to_string(kMaxUnitMs) + ", not " + std::to_string(nMs);
            return false;
        }
    }
    return true;
}

// The receiver's fields that unit nIndex sets, by key.
std::vector<const char*> ReceiverKeys(const SUnitOptions& unit)
{
    std::vector<const char*> keys;
    // What counts is that the unit sets a field, not its value: dead=false, or a rate equal to the
    // run's, is still listed. The order here decides which key CheckUnits names when several are
    // set.
    const std::pair<const char*, bool> given[] = {{"pc-port", unit.cPcPort.has_value()},
                                                  {"rate", unit.nPcRate.has_value()},
                                                  {"dead", unit.bDead.has_value()},
                                                  {"answer-after", unit.nAnswerAfter.has_value()},
                                                  {"show-after", unit.nShowAfter.has_value()}};
    for (const auto& [pKey, bGiven] : given)
    {
        if (bGiven)
        {
            keys.push_back(pKey);
        }
    }
    return keys;
}

bool CheckUnits(const SSimOptions& options, std::string& strError)
{
    // Tested before planning, since PlanUnits copies the run's options once for each unit.
    if (options.units.size() > kMaxUnits)
    {
        strError = "a unit list holds at most " + std::to_string(kMaxUnits) + " units, not " +
                   std::to_string(options.units.size());
        return false;
    }
    // With an empty list this still holds one plan, but the loop below goes by options.units and
    // so checks nothing.
    const std::vector<SUnitPlan> plans = PlanUnits(options);
    for (std::size_t i = 0; i < options.units.size(); ++i)
    {
        const std::string& strSource = options.units[i].strSource;
        const std::string strUnit = "unit " + std::to_string(i + 1) +
                                    (strSource.empty() ? "" : " (" + strSource + ")") + ": ";
        const std::vector<const char*> keys = ReceiverKeys(options.units[i]);
        if (!plans[i].bBringsReceiver && !keys.empty())
        {
            // Index i counts from 0 and messages from 1, so i is also the number of the unit
            // before: at i = 2 the message is about unit 3 and blames unit 2. The first unit never
            // gets here because it brings its receiver.
            strError = strUnit + keys.front() + " is the receiver's, but the receiver stays on " +
                       "the fixture when unit " + std::to_string(i) +
                       " leaves (removal=device); give that unit removal=receiver or port";
            return false;
        }
        // The run's values have already passed when CheckOptions calls this, so a failure here
        // comes from a field the unit set itself.
        if (!CheckValues(
                plans[i].options, [&strUnit](const char* pKey) { return strUnit + pKey; },
                strError))
        {
            return false;
        }
    }
    return true;
}

} // namespace

bool CheckOptions(const SSimOptions& options, std::string& strError)
{
    const auto fnOption = [](const char* pKey) { return std::string("--") + pKey; };
    if (!CheckValues(options, fnOption, strError))
    {
        return false;
    }
    // Written so that a NaN fails too.
    if (!(options.dCorrupt >= 0.0 && options.dCorrupt <= 1.0))
    {
        strError = "--corrupt needs a share from 0 to 1, not " + ShareText(options.dCorrupt);
        return false;
    }
    // The optional is tested for presence, so a stall after 0 bytes counts as given. Once this
    // test and the next have passed, a duration of 0 can only mean no stall, which leaves just the
    // upper limit to check.
    if (options.nStallAfter && options.nStallForMs == 0)
    {
        strError = "--stall-after needs --stall-for MS, how long the stall lasts";
        return false;
    }
    if (!options.nStallAfter && options.nStallForMs > 0)
    {
        strError = "--stall-for needs --stall-after N, when the stall begins";
        return false;
    }
    if (options.nStallForMs > kMaxStallMs)
    {
        strError = "--stall-for needs milliseconds from 1 to " + std::to_string(kMaxStallMs) +
                   ", not " + std::to_string(options.nStallForMs);
        return false;
    }
    return CheckUnits(options, strError);
}

bool BringsReceiver(const SSimOptions& options, std::size_t nIndex)
{
    if (nIndex == 0)
    {
        return true;
    }
    // The answer lies with the unit before, whose own removal wins over the run's. With the run at
    // device and only unit 0 set to port, unit 1 brings a receiver and unit 2 does not. An index
    // more than one past the list makes at() throw.
    const SUnitOptions& before = options.units.at(nIndex - 1);
    return before.eRemoval.value_or(options.eRemoval) != ERemoval::Device;
}

std::vector<SUnitPlan> PlanUnits(const SSimOptions& options)
{
    SSimOptions run = options;
    // Each plan copies these options, so a list left in would be copied whole for every unit.
    run.units.clear();
    if (options.units.empty())
    {
        // The lone device keeps the plan's defaults: removal is Device and the plan's three times
        // are 0, whatever the run's options say.
        SUnitPlan plan;
        plan.options = run;
        return {plan};
    }
    std::vector<SUnitPlan> plans;
    for (std::size_t i = 0; i < options.units.size(); ++i)
    {
        const SUnitOptions& unit = options.units[i];
        SUnitPlan plan;
        // Every unit starts from the run's values, so nothing set by one unit carries over to the
        // next.
        plan.options = run;
        SSimOptions& o = plan.options;
        o.strModel = unit.strModel.value_or(o.strModel);
        o.strVersion = unit.strVersion.value_or(o.strVersion);
        o.strNewVersion = unit.strNewVersion.value_or(o.strNewVersion);
        o.eAfterUpdate = unit.eAfterUpdate.value_or(o.eAfterUpdate);
        o.bSerialMode = unit.bSerialMode.value_or(o.bSerialMode);
        o.bSilent = unit.bSilent.value_or(o.bSilent);
        o.nVersionAfter = unit.nVersionAfter.value_or(o.nVersionAfter);
        // Both sides are optional, and the result must be able to stay empty when neither sets a
        // limit. A unit can replace the run's limit but not remove it.
        o.nDropAfter = unit.nDropAfter ? unit.nDropAfter : o.nDropAfter;
        // The receiver fields fall back to the run's values, not to those of a receiver left
        // standing. If unit 0 sets rate=19200 and leaves its receiver, unit 1's plan still says
        // the run's 57600, so these fields describe the receiver only where bBringsReceiver is
        // true.
        o.cPcPort = unit.cPcPort.value_or(o.cPcPort);
        o.nPcRate = unit.nPcRate.value_or(o.nPcRate);
        o.bDead = unit.bDead.value_or(o.bDead);
        o.nAnswerAfter = unit.nAnswerAfter.value_or(o.nAnswerAfter);
        o.nShowAfter = unit.nShowAfter.value_or(o.nShowAfter);
        o.nGapMs = unit.nGapMs.value_or(o.nGapMs);
        o.nStayMs = unit.nStayMs.value_or(o.nStayMs);
        o.nWaitMs = unit.nWaitMs.value_or(o.nWaitMs);
        plan.bBringsReceiver = BringsReceiver(options, i);
        plan.eRemoval = unit.eRemoval.value_or(options.eRemoval);
        // The run's gap does not delay the first unit. With a run gap of 5000 and no unit setting
        // its own, the plans get 0, 5000, 5000, while options.nGapMs is 5000 in all three.
        plan.nGapMs = i == 0 ? unit.nGapMs.value_or(0) : o.nGapMs;
        plan.nStayMs = o.nStayMs;
        plan.nWaitMs = o.nWaitMs;
        plans.push_back(std::move(plan));
    }
    return plans;
}

namespace
{

// A list declared from braces keeps its array alive as long as itself, here for the whole program.
// Passing a table by value copies no entries.
template <typename E>
using NameTable = std::initializer_list<std::pair<E, const char*>>;

const NameTable<EAfterUpdate> kAfterUpdateNames = {{EAfterUpdate::Announce, "announce"},
                                                   {EAfterUpdate::Silent, "silent"},
                                                   {EAfterUpdate::Old, "old"}};
const NameTable<ERemoval> kRemovalNames = {
    {ERemoval::Device, "device"}, {ERemoval::Receiver, "receiver"}, {ERemoval::Port, "port"}};

template <typename E>
const char* NameIn(NameTable<E> names, E eValue)
{
    for (const auto& [eName, pName] : names)
    {
        if (eName == eValue)
        {
            return pName;
        }
    }
    // A value outside the table gets the first entry's name, so the result is never null, but the
    // table must not be empty and its first entry matters.
    return names.begin()->second;
}

template <typename E>
std::optional<E> ValueIn(NameTable<E> names, std::string_view strName)
{
    for (const auto& [eValue, pName] : names)
    {
        // Compares whole text, case included: "port" matches, "Port" and "por" give nullopt.
        if (strName == pName)
        {
            return eValue;
        }
    }
    return std::nullopt;
}

} // namespace

const char* AfterUpdateName(EAfterUpdate eMode)
{
    return NameIn(kAfterUpdateNames, eMode);
}

std::optional<EAfterUpdate> AfterUpdateFromName(std::string_view strName)
{
    return ValueIn(kAfterUpdateNames, strName);
}

const char* RemovalName(ERemoval eRemoval)
{
    return NameIn(kRemovalNames, eRemoval);
}

std::optional<ERemoval> RemovalFromName(std::string_view strName)
{
    return ValueIn(kRemovalNames, strName);
}

} // namespace tsim
