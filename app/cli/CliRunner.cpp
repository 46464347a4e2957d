#include "CliRunner.h"

#include "CliMessageSink.h"
#include "CliPlatform.h"
#include "ConsoleReporter.h"
#include "KeepAwake.h"
#include "LinkTrace.h"
#include "LoadState.h"
#include "LoaderQM300.h"
#include "PortEnumeration.h"
#include "PortIdentity.h"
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
// How often a terminal's size is looked at while the state stands still, so that the status block
// follows a resized window.
constexpr auto kResizeLook = std::chrono::milliseconds(500);

// In JSON mode every run ends with its result line, whatever it did: wrappers read the last line.
int EndRun(CConsoleReporter& reporter, int nExitCode)
{
    if (reporter.GetMode() == EOutputMode::Json)
    {
        SRunResult result;
        result.nExitCode = nExitCode;
        reporter.Result(result);
    }
    return nExitCode;
}
} // namespace

CCliRunner::CCliRunner(const SCliOptions& options, CConsoleReporter& reporter)
    : m_options(options)
    , m_reporter(reporter)
{
}

// Must come before Run, which hands both values to the message sink it builds.
void CCliRunner::SetInput(std::FILE* pIn, bool bTerminal)
{
    m_pIn = pIn;
    m_bTerminal = bTerminal;
}

// Only queues the signal; Serve acts on it. It locks a mutex, so call it from an ordinary thread,
// not from inside an asynchronous signal handler. A signal that comes before Serve waits in the
// queue for its first pass.
void CCliRunner::OnSignal(EStopSignal signal)
{
    {
        std::lock_guard guard(m_lock);
        m_signals.push_back(signal);
    }
    m_wake.notify_all();
}

bool CCliRunner::IsWriting(const CLoader* pLoader)
{
    // From the loader command on, not only once the image streams: the device has left its
    // firmware for its loader, and waits there for the image.
    return pLoader != nullptr && pLoader->HasEnteredLoader() && !pLoader->HasSentWholeImage();
}

bool CCliRunner::HoldSuspend()
{
    {
        std::lock_guard guard(m_lock);
        if (!IsWriting(m_pServedLoader))
        {
            return false;
        }
        ++m_nSuspendsHeld;
    }
    m_wake.notify_all();
    return true;
}

void CCliRunner::TakeSuspend()
{
    if (m_bStopping)
    {
        return;
    }
    // As a first Ctrl-C: it warns, and the next Ctrl-C stops.
    m_bWarned = true;
    m_reporter.Note("Not suspended (Ctrl-Z): the device is being written, and its loader may give "
                    "up while the tool is stopped. The update goes on; press Ctrl-C to stop "
                    "anyway, which leaves the device unusable until it is updated again.");
}

bool CCliRunner::TakeSignal(EStopSignal signal, const CLoader* pLoader)
{
    const bool bWriting = IsWriting(pLoader);
    const bool bImageComplete = pLoader != nullptr && pLoader->HasSentWholeImage();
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
    const char* pszMeaning =
        bImageComplete ? "The whole image was sent: the device has it. The receiver's port is put "
                         "back first."
        : bWriting     ? "The device is half-written: it needs the update again before it can be "
                         "used."
                       : "The device's firmware was not touched. The receiver's port is put back "
                         "first.";
    m_reporter.Note(std::string("Stopping on ") + SignalName(signal) + ". " + pszMeaning);
    return true;
}

// Used for the load and the confirmation alike, so both talk to the same device path and land in
// the same trace. The setup hook runs last and can override what was set before it.
void CCliRunner::SetUpSession(CReceiverSession& session)
{
    session.SetMessageSink(m_pMessages);
    if (m_pTrace)
    {
        session.SetLinkTap(m_pTrace.get());
    }
    if (!m_options.strDevicePath.empty())
    {
        session.SetDevicePath(m_options.strDevicePath);
    }
    if (m_fnSessionSetup)
    {
        m_fnSessionSetup(session);
    }
}

