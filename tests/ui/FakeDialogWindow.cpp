/*
 * Keeps a dialog's window as plain data, so that tests can act on it and read back what the dialog
 * did. User actions and timers go out through the dialog's handler; the dialog's answers come back
 * as changes to the control map, the box list and the other recorded fields. Other threads queue
 * their calls under m_callLock and sleep until PumpUntil runs them on the owning thread. Create
 * has to come first, since it sets the handler that every user action and timer uses.
 */
#include "FakeDialogWindow.h"

#include <algorithm>

namespace
{
// Control returns a reference, so an id without a control needs an object that outlives the call.
const CFakeDialogWindow::SControl kNoControl{};
}

// The thread that constructs the window becomes its owner; calls from elsewhere are counted
// against it.
CFakeDialogWindow::CFakeDialogWindow()
    : m_owner(std::this_thread::get_id())
{
    m_boxHandler = [](const SBox& box) {
        return box.buttons == EMessageButtons::YesNo ? EMessageAnswer::Yes : EMessageAnswer::Ok;
    };
}

// Only the controls, the title and the ended flag start afresh; timers, recorded boxes and fault
// counts carry over from an earlier dialog. The controls are in place before OnInitDialog, because
// the dialog fills them there.
bool CFakeDialogWindow::Create(cDialogHandler& handler)
{
    CheckThread();
    m_pHandler = &handler;
    m_controls.clear();
    for (const SDlgControl& control : kVorritDialogTemplate.controls)
    {
        SControl& c = m_controls[control.nId];
        c.kind = control.kind;
        c.strText = control.pszText;
        c.bEnabled = (control.nStyles & DLGSTYLE_DISABLED) == 0;
    }
    m_strTitle = kVorritDialogTemplate.pszCaption;
    m_bEnded = false;
    return handler.OnInitDialog(*this);
}

// A click on a disabled button, or after the dialog has ended, is dropped without a sign, so a
// test has to check the effect.
void CFakeDialogWindow::Click(int nId)
{
    CheckThread();
    if (Control(nId).bEnabled && !m_bEnded)
    {
        m_pHandler->OnCommand(nId, EControlNotify::Clicked);
    }
}

void CFakeDialogWindow::PickEntry(int nId, int nIndex)
{
    CheckThread();
    SControl& c = MutableControl(nId);
    if (!c.bEnabled || nIndex < 0 || nIndex >= static_cast<int>(c.entries.size()))
    {
        return;
    }
    // Picking the entry that is already selected sends only SelEndOk. The new index is stored
    // before either notification, so the handler reads the new selection.
    const bool bChanged = c.nCurSel != nIndex;
    c.nCurSel = nIndex;
    if (bChanged)
    {
        m_pHandler->OnCommand(nId, EControlNotify::SelChange);
    }
    m_pHandler->OnCommand(nId, EControlNotify::SelEndOk);
}

void CFakeDialogWindow::PressEscape()
{
    CheckThread();
    if (!m_bEnded)
    {
        m_pHandler->OnCancel();
    }
}

void CFakeDialogWindow::TickTimers()
{
    CheckThread();
    // The ids are copied first because a handler may set or kill timers, which would upset a loop
    // over the map. A timer killed by an earlier handler in this round is then no longer found and
    // is skipped.
    std::vector<int> ids;
    for (const auto& [id, timer] : m_timers)
    {
        ids.push_back(id);
    }
    for (int id : ids)
    {
        auto it = m_timers.find(id);
        if (it == m_timers.end())
        {
            continue;
        }
        // A one-shot timer is removed before its handler runs, so the handler can set the same id
        // again without losing the new timer.
        if (it->second.mode == ETimerMode::OneShot)
        {
            m_timers.erase(it);
        }
        else
        {
            it->second.due =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(it->second.nPeriodMs);
        }
        m_pHandler->OnTimer(id);
    }
}

bool CFakeDialogWindow::PumpUntil(const std::function<bool()>& bDone,
                                  std::chrono::milliseconds timeout, bool bTimers)
{
    CheckThread();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!bDone())
    {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
        {
            // A last look, as the condition may have come true since the loop tested it.
            return bDone();
        }
        // Served calls may have fulfilled the condition, so it is tested again before any timer
        // fires.
        if (ServeCalls())
        {
            continue;
        }
        if (bTimers)
        {
            std::vector<int> due;
            for (const auto& [id, timer] : m_timers)
            {
                if (timer.due <= now)
                {
                    due.push_back(id);
                }
            }
            for (int id : due)
            {
                auto it = m_timers.find(id);
                if (it == m_timers.end())
                {
                    continue;
                }
                if (it->second.mode == ETimerMode::OneShot)
                {
                    m_timers.erase(it);
                }
                else
                {
                    // Counted from now and not from the missed due time, so late ticks are not
                    // made up for: a 10 ms timer noticed 35 ms late fires once and is next due 10
                    // ms after this pass began.
                    it->second.due = now + std::chrono::milliseconds(it->second.nPeriodMs);
                }
                m_pHandler->OnTimer(id);
            }
        }
        // Sleeps at most 2 ms, so that a due timer or a condition changed by another thread is
        // noticed even when no call is posted.
        std::unique_lock lock(m_callLock);
        m_callPosted.wait_for(lock, std::chrono::milliseconds(2),
                              [this] { return !m_calls.empty(); });
    }
    return true;
}

