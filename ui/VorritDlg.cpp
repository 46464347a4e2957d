#include "VorritDlg.h"

#include "DeviceFirmware.h"
#include "StatusFormat.h"

#include "BuildInfo.h"
#include "LoadState.h"
#include "LoadStatus.h"
#include "LoadSteps.h"
#include "LoaderQM300.h"
#include "Resource.h"
#include "SerInfo.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <system_error>

namespace
{
const char* const kInstructions = "1. Connect the unit to the PC with a serial cable\n"
                                  "2. Select the PC Comport\n"
                                  "3. Click Load\n"
                                  "4. Wait for the load to Complete.";
const char* const kWarning = "WARNING: If the device is disconnected from the PC, powered off, or "
                             "this program is shutdown it could damage the device!";
const char* const kSelectComport = "Select Comport";
const char* const kLoadGoesOn = "The update goes on to its end: do not switch off or disconnect "
                                "the device until this program has closed.";

} // namespace

CVorritDlg::CVorritDlg(CLoadState* pState)
    : m_hIcon(IDI_MAIN)
    , m_pState(pState)
    , m_fnFirmwareCheck(&AskDeviceFirmware)
{
}

CVorritDlg::~CVorritDlg()
{
    // A worker must never outlive the dialog and the state it uses.
    if (m_worker.joinable())
    {
        m_worker.join();
    }
}

void CVorritDlg::SetPortSource(std::function<void(std::vector<SSerInfo>&)> source)
{
    m_portSource = std::move(source);
}

void CVorritDlg::SetLoadGuard(std::string strReason, LoadGuard fnGuard)
{
    m_strBusyReason = std::move(strReason);
    m_fnLoadGuard = std::move(fnGuard);
}

int CVorritDlg::DoModal(cDialogWindow& window)
{
    try
    {
        return window.RunModal(*this);
    }
    catch (const std::exception& error)
    {
        EndAfterWindowFailure(error.what());
        throw;
    }
    catch (...)
    {
        EndAfterWindowFailure("an error of unknown kind");
        throw;
    }
}

void CVorritDlg::EndAfterWindowFailure(const std::string& strWhat)
{
    if (m_bLoadRunning && m_pWindow != nullptr)
    {
        try
        {
            m_pWindow->MessageBox("The window failed: " + strWhat + "\n" + kLoadGoesOn,
                                  EMessageButtons::Ok, EMessageIcon::Warning);
        }
        catch (...)
        {
            // Nothing more can be shown; the wait below keeps the load going all the same.
        }
    }
    WaitForLoad();
}

void CVorritDlg::WaitForLoad()
{
    if (!m_worker.joinable())
    {
        return;
    }
    // The worker may still need the window's thread (its last drawing, a message box), so keep
    // serving it until it has ended.
    if (m_pWindow != nullptr)
    {
        m_pWindow->ServeUntil([this] { return m_bWorkerEnded.load(); });
    }
    m_worker.join();
    ReportWindowFailures();
}

void CVorritDlg::DoDataExchange()
{
    cDialogWindow& window = *m_pWindow;
    m_btnExit.Bind(window, IDC_EXIT);
    m_btnLoad.Bind(window, IDC_LOAD);
    m_cboPort.Bind(window, IDC_PORT);
    m_stStatus.Bind(window, IDC_STATUS);
    m_stTimeLeft.Bind(window, IDC_TIME_LEFT);
    m_stProgress.Bind(window, IDC_PROGRESS_TEXT);
    m_progress.Bind(window, IDC_PROGRESS);
    m_stInstructions.Bind(window, IDC_INSTRUCTIONS);
    m_stWarning.Bind(window, IDC_WARNING);
    m_stFirmware.Bind(window, IDC_FIRMWARE);
    m_stFirmwareToLoad.Bind(window, IDC_FIRMWARE_TO_LOAD);
    m_stPercent.Bind(window, IDC_PERCENT);
    m_stComPort.Bind(window, IDC_COMPORT_LABEL);
}

