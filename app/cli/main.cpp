// tarvold-cli: the dialog's load, from a terminal, for scripts and production benches.

#include "CliOptions.h"
#include "CliPlatform.h"
#include "CliRunner.h"
#include "ConsoleReporter.h"
#include "ProcessSettings.h"
#include "RunControl.h"
#include "StationRunner.h"
#include "StationView.h"
#include "StopSignals.h"
#include "SuspendGuard.h"

#include <atomic>
#include <cstdio>

int main(int argc, char** argv)
{
    // First, before any thread exists: the stop signals go to the run, once there is one.
    std::atomic<cRunControl*> pRunner{nullptr};
    CStopSignals signals([&pRunner](EStopSignal signal) {
        if (cRunControl* pActive = pRunner.load())
        {
            pActive->OnSignal(signal);
        }
        else
        {
            std::_Exit(ExitCodeForSignal(signal)); // nothing started yet: nothing to put back
        }
    });
    CSuspendGuard suspend([&pRunner] {
        cRunControl* pActive = pRunner.load();
        return pActive != nullptr && pActive->HoldSuspend();
    });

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
        return ReportUsageError(reporter, strText);
    }
    if (options.bListPorts)
    {
        return RunListPorts(reporter);
    }
    UsePreciseSleeps();

    if (options.bStation)
    {
        CStationView view(stdout, stderr, mode);
        CStationRunner station(options, view);
        pRunner.store(&station);
        const int nExit = station.Run();
        pRunner.store(nullptr);
        return nExit;
    }
    CCliRunner runner(options, reporter);
    // A person can be asked only where both the question and the answer reach a terminal.
    runner.SetInput(stdin, IsTerminal(stdin) && bStdoutTerminal && !options.bJson);
    pRunner.store(&runner);
    const int nExit = runner.Run();
    pRunner.store(nullptr);
    return nExit;
}
