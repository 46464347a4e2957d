#pragma once

#include "CliOptions.h"
#include "LoadStatus.h"

#include <atomic>
#include <cstdio>
#include <functional>

class CConsoleReporter;
class CLoader;

// Runs one load the way the dialog's Load does: a fresh state with the port, a loader built on
// it, the load on a worker thread, the state drawn on a 10 ms tick and once more at the end.
// Threading: Run is called on the program's main thread, which does the drawing.
class CCliRunner
{
public:
    CCliRunner(const SCliOptions& options, CConsoleReporter& reporter);

    // Stdin for the same-version question; bTerminal: whether a person can be asked there.
    void SetInput(std::FILE* pIn, bool bTerminal);
    // Counted by a signal handler; the runner reacts on its next tick.
    void SetInterruptCounter(const std::atomic<int>* pCount) { m_pInterrupts = pCount; }
    // For tests: called with each freshly built loader before the worker starts.
    void SetLoaderSetup(std::function<void(CLoader&)> fnSetup) { m_fnSetup = std::move(fnSetup); }

    // The process's exit code.
    int Run();

    static int ExitCodeFor(LoadStatus status);

private:
    const SCliOptions& m_options;
    CConsoleReporter& m_reporter;
    std::FILE* m_pIn = stdin;
    bool m_bTerminal = false;
    const std::atomic<int>* m_pInterrupts = nullptr;
    std::function<void(CLoader&)> m_fnSetup;
};

// Prints the port list as the dialog fills it: number and display text (or JSON lines).
int ListPorts(std::FILE* pOut, bool bJson);
