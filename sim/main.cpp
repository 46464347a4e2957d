// tarvold-sim: the simulated receiver and device as a program, for people, demos and scripts.
#include "SimCommandLine.h"
#include "Simulator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
    }
    return "stopped";
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    tsim::SProgramOptions options;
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

    std::unique_ptr<tsim::CSimulator> pSim =
        tsim::CSimulator::Create(options.sim, tsim::EClockMode::RealTime, strError);
    if (!pSim)
    {
        std::fprintf(stderr, "tarvold-sim: %s\n", strError.c_str());
        return tsim::kExitFailure;
    }
    pSim->SetLogSink(PrintLine);
    std::printf("tarvold-sim: receiver port %c at %u baud on %s\n", options.sim.cPcPort,
                options.sim.nPcRate, pSim->SlavePath().c_str());
    if (options.nCom)
    {
        if (!pSim->LinkPort(options.strPortsDir, *options.nCom, strError))
        {
            std::fprintf(stderr, "tarvold-sim: %s\n", strError.c_str());
            return tsim::kExitFailure;
        }
        std::printf("tarvold-sim: %s -> %s (TARVOLD_PORTS=%s, COM%d)\n", pSim->LinkPath().c_str(),
                    pSim->SlavePath().c_str(), options.strPortsDir.c_str(), *options.nCom);
    }
    std::fflush(stdout);

    g_pSim = pSim.get();
    struct sigaction action
    {
    };
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const tsim::EStopReason eReason = pSim->Run(options.bOnce);
    const tsim::SReport report = pSim->GetReport();
    g_pSim = nullptr;

    std::printf("tarvold-sim: %s; %llu bytes from the PC, %llu to it\n", ReasonText(eReason),
                static_cast<unsigned long long>(report.nFromPcTotal),
                static_cast<unsigned long long>(report.nToPcTotal));
    int nExit = tsim::kExitOk;
    if (report.verdicts.empty())
    {
        std::printf("tarvold-sim: no image reached the device's loader\n");
        nExit = options.bOnce ? tsim::kExitNoVerdict : tsim::kExitOk;
    }
    else
    {
        const tsim::SVerdict& verdict = report.verdicts.back();
        std::printf("tarvold-sim: verdict %s (%s)\n", verdict.bOk ? "ok" : "bad",
                    verdict.bOk ? verdict.strSha256.c_str() : verdict.strError.c_str());
        if (options.bOnce && !verdict.bOk)
        {
            nExit = tsim::kExitBadImage;
        }
    }
    if (!options.strReportFile.empty())
    {
        std::ofstream file(options.strReportFile, std::ios::binary | std::ios::trunc);
        file << tsim::ReportToJson(report);
        file.close();
        if (!file)
        {
            std::fprintf(stderr, "tarvold-sim: cannot write the report to %s\n",
                         options.strReportFile.c_str());
            return tsim::kExitFailure;
        }
        std::printf("tarvold-sim: report written to %s\n", options.strReportFile.c_str());
    }
    std::fflush(stdout);
    return nExit;
}
