#pragma once

#include "PortStatus.h"
#include "RecordSink.h"
#include "StationLedger.h"
#include "StationPort.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Which ports a station serves, and how.
struct SStationSetup
{
    std::vector<int> comPorts;            // every COM number, in the order given
    std::vector<std::string> devicePaths; // every device path, in the order given
    bool bAllPorts = false;               // every port of the list, and those that appear later
    bool bReinstall = false;              // load units that already run this image's version
};

// What the station tells its front end, in the order it happened.
struct SStationNews
{
    enum class EKind
    {
        PortEvent,        // event: what a port told
        ImageDamaged,     // event: the port that found this program's image damaged; it drains
        EntryNotRecorded, // event: the unit the record did not take; strText: the record's error
        RecordFailed,     // the record failed after its last entry was written; strText: why
    };
    EKind kind = EKind::PortEvent;
    SPortEvent event;
    std::string strText;
};

// A production station: unit after unit on several ports at once. Each port runs its own loop on
// its own thread (CStationPort); they share the program's one embedded image and the record. The
// station keeps each unit's entry and, when the record fails, takes no new unit on any port from
// that moment. It tallies what the ports tell, and gives the summary at its end. It owns no clock
// and draws nothing: its front end (a terminal, a window) wakes on SetOnWake's call, pulls the
// events with TakeEvents, draws Snapshot at its own pace, and with --all-ports asks it to look
// for new ports.
//
// Stopping: Drain takes no new units and lets the units under way be loaded, verified and
// recorded; StopNow stops every port at once, the receivers put back.
//
// Threading: Start, TakeEvents, LookForNewPorts, Drain, StopNow, HasEnded, Summarise and Join on
// the front end's thread; Snapshot and IsWriting from any thread. The ports hand their entries and
// events to the ledger on their own threads; the ledger never calls a port.
class CStation
{
public:
    explicit CStation(SStationSetup setup);
    ~CStation();
    CStation(const CStation&) = delete;
    CStation& operator=(const CStation&) = delete;

    // For tests: called with each port before it starts.
    void SetPortSetup(std::function<void(CStationPort&)> fnSetup)
    {
        m_fnPortSetup = std::move(fnSetup);
    }
    // Called on a port's thread when an event waits to be taken. It must not call back into the
    // station; the front end wakes its own thread with it. Set before Start.
    void SetOnWake(std::function<void()> fnOnWake) { m_ledger.SetOnWake(std::move(fnOnWake)); }

    // Starts the ports given (or, with bAllPorts, those of the list), the entries kept in the
    // record, which is open and outlives the station.
    void Start(cRecordSink& record);
    // What happened since the last call, in order, tallied for the summary.
    std::vector<SStationNews> TakeEvents();
    // With bAllPorts, while the station takes units: starts the ports that appeared since, and
    // gives their names as the list shows them.
    std::vector<std::string> LookForNewPorts();
    // Every port as it stands now, in the order they were added.
    std::vector<SPortStatus> Snapshot() const;
    // strWhy: how the station ended, in words, for the summary.
    void Drain(const std::string& strWhy);
    // nExitCode: the stop's own (130 for Ctrl-C...), the result of a unit it cuts short.
    void StopNow(int nExitCode, const std::string& strWhy);
    bool IsDraining() const { return m_bDraining; }
    bool IsStopped() const { return m_bStopped; }
    // Whether an image is being written now: a suspend must wait.
    bool IsWriting() const;
    // Draining or stopped, and every port has ended.
    bool HasEnded() const;
    void Join();
    // The exit code as it stands: 0 when every unit passed, kExitUnitsFailed when some did not,
    // the stop's own code after a stop at once, kExitFailure when the record failed or the image
    // is damaged (also when a stop came after that).
    int ExitCode() const;
    SStationSummary Summarise() const;

private:
    // bLater: the station runs already; the names of the ports started are given back.
    std::vector<std::string> AddPorts(bool bLater);
    void AddPort(SStationPortConfig config);
    void RecordFailed(std::vector<SStationNews>& news);

    const SStationSetup m_setup;
    cRecordSink* m_pRecord = nullptr;
    std::function<void(CStationPort&)> m_fnPortSetup;
    CStationLedger m_ledger; // declared before the ports, which hold it, so that it outlives them
    std::vector<std::unique_ptr<CStationPort>> m_ports; // added on the front end's thread
    mutable std::mutex m_portsLock;                     // m_ports, for the other threads

    // The front end's thread.
    bool m_bDraining = false;
    bool m_bRecordFailed = false;
    bool m_bStopped = false;
    int m_nStopCode = 0;
    bool m_bFailed = false; // the record failed, or the image is damaged
    std::string m_strEnding;
    unsigned m_nRecorded = 0;
    unsigned m_nNotRecorded = 0;
    std::map<std::pair<int, std::string>, unsigned> m_byResult;
    std::vector<std::string> m_halfWritten;
    unsigned m_nPassed = 0;
    unsigned m_nFailedUnits = 0;
};
