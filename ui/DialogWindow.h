#pragma once

#include "MessageSink.h"

#include <functional>
#include <string>

class cDialogHandler;

// What a control tells its dialog.
enum class EControlNotify
{
    Clicked,  // a button was pressed
    SelEndOk, // the user chose an entry of a combo box's list (also the one already selected)
    SelChange // the selection of a combo box was changed by the user (never by the program)
};

// The picture beside a message box's text.
enum class EMessageIcon
{
    Information,
    Warning,
    Question,
};

enum class ETimerMode
{
    Repeating, // fires every period until killed
    OneShot,   // fires once
};

// The small window interface through which a dialog's logic reaches its window: its controls by
// id, its timers, its message boxes and its thread. Each toolkit implements it (real widgets, or
// a recording fake in tests); the dialog's logic knows nothing else of the toolkit.
//
// Threading: the window belongs to the thread that runs it (the window's thread). Every call
// below is made on that thread, except IsWindowThread and RunOnWindowThread, which any thread
// may call.
class cDialogWindow
{
public:
    virtual ~cDialogWindow() = default;

    // Creates the window and its controls from the dialog's template, calls
    // handler.OnInitDialog(*this), shows the window and runs it until EndDialog; returns the
    // result given to EndDialog.
    virtual int RunModal(cDialogHandler& handler) = 0;
    // Ends the modal run with this result once the current handler has returned.
    virtual void EndDialog(int nResult) = 0;

    virtual void SetTitle(const std::string& strTitle) = 0;
    // The icon resource shown in the title bar (small) and the task switcher (big).
    virtual void SetIcon(int nIconId, bool bBig) = 0;

    // Any control.
    virtual void SetItemText(int nId, const std::string& strText) = 0;
    virtual void EnableItem(int nId, bool bEnable) = 0;
    // Width in pixels of the text in the control's font.
    virtual int MeasureText(int nId, const std::string& strText) const = 0;

    // Combo boxes. Indexes count from 0; -1 means none (no selection, or a bad index).
    // Appends an entry (the list is not sorted) and returns its index.
    virtual int ComboAddString(int nId, const std::string& strText) = 0;
    virtual void ComboSetItemData(int nId, int nIndex, int nData) = 0;
    // -1 for an index that names no entry.
    virtual int ComboGetItemData(int nId, int nIndex) const = 0;
    virtual int ComboGetCurSel(int nId) const = 0;
    // Selects without notifying the dialog.
    virtual void ComboSetCurSel(int nId, int nIndex) = 0;
    // The width in pixels by which the list can be scrolled sideways (0 when it cannot).
    virtual int ComboGetHorizontalExtent(int nId) const = 0;
    // The least width in pixels of the dropped-down list (never narrower than the box).
    virtual void ComboSetDroppedWidth(int nId, int nWidth) = 0;

    // Progress bars.
    virtual void ProgressSetRange(int nId, int nLow, int nHigh) = 0;
    virtual void ProgressSetPos(int nId, int nPos) = 0;

    // Timers, by the dialog's own id. SetTimer (re)starts the timer and returns its id, 0 when
    // it could not be started; the handler's OnTimer receives the id.
    virtual int SetTimer(int nTimerId, unsigned nPeriodMs, ETimerMode mode) = 0;
    virtual void KillTimer(int nTimerId) = 0;

    // A message box, modal to the window; returns when the user has answered. Timers and calls
    // from other threads keep being served meanwhile.
    virtual EMessageAnswer MessageBox(const std::string& strText, EMessageButtons buttons,
                                      EMessageIcon icon) = 0;

    // While a text is set, the window asks the system not to end the session (log-off, shut-down,
    // restart) and gives this text as the reason, for the system to show; an empty text lifts
    // the request. A load sets it for its whole length: a device cut off mid-image may be left
    // without working firmware.
    virtual void BlockSessionEnd(const std::string& strReason) = 0;

    // True on the window's thread.
    virtual bool IsWindowThread() const = 0;
    // Runs fn on the window's thread and returns when it has run: at once when called on the
    // window's thread, otherwise by handing it over and waiting. What fn throws is thrown again
    // here; so is a failure to hand it over.
    virtual void RunOnWindowThread(const std::function<void()>& fn) = 0;
    // On the window's thread, after the modal run: waits until bDone returns true, serving the
    // calls that other threads hand over meanwhile (without this they would wait forever). It
    // looks at bDone again after each call it serves and after each WakeWindowThread; it does
    // not poll, so whoever makes bDone true calls WakeWindowThread.
    virtual void ServeUntil(const std::function<bool()>& bDone) = 0;
    // Any thread: a ServeUntil on the window's thread looks at its condition again.
    virtual void WakeWindowThread() = 0;
};
