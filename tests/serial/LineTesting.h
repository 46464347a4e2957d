#pragma once

#include "CommDev2.h"
#include "LineView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Small helpers of the serial line tests, on either platform.

// Polls the condition until it holds or the (hang-catching) time-out passes.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// nCount bytes that show their own position, so a lost or reordered byte is seen.
inline std::vector<unsigned char> Pattern(std::size_t nCount, std::size_t nFrom = 0)
{
    std::vector<unsigned char> bytes(nCount);
    for (std::size_t i = 0; i < nCount; ++i)
    {
        bytes[i] = static_cast<unsigned char>((nFrom + i) % 251);
    }
    return bytes;
}

inline std::vector<unsigned char> Bytes(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

// What one Read of the device gives, up to nLimit bytes.
inline std::vector<unsigned char> ReadAll(CCommDev2& device, int nLimit)
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(nLimit));
    const int nRead = device.Read(bytes.data(), nLimit);
    bytes.resize(static_cast<std::size_t>(std::max(nRead, 0)));
    return bytes;
}

// A line at nRate, 8N1, without flow control, as its far end sees it.
inline void ExpectRaw8N1(const SLineView& view, std::uint32_t nRate)
{
    ASSERT_TRUE(view.bOk);
    EXPECT_EQ(view.nOutputRate, nRate);
    EXPECT_EQ(view.nInputRate, nRate);
    EXPECT_EQ(view.nDataBits, 8);
    EXPECT_FALSE(view.bParity);
    EXPECT_FALSE(view.bTwoStopBits);
    EXPECT_FALSE(view.bHardwareFlow);
    EXPECT_FALSE(view.bSoftwareFlow);
}
