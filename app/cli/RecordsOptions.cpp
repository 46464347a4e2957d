#include "RecordsOptions.h"

#include "IsoTime.h"
#include "RecordSourceFactory.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace
{
bool IsOption(const std::string& strArg, const char* pszName)
{
    return strArg == pszName || strArg.starts_with(std::string(pszName) + "=");
}

// "COM7" in any case, given back as COM7; false for anything else.
bool ComName(std::string& strPort)
{
    if (strPort.size() < 4 || strPort.size() > 13)
    {
        return false;
    }
    std::string strUpper = strPort;
    std::transform(strUpper.begin(), strUpper.end(), strUpper.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    if (!strUpper.starts_with("COM") ||
        !std::all_of(strUpper.begin() + 3, strUpper.end(),
                     [](unsigned char ch) { return std::isdigit(ch) != 0; }) ||
        strUpper[3] == '0')
    {
        return false;
    }
    strPort = strUpper;
    return true;
}

constexpr const char* kTimeForms =
    "a date (2027-01-04) or a date and time in UTC (2027-01-04T22:00, 2027-01-04 22:00:30, "
    "with an offset: 2027-01-04T23:00+01:00)";
} // namespace

bool AsksForRecords(const std::vector<std::string>& args)
{
    return std::any_of(args.begin(), args.end(), [](const std::string& strArg) {
        return IsOption(strArg, "--records") || IsOption(strArg, "--import");
    });
}

ERecordsParse ParseRecordsOptions(const std::vector<std::string>& args, SRecordsOptions& options,
                                  std::string& strText)
{
    CLI::App app{"", "tarvold-cli"};
    app.set_help_flag("--help,-h");
    std::string strSince;
    std::string strUntil;
    app.add_option("--records", options.strSource);
    app.add_option("--import", options.strImport);
    app.add_option("--export", options.strExport);
    app.add_option("--log", options.strTarget);
    app.add_option("--since", strSince);
    app.add_option("--until", strUntil);
    app.add_option("--station", options.filter.strStation);
    app.add_option("--port", options.filter.strPort);
    app.add_flag("--json", options.bJson);
    try
    {
        app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
    }
    catch (const CLI::CallForHelp&)
    {
        return ERecordsParse::Help;
    }
    catch (const CLI::ParseError& error)
    {
        strText = std::string(error.what()) +
                  " (with --records and --import: --since, --until, --station, --port, --json, "
                  "--export, --log)";
        return ERecordsParse::UsageError;
    }
    const auto usage = [&strText](std::string strWhy) {
        strText = std::move(strWhy);
        return ERecordsParse::UsageError;
    };
    const bool bImport = app.count("--import") > 0;
    if (bImport == (app.count("--records") > 0))
    {
        return usage("give either --records SOURCE (to read a record) or --import FILE (to put "
                     "a file record into a database), not both");
    }
    ERecordFormat format{};
    if (bImport)
    {
        if (!options.strExport.empty())
        {
            return usage("--export belongs to --records: read the record with --records, and "
                         "write the entries selected with --export");
        }
        if (!LineFormatOf(options.strImport, format))
        {
            return usage("--import " + options.strImport +
                         ": a file record is imported, FILE.jsonl or FILE.csv");
        }
        if (app.count("--log") > 0 && options.strTarget.empty())
        {
            return usage("--log needs the record to put the entries into (without --log: the "
                         "default database)");
        }
    }
    else if (!options.strTarget.empty())
    {
        return usage("--log belongs to --import (the record it puts entries into); --records "
                     "reads the record it names");
    }
    if (!options.strExport.empty())
    {
        std::error_code error;
        if (!LineFormatOf(options.strExport, format))
        {
            return usage("--export " + options.strExport +
                         ": the entries are written as FILE.jsonl or FILE.csv");
        }
        if (std::filesystem::exists(options.strExport, error))
        {
            return usage("--export " + options.strExport +
                         " exists: the entries are written to a new file");
        }
    }
    bool bDateOnly = false;
    if (!strSince.empty())
    {
        options.filter.since = ParseGivenTime(strSince, bDateOnly);
        if (!options.filter.since)
        {
            return usage("--since " + strSince + ": give " + kTimeForms);
        }
    }
    if (!strUntil.empty())
    {
        options.filter.until = ParseGivenTime(strUntil, bDateOnly);
        if (!options.filter.until)
        {
            return usage("--until " + strUntil + ": give " + kTimeForms);
        }
        // A day given as the end takes that whole day in.
        if (bDateOnly)
        {
            *options.filter.until += std::chrono::days(1);
        }
    }
    if (options.filter.since && options.filter.until &&
        *options.filter.until <= *options.filter.since)
    {
        return usage("--until " + strUntil + " is not after --since " + strSince +
                     ": no entry could be selected");
    }
    if (app.count("--station") > 0 && options.filter.strStation.empty())
    {
        return usage("--station needs the bench's name");
    }
    if (app.count("--port") > 0 && !ComName(options.filter.strPort))
    {
        return usage("--port " + options.filter.strPort +
                     ": the record names ports by their COM name, e.g. --port COM7");
    }
    return ERecordsParse::Run;
}
