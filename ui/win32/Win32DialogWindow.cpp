#include "Win32Api.h"

#include "Win32DialogWindow.h"

#include "DialogHandler.h"
#include "Win32DialogTemplate.h"

#include "Utf16.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace
{
// The caption of the message boxes, as in the Linux dialog.
const wchar_t* const kBoxCaption = L"Tarvold";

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
            pWindow->m_thread.Wake();
            return TRUE;
        }
    }
};

CWin32DialogWindow::CWin32DialogWindow(const SDlgTemplate& dlgTemplate)
    : m_template(dlgTemplate)
{
    // The progress bar's class is the common controls'; it exists once they are initialised
    // (with the program's manifest, those of version 6).
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS;
    ::InitCommonControlsEx(&controls);
}

CWin32DialogWindow::~CWin32DialogWindow()
{
    Destroy();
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
    m_timers.KillAll(m_hDlg);
    BlockSessionEnd(std::string());
    m_pictures.TakeBack(hDlg, m_template);
    ::DestroyWindow(hDlg);
    m_hDlg = nullptr;
    m_pictures.Free();
    m_focus.Forget();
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
    return WideToUtf8(strText);
}

int CWin32DialogWindow::RunModal(cDialogHandler& handler)
{
    if (!Create(handler))
    {
        throw std::runtime_error(Win32ErrorText("the dialog window cannot be created"));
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
    m_thread.Wake();
}

std::intptr_t CWin32DialogWindow::OnDialogMessage(unsigned nMessage, std::uintptr_t wParam,
                                                  std::intptr_t lParam)
{
    const HWND hDlg = AsHwnd(m_hDlg);
    switch (nMessage)
    {
    case WM_INITDIALOG:
        m_pictures.ShowInControls(m_hDlg, m_template);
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
    case WM_QUERYENDSESSION:
        // Log-off, shut-down or restart asks first: refused while the session's end is blocked
        // (the system shows the reason given with ShutdownBlockReasonCreate).
        ::SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, m_strBlockReason.empty() ? TRUE : FALSE);
        return TRUE;
    case WM_QUERYDRAGICON:
        // Answered by the dialog procedure's own return value.
        return reinterpret_cast<std::intptr_t>(m_pictures.GetBigIcon());
    case WM_PAINT:
        return m_pictures.PaintMinimised(m_hDlg) ? TRUE : FALSE;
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
        m_thread.RunLater([this] { m_bListOpen = false; });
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
    if (m_timers.TakeTick(m_hDlg, nTimerId) && m_pHandler != nullptr)
    {
        m_pHandler->OnTimer(nTimerId);
    }
}

void CWin32DialogWindow::SetTitle(const std::string& strTitle)
{
    ::SetWindowTextW(AsHwnd(m_hDlg), Utf8ToWide(strTitle).c_str());
}

void CWin32DialogWindow::SetIcon(int nIconId, bool bBig)
{
    m_pictures.SetWindowIcon(m_hDlg, nIconId, bBig);
}

void CWin32DialogWindow::SetItemText(int nId, const std::string& strText)
{
    ::SetWindowTextW(AsHwnd(Control(nId)), Utf8ToWide(strText).c_str());
}

void CWin32DialogWindow::BlockSessionEnd(const std::string& strReason)
{
    m_strBlockReason = strReason;
    if (m_hDlg == nullptr)
    {
        return;
    }
    // The reason belongs to the window: Windows lists it on the screen where it says what keeps
    // the session from ending, and the user decides there whether to end it anyway.
    if (strReason.empty())
    {
        ::ShutdownBlockReasonDestroy(AsHwnd(m_hDlg));
    }
    else
    {
        ::ShutdownBlockReasonCreate(AsHwnd(m_hDlg), Utf8ToWide(strReason).c_str());
    }
}

void CWin32DialogWindow::EnableItem(int nId, bool bEnable)
{
    if (void* hControl = Control(nId))
    {
        m_focus.Enable(m_hDlg, hControl, bEnable);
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
    const std::wstring strWide = Utf8ToWide(strText);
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
    const std::wstring strWide = Utf8ToWide(strText);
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
    return m_timers.Set(m_hDlg, nTimerId, nPeriodMs, mode);
}

void CWin32DialogWindow::KillTimer(int nTimerId)
{
    m_timers.Kill(m_hDlg, nTimerId);
}

EMessageAnswer CWin32DialogWindow::MessageBox(const std::string& strText, EMessageButtons buttons,
                                              EMessageIcon icon)
{
    // Owned by the dialog, which it disables until it is answered; the box's own message loop
    // keeps the dialog's timers and the calls from other threads going meanwhile.
    const int nAnswer = ::MessageBoxW(AsHwnd(m_hDlg), Utf8ToWide(strText).c_str(), kBoxCaption,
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
    return m_thread.IsWindowThread();
}

void CWin32DialogWindow::RunOnWindowThread(const std::function<void()>& fn)
{
    m_thread.RunOnWindowThread(fn);
}

void CWin32DialogWindow::ServeUntil(const std::function<bool()>& bDone)
{
    m_thread.ServeUntil(bDone);
}

void CWin32DialogWindow::WakeWindowThread()
{
    m_thread.Wake();
}
