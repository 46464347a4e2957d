#include "CliRunner.h"

#include "CliMessageSink.h"
#include "ConsoleReporter.h"
#include "LinkTrace.h"
#include "LoadState.h"
#include "LoaderQM300.h"
#include "PortEnumeration.h"
#include "TextEscape.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

CCliRunner::CCliRunner(const SCliOptions& options, CConsoleReporter& reporter)
    : m_options(options)
    , m_reporter(reporter)
{
}

void CCliRunner::SetInput(std::FILE* pIn, bool bTerminal)
{
    m_pIn = pIn;
    m_bTerminal = bTerminal;
}

int CCliRunner::ExitCodeFor(LoadStatus status)
{
    switch (status)
    {
    case STATUS_UPDATE_COMPLETE:
        return kExitComplete;
    case STATUS_INVALID_PORT:
        return kExitPortNotOpened;
    case STATUS_DEVICE_NOT_DETECTED:
        return kExitNotDetected;
    case STATUS_CANNOT_REPROGRAM_PORT:
        return kExitWrongReceiverPort;
    case STATUS_INCOMPATIBLE_PRODUCT:
        return kExitIncompatible;
    case STATUS_NO_UPDATE_REQUIRED:
        return kExitSameFirmware;
    case STATUS_CONNECTION_LOST:
        return kExitConnectionLost;
    default:
        return kExitFailure;
    }
}

int CCliRunner::Run()
{
    std::unique_ptr<CLinkTrace> pTrace;
    if (!m_options.strTracePath.empty())
    {
        pTrace = std::make_unique<CLinkTrace>(m_options.strTracePath);
        if (!pTrace->IsOpen())
        {
            m_reporter.Note("cannot write the trace file " + pTrace->GetError());
            return kExitUsage;
        }
    }
    const CCliMessageSink::EPolicy policy = m_options.bYes  ? CCliMessageSink::EPolicy::AlwaysYes
                                            : m_options.bNo ? CCliMessageSink::EPolicy::AlwaysNo
                                                            : CCliMessageSink::EPolicy::Ask;
    CCliMessageSink messages(m_reporter, policy, m_bTerminal, m_pIn);

    // The same steps as the dialog's Load: reset, port, loader, loading flag, worker.
    CLoadState state;
    state.Reset();
    state.SetPort(m_options.nPort > 0 ? m_options.nPort : 0);
    auto pLoader = std::make_unique<CLoaderQM300>(state);
    pLoader->SetMessageSink(&messages);
    if (pTrace)
    {
        pLoader->SetLinkTap(pTrace.get());
    }
    if (!m_options.strDevicePath.empty())
    {
        pLoader->SetDevicePath(m_options.strDevicePath);
    }
    if (m_fnSetup)
    {
        m_fnSetup(*pLoader);
    }
    state.SetLoading(true);

    std::mutex lock;
    std::condition_variable ended;
    bool bEnded = false;
    std::thread worker([&] {
        pLoader->Load();
        {
            std::lock_guard guard(lock);
            bEnded = true;
        }
        ended.notify_all();
    });

    int nWarned = 0;
    std::unique_lock guard(lock);
    while (!bEnded)
    {
        ended.wait_for(guard, std::chrono::milliseconds(10));
        if (state.IsLoading() && state.TakeChanged())
        {
            m_reporter.Draw(SStateSnapshot::Take(state));
        }
        const int nInterrupts = m_pInterrupts != nullptr ? m_pInterrupts->load() : 0;
        if (nInterrupts > nWarned)
        {
            nWarned = nInterrupts;
            const bool bWriting = state.GetStatus() == STATUS_UPDATING_FIRMWARE;
            if (bWriting && nInterrupts == 1)
            {
                m_reporter.Note("The device is being written. Stopping now can leave it unusable "
                                "until it is updated again. Press Ctrl-C again to stop anyway.");
                continue;
            }
            m_reporter.Note(bWriting ? "Stopped during the transfer: the device needs the update "
                                       "again before it can be used."
                                     : "Stopped. The receiver's port may be left at 19200 baud.");
            std::fflush(nullptr);
            // The worker may be inside a write; the kernel closes the port with the process.
            std::_Exit(kExitInterrupted);
        }
    }
    guard.unlock();
    worker.join();

    // The final drawing, so that a status set at the very end is shown.
    if (state.TakeChanged())
    {
        m_reporter.Draw(SStateSnapshot::Take(state));
    }
    state.SetLoading(false);
    const LoadStatus status = state.GetStatus();
    const int nExit = ExitCodeFor(status);
    m_reporter.Result(status, nExit);
    return nExit;
}

int ListPorts(std::FILE* pOut, bool bJson)
{
    std::vector<SSerInfo> ports;
    BuildPortList(ports);
    for (const SSerInfo& port : ports)
    {
        const int nNumber = std::atoi(port.portName.c_str() + 3);
        if (bJson)
        {
            std::fprintf(pOut, "{\"port\":%d,\"name\":%s,\"device\":%s,\"text\":%s}\n", nNumber,
                         JsonString(port.portName).c_str(), JsonString(port.devicePath).c_str(),
                         JsonString(port.displayText).c_str());
        }
        else
        {
            std::fprintf(pOut, "%-6d %s\n", nNumber, EscapeForTerminal(port.displayText).c_str());
        }
    }
    if (ports.empty() && !bJson)
    {
        std::fprintf(pOut, "No serial ports found.\n");
    }
    return kExitComplete;
}
