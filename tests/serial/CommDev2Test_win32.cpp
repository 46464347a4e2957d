// The serial port device on Windows, run under wine against a pseudo-terminal of the build
// machine that tarvold-ptypeer maps as COM<n> (see PeerLine.h). What wine cannot show (a second
// program refused) is skipped there with the reason.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "CommDev2.h"
#include "PeerLine.h"
#include "SerialLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <thread>

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool IsWine()
{
    const HMODULE hNtdll = ::GetModuleHandleA("ntdll.dll");
    return hNtdll != nullptr && ::GetProcAddress(hNtdll, "wine_get_version") != nullptr;
}

// User and kernel time of this process so far.
std::chrono::milliseconds ProcessCpu()
{
    FILETIME created, exited, kernel, user;
    if (::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user) == 0)
    {
        return std::chrono::milliseconds(0);
    }
    auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return std::chrono::milliseconds((ticks(kernel) + ticks(user)) / 10000);
}

bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    const auto deadline = Clock::now() + timeout;
    while (!condition())
    {
        if (Clock::now() >= deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// nCount bytes that show their own position, so a lost or reordered byte is seen.
std::vector<unsigned char> Pattern(std::size_t nCount, std::size_t nFrom = 0)
{
    std::vector<unsigned char> bytes(nCount);
    for (std::size_t i = 0; i < nCount; ++i)
    {
        bytes[i] = static_cast<unsigned char>((nFrom + i) % 251);
    }
    return bytes;
}

std::vector<unsigned char> Bytes(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

std::vector<unsigned char> ReadAll(CCommDev2& device, int nLimit)
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(nLimit));
    const int nRead = device.Read(bytes.data(), nLimit);
    bytes.resize(static_cast<std::size_t>(std::max(nRead, 0)));
    return bytes;
}

std::string ComPath(int nPort)
{
    return "\\\\.\\COM" + std::to_string(nPort);
}

// A fresh line behind COM<n> for each test.
class WinLine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_peer.IsOk()) << m_peer.GetError();
        ASSERT_TRUE(m_peer.Renew()) << m_peer.GetError();
        m_nPort = m_peer.ComPort();
    }

    void SendAndWaitFor(std::uint64_t nTotal, const std::vector<unsigned char>& bytes)
    {
        ASSERT_TRUE(m_peer.Send(bytes)) << m_peer.GetError();
        ASSERT_TRUE(WaitUntil([&] { return m_device.GetReceivedTotal() >= nTotal; }))
            << "received " << m_device.GetReceivedTotal() << " of " << nTotal;
    }

    CPeerLine m_peer;
    int m_nPort = 0;
    CCommDev2 m_device;
};

TEST_F(WinLine, OpensTheComPortAndCarriesBytesBothWays)
{
    ASSERT_TRUE(m_device.Open(m_nPort)) << m_device.GetOpenError().strOsText;
    EXPECT_TRUE(m_device.IsOpen());
    EXPECT_FALSE(m_device.IsLost());
    EXPECT_EQ(m_device.GetOpenError().kind, EOpenError::None);
    EXPECT_EQ(m_device.GetOpenPath(), ComPath(m_nPort));
    EXPECT_EQ(m_device.GetBaudRate(), 9600u);

    const std::vector<unsigned char> out = Bytes("$JI\r\n");
    EXPECT_TRUE(m_device.Write(out.data(), static_cast<int>(out.size())));
    EXPECT_EQ(m_peer.Receive(out.size()), out);

    SendAndWaitFor(6, Bytes(">JI,1\n"));
    EXPECT_EQ(ReadAll(m_device, 100), Bytes(">JI,1\n"));
    EXPECT_EQ(m_device.GetReceivedTotal(), 6u);
}

