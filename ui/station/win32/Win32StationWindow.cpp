#include "Win32Api.h"

#include "Win32StationWindow.h"

#include "BuildInfo.h"
#include "KeepAwake.h"
#include "LabelledRecord.h"
#include "LoadStatus.h"
#include "PortEnumeration.h"
#include "PortIdentity.h"
#include "PortMap.h"
#include "RecordSinkFactory.h"
#include "ResourceTable.h"
#include "ResultCode.h"
#include "Sha256.h"
#include "Utf16.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

namespace
{
constexpr UINT_PTR kSnapshotTimer = 1;
constexpr auto kPortLook = std::chrono::seconds(2);
constexpr int kMargin = 10;
constexpr int kGap = 8;
constexpr int kLineHeight = 20;
constexpr int kButtonHeight = 28;
constexpr int kListHeight = 150;
constexpr int kLabelWidth = 190;

std::string HostName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD nSize = MAX_COMPUTERNAME_LENGTH + 1;
    return ::GetComputerNameW(name, &nSize) != 0 ? WideToUtf8(std::wstring(name, nSize))
                                                 : std::string();
}

std::string LocalTime(std::chrono::system_clock::time_point time, bool bDate)
{
    const std::time_t nTime = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_s(&local, &nTime);
    char text[32] = {};
    std::strftime(text, sizeof text, bDate ? "%Y-%m-%d %H:%M:%S" : "%H:%M:%S", &local);
    return text;
}

std::string ImageLine()
{
    SResourceRecord record;
    const std::string strSha =
        FindResourceRecord(BuildInfo::kImageResourceType, BuildInfo::kImageResourceId, record)
            ? CSha256::ToHex(record.sha256)
            : std::string("not recorded in this program: install it again");
    return std::string("Image: ") + BuildInfo::kProductName + " firmware " +
           BuildInfo::kFirmwareVersion + ", SHA-256 " + strSha;
}

// A port's tile as the station's snapshot gives it.
STileLook LookOf(const SPortStatus& port, const std::string& strUsb)
{
    STileLook look;
    look.strTitle = port.strName + (strUsb.empty() ? "" : "   " + strUsb);
    const std::string strDetail = port.strDetail.empty() ? "" : ": " + port.strDetail;
    switch (port.activity)
    {
    case EPortActivity::Starting:
        look.strState = "Starting";
        break;
    case EPortActivity::Waiting:
        look.strState = "Waiting for a unit";
        break;
    case EPortActivity::Fault:
        look.strState = "Fault" + strDetail;
        look.shade = ETileShade::Fault;
        break;
    case EPortActivity::Loading:
        if (port.status == STATUS_UPDATING_FIRMWARE)
        {
            const std::uint32_t nPercent = ProgressPercent(port.nProgress, port.nTotal);
            look.strState = "Writing " + std::to_string(nPercent) + " %: do not remove the unit";
            look.nBarPermille =
                port.nTotal == 0 ? 0 : static_cast<int>(1000ULL * port.nProgress / port.nTotal);
            look.shade = ETileShade::Writing;
        }
        else
        {
            look.strState = "Detecting: " + std::string(GetStatusText(port.status));
            look.shade = ETileShade::Busy;
        }
        break;
    case EPortActivity::Verifying:
        look.strState = "Verifying the unit's firmware";
        look.shade = ETileShade::Busy;
        break;
    case EPortActivity::AwaitingRemoval:
        look.strState = "Remove the unit";
        look.shade = ETileShade::Remove;
        break;
    case EPortActivity::Ended:
        look.strState = "Ended: takes no more units";
        look.shade = ETileShade::Ended;
        break;
    }
    look.lines.push_back(port.strLast.empty()
                             ? std::string("No unit yet")
                             : "Unit " + std::to_string(port.nUnit) + ": " + port.strLast);
    look.lines.push_back("Passed " + std::to_string(port.nPassed) + "   Failed " +
                         std::to_string(port.nFailed) + "   Total " +
                         std::to_string(port.nPassed + port.nFailed));
    return look;
}

std::string EntryLine(const SUnitEntry& entry)
{
    return LocalTime(entry.end, false) + "   " + entry.strPort + " unit " +
           std::to_string(entry.nUnit) + "   " + (entry.bPassed ? "passed" : "FAILED") + ": " +
           entry.strResult + "   " +
           (entry.strVersionBefore.empty() ? "?" : entry.strVersionBefore) + " -> " +
           (entry.strVersionAfter.empty() ? "?" : entry.strVersionAfter);
}