bool CFakeDialogWindow::ServeCalls()
{
    std::deque<SCall*> calls;
    {
        std::lock_guard lock(m_callLock);
        // The queue is taken over in one step and run without the lock, so other threads can post
        // meanwhile; their calls wait for the next round.
        calls.swap(m_calls);
    }
    for (SCall* pCall : calls)
    {
        try
        {
            pCall->fn();
        }
        catch (...)
        {
            pCall->error = std::current_exception(); // thrown again on the calling thread
        }
        // The flag is set and signalled under the lock because the SCall lives on the waiting
        // thread's stack: that thread can't return and destroy it before the lock is released.
        std::lock_guard lock(m_callLock);
        pCall->bDone = true;
        m_callDone.notify_all();
    }
    return !calls.empty();
}

void CFakeDialogWindow::SetBoxHandler(std::function<EMessageAnswer(const SBox&)> handler)
{
    m_boxHandler = std::move(handler);
}

// Every failed lookup is noted, even one that only reads, so that a test can catch the use of a
// wrong id.
const CFakeDialogWindow::SControl* CFakeDialogWindow::Find(int nId) const
{
    auto it = m_controls.find(nId);
    if (it == m_controls.end())
    {
        m_unknownIds.push_back(nId);
        return nullptr;
    }
    return &it->second;
}

const CFakeDialogWindow::SControl& CFakeDialogWindow::Control(int nId) const
{
    const SControl* p = Find(nId);
    return p != nullptr ? *p : kNoControl;
}

// An unknown id is noted and then given a default control, so it counts as known from the next use
// on.
CFakeDialogWindow::SControl& CFakeDialogWindow::MutableControl(int nId)
{
    if (m_controls.find(nId) == m_controls.end())
    {
        m_unknownIds.push_back(nId);
    }
    return m_controls[nId];
}

std::vector<std::string> CFakeDialogWindow::ComboTexts(int nId) const
{
    std::vector<std::string> texts;
    for (const auto& entry : Control(nId).entries)
    {
        texts.push_back(entry.first);
    }
    return texts;
}

std::vector<int> CFakeDialogWindow::ComboData(int nId) const
{
    std::vector<int> data;
    for (const auto& entry : Control(nId).entries)
    {
        data.push_back(entry.second);
    }
    return data;
}

std::vector<CFakeDialogWindow::SBox> CFakeDialogWindow::Boxes() const
{
    return m_boxes;
}

// Counts the fault and lets the call go ahead; the test looks at the total later. The counter is
// atomic because the offending calls come from other threads.
void CFakeDialogWindow::CheckThread() const
{
    if (std::this_thread::get_id() != m_owner)
    {
        ++m_nOffThreadCalls;
    }
}

// Gives up after a minute even if EndDialog was never called; the result is then whatever it was
// before, at first -1.
int CFakeDialogWindow::RunModal(cDialogHandler& handler)
{
    Create(handler);
    PumpUntil([this] { return m_bEnded; }, std::chrono::minutes(1));
    return m_nResult;
}

// Only leaves a mark; the loop in RunModal stops when it next tests its condition.
void CFakeDialogWindow::EndDialog(int nResult)
{
    CheckThread();
    m_bEnded = true;
    m_nResult = nResult;
}

void CFakeDialogWindow::SetTitle(const std::string& strTitle)
{
    CheckThread();
    m_strTitle = strTitle;
}

void CFakeDialogWindow::SetIcon(int nIconId, bool bBig)
{
    CheckThread();
    (bBig ? m_nBigIcon : m_nSmallIcon) = nIconId;
}

void CFakeDialogWindow::SetItemText(int nId, const std::string& strText)
{
    CheckThread();
    MutableControl(nId).strText = strText;
}

void CFakeDialogWindow::EnableItem(int nId, bool bEnable)
{
    CheckThread();
    MutableControl(nId).bEnabled = bEnable;
}

