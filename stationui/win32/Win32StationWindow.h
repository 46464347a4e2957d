#pragma once

#include "PortStatus.h"
#include "RecordSink.h"
#include "Station.h"
#include "StationOptions.h"
#include "StationSetupForm.h"
#include "StationView.h"
#include "UnitEntry.h"
#include "Win32StationTile.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// tarvold-station's window on Windows: the setup, then one tile per port, the bench's totals,
// the record's state, the image, the last units and the two ways of stopping. What it shows is
// the station window's model (CStationView): this window only draws it and passes the
// operator's commands to the station.
//
// The window owns the clock: a timer of kTickMs pulls the station's events and snapshot into the
// model, and only what the pull changed is drawn again (the tiles it names, the top when it
// changed, the list when it grew). The tiles sit in a grid that follows the window's size and
// scrolls when even their smallest size does not fit. The ports keep the machine awake while they
// write; the window refuses the end of the session meanwhile, naming the reason as the dialog does.
// A unit that fails flashes its tile once and plays the system's warning sound, unless the setup
// turned that off.
//
// Stopping: "Stop taking units" drains the station and shows the summary once the units under
// way are recorded; "Stop now", and closing the window while a unit is under way, first ask, and
// name the units that would be left half-written.
//
// Threading: everything on the window's thread, which runs Run; the station's ports report
// through the station, which the timer reads.
class CWin32StationWindow
{
public:
    // The window's controls, by which the tests find them.
    enum EControl : int
    {
        kIdSetupPorts = 100,
        kIdRecordDatabase,
        kIdRecordFile,
        kIdRecordFileName,
        kIdRecordServer,
        kIdRecordServerUri,
        kIdStationName,
        kIdOperator,
        kIdWorkOrder,
        kIdReinstall,
        kIdSound,
        kIdSetupProblem,
        kIdStart,
        kIdTotals = 200,
        kIdRecordLine,
        kIdImageLine,
        kIdLastUnitsLabel,
        kIdLastUnits,
        kIdStopTaking,
        kIdStopNow,
        kIdSummary,
        kIdBench,
        kIdProblem,
        kIdGrid,
        kIdFirstTile = 1000, // then one id per port, in the station's order
    };
    static constexpr const wchar_t* kClassName = L"TarvoldStation";
    static constexpr unsigned kTickMs = 100; // 10 snapshots a second
    // The exit table's code for a stop that its user asked for.
    static constexpr int kStopCode = 130;

    // strDefaultRecord: the bench's own record (DefaultRecordTarget). With options.bStartNow the
    // station starts as the window is made; otherwise it opens on its setup, filled in with the
    // options.
    CWin32StationWindow(const SStationOptions& options, std::string strDefaultRecord);
    ~CWin32StationWindow();
    CWin32StationWindow(const CWin32StationWindow&) = delete;
    CWin32StationWindow& operator=(const CWin32StationWindow&) = delete;

    // For tests: called with each port before it starts.
    void SetPortSetup(std::function<void(CStationPort&)> fnSetup)
    {
        m_fnPortSetup = std::move(fnSetup);
    }

    // Makes and shows the window (on the setup, or started at once); false with GetError.
    bool Create(int nShow);
    // The window's messages until it is closed; the station's exit code (0 when it never ran,
    // kExitUsage when it could not start at once).
    int Run();
    void* GetHandle() const { return m_hWnd; }
    const std::string& GetError() const { return m_strError; }

private:
    friend struct SStationWindowProc;
    std::intptr_t OnMessage(unsigned nMessage, std::uintptr_t wParam, std::intptr_t lParam);
    std::intptr_t OnGridMessage(unsigned nMessage, std::uintptr_t wParam, std::intptr_t lParam);
    void MakeControls();
    void FillPortList();
    void ShowSetup(bool bShow);
    void ReadSetup();
    bool StartStation();
    void Layout();
    void LayoutTiles();
    void ScrollTiles(int nTo);
    void OnCommand(int nId, int nCode);
    void OnTick();
    void Draw();
    void ShowEntry(int nIndex);
    // The "Stop now" question; true when the operator says stop.
    bool AskStopNow();
    void Finish();
    void OnClose();
    void SetText(int nId, const std::string& strText);
    void BlockSessionEnd(bool bBlock);
    double Seconds() const;

    CStationSetupForm m_form; // the setup; locked (hidden and disabled) once the station runs
    const bool m_bStartNow;
    const std::vector<int> m_givenComs; // -com N, offered in the list even when it is not there
    std::function<void(CStationPort&)> m_fnPortSetup;
    void* m_hWnd = nullptr;
    void* m_hGrid = nullptr; // the tiles' scrolling area
    void* m_hFont = nullptr;
    void* m_hRecordBrush = nullptr; // the record line's background, in its role's colour
    std::string m_strError;
    int m_nExitCode = 0;

    std::unique_ptr<cRecordSink> m_pRecord; // made before the station, which keeps entries in it
    std::unique_ptr<CStation> m_pStation;
    std::unique_ptr<CStationView> m_pView;
    std::chrono::steady_clock::time_point m_started;
    std::chrono::steady_clock::time_point m_nextPortLook;
    std::vector<std::unique_ptr<CWin32StationTile>> m_tiles;
    int m_nScroll = 0;                 // how far the grid is scrolled down
    int m_nGridHeight = 0;             // the tiles' whole height
    std::vector<std::string> m_listed; // the last units' rows as the list holds them
    ERecordRole m_recordRole = ERecordRole::Fine;
    bool m_bSessionBlocked = false;
    bool m_bEnded = false;
    bool m_bCloseWhenEnded = false;
};