bool CVorritDlg::OnInitDialog(cDialogWindow& window)
{
    m_pWindow = &window;
    m_handOff.SetWindow(&window);
    DoDataExchange();

    window.SetIcon(m_hIcon, true);
    window.SetIcon(m_hIcon, false);

    const int nComPort = m_pState->GetModeOrPort();
    if (nComPort != -1)
    {
        FillPortListWithPort(nComPort);
    }
    else
    {
        FillPortList();
    }

    // One tick at a time: each tick arms the next (OnTimer).
    m_nTimerId = window.SetTimer(kDisplayTimer, kDisplayPeriodMs, ETimerMode::OneShot);

    // The user picks a port first, even when the list offers some.
    m_btnLoad.EnableWindow(false);

    m_stInstructions.SetWindowText(kInstructions);
    m_stWarning.SetWindowText(kWarning);

    window.SetTitle(FormatText("%s Firmware v%s Tarvold v%s", BuildInfo::kProductName,
                               BuildInfo::kFirmwareVersion, BuildInfo::kToolVersion));
    m_stFirmwareToLoad.SetWindowText(std::string("Firmware to be Loaded: ") +
                                     BuildInfo::kFirmwareVersion);
    return true;
}

void CVorritDlg::FillPortList()
{
    std::vector<SSerInfo> ports;
    if (m_portSource)
    {
        m_portSource(ports);
    }

    const int nSelect = m_cboPort.AddString(kSelectComport);
    m_cboPort.SetItemData(nSelect, 0);
    m_cboPort.SetCurSel(nSelect);

    int nDroppedWidth = m_cboPort.GetHorizontalExtent();
    for (const SSerInfo& port : ports)
    {
        const int nIndex = m_cboPort.AddString(port.displayName);
        m_cboPort.SetItemData(nIndex, port.nPort);
        nDroppedWidth = std::max(nDroppedWidth, m_cboPort.GetTextWidth(port.displayName));
        m_btnLoad.EnableWindow(true);
    }
    m_cboPort.SetDroppedWidth(nDroppedWidth);
}

void CVorritDlg::FillPortListWithPort(int nPort)
{
    std::vector<SSerInfo> ports;
    if (m_portSource)
    {
        m_portSource(ports);
    }

    bool bFound = false;
    for (const SSerInfo& port : ports)
    {
        const int nIndex = m_cboPort.AddString(port.displayName);
        m_cboPort.SetItemData(nIndex, port.nPort);
        bFound = bFound || port.nPort == nPort;
    }
    if (!bFound)
    {
        const int nIndex = m_cboPort.AddString(FormatText("COM %i", nPort));
        m_cboPort.SetItemData(nIndex, nPort);
    }
    m_cboPort.SetCurSel(0);
}

void CVorritDlg::OnCommand(int nId, EControlNotify notify)
{
    if (nId == IDC_LOAD && notify == EControlNotify::Clicked)
    {
        OnLoad();
    }
    else if (nId == IDC_EXIT && notify == EControlNotify::Clicked)
    {
        OnExit();
    }
    else if (nId == IDC_PORT && notify == EControlNotify::SelEndOk)
    {
        OnPortSelEndOk();
    }
    else if (nId == IDC_PORT && notify == EControlNotify::SelChange)
    {
        OnPortSelChange();
    }
}

void CVorritDlg::OnPortSelEndOk()
{
    m_btnLoad.EnableWindow(true);
}

void CVorritDlg::OnPortSelChange()
{
    const int nSel = m_cboPort.GetCurSel();
    // The "Select Comport" entry (item data 0), or no selection at all, has no port to load.
    m_btnLoad.EnableWindow(nSel >= 0 && m_cboPort.GetItemData(nSel) != 0);
}

void CVorritDlg::OnExit()
{
    m_pWindow->EndDialog(0);
}

void CVorritDlg::OnCancel()
{
    // The worker uses the state, the dialog and the device until it ends, and cutting a load
    // short can leave the device without firmware: the window stays until the load is over.
    if (m_bLoadRunning)
    {
        return;
    }
    m_pWindow->EndDialog(ID_DIALOG_CANCEL);
}

void CVorritDlg::JoinFinishedWorker()
{
    if (m_worker.joinable())
    {
        m_worker.join();
    }
}

