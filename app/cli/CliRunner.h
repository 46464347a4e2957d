#pragma once

#include "CliOptions.h"
#include "LoadStatus.h"
#include "LoadSteps.h"
#include "SerInfo.h"
#include "StopSignals.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CCliMessageSink;
class CConsoleReporter;
class CLoader;

// Runs one load the way the dialog's Load does (the load's steps around a worker thread), draws the
// state whenever it changes, and stops the load cleanly on a stop signal: the first Ctrl-C
// during the transfer only warns, any other stop ends the load at its next wait, with the port
// given back as it was found.
//
// Threading: Run on the program's main thread, which does the drawing; OnSignal from the signal
// watcher.
class CCliRunner
{
public:
    CCliRunner(const SCliOptions& options, CConsoleReporter& reporter);

    // Stdin for the same-version question; bTerminal: whether a person can be asked there.
    void SetInput(std::FILE* pIn, bool bTerminal);
    // For tests: called with each freshly built loader before the worker starts.
    void SetLoaderSetup(std::function<void(CLoader&)> fnSetup) { m_fnSetup = std::move(fnSetup); }

    // The process's exit code.
    int Run();
    // A stop signal arrived; the runner reacts on its own thread.
    void OnSignal(EStopSignal signal);

    static int ExitCodeFor(LoadStatus status);
    // What a result means for the device, when the status alone does not say it.
    static std::string DescribeResult(const SLoadResult& result);

private:
    // What a stop signal does at this point of the load; true when the load is to stop.
    bool TakeSignal(EStopSignal signal, LoadStatus status);

    const SCliOptions& m_options;
    CConsoleReporter& m_reporter;
    std::FILE* m_pIn = stdin;
    bool m_bTerminal = false;
    std::function<void(CLoader&)> m_fnSetup;

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bEnded = false;             // guarded by m_lock
    bool m_bChanged = false;           // guarded by m_lock
    std::deque<EStopSignal> m_signals; // guarded by m_lock
    bool m_bWarned = false;            // main thread
    bool m_bStopping = false;          // main thread
    EStopSignal m_stopSignal = EStopSignal::Interrupt;
};

// Prints the port list as the dialog fills it, in its order: number and display text (or JSON
// lines). Returns the exit code.
int ListPorts(const std::vector<SSerInfo>& ports, std::FILE* pOut, bool bJson);
