#pragma once

#include "DialogTemplate.h"
#include "DialogWindow.h"
#include "Win32FocusKeeper.h"
#include "Win32Pictures.h"
#include "Win32Timers.h"
#include "Win32WindowThread.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

// cDialogWindow on Win32: a dialog created by the dialog manager from an in-memory DLGTEMPLATEEX
// built from the template data (Win32DialogTemplate.h), so every control has the template's id,
// class, styles, and position and size in dialog units of the template's font. The window maps the
// controls' notifications to the dialog's logic: BN_CLICKED of a push button is a click;
// CBN_SELCHANGE of the combo box a selection change (the program's own CB_SETCURSEL sends none);
// CBN_SELENDOK an end of selection only while the list is dropped down (a move with the arrow keys
// in the closed box also sends CBN_SELENDOK, and is only a change); Escape and the close box ask
// the logic (OnCancel) instead of closing; while the session's end is blocked it refuses
// WM_QUERYENDSESSION. Its pictures are CWin32Pictures', and calls from other threads reach it
// through CWin32WindowThread.
//
// A handler that throws ends the modal run: the exception is kept (it must not unwind through
// the frames of Windows) and thrown again by RunModal once the window is gone.
//
// Threading: the window belongs to the thread that made this object (the window's thread), which
// makes every call but IsWindowThread, RunOnWindowThread and WakeWindowThread. A call handed over
// from another thread runs whenever that thread takes messages (the modal run, a message box, a
// timer's wait, ServeUntil).
class CWin32DialogWindow : public cDialogWindow
{
public:
    explicit CWin32DialogWindow(const SDlgTemplate& dlgTemplate = kVorritDialogTemplate);
    ~CWin32DialogWindow() override;
    CWin32DialogWindow(const CWin32DialogWindow&) = delete;
    CWin32DialogWindow& operator=(const CWin32DialogWindow&) = delete;

    // Creates the dialog and its controls, shows it and initialises it for this handler (its
    // OnInitDialog runs inside WM_INITDIALOG); false when the dialog could not be created.
    // RunModal does this itself; tests use it to look at a window that is not running modally.
    bool Create(cDialogHandler& handler);
    // Destroys a created dialog (RunModal does it when the run ends).
    void Destroy();
    // The dialog and its controls as HWNDs (null before Create or for an id the template lacks).
    void* Dialog() const { return m_hDlg; }
    void* Control(int nId) const;
    // For tests: a control's text.
    std::string GetItemText(int nId) const;

    // cDialogWindow
    int RunModal(cDialogHandler& handler) override;
    void EndDialog(int nResult) override;
    void SetTitle(const std::string& strTitle) override;
    void SetIcon(int nIconId, bool bBig) override;
    void SetItemText(int nId, const std::string& strText) override;
    void EnableItem(int nId, bool bEnable) override;
    int MeasureText(int nId, const std::string& strText) const override;
    int ComboAddString(int nId, const std::string& strText) override;
    void ComboSetItemData(int nId, int nIndex, int nData) override;
    int ComboGetItemData(int nId, int nIndex) const override;
    int ComboGetCurSel(int nId) const override;
    void ComboSetCurSel(int nId, int nIndex) override;
    int ComboGetHorizontalExtent(int nId) const override;
    void ComboSetDroppedWidth(int nId, int nWidth) override;
    void ProgressSetRange(int nId, int nLow, int nHigh) override;
    void ProgressSetPos(int nId, int nPos) override;
    int SetTimer(int nTimerId, unsigned nPeriodMs, ETimerMode mode) override;
    void KillTimer(int nTimerId) override;
    EMessageAnswer MessageBox(const std::string& strText, EMessageButtons buttons,
                              EMessageIcon icon) override;
    void BlockSessionEnd(const std::string& strReason) override;
    bool IsWindowThread() const override;
    void RunOnWindowThread(const std::function<void()>& fn) override;
    void ServeUntil(const std::function<bool()>& bDone) override;
    void WakeWindowThread() override;

private:
    // The window procedures, with the Win32 signatures (Win32DialogWindow.cpp).
    friend struct SWin32DialogProcs;

    std::intptr_t OnDialogMessage(unsigned nMessage, std::uintptr_t wParam, std::intptr_t lParam);
    void OnInitialize();
    void OnCommandMessage(int nId, int nCode);
    void OnTimerMessage(int nTimerId);

    const SDlgTemplate& m_template;
    CWin32WindowThread m_thread;
    CWin32Pictures m_pictures;
    void* m_hDlg = nullptr;
    cDialogHandler* m_pHandler = nullptr;
    bool m_bInitResult = true;
    bool m_bEnded = false;
    int m_nResult = 0;
    // The combo box's list is dropped down (from CBN_DROPDOWN until just after CBN_CLOSEUP).
    bool m_bListOpen = false;
    CWin32Timers m_timers;
    // Set while the session's end is blocked.
    std::string m_strBlockReason;
    CWin32FocusKeeper m_focus;
    std::vector<std::uint8_t> m_templateBytes;
    // Thrown by the handler inside a window procedure; thrown again when the modal run ends.
    std::exception_ptr m_error;
};
