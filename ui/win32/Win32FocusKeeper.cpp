/*
 * Moves the focus off a control before disabling it, and gives it back on enabling only if no
 * usable control holds it by then.
 */
#include "Win32Api.h"

#include "Win32FocusKeeper.h"

void CWin32FocusKeeper::Enable(void* hDialog, void* hItem, bool bEnable)
{
    const HWND hDlg = AsHwnd(hDialog);
    const HWND hControl = AsHwnd(hItem);
    const HWND hFocus = ::GetFocus();
    // The focus may be in a part of the control (the edit field of a combo box).
    if (!bEnable && hFocus != nullptr && (hFocus == hControl || ::IsChild(hControl, hFocus)))
    {
        // Only the first loss counts: when the focus moves on to a control that is disabled next,
        // the earlier one stays remembered.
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
        // An enabled edit field inside a disabled combo box is not usable, hence the parent check.
        const bool bFocusUsable = hNow != nullptr && hNow != hDlg && ::IsWindowEnabled(hNow) &&
                                  (hNowParent == hDlg || ::IsWindowEnabled(hNowParent));
        if (!bFocusUsable)
        {
            ::SendMessageW(hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hControl), TRUE);
        }
    }
}
