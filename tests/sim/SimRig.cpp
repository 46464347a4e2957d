/*
 * Keeps a simulator and its terminal client in lock step by counting bytes: m_nSent tells Step the
 * total input to expect, while m_nBaseline and m_nReceived tell Collect how much output is still
 * unread. Send and Wait both end in Collect, so output is picked up in the step that made it. The
 * free functions then sort such output into sentences by checksum.
 */
#include "SimRig.h"

#include <gtest/gtest.h>

#include <cstdlib>

CSimRig::CSimRig(const tsim::SSimOptions& options, unsigned nClientRate)
{
    std::string strError;
    m_pSim = tsim::CSimulator::Create(options, tsim::EClockMode::Manual, strError);
    if (!m_pSim)
    {
        ADD_FAILURE() << "cannot create the simulator: " << strError;
        // A constructor cannot use ASSERT, and going on would dereference a null simulator.
        std::abort();
    }
    if (!m_client.Open(m_pSim->SlavePath(), nClientRate != 0 ? nClientRate : options.nPcRate))
    {
        ADD_FAILURE() << "cannot open " << m_pSim->SlavePath();
        std::abort();
    }
    m_nBaseline = m_pSim->GetToPcTotal();
}

std::string CSimRig::Collect()
{
    // With a total of 150, a baseline of 20 and 100 already received, 30 bytes are due.
    const std::uint64_t nWritten = m_pSim->GetToPcTotal() - m_nBaseline;
    const std::uint64_t nWant = nWritten - m_nReceived;
    const std::string strBytes = m_client.ReadCount(std::size_t(nWant), 5000);
    // Counts what really came, so bytes missing now are asked for again in the next step.
    m_nReceived += strBytes.size();
    EXPECT_EQ(strBytes.size(), nWant) << "output of the step did not all reach the client";
    return strBytes;
}

std::string CSimRig::Send(const std::string& strBytes, unsigned nMs)
{
    EXPECT_TRUE(m_client.Write(strBytes));
    // Step takes the total since the start, not this write's size, so Reopen leaves this count
    // alone.
    m_nSent += strBytes.size();
    m_bLastStep = m_pSim->Step(nMs, m_nSent);
    return Collect();
}

std::string CSimRig::Line(const std::string& strText, unsigned nMs)
{
    return Send(strText + "\r\n", nMs);
}

std::string CSimRig::Wait(unsigned nMs)
{
    m_bLastStep = m_pSim->Step(nMs, m_nSent);
    return Collect();
}

void CSimRig::Reopen(unsigned nRate)
{
    m_client.Close();
    ASSERT_TRUE(m_client.Open(m_pSim->SlavePath(), nRate));
    // Output written before this point is no longer waited for.
    m_nBaseline = m_pSim->GetToPcTotal();
    m_nReceived = 0;
}

namespace
{

int Hex(char c)
{
    if (c >= '0' && c <= '9')
    {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F')
    {
        return c - 'A' + 10;
    }
    return -1;
}

// Calls fn(body, bGood) for each "$body*hh" in the stream.
template <typename F>
void EachSentence(const std::string& strBytes, F fn)
{
    std::size_t nAt = 0;
    while ((nAt = strBytes.find('$', nAt)) != std::string::npos)
    {
        const std::size_t nStar = strBytes.find('*', nAt);
        const std::size_t nNext = strBytes.find('$', nAt + 1);
        // Skips a "$" without a full "*hh", or one cut off by another "$"; neither counts as good
        // or bad. In "$AB$JI*03" the first is dropped and "JI" passes, as 0x4A ^ 0x49 = 0x03.
        if (nStar == std::string::npos || nStar + 2 >= strBytes.size() ||
            (nNext != std::string::npos && nNext < nStar))
        {
            nAt += 1;
            continue;
        }
        const std::string strBody = strBytes.substr(nAt + 1, nStar - nAt - 1);
        unsigned nSum = 0;
        for (const char c : strBody)
        {
            nSum ^= static_cast<unsigned char>(c);
        }
        const int nHigh = Hex(strBytes[nStar + 1]);
        const int nLow = Hex(strBytes[nStar + 2]);
        // Lower-case digits give -1 from Hex, which makes the sentence bad.
        fn(strBody, nHigh >= 0 && nLow >= 0 && unsigned(nHigh * 16 + nLow) == nSum);
        nAt = nStar + 3;
    }
}

} // namespace

std::vector<std::string> GoodSentences(const std::string& strBytes)
{
    std::vector<std::string> sentences;
    EachSentence(strBytes, [&](const std::string& strBody, bool bGood) {
        if (bGood)
        {
            sentences.push_back(strBody);
        }
    });
    return sentences;
}

std::size_t BadSentences(const std::string& strBytes)
{
    std::size_t nBad = 0;
    EachSentence(strBytes, [&](const std::string&, bool bGood) { nBad += bGood ? 0 : 1; });
    return nBad;
}