std::string EntryDetail(const SUnitEntry& entry)
{
    const auto field = [](const char* pszName, const std::string& strValue) {
        return std::string(pszName) + ": " + (strValue.empty() ? "-" : strValue) + "\r\n";
    };
    char duration[32] = {};
    std::snprintf(duration, sizeof duration, "%.1f s", entry.dDurationSeconds);
    return field("Result", std::to_string(entry.nResult) + " " + entry.strResult +
                               (entry.bPassed ? " (passed)" : " (did not pass)")) +
           field("Port", entry.strPort) + field("Unit", std::to_string(entry.nUnit)) +
           field("Started", LocalTime(entry.start, true)) +
           field("Ended", LocalTime(entry.end, true)) + field("Duration", duration) +
           field("Model", entry.strModel) + field("Version before", entry.strVersionBefore) +
           field("Version after", entry.strVersionAfter) +
           field("Device reply", entry.strDeviceReply) + field("Receiver", entry.strReceiverInfo) +
           field("Receiver port", entry.cReceiverPort == '\0'
                                      ? std::string()
                                      : std::string(1, entry.cReceiverPort)) +
           field("Receiver rate",
                 entry.nReceiverRate == 0 ? std::string() : std::to_string(entry.nReceiverRate)) +
           field("Bytes sent", std::to_string(entry.nBytesSent)) +
           field("Device", entry.strDevice) + field("USB path", entry.strUsbPath) +
           field("Adapter serial", entry.strAdapterSerial) +
           field("Image SHA-256", entry.strImageSha256) + field("Tool", entry.strToolVersion) +
           field("Station", entry.strStation) + field("Operator", entry.strOperator) +
           field("Work order", entry.strWorkOrder) + field("Record id", entry.strRecordId) +
           field("Entry", std::to_string(entry.nSeq));
}

std::string WindowTextOf(HWND hWnd)
{
    const int nLength = ::GetWindowTextLengthW(hWnd);
    std::wstring strText(static_cast<std::size_t>(nLength) + 1, L'\0');
    ::GetWindowTextW(hWnd, strText.data(), nLength + 1);
    strText.resize(static_cast<std::size_t>(nLength));
    return WideToUtf8(strText);
}
} // namespace

struct SStationWindowProc
{
    static LRESULT CALLBACK Handle(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
    {
        auto* pWindow =
            reinterpret_cast<CWin32StationWindow*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        if (nMessage == WM_NCCREATE)
        {
            pWindow = static_cast<CWin32StationWindow*>(
                reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
            ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pWindow));
            pWindow->m_hWnd = hWnd;
        }
        if (pWindow == nullptr)
        {
            return ::DefWindowProcW(hWnd, nMessage, wParam, lParam);
        }
        return pWindow->OnMessage(nMessage, wParam, lParam);
    }
};

CWin32StationWindow::CWin32StationWindow(SStationSettings settings, bool bStartNow)
    : m_settings(std::move(settings))
    , m_bStartNow(bStartNow)
{
}

CWin32StationWindow::~CWin32StationWindow()
{
    m_tiles.clear();
    if (m_hWnd != nullptr)
    {
        ::DestroyWindow(AsHwnd(m_hWnd));
    }
    m_pStation.reset(); // its ports stopped and joined before the record goes
    if (m_hFont != nullptr)
    {
        ::DeleteObject(static_cast<HFONT>(m_hFont));
    }
}

bool CWin32StationWindow::Create(int nShow)
{
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    static const bool bRegistered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = SStationWindowProc::Handle;
        windowClass.hInstance = ProgramInstance();
        windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.hIcon = ::LoadIconW(ProgramInstance(), MAKEINTRESOURCEW(149));
        windowClass.lpszClassName = kClassName;
        return ::RegisterClassExW(&windowClass) != 0;
    }();
    if (!bRegistered)
    {
        m_strError = Win32ErrorText("the station window's class cannot be registered");
        return false;
    }
    const std::wstring strTitle =
        Utf8ToWide(std::string("Tarvold station v") + BuildInfo::kToolVersion + ": " +
                   BuildInfo::kProductName + " " + BuildInfo::kFirmwareVersion);
    if (::CreateWindowExW(0, kClassName, strTitle.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                          CW_USEDEFAULT, CW_USEDEFAULT, 1024, 720, nullptr, nullptr,
                          ProgramInstance(), this) == nullptr)
    {
        m_strError = Win32ErrorText("the station window cannot be made");
        return false;
    }
    MakeControls();
    FillPortList();
    ShowSetup(true);
    Layout();
    ::ShowWindow(AsHwnd(m_hWnd), nShow);
    ::UpdateWindow(AsHwnd(m_hWnd));
    if (m_bStartNow && !StartStation())
    {
        m_nExitCode = kExitUsage;
    }
    return true;
}

