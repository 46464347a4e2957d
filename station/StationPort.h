#pragma once

#include "LoadStatus.h"
#include "MessageSink.h"
#include "PortBinding.h"
#include "PortOwner.h"
#include "PortStatus.h"
#include "ThreadWaiter.h"
#include "UnitEntry.h"
#include "UnitGate.h"
#include "UnitIdentity.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CKeepAwake;
class CLoadState;
class CLoader;
class CReceiverSession;
class cWaitClock;

// One port of a production station: its own thread runs its loop, unit after unit.
//
//  1. Wait for a unit: a load as a single one begins it (baud rates, the receiver's port, the
//     device's version through the relay), with the unit gate: a device that never answers is no
//     unit, and the receiver is put back. Each try starts at most every 2 s, and at the rate its
//     receiver answered at last. A port that is gone or busy is looked for again at that pace.
//  2. The unit is decided and loaded as a single load does, with the same bytes on the wire; the
//     same-version question is answered by --reinstall.
//  3. A complete image is verified as --verify does.
//  4. Its entry is written to the record.
//  5. The port waits for the unit to be taken off (CRemovalWatch), and begins again. A unit
//     replaced by another (another model word, a version it never had, another receiver), in its
//     verification or in this wait, ends there: its entry says what was known, and the newcomer
//     is looked for at once as a unit of its own.
//
// A fault stays in its port. Drain (the first Ctrl-C, a record that cannot be written) takes no
// new unit: a unit under way is loaded, verified and recorded, then the loop ends. StopNow ends
// whatever runs at its next wait, the receiver put back, and records the unit under way as
// stopped.
//
// Threading: Start, GetStatus and the getters from the station's thread; Drain and StopNow from
// any thread; the loop on its own.
class CStationPort : private cMessageSink
{
public:
    CStationPort(SStationPortConfig config, cPortOwner& owner);
    ~CStationPort() override;
    CStationPort(const CStationPort&) = delete;
    CStationPort& operator=(const CStationPort&) = delete;

    // For tests: called with every conversation before it starts, with each loader after that,
    // and a clock for the port's own pauses (null: real time).
    void SetSessionSetup(std::function<void(CReceiverSession&)> fnSetup)
    {
        m_fnSessionSetup = std::move(fnSetup);
    }
    void SetLoaderSetup(std::function<void(CLoader&)> fnSetup)
    {
        m_fnLoaderSetup = std::move(fnSetup);
    }
    void SetPauseClock(cWaitClock* pClock) { m_pPauseClock = pClock; }
    // The station's flag that no unit may begin any more (see CUnitGate::ShareClose). Before Start.
    void ShareNoNewUnits(const std::atomic<bool>& bNoNewUnits) { m_gate.ShareClose(bNoNewUnits); }

    void Start();
    void Join();
    void Drain();
    // nExitCode: the stop's own (130 for Ctrl-C...), the result of a unit it cuts short.
    void StopNow(int nExitCode);
    bool HasEnded() const { return m_bEnded.load(); }
    // Whether an image is being written now: a suspend must wait.
    bool IsWriting() const;
    SPortStatus GetStatus() const;
    const SStationPortConfig& GetConfig() const { return m_config; }

    // The fewest milliseconds from the start of one try for a unit to the start of the next.
    static constexpr unsigned kTryPaceMs = 2000;

private:
    // How one try for a unit ended.
    enum class ETry
    {
        NoUnit,   // nothing there that is a unit; try again
        PortDown, // the port is gone or busy; look for it again
        Unit,     // a unit was taken and recorded
        Ended,    // the station takes no more units, or its image is damaged
    };

    void Loop();
    ETry TryForUnit();
    // After a unit was taken: verifies a complete image and writes the entry.
    void FinishUnit(const struct SUnitFacts& facts);
    // Until the unit is taken off, or another answers in its place (identity: the unit as it
    // answers now).
    void WaitForRemoval(int nRate, bool bAskDevice, const SUnitIdentity& identity);
    // The unit a try found, answering with one of these versions.
    static SUnitIdentity Identity(const struct SUnitFacts& facts,
                                  std::vector<std::string> versions);
    // The port's pause between tries; false once it is stopping.
    bool Pause(unsigned nMilliseconds);
    void SetActivity(EPortActivity activity, const std::string& strDetail = std::string());
    void Emit(EPortEvent kind, const std::string& strText);
    // A conversation about to start: the front end's hooks, and a stop already asked for.
    void Attach(CReceiverSession& session);
    void Detach();
    // Where the bound device is now, for the next conversation. Kept when it is away: its udev
    // link went with it, so the conversation finds no device rather than another one.
    void FollowDevice();
    // The bound adapter's identity into the status, for the views.
    void ShowIdentity();
    bool IsEnding() const { return m_bEnding.load(); }
    const std::string& ImageSha256(CLoader& loader);

    // cMessageSink: the load's boxes. The same-version question is answered by --reinstall;
    // "Comport in Use!" gives the fault's words.
    EMessageAnswer ShowMessage(const SMessage& message) override;

    const SStationPortConfig m_config;
    cPortOwner& m_owner;
    std::function<void(CReceiverSession&)> m_fnSessionSetup;
    std::function<void(CLoader&)> m_fnLoaderSetup;
    cWaitClock* m_pPauseClock = nullptr;

    std::thread m_thread;
    CUnitGate m_gate;
    CThreadWaiter m_pause; // the pauses between tries; stopped with the port
    std::atomic<int> m_nNextProbeRate{4800};
    std::atomic<bool> m_bEnding{false}; // no new try begins
    std::atomic<bool> m_bStopNow{false};
    std::atomic<int> m_nStopCode{0};
    std::atomic<bool> m_bEnded{false};
    std::unique_ptr<CKeepAwake> m_pKeepAwake; // the port's thread: from a unit taken to its entry
    std::string m_strImageSha256;             // the port's thread
    std::string m_strLastMessage;             // the port's thread: the detail of the last box

    mutable std::mutex m_lock;
    SPortStatus m_status;                     // guarded by m_lock
    CReceiverSession* m_pSession = nullptr;   // guarded by m_lock: the conversation running
    const CLoadState* m_pLiveState = nullptr; // guarded by m_lock: the load running
    const CLoader* m_pLiveLoader = nullptr;   // guarded by m_lock
    std::string m_strLastWaiting;             // the port's thread: the last wait said
    // The port's thread: the adapter this port serves, and where it was found last (every
    // conversation opens it there).
    CPortBinding m_binding;
    std::string m_strSessionDevice;
};
