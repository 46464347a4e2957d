// tarvold-sim: the simulated receiver and device as a program, for people, demos and scripts.
#include "SimCommandLine.h"
#include "Simulator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

tsim::CSimulator* g_pSim = nullptr;

extern "C" void OnStopSignal(int)
{
    if (g_pSim != nullptr)
    {
        g_pSim->RequestStop();
    }
}

void PrintLine(std::uint64_t nTimeMs, const std::string& strText)
{
    std::printf("[%6llu.%03llu] %s\n", static_cast<unsigned long long>(nTimeMs / 1000),
                static_cast<unsigned long long>(nTimeMs % 1000), strText.c_str());
    std::fflush(stdout);
}

const char* ReasonText(tsim::EStopReason eReason)
{
    switch (eReason)
    {
    case tsim::EStopReason::Requested:
        return "stopped";
    case tsim::EStopReason::UpdateEnded:
        return "the update has ended";
    case tsim::EStopReason::SessionEnded:
        return "the PC's session has ended";
    case tsim::EStopReason::LineDropped:
        return "the line was dropped";
    case tsim::EStopReason::UnitsGone:
        return "every unit has come and gone";
    }
    return "stopped";
}

// Reads the command line; an exit code when there is nothing to run (help, version, a mistake).
std::optional<int> ReadCommandLine(int argc, char** argv, tsim::SProgramOptions& options)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string strError;
    switch (tsim::ParseCommandLine(args, std::getenv("TARVOLD_PORTS"), options, strError))
    {
    case tsim::EParseResult::Help:
        std::fputs(tsim::UsageText().c_str(), stdout);
        return tsim::kExitOk;
    case tsim::EParseResult::Version:
        std::fputs(tsim::VersionText().c_str(), stdout);
        return tsim::kExitOk;
    case tsim::EParseResult::Error:
        std::fprintf(stderr, "tarvold-sim: %s\nTry 'tarvold-sim --help'.\n", strError.c_str());
        return tsim::kExitUsage;
    case tsim::EParseResult::Run:
        break;
    }
    return std::nullopt;
}

// Makes the terminal and, with --com, its link; says where they are.
std::unique_ptr<tsim::CSimulator> StartSimulator(const tsim::SProgramOptions& options,
                                                 std::string& strError)
{
    std::unique_ptr<tsim::CSimulator> pSim =
        tsim::CSimulator::Create(options.sim, tsim::EClockMode::RealTime, strError);
    if (!pSim)
    {
        return nullptr;
    }
    pSim->SetLogSink(PrintLine);
    std::printf("tarvold-sim: receiver port %c at %u baud on %s\n", options.sim.cPcPort,
                options.sim.nPcRate, pSim->SlavePath().c_str());
    if (options.nCom)
    {
        if (!pSim->LinkPort(options.strPortsDir, *options.nCom, strError))
        {
            return nullptr;
        }
        std::printf("tarvold-sim: %s -> %s (TARVOLD_PORTS=%s, COM%d)\n", pSim->LinkPath().c_str(),
                    pSim->SlavePath().c_str(), options.strPortsDir.c_str(), *options.nCom);
    }
    std::fflush(stdout);
    return pSim;
}

// Serves until SIGINT or SIGTERM (or, with --once, the end of the update).
tsim::EStopReason Serve(tsim::CSimulator& sim, bool bOnce)
{
    g_pSim = &sim;
    struct sigaction action
    {
    };
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const tsim::EStopReason eReason = sim.Run(bOnce);
    g_pSim = nullptr;
    return eReason;
}

void PrintSummary(tsim::EStopReason eReason, const tsim::SReport& report)
{
    std::printf("tarvold-sim: %s; %llu bytes from the PC, %llu to it\n", ReasonText(eReason),
                static_cast<unsigned long long>(report.nFromPcTotal),
                static_cast<unsigned long long>(report.nToPcTotal));
    if (report.verdicts.empty())
    {
        std::printf("tarvold-sim: no image reached the device's loader\n");
        return;
    }
    const tsim::SVerdict& verdict = report.verdicts.back();
    std::printf("tarvold-sim: verdict %s (%s)\n", verdict.bOk ? "ok" : "bad",
                verdict.bOk ? verdict.strSha256.c_str() : verdict.strError.c_str());
}

bool WriteReport(const tsim::SReport& report, const std::string& strFile)
{
    std::ofstream file(strFile, std::ios::binary | std::ios::trunc);
    file << tsim::ReportToJson(report);
    file.close();
    if (!file)
    {
        std::fprintf(stderr, "tarvold-sim: cannot write the report to %s\n", strFile.c_str());
        return false;
    }
    std::printf("tarvold-sim: report written to %s\n", strFile.c_str());
    return true;
}

// Without --once a run ends only when it is stopped, which is no failure; with it, the exit code
// is the loader's verdict.
int ExitCode(const tsim::SReport& report, bool bOnce)
{
    if (!bOnce)
    {
        return tsim::kExitOk;
    }
    if (report.verdicts.empty())
    {
        return tsim::kExitNoVerdict;
    }
    return report.verdicts.back().bOk ? tsim::kExitOk : tsim::kExitBadImage;
}

} // namespace

int main(int argc, char** argv)
{
    tsim::SProgramOptions options;
    if (const std::optional<int> nExit = ReadCommandLine(argc, argv, options))
    {
        return *nExit;
    }
    std::string strError;
    const std::unique_ptr<tsim::CSimulator> pSim = StartSimulator(options, strError);
    if (!pSim)
    {
        std::fprintf(stderr, "tarvold-sim: %s\n", strError.c_str());
        return tsim::kExitFailure;
    }
    const tsim::EStopReason eReason = Serve(*pSim, options.bOnce);
    const tsim::SReport report = pSim->GetReport();
    PrintSummary(eReason, report);
    if (!options.strReportFile.empty() && !WriteReport(report, options.strReportFile))
    {
        return tsim::kExitFailure;
    }
    std::fflush(stdout);
    return ExitCode(report, options.bOnce);
}