int CWin32StationWindow::Run()
{
    MSG message{};
    while (m_hWnd != nullptr && ::GetMessageW(&message, nullptr, 0, 0) > 0)
    {
        // Tab between the controls, Enter and Escape as in a dialog.
        if (m_hWnd != nullptr && ::IsDialogMessageW(AsHwnd(m_hWnd), &message) != 0)
        {
            continue;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return m_nExitCode;
}

void CWin32StationWindow::MakeControls()
{
    const HWND hWnd = AsHwnd(m_hWnd);
    m_hFont = ::CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                            DEFAULT_PITCH | FF_SWISS, L"Microsoft Sans Serif");
    const auto make = [&](const wchar_t* pszClass, const std::string& strText, DWORD nStyle,
                          int nId, DWORD nExStyle = 0) {
        const HWND hControl = ::CreateWindowExW(
            nExStyle, pszClass, Utf8ToWide(strText).c_str(), WS_CHILD | nStyle, 0, 0, 10, 10, hWnd,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(nId)), ProgramInstance(), nullptr);
        ::SendMessageW(hControl, WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), FALSE);
        return hControl;
    };
    // The setup.
    make(L"Static", "Ports: tick every port that has a fixture", 0, -1);
    const HWND hList = make(WC_LISTVIEWW, "",
                            WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                            kIdSetupPorts, WS_EX_CLIENTEDGE);
    ListView_SetExtendedListViewStyle(hList, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    const std::pair<const wchar_t*, int> columns[] = {
        {L"Port", 90}, {L"Description", 300}, {L"USB path, adapter serial", 420}};
    for (int i = 0; i < 3; ++i)
    {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = const_cast<wchar_t*>(columns[i].first);
        column.cx = columns[i].second;
        ::SendMessageW(hList, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i),
                       reinterpret_cast<LPARAM>(&column));
    }
    make(L"Static", "Record: where every unit's entry is kept", 0, -2);
    make(L"Button", "The bench's database: " + DefaultDatabasePath(),
         WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, kIdRecordDatabase);
    make(L"Button", "A file (.jsonl or .csv):", BS_AUTORADIOBUTTON, kIdRecordFile);
    make(L"Edit", m_settings.strRecordFile, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL,
         kIdRecordFileName);
    make(L"Button", "A PostgreSQL server (URI):", BS_AUTORADIOBUTTON, kIdRecordServer);
    make(L"Edit", m_settings.strServer, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL,
         kIdRecordServerUri);
    const int radio = m_settings.recordPlace == ERecordPlace::Database ? kIdRecordDatabase
                      : m_settings.recordPlace == ERecordPlace::File   ? kIdRecordFile
                                                                       : kIdRecordServer;
    ::CheckRadioButton(hWnd, kIdRecordDatabase, kIdRecordServer, radio);
    make(L"Static", "Station name:", WS_GROUP, -3);
    make(L"Edit", m_settings.labels.strStation.empty() ? HostName() : m_settings.labels.strStation,
         WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, kIdStationName);
    make(L"Static", "Operator:", 0, -4);
    make(L"Edit", m_settings.labels.strOperator, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL,
         kIdOperator);
    make(L"Static", "Work order or lot (optional):", 0, -5);
    make(L"Edit", m_settings.labels.strWorkOrder, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL,
         kIdWorkOrder);
    make(L"Button", "Load units that already run this version as well",
         WS_TABSTOP | BS_AUTOCHECKBOX, kIdReinstall);
    ::CheckDlgButton(hWnd, kIdReinstall, m_settings.bReinstall ? BST_CHECKED : BST_UNCHECKED);
    make(L"Button", "A unit that fails: flash its tile and play the warning sound",
         WS_TABSTOP | BS_AUTOCHECKBOX, kIdSound);
    ::CheckDlgButton(hWnd, kIdSound, m_settings.bSound ? BST_CHECKED : BST_UNCHECKED);
    make(L"Static", "", 0, kIdSetupProblem);
    make(L"Button", "Start", WS_TABSTOP | BS_DEFPUSHBUTTON, kIdStart);

    // The station.
    make(L"Static", "", SS_NOPREFIX, kIdTotals);
    make(L"Static", "", SS_NOPREFIX, kIdRecordLine);
    make(L"Static", ImageLine(), SS_NOPREFIX, kIdImageLine);
    make(L"Static", "Last units, newest first (Enter or a double-click shows the whole entry):", 0,
         kIdLastUnitsLabel);
    make(L"ListBox", "", WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
         kIdLastUnits);
    make(L"Button", "Stop taking units", WS_TABSTOP | BS_PUSHBUTTON, kIdStopTaking);
    make(L"Button", "Stop now", WS_TABSTOP | BS_PUSHBUTTON, kIdStopNow);
    make(L"Edit", "", WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY, kIdSummary);
}