// XON and XOFF among the bytes: a line with software flow control would stop or swallow them.
TEST_F(WinLine, OpenSetsRaw8N1At9600WithoutFlowControl)
{
    ASSERT_TRUE(m_device.Open(m_nPort));
    const SLineView view = m_peer.ReadLineView();
    ASSERT_TRUE(view.bOk) << m_peer.GetError();
    EXPECT_EQ(view.nOutputRate, 9600u);
    EXPECT_EQ(view.nInputRate, 9600u);
    EXPECT_EQ(view.nDataBits, 8);
    EXPECT_FALSE(view.bParity);
    EXPECT_FALSE(view.bTwoStopBits);
    EXPECT_FALSE(view.bHardwareFlow);
    EXPECT_FALSE(view.bSoftwareFlow);
    EXPECT_TRUE(view.bReceiver);
    EXPECT_FALSE(view.bCanonical);
    EXPECT_FALSE(view.bEcho);

    const std::vector<unsigned char> raw = {'\r', '\n', 0x03, 0x11, 0x13, 0x00, 0x7f, 0xff};
    SendAndWaitFor(raw.size(), raw);
    EXPECT_EQ(ReadAll(m_device, 100), raw);
    EXPECT_TRUE(m_device.Write(raw.data(), static_cast<int>(raw.size())));
    EXPECT_EQ(m_peer.Receive(raw.size()), raw);
    // After an XOFF from the far side, the port still sends.
    const std::vector<unsigned char> after = Bytes("still");
    EXPECT_TRUE(m_device.Write(after.data(), static_cast<int>(after.size())));
    EXPECT_EQ(m_peer.Receive(after.size()), after);
}

class WinBaudRate : public WinLine, public ::testing::WithParamInterface<std::uint32_t>
{
};

TEST_P(WinBaudRate, IsSeenOnTheOtherSideAndTheNextOpenStartsAt9600)
{
    const std::uint32_t nRate = GetParam();
    ASSERT_TRUE(m_device.Open(m_nPort));
    ASSERT_TRUE(m_device.ApplyBaudRate(nRate));
    EXPECT_EQ(m_device.GetBaudRate(), nRate);
    const SLineView view = m_peer.ReadLineView();
    ASSERT_TRUE(view.bOk);
    EXPECT_EQ(view.nOutputRate, nRate);
    EXPECT_EQ(view.nInputRate, nRate);
    EXPECT_EQ(view.nDataBits, 8);
    EXPECT_FALSE(view.bParity);
    EXPECT_FALSE(view.bHardwareFlow);
    EXPECT_FALSE(view.bSoftwareFlow);

    m_device.Close();
    EXPECT_EQ(m_device.GetBaudRate(), 0u);
    ASSERT_TRUE(m_device.Open(m_nPort));
    EXPECT_EQ(m_peer.ReadLineView().nOutputRate, 9600u);
    EXPECT_EQ(m_device.GetBaudRate(), 9600u);
}

// The rates of the receiver's ports and of baud detection.
INSTANTIATE_TEST_SUITE_P(ReceiverRates, WinBaudRate,
                         ::testing::Values(4800u, 19200u, 38400u, 57600u, 115200u));

TEST_F(WinLine, RefusedRateKeepsThePreviousOneAndReportsTheAskedOne)
{
    ASSERT_TRUE(m_device.Open(m_nPort));
    ASSERT_TRUE(m_device.ApplyBaudRate(19200));
    EXPECT_FALSE(m_device.ApplyBaudRate(0));
    EXPECT_EQ(m_device.GetBaudRate(), 0u);
    EXPECT_EQ(m_peer.ReadLineView().nOutputRate, 19200u);
    EXPECT_FALSE(m_device.IsLost());

    // A rate the driver may not make: either it runs at it, or the line stays where it was.
    const bool bTaken = m_device.ApplyBaudRate(1234567);
    EXPECT_EQ(m_device.GetBaudRate(), 1234567u);
    const std::uint32_t nNow = m_peer.ReadLineView().nOutputRate;
    if (bTaken)
    {
        EXPECT_NEAR(static_cast<double>(nNow), 1234567.0, 1234567.0 * 0.03);
    }
    else
    {
        EXPECT_EQ(nNow, 19200u);
    }

    CCommDev2 closed;
    EXPECT_FALSE(closed.ApplyBaudRate(19200));
    EXPECT_EQ(closed.GetBaudRate(), 0u);
}

