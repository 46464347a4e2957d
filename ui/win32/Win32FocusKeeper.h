#pragma once

// Enables and disables a dialog's controls without losing the keyboard's place. A disabled
// control cannot keep the focus: it goes to the next control that takes it, if there is one, and
// comes back to the control the user had when that control is enabled again (a load takes Load,
// Exit and the port list away and gives them back). (Windows are passed as void*, so that no
// Windows header reaches code outside the Win32 window layer.)
//
// Threading: the window's thread only.
class CWin32FocusKeeper
{
public:
    void Enable(void* hDlg, void* hControl, bool bEnable);
    // The dialog is gone: nothing is kept for it.
    void Forget() { m_hFocusLost = nullptr; }

private:
    void* m_hFocusLost = nullptr; // the control that had the focus when it was disabled
};
