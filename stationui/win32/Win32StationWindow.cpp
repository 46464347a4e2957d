#include "Win32Api.h"

#include "Win32StationWindow.h"

#include "BuildInfo.h"
#include "KeepAwake.h"
#include "LoadStatus.h"
#include "PortMap.h"
#include "ResultCode.h"
#include "StationView.h"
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
constexpr const wchar_t* kGridClass = L"TarvoldStationGrid";

std::string HostName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD nSize = MAX_COMPUTERNAME_LENGTH + 1;
    return ::GetComputerNameW(name, &nSize) != 0 ? WideToUtf8(std::wstring(name, nSize))
                                                 : std::string();
}

// The model's lines end in "\n"; an edit control and a message box take "\r\n".
std::wstring WindowsLines(const std::string& strText)
{
    std::string strOut;
    for (const char c : strText)
    {
        if (c == '\n')
        {
            strOut += '\r';
        }
        strOut += c;
    }
    return Utf8ToWide(strOut);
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
    static LRESULT CALLBACK Grid(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
    {
        auto* pWindow = reinterpret_cast<CWin32StationWindow*>(
            ::GetWindowLongPtrW(::GetParent(hWnd), GWLP_USERDATA));
        if (pWindow == nullptr || pWindow->m_hGrid != hWnd)
        {
            return ::DefWindowProcW(hWnd, nMessage, wParam, lParam);
        }
        return pWindow->OnGridMessage(nMessage, wParam, lParam);
    }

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

CWin32StationWindow::CWin32StationWindow(const SStationOptions& options,
                                         std::string strDefaultRecord)
    : m_form(options, std::move(strDefaultRecord))
    , m_bStartNow(options.bStartNow)
    , m_givenComs(options.setup.comPorts)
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
    for (void* hObject : {m_hFont, m_hRecordBrush})
    {
        if (hObject != nullptr)
        {
            ::DeleteObject(static_cast<HGDIOBJ>(hObject));
        }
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
        WNDCLASSEXW gridClass{};
        gridClass.cbSize = sizeof(gridClass);
        gridClass.lpfnWndProc = SStationWindowProc::Grid;
        gridClass.hInstance = ProgramInstance();
        gridClass.hCursor = windowClass.hCursor;
        gridClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        gridClass.lpszClassName = kGridClass;
        return ::RegisterClassExW(&windowClass) != 0 && ::RegisterClassExW(&gridClass) != 0;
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
        {L"Port", 90}, {L"Device", 300}, {L"USB path, adapter serial", 420}};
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
    make(L"Button", "The bench's own record: " + m_form.DefaultRecord(),
         WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, kIdRecordDatabase);
    make(L"Button", "A file (.jsonl or .csv):", BS_AUTORADIOBUTTON, kIdRecordFile);
    make(L"Edit", m_form.strRecordFile, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, kIdRecordFileName);
    make(L"Button", "A PostgreSQL server (URI):", BS_AUTORADIOBUTTON, kIdRecordServer);
    make(L"Edit", m_form.strRecordServer, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL,
         kIdRecordServerUri);
    const int radio = m_form.recordKind == ERecordKind::Default ? kIdRecordDatabase
                      : m_form.recordKind == ERecordKind::File  ? kIdRecordFile
                                                                : kIdRecordServer;
    ::CheckRadioButton(hWnd, kIdRecordDatabase, kIdRecordServer, radio);
    make(L"Static", "Station name:", WS_GROUP, -3);
    make(L"Edit", m_form.labels.strStation.empty() ? HostName() : m_form.labels.strStation,
         WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, kIdStationName);
    make(L"Static", "Operator:", 0, -4);
    make(L"Edit", m_form.labels.strOperator, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, kIdOperator);
    make(L"Static", "Work order or lot (optional):", 0, -5);
    make(L"Edit", m_form.labels.strWorkOrder, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL,
         kIdWorkOrder);
    make(L"Button", "Load units that already run this version as well",
         WS_TABSTOP | BS_AUTOCHECKBOX, kIdReinstall);
    ::CheckDlgButton(hWnd, kIdReinstall, m_form.bReinstall ? BST_CHECKED : BST_UNCHECKED);
    make(L"Button", "A unit that fails: flash its tile and play the warning sound",
         WS_TABSTOP | BS_AUTOCHECKBOX, kIdSound);
    ::CheckDlgButton(hWnd, kIdSound, m_form.bSound ? BST_CHECKED : BST_UNCHECKED);
    make(L"Static", "", 0, kIdSetupProblem);
    make(L"Button", "Start", WS_TABSTOP | BS_DEFPUSHBUTTON, kIdStart);

    // The station.
    for (const int nId : {kIdTotals, kIdBench, kIdImageLine})
    {
        make(L"Static", "", SS_NOPREFIX | SS_ENDELLIPSIS, nId);
    }
    // The record's state and a problem say what to do: wrapped, never cut.
    make(L"Static", "", SS_NOPREFIX, kIdRecordLine);
    make(L"Static", "", SS_NOPREFIX, kIdProblem);
    m_hGrid = make(kGridClass, "", WS_VSCROLL | WS_CLIPCHILDREN, kIdGrid);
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
    m_form.ListPorts();
    // A COM port given on the command line that the system's list does not show (a port that
    // Device Manager does not class as one) is offered all the same, as the dialog offers -com N.
    for (const int nCom : m_givenComs)
    {
        std::vector<SSetupPort>& ports = m_form.Ports();
        if (std::none_of(ports.begin(), ports.end(),
                         [&](const SSetupPort& port) { return port.nCom == nCom; }))
        {
            SSetupPort port;
            port.nCom = nCom;
            port.strPath = ResolveComPort(nCom);
            port.strName = "COM" + std::to_string(nCom);
            port.strLine = port.strName + "  (" + port.strPath + ")";
            port.bTicked = true;
            ports.push_back(std::move(port));
        }
    }
    const HWND hList = ::GetDlgItem(AsHwnd(m_hWnd), kIdSetupPorts);
    ListView_DeleteAllItems(hList);
    const std::vector<SSetupPort>& ports = m_form.Ports();
    for (std::size_t i = 0; i < ports.size(); ++i)
    {
        const SSetupPort& port = ports[i];
        const std::wstring strName = Utf8ToWide(port.strName);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = static_cast<int>(i);
        item.pszText = const_cast<wchar_t*>(strName.c_str());
        item.lParam = static_cast<LPARAM>(i);
        const int nRow = static_cast<int>(
            ::SendMessageW(hList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        const std::string strIdentity =
            port.strUsbPath.empty()
                ? std::string("(on-board, or not known)")
                : "USB " + port.strUsbPath +
                      (port.strSerial.empty() ? std::string() : ", serial " + port.strSerial);
        std::wstring strDevice = Utf8ToWide(port.strPath);
        std::wstring strWhere = Utf8ToWide(strIdentity);
        for (const auto& [nColumn, pszText] :
             {std::pair{1, strDevice.data()}, std::pair{2, strWhere.data()}})
        {
            LVITEMW cell{};
            cell.iSubItem = nColumn;
            cell.pszText = pszText;
            ::SendMessageW(hList, LVM_SETITEMTEXTW, static_cast<WPARAM>(nRow),
                           reinterpret_cast<LPARAM>(&cell));
        }
        ListView_SetCheckState(hList, nRow, port.bTicked ? TRUE : FALSE);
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
    std::vector<SSetupPort>& ports = m_form.Ports();
    const int nRows = ListView_GetItemCount(hList);
    for (int nRow = 0; nRow < nRows; ++nRow)
    {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = nRow;
        ::SendMessageW(hList, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        if (const auto nIndex = static_cast<std::size_t>(item.lParam); nIndex < ports.size())
        {
            ports[nIndex].bTicked = ListView_GetCheckState(hList, nRow) != 0;
        }
    }
    m_form.recordKind = ::IsDlgButtonChecked(hWnd, kIdRecordFile) == BST_CHECKED ? ERecordKind::File
                        : ::IsDlgButtonChecked(hWnd, kIdRecordServer) == BST_CHECKED
                            ? ERecordKind::Server
                            : ERecordKind::Default;
    m_form.strRecordFile = WindowTextOf(::GetDlgItem(hWnd, kIdRecordFileName));
    m_form.strRecordServer = WindowTextOf(::GetDlgItem(hWnd, kIdRecordServerUri));
    m_form.labels.strStation = WindowTextOf(::GetDlgItem(hWnd, kIdStationName));
    m_form.labels.strOperator = WindowTextOf(::GetDlgItem(hWnd, kIdOperator));
    m_form.labels.strWorkOrder = WindowTextOf(::GetDlgItem(hWnd, kIdWorkOrder));
    m_form.bReinstall = ::IsDlgButtonChecked(hWnd, kIdReinstall) == BST_CHECKED;
    m_form.bSound = ::IsDlgButtonChecked(hWnd, kIdSound) == BST_CHECKED;
}

bool CWin32StationWindow::StartStation()
{
    ReadSetup();
    std::string strProblem;
    m_pRecord = m_form.OpenRecord(strProblem);
    if (m_pRecord == nullptr)
    {
        SetText(kIdSetupProblem, strProblem);
        return false;
    }
    m_pView = std::make_unique<CStationView>(EmbeddedImage());
    m_pView->SetRecordName(m_pRecord->GetName());
    SetText(kIdProblem, m_pRecord->GetNote());
    m_pStation = std::make_unique<CStation>(m_form.StationSetup());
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

double CWin32StationWindow::Seconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
}

void CWin32StationWindow::Layout()
{
    const HWND hWnd = AsHwnd(m_hWnd);
    RECT client{};
    ::GetClientRect(hWnd, &client);
    const int nWidth = std::max<int>(client.right, 400);
    const int nHeight = std::max<int>(client.bottom, 300);
    const auto place = [&](int nId, int nX, int nY, int nW, int nH) {
        ::MoveWindow(::GetDlgItem(hWnd, nId), nX, nY, std::max(nW, 10), std::max(nH, 1), TRUE);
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
    const bool bProblem = !WindowTextOf(::GetDlgItem(hWnd, kIdProblem)).empty();
    for (const int nId : {kIdTotals, kIdBench, kIdRecordLine, kIdImageLine, kIdProblem})
    {
        // The record's state and a problem may need a second line; no problem takes no room.
        const int nLines = nId == kIdRecordLine ? 2 : nId == kIdProblem ? (bProblem ? 2 : 0) : 1;
        place(nId, kMargin, nY, nInner, nLines * kLineHeight);
        nY += nLines * kLineHeight;
    }
    nY += kGap;
    const int nListTop = nHeight - kMargin - kButtonHeight - kGap - kListHeight - kLineHeight;
    place(kIdGrid, kMargin, nY, nInner, nListTop - kGap - nY);
    place(kIdLastUnitsLabel, kMargin, nListTop, nInner, kLineHeight);
    const bool bSummary = ::IsWindowVisible(::GetDlgItem(hWnd, kIdSummary)) != 0;
    const int nListWidth = bSummary ? (nInner - kGap) / 2 : nInner;
    place(kIdLastUnits, kMargin, nListTop + kLineHeight, nListWidth, kListHeight);
    place(kIdSummary, kMargin + nListWidth + kGap, nListTop + kLineHeight,
          nInner - nListWidth - kGap, kListHeight);
    nY = nListTop + kLineHeight + kListHeight + kGap;
    place(kIdStopNow, nWidth - kMargin - 110, nY, 110, kButtonHeight);
    place(kIdStopTaking, nWidth - kMargin - 110 - kGap - 150, nY, 150, kButtonHeight);
    LayoutTiles();
}

void CWin32StationWindow::LayoutTiles()
{
    const HWND hGrid = AsHwnd(m_hGrid);
    if (hGrid == nullptr)
    {
        return;
    }
    RECT area{};
    ::GetClientRect(hGrid, &area);
    // The scroll bar stays (disabled when the tiles fit), so that the columns never jump: the
    // client area is the room beside it.
    const int nWidth = area.right;
    const STileGrid grid = CStationView::GridFor(m_tiles.size(), nWidth + kGap, area.bottom + kGap,
                                                 CWin32StationTile::kMinWidth + kGap,
                                                 CWin32StationTile::kMinHeight + kGap);
    m_nGridHeight = grid.nRows * grid.nTileHeight;
    SCROLLINFO scroll{};
    scroll.cbSize = sizeof(scroll);
    scroll.fMask = SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL;
    scroll.nMin = 0;
    scroll.nMax = std::max(m_nGridHeight - 1, 0);
    scroll.nPage = static_cast<UINT>(std::max<LONG>(area.bottom, 0));
    ::SetScrollInfo(hGrid, SB_VERT, &scroll, TRUE);
    m_nScroll = std::clamp(m_nScroll, 0, std::max<int>(m_nGridHeight - area.bottom, 0));
    for (std::size_t i = 0; i < m_tiles.size(); ++i)
    {
        const int nColumn = static_cast<int>(i) % std::max(grid.nColumns, 1);
        const int nRow = static_cast<int>(i) / std::max(grid.nColumns, 1);
        m_tiles[i]->Move(nColumn * grid.nTileWidth, nRow * grid.nTileHeight - m_nScroll,
                         grid.nTileWidth - kGap, grid.nTileHeight - kGap);
    }
    ::SetScrollPos(hGrid, SB_VERT, m_nScroll, TRUE);
}

void CWin32StationWindow::ScrollTiles(int nTo)
{
    RECT area{};
    ::GetClientRect(AsHwnd(m_hGrid), &area);
    const int nScroll = std::clamp(nTo, 0, std::max<int>(m_nGridHeight - area.bottom, 0));
    if (nScroll != m_nScroll)
    {
        m_nScroll = nScroll;
        LayoutTiles();
    }
}

std::intptr_t CWin32StationWindow::OnGridMessage(unsigned nMessage, std::uintptr_t wParam,
                                                 std::intptr_t lParam)
{
    const HWND hGrid = AsHwnd(m_hGrid);
    switch (nMessage)
    {
    case WM_VSCROLL: {
        RECT area{};
        ::GetClientRect(hGrid, &area);
        const int nPage = std::max<int>(area.bottom, 1);
        switch (LOWORD(wParam))
        {
        case SB_LINEUP:
            ScrollTiles(m_nScroll - 40);
            break;
        case SB_LINEDOWN:
            ScrollTiles(m_nScroll + 40);
            break;
        case SB_PAGEUP:
            ScrollTiles(m_nScroll - nPage);
            break;
        case SB_PAGEDOWN:
            ScrollTiles(m_nScroll + nPage);
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            ScrollTiles(static_cast<int>(HIWORD(wParam)));
            break;
        default:
            break;
        }
        return 0;
    }
    case WM_MOUSEWHEEL:
        ScrollTiles(m_nScroll - GET_WHEEL_DELTA_WPARAM(wParam) * 40 / WHEEL_DELTA);
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(hGrid, nMessage, wParam, lParam);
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
    case WM_NEXTDLGCTL:
        // As in a dialog: the focus to the control given (lParam TRUE), or to the next one.
        ::SetFocus(lParam != 0 ? reinterpret_cast<HWND>(wParam)
                               : ::GetNextDlgTabItem(hWnd, ::GetFocus(), wParam != 0));
        return 0;
    case WM_TIMER:
        if (wParam == kSnapshotTimer)
        {
            OnTick();
        }
        return 0;
    case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(lParam) == ::GetDlgItem(hWnd, kIdRecordLine) &&
            m_hRecordBrush != nullptr)
        {
            const SRoleColours colours = RecordColours(m_recordRole);
            const HDC hDc = reinterpret_cast<HDC>(wParam);
            ::SetTextColor(hDc, RGB(colours.text.r, colours.text.g, colours.text.b));
            ::SetBkColor(hDc,
                         RGB(colours.background.r, colours.background.g, colours.background.b));
            return reinterpret_cast<std::intptr_t>(m_hRecordBrush);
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
        m_tiles.clear();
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
    const auto selected = [&] {
        return static_cast<int>(::SendDlgItemMessageW(hWnd, kIdLastUnits, LB_GETCURSEL, 0, 0));
    };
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
            // Enter in the list of the last units (the dialog manager makes it IDOK).
            ShowEntry(selected());
        }
        break;
    case kIdLastUnits:
        if (nCode == LBN_DBLCLK)
        {
            ShowEntry(selected());
        }
        break;
    case kIdStopTaking:
        if (m_pStation != nullptr && !m_pStation->IsDraining() && !m_pStation->IsStopped())
        {
            m_pStation->Drain("stopped taking units");
            ::EnableWindow(::GetDlgItem(hWnd, kIdStopTaking), FALSE);
            OnTick();
        }
        break;
    case kIdStopNow:
        if (m_pStation != nullptr && !m_pStation->IsStopped() && !m_bEnded && AskStopNow())
        {
            m_pStation->StopNow(kStopCode, "stopped at once");
            OnTick();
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
        return port.bWriting || port.activity == EPortActivity::Loading ||
               port.activity == EPortActivity::Verifying;
    });
    m_bCloseWhenEnded = true;
    if (!bUnderWay)
    {
        // Every port waits: the station ends gently, no unit cut short, and the window with it.
        m_pStation->Drain("the window was closed");
    }
    else if (AskStopNow())
    {
        m_pStation->StopNow(kStopCode, "stopped as the window closed");
    }
    else
    {
        m_bCloseWhenEnded = false;
        return;
    }
    OnTick();
}

bool CWin32StationWindow::AskStopNow()
{
    // Asked of the ports as they stand now, not as the last tick saw them.
    m_pView->Pull(*m_pStation, *m_pRecord, Seconds());
    Draw();
    const SStopQuestion question = m_pView->StopNowQuestion();
    // The timer goes on drawing behind the question; the answer is taken as the question was.
    const int nAnswer = ::MessageBoxW(AsHwnd(m_hWnd), WindowsLines(question.strText).c_str(),
                                      Utf8ToWide(question.strTitle).c_str(),
                                      MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    return nAnswer == IDYES;
}

void CWin32StationWindow::ShowEntry(int nIndex)
{
    const std::deque<SLastUnit>& units = m_pView->LastUnits();
    nIndex = nIndex == LB_ERR ? 0 : nIndex; // none picked: the newest
    if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= units.size())
    {
        return;
    }
    const SLastUnit& unit = units[static_cast<std::size_t>(nIndex)];
    ::MessageBoxW(AsHwnd(m_hWnd), WindowsLines(unit.strWhole).c_str(),
                  Utf8ToWide(unit.strPort + " " + unit.strTime).c_str(),
                  static_cast<UINT>(MB_OK) |
                      static_cast<UINT>(unit.bPassed && unit.bRecorded ? MB_ICONINFORMATION
                                                                       : MB_ICONWARNING));
}

void CWin32StationWindow::OnTick()
{
    if (m_pStation == nullptr || m_bEnded)
    {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (m_form.bAllPorts && now >= m_nextPortLook)
    {
        m_pStation->LookForNewPorts();
        m_nextPortLook = now + kPortLook;
    }
    m_pView->Pull(*m_pStation, *m_pRecord, Seconds());
    Draw();
    if (m_pStation->HasEnded())
    {
        Finish();
    }
}

void CWin32StationWindow::Draw()
{
    const HWND hWnd = AsHwnd(m_hWnd);
    const std::vector<STileView>& tiles = m_pView->Tiles();
    if (m_tiles.size() < tiles.size())
    {
        while (m_tiles.size() < tiles.size())
        {
            auto pTile = std::make_unique<CWin32StationTile>();
            pTile->Create(m_hGrid, kIdFirstTile + static_cast<int>(m_tiles.size()));
            m_tiles.push_back(std::move(pTile));
        }
        LayoutTiles();
    }
    for (const std::size_t nTile : m_pView->ChangedTiles())
    {
        m_tiles[nTile]->Show(tiles[nTile]);
    }
    for (const std::size_t nTile : m_pView->TakeFlashes())
    {
        if (m_form.bSound && nTile < m_tiles.size())
        {
            m_tiles[nTile]->Flash();
            ::MessageBeep(MB_ICONWARNING);
        }
    }
    if (m_pView->TopChanged())
    {
        const STopView& top = m_pView->Top();
        SetText(kIdTotals, top.strTotals);
        SetText(kIdBench, top.strBench);
        SetText(kIdRecordLine, top.strRecord + ". " + top.strRecordState);
        SetText(kIdImageLine, top.strImage);
        const bool bHadProblem = !WindowTextOf(::GetDlgItem(hWnd, kIdProblem)).empty();
        SetText(kIdProblem, top.strProblem);
        if (bHadProblem != !top.strProblem.empty())
        {
            Layout();
        }
        if (top.recordRole != m_recordRole || m_hRecordBrush == nullptr)
        {
            m_recordRole = top.recordRole;
            if (m_hRecordBrush != nullptr)
            {
                ::DeleteObject(static_cast<HBRUSH>(m_hRecordBrush));
            }
            const SRgb back = RecordColours(m_recordRole).background;
            m_hRecordBrush = ::CreateSolidBrush(RGB(back.r, back.g, back.b));
            ::InvalidateRect(::GetDlgItem(hWnd, kIdRecordLine), nullptr, TRUE);
        }
    }
    if (m_pView->UnitsChanged())
    {
        const HWND hList = ::GetDlgItem(hWnd, kIdLastUnits);
        // The entry that was picked stays picked wherever the new ones put it; none is picked
        // for the operator.
        const LRESULT nSelected = ::SendMessageW(hList, LB_GETCURSEL, 0, 0);
        const std::string strPicked =
            nSelected == LB_ERR || static_cast<std::size_t>(nSelected) >= m_listed.size()
                ? std::string()
                : m_listed[static_cast<std::size_t>(nSelected)];
        ::SendMessageW(hList, WM_SETREDRAW, FALSE, 0);
        ::SendMessageW(hList, LB_RESETCONTENT, 0, 0);
        m_listed.clear();
        for (const SLastUnit& unit : m_pView->LastUnits())
        {
            ::SendMessageW(hList, LB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(Utf8ToWide(unit.strLine).c_str()));
            if (!strPicked.empty() && unit.strLine == strPicked)
            {
                ::SendMessageW(hList, LB_SETCURSEL, m_listed.size(), 0);
            }
            m_listed.push_back(unit.strLine);
        }
        ::SendMessageW(hList, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(hList, nullptr, TRUE);
    }
    BlockSessionEnd(m_pView->IsWriting());
}

void CWin32StationWindow::Finish()
{
    m_bEnded = true;
    const HWND hWnd = AsHwnd(m_hWnd);
    ::KillTimer(hWnd, kSnapshotTimer);
    m_pStation->Join();
    m_pView->Pull(*m_pStation, *m_pRecord, Seconds());
    Draw();
    BlockSessionEnd(false);
    const SStationSummary summary = m_pStation->Summarise();
    m_nExitCode = summary.nExitCode;
    ::SetWindowTextW(::GetDlgItem(hWnd, kIdSummary),
                     WindowsLines(CStationView::SummaryText(summary)).c_str());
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
    // from ending. The ports themselves keep the machine awake meanwhile (CKeepAwake).
    if (bBlock)
    {
        ::ShutdownBlockReasonCreate(AsHwnd(m_hWnd), Utf8ToWide(CKeepAwake::kReason).c_str());
    }
    else
    {
        ::ShutdownBlockReasonDestroy(AsHwnd(m_hWnd));
    }
}
