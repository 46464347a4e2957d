#pragma once

#include "DialogHandler.h"
#include "DialogTemplate.h"
#include "DialogWindow.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A window that records what the dialog does to it, built from the same template as the real
// one. It acts as a user would (clicks only enabled buttons, picks combo entries with the
// notifications a real list sends) and plays the window's thread: calls that other threads hand
// over wait until the test thread pumps them, and every call made from another thread is counted
// as a fault.
//
// Threading: made and used on the test thread, which is its window's thread.
class CFakeDialogWindow : public cDialogWindow
{
public:
    struct SControl
    {
        EDlgControlKind kind = EDlgControlKind::StaticText;
        std::string strText;
        bool bEnabled = true;
        std::vector<std::pair<std::string, int>> entries; // combo: text and item data
        int nCurSel = -1;
        int nDroppedWidth = 0;
        int nRangeLow = 0;
        int nRangeHigh = 100;
        int nPos = 0;
    };

    struct SBox
    {
        std::string strText;
        EMessageButtons buttons;
        EMessageIcon icon;
    };

    struct STimer
    {
        unsigned nPeriodMs = 0;
        ETimerMode mode = ETimerMode::Repeating;
        std::chrono::steady_clock::time_point due;
    };

    // Every text this fake measures is this many pixels per character wide.
    static constexpr int kPixelsPerChar = 6;

    CFakeDialogWindow();

    // What RunModal does before its loop: builds the controls afresh and initialises the dialog.
    bool Create(cDialogHandler& handler);

    // The user.
    void Click(int nId);
    // Chooses entry nIndex from the open list: a selection change (when it changes) followed by
    // the end-of-selection notification, as a real list sends them.
    void PickEntry(int nId, int nIndex);
    void PressEscape();

    // Fires each running timer once, in id order.
    void TickTimers();
    // Serves handed-over calls (and, when bTimers, timers that fall due) until bDone returns
    // true or the time is up; returns bDone().
    bool PumpUntil(const std::function<bool()>& bDone, std::chrono::milliseconds timeout,
                   bool bTimers = true);

    // How message boxes are answered (by default Ok, and Yes for a Yes/No box). Runs on the
    // window's thread while the box is up, so it may look at the window or pump it.
    void SetBoxHandler(std::function<EMessageAnswer(const SBox&)> handler);

    // What the dialog did.
    const SControl& Control(int nId) const;
    SControl& MutableControl(int nId);
    std::vector<std::string> ComboTexts(int nId) const;
    std::vector<int> ComboData(int nId) const;
    std::vector<SBox> Boxes() const;
    const std::map<int, STimer>& Timers() const { return m_timers; }
    const std::string& Title() const { return m_strTitle; }
    int Icon(bool bBig) const { return bBig ? m_nBigIcon : m_nSmallIcon; }
    bool IsEnded() const { return m_bEnded; }
    int Result() const { return m_nResult; }
    // The reason the session's end is blocked for; empty when it is not.
    const std::string& BlockReason() const { return m_strBlockReason; }
    int OffThreadCalls() const { return m_nOffThreadCalls.load(); }
    // Ids used that the template does not have.
    const std::vector<int>& UnknownIds() const { return m_unknownIds; }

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
    struct SCall
    {
        std::function<void()> fn;
        bool bDone = false;
        std::exception_ptr error;
    };

    void CheckThread() const;
    // Runs the calls handed over so far; true when it ran any.
    bool ServeCalls();
    const SControl* Find(int nId) const;

    std::thread::id m_owner;
    cDialogHandler* m_pHandler = nullptr;
    std::map<int, SControl> m_controls;
    std::map<int, STimer> m_timers;
    std::string m_strTitle;
    int m_nBigIcon = 0;
    int m_nSmallIcon = 0;
    bool m_bEnded = false;
    int m_nResult = -1;
    std::vector<SBox> m_boxes;
    std::string m_strBlockReason;
    std::function<EMessageAnswer(const SBox&)> m_boxHandler;
    mutable std::atomic<int> m_nOffThreadCalls{0};
    mutable std::vector<int> m_unknownIds;

    std::mutex m_callLock;
    std::condition_variable m_callPosted;
    std::condition_variable m_callDone;
    std::deque<SCall*> m_calls; // guarded by m_callLock
};
