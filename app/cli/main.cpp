// tarvold-cli: the dialog's load, from a terminal, for scripts and production benches.

#include "CliOptions.h"
#include "CliRunner.h"
#include "ConsoleReporter.h"
#include "TimerSlack.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace
{
std::atomic<int> g_nInterrupts{0};

extern "C" void OnInterrupt(int)
{
    g_nInterrupts.fetch_add(1);
}
} // namespace

int main(int argc, char** argv)
{
    SCliOptions options;
    std::string strText;
    switch (ParseCliOptions(argc, argv, options, strText))
    {
    case ECliParse::Done:
        std::fputs(strText.c_str(), stdout);
        return kExitComplete;
    case ECliParse::UsageError:
        std::fprintf(stderr, "tarvold-cli: %s\nRun tarvold-cli --help for the options.\n",
                     strText.c_str());
        return kExitUsage;
    case ECliParse::Run:
        break;
    }
    if (options.bListPorts)
    {
        return ListPorts(stdout, options.bJson);
    }
    UseFineTimerSlack();

    const bool bStdoutTerminal = isatty(STDOUT_FILENO) != 0;
    const bool bStdinTerminal = isatty(STDIN_FILENO) != 0;
    const EOutputMode mode = options.bJson     ? EOutputMode::Json
                             : bStdoutTerminal ? EOutputMode::Terminal
                                               : EOutputMode::Plain;
    CConsoleReporter reporter(stdout, mode);

    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    CCliRunner runner(options, reporter);
    // A person can be asked only where both the question and the answer reach a terminal.
    runner.SetInput(stdin, bStdinTerminal && bStdoutTerminal && !options.bJson);
    runner.SetInterruptCounter(&g_nInterrupts);
    return runner.Run();
}