TEST_F(WinLine, ReopenDiscardsUnreadBytes)
{
    ASSERT_TRUE(m_device.Open(m_nPort));
    SendAndWaitFor(5, Bytes("stale"));
    ASSERT_TRUE(m_device.Open(m_nPort));
    EXPECT_EQ(m_device.GetReceivedTotal(), 0u);
    EXPECT_TRUE(ReadAll(m_device, 100).empty());

    SendAndWaitFor(5, Bytes("fresh"));
    EXPECT_EQ(ReadAll(m_device, 100), Bytes("fresh"));
}

TEST_F(WinLine, FullRingKeepsTheFirst4096BytesInOrder)
{
    ASSERT_TRUE(m_device.Open(m_nPort));
    const std::vector<unsigned char> sent = Pattern(5000);
    SendAndWaitFor(5000, sent);
    EXPECT_EQ(m_device.GetReceivedTotal(), 5000u);

    EXPECT_EQ(ReadAll(m_device, 5000),
              std::vector<unsigned char>(sent.begin(), sent.begin() + 4096));
    EXPECT_TRUE(ReadAll(m_device, 5000).empty());

    // Once read, the ring has room again.
    SendAndWaitFor(5003, Bytes("abc"));
    EXPECT_EQ(ReadAll(m_device, 10), Bytes("abc"));
}

TEST_F(WinLine, ReadingWhileBytesStreamInLosesNothing)
{
    ASSERT_TRUE(m_device.Open(m_nPort));
    ASSERT_TRUE(m_device.ApplyBaudRate(115200));
    const std::vector<unsigned char> sent = Pattern(20000);
    std::thread sender([&] {
        for (std::size_t i = 0; i < sent.size(); i += 500)
        {
            m_peer.Send(std::vector<unsigned char>(sent.begin() + static_cast<long>(i),
                                                   sent.begin() + static_cast<long>(i + 500)));
            std::this_thread::sleep_for(2ms);
        }
    });
    std::vector<unsigned char> got;
    const auto deadline = Clock::now() + 20s;
    while (got.size() < sent.size() && Clock::now() < deadline)
    {
        const std::vector<unsigned char> piece = ReadAll(m_device, 1024);
        got.insert(got.end(), piece.begin(), piece.end());
        if (piece.empty())
        {
            std::this_thread::sleep_for(1ms);
        }
    }
    sender.join();
    EXPECT_EQ(got, sent);
}

TEST_F(WinLine, EmptyWriteAndDoubleCloseAreHarmless)
{
    CCommDev2 never;
    never.Close();
    never.Close();
    EXPECT_FALSE(never.IsOpen());

    ASSERT_TRUE(m_device.Open(m_nPort));
    const unsigned char byte = 'x';
    EXPECT_TRUE(m_device.Write(&byte, 0));
    EXPECT_TRUE(m_device.Write(nullptr, 0));
    EXPECT_FALSE(m_device.Write(&byte, -1));
    EXPECT_TRUE(m_peer.ReceiveAvailable(50ms).empty());

    m_device.Close();
    m_device.Close();
    EXPECT_FALSE(m_device.IsOpen());
    EXPECT_FALSE(m_device.Write(&byte, 1));
    EXPECT_TRUE(ReadAll(m_device, 8).empty());
    EXPECT_EQ(m_device.GetOpenPath(), "");
    ASSERT_TRUE(m_device.Open(m_nPort));
    EXPECT_TRUE(m_device.Write(&byte, 1));
    EXPECT_EQ(m_peer.Receive(1), std::vector<unsigned char>{'x'});
}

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