int CFakeDialogWindow::MeasureText(int nId, const std::string& strText) const
{
    CheckThread();
    // Looked up only to have an unknown id noted; the width depends on the text alone, so "100%"
    // measures 4 * 6 = 24 pixels.
    Find(nId);
    return static_cast<int>(strText.size()) * kPixelsPerChar;
}

int CFakeDialogWindow::ComboAddString(int nId, const std::string& strText)
{
    CheckThread();
    SControl& c = MutableControl(nId);
    // Item data is 0 until it is set. The returned index is the entry's place in the list, 0 for
    // the first.
    c.entries.emplace_back(strText, 0);
    return static_cast<int>(c.entries.size()) - 1;
}

void CFakeDialogWindow::ComboSetItemData(int nId, int nIndex, int nData)
{
    CheckThread();
    SControl& c = MutableControl(nId);
    if (nIndex >= 0 && nIndex < static_cast<int>(c.entries.size()))
    {
        c.entries[static_cast<std::size_t>(nIndex)].second = nData;
    }
}

int CFakeDialogWindow::ComboGetItemData(int nId, int nIndex) const
{
    CheckThread();
    const SControl& c = Control(nId);
    if (nIndex < 0 || nIndex >= static_cast<int>(c.entries.size()))
    {
        return -1;
    }
    return c.entries[static_cast<std::size_t>(nIndex)].second;
}

int CFakeDialogWindow::ComboGetCurSel(int nId) const
{
    CheckThread();
    return Control(nId).nCurSel;
}

void CFakeDialogWindow::ComboSetCurSel(int nId, int nIndex)
{
    CheckThread();
    SControl& c = MutableControl(nId);
    // An index outside the list clears the selection. Unlike PickEntry, this sends no
    // notification, since it is the program and not the user that selects.
    c.nCurSel = nIndex >= 0 && nIndex < static_cast<int>(c.entries.size()) ? nIndex : -1;
}

int CFakeDialogWindow::ComboGetHorizontalExtent(int nId) const
{
    CheckThread();
    Find(nId);
    return 0;
}

void CFakeDialogWindow::ComboSetDroppedWidth(int nId, int nWidth)
{
    CheckThread();
    MutableControl(nId).nDroppedWidth = nWidth;
}

void CFakeDialogWindow::ProgressSetRange(int nId, int nLow, int nHigh)
{
    CheckThread();
    SControl& c = MutableControl(nId);
    c.nRangeLow = nLow;
    c.nRangeHigh = nHigh;
}

void CFakeDialogWindow::ProgressSetPos(int nId, int nPos)
{
    CheckThread();
    MutableControl(nId).nPos = nPos;
}

int CFakeDialogWindow::SetTimer(int nTimerId, unsigned nPeriodMs, ETimerMode mode)
{
    CheckThread();
    // Setting an id that is already running replaces the timer and starts its period again.
    m_timers[nTimerId] = STimer{
        nPeriodMs, mode, std::chrono::steady_clock::now() + std::chrono::milliseconds(nPeriodMs)};
    return nTimerId;
}

void CFakeDialogWindow::KillTimer(int nTimerId)
{
    CheckThread();
    m_timers.erase(nTimerId);
}

EMessageAnswer CFakeDialogWindow::MessageBox(const std::string& strText, EMessageButtons buttons,
                                             EMessageIcon icon)
{
    CheckThread();
    // Recorded before the handler is asked, so the box is already in the list while it is up.
    m_boxes.push_back(SBox{strText, buttons, icon});
    return m_boxHandler(m_boxes.back());
}

void CFakeDialogWindow::BlockSessionEnd(const std::string& strReason)
{
    CheckThread();
    m_strBlockReason = strReason;
}

bool CFakeDialogWindow::IsWindowThread() const
{
    return std::this_thread::get_id() == m_owner;
}

// On the window's own thread the function runs at once, since queueing it would wait for a pump
// that can't come. From another thread the caller sleeps until the call has run, and an exception
// thrown in it is raised again here.
void CFakeDialogWindow::RunOnWindowThread(const std::function<void()>& fn)
{
    if (IsWindowThread())
    {
        fn();
        return;
    }
    SCall call{fn, false, nullptr};
    std::unique_lock lock(m_callLock);
    m_calls.push_back(&call);
    m_callPosted.notify_all();
    m_callDone.wait(lock, [&call] { return call.bDone; });
    if (call.error)
    {
        std::rethrow_exception(call.error);
    }
}

// Returns after a minute at the latest, whether or not the condition came true.
void CFakeDialogWindow::ServeUntil(const std::function<bool()>& bDone)
{
    PumpUntil(bDone, std::chrono::minutes(1));
}

void CFakeDialogWindow::WakeWindowThread()
{
    std::lock_guard lock(m_callLock);
    m_callPosted.notify_all();
}
