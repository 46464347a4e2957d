#pragma once

// A deadline for a test's modal run. A test that plays the user from another thread waits in the
// window's modal loop until that user closes the window; when a step of the user does not come (a
// key that went to another window, a box that never showed), nothing else would ever end the loop.
// After its time the watchdog fails the test, saying what the test waited for, and ends the run
// the way a user would: it lets go of what the test holds (a load held at its start, say), answers
// the boxes of the window's thread and asks the window to close, again and again. A run that does
// not end even so ends the test program, with the same words, rather than the whole test run
// waiting for it. Test code only.
#include "Win32Api.h"

#include "Win32Driver_win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

class CModalWatchdog
{
public:
    // nWindowThread runs the modal loop; strWaitedFor says what the test waits for, in the words
    // of its failure; fnRelease lets go of what the test itself holds.
    CModalWatchdog(DWORD nWindowThread, std::string strWaitedFor,
                   std::function<void()> fnRelease = {},
                   std::chrono::seconds limit = std::chrono::seconds(30))
        : m_nWindowThread(nWindowThread)
        , m_strWaitedFor(std::move(strWaitedFor))
        , m_fnRelease(std::move(fnRelease))
        , m_limit(limit)
        , m_thread([this] { Watch(); })
    {
    }
    CModalWatchdog(const CModalWatchdog&) = delete;
    CModalWatchdog& operator=(const CModalWatchdog&) = delete;
    ~CModalWatchdog() { Done(); }

    // What the user's thread waits for now, for the failure's words (from any thread).
    void Step(std::string strStep)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_strStep = std::move(strStep);
    }

    // The modal run and the user's thread have ended; reports the failure if the watchdog had to
    // end them. On the test's own thread.
    void Done()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bDone = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
        {
            m_thread.join();
            if (m_bFired)
            {
                ADD_FAILURE() << Failure();
            }
        }
    }

private:
    std::string Failure()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return "still waiting after " + std::to_string(m_limit.count()) + " s for " +
               m_strWaitedFor + (m_strStep.empty() ? "" : " (the user's step: " + m_strStep + ")") +
               "; the watchdog answered the boxes and closed the window";
    }

    // True when the run ended within the time.
    bool WaitForDone(std::chrono::milliseconds time)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_wake.wait_for(lock, time, [this] { return m_bDone; });
    }

    void Watch()
    {
        if (WaitForDone(m_limit))
        {
            return;
        }
        m_bFired = true;
        std::fprintf(stderr, "CModalWatchdog: %s\n", Failure().c_str());
        std::fflush(stderr);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < giveUp)
        {
            if (m_fnRelease)
            {
                m_fnRelease();
            }
            CloseThreadWindows(m_nWindowThread);
            if (WaitForDone(std::chrono::milliseconds(250)))
            {
                return;
            }
        }
        std::fprintf(stderr,
                     "CModalWatchdog: the modal run did not end when its windows were closed; "
                     "the test program ends here\n");
        std::fflush(stderr);
        std::_Exit(1);
    }

    // Posted, never sent: the window's thread may be the one that is stuck.
    static void CloseThreadWindows(DWORD nThreadId)
    {
        ::EnumThreadWindows(
            nThreadId,
            [](HWND hWnd, LPARAM) -> BOOL {
                if (win32driver::ClassName(hWnd) != L"#32770" || !::IsWindowVisible(hWnd))
                {
                    return TRUE;
                }
                // A message box: the button that gives up, where there is one.
                for (const int nButton : {IDCANCEL, IDNO, IDOK})
                {
                    const HWND hButton = ::GetDlgItem(hWnd, nButton);
                    if (hButton != nullptr)
                    {
                        ::PostMessageW(hWnd, WM_COMMAND, MAKEWPARAM(nButton, BN_CLICKED),
                                       reinterpret_cast<LPARAM>(hButton));
                        return TRUE;
                    }
                }
                ::PostMessageW(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
                return TRUE;
            },
            0);
    }

    const DWORD m_nWindowThread;
    const std::string m_strWaitedFor;
    const std::function<void()> m_fnRelease;
    const std::chrono::seconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bDone = false;
    std::string m_strStep;
    std::atomic<bool> m_bFired{false};
    std::thread m_thread; // last: starts once the rest is in place
};