void CCliRunner::Serve(CReceiverSession& session, CLoadState& state, const CLoader* pLoader,
                       const std::function<void()>& fnRun)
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
        m_pServedLoader = pLoader;
    }
    std::thread worker([&] {
        fnRun();
        {
            std::lock_guard guard(m_lock);
            m_bEnded = true;
        }
        m_wake.notify_all();
    });
    if (m_bStopping)
    {
        session.RequestStop();
    }

    std::chrono::steady_clock::time_point stopDeadline =
        std::chrono::steady_clock::now() + kStopGrace;
    std::unique_lock guard(m_lock);
    while (!m_bEnded)
    {
        auto bWoken = [this] {
            return m_bEnded || m_bChanged || !m_signals.empty() || m_nSuspendsHeld > 0;
        };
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
        else if (m_reporter.GetMode() == EOutputMode::Terminal)
        {
            m_wake.wait_for(guard, kResizeLook, bWoken);
        }
        else
        {
            m_wake.wait(guard, bWoken);
        }
        std::deque<EStopSignal> signals;
        signals.swap(m_signals);
        const bool bChanged = std::exchange(m_bChanged, false);
        const int nSuspends = std::exchange(m_nSuspendsHeld, 0);
        guard.unlock();
        if (bChanged && state.IsLoading() && state.TakeChanged())
        {
            m_reporter.Draw(SStateSnapshot::Take(state));
        }
        m_reporter.FollowResize();
        if (nSuspends > 0)
        {
            TakeSuspend();
        }
        for (EStopSignal signal : signals)
        {
            if (TakeSignal(signal, pLoader))
            {
                stopDeadline = std::chrono::steady_clock::now() + kStopGrace;
                session.RequestStop();
                m_pMessages->Cancel();
            }
        }
        guard.lock();
    }
    m_pServedLoader = nullptr;
    guard.unlock();
    worker.join();
    state.SetChangeListener(nullptr);
}

int CCliRunner::Run()
{
    if (!OpenTrace())
    {
        return EndRun(m_reporter, kExitUsage);
    }
    const CCliMessageSink::EPolicy policy = m_options.bYes  ? CCliMessageSink::EPolicy::AlwaysYes
                                            : m_options.bNo ? CCliMessageSink::EPolicy::AlwaysNo
                                                            : CCliMessageSink::EPolicy::Ask;
    CCliMessageSink messages(m_reporter, policy, m_bTerminal, m_pIn);
    m_pMessages = &messages;
    // The machine stays up from the first command until the run ends, whichever way it ends.
    const CKeepAwake keepAwake;
    const SLoadResult load = RunLoad();
    std::optional<SConfirmation> confirmation;
    if (m_options.bVerify && !m_bStopping && load.bImageComplete)
    {
        confirmation = Confirm(load.nBaudRateNow);
    }
    m_pMessages = nullptr;
    CloseTrace();

    std::optional<EStopSignal> stop;
    if (m_bStopping)
    {
        stop = m_stopSignal;
    }
    const SRunResult result = SummariseLoad(load, stop, m_options.bVerify, confirmation);
    m_reporter.Result(result);
    return result.nExitCode;
}

// No path counts as success without a trace. A failure ends the run before a port is touched.
bool CCliRunner::OpenTrace()
{
    if (m_options.strTracePath.empty())
    {
        return true;
    }
    m_pTrace = std::make_unique<CLinkTrace>(m_options.strTracePath);
    if (!m_pTrace->IsOpen())
    {
        m_reporter.Error("cannot write the trace file " + m_pTrace->GetError());
        m_pTrace.reset();
        return false;
    }
    return true;
}

// An incomplete trace is reported but does not change the exit code.
void CCliRunner::CloseTrace()
{
    if (m_pTrace && !m_pTrace->Close())
    {
        m_reporter.Error("the trace is incomplete: " + m_pTrace->GetError());
    }
}

// The state is declared before the loader and so outlives it. A port of -1 is passed as 0, and a
// device path, if given, is set on the session by SetUpSession.
SLoadResult CCliRunner::RunLoad()
{
    CLoadState state;
    std::unique_ptr<CLoaderQM300> pLoader =
        BeginLoad(state, m_options.nPort > 0 ? m_options.nPort : 0, [this](CLoader& loader) {
            SetUpSession(loader.GetSession());
            if (m_fnLoaderSetup)
            {
                m_fnLoaderSetup(loader);
            }
        });
    Serve(pLoader->GetSession(), state, pLoader.get(), [&] { pLoader->Load(); });
    return EndLoad(
        state, std::move(pLoader),
        [&] {
            if (state.TakeChanged())
            {
                m_reporter.Draw(SStateSnapshot::Take(state));
            }
        },
        nullptr);
}

