#pragma once

#include "Clock.h"
#include "Fixture.h"
#include "ManualClock.h"
#include "PortWatch.h"
#include "PortsLink.h"
#include "PtyPort.h"
#include "Report.h"
#include "Scheduler.h"
#include "SimOptions.h"
#include "World.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tsim
{

enum class EClockMode
{
    RealTime, // a monotonic clock; a service thread (or the caller of Run) blocks in poll()
    Manual    // simulated time; nothing happens unless the caller calls Step
};

enum class EStopReason
{
    Requested,    // RequestStop or Stop
    UpdateEnded,  // the loader gave its verdict, the pass-through ended and the PC let go of
                  // its port (or, when opens and closes cannot be seen, fell silent for 10 s)
    SessionEnded, // the PC let go of its port for good without a verdict
    LineDropped,  // the cable was pulled (the drop fault or DropLine)
    UnitsGone     // with a unit list: every unit has come and gone (CFixture::AllUnitsGone)
};

// A simulated receiver with its port-C device, served on a pseudo-terminal. Create it, give the
// tool SlavePath() (or a TARVOLD_PORTS entry through LinkPort), then either run it in real time
// (Run on the calling thread, or Start/Stop for a service thread) or drive it step by step on a
// manual clock (Step).
//
// Threading: every public member may be called from any thread; they serialise on one mutex,
// which the service loop holds while it handles input and timed events (never while it waits in
// poll). RequestStop is also safe in a signal handler. Step must not be mixed with Run/Start.
// The log sink runs with that mutex held: it must not call back into the simulator.
class CSimulator
{
public:
    static constexpr std::uint64_t kQuietAfterVerdictMs = 10000;
    static constexpr std::uint64_t kClosedSessionMs = 3000;
    static constexpr int kStepWaitMs = 5000;

    // Creates the pseudo-terminal and puts the receiver in its start state. Null, with strError
    // set, when the options are invalid or the terminal cannot be made.
    static std::unique_ptr<CSimulator> Create(const SSimOptions& options, EClockMode eMode,
                                              std::string& strError);
    ~CSimulator();
    CSimulator(const CSimulator&) = delete;
    CSimulator& operator=(const CSimulator&) = delete;

    // The terminal the PC opens; empty while a unit has taken the port away (a new terminal
    // comes with the next unit).
    std::string SlavePath() const;
    // Makes DIR/COM<n> point to the slave (the tool's TARVOLD_PORTS folder) and claims that
    // number for this simulator; removed again when the simulator is destroyed, and while a unit
    // has taken the port away. Several simulators may share DIR (see CPortsLink).
    bool LinkPort(const std::string& strDir, int nCom, std::string& strError);
    // DIR/COM<n>; empty while there is no link.
    std::string LinkPath() const;

    // Receives one line per command, state change and verdict, with its time. Set it before the
    // simulator runs.
    void SetLogSink(CWorld::LogSink fnSink);

    // --- real-time mode ---
    // Serves on the calling thread until RequestStop, a dropped line, or (bStopWhenUpdateEnds)
    // the end of an update, or with a unit list the end of the list: see EStopReason. Ends with
    // Finish.
    EStopReason Run(bool bStopWhenUpdateEnds);
    // Wakes Run and makes it return. Async-signal-safe.
    void RequestStop();
    // Run on a service thread of the simulator's own; Stop asks it to end and joins it.
    bool Start(std::string& strError);
    void Stop();

    // --- manual-clock mode ---
    // Reads from the master until nFromPcTotal bytes have come from the PC in all (waiting up to
    // kStepWaitMs of real time for them), handles them at the current simulated time (a stall
    // holds them until it ends), advances
    // the clock by nMilliseconds firing what falls due, and writes all output to the master.
    // False when the bytes did not arrive in time (the clock is then not advanced) or the line
    // has been dropped.
    bool Step(unsigned nMilliseconds, std::uint64_t nFromPcTotal);

    // Pulls the cable now: closes the master; an unfinished HEX stream gets its verdict.
    void DropLine();
    // Ends the run: an open pass-through is closed and an unfinished stream gets its verdict.
    // Idempotent; Run and the destructor call it.
    void Finish();

    // With a unit list: every unit has come and gone (what Run waits for to end the list).
    bool AllUnitsGone() const;
    std::uint64_t GetFromPcTotal() const;
    std::uint64_t GetToPcTotal() const;
    std::uint64_t GetNowMs() const;
    SReport GetReport() const;
    std::string GetReportJson() const;
    // The device memory built by the most recent HEX stream that reached a verdict.
    CSparseImage GetDeviceImage() const;

private:
    CSimulator(const SSimOptions& options, EClockMode eMode);

    // Bytes read from the master that the receiver has not taken yet, with the PC's line speed
    // as it was when they were read.
    struct SHeldInput
    {
        std::string strBytes;
        unsigned nLineSpeed = 0;
    };

    // What one pass of the service loop waits for (Simulator.cpp).
    struct SPollSet;

    std::uint64_t NowLocked() const { return m_pClock->NowMs(); }
    // The terminal (and its watch) at nRate; false with strError when it cannot be made.
    bool OpenPort(unsigned nRate, std::string& strError);
    // A unit takes the PC's port away with it, or the next one brings it back.
    void TakePortAway();
    void ReturnPort(unsigned nRate);
    void OnRead(const char* pData, std::size_t nLength);
    void HandleInput(std::string_view bytes, unsigned nLineSpeed);
    void EndStall();
    bool ReadAvailable();
    void RunDueEvents();
    void FlushOutput();
    void DropLocked(const std::string& strWhy);
    void WatchPort();
    void FinishLocked();
    // When the silence after a verdict, or the PC's absence after it closed its port, would end
    // an update (unset while it cannot).
    std::optional<std::uint64_t> QuietAfterVerdictDue() const;
    std::optional<std::uint64_t> ClosedSessionDue() const;
    std::optional<EStopReason> EndOfUpdate() const;
    // Why the service loop ends after this pass, if it does.
    std::optional<EStopReason> RunEnd() const;
    int PollTimeoutMs() const;
    // --line-speed: adds what the line could have delivered since the last pass.
    void RefillLineBudget();
    SPollSet BuildPollSet() const;
    void DrainWakePipe();
    // Handles what poll reported: opens and closes of the port, timed events, the PC's bytes,
    // and the output for the PC.
    void Dispatch(const SPollSet& set);
    SReport ReportLocked() const;

    const SSimOptions m_options;
    const EClockMode m_eMode;
    mutable std::mutex m_mutex;
    std::unique_ptr<CClock> m_pClock;
    CManualClock* m_pManualClock = nullptr; // m_pClock in manual mode
    CScheduler m_scheduler;
    SReport m_report;
    CWorld m_world;
    CPtyPort m_pty;
    CPortWatch m_watch;
    CPortsLink m_link;
    std::optional<int> m_nCom;
    std::string m_strSlavePath;
    // Declared after the port: taking a unit off may take the port away, up to the very end.
    CFixture m_fixture;

    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_bStopRequested{false};
    std::thread m_thread;

    std::uint64_t m_nFromPcTotal = 0;
    // Manual mode: bytes the PC had sent that went with a port a unit took away unread.
    std::uint64_t m_nLostWithPort = 0;
    std::uint64_t m_nToPcTotal = 0;
    std::uint64_t m_nToPcDropped = 0;
    bool m_bLosing = false;      // output is being lost for want of room on the PC's side
    std::uint64_t m_nLosing = 0; // bytes lost since then
    bool m_bDropped = false;
    bool m_bFinished = false;
    // The master reported a hang-up without data: it is not polled again before this time.
    std::optional<std::uint64_t> m_nMasterQuietUntilMs;

    // What the PC does with its port, for telling when a session has ended.
    unsigned m_nPcOpen = 0;
    std::optional<std::uint64_t> m_nPcClosedSinceMs;
    std::optional<std::uint64_t> m_nLastPcByteMs;
    bool m_bStopWhenUpdateEnds = false;

    // --stall-after: while set, real-time mode does not read the master, so the PC's writes back
    // up in the terminal. What was already read when the stall began (and, in manual mode, what
    // Step reads meanwhile) waits in m_held, oldest first, for the end of the stall.
    bool m_bStalled = false;
    std::deque<SHeldInput> m_held;

    // --line-speed: bytes the line could have delivered since the last read.
    double m_dLineBudget = 0.0;
    std::uint64_t m_nBudgetMs = 0;
};

} // namespace tsim
