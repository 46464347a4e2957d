// The serial port device on Windows, under wine against a pseudo-terminal of the build machine
// that tarvold-ptypeer maps as COM<n> (see LinePeer.h): what only Windows shows. The cases that
// every platform shares are in CommDev2LineTest.cpp. What wine cannot show (a second program
// refused) is skipped there with the reason.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "CommDev2.h"
#include "LinePeer.h"
#include "LineTesting.h"
#include "SerialLink.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
using Clock = std::chrono::steady_clock;

bool IsWine()
{
    const HMODULE hNtdll = ::GetModuleHandleA("ntdll.dll");
    return hNtdll != nullptr && ::GetProcAddress(hNtdll, "wine_get_version") != nullptr;
}

// A fresh line behind COM<n> for each test, on the path of a USB-serial adapter where the peer
// can give the line modem lines, else on the path of a port without them.
class WinLine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_peer.IsOk()) << m_peer.GetError();
        ASSERT_TRUE(m_peer.Renew(EReceiveWait::CommEvents) || m_peer.Renew(EReceiveWait::Reads))
            << m_peer.GetError();
        m_nPort = m_peer.ComPort();
    }

    CLinePeer m_peer;
    int m_nPort = 0;
    CCommDev2 m_device;
};

// The link keeps the line's time over the device: the second of two writes waits until the first
// one's bytes have had the line time to leave (the device itself returns once the driver has them).
TEST_F(WinLine, TheLinkSpacesWritesByTheirLineTime)
{
    CSerialLink link;
    ASSERT_TRUE(link.Open(m_nPort, 19200));
    const std::vector<unsigned char> chunk = Pattern(50);
    const Clock::time_point start = Clock::now();
    link.WriteBytes(chunk.data(), static_cast<int>(chunk.size()));
    link.WriteBytes(chunk.data(), static_cast<int>(chunk.size()));
    // 50 bytes of 10 bits at 19200 baud: 26.04 ms.
    EXPECT_GE(Clock::now() - start, std::chrono::microseconds(26041));
    EXPECT_FALSE(link.TakeWriteFailure());
    EXPECT_EQ(m_peer.Receive(100).size(), 100u);
}

TEST_F(WinLine, APortInUseIsBusyAndTheRefusalLeavesItsHolderAlone)
{
    if (IsWine())
    {
        GTEST_SKIP() << "wine lets a second program open a COM port that is open; Windows "
                        "refuses it (ERROR_ACCESS_DENIED), which is what this test checks";
    }
    m_device.HoldAcrossClose(true);
    ASSERT_TRUE(m_device.Open(m_nPort));
    CCommDev2 second;
    EXPECT_FALSE(second.Open(m_nPort));
    EXPECT_EQ(second.GetOpenError().kind, EOpenError::Busy);
    EXPECT_NE(second.GetOpenError().strAdvice, "");
    ASSERT_TRUE(m_peer.Send(Bytes("hi")));
    ASSERT_TRUE(WaitUntil([&] { return m_device.GetReceivedTotal() >= 2; }));
    EXPECT_EQ(ReadAll(m_device, 10), Bytes("hi"));
    m_device.Close();
    EXPECT_FALSE(second.Open(m_nPort)) << "the port was free between close and reopen";
    m_device.HoldAcrossClose(false);
    EXPECT_TRUE(second.Open(m_nPort));
}
} // namespace
