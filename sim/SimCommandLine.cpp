/*
 * Turns the program's arguments into an SProgramOptions, or into one line saying why they are
 * refused. DescribeOptions binds each option to its field through a small reader function, and
 * both ParseCommandLine and UsageText go through it, so the help lists the options that parsing
 * takes. After parsing, ParseCommandLine checks what no single reader can see: switches given a
 * value, unknown words, options that need each other, and the unit list. Only then does it fall
 * back on the environment for the ports folder. The bound handlers hold references into the
 * options struct, which must therefore outlive the parser object.
 */
#include "SimCommandLine.h"

#include "Decimal.h"
#include "PortsLink.h"
#include "UnitList.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <system_error>

namespace tsim
{

namespace
{

const char* const kDescription =
    "A simulated satellite-navigation receiver with a device on its port C, served on a\n"
    "pseudo-terminal. Prints the terminal's path, then one line per command, state change\n"
    "and loader verdict. Runs until SIGINT/SIGTERM (or, with --once, one update).\n";

// Footer looks for the %KEYS% mark in this text, so it has to stay in. The exit codes listed at
// the end repeat the kExit constants of the header, and a change to one needs the same change to
// the other.
const char* const kFooter =
    "After a good image the device restarts: with --after-update announce it runs --new-version\n"
    "and says so; silent: it never says anything again; old: the update did not take, it runs\n"
    "and announces its old --device-version.\n"
    "\n"
    "A unit list (--units, --units-file) puts units on the fixture one after the other: units\n"
    "separated by ';' or line ends, items by ',' or blanks, '#' comments, \"-\" a unit as the\n"
    "options say. Each unit's keys (the options of the same name are every unit's defaults):\n"
    "  %KEYS%\n"
    "For example: --units \"device-version=1.6.0; model=OTHER_N2K; drop-after=20000\"\n"
    "A unit is taken off --stay ms after its loader's verdict, or --wait ms after the tool first\n"
    "asked its device when it was not loaded; --removal says what goes with it: device (port C\n"
    "is empty), receiver (the line is silent) or port (the terminal hangs up and COM<N> goes).\n"
    "The next unit comes --gap ms later.\n"
    "\n"
    "Exit codes: 0 stopped by a signal, or with --once a good image; 1 failure (terminal,\n"
    "port link, report); 2 usage; with --once: 3 the loader found the image bad,\n"
    "4 the session ended without an image; with --once and a unit list: 0 every unit came\n"
    "and went (the report gives each one's verdict), 5 stopped before that.";

// The footer with the unit keys filled in.
std::string Footer()
{
    // Works on a copy of the text. The keys are wrapped before they are put in, since their length
    // is known only at run time.
    std::string strFooter = kFooter;
    const std::string strMark = "%KEYS%";
    std::string strKeys = UnitKeysText();
    // Broken over lines as the rest of the text is.
    for (std::size_t nAt = 0, nColumn = 2; nAt < strKeys.size(); ++nAt, ++nColumn)
    {
        // Breaks at the first blank past column 80, so a line can run a little over and no key is
        // split. The two blanks inserted as indent are visited next, at a low column, and cannot
        // cause another break.
        if (strKeys[nAt] == ' ' && nColumn > 80)
        {
            strKeys[nAt] = '\n';
            strKeys.insert(nAt + 1, "  ");
            nColumn = 1;
        }
    }
    // Without the mark, find would give npos and replace would throw std::out_of_range.
    return strFooter.replace(strFooter.find(strMark), strMark.size(), strKeys);
}

// Turns an option's text into a value, or gives nullopt to refuse it. A reader gives no reason of
// its own; the wording of the error comes from AddRead.
template <typename T>
using Reader = std::function<std::optional<T>(const std::string& strValue)>;

// An option whose text fnRead turns into its field. Text that fnRead refuses is a usage error
// naming the option, what it takes (strTakes) and what it was given. Read by this program
// rather than by the parser, which would take "010" as octal and "0x10" as hex. The readers
// check only the form of the text; what a value may be is CheckOptions' to say, for the command
// line and the in-process simulator alike.
template <typename T>
CLI::Option* AddRead(CLI::App& app, const std::string& strName, const std::string& strTypeName,
                     T& field, Reader<T> fnRead, const std::string& strTakes,
                     const std::string& strHelp)
{
    // The handler runs during parsing, long after this function has returned. It therefore copies
    // the reader and the texts and refers only to the field, which belongs to the caller's
    // options.
    return app
        .add_option_function<std::string>(
            strName,
            [strName, &field, fnRead, strTakes](const std::string& strValue) {
                std::optional<T> value = fnRead(strValue);
                if (!value)
                {
                    // ValidationError is a kind of ParseError, so ParseCommandLine catches it and
                    // passes this text on as strError. For example, "--stall-for x" gives:
                    // --stall-for needs milliseconds from 1 to the limit, not "x". The field keeps
                    // its default.
                    throw CLI::ValidationError(strName + " " + strTakes + ", not \"" + strValue +
                                               "\"");
                }
                field = std::move(*value);
            },
            strHelp)
        ->type_name(strTypeName);
}

// A whole number from nMin to nMax, as the field's type.
template <typename T>
Reader<T> Whole(std::uint64_t nMin, std::uint64_t nMax)
{
    // The upper bound goes to ParseDecimal and the lower one is tested here: with nMin 1, the text
    // "0" is read and then refused. nMax must fit in T, or the cast would change the number.
    return [nMin, nMax](const std::string& strValue) -> std::optional<T> {
        const std::optional<std::uint64_t> nValue = ParseDecimal(strValue, nMax);
        if (!nValue || *nValue < nMin)
        {
            return std::nullopt;
        }
        return static_cast<T>(*nValue);
    };
}

// fnRead for a field that stays unset until its option is given.
template <typename T>
Reader<std::optional<T>> Given(Reader<T> fnRead)
{
    // Two layers of optional: the outer one says whether the text was accepted, the inner one is
    // the field's own set or unset state.
    return [fnRead](const std::string& strValue) -> std::optional<std::optional<T>> {
        std::optional<T> value = fnRead(strValue);
        // Needed because returning an empty value directly would wrap it as an accepted reading.
        // Bad text would then leave the option unset without any error.
        if (!value)
        {
            return std::nullopt;
        }
        return value;
    };
}

// Any whole number the field's type holds.
template <typename T>
Reader<T> Number()
{
    // Zero passes here too, even for options whose help asks for a count from 1, because this
    // bound is only what the type can hold.
    return Whole<T>(0, std::numeric_limits<T>::max());
}

std::optional<char> ReadLetter(const std::string& strValue)
{
    // Takes any single character, not just the port letters; an empty value or "AB" is refused.
    return strValue.size() == 1 ? std::optional<char>(strValue[0]) : std::nullopt;
}

// Uses from_chars, which ignores the locale, so the decimal sign is a point everywhere.
std::optional<double> ReadShare(const std::string& strValue)
{
    const char* const pEnd = strValue.data() + strValue.size();
    double dValue = 0.0;
    const std::from_chars_result result = std::from_chars(strValue.data(), pEnd, dValue);
    // The whole text must be used up: "0.5" passes, while "0.5x" stops before the x and is
    // refused. "2" passes, as the range is not tested here.
    if (result.ec != std::errc{} || result.ptr != pEnd)
    {
        return std::nullopt;
    }
    return dValue;
}

// Accepts every text, the empty one included, so this reader cannot cause a usage error.
std::optional<std::string> ReadText(const std::string& strValue)
{
    return strValue;
}

// ParseCommandLine and ReadUnits work with these fields on the understanding that empty means not
// given, so "--ports=" must fail here rather than look like an absent option.
std::optional<std::string> ReadNonEmpty(const std::string& strValue)
{
    return strValue.empty() ? std::nullopt : std::optional<std::string>(strValue);
}

// Every option, bound to its field of options.
void DescribeOptions(CLI::App& app, SProgramOptions& options)
{
    SSimOptions& sim = options.sim;
    app.description(kDescription);
    app.footer(Footer());
    app.get_formatter()->column_width(24);
    // As given last, like any command line that is built up by a script.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Unknown words are reported by ParseCommandLine, in its own words.
    app.allow_extras();

    // Option defaults apply to the options added after this call, so an option's heading in the
    // help depends on where it is added. A new option belongs below the group line it should
    // appear under.
    app.option_defaults()->group("Port");
    AddRead<std::string>(app, "--ports", "DIR", options.strPortsDir, ReadNonEmpty, "needs a folder",
                         "create DIR/COM<N> linking to the terminal (removed on exit)");
    // Wrapped in Given so that an absent --com stays unset; ParseCommandLine tests for that when
    // it pairs the number with a folder.
    AddRead<std::optional<int>>(app, "--com", "N", options.nCom,
                                Given(Whole<int>(1, kMaxComNumber)),
                                "needs a port number from 1 to " + std::to_string(kMaxComNumber),
                                "the N of COM<N>; without --ports, DIR is $TARVOLD_PORTS");

    app.option_defaults()->group("Receiver");
    AddRead<char>(app, "--pc-port", "P", sim.cPcPort, ReadLetter, "takes A, B, C, D or U",
                  "receiver port the PC is on: A, B, C, D or U (default A)");
    AddRead<unsigned>(app, "--rate", "R", sim.nPcRate, Number<unsigned>(),
                      "takes 4800, 9600, 19200, 38400, 57600 or 115200",
                      "that port's rate: 4800 9600 19200 38400 57600 115200 (default 57600)");

    app.option_defaults()->group("Device on port C");
    const std::string strText = "needs printable ASCII text";
    AddRead<std::string>(app, "--model", "WORD", sim.strModel, ReadText, strText,
                         "model word of its version reply (default TOLVAN_N2K)");
    AddRead<std::string>(app, "--device-version", "V", sim.strVersion, ReadText, strText,
                         "firmware before the update (default 1.6.1)");
    AddRead<std::string>(app, "--new-version", "V", sim.strNewVersion, ReadText, strText,
                         "firmware after a good image (default 1.6.2)");
    // The lambda adapts the name lookup to the reader's signature; a name it does not know comes
    // back empty and becomes a usage error with the text below.
    AddRead<EAfterUpdate>(
        app, "--after-update", "MODE", sim.eAfterUpdate,
        [](const std::string& strValue) { return AfterUpdateFromName(strValue); },
        "takes announce, silent or old",
        "after a good image: announce (default), silent or old (see below)");
    app.add_flag("--serial-mode", sim.bSerialMode, "starts in serial mode instead of N2K mode");
    app.add_flag("--silent", sim.bSilent, "answers nothing before its loader");

    app.option_defaults()->group("Faults");
    const std::string strCount = "needs a count from 1 to " + std::to_string(kMaxQueryCount);
    AddRead<unsigned>(app, "--answer-after", "N", sim.nAnswerAfter, Number<unsigned>(), strCount,
                      "answer \"$JI\" only from the N-th understood one on");
    AddRead<unsigned>(app, "--show-after", "N", sim.nShowAfter, Number<unsigned>(), strCount,
                      "answer \"$JSHOW\" only from the N-th understood one on");
    AddRead<unsigned>(app, "--version-after", "N", sim.nVersionAfter, Number<unsigned>(), strCount,
                      "the device answers \"$JVERSION\" only from the N-th on");
    app.add_flag("--dead", sim.bDead, "the receiver never acts nor answers");
    app.add_flag("--noise", sim.bNoise, "junk bytes between the receiver's sentences");
    AddRead<double>(app, "--corrupt", "P", sim.dCorrupt, ReadShare, "needs a share from 0 to 1",
                    "share P (0..1) of replies with a wrong checksum");
    AddRead<std::uint64_t>(app, "--seed", "S", sim.nSeed, Number<std::uint64_t>(),
                           "needs a whole number", "seed of all randomness (default 1)");
    // Unset and 0 are different here: without the option there is no byte count at all, while
    // "--drop-after 0" sets one of zero.
    AddRead<std::optional<std::uint64_t>>(app, "--drop-after", "N", sim.nDropAfter,
                                          Given(Number<std::uint64_t>()), "needs a byte count",
                                          "pull the cable after N pass-through bytes");
    AddRead<std::optional<std::uint64_t>>(
        app, "--stall-after", "N", sim.nStallAfter, Given(Number<std::uint64_t>()),
        "needs a byte count", "once N pass-through bytes have reached the device, stop reading");
    AddRead<unsigned>(app, "--stall-for", "MS", sim.nStallForMs, Number<unsigned>(),
                      "needs milliseconds from 1 to " + std::to_string(kMaxStallMs),
                      "... for MS ms (the PC's writes block), then read on; both or neither");
    app.add_flag("--line-speed", sim.bLineSpeed,
                 "read the PC's bytes no faster than its baud rate delivers");

    app.option_defaults()->group("Units (a production bench)");
    // Bound without a reader, since the text is only stored at this point. ReadUnits parses it
    // later, once it is known whether a file was given as well.
    app.add_option("--units", options.strUnits, "the units that come and go (see below)")
        ->type_name("LIST");
    AddRead<std::string>(app, "--units-file", "FILE", options.strUnitsFile, ReadNonEmpty,
                         "needs a file name", "the same, from FILE");
    AddRead<ERemoval>(
        app, "--removal", "MODE", sim.eRemoval,
        [](const std::string& strValue) { return RemovalFromName(strValue); },
        "takes device, receiver or port",
        "what leaves with a unit: device (default), receiver or port");
    const std::string strMs = "needs milliseconds from 0 to " + std::to_string(kMaxUnitMs);
    AddRead<std::uint64_t>(app, "--gap", "MS", sim.nGapMs, Number<std::uint64_t>(), strMs,
                           "the fixture empty between units and after the last (default 5000)");
    AddRead<std::uint64_t>(app, "--stay", "MS", sim.nStayMs, Number<std::uint64_t>(), strMs,
                           "a unit stays after its loader's verdict (default 5000)");
    AddRead<std::uint64_t>(app, "--wait", "MS", sim.nWaitMs, Number<std::uint64_t>(), strMs,
                           "an unloaded unit stays after its device was asked (default 10000)");

    app.option_defaults()->group("Run");
    AddRead<std::string>(app, "--report", "FILE", options.strReportFile, ReadNonEmpty,
                         "needs a file name", "write a JSON account of the run to FILE at the end");
    app.add_flag("--once", options.bOnce,
                 "end after one update, or after the last unit of a unit list (see exit codes)");
    // Help comes first whatever else is wrong, so it is handled as soon as it is seen.
    app.set_help_flag();
    // The call above removes the parser's own help flag, which frees both names for this one. The
    // handlers of ordinary options wait until all words have been read, but this one throws as
    // soon as its word is met, so "--com 0 --help" still gives the help.
    app.add_flag_callback(
           "-h,--help", [] { throw CLI::CallForHelp(); }, "this text")
        ->trigger_on_parse();
    app.add_flag_callback(
           "--version", [] { throw CLI::CallForVersion(); },
           "the program's version and the firmware of the edition it was built with")
        ->trigger_on_parse();
}

// The first switch given as "--name=VALUE". The parser would take "--once=no" as "not once"
// and "--once=maybe" as a failed conversion; a switch here is only ever switched on.
std::optional<std::string> SwitchWithAValue(const CLI::App& app,
                                            const std::vector<std::string>& args)
{
    // Goes through the words as they were given, because the parser's results no longer show how a
    // switch was written.
    for (const std::string& strArg : args)
    {
        // Splits at the first "=", so a value may itself contain that sign, as in
        // "--units=model=X".
        const std::size_t nEquals = strArg.find('=');
        if (strArg.compare(0, 2, "--") != 0 || nEquals == std::string::npos)
        {
            continue;
        }
        const CLI::Option* pOption = app.get_option_no_throw(strArg.substr(0, nEquals));
        // A switch expects no values, so its maximum is 0: "--once=no" returns "--once", while
        // "--rate=4800" is passed over. An unknown name finds no option and is left for the
        // unknown-word check.
        if (pOption != nullptr && pOption->get_expected_max() == 0)
        {
            return strArg.substr(0, nEquals);
        }
    }
    return std::nullopt;
}

} // namespace

std::string VersionText()
{
    // Build constants of the edition, given by the build, not read from the tool's code.
    return std::string("tarvold-sim ") + TARVOLD_SIM_TOOL_VERSION +
           " (simulated receiver and device for " + TARVOLD_SIM_PRODUCT_NAME + " firmware " +
           TARVOLD_SIM_FIRMWARE_VERSION + ")\n";
}

std::string UsageText()
{
    // The parser and the options exist only to render the text. Nothing is parsed, and both are
    // gone on return.
    CLI::App app("", "tarvold-sim");
    SProgramOptions options;
    DescribeOptions(app, options);
    return app.help();
}

// The unit list of --units or --units-file into options.sim.units.
bool ReadUnits(const CLI::App& app, SProgramOptions& options, std::string& strError)
{
    // Counts how often the option was given rather than looking at its text, so an empty "--units"
    // still counts as a list. This works only after the parser has run.
    const bool bList = app.count("--units") > 0;
    const bool bFile = app.count("--units-file") > 0;
    if (bList && bFile)
    {
        strError = "--units and --units-file both give the unit list; give one";
        return false;
    }
    if (!bList && !bFile)
    {
        // These options have defaults, so their values cannot show whether the user gave them; the
        // count can. With several given, the first in this order is named, whatever their order on
        // the command line.
        for (const char* pOption : {"--removal", "--gap", "--stay", "--wait"})
        {
            if (app.count(pOption) > 0)
            {
                strError = std::string(pOption) +
                           " belongs to a unit list: give --units or --units-file too";
                return false;
            }
        }
        return true;
    }
    std::string strText = options.strUnits;
    if (bFile)
    {
        std::ifstream file(options.strUnitsFile, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        // A file that cannot be opened leaves its stream failed. An empty file does not: inserting
        // nothing marks only the text stream, so it goes on to ParseUnitList as empty text.
        if (!file)
        {
            strError =
                "--units-file: cannot read " + options.strUnitsFile + ": " + std::strerror(errno);
            return false;
        }
        strText = text.str();
    }
    // With --units the file name passed here is empty. The prefix added on failure tells the user
    // which of the two sources the message is about.
    if (!ParseUnitList(strText, options.strUnitsFile, options.sim.units, strError))
    {
        strError = (bFile ? "--units-file " + options.strUnitsFile : std::string("--units")) +
                   ": " + strError;
        return false;
    }
    return true;
}

EParseResult ParseCommandLine(const std::vector<std::string>& args, const char* pPortsEnv,
                              SProgramOptions& options, std::string& strError)
{
    // Starts from the defaults, so a struct that was used before carries nothing over. On any
    // result other than Run the fields may be only partly filled.
    options = SProgramOptions{};
    CLI::App app("", "tarvold-sim");
    DescribeOptions(app, options);
    // The parser takes its words from the back of the vector, so they are handed over in reverse:
    // "--com 3" becomes {"3", "--com"}.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try
    {
        app.parse(reversed);
    }
    catch (const CLI::CallForHelp&)
    {
        // Help and version requests derive from ParseError too, so their handlers must come before
        // the general one, or both would be reported as errors.
        return EParseResult::Help;
    }
    catch (const CLI::CallForVersion&)
    {
        return EParseResult::Version;
    }
    catch (const CLI::ParseError& error)
    {
        // A switch with a value may be what made the parser fail, as with "--once=maybe". Its
        // message is preferred over the parser's, even when another option is wrong as well.
        const std::optional<std::string> strSwitch = SwitchWithAValue(app, args);
        strError = strSwitch ? *strSwitch + " takes no value" : error.what();
        return EParseResult::Error;
    }
    // The same test after a successful parse: "--once=no" converts without trouble and would
    // otherwise quietly leave the switch off.
    if (const std::optional<std::string> strSwitch = SwitchWithAValue(app, args))
    {
        strError = *strSwitch + " takes no value";
        return EParseResult::Error;
    }
    // Holds the words that matched no option, stray words without dashes included. Only the first
    // is named.
    const std::vector<std::string> unknown = app.remaining();
    if (!unknown.empty())
    {
        strError = "unknown option \"" + unknown.front() + "\"";
        return EParseResult::Error;
    }
    // Has to come before the fallback below, which fills in the folder. The opposite case, a
    // number without a folder, is not yet an error here, as the environment may supply one.
    if (!options.strPortsDir.empty() && !options.nCom)
    {
        strError = "--ports needs --com N to name the port";
        return EParseResult::Error;
    }
    // The order matters: ReadUnits puts the units into options.sim, so CheckOptions sees them
    // together with the other settings. If ReadUnits fails, CheckOptions is not run and cannot
    // replace the message.
    if (!ReadUnits(app, options, strError) || !CheckOptions(options.sim, strError))
    {
        return EParseResult::Error;
    }
    // The environment counts only when --com is given alone: an explicit --ports wins, and without
    // --com the variable is ignored. A variable set to an empty text is treated as not set.
    if (options.nCom && options.strPortsDir.empty())
    {
        if (pPortsEnv == nullptr || *pPortsEnv == '\0')
        {
            strError = "--com needs --ports DIR (or TARVOLD_PORTS set)";
            return EParseResult::Error;
        }
        options.strPortsDir = pPortsEnv;
    }
    return EParseResult::Run;
}

} // namespace tsim
