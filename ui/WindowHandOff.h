#pragma once

#include <functional>
#include <mutex>
#include <string>

class cDialogWindow;

// A worker's calls to the window: each runs on the window's thread, and the worker waits until it
// has run. A call that fails there (the window gone, a control that threw) is kept for the window
// to tell the user, and never thrown at the worker: a load must not end because its window could
// not show something.
//
// Threading: Run from the worker; SetWindow and TakeFailures on the window's thread.
class CWindowHandOff
{
public:
    void SetWindow(cDialogWindow* pWindow) { m_pWindow = pWindow; }
    // False when the call failed (its failure is kept).
    bool Run(const std::function<void()>& fn);
    // The failures kept so far, one per line, and forgets them; empty when there were none.
    std::string TakeFailures();

private:
    void Keep(const std::string& strWhat);

    cDialogWindow* m_pWindow = nullptr;
    std::mutex m_lock;
    std::string m_strFailures; // guarded by m_lock
};