SConfirmation CCliRunner::Confirm(int nReceiverBaudRate)
{
    m_reporter.Note("Confirming: asking the device which firmware it runs now (at most " +
                    std::to_string(CVersionCheck::kAttempts * CVersionCheck::kIntervalMs / 1000) +
                    " s).");
    CLoadState state;
    state.SetPort(m_options.nPort > 0 ? m_options.nPort : 0);
    CVersionCheck check(state, nReceiverBaudRate);
    SetUpSession(check.GetSession());
    Serve(check.GetSession(), state, nullptr, [&] { check.Run(); });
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

int RunListPorts(CConsoleReporter& reporter)
{
    std::vector<SSerInfo> ports;
    BuildPortList(ports);
    const std::string strProblem = DescribePortMapProblem();
    if (!strProblem.empty())
    {
        reporter.Note(strProblem);
    }
    std::vector<SPortIdentity> identities;
    for (const SSerInfo& port : ports)
    {
        identities.push_back(CPortIdentity::Of(port.devicePath));
    }
    return EndRun(reporter,
                  ListPorts(ports, identities, stdout, reporter.GetMode() == EOutputMode::Json));
}

int ReportUsageError(CConsoleReporter& reporter, const std::string& strError)
{
    reporter.Error(strError + "\nRun tarvold-cli --help for the options.");
    return EndRun(reporter, kExitUsage);
}

namespace
{
// What an adapter does not report is null, not an empty text.
std::string NullOrJson(const std::string& strText)
{
    return strText.empty() ? std::string("null") : JsonString(strText);
}
} // namespace

int ListPorts(const std::vector<SSerInfo>& ports, const std::vector<SPortIdentity>& identities,
              std::FILE* pOut, bool bJson)
{
    const auto identityOf = [&](std::size_t i) {
        return i < identities.size() ? identities[i] : SPortIdentity();
    };
    // The ports whose adapter reports the same serial number as another's.
    const auto sharersOf = [&](std::size_t i) {
        std::vector<std::size_t> sharers;
        const std::string& strSerial = identityOf(i).strAdapterSerial;
        for (std::size_t j = 0; j < ports.size() && !strSerial.empty(); ++j)
        {
            if (identityOf(j).strAdapterSerial == strSerial)
            {
                sharers.push_back(j);
            }
        }
        return sharers.size() > 1 ? sharers : std::vector<std::size_t>();
    };
    std::vector<std::string> shared; // one sentence per serial number that several report
    for (std::size_t i = 0; i < ports.size(); ++i)
    {
        const SSerInfo& port = ports[i];
        const SPortIdentity identity = identityOf(i);
        const std::vector<std::size_t> sharers = sharersOf(i);
        if (bJson)
        {
            std::fprintf(
                pOut,
                "{\"port\":%d,\"name\":%s,\"device\":%s,\"text\":%s,\"usb_path\":%s,"
                "\"adapter_serial\":%s,\"serial_shared\":%s}\n",
                port.nPort, JsonString(port.portName).c_str(), JsonString(port.devicePath).c_str(),
                JsonString(port.displayName).c_str(), NullOrJson(identity.strUsbPath).c_str(),
                NullOrJson(identity.strAdapterSerial).c_str(), sharers.empty() ? "false" : "true");
            continue;
        }
        const std::string strIdentity = CPortIdentity::Describe(identity);
        std::fprintf(pOut, "%-6d %s%s\n", port.nPort, EscapeUnprintable(port.displayName).c_str(),
                     strIdentity.empty() ? ""
                                         : ("  [" + EscapeUnprintable(strIdentity) + "]").c_str());
        if (!sharers.empty() && sharers.front() == i)
        {
            std::string strNames;
            for (const std::size_t j : sharers)
            {
                strNames += (strNames.empty()      ? ""
                             : j == sharers.back() ? " and "
                                                   : ", ") +
                            ports[j].portName;
            }
            shared.push_back(strNames + " report the same adapter serial number " +
                             EscapeUnprintable(identity.strAdapterSerial) +
                             ", as cheap adapters often do. They are told apart by their USB "
                             "path only: keep each one in its own USB socket.");
        }
    }
    for (const std::string& strSentence : shared)
    {
        std::fprintf(pOut, "%s\n", strSentence.c_str());
    }
    if (ports.empty() && !bJson)
    {
        std::fprintf(pOut, "No serial ports found.\n");
    }
    return kExitComplete;
}
