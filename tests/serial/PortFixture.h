#pragma once

#include "PtyPair.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

// A pseudo-terminal line reachable as COM12 through a TARVOLD_PORTS folder of its own.
class PortFixture : public ::testing::Test
{
protected:
    static constexpr int kPort = 12;

    void SetUp() override
    {
        ASSERT_TRUE(m_pty.IsOk()) << m_pty.GetError();
        ASSERT_FALSE(m_folder.GetPath().empty());
        ASSERT_TRUE(m_folder.Link("COM12", m_pty.GetSlavePath()));
        ::setenv("TARVOLD_PORTS", m_folder.GetPath().c_str(), 1);
    }

    void TearDown() override { ::unsetenv("TARVOLD_PORTS"); }

    CPtyPair m_pty;
    CTempFolder m_folder;
};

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
