#include "Win32Api.h"

#include "Win32DialogWindow.h"

#include "DialogHandler.h"
#include "Win32Styles.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace
{
// Private messages of the message-only window.
constexpr UINT kRunCall = WM_APP + 1;    // lParam: the SHandedCall to run
constexpr UINT kWake = WM_APP + 2;       // nothing to do: a ServeUntil looks at its condition
constexpr UINT kListClosed = WM_APP + 3; // the combo box's list has closed and told its choice

const wchar_t* const kInvokerClass = L"TarvoldWindowThread";
// The caption of the message boxes, as in the Linux dialog.
const wchar_t* const kBoxCaption = L"Tarvold";

HWND AsHwnd(void* hWnd)
{
    return static_cast<HWND>(hWnd);
}

std::wstring ToWide(const std::string& strText)
{
    if (strText.empty())
    {
        return std::wstring();
    }
    const int nChars = ::MultiByteToWideChar(CP_UTF8, 0, strText.data(),
                                             static_cast<int>(strText.size()), nullptr, 0);
    if (nChars <= 0)
    {
        return std::wstring();
    }
    std::wstring strWide(static_cast<std::size_t>(nChars), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, strText.data(), static_cast<int>(strText.size()),
                          strWide.data(), nChars);
    return strWide;
}

std::string ToUtf8(const std::wstring& strWide)
{
    if (strWide.empty())
    {
        return std::string();
    }
    const int nBytes = ::WideCharToMultiByte(
        CP_UTF8, 0, strWide.data(), static_cast<int>(strWide.size()), nullptr, 0, nullptr, nullptr);
    if (nBytes <= 0)
    {
        return std::string();
    }
    std::string strText(static_cast<std::size_t>(nBytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, strWide.data(), static_cast<int>(strWide.size()),
                          strText.data(), nBytes, nullptr, nullptr);
    return strText;
}

std::string ErrorText(const char* pszWhat)
{
    return std::string(pszWhat) + " (Windows error " + std::to_string(::GetLastError()) + ")";
}

HINSTANCE ProgramInstance()
{
    // The pictures are resources of the program itself.
    return ::GetModuleHandleW(nullptr);
}

// A call handed to the window's thread, with whatever it threw.
struct SHandedCall
{
    const std::function<void()>* pFn = nullptr;
    bool bRan = false;
    std::exception_ptr error;
};

// The bitmap resource drawn to fill a frame of cx by cy pixels: scaled until it covers the
// frame, keeping its proportions, and cut to it around its centre. Null when it cannot be had.
HBITMAP CoverBitmap(int nResourceId, int cx, int cy)
{
    if (cx <= 0 || cy <= 0)
    {
        return nullptr;
    }
    const auto hSource = static_cast<HBITMAP>(::LoadImageW(
        ProgramInstance(), MAKEINTRESOURCEW(nResourceId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (hSource == nullptr)
    {
        return nullptr;
    }
    BITMAP source{};
    ::GetObjectW(hSource, sizeof source, &source);
    int nCutX = 0;
    int nCutY = 0;
    int nCutWidth = source.bmWidth;
    int nCutHeight = source.bmHeight;
    if (static_cast<long long>(source.bmWidth) * cy > static_cast<long long>(cx) * source.bmHeight)
    {
        nCutWidth = ::MulDiv(source.bmHeight, cx, cy); // wider than the frame: the sides go
        nCutX = (source.bmWidth - nCutWidth) / 2;
    }
    else
    {
        nCutHeight = ::MulDiv(source.bmWidth, cy, cx); // taller: the top and bottom go
        nCutY = (source.bmHeight - nCutHeight) / 2;
    }

    const HDC hScreen = ::GetDC(nullptr);
    const HDC hFrom = ::CreateCompatibleDC(hScreen);
    const HDC hTo = ::CreateCompatibleDC(hScreen);
    HBITMAP hScaled = ::CreateCompatibleBitmap(hScreen, cx, cy);
    if (hFrom != nullptr && hTo != nullptr && hScaled != nullptr)
    {
        const HGDIOBJ hOldFrom = ::SelectObject(hFrom, hSource);
        const HGDIOBJ hOldTo = ::SelectObject(hTo, hScaled);
        // Averaged, not dropped pixels: the banner is drawn smaller than it is stored.
        ::SetStretchBltMode(hTo, HALFTONE);
        ::SetBrushOrgEx(hTo, 0, 0, nullptr);
        ::StretchBlt(hTo, 0, 0, cx, cy, hFrom, nCutX, nCutY, nCutWidth, nCutHeight, SRCCOPY);
        ::SelectObject(hFrom, hOldFrom);
        ::SelectObject(hTo, hOldTo);
    }
    for (HDC hDc : {hFrom, hTo})
    {
        if (hDc != nullptr)
        {
            ::DeleteDC(hDc);
        }
    }
    ::ReleaseDC(nullptr, hScreen);
    ::DeleteObject(hSource);
    return hScaled;
}

UINT MessageBoxType(EMessageButtons buttons, EMessageIcon icon)
{
    UINT nType = buttons == EMessageButtons::YesNo ? MB_YESNO : MB_OK;
    switch (icon)
    {
    case EMessageIcon::Warning:
        return nType | MB_ICONWARNING;
    case EMessageIcon::Question:
        return nType | MB_ICONQUESTION;
    case EMessageIcon::Information:
        break;
    }
    return nType | MB_ICONINFORMATION;
}
} // namespace

// The window procedures: Win32 calls them with the window's HWND; the object is found through the
// window's own user data.
struct SWin32DialogProcs
{
    static INT_PTR CALLBACK Dialog(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
    {
        if (nMessage == WM_INITDIALOG)
        {
            ::SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
        }
        auto* pWindow = reinterpret_cast<CWin32DialogWindow*>(::GetWindowLongPtrW(hWnd, DWLP_USER));
        if (pWindow == nullptr)
        {
            return FALSE; // messages before WM_INITDIALOG (WM_SETFONT): the dialog manager's own
        }
        if (nMessage == WM_INITDIALOG)
        {
            pWindow->m_hDlg = hWnd;
        }
        // An exception must not unwind through the frames of Windows: it is kept and thrown
        // again where the modal run ends.
        try
        {
            return static_cast<INT_PTR>(pWindow->OnDialogMessage(
                nMessage, static_cast<std::uintptr_t>(wParam), static_cast<std::intptr_t>(lParam)));
        }
        catch (...)
        {
            if (!pWindow->m_error)
            {
                pWindow->m_error = std::current_exception();
            }
            pWindow->m_bEnded = true;
            return TRUE;
        }
    }

    static LRESULT CALLBACK Invoker(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
    {
        auto* pWindow =
            reinterpret_cast<CWin32DialogWindow*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        switch (nMessage)
        {
        case kRunCall: {
            auto* pCall = reinterpret_cast<SHandedCall*>(lParam);
            pCall->bRan = true;
            try
            {
                (*pCall->pFn)();
            }
            catch (...)
            {
                pCall->error = std::current_exception(); // thrown again on the calling thread
            }
            return 0;
        }
        case kWake:
            return 0;
        case kListClosed:
            if (pWindow != nullptr)
            {
                pWindow->m_bListOpen = false;
            }
            return 0;
        default:
            break;
        }
        return ::DefWindowProcW(hWnd, nMessage, wParam, lParam);
    }
};

CWin32DialogWindow::CWin32DialogWindow(const SDlgTemplate& dlgTemplate)
    : m_template(dlgTemplate)
    , m_nThreadId(::GetCurrentThreadId())
{
    // The progress bar's class is the common controls'; it exists once they are initialised
    // (with the program's manifest, those of version 6).
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS;
    ::InitCommonControlsEx(&controls);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &SWin32DialogProcs::Invoker;
    windowClass.hInstance = ProgramInstance();
    windowClass.lpszClassName = kInvokerClass;
    // Registered once per process; a second window finds it there.
    if (::RegisterClassExW(&windowClass) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    {
        throw std::runtime_error(ErrorText("the dialog's window class cannot be registered"));
    }
    const HWND hInvoker = ::CreateWindowExW(0, kInvokerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                            nullptr, ProgramInstance(), nullptr);
    if (hInvoker == nullptr)
    {
        throw std::runtime_error(
            ErrorText("the window's thread cannot take calls from other threads: its "
                      "message-only window was not created"));
    }
    ::SetWindowLongPtrW(hInvoker, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_hInvoker = hInvoker;
}

CWin32DialogWindow::~CWin32DialogWindow()
{
    Destroy();
    ::DestroyWindow(AsHwnd(m_hInvoker));
}

bool CWin32DialogWindow::Create(cDialogHandler& handler)
{
    Destroy();
    m_pHandler = &handler;
    m_bEnded = false;
    m_nResult = 0;
    m_bListOpen = false;
    m_error = nullptr;
    m_templateBytes = BuildDialogTemplateEx(m_template);
    const HWND hDlg = ::CreateDialogIndirectParamW(
        ProgramInstance(), reinterpret_cast<LPCDLGTEMPLATEW>(m_templateBytes.data()), nullptr,
        &SWin32DialogProcs::Dialog, reinterpret_cast<LPARAM>(this));
    if (hDlg == nullptr)
    {
        m_pHandler = nullptr;
        return false;
    }
    m_hDlg = hDlg;
    ::SetForegroundWindow(hDlg);
    return true;
}

void CWin32DialogWindow::Destroy()
{
    const HWND hDlg = AsHwnd(m_hDlg);
    if (hDlg == nullptr)
    {
        return;
    }
    KillAllTimers();
    // The picture controls give their pictures back, which are freed with the window.
    for (const SDlgControl& control : m_template.controls)
    {
        const HWND hControl = ::GetDlgItem(hDlg, control.nId);
        if (control.kind == EDlgControlKind::StaticBitmap)
        {
            ::SendMessageW(hControl, STM_SETIMAGE, IMAGE_BITMAP, 0);
        }
        else if (control.kind == EDlgControlKind::StaticIcon)
        {
            ::SendMessageW(hControl, STM_SETIMAGE, IMAGE_ICON, 0);
        }
    }
    ::DestroyWindow(hDlg);
    m_hDlg = nullptr;
    for (void* hBitmap : m_bitmaps)
    {
        ::DeleteObject(static_cast<HBITMAP>(hBitmap));
    }
    m_bitmaps.clear();
    for (void* hIcon : m_icons)
    {
        ::DestroyIcon(static_cast<HICON>(hIcon));
    }
    m_icons.clear();
    m_hIconBig = nullptr;
    m_hIconSmall = nullptr;
    m_hFocusLost = nullptr;
}

void* CWin32DialogWindow::Control(int nId) const
{
    return m_hDlg != nullptr ? ::GetDlgItem(AsHwnd(m_hDlg), nId) : nullptr;
}

std::string CWin32DialogWindow::GetItemText(int nId) const
{
    const HWND hControl = AsHwnd(Control(nId));
    if (hControl == nullptr)
    {
        return std::string();
    }
    const int nLength = ::GetWindowTextLengthW(hControl);
    std::wstring strText(static_cast<std::size_t>(std::max(nLength, 0)) + 1, L'\0');
    const int nCopied = ::GetWindowTextW(hControl, strText.data(), nLength + 1);
    strText.resize(static_cast<std::size_t>(std::max(nCopied, 0)));
    return ToUtf8(strText);
}

int CWin32DialogWindow::RunModal(cDialogHandler& handler)
{
    if (!Create(handler))
    {
        throw std::runtime_error(ErrorText("the dialog window cannot be created"));
    }
    bool bQuit = false;
    WPARAM nQuitCode = 0;
    MSG msg;
    while (!m_bEnded)
    {
        const BOOL nGot = ::GetMessageW(&msg, nullptr, 0, 0);
        if (nGot == 0 || nGot == -1)
        {
            // WM_QUIT ends the run as the system asks; it is posted again for the caller's loop.
            bQuit = nGot == 0;
            nQuitCode = msg.wParam;
            break;
        }
        // The dialog's keyboard: Tab, the arrow keys, Enter for the default button, Escape.
        if (m_hDlg == nullptr || !::IsDialogMessageW(AsHwnd(m_hDlg), &msg))
        {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    const int nResult = m_nResult;
    Destroy();
    m_pHandler = nullptr;
    if (bQuit)
    {
        ::PostQuitMessage(static_cast<int>(nQuitCode));
    }
    if (m_error)
    {
        std::rethrow_exception(std::exchange(m_error, nullptr));
    }
    return nResult;
}

void CWin32DialogWindow::EndDialog(int nResult)
{
    m_nResult = nResult;
    m_bEnded = true;
    // The modal run looks at m_bEnded once the current message has been handled.
    ::PostMessageW(AsHwnd(m_hInvoker), kWake, 0, 0);
}

std::intptr_t CWin32DialogWindow::OnDialogMessage(unsigned nMessage, std::uintptr_t wParam,
                                                  std::intptr_t lParam)
{
    const HWND hDlg = AsHwnd(m_hDlg);
    switch (nMessage)
    {
    case WM_INITDIALOG:
        ShowPictures();
        m_bInitResult = m_pHandler == nullptr || m_pHandler->OnInitDialog(*this);
        return m_bInitResult ? TRUE : FALSE;
    case WM_COMMAND:
        OnCommandMessage(static_cast<int>(LOWORD(wParam)), static_cast<int>(HIWORD(wParam)));
        return TRUE;
    case WM_CLOSE:
        // The close box (and Alt+F4): the logic decides, as for Escape.
        if (m_pHandler != nullptr)
        {
            m_pHandler->OnCancel();
        }
        ::SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, 0);
        return TRUE;
    case WM_TIMER:
        OnTimerMessage(static_cast<int>(wParam));
        return TRUE;
    case WM_QUERYDRAGICON:
        // Answered by the dialog procedure's own return value.
        return reinterpret_cast<std::intptr_t>(m_hIconBig);
    case WM_PAINT:
        return PaintMinimised() ? TRUE : FALSE;
    default:
        break;
    }
    (void)lParam;
    return FALSE;
}

void CWin32DialogWindow::OnCommandMessage(int nId, int nCode)
{
    if (m_pHandler == nullptr)
    {
        return;
    }
    if (nId == IDCANCEL && nCode == BN_CLICKED)
    {
        // Escape (the dialog manager's IDCANCEL); no control of the template has this id.
        m_pHandler->OnCancel();
        return;
    }
    const SDlgControl* pControl = FindDlgControl(m_template, nId);
    if (pControl == nullptr)
    {
        return; // IDOK from Enter while the default button is disabled, among others
    }
    if (pControl->kind == EDlgControlKind::PushButton && nCode == BN_CLICKED)
    {
        m_pHandler->OnCommand(nId, EControlNotify::Clicked);
        return;
    }
    if (pControl->kind != EDlgControlKind::ComboBox)
    {
        return;
    }
    switch (nCode)
    {
    case CBN_DROPDOWN:
        m_bListOpen = true;
        break;
    case CBN_CLOSEUP:
        // Windows may tell the choice after the list has closed: keep the mark until then.
        ::PostMessageW(AsHwnd(m_hInvoker), kListClosed, 0, 0);
        break;
    case CBN_SELCHANGE:
        m_pHandler->OnCommand(nId, EControlNotify::SelChange);
        break;
    case CBN_SELENDOK:
        // Also sent for a move with the arrow keys in the closed box, which is no choice from
        // the list: moving onto "Select Comport" that way must leave Load disabled.
        if (m_bListOpen)
        {
            m_pHandler->OnCommand(nId, EControlNotify::SelEndOk);
        }
        break;
    default:
        break;
    }
}

void CWin32DialogWindow::OnTimerMessage(int nTimerId)
{
    const auto it = m_timers.find(nTimerId);
    if (it == m_timers.end())
    {
        // A tick already queued when its timer was killed.
        return;
    }
    if (it->second)
    {
        // A single tick: Win32 timers repeat by nature, so it stops here, before the handler
        // (which may arm it again).
        ::KillTimer(AsHwnd(m_hDlg), static_cast<UINT_PTR>(nTimerId));
        m_timers.erase(it);
    }
    if (m_pHandler != nullptr)
    {
        m_pHandler->OnTimer(nTimerId);
    }
}

bool CWin32DialogWindow::PaintMinimised()
{
    const HWND hDlg = AsHwnd(m_hDlg);
    if (!::IsIconic(hDlg) || m_hIconBig == nullptr)
    {
        return false;
    }
    // A minimised window that shows its own picture: the icon centred on its background.
    PAINTSTRUCT paint;
    const HDC hDc = ::BeginPaint(hDlg, &paint);
    ::SendMessageW(hDlg, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(hDc), 0);
    RECT client;
    ::GetClientRect(hDlg, &client);
    const int x = (client.right - client.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
    ::DrawIcon(hDc, x, y, static_cast<HICON>(m_hIconBig));
    ::EndPaint(hDlg, &paint);
    return true;
}

void CWin32DialogWindow::ShowPictures()
{
    const HWND hDlg = AsHwnd(m_hDlg);
    for (const SDlgControl& control : m_template.controls)
    {
        const HWND hControl = ::GetDlgItem(hDlg, control.nId);
        RECT client{};
        ::GetClientRect(hControl, &client);
        if (control.kind == EDlgControlKind::StaticBitmap)
        {
            const HBITMAP hBitmap = CoverBitmap(control.nResourceId, client.right, client.bottom);
            if (hBitmap == nullptr)
            {
                continue;
            }
            m_bitmaps.push_back(hBitmap);
            // The bitmap the dialog manager loaded from the template, at its own size.
            const auto hOld = reinterpret_cast<HBITMAP>(::SendMessageW(
                hControl, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hBitmap)));
            if (hOld != nullptr && hOld != hBitmap)
            {
                ::DeleteObject(hOld);
            }
        }
        else if (control.kind == EDlgControlKind::StaticIcon)
        {
            // Square, as large as the frame allows, drawn centred in it.
            const int nSide = std::min(client.right, client.bottom);
            const auto hIcon = static_cast<HICON>(
                ::LoadImageW(ProgramInstance(), MAKEINTRESOURCEW(control.nResourceId), IMAGE_ICON,
                             nSide, nSide, LR_DEFAULTCOLOR));
            if (hIcon == nullptr)
            {
                continue;
            }
            m_icons.push_back(hIcon);
            // The icon the dialog manager loaded is shared with the system: not freed here.
            ::SendMessageW(hControl, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(hIcon));
        }
    }
}

void CWin32DialogWindow::SetTitle(const std::string& strTitle)
{
    ::SetWindowTextW(AsHwnd(m_hDlg), ToWide(strTitle).c_str());
}

void CWin32DialogWindow::SetIcon(int nIconId, bool bBig)
{
    if (m_hDlg == nullptr)
    {
        return;
    }
    const int nSide = ::GetSystemMetrics(bBig ? SM_CXICON : SM_CXSMICON);
    const auto hIcon = static_cast<HICON>(::LoadImageW(ProgramInstance(), MAKEINTRESOURCEW(nIconId),
                                                       IMAGE_ICON, nSide, nSide, LR_DEFAULTCOLOR));
    if (hIcon == nullptr)
    {
        return;
    }
    m_icons.push_back(hIcon);
    ::SendMessageW(AsHwnd(m_hDlg), WM_SETICON, bBig ? ICON_BIG : ICON_SMALL,
                   reinterpret_cast<LPARAM>(hIcon));
    (bBig ? m_hIconBig : m_hIconSmall) = hIcon;
}

void CWin32DialogWindow::SetItemText(int nId, const std::string& strText)
{
    ::SetWindowTextW(AsHwnd(Control(nId)), ToWide(strText).c_str());
}

void CWin32DialogWindow::EnableItem(int nId, bool bEnable)
{
    const HWND hDlg = AsHwnd(m_hDlg);
    const HWND hControl = AsHwnd(Control(nId));
    if (hControl == nullptr)
    {
        return;
    }
    const HWND hFocus = ::GetFocus();
    // The focus may be in a part of the control (the edit field of a combo box).
    if (!bEnable && hFocus != nullptr && (hFocus == hControl || ::IsChild(hControl, hFocus)))
    {
        // A disabled control cannot keep the focus: it goes to the next control that takes it,
        // if there is one, and comes back to the control the user had when that control is
        // enabled again (a load takes Load, Exit and the port list away and gives them back).
        if (m_hFocusLost == nullptr)
        {
            m_hFocusLost = hControl;
        }
        ::SendMessageW(hDlg, WM_NEXTDLGCTL, 0, FALSE);
    }
    ::EnableWindow(hControl, bEnable ? TRUE : FALSE);
    if (bEnable && hControl == m_hFocusLost)
    {
        m_hFocusLost = nullptr;
        const HWND hNow = ::GetFocus();
        const HWND hNowParent = hNow != nullptr ? ::GetParent(hNow) : nullptr;
        const bool bFocusUsable = hNow != nullptr && hNow != hDlg && ::IsWindowEnabled(hNow) &&
                                  (hNowParent == hDlg || ::IsWindowEnabled(hNowParent));
        if (!bFocusUsable)
        {
            ::SendMessageW(hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hControl), TRUE);
        }
    }
}

int CWin32DialogWindow::MeasureText(int nId, const std::string& strText) const
{
    HWND hControl = AsHwnd(Control(nId));
    if (hControl == nullptr)
    {
        hControl = AsHwnd(m_hDlg);
    }
    if (hControl == nullptr)
    {
        return 0;
    }
    const auto hFont = reinterpret_cast<HFONT>(::SendMessageW(hControl, WM_GETFONT, 0, 0));
    const HDC hDc = ::GetDC(hControl);
    const HGDIOBJ hOld = hFont != nullptr ? ::SelectObject(hDc, hFont) : nullptr;
    const std::wstring strWide = ToWide(strText);
    SIZE size{};
    ::GetTextExtentPoint32W(hDc, strWide.c_str(), static_cast<int>(strWide.size()), &size);
    if (hOld != nullptr)
    {
        ::SelectObject(hDc, hOld);
    }
    ::ReleaseDC(hControl, hDc);
    return static_cast<int>(size.cx);
}

int CWin32DialogWindow::ComboAddString(int nId, const std::string& strText)
{
    const HWND hCombo = AsHwnd(Control(nId));
    if (hCombo == nullptr)
    {
        return -1;
    }
    const std::wstring strWide = ToWide(strText);
    const LRESULT nIndex =
        ::SendMessageW(hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(strWide.c_str()));
    return nIndex >= 0 ? static_cast<int>(nIndex) : -1;
}

void CWin32DialogWindow::ComboSetItemData(int nId, int nIndex, int nData)
{
    const HWND hCombo = AsHwnd(Control(nId));
    if (hCombo != nullptr && nIndex >= 0)
    {
        ::SendMessageW(hCombo, CB_SETITEMDATA, static_cast<WPARAM>(nIndex),
                       static_cast<LPARAM>(nData));
    }
}

int CWin32DialogWindow::ComboGetItemData(int nId, int nIndex) const
{
    const HWND hCombo = AsHwnd(Control(nId));
    if (hCombo == nullptr || nIndex < 0 || nIndex >= ::SendMessageW(hCombo, CB_GETCOUNT, 0, 0))
    {
        return -1;
    }
    return static_cast<int>(::SendMessageW(hCombo, CB_GETITEMDATA, static_cast<WPARAM>(nIndex), 0));
}

int CWin32DialogWindow::ComboGetCurSel(int nId) const
{
    const HWND hCombo = AsHwnd(Control(nId));
    if (hCombo == nullptr)
    {
        return -1;
    }
    const LRESULT nSel = ::SendMessageW(hCombo, CB_GETCURSEL, 0, 0);
    return nSel >= 0 ? static_cast<int>(nSel) : -1;
}

void CWin32DialogWindow::ComboSetCurSel(int nId, int nIndex)
{
    const HWND hCombo = AsHwnd(Control(nId));
    if (hCombo == nullptr)
    {
        return;
    }
    // CB_SETCURSEL sends no notification; -1 (or a bad index) leaves no entry selected.
    const LRESULT nCount = ::SendMessageW(hCombo, CB_GETCOUNT, 0, 0);
    const WPARAM nSel =
        nIndex >= 0 && nIndex < nCount ? static_cast<WPARAM>(nIndex) : static_cast<WPARAM>(-1);
    ::SendMessageW(hCombo, CB_SETCURSEL, nSel, 0);
}

int CWin32DialogWindow::ComboGetHorizontalExtent(int nId) const
{
    const HWND hCombo = AsHwnd(Control(nId));
    return hCombo != nullptr
               ? static_cast<int>(::SendMessageW(hCombo, CB_GETHORIZONTALEXTENT, 0, 0))
               : 0;
}

void CWin32DialogWindow::ComboSetDroppedWidth(int nId, int nWidth)
{
    const HWND hCombo = AsHwnd(Control(nId));
    if (hCombo == nullptr)
    {
        return;
    }
    // Room for the text plus the list's frame, an entry's margins and a scroll bar; the list is
    // never narrower than the box anyway.
    const int nChrome = 2 * ::GetSystemMetrics(SM_CXEDGE) + ::GetSystemMetrics(SM_CXVSCROLL) + 4;
    ::SendMessageW(hCombo, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(std::max(nWidth, 0) + nChrome),
                   0);
}

void CWin32DialogWindow::ProgressSetRange(int nId, int nLow, int nHigh)
{
    ::SendMessageW(AsHwnd(Control(nId)), PBM_SETRANGE32, static_cast<WPARAM>(nLow),
                   static_cast<LPARAM>(nHigh));
}

void CWin32DialogWindow::ProgressSetPos(int nId, int nPos)
{
    ::SendMessageW(AsHwnd(Control(nId)), PBM_SETPOS, static_cast<WPARAM>(nPos), 0);
}

int CWin32DialogWindow::SetTimer(int nTimerId, unsigned nPeriodMs, ETimerMode mode)
{
    if (m_hDlg == nullptr || nTimerId <= 0)
    {
        return 0;
    }
    // Setting a running timer again restarts it with the new period.
    if (::SetTimer(AsHwnd(m_hDlg), static_cast<UINT_PTR>(nTimerId), nPeriodMs, nullptr) == 0)
    {
        return 0;
    }
    m_timers[nTimerId] = mode == ETimerMode::OneShot;
    return nTimerId;
}

void CWin32DialogWindow::KillTimer(int nTimerId)
{
    if (m_timers.erase(nTimerId) != 0)
    {
        ::KillTimer(AsHwnd(m_hDlg), static_cast<UINT_PTR>(nTimerId));
    }
}

void CWin32DialogWindow::KillAllTimers()
{
    for (const auto& [nTimerId, bOneShot] : m_timers)
    {
        ::KillTimer(AsHwnd(m_hDlg), static_cast<UINT_PTR>(nTimerId));
    }
    m_timers.clear();
}

EMessageAnswer CWin32DialogWindow::MessageBox(const std::string& strText, EMessageButtons buttons,
                                              EMessageIcon icon)
{
    // Owned by the dialog, which it disables until it is answered; the box's own message loop
    // keeps the dialog's timers and the calls from other threads going meanwhile.
    const int nAnswer = ::MessageBoxW(AsHwnd(m_hDlg), ToWide(strText).c_str(), kBoxCaption,
                                      MessageBoxType(buttons, icon));
    switch (nAnswer)
    {
    case IDYES:
        return EMessageAnswer::Yes;
    case IDNO:
        return EMessageAnswer::No;
    default:
        break;
    }
    // An Ok box, or a Yes/No box that could not be shown, which counts as No.
    return buttons == EMessageButtons::YesNo ? EMessageAnswer::No : EMessageAnswer::Ok;
}

bool CWin32DialogWindow::IsWindowThread() const
{
    return ::GetCurrentThreadId() == m_nThreadId;
}

void CWin32DialogWindow::RunOnWindowThread(const std::function<void()>& fn)
{
    if (IsWindowThread())
    {
        fn();
        return;
    }
    // A sent message: it runs on the window's thread the next time that thread takes messages,
    // and this thread waits for it (serving messages sent to its own windows meanwhile).
    SHandedCall call;
    call.pFn = &fn;
    ::SendMessageW(AsHwnd(m_hInvoker), kRunCall, 0, reinterpret_cast<LPARAM>(&call));
    if (!call.bRan)
    {
        throw std::runtime_error(ErrorText("a call could not be handed to the window's thread"));
    }
    if (call.error)
    {
        std::rethrow_exception(call.error);
    }
}

void CWin32DialogWindow::ServeUntil(const std::function<bool()>& bDone)
{
    bool bQuit = false;
    WPARAM nQuitCode = 0;
    while (!bDone())
    {
        MSG msg;
        // Calls sent from other threads run inside PeekMessage; each message is followed by a
        // new look at the condition.
        if (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != 0)
        {
            if (msg.message == WM_QUIT)
            {
                bQuit = true;
                nQuitCode = msg.wParam;
                continue;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
            continue;
        }
        ::MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    if (bQuit)
    {
        ::PostQuitMessage(static_cast<int>(nQuitCode));
    }
}

void CWin32DialogWindow::WakeWindowThread()
{
    ::PostMessageW(AsHwnd(m_hInvoker), kWake, 0, 0);
}