void CVorritDlg::OnLoad()
{
    const int nSel = m_cboPort.GetCurSel();
    if (nSel < 0)
    {
        return;
    }
    const int nPort = m_cboPort.GetItemData(nSel);
    if (nPort == 0)
    {
        return;
    }
    // Load is disabled while a load runs; a click that still arrives must not start a second
    // worker on the same state.
    if (m_bLoadRunning)
    {
        return;
    }
    // The last worker has given the window back but may still be resetting the state and
    // deleting its loader; it must be done before this load starts writing the state.
    JoinFinishedWorker();

    m_btnExit.EnableWindow(false);
    m_btnLoad.EnableWindow(false);
    m_cboPort.EnableWindow(false);
    // The device on the port may not be the one of the last load.
    m_stFirmware.SetWindowText(kFirmwareUnknown);
    std::unique_ptr<CLoaderQM300> pLoader = BeginLoad(*m_pState, nPort, [this](CLoader& loader) {
        loader.SetMessageSink(this);
        if (m_loaderSetup)
        {
            m_loaderSetup(loader);
        }
    });
    auto pArgs = std::make_unique<SLoadThreadArgs>(SLoadThreadArgs{m_pState, pLoader.get(), this});

    m_progress.SetRange32(0, 100);
    m_progress.SetPos(0);

    m_bLoadRunning = true;
    m_bWorkerEnded = false;
    if (!m_strBusyReason.empty())
    {
        m_pWindow->BlockSessionEnd(m_strBusyReason);
    }
    try
    {
        m_worker = std::thread(&CVorritDlg::LoadThreadProc, pArgs.get());
    }
    catch (const std::system_error&)
    {
        // No thread, no load: give the window back as a finished load would.
        m_bWorkerEnded = true;
        EndLoad(*m_pState, std::move(pLoader), nullptr, [this] { EnableControlsAfterLoad(); });
        return;
    }
    // The worker owns both from here.
    pLoader.release();
    pArgs.release();
}

void CVorritDlg::EnableControlsAfterLoad()
{
    m_bLoadRunning = false;
    if (!m_strBusyReason.empty())
    {
        m_pWindow->BlockSessionEnd(std::string());
    }
    m_btnExit.EnableWindow(true);
    m_btnLoad.EnableWindow(true);
    m_cboPort.EnableWindow(true);
    ReportWindowFailures();
}

void CVorritDlg::LoadThreadProc(SLoadThreadArgs* pArgs)
{
    std::unique_ptr<SLoadThreadArgs> args(pArgs);
    std::unique_ptr<CLoaderQM300> pLoader(args->pLoader);
    CVorritDlg* pDlg = args->pDlg;
    args.reset();

    const auto fnLoad = [pDlg, &pLoader] { pDlg->RunLoad(std::move(pLoader)); };
    if (pDlg->m_fnLoadGuard)
    {
        pDlg->m_fnLoadGuard(fnLoad);
    }
    else
    {
        fnLoad();
    }

    pDlg->m_bWorkerEnded = true;
    // A teardown may be waiting for this on the window's thread (WaitForLoad).
    pDlg->m_pWindow->WakeWindowThread();
}

void CVorritDlg::RunLoad(std::unique_ptr<CLoaderQM300> pLoader)
{
    pLoader->Load();
    // The controls come back only once the device has been asked what it runs now.
    const SLoadResult result = EndLoad(
        *m_pState, std::move(pLoader), [this] { m_handOff.Run([this] { DrawState(); }); }, nullptr);
    ShowDeviceFirmware(result);
    m_handOff.Run([this] { EnableControlsAfterLoad(); });
}

void CVorritDlg::ShowDeviceFirmware(const SLoadResult& result)
{
    const bool bComplete = result.status == STATUS_UPDATE_COMPLETE && !result.bStopped;
    if (!bComplete && !result.bLoaderEntered)
    {
        return; // the device kept the firmware it reported
    }
    // Once the device was told to enter its loader, the version the device reported before is no
    // longer a fact.
    m_handOff.Run([this] { m_stFirmware.SetWindowText(kFirmwareUnknown); });
    if (!bComplete || result.nFoundBaudRate <= 0 || !m_fnFirmwareCheck)
    {
        return;
    }
    std::string strVersion;
    try
    {
        strVersion = m_fnFirmwareCheck(m_pState->GetPort(), result.nFoundBaudRate);
    }
    catch (...)
    {
        // Not confirmed: the line stays "N/A".
    }
    if (!strVersion.empty())
    {
        m_handOff.Run(
            [this, &strVersion] { m_stFirmware.SetWindowText(kFirmwarePrefix + strVersion); });
    }
}

