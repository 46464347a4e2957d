#pragma once

#include "DialogHandler.h"
#include "DialogWindow.h"
#include "DlgComboBox.h"
#include "DlgItem.h"
#include "DlgProgress.h"
#include "LoadStatus.h"
#include "MessageSink.h"
#include "WindowHandOff.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CLoadState;
class CLoader;
class CLoaderQM300;
class CVorritDlg;
struct SLoadResult;
struct SSerInfo;

// What the worker thread of one load is given; it owns the loader and the record from then on
// and deletes both when the load has ended.
struct SLoadThreadArgs
{
    CLoadState* pState;
    CLoaderQM300* pLoader;
    CVorritDlg* pDlg;
};

// The program's only window: the port list, Load and Exit, the status display and the fixed
// texts. Pressing Load builds a loader on the shared state and runs it on one worker thread;
// everything the load reports reaches the window through the state, which the 10 ms display
// timer draws. The dialog also shows the loader's message boxes. After a complete load it asks
// the device which firmware it runs now and shows that version once the device confirms it:
// from the first byte of the image until then, "Firmware on Device" reads "N/A".
//
// Nothing that fails on the window's side ends a load: the worker's calls to the window never
// throw into the loader, and every way out of the modal run (an exception included) waits for the
// load to end.
//
// Threading: the window's thread makes every call, except LoadThreadProc (the worker) and
// ShowMessage (the loader, on the worker), which hand their window work to the window's thread
// and wait for it. At most one worker exists; the controls that start or end one are disabled,
// and Escape, the close box and the end of the session refused, while it runs.
class CVorritDlg : public cDialogHandler, public cMessageSink
{
public:
    // The state is not owned; it must outlive the dialog's last load (see WaitForLoad).
    explicit CVorritDlg(CLoadState* pState);
    // Joins a worker that is still running; call WaitForLoad first while the window can still
    // serve it.
    ~CVorritDlg() override;
    CVorritDlg(const CVorritDlg&) = delete;
    CVorritDlg& operator=(const CVorritDlg&) = delete;

    // Runs the dialog modally in this window; returns the value that ended it. When the window
    // fails (its run ends by an exception), the user is told that a running load goes on, the
    // load is waited for, and the exception is thrown again.
    int DoModal(cDialogWindow& window);
    // Teardown: returns when no worker runs any more, serving the worker's calls to the window
    // meanwhile, so that the state may then be destroyed.
    void WaitForLoad();
    // A load has been started and has not yet given the window back.
    bool IsLoadRunning() const { return m_bLoadRunning; }

    // cDialogHandler
    bool OnInitDialog(cDialogWindow& window) override;
    void OnCommand(int nId, EControlNotify notify) override;
    void OnTimer(int nTimerId) override;
    void OnCancel() override;

    // The message handlers.
    void OnLoad();
    void OnExit();
    void OnPortSelEndOk();
    void OnPortSelChange();

    // The two ways of filling the port list: with no port from the command line, and with one.
    void FillPortList();
    void FillPortListWithPort(int nPort);

    // Draws the state when a load runs and something changed since the last drawing.
    void DrawState();

    // The worker thread's routine.
    static void LoadThreadProc(SLoadThreadArgs* pArgs);

    // cMessageSink: the loader's boxes, shown modally on the window's thread while the worker
    // waits for the answer.
    EMessageAnswer ShowMessage(const SMessage& message) override;

    // Called on each freshly built loader before its worker starts (tests attach a virtual
    // clock, a simulated port or a small image here).
    void SetLoaderSetup(std::function<void(CLoader&)> setup) { m_loaderSetup = std::move(setup); }
    // Where the port list comes from: the program hands in the PC's serial ports (tests hand in
    // a list of their own). Without one the list offers only what the dialog adds itself.
    void SetPortSource(std::function<void(std::vector<SSerInfo>&)> source);
    // What runs around each load on its worker thread: fnGuard calls fnLoad once and returns
    // when it has (the program keeps the machine from sleeping and shutting down meanwhile); the
    // window blocks the end of the session for as long, naming strReason. Without it a load runs
    // bare.
    using LoadGuard = std::function<void(const std::function<void()>& fnLoad)>;
    void SetLoadGuard(std::string strReason, LoadGuard fnGuard);
    // How the device is asked for its firmware after a complete load (port number, the rate the
    // receiver was put back to); returns the version it confirms, empty when it does not. The
    // program asks the device itself (AskDeviceFirmware); tests may answer in its place.
    using FirmwareCheck = std::function<std::string(int nPort, int nRate)>;
    void SetFirmwareCheck(FirmwareCheck fnCheck) { m_fnFirmwareCheck = std::move(fnCheck); }

    // The display timer's id and period.
    static constexpr int kDisplayTimer = 1;
    static constexpr unsigned kDisplayPeriodMs = 10;

    // The texts the firmware line shows.
    static constexpr const char* kFirmwarePrefix = "Firmware on Device: ";
    static constexpr const char* kFirmwareUnknown = "Firmware on Device: N/A";

private:
    void DoDataExchange();
    // Joins a worker that has given the window back and is only tidying up.
    void JoinFinishedWorker();
    void EnableControlsAfterLoad();
    // The worker's load, from the loader's run to the controls given back.
    void RunLoad(std::unique_ptr<CLoaderQM300> pLoader);
    // The firmware line of a drawing.
    void DrawFirmware(LoadStatus status, std::uint32_t nProgress);
    // After a load: what the device runs now, when the image reached it.
    void ShowDeviceFirmware(const SLoadResult& result);
    // On the window's thread: tells the user of failures kept from the worker's calls, once.
    void ReportWindowFailures();
    // The window's run ended by an exception: a running load goes on, and is waited for.
    void EndAfterWindowFailure(const std::string& strWhat);

    // An icon is named by its resource id in the window layer.
    int m_hIcon;
    CDlgItem m_btnExit;
    CDlgItem m_btnLoad;
    CLoadState* m_pState;
    int m_nTimerId = 0;
    CDlgComboBox m_cboPort;
    CDlgItem m_stStatus;
    CDlgItem m_stFirmware;
    CDlgItem m_stProgress;
    CDlgProgress m_progress;
    CDlgItem m_stFirmwareToLoad;
    CDlgItem m_stTimeLeft;
    CDlgItem m_stInstructions;
    CDlgItem m_stWarning;
    CDlgItem m_stPercent;
    CDlgItem m_stComPort;

    cDialogWindow* m_pWindow = nullptr;
    std::function<void(CLoader&)> m_loaderSetup;
    std::function<void(std::vector<SSerInfo>&)> m_portSource;
    std::string m_strBusyReason;
    LoadGuard m_fnLoadGuard;
    FirmwareCheck m_fnFirmwareCheck;
    CWindowHandOff m_handOff;

    // The worker of the current or last load. m_bLoadRunning is the window thread's view (set by
    // OnLoad, cleared when the worker gives the controls back); m_bWorkerEnded is set by the
    // worker as its very last step.
    std::thread m_worker;
    bool m_bLoadRunning = false;
    std::atomic<bool> m_bWorkerEnded{true};
};
