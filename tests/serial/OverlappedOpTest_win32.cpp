// COverlappedOp against a real port under wine (a line of tarvold-ptypeer with the modem lines of
// an adapter), where one operation ignores a cancel: wine cannot cancel a WaitCommEvent, which
// only a change of the event mask ends. That is the driver that never lets an operation go, which
// the port device must survive without its buffers being reused.
#include "OverlappedOp_win32.h"

#include "LinePeer.h"
#include "LineTesting.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class OverlappedOp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_peer.IsOk()) << m_peer.GetError();
        if (!m_peer.Renew(EReceiveWait::CommEvents))
        {
            GTEST_SKIP() << "no line with modem lines: " << m_peer.GetError();
        }
        m_hPort = ::CreateFileA(m_peer.ComPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(m_hPort, INVALID_HANDLE_VALUE) << ::GetLastError();
        // Raw bytes: a terminal left in line mode counts no byte as arrived before a line end.
        DCB state{};
        state.DCBlength = sizeof state;
        ASSERT_NE(::GetCommState(m_hPort, &state), 0);
        state.BaudRate = 9600;
        state.ByteSize = 8;
        state.fBinary = TRUE;
        ASSERT_NE(::SetCommState(m_hPort, &state), 0);
        ASSERT_NE(::SetCommMask(m_hPort, EV_RXCHAR), 0);
        ASSERT_TRUE(m_op.Create());
    }

    void TearDown() override
    {
        if (m_hPort != INVALID_HANDLE_VALUE)
        {
            ::SetCommMask(m_hPort, 0); // ends a wait that a case left running
            DWORD nDone = 0;
            DWORD nError = 0;
            if (m_op.IsPending())
            {
                m_op.Wait(m_hPort, nullptr, 1000, nDone, nError);
            }
            ::CloseHandle(m_hPort);
        }
    }

    // Starts a WaitCommEvent for EV_RXCHAR on the op; it stays pending while nothing arrives.
    void StartWait()
    {
        OVERLAPPED* pOverlapped = m_op.Start();
        ASSERT_EQ(::WaitCommEvent(m_hPort, &m_nMask, pOverlapped), 0);
        ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
        m_op.MarkPending();
    }

    CLinePeer m_peer;
    HANDLE m_hPort = INVALID_HANDLE_VALUE;
    COverlappedOp m_op;
    DWORD m_nMask = 0;
};

TEST_F(OverlappedOp, AnOperationThatIgnoresItsCancelIsStuckAndNotLeft)
{
    if (::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") == nullptr)
    {
        GTEST_SKIP() << "Windows cancels a WaitCommEvent: only wine's ignores the cancel";
    }
    ASSERT_NO_FATAL_FAILURE(StartWait());
    const Clock::time_point start = Clock::now();
    DWORD nDone = 0;
    EXPECT_FALSE(m_op.Cancel(m_hPort, 300, nDone)) << "the wait was taken for ended";
    EXPECT_GE(Clock::now() - start, 250ms);
    EXPECT_TRUE(m_op.IsStuck());
    EXPECT_TRUE(m_op.IsPending()) << "the driver still has it";

    // What does end it: a change of the event mask. Its result still lands in the op.
    ASSERT_NE(::SetCommMask(m_hPort, EV_RXCHAR), 0);
    DWORD nError = 0;
    EXPECT_EQ(m_op.Wait(m_hPort, nullptr, 1000, nDone, nError), COverlappedOp::EEnd::Ended);
    EXPECT_FALSE(m_op.IsPending());
}

TEST_F(OverlappedOp, AWaitEndsWithItsOperationOrItsStopOrItsTimeOut)
{
    ASSERT_NO_FATAL_FAILURE(StartWait());
    DWORD nDone = 0;
    DWORD nError = 0;
    EXPECT_EQ(m_op.Wait(m_hPort, nullptr, 100, nDone, nError), COverlappedOp::EEnd::TimedOut);
    EXPECT_TRUE(m_op.IsPending());

    const HANDLE hStop = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
    EXPECT_EQ(m_op.Wait(m_hPort, hStop, INFINITE, nDone, nError), COverlappedOp::EEnd::Stopped);
    EXPECT_TRUE(m_op.IsPending());
    ::ResetEvent(hStop);

    ASSERT_TRUE(m_peer.Send(Bytes("x")));
    EXPECT_EQ(m_op.Wait(m_hPort, hStop, 5000, nDone, nError), COverlappedOp::EEnd::Ended);
    EXPECT_EQ(nError, 0u);
    EXPECT_EQ(m_nMask, static_cast<DWORD>(EV_RXCHAR));
    EXPECT_FALSE(m_op.IsPending());
    ::CloseHandle(hStop);
}

// The event of an earlier operation on the same OVERLAPPED may be set late, while the next one
// runs (wine does so now and then): that signal must not end the wait for the next one, nor hide
// the next one's own end.
TEST_F(OverlappedOp, ALateSignalIsNotTakenForTheEnd)
{
    ASSERT_NO_FATAL_FAILURE(StartWait());
    ::SetEvent(m_op.GetEvent());
    DWORD nDone = 0;
    DWORD nError = 0;
    EXPECT_EQ(m_op.Wait(m_hPort, nullptr, 200, nDone, nError), COverlappedOp::EEnd::TimedOut);
    EXPECT_TRUE(m_op.IsPending());

    ASSERT_TRUE(m_peer.Send(Bytes("x")));
    EXPECT_EQ(m_op.Wait(m_hPort, nullptr, 5000, nDone, nError), COverlappedOp::EEnd::Ended);
    EXPECT_EQ(m_nMask, static_cast<DWORD>(EV_RXCHAR));
}
} // namespace