TEST_F(WinLine, WriteThatIsNeverTakenEndsFalseAfterAboutASecond)
{
    ASSERT_TRUE(m_device.Open(m_nPort));
    // Nobody reads the far side: writes that the line could carry within the bound fill the
    // pseudo-terminal's buffer, and the one that finds it full gives up at the bound.
    ASSERT_TRUE(m_device.ApplyBaudRate(115200));
    const std::vector<unsigned char> block = Pattern(10000); // 0.87 s of line time
    std::chrono::steady_clock::duration failedAfter{};
    bool bFailed = false;
    for (int i = 0; i < 40 && !bFailed; ++i)
    {
        const Clock::time_point start = Clock::now();
        bFailed = !m_device.Write(block.data(), static_cast<int>(block.size()));
        failedAfter = Clock::now() - start;
    }
    ASSERT_TRUE(bFailed) << "the buffer never filled";
    EXPECT_GE(failedAfter, 900ms);
    EXPECT_LT(failedAfter, 5s);
    EXPECT_FALSE(m_device.IsLost());
    // The port still works afterwards.
    m_peer.ReceiveAvailable(200ms);
    const unsigned char byte = 'z';
    EXPECT_TRUE(m_device.Write(&byte, 1));
}

// Bytes that the line could not carry within the bound are refused whole: never cut short.
TEST_F(WinLine, WriteLongerThanTheBoundOnTheLineIsRefusedWhole)
{
    ASSERT_TRUE(m_device.Open(m_nPort));
    // 1200 bytes at 9600 baud need 1.25 s of line time.
    const std::vector<unsigned char> block = Pattern(1200);
    EXPECT_FALSE(m_device.Write(block.data(), static_cast<int>(block.size())));
    EXPECT_TRUE(m_peer.ReceiveAvailable(200ms).empty());
}

TEST_F(WinLine, OtherSideClosingMarksThePortLostWithoutSpinning)
{
    ASSERT_TRUE(m_device.Open(m_nPort));
    SendAndWaitFor(3, Bytes("abc"));

    ASSERT_TRUE(m_peer.CloseMaster());
    ASSERT_TRUE(WaitUntil([&] { return m_device.IsLost(); }));
    EXPECT_TRUE(m_device.IsOpen());
    EXPECT_EQ(ReadAll(m_device, 10), Bytes("abc"));
    EXPECT_TRUE(ReadAll(m_device, 10).empty());

    const unsigned char byte = 'x';
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(m_device.Write(&byte, 1));
    EXPECT_LT(Clock::now() - start, 500ms); // at once, not after the write bound

    const auto cpuBefore = ProcessCpu();
    std::this_thread::sleep_for(1s);
    EXPECT_LT(ProcessCpu() - cpuBefore, 100ms);
    EXPECT_TRUE(m_device.IsLost());

    m_device.Close();
    EXPECT_FALSE(m_device.IsLost());
}

TEST_F(WinLine, IdleEventThreadUsesNoCpu)
{
    ASSERT_TRUE(m_device.Open(m_nPort));
    const auto cpuBefore = ProcessCpu();
    std::this_thread::sleep_for(1s);
    EXPECT_LT(ProcessCpu() - cpuBefore, 100ms);
    // And it still wakes for data.
    SendAndWaitFor(2, Bytes("ok"));
    EXPECT_EQ(ReadAll(m_device, 10), Bytes("ok"));
}

