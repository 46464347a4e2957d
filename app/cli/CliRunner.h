#pragma once

#include "CliOptions.h"
#include "ConsoleReporter.h"
#include "LinkTrace.h"
#include "LoadStatus.h"
#include "LoadSteps.h"
#include "PortIdentity.h"
#include "RunControl.h"
#include "RunResult.h"
#include "SerInfo.h"
#include "StopSignals.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CCliMessageSink;
class CLoader;
class CReceiverSession;

// Runs one load the way the dialog's Load does (the load's steps around a worker thread), draws the
// state whenever it changes, and stops the load cleanly on a stop signal: the first Ctrl-C
// during the transfer only warns, any other stop ends the load at its next wait, with the port
// given back as it was found. With --verify it then asks the device for the firmware it runs.
//
// Threading: Run on the program's main thread, which does the drawing; OnSignal from the signal
// watcher.
class CCliRunner : public cRunControl
{
public:
    CCliRunner(const SCliOptions& options, CConsoleReporter& reporter);

    // Stdin for the same-version question; bTerminal: whether a person can be asked there.
    void SetInput(std::FILE* pIn, bool bTerminal);
    // For tests: called with every conversation with the receiver before it starts (the load's,
    // then --verify's), and with each freshly built loader after that.
    void SetSessionSetup(std::function<void(CReceiverSession&)> fnSetup)
    {
        m_fnSessionSetup = std::move(fnSetup);
    }
    void SetLoaderSetup(std::function<void(CLoader&)> fnSetup)
    {
        m_fnLoaderSetup = std::move(fnSetup);
    }

    // The process's exit code.
    int Run();
    // A stop signal arrived; the runner reacts on its own thread.
    void OnSignal(EStopSignal signal) override;
    // Ctrl-Z arrived: true when the device is being written, so that the process must not be
    // suspended; the runner then warns as for a first Ctrl-C. Any thread.
    bool HoldSuspend() override;

private:
    // The steps of Run.
    // --trace: false (and the error said) when the file cannot be written.
    bool OpenTrace();
    void CloseTrace();
    // One load on a state of its own, as the dialog's Load runs it; its result.
    SLoadResult RunLoad();
    // What a stop signal does at this point of the load; true when the load is to stop.
    // pLoader: the load served (null for the check after it).
    bool TakeSignal(EStopSignal signal, const CLoader* pLoader);
    // A Ctrl-Z that was held off: said as a first Ctrl-C is.
    void TakeSuspend();
    // Whether the device is being written (from the loader command to the image's last byte): a
    // stop now leaves it half-written.
    static bool IsWriting(const CLoader* pLoader);
    // The front end's hooks on a conversation: message sink, trace, device path, a test's setup.
    void SetUpSession(CReceiverSession& session);
    // Runs fnRun (the session's load or check) on a worker thread; draws the state and takes
    // stop signals meanwhile, and stops the session on a stop. pLoader: the load served (null
    // for the check after it), for what a stop or a suspend means for the device.
    void Serve(CReceiverSession& session, CLoadState& state, const CLoader* pLoader,
               const std::function<void()>& fnRun);
    // --verify: asks the device, after the update, which firmware it runs now; the receiver
    // listens at nReceiverBaudRate.
    SConfirmation Confirm(int nReceiverBaudRate);

    const SCliOptions& m_options;
    CConsoleReporter& m_reporter;
    std::FILE* m_pIn = stdin;
    bool m_bTerminal = false;
    std::function<void(CReceiverSession&)> m_fnSessionSetup;
    std::function<void(CLoader&)> m_fnLoaderSetup;
    std::unique_ptr<CLinkTrace> m_pTrace;
    CCliMessageSink* m_pMessages = nullptr; // while Run runs

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bEnded = false;             // guarded by m_lock
    bool m_bChanged = false;           // guarded by m_lock
    std::deque<EStopSignal> m_signals; // guarded by m_lock
    int m_nSuspendsHeld = 0;           // guarded by m_lock
    // The load being served, for HoldSuspend; guarded by m_lock.
    const CLoader* m_pServedLoader = nullptr;
    bool m_bWarned = false;   // main thread
    bool m_bStopping = false; // main thread
    EStopSignal m_stopSignal = EStopSignal::Interrupt;
};

// Prints the port list as the dialog fills it, in its order: number and display text, and the
// adapter's identity (identities[i] belongs to ports[i]; fewer: none known), or JSON lines.
// Adapters that report one serial number are named, with how they are told apart. Returns the
// exit code.
int ListPorts(const std::vector<SSerInfo>& ports, const std::vector<SPortIdentity>& identities,
              std::FILE* pOut, bool bJson);

// --list-ports: the PC's ports, then in JSON mode the result line. Returns the exit code.
int RunListPorts(CConsoleReporter& reporter);

// A usage error: on the error stream with a pointer to --help, and in JSON mode as an error line
// and a result line on the output. Returns the exit code.
int ReportUsageError(CConsoleReporter& reporter, const std::string& strError);
