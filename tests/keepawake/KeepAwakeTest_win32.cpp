// Keeping the machine up on Windows, under wine: a load's hold sets its thread's execution state,
// and tarvold-cli's hidden window answers the end of the session. What only Windows itself shows
// (the machine not sleeping, the list of programs that keep the session from ending with the
// reason in it) is written in the README.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "KeepAwake.h"
#include "SessionEndWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace
{
// The thread's execution state, read by setting it to what it is: Windows answers with the state
// it had.
EXECUTION_STATE ThreadState()
{
    const EXECUTION_STATE nState = ::SetThreadExecutionState(ES_CONTINUOUS);
    ::SetThreadExecutionState(nState | ES_CONTINUOUS);
    return nState;
}

TEST(KeepAwake, AHoldSetsItsThreadsExecutionStateUntilTheThreadsLastHoldEnds)
{
    const EXECUTION_STATE kHeld = ES_CONTINUOUS | ES_SYSTEM_REQUIRED;
    {
        const CKeepAwake outer;
        EXPECT_EQ(ThreadState() & kHeld, kHeld);
        {
            const CKeepAwake inner;
            EXPECT_TRUE(CKeepAwake::IsHeld());
        }
        EXPECT_EQ(ThreadState() & kHeld, kHeld) << "the thread's first hold still runs";
    }
    EXPECT_EQ(ThreadState() & kHeld, static_cast<EXECUTION_STATE>(ES_CONTINUOUS));
    EXPECT_FALSE(CKeepAwake::IsHeld());
}

// This process's session window (other programs on wine's desktop, tarvold-cli.exe of other
// tests among them, have theirs).
HWND SessionWindow()
{
    HWND hFound = nullptr;
    while ((hFound = ::FindWindowExW(nullptr, hFound, CSessionEndWindow::kClassName, nullptr)) !=
           nullptr)
    {
        DWORD nProcess = 0;
        ::GetWindowThreadProcessId(hFound, &nProcess);
        if (nProcess == ::GetCurrentProcessId())
        {
            return hFound;
        }
    }
    return nullptr;
}

TEST(SessionEndWindow, RefusesTheEndOfTheSessionWhileALoadHoldsTheMachine)
{
    std::atomic<int> nEnds{0};
    const CSessionEndWindow window([&] { ++nEnds; });
    ASSERT_TRUE(window.IsRunning());
    const HWND hWnd = SessionWindow();
    ASSERT_NE(hWnd, nullptr);
    EXPECT_FALSE(::IsWindowVisible(hWnd));
    EXPECT_EQ(::GetParent(hWnd), nullptr) << "only top-level windows are asked";

    for (const LPARAM nHow : {LPARAM{0}, LPARAM{ENDSESSION_LOGOFF}})
    {
        EXPECT_EQ(::SendMessageW(hWnd, WM_QUERYENDSESSION, 0, nHow), TRUE);
        {
            const CKeepAwake hold;
            EXPECT_EQ(::SendMessageW(hWnd, WM_QUERYENDSESSION, 0, nHow), FALSE);
        }
        EXPECT_EQ(::SendMessageW(hWnd, WM_QUERYENDSESSION, 0, nHow), TRUE);
    }
    // A shut-down that was called off ends nothing.
    ::SendMessageW(hWnd, WM_ENDSESSION, FALSE, 0);
    EXPECT_EQ(nEnds.load(), 0);
}

// The session ends after all: the program is told to stop, and the end is held back until the
// program is ending (the window goes), so that the port is given back first.
TEST(SessionEndWindow, WhenTheSessionEndsAnywayTheProgramStopsFirst)
{
    std::atomic<int> nEnds{0};
    auto pWindow = std::make_unique<CSessionEndWindow>([&] { ++nEnds; });
    const HWND hWnd = SessionWindow();
    ASSERT_NE(hWnd, nullptr);
    std::atomic<bool> bAnswered{false};
    std::thread system([&] {
        ::SendMessageW(hWnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
        bAnswered = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (nEnds.load() == 0 && std::chrono::steady_clock::now() < deadline)
    {
        ::Sleep(5);
    }
    EXPECT_EQ(nEnds.load(), 1);
    EXPECT_FALSE(bAnswered.load()) << "the session was let go before the program ended";
    pWindow.reset();
    system.join();
    EXPECT_TRUE(bAnswered.load());
    EXPECT_EQ(SessionWindow(), nullptr);
}
} // namespace