// While held, a close does to the line what a close does, and the port stays the device's.
TEST_F(WinLine, AHeldPortKeepsItsHandleAcrossCloseAndReopen)
{
    m_device.HoldAcrossClose(true);
    ASSERT_TRUE(m_device.Open(m_nPort));
    SendAndWaitFor(3, Bytes("old"));
    m_device.Close();
    EXPECT_FALSE(m_device.IsOpen());
    EXPECT_EQ(m_device.GetBaudRate(), 0u);

    ASSERT_TRUE(m_device.Open(m_nPort));
    ASSERT_TRUE(m_device.ApplyBaudRate(38400));
    EXPECT_TRUE(ReadAll(m_device, 10).empty()) << "bytes from before the close came back";
    EXPECT_EQ(m_peer.ReadLineView().nOutputRate, 38400u);
    SendAndWaitFor(3, Bytes("new"));
    EXPECT_EQ(ReadAll(m_device, 10), Bytes("new"));
    m_device.Close();
    m_device.HoldAcrossClose(false);
    ASSERT_TRUE(m_device.Open(m_nPort));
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
    SendAndWaitFor(2, Bytes("hi"));
    EXPECT_EQ(ReadAll(m_device, 10), Bytes("hi"));
    m_device.Close();
    EXPECT_FALSE(second.Open(m_nPort)) << "the port was free between close and reopen";
    m_device.HoldAcrossClose(false);
    EXPECT_TRUE(second.Open(m_nPort));
}

// --port takes COM<n> as well as the device path itself.
TEST_F(WinLine, DevicePathOpensTheSamePort)
{
    for (const std::string& strPath :
         {ComPath(m_nPort), "COM" + std::to_string(m_nPort), "com" + std::to_string(m_nPort)})
    {
        m_device.SetDevicePath(strPath);
        ASSERT_TRUE(m_device.Open(0)) << strPath;
        EXPECT_EQ(m_device.GetOpenPath(), ComPath(m_nPort)) << strPath;
        const unsigned char byte = 'p';
        EXPECT_TRUE(m_device.Write(&byte, 1));
        EXPECT_EQ(m_peer.Receive(1), std::vector<unsigned char>{'p'}) << strPath;
        m_device.Close();
    }
    m_device.SetDevicePath("");
    EXPECT_EQ(m_device.GetDevicePath(), "");
}

// Open failures: the device stays closed, says why, and says what to do on Windows.
struct SOpenFailure
{
    const char* pszName;
    std::function<std::string()> path; // the device path to open, or empty for COM 250
    EOpenError kind;
    const char* pszAdvice; // part of the advice, or empty when there is none
};

void PrintTo(const SOpenFailure& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class WinOpenFailure : public ::testing::TestWithParam<SOpenFailure>
{
};

TEST_P(WinOpenFailure, LeavesTheDeviceClosedWithTheReason)
{
    CCommDev2 device;
    const std::string strPath = GetParam().path();
    device.SetDevicePath(strPath);
    EXPECT_FALSE(device.Open(250));
    EXPECT_FALSE(device.IsOpen());
    EXPECT_FALSE(device.IsLost());
    const SOpenError& error = device.GetOpenError();
    EXPECT_EQ(error.kind, GetParam().kind);
    EXPECT_EQ(error.strDevicePath, strPath.empty() ? ComPath(250) : strPath);
    EXPECT_NE(error.nOsError, 0);
    EXPECT_NE(error.strOsText, "");
    EXPECT_NE(error.strOsText.back(), '\n');
    EXPECT_NE(error.strAdvice.find(GetParam().pszAdvice), std::string::npos) << error.strAdvice;
    EXPECT_EQ(device.GetOpenPath(), "");
    EXPECT_EQ(device.GetBaudRate(), 0u);
    unsigned char buffer[4] = {'x'};
    EXPECT_EQ(device.Read(buffer, 4), 0);
    EXPECT_FALSE(device.Write(buffer, 1));
}

std::string PlainFile()
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "tarvold-not-a-port.txt";
    std::ofstream(path) << "not a serial port";
    return path.string();
}

const SOpenFailure kOpenFailures[] = {
    {"NoSuchComPort", [] { return std::string(); }, EOpenError::NoSuchPort, "Device Manager"},
    {"PlainFile", PlainFile, EOpenError::NotSerial, ""},
    {"NulDevice", [] { return std::string("NUL"); }, EOpenError::NotSerial, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, WinOpenFailure, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& testCase) { return std::string(testCase.param.pszName); });
} // namespace
