// tarvold-cli: the dialog's load, from a terminal, for scripts and production benches.

#include "CliOptions.h"
#include "CliPlatform.h"
#include "CliRunner.h"
#include "ConsoleReporter.h"
#include "ProcessSettings.h"
#include "RecordsCommand.h"
#include "RunSlot.h"
#include "StationConsole.h"
#include "StationRunner.h"
#include "StopSignals.h"
#include "SuspendGuard.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    // First, before any thread exists: the stop signals go to the run, once there is one. The
    // slot outlives the watchers' calls into the run; it is closed before the run is destroyed.
    CRunSlot run;
    CStopSignals signals([&run](EStopSignal signal) {
        if (run.OnSignal(signal) == CRunSlot::EDelivery::NoRun)
        {
            std::_Exit(ExitCodeForSignal(signal)); // nothing started yet: nothing to put back
        }
    });
    CSuspendGuard suspend([&run] { return run.HoldSuspend(); });

    SCliOptions options;
    std::string strText;
    const ECliParse parse = ParseCliOptions(argc, argv, options, strText);
    if (parse == ECliParse::Done)
    {
        std::fputs(strText.c_str(), stdout);
        return kExitComplete;
    }
    const bool bStdoutTerminal = IsTerminal(stdout);
    const EOutputMode mode = options.bJson     ? EOutputMode::Json
                             : bStdoutTerminal ? EOutputMode::Terminal
                                               : EOutputMode::Plain;
    CConsoleReporter reporter(stdout, stderr, mode);
    if (parse == ECliParse::UsageError)
    {
        return options.bRecords
                   ? CRecordsCommand::ReportUsageError(strText, options.bJson, stdout, stderr)
                   : ReportUsageError(reporter, strText);
    }
    if (options.bListPorts)
    {
        return RunListPorts(reporter);
    }
    if (options.bRecords)
    {
        return CRecordsCommand(options.records, stdout, stderr).Run();
    }
    UsePreciseSleeps();

    if (options.bStation)
    {
        CStationConsole view(stdout, stderr, mode);
        CStationRunner station(options, view);
        run.Set(&station);
        const int nExit = station.Run();
        // The result is decided: a stop signal from here on changes nothing.
        run.Close();
        return nExit;
    }
    CCliRunner runner(options, reporter);
    // A person can be asked only where both the question and the answer reach a terminal.
    runner.SetInput(stdin, IsTerminal(stdin) && bStdoutTerminal && !options.bJson);
    run.Set(&runner);
    const int nExit = runner.Run();
    run.Close();
    return nExit;
}
