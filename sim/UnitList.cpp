/*
 * Turns the text of a unit list into option records in three passes: the text is cut into units at
 * line ends and semicolons, each unit into items, and each item is looked up in one table of keys.
 * The table pairs a key with either a setter for its value or a switch field, and it also supplies
 * the wording of error messages and help. Parsing stops at the first mistake. Fields that no item
 * names stay unset.
 */
#include "UnitList.h"

#include "Decimal.h"
#include "Printable.h"

#include <functional>
#include <limits>
#include <map>

namespace tsim
{

namespace
{

// Sets one field of a unit from an item's value; false when the value has the wrong form.
using Setter = std::function<bool(SUnitOptions& unit, const std::string& strValue)>;

// Builds a setter bound to one integer field. The field type's own maximum goes to ParseDecimal as
// the limit, because the cast that follows would otherwise narrow a larger number silently.
template <typename T>
Setter Whole(std::optional<T> SUnitOptions::*pField)
{
    return [pField](SUnitOptions& unit, const std::string& strValue) {
        const std::optional<std::uint64_t> nValue =
            ParseDecimal(strValue, std::numeric_limits<T>::max());
        if (nValue)
        {
            unit.*pField = static_cast<T>(*nValue);
        }
        return nValue.has_value();
    };
}

// Takes the value as it stands, even an empty one, so "model=" sets an empty string rather than
// leaving the field unset.
Setter Text(std::optional<std::string> SUnitOptions::*pField)
{
    return [pField](SUnitOptions& unit, const std::string& strValue) {
        unit.*pField = strValue;
        return true;
    };
}

Setter Letter(std::optional<char> SUnitOptions::*pField)
{
    return [pField](SUnitOptions& unit, const std::string& strValue) {
        if (strValue.size() != 1)
        {
            return false;
        }
        unit.*pField = strValue[0];
        return true;
    };
}

// The caller supplies the name lookup, so one template serves each enumeration. A name the lookup
// does not know leaves the field untouched.
template <typename E>
Setter Named(std::optional<E> SUnitOptions::*pField,
             std::optional<E> (*fnFromName)(std::string_view))
{
    return [pField, fnFromName](SUnitOptions& unit, const std::string& strValue) {
        const std::optional<E> eValue = fnFromName(strValue);
        if (eValue)
        {
            unit.*pField = *eValue;
        }
        return eValue.has_value();
    };
}

// Exactly one of fnSet and pSwitch is set in each row of the table; ParseItem tests pSwitch first
// and calls fnSet only when it is null.
struct SKey
{
    Setter fnSet;      // null for a switch
    const char* pForm; // what the value looks like, for messages and help
    std::optional<bool> SUnitOptions::*pSwitch = nullptr;
};

// A new key needs only a row here to be parsed, reported and listed in the help.
const std::map<std::string, SKey>& Keys()
{
    static const std::map<std::string, SKey> keys = {
        {"model", {Text(&SUnitOptions::strModel), "WORD"}},
        {"device-version", {Text(&SUnitOptions::strVersion), "V"}},
        {"new-version", {Text(&SUnitOptions::strNewVersion), "V"}},
        {"after-update",
         {Named(&SUnitOptions::eAfterUpdate, &AfterUpdateFromName), "announce|silent|old"}},
        {"serial-mode", {nullptr, "", &SUnitOptions::bSerialMode}},
        {"silent", {nullptr, "", &SUnitOptions::bSilent}},
        {"version-after", {Whole(&SUnitOptions::nVersionAfter), "N"}},
        {"drop-after", {Whole(&SUnitOptions::nDropAfter), "N"}},
        {"pc-port", {Letter(&SUnitOptions::cPcPort), "P"}},
        {"rate", {Whole(&SUnitOptions::nPcRate), "R"}},
        {"dead", {nullptr, "", &SUnitOptions::bDead}},
        {"answer-after", {Whole(&SUnitOptions::nAnswerAfter), "N"}},
        {"show-after", {Whole(&SUnitOptions::nShowAfter), "N"}},
        {"removal", {Named(&SUnitOptions::eRemoval, &RemovalFromName), "device|receiver|port"}},
        {"gap", {Whole(&SUnitOptions::nGapMs), "MS"}},
        {"stay", {Whole(&SUnitOptions::nStayMs), "MS"}},
        {"wait", {Whole(&SUnitOptions::nWaitMs), "MS"}},
    };
    return keys;
}

bool IsItemSeparator(char c)
{
    return c == ',' || c == ' ' || c == '\t';
}

struct SUnitText
{
    std::string strText;
    unsigned nLine = 1; // where it begins
};

// The units of the text, comments taken out: each the text between two separators.
std::vector<SUnitText> SplitUnits(std::string_view strText)
{
    // There is one entry from the start, so units.back() is valid before the first separator.
    // Blank entries are kept here and skipped by ParseUnitList.
    std::vector<SUnitText> units(1);
    unsigned nLine = 1;
    bool bComment = false;
    for (std::size_t i = 0; i < strText.size(); ++i)
    {
        const char c = strText[i];
        // A "\r\n" pair counts as one line end, taken at the '\n'; a '\r' on its own also ends a
        // line. Counting both characters of a pair would put the line numbers in messages out.
        const bool bLineEnd =
            c == '\n' || (c == '\r' && (i + 1 == strText.size() || strText[i + 1] != '\n'));
        if (bLineEnd)
        {
            ++nLine;
            bComment = false;
            units.push_back(SUnitText{"", nLine});
        }
        else if (c == '\r' || bComment)
        {
        }
        else if (c == '#')
        {
            bComment = true;
        }
        else if (c == ';')
        {
            units.push_back(SUnitText{"", nLine});
        }
        else
        {
            units.back().strText.push_back(c);
        }
    }
    return units;
}

std::vector<std::string> SplitItems(const std::string& strUnit)
{
    std::vector<std::string> items;
    std::string strItem;
    // The added comma flushes the last item. Runs of separators yield no empty items: "a=1,, b"
    // gives "a=1" and "b".
    for (const char c : strUnit + ",")
    {
        if (!IsItemSeparator(c))
        {
            strItem.push_back(c);
        }
        else if (!strItem.empty())
        {
            items.push_back(strItem);
            strItem.clear();
        }
    }
    return items;
}

bool ParseItem(const std::string& strItem, SUnitOptions& unit, std::map<std::string, bool>& seen,
               std::string& strError)
{
    const std::size_t nEquals = strItem.find('=');
    // Without '=' the position is npos and the whole item becomes the key. Only the first '='
    // splits, so a value may contain more of them.
    const std::string strKey = strItem.substr(0, nEquals);
    const auto it = Keys().find(strKey);
    if (it == Keys().end())
    {
        strError = "unknown key \"" + Printable(strKey) + "\" (one of: " + UnitKeysText() + ")";
        return false;
    }
    // The lookup inserts false for a key not met before. The map is new for each unit, so a key
    // may recur in another unit but not within one.
    if (seen[strKey])
    {
        strError = strKey + " given twice";
        return false;
    }
    seen[strKey] = true;
    const SKey& key = it->second;
    if (key.pSwitch != nullptr)
    {
        if (nEquals != std::string::npos)
        {
            strError = strKey + " takes no value";
            return false;
        }
        unit.*key.pSwitch = true;
        return true;
    }
    // The position is tested first: with npos, adding 1 would wrap to 0 and pass the whole item as
    // the value.
    if (nEquals == std::string::npos || !key.fnSet(unit, strItem.substr(nEquals + 1)))
    {
        strError =
            strKey + " takes " + strKey + "=" + key.pForm + ", not \"" + Printable(strItem) + "\"";
        return false;
    }
    return true;
}

} // namespace

bool ParseUnitList(std::string_view strText, const std::string& strFile,
                   std::vector<SUnitOptions>& units, std::string& strError)
{
    units.clear();
    for (const SUnitText& text : SplitUnits(strText))
    {
        const std::vector<std::string> items = SplitItems(text.strText);
        if (items.empty())
        {
            continue; // a blank line, a comment, or ';' at the end
        }
        SUnitOptions unit;
        if (!strFile.empty())
        {
            unit.strSource = strFile + " line " + std::to_string(text.nLine);
        }
        // Numbers count only units that have items, so the "rate=9600" of a text whose second
        // entry is blank is unit 2, not 3.
        const std::string strWhere =
            "unit " + std::to_string(units.size() + 1) +
            (unit.strSource.empty() ? std::string() : " (" + unit.strSource + ")") + ": ";
        std::map<std::string, bool> seen;
        // A "-" is special only as the sole item, and leaves every option unset. Beside other
        // items it goes to ParseItem and fails as an unknown key.
        const bool bDefault = items.size() == 1 && items[0] == "-";
        for (std::size_t i = 0; i < items.size() && !bDefault; ++i)
        {
            if (!ParseItem(items[i], unit, seen, strError))
            {
                strError = strWhere + strError;
                // The units parsed before the mistake remain in the output, so callers must go by
                // the result and not by whether the list is empty.
                return false;
            }
        }
        units.push_back(unit);
    }
    if (units.empty())
    {
        strError = "the unit list names no unit (\"-\" is a unit as the run's options say)";
        return false;
    }
    return true;
}

std::string UnitKeysText()
{
    std::string strText;
    // The map's order makes the list alphabetical. Switches appear bare, other keys with their
    // form, as in "gap=MS".
    for (const auto& [strKey, key] : Keys())
    {
        strText += (strText.empty() ? "" : ", ") + strKey +
                   (key.pSwitch != nullptr ? "" : std::string("=") + key.pForm);
    }
    return strText;
}

} // namespace tsim
