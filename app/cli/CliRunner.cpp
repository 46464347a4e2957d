#include "CliRunner.h"

#include "CliMessageSink.h"
#include "ConsoleReporter.h"
#include "KeepAwake.h"
#include "LinkTrace.h"
#include "LoadState.h"
#include "LoaderQM300.h"
#include "PortEnumeration.h"
#include "TextEscape.h"
#include "VersionCheck.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace
{
// How long a stopped load may take to give the port back: its longest step is a write bounded
// at a second. Past this the process ends anyway and the system closes the port.
constexpr auto kStopGrace = std::chrono::seconds(5);
} // namespace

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

std::string CCliRunner::DescribeResult(const SLoadResult& result)
{
    if (result.status != STATUS_CONNECTION_LOST)
    {
        return std::string();
    }
    return result.bImageSent ? "The image was cut off: the device's firmware is incomplete. "
                               "Reconnect it and load again before it is used."
                             : "Nothing of the image was sent: the device is unchanged.";
}

void CCliRunner::OnSignal(EStopSignal signal)
{
    {
        std::lock_guard guard(m_lock);
        m_signals.push_back(signal);
    }
    m_wake.notify_all();
}

bool CCliRunner::TakeSignal(EStopSignal signal, LoadStatus status)
{
    const bool bWriting = status == STATUS_UPDATING_FIRMWARE;
    if (m_bStopping)
    {
        return false; // already on its way out
    }
    // A Ctrl-C may be a slip of the hand; the device is worth a second press. A termination or
    // a lost terminal is meant, and nobody may be there to press again.
    if (signal == EStopSignal::Interrupt && bWriting && !m_bWarned)
    {
        m_bWarned = true;
        m_reporter.Note("The device is being written. Stopping now leaves it unusable until it is "
                        "updated again. Press Ctrl-C again to stop anyway.");
        return false;
    }
    m_bStopping = true;
    m_stopSignal = signal;
    m_reporter.Note(std::string("Stopping on ") + SignalName(signal) + ". " +
                    (bWriting ? "The device is half-written: it needs the update again before it "
                                "can be used."
                              : "The device's firmware was not touched; the receiver's port may "
                                "be left at 19200 baud."));
    return true;
}

void CCliRunner::SetUpLoader(CLoader& loader)
{
    loader.SetMessageSink(m_pMessages);
    if (m_pTrace)
    {
        loader.SetLinkTap(m_pTrace.get());
    }
    if (!m_options.strDevicePath.empty())
    {
        loader.SetDevicePath(m_options.strDevicePath);
    }
    if (m_fnSetup)
    {
        m_fnSetup(loader);
    }
}

void CCliRunner::Serve(CLoader& loader, CLoadState& state)
{
    state.SetChangeListener([this] {
        // Several changes come together (the progress and the time left of a chunk): one
        // wake-up of the drawing thread takes them all.
        bool bPending = false;
        {
            std::lock_guard guard(m_lock);
            bPending = std::exchange(m_bChanged, true);
        }
        if (!bPending)
        {
            m_wake.notify_all();
        }
    });
    {
        std::lock_guard guard(m_lock);
        m_bEnded = false;
    }
    std::thread worker([&] {
        loader.Load();
        {
            std::lock_guard guard(m_lock);
            m_bEnded = true;
        }
        m_wake.notify_all();
    });
    if (m_bStopping)
    {
        loader.RequestStop();
    }

    std::chrono::steady_clock::time_point stopDeadline =
        std::chrono::steady_clock::now() + kStopGrace;
    std::unique_lock guard(m_lock);
    while (!m_bEnded)
    {
        auto bWoken = [this] { return m_bEnded || m_bChanged || !m_signals.empty(); };
        if (m_bStopping)
        {
            if (!m_wake.wait_until(guard, stopDeadline, bWoken))
            {
                // The port did not come back in time; the system closes it with the process.
                guard.unlock();
                std::fflush(nullptr);
                std::_Exit(ExitCodeForSignal(m_stopSignal));
            }
        }
        else
        {
            m_wake.wait(guard, bWoken);
        }
        std::deque<EStopSignal> signals;
        signals.swap(m_signals);
        const bool bChanged = std::exchange(m_bChanged, false);
        guard.unlock();
        if (bChanged && state.IsLoading() && state.TakeChanged())
        {
            m_reporter.Draw(SStateSnapshot::Take(state));
        }
        for (EStopSignal signal : signals)
        {
            if (TakeSignal(signal, state.GetStatus()))
            {
                stopDeadline = std::chrono::steady_clock::now() + kStopGrace;
                loader.RequestStop();
                m_pMessages->Cancel();
            }
        }
        guard.lock();
    }
    guard.unlock();
    worker.join();
    state.SetChangeListener(nullptr);
}

