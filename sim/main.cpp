// tarvold-sim: the simulated receiver and device as a program, for people, demos and scripts.
#include "SimCommandLine.h"
#include "Simulator.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

tsim::CSimulator* g_pSim = nullptr;
// "COM7 " when the port has a COM number: several simulators may write to one terminal.
std::string g_strLinePrefix;

extern "C" void OnStopSignal(int)
{
    if (g_pSim != nullptr)
    {
        g_pSim->RequestStop();
    }
}

void PrintLine(std::uint64_t nTimeMs, const std::string& strText)
{
    std::printf("[%6llu.%03llu] %s%s\n", static_cast<unsigned long long>(nTimeMs / 1000),
                static_cast<unsigned long long>(nTimeMs % 1000), g_strLinePrefix.c_str(),
                strText.c_str());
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
    if (options.nCom)
    {
        g_strLinePrefix = "COM" + std::to_string(*options.nCom) + " ";
    }
    pSim->SetLogSink(PrintLine);
    // With a unit list, the first unit's receiver is the one that begins.
    const tsim::SSimOptions first = tsim::PlanUnits(options.sim).front().options;
    const std::string strSlave = pSim->SlavePath();
    std::printf("tarvold-sim: receiver port %c at %u baud on %s\n", first.cPcPort, first.nPcRate,
                strSlave.empty() ? "a port that comes with unit 1" : strSlave.c_str());
    if (!options.sim.units.empty())
    {
        std::printf("tarvold-sim: %zu units come and go\n", options.sim.units.size());
    }
    if (options.nCom)
    {
        if (!pSim->LinkPort(options.strPortsDir, *options.nCom, strError))
        {
            return nullptr;
        }
        std::printf("tarvold-sim: %s/COM%d -> %s (TARVOLD_PORTS=%s)\n", options.strPortsDir.c_str(),
                    *options.nCom, strSlave.empty() ? "(none yet)" : strSlave.c_str(),
                    options.strPortsDir.c_str());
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
    // A file-size limit fails the report's write (which says so) instead of ending the run.
    std::signal(SIGXFSZ, SIG_IGN);
    const tsim::EStopReason eReason = sim.Run(bOnce);
    g_pSim = nullptr;
    return eReason;
}

std::string VerdictText(const tsim::SVerdict& verdict)
{
    return std::string(verdict.bOk ? "ok" : "bad") + " (" +
           (verdict.bOk ? verdict.strSha256 : verdict.strError) + ")";
}

// One line per unit of a unit list: what it was, its verdict and how it left.
void PrintUnits(const tsim::SReport& report)
{
    for (const tsim::SUnitRecord& unit : report.units)
    {
        std::string strText = tsim::Printable(unit.plan.options.strModel) + " " +
                              tsim::Printable(unit.plan.options.strVersion) + ": ";
        if (!unit.nArrivedMs)
        {
            strText += "never came";
        }
        else
        {
            strText += unit.verdicts.empty() ? std::string("no image")
                                             : "verdict " + VerdictText(unit.verdicts.back());
            strText += unit.nRemovedMs ? ", taken off (" + unit.strRemovedBecause + ")"
                                       : std::string(", still on the fixture");
        }
        std::printf("tarvold-sim: unit %u: %s\n", unit.nNumber, strText.c_str());
    }
}

void PrintSummary(tsim::EStopReason eReason, const tsim::SReport& report)
{
    std::printf("tarvold-sim: %s; %llu bytes from the PC, %llu to it\n", ReasonText(eReason),
                static_cast<unsigned long long>(report.nFromPcTotal),
                static_cast<unsigned long long>(report.nToPcTotal));
    if (!report.units.empty())
    {
        PrintUnits(report);
        return;
    }
    if (report.verdicts.empty())
    {
        std::printf("tarvold-sim: no image reached the device's loader\n");
        return;
    }
    std::printf("tarvold-sim: verdict %s\n", VerdictText(report.verdicts.back()).c_str());
}

bool WriteAll(int nFd, const std::string& strBytes)
{
    for (std::size_t nDone = 0; nDone < strBytes.size();)
    {
        const ssize_t nWritten = write(nFd, strBytes.data() + nDone, strBytes.size() - nDone);
        if (nWritten < 0 && errno != EINTR)
        {
            return false;
        }
        nDone += nWritten > 0 ? std::size_t(nWritten) : 0;
    }
    return true;
}

// Written beside its name and then renamed over it, so that a reader (a script polling for it,
// another simulator's report of the same name) never finds half a report.
bool WriteReport(const tsim::SReport& report, const std::string& strFile)
{
    std::string strTemp = strFile + ".XXXXXX";
    const int nFd = mkstemp(strTemp.data());
    bool bOk = nFd >= 0;
    // mkstemp makes the file for its owner alone; a report is for whoever may read the folder.
    bOk = bOk && WriteAll(nFd, tsim::ReportToJson(report)) && fchmod(nFd, 0644) == 0;
    int nError = bOk ? 0 : errno;
    if (nFd >= 0 && close(nFd) != 0 && bOk)
    {
        bOk = false;
        nError = errno;
    }
    if (bOk && std::rename(strTemp.c_str(), strFile.c_str()) != 0)
    {
        bOk = false;
        nError = errno;
    }
    if (!bOk)
    {
        std::fprintf(stderr, "tarvold-sim: cannot write the report to %s: %s\n", strFile.c_str(),
                     std::strerror(nError));
        if (nFd >= 0)
        {
            std::remove(strTemp.c_str());
        }
        return false;
    }
    std::printf("tarvold-sim: report written to %s\n", strFile.c_str());
    return true;
}

// Without --once a run ends only when it is stopped, which is no failure; with it, the exit code
// is the loader's verdict, or with a unit list whether the list was played to its end (each
// unit's verdict is in the report).
int ExitCode(tsim::EStopReason eReason, const tsim::SReport& report, bool bOnce)
{
    if (!bOnce)
    {
        return tsim::kExitOk;
    }
    if (!report.units.empty())
    {
        return eReason == tsim::EStopReason::UnitsGone ? tsim::kExitOk : tsim::kExitUnitsLeft;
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
    return ExitCode(eReason, report, options.bOnce);
}