void CWin32StationWindow::FillPortList()
{
    m_setupPorts.clear();
    std::vector<SSerInfo> present;
    BuildPortList(present);
    for (const SSerInfo& port : present)
    {
        m_setupPorts.push_back({port.nPort, port.devicePath, port.portName, port.displayName, ""});
    }
    // The ports given on the command line, also when the system's list does not show them.
    for (const int nCom : m_settings.comPorts)
    {
        if (std::none_of(m_setupPorts.begin(), m_setupPorts.end(),
                         [&](const SSetupPort& port) { return port.nCom == nCom; }))
        {
            m_setupPorts.push_back({nCom, ResolveComPort(nCom), "COM" + std::to_string(nCom),
                                    "given on the command line", ""});
        }
    }
    for (const std::string& strPath : m_settings.devicePaths)
    {
        m_setupPorts.push_back({0, strPath, strPath, "given on the command line", ""});
    }
    const HWND hList = ::GetDlgItem(AsHwnd(m_hWnd), kIdSetupPorts);
    ListView_DeleteAllItems(hList);
    for (std::size_t i = 0; i < m_setupPorts.size(); ++i)
    {
        SSetupPort& port = m_setupPorts[i];
        port.strIdentity = CPortIdentity::Describe(CPortIdentity::Of(port.strPath));
        const std::wstring strName = Utf8ToWide(port.strName);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = static_cast<int>(i);
        item.pszText = const_cast<wchar_t*>(strName.c_str());
        item.lParam = static_cast<LPARAM>(i);
        const int nRow = static_cast<int>(
            ::SendMessageW(hList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        std::wstring strDescription = Utf8ToWide(port.strDescription);
        std::wstring strIdentity =
            Utf8ToWide(port.strIdentity.empty() ? "(on-board, or not known)" : port.strIdentity);
        for (const auto& [nColumn, pszText] :
             {std::pair{1, strDescription.data()}, std::pair{2, strIdentity.data()}})
        {
            LVITEMW cell{};
            cell.iSubItem = nColumn;
            cell.pszText = pszText;
            ::SendMessageW(hList, LVM_SETITEMTEXTW, static_cast<WPARAM>(nRow),
                           reinterpret_cast<LPARAM>(&cell));
        }
        const bool bTicked =
            m_settings.bAllPorts ||
            (port.nCom > 0 && std::find(m_settings.comPorts.begin(), m_settings.comPorts.end(),
                                        port.nCom) != m_settings.comPorts.end()) ||
            (port.nCom == 0 &&
             std::find(m_settings.devicePaths.begin(), m_settings.devicePaths.end(),
                       port.strPath) != m_settings.devicePaths.end());
        ListView_SetCheckState(hList, nRow, bTicked ? TRUE : FALSE);
    }
}

void CWin32StationWindow::ShowSetup(bool bShow)
{
    const HWND hWnd = AsHwnd(m_hWnd);
    for (HWND hChild = ::GetWindow(hWnd, GW_CHILD); hChild != nullptr;
         hChild = ::GetWindow(hChild, GW_HWNDNEXT))
    {
        const int nId = ::GetDlgCtrlID(hChild);
        const bool bSetup = nId < kIdTotals;
        const bool bVisible = bSetup ? bShow : !bShow && nId != kIdSummary;
        ::ShowWindow(hChild, bVisible ? SW_SHOW : SW_HIDE);
        // Locked while the station runs.
        if (bSetup)
        {
            ::EnableWindow(hChild, bShow ? TRUE : FALSE);
        }
    }
    ::SetFocus(::GetDlgItem(hWnd, bShow ? kIdSetupPorts : kIdLastUnits));
}

void CWin32StationWindow::ReadSetup()
{
    const HWND hWnd = AsHwnd(m_hWnd);
    const HWND hList = ::GetDlgItem(hWnd, kIdSetupPorts);
    m_settings.comPorts.clear();
    m_settings.devicePaths.clear();
    m_settings.bAllPorts = false;
    const int nRows = ListView_GetItemCount(hList);
    for (int nRow = 0; nRow < nRows; ++nRow)
    {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = nRow;
        ::SendMessageW(hList, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        const auto nIndex = static_cast<std::size_t>(item.lParam);
        if (nIndex >= m_setupPorts.size() || ListView_GetCheckState(hList, nRow) == 0)
        {
            continue;
        }
        const SSetupPort& port = m_setupPorts[nIndex];
        if (port.nCom > 0)
        {
            m_settings.comPorts.push_back(port.nCom);
        }
        else
        {
            m_settings.devicePaths.push_back(port.strPath);
        }
    }
    m_settings.recordPlace =
        ::IsDlgButtonChecked(hWnd, kIdRecordFile) == BST_CHECKED     ? ERecordPlace::File
        : ::IsDlgButtonChecked(hWnd, kIdRecordServer) == BST_CHECKED ? ERecordPlace::Server
                                                                     : ERecordPlace::Database;
    m_settings.strRecordFile = WindowTextOf(::GetDlgItem(hWnd, kIdRecordFileName));
    m_settings.strServer = WindowTextOf(::GetDlgItem(hWnd, kIdRecordServerUri));
    m_settings.labels.strStation = WindowTextOf(::GetDlgItem(hWnd, kIdStationName));
    m_settings.labels.strOperator = WindowTextOf(::GetDlgItem(hWnd, kIdOperator));
    m_settings.labels.strWorkOrder = WindowTextOf(::GetDlgItem(hWnd, kIdWorkOrder));
    m_settings.bReinstall = ::IsDlgButtonChecked(hWnd, kIdReinstall) == BST_CHECKED;
    m_settings.bSound = ::IsDlgButtonChecked(hWnd, kIdSound) == BST_CHECKED;
}

bool CWin32StationWindow::StartStation()
{
    ReadSetup();
    if (const std::string strProblem = CheckSettings(m_settings); !strProblem.empty())
    {
        SetText(kIdSetupProblem, strProblem);
        return false;
    }
    const std::string strStation =
        m_settings.labels.strStation.empty() ? HostName() : m_settings.labels.strStation;
    m_pRecord = std::make_unique<CLabelledRecord>(
        MakeRecordSink(RecordTarget(m_settings), strStation), m_settings.labels);
    if (!m_pRecord->Open())
    {
        SetText(kIdSetupProblem, "Cannot write the record " + m_pRecord->GetError() +
                                     ": the station does not start, since no unit may go "
                                     "unrecorded. Choose another record, or free this one.");
        m_pRecord.reset();
        return false;
    }
    m_strRecordProblem = m_pRecord->GetNote();
    m_pStation = std::make_unique<CStation>(SetupOf(m_settings));
    if (m_fnPortSetup)
    {
        m_pStation->SetPortSetup(m_fnPortSetup);
    }
    m_pStation->Start(*m_pRecord);
    m_started = std::chrono::steady_clock::now();
    m_nextPortLook = m_started + kPortLook;
    m_nExitCode = 0;
    ShowSetup(false);
    OnTick();
    ::SetTimer(AsHwnd(m_hWnd), kSnapshotTimer, kTickMs, nullptr);
    return true;
}

void CWin32StationWindow::Layout()
{
    const HWND hWnd = AsHwnd(m_hWnd);
    RECT client{};
    ::GetClientRect(hWnd, &client);
    const int nWidth = std::max<int>(client.right, 400);
    const int nHeight = std::max<int>(client.bottom, 300);
    const auto place = [&](int nId, int nX, int nY, int nW, int nH) {
        ::MoveWindow(::GetDlgItem(hWnd, nId), nX, nY, std::max(nW, 10), std::max(nH, 10), TRUE);
    };
    const int nInner = nWidth - 2 * kMargin;

    // The setup, top down.
    int nY = kMargin;
    place(-1, kMargin, nY, nInner, kLineHeight);
    nY += kLineHeight;
    place(kIdSetupPorts, kMargin, nY, nInner, 160);
    nY += 160 + kGap;
    place(-2, kMargin, nY, nInner, kLineHeight);
    nY += kLineHeight;
    place(kIdRecordDatabase, kMargin, nY, nInner, kLineHeight + 2);
    nY += kLineHeight + 6;
    place(kIdRecordFile, kMargin, nY, kLabelWidth, kLineHeight + 2);
    place(kIdRecordFileName, kMargin + kLabelWidth, nY, nInner - kLabelWidth, kLineHeight + 2);
    nY += kLineHeight + 6;
    place(kIdRecordServer, kMargin, nY, kLabelWidth, kLineHeight + 2);
    place(kIdRecordServerUri, kMargin + kLabelWidth, nY, nInner - kLabelWidth, kLineHeight + 2);
    nY += kLineHeight + 6 + kGap;
    for (const auto& [nLabel, nEdit] :
         {std::pair{-3, kIdStationName}, std::pair{-4, kIdOperator}, std::pair{-5, kIdWorkOrder}})
    {
        place(nLabel, kMargin, nY + 2, kLabelWidth, kLineHeight);
        place(nEdit, kMargin + kLabelWidth, nY, std::min(nInner - kLabelWidth, 360),
              kLineHeight + 2);
        nY += kLineHeight + 8;
    }
    place(kIdReinstall, kMargin, nY, nInner, kLineHeight + 2);
    nY += kLineHeight + 4;
    place(kIdSound, kMargin, nY, nInner, kLineHeight + 2);
    nY += kLineHeight + 4 + kGap;
    place(kIdSetupProblem, kMargin, nY, nInner, 2 * kLineHeight);
    nY += 2 * kLineHeight + kGap;
    place(kIdStart, nWidth - kMargin - 110, nY, 110, kButtonHeight);

    // The station: the top band, the tiles, the last units and the buttons.
    nY = kMargin;
    for (const int nId : {kIdTotals, kIdRecordLine, kIdImageLine})
    {
        place(nId, kMargin, nY, nInner, kLineHeight);
        nY += kLineHeight;
    }
    nY += kGap;
    const int nBottom = nHeight - kMargin - kButtonHeight - kGap - kListHeight - kLineHeight - kGap;
    if (!m_tiles.empty())
    {
        const int nCount = static_cast<int>(m_tiles.size());
        const int nMinWidth = CWin32StationTile::MinimumWidth();
        const int nColumns = std::clamp((nInner + kGap) / (nMinWidth + kGap), 1, nCount);
        const int nRows = (nCount + nColumns - 1) / nColumns;
        const int nTileWidth = (nInner - kGap * (nColumns - 1)) / nColumns;
        const int nMinHeight = CWin32StationTile::MinimumHeight();
        const int nTileHeight =
            std::clamp((nBottom - nY - kGap * (nRows - 1)) / nRows, nMinHeight, 2 * nMinHeight);
        for (int i = 0; i < nCount; ++i)
        {
            m_tiles[static_cast<std::size_t>(i)]->Move(
                kMargin + (i % nColumns) * (nTileWidth + kGap),
                nY + (i / nColumns) * (nTileHeight + kGap), nTileWidth, nTileHeight);
        }
    }
    nY = nHeight - kMargin - kButtonHeight - kGap - kListHeight - kLineHeight;
    place(kIdLastUnitsLabel, kMargin, nY, nInner, kLineHeight);
    nY += kLineHeight;
    const bool bSummary = ::IsWindowVisible(::GetDlgItem(hWnd, kIdSummary)) != 0;
    const int nListWidth = bSummary ? (nInner - kGap) / 2 : nInner;
    place(kIdLastUnits, kMargin, nY, nListWidth, kListHeight);
    place(kIdSummary, kMargin + nListWidth + kGap, nY, nInner - nListWidth - kGap, kListHeight);
    nY += kListHeight + kGap;
    place(kIdStopNow, nWidth - kMargin - 110, nY, 110, kButtonHeight);
    place(kIdStopTaking, nWidth - kMargin - 110 - kGap - 150, nY, 150, kButtonHeight);
}

std::intptr_t CWin32StationWindow::OnMessage(unsigned nMessage, std::uintptr_t wParam,
                                             std::intptr_t lParam)
{
    const HWND hWnd = AsHwnd(m_hWnd);
    switch (nMessage)
    {
    case WM_SIZE:
        Layout();
        return 0;
    case WM_GETMINMAXINFO: {
        auto* pInfo = reinterpret_cast<MINMAXINFO*>(lParam);
        pInfo->ptMinTrackSize = {480, 420};
        return 0;
    }
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_TIMER:
        if (wParam == kSnapshotTimer)
        {
            OnTick();
        }
        return 0;
    case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(lParam) == ::GetDlgItem(hWnd, kIdRecordLine) && m_bRecordRed)
        {
            const HDC hDc = reinterpret_cast<HDC>(wParam);
            ::SetTextColor(hDc, RGB(0xC0, 0x00, 0x00));
            ::SetBkColor(hDc, ::GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<std::intptr_t>(::GetSysColorBrush(COLOR_BTNFACE));
        }
        break;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_QUERYENDSESSION:
        // Log-off, shut-down or restart asks first: refused while a unit is being written (the
        // system shows the reason given with ShutdownBlockReasonCreate).
        return m_pStation != nullptr && m_pStation->IsWriting() ? FALSE : TRUE;
    case WM_ENDSESSION:
        if (wParam != 0 && m_pStation != nullptr && !m_bEnded)
        {
            // The session ends all the same: every port stops, its receiver put back.
            m_pStation->StopNow(kStopCode, "stopped as the session ended");
            m_pStation->Join();
        }
        return 0;
    case WM_DESTROY:
        ::KillTimer(hWnd, kSnapshotTimer);
        BlockSessionEnd(false);
        m_hWnd = nullptr;
        ::PostQuitMessage(m_nExitCode);
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(hWnd, nMessage, wParam, lParam);
}

void CWin32StationWindow::OnCommand(int nId, int nCode)
{
    const HWND hWnd = AsHwnd(m_hWnd);
    switch (nId)
    {
    case kIdStart:
    case IDOK:
        if (m_pStation == nullptr)
        {
            StartStation();
        }
        else if (nId == IDOK && ::GetFocus() == ::GetDlgItem(hWnd, kIdLastUnits))
        {
            // Enter in the list of the last units.
            ShowEntry(
                static_cast<int>(::SendDlgItemMessageW(hWnd, kIdLastUnits, LB_GETCURSEL, 0, 0)));
        }
        break;
    case kIdLastUnits:
        if (nCode == LBN_DBLCLK)
        {
            ShowEntry(
                static_cast<int>(::SendDlgItemMessageW(hWnd, kIdLastUnits, LB_GETCURSEL, 0, 0)));
        }
        break;
    case kIdStopTaking:
        if (m_pStation != nullptr && !m_pStation->IsDraining() && !m_pStation->IsStopped())
        {
            m_pStation->Drain("stopped taking units");
            ::EnableWindow(::GetDlgItem(hWnd, kIdStopTaking), FALSE);
        }
        break;
    case kIdStopNow:
        if (m_pStation != nullptr && !m_pStation->IsStopped() && !m_bEnded && AskStopNow())
        {
            m_pStation->StopNow(kStopCode, "stopped at once");
        }
        break;
    default:
        break;
    }
}

void CWin32StationWindow::OnClose()
{
    if (m_pStation == nullptr || m_bEnded)
    {
        ::DestroyWindow(AsHwnd(m_hWnd));
        return;
    }
    if (m_pStation->IsStopped())
    {
        m_bCloseWhenEnded = true;
        return;
    }
    const std::vector<SPortStatus> ports = m_pStation->Snapshot();
    const bool bUnderWay = std::any_of(ports.begin(), ports.end(), [](const SPortStatus& port) {
        return port.activity == EPortActivity::Loading || port.activity == EPortActivity::Verifying;
    });
    if (bUnderWay && !AskStopNow())
    {
        return;
    }
    m_bCloseWhenEnded = true;
    m_pStation->StopNow(kStopCode, "stopped as the window closed");
}

bool CWin32StationWindow::AskStopNow()
{
    std::vector<std::string> writing;
    for (const SPortStatus& port : m_pStation->Snapshot())
    {
        if (port.activity == EPortActivity::Loading && port.status == STATUS_UPDATING_FIRMWARE)
        {
            writing.push_back(port.strName + " unit " + std::to_string(port.nUnit));
        }
    }
    std::string strQuestion = "Stop every port now, without finishing the units under way?\n\n";
    if (writing.empty())
    {
        strQuestion += "No unit is being written now: the units under way are recorded as "
                       "stopped.";
    }
    else
    {
        std::string strNames;
        for (const std::string& strName : writing)
        {
            strNames += (strNames.empty() ? "" : ", ") + strName;
        }
        strQuestion += "These units are being written and would be left half-written: " + strNames +
                       ". A half-written unit does not run until it is loaded again.\n\n"
                       "\"Stop taking units\" lets them finish.";
    }
    m_bAsking = true;
    const int nAnswer = ::MessageBoxW(AsHwnd(m_hWnd), Utf8ToWide(strQuestion).c_str(), L"Stop now",
                                      MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    m_bAsking = false;
    return nAnswer == IDYES;
}

void CWin32StationWindow::ShowEntry(int nIndex)
{
    if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= m_lastUnits.size())
    {
        return;
    }
    const SUnitEntry& entry = m_lastUnits[static_cast<std::size_t>(nIndex)];
    const std::string strCaption = entry.strPort + " unit " + std::to_string(entry.nUnit);
    ::MessageBoxW(AsHwnd(m_hWnd), Utf8ToWide(EntryDetail(entry)).c_str(),
                  Utf8ToWide(strCaption).c_str(),
                  static_cast<UINT>(MB_OK) |
                      static_cast<UINT>(entry.bPassed ? MB_ICONINFORMATION : MB_ICONWARNING));
}

void CWin32StationWindow::OnTick()
{
    if (m_pStation == nullptr || m_bEnded)
    {
        return;
    }
    TakeNews();
    const auto now = std::chrono::steady_clock::now();
    if (m_settings.bAllPorts && now >= m_nextPortLook && !m_pStation->IsDraining() &&
        !m_pStation->IsStopped() && !m_pRecord->HasFailed())
    {
        m_pStation->LookForNewPorts();
        m_nextPortLook = now + kPortLook;
    }
    const std::vector<SPortStatus> ports = m_pStation->Snapshot();
    DrawTiles(ports);
    DrawTop(ports);
    BlockSessionEnd(m_pStation->IsWriting());
    if (m_pStation->HasEnded())
    {
        Finish();
    }
}

void CWin32StationWindow::TakeNews()
{
    for (const SStationNews& news : m_pStation->TakeEvents())
    {
        switch (news.kind)
        {
        case SStationNews::EKind::PortEvent:
            if (news.event.kind == EPortEvent::Recorded && news.event.entry)
            {
                AddLastUnit(*news.event.entry);
                if (!news.event.entry->bPassed)
                {
                    m_failedPorts.push_back(news.event.strPort);
                }
            }
            break;
        case SStationNews::EKind::ImageDamaged:
            m_strRecordProblem = news.event.strText +
                                 " Nothing was sent. Install the program again from a good copy.";
            m_bRecordRed = true;
            break;
        case SStationNews::EKind::EntryNotRecorded:
            m_strRecordProblem = "The record cannot be written (" + news.strText +
                                 "): no new unit begins. " + news.event.strPort +
                                 "'s last unit is in the list below: copy its entry by hand.";
            m_bRecordRed = true;
            if (news.event.entry)
            {
                AddLastUnit(*news.event.entry);
            }
            break;
        case SStationNews::EKind::RecordFailed:
            m_strRecordProblem = "The record failed after its last entry was written (" +
                                 news.strText +
                                 "): no new unit begins. Free the record, then "
                                 "start again.";
            m_bRecordRed = true;
            break;
        }
    }
}

void CWin32StationWindow::DrawTiles(const std::vector<SPortStatus>& ports)
{
    bool bNewTiles = false;
    while (m_tiles.size() < ports.size())
    {
        const std::size_t nIndex = m_tiles.size();
        auto pTile = std::make_unique<CWin32StationTile>();
        pTile->Create(m_hWnd, kIdFirstTile + static_cast<int>(nIndex));
        m_tiles.push_back(std::move(pTile));
        // The adapter's USB path, known once: a tile keeps its port.
        int nCom = 0;
        const std::string& strName = ports[nIndex].strName;
        const std::string strPath = ParseComName(strName, nCom) ? ResolveComPort(nCom) : strName;
        m_tileUsb.push_back(CPortIdentity::Of(strPath).strUsbPath);
        bNewTiles = true;
    }
    if (bNewTiles)
    {
        Layout();
    }
    for (std::size_t i = 0; i < ports.size(); ++i)
    {
        m_tiles[i]->Show(LookOf(ports[i], m_tileUsb[i]));
        if (m_settings.bSound && std::find(m_failedPorts.begin(), m_failedPorts.end(),
                                           ports[i].strName) != m_failedPorts.end())
        {
            m_tiles[i]->Flash();
            ::MessageBeep(MB_ICONWARNING);
        }
    }
    m_failedPorts.clear();
}

void CWin32StationWindow::DrawTop(const std::vector<SPortStatus>& ports)
{
    unsigned nPassed = 0;
    unsigned nFailed = 0;
    for (const SPortStatus& port : ports)
    {
        nPassed += port.nPassed;
        nFailed += port.nFailed;
    }
    const unsigned nUnits = nPassed + nFailed;
    const double dHours =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count() /
        3600.0;
    char perHour[32] = {};
    std::snprintf(perHour, sizeof perHour, "%.0f", dHours > 0 ? nUnits / dHours : 0.0);
    std::string strTotals = "Units " + std::to_string(nUnits) + "     Passed " +
                            std::to_string(nPassed) + "     Failed " + std::to_string(nFailed);
    strTotals += nUnits == 0
                     ? "     Passed share: -"
                     : "     Passed share: " + std::to_string(nPassed * 100 / nUnits) + " %";
    strTotals += std::string("     Units per hour: ") + perHour;
    SetText(kIdTotals, strTotals);

    const SRecordState state = m_pRecord->GetState();
    std::string strRecord = "Record: " + m_pRecord->GetName();
    if (state.bFailed)
    {
        m_bRecordRed = true;
        strRecord += ": CANNOT BE WRITTEN (" + state.strError +
                     "). No new unit begins: free the record, then start the station again.";
    }
    else if (state.bForwards)
    {
        strRecord += ", forwarded to " + state.strServer;
        if (state.nWaiting > 0)
        {
            strRecord +=
                ": " + std::to_string(state.nWaiting) + " entries wait for the server" +
                (state.waitingSince ? " since " + LocalTime(*state.waitingSince, false)
                                    : std::string()) +
                (state.strServerError.empty() ? std::string() : " (" + state.strServerError + ")");
        }
        else
        {
            strRecord += ": every entry is on the server";
        }
    }
    else
    {
        strRecord += ": every entry written";
    }
    if (!m_strRecordProblem.empty())
    {
        strRecord += ". " + m_strRecordProblem;
    }
    SetText(kIdRecordLine, strRecord);
}

void CWin32StationWindow::AddLastUnit(const SUnitEntry& entry)
{
    m_lastUnits.push_front(entry);
    const HWND hList = ::GetDlgItem(AsHwnd(m_hWnd), kIdLastUnits);
    ::SendMessageW(hList, LB_INSERTSTRING, 0,
                   reinterpret_cast<LPARAM>(Utf8ToWide(EntryLine(entry)).c_str()));
    if (m_lastUnits.size() > kLastUnitsKept)
    {
        m_lastUnits.pop_back();
        ::SendMessageW(hList, LB_DELETESTRING, kLastUnitsKept, 0);
    }
    if (::SendMessageW(hList, LB_GETCURSEL, 0, 0) == LB_ERR)
    {
        ::SendMessageW(hList, LB_SETCURSEL, 0, 0);
    }
}

void CWin32StationWindow::Finish()
{
    m_bEnded = true;
    ::KillTimer(AsHwnd(m_hWnd), kSnapshotTimer);
    m_pStation->Join();
    TakeNews();
    const std::vector<SPortStatus> ports = m_pStation->Snapshot();
    DrawTiles(ports);
    DrawTop(ports);
    BlockSessionEnd(false);
    const SStationSummary summary = m_pStation->Summarise();
    m_nExitCode = summary.nExitCode;
    std::string strSummary = "The station ended: " + summary.strEnding + ".\r\nUnits " +
                             std::to_string(summary.nUnits) + ": " +
                             std::to_string(summary.nPassed) + " passed, " +
                             std::to_string(summary.nFailed) + " failed.\r\n";
    for (const auto& [result, nCount] : summary.byResult)
    {
        strSummary += "  " + std::to_string(nCount) + " x " + std::to_string(result.first) + " " +
                      result.second + "\r\n";
    }
    strSummary += "Record: " + m_pRecord->GetName() + ", " + std::to_string(summary.nRecorded) +
                  " entries written";
    strSummary += summary.nNotRecorded == 0
                      ? ".\r\n"
                      : ", " + std::to_string(summary.nNotRecorded) + " NOT written.\r\n";
    if (!summary.halfWritten.empty())
    {
        strSummary += "Left half-written (load them again):";
        for (const std::string& strUnit : summary.halfWritten)
        {
            strSummary += " " + strUnit;
        }
        strSummary += ".\r\n";
    }
    strSummary += "Exit code " + std::to_string(summary.nExitCode) + ".";
    SetText(kIdSummary, strSummary);
    const HWND hWnd = AsHwnd(m_hWnd);
    ::ShowWindow(::GetDlgItem(hWnd, kIdSummary), SW_SHOW);
    ::EnableWindow(::GetDlgItem(hWnd, kIdStopTaking), FALSE);
    ::EnableWindow(::GetDlgItem(hWnd, kIdStopNow), FALSE);
    Layout();
    if (m_bCloseWhenEnded)
    {
        ::DestroyWindow(hWnd);
    }
}

void CWin32StationWindow::SetText(int nId, const std::string& strText)
{
    const HWND hControl = ::GetDlgItem(AsHwnd(m_hWnd), nId);
    if (WindowTextOf(hControl) != strText)
    {
        ::SetWindowTextW(hControl, Utf8ToWide(strText).c_str());
    }
}

void CWin32StationWindow::BlockSessionEnd(bool bBlock)
{
    if (bBlock == m_bSessionBlocked || m_hWnd == nullptr)
    {
        return;
    }
    m_bSessionBlocked = bBlock;
    // The reason belongs to the window: Windows lists it where it says what keeps the session
    // from ending.
    if (bBlock)
    {
        ::ShutdownBlockReasonCreate(AsHwnd(m_hWnd), Utf8ToWide(CKeepAwake::kReason).c_str());
    }
    else
    {
        ::ShutdownBlockReasonDestroy(AsHwnd(m_hWnd));
    }
}