int CCliRunner::Run()
{
    if (!m_options.strTracePath.empty())
    {
        m_pTrace = std::make_unique<CLinkTrace>(m_options.strTracePath);
        if (!m_pTrace->IsOpen())
        {
            m_reporter.Error("cannot write the trace file " + m_pTrace->GetError());
            return kExitUsage;
        }
    }
    const CCliMessageSink::EPolicy policy = m_options.bYes  ? CCliMessageSink::EPolicy::AlwaysYes
                                            : m_options.bNo ? CCliMessageSink::EPolicy::AlwaysNo
                                                            : CCliMessageSink::EPolicy::Ask;
    CCliMessageSink messages(m_reporter, policy, m_bTerminal, m_pIn);
    m_pMessages = &messages;

    // The machine stays up from the first command until the run ends, whichever way it ends.
    const CKeepAwake keepAwake;
    CLoadState state;
    std::unique_ptr<CLoaderQM300> pLoader =
        BeginLoad(state, m_options.nPort > 0 ? m_options.nPort : 0,
                  [this](CLoader& loader) { SetUpLoader(loader); });
    Serve(*pLoader, state);
    const SLoadResult result = EndLoad(
        state, std::move(pLoader),
        [&] {
            if (state.TakeChanged())
            {
                m_reporter.Draw(SStateSnapshot::Take(state));
            }
        },
        nullptr);

    std::optional<SConfirmation> confirmation;
    if (m_options.bVerify && !m_bStopping && result.status == STATUS_UPDATE_COMPLETE)
    {
        confirmation = Confirm(state, result.nRestoreBaudRate);
    }
    m_pMessages = nullptr;
    if (m_pTrace && !m_pTrace->Close())
    {
        m_reporter.Error("the trace is incomplete: " + m_pTrace->GetError());
    }
    if (m_bStopping)
    {
        const int nExit = ExitCodeForSignal(m_stopSignal);
        m_reporter.Result(result.status, nExit,
                          std::string("Stopped on ") + SignalName(m_stopSignal) + ".");
        return nExit;
    }
    if (confirmation)
    {
        const int nExit = confirmation->bConfirmed ? kExitComplete : kExitNotConfirmed;
        m_reporter.Result(result.status, nExit,
                          confirmation->bConfirmed
                              ? std::string()
                              : "The image was sent, but the device did not confirm it.",
                          &*confirmation);
        return nExit;
    }
    const int nExit = ExitCodeFor(result.status);
    m_reporter.Result(result.status, nExit, DescribeResult(result));
    return nExit;
}

SConfirmation CCliRunner::Confirm(const CLoadState& loadState, int nRestoreBaudRate)
{
    m_reporter.Note("Confirming: asking the device which firmware it runs now (at most " +
                    std::to_string(CVersionCheck::kAttempts * CVersionCheck::kIntervalMs / 1000) +
                    " s).");
    CLoadState state;
    state.SetPort(loadState.GetPort());
    CVersionCheck check(state, nRestoreBaudRate);
    SetUpLoader(check);
    Serve(check, state);
    const CVersionCheck::SResult& result = check.GetResult();
    SConfirmation confirmation;
    confirmation.bPortOpened = result.bPortOpened;
    confirmation.bAnswered = result.bAnswered;
    confirmation.bThisProduct = result.bThisProduct;
    confirmation.strVersion = result.strVersion;
    confirmation.bConfirmed = check.IsConfirmed();
    m_reporter.Confirmation(confirmation);
    return confirmation;
}

int ListPorts(const std::vector<SSerInfo>& ports, std::FILE* pOut, bool bJson)
{
    for (const SSerInfo& port : ports)
    {
        if (bJson)
        {
            std::fprintf(pOut, "{\"port\":%d,\"name\":%s,\"device\":%s,\"text\":%s}\n", port.nPort,
                         JsonString(port.portName).c_str(), JsonString(port.devicePath).c_str(),
                         JsonString(port.displayName).c_str());
        }
        else
        {
            std::fprintf(pOut, "%-6d %s\n", port.nPort,
                         EscapeForTerminal(port.displayName).c_str());
        }
    }
    if (ports.empty() && !bJson)
    {
        std::fprintf(pOut, "No serial ports found.\n");
    }
    return kExitComplete;
}
