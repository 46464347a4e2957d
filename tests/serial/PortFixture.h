#pragma once

#include "LineTesting.h"
#include "PtyPair.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