void CVorritDlg::ReportWindowFailures()
{
    const std::string strFailures = m_handOff.TakeFailures();
    if (!strFailures.empty() && m_pWindow != nullptr)
    {
        m_pWindow->MessageBox("The window could not show all of the load:\n" + strFailures,
                              EMessageButtons::Ok, EMessageIcon::Warning);
    }
}

void CVorritDlg::OnTimer(int /*nTimerId*/)
{
    // The display's timer is a single tick, armed again once the drawing is done: the next tick
    // comes 10 ms after the end of this one, however long the drawing took, so ticks never pile
    // up. Stopping it first keeps a timer that repeats by nature (as Win32 timers do) from
    // ticking again while this one draws.
    m_pWindow->KillTimer(m_nTimerId);
    DrawState();
    m_nTimerId = m_pWindow->SetTimer(kDisplayTimer, kDisplayPeriodMs, ETimerMode::OneShot);
}

void CVorritDlg::DrawState()
{
    if (!m_pState->IsLoading() || !m_pState->TakeChanged())
    {
        return;
    }

    const std::uint32_t nProgress = m_pState->GetProgress();
    if (nProgress != 0)
    {
        const std::uint32_t nTotal = m_pState->GetProgressTotal();
        m_stProgress.SetWindowText(
            FormatText("Progress: %d/%d", static_cast<int>(nProgress), static_cast<int>(nTotal)));
        if (nTotal != 0)
        {
            const auto nPercent = static_cast<int>(ProgressPercent(nProgress, nTotal));
            m_stPercent.SetWindowText(FormatText("%d%%", nPercent));
            m_progress.SetPos(nPercent);
        }
        m_stTimeLeft.SetWindowText(FormatTimeLeft(m_pState->GetSecondsLeft()));
    }

    const LoadStatus status = m_pState->GetStatus();
    if (IsKnownStatus(status))
    {
        m_stStatus.SetWindowText(std::string(GetStatusText(status)));
    }
    DrawFirmware(status, nProgress);
}

void CVorritDlg::DrawFirmware(LoadStatus status, std::uint32_t nProgress)
{
    // Once the image has started, the version the device reported is no longer what it runs; what
    // it runs then is known only when it says so after the load.
    if (nProgress != 0 || status == STATUS_UPDATING_FIRMWARE || status == STATUS_UPDATE_COMPLETE)
    {
        m_stFirmware.SetWindowText(kFirmwareUnknown);
    }
    else if (m_pState->IsFirmwareKnown())
    {
        // Whatever the status: the same-version question, say, follows the version's arrival
        // before the display's next tick.
        m_stFirmware.SetWindowText(kFirmwarePrefix + m_pState->GetFirmware());
    }
    else if (status == STATUS_DETECTING_FIRMWARE)
    {
        m_stFirmware.SetWindowText(kFirmwareUnknown);
    }
}

EMessageAnswer CVorritDlg::ShowMessage(const SMessage& message)
{
    std::string strText = message.strText;
    if (!message.strDetail.empty())
    {
        strText += "\n" + message.strDetail;
    }
    EMessageIcon icon = EMessageIcon::Information;
    if (message.buttons == EMessageButtons::YesNo)
    {
        icon = EMessageIcon::Question;
    }
    else if (message.bWarning)
    {
        icon = EMessageIcon::Warning;
    }

    // A box that cannot be shown answers as a box closed without an answer: No to a question.
    EMessageAnswer answer =
        message.buttons == EMessageButtons::YesNo ? EMessageAnswer::No : EMessageAnswer::Ok;
    m_handOff.Run([&] { answer = m_pWindow->MessageBox(strText, message.buttons, icon); });
    return answer;
}
