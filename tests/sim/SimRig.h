#pragma once

#include "PtyClient.h"
#include "Simulator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A manual-clock simulator with a client on its terminal, driven the way the tool's end-to-end
// harness drives it: the client writes, then one Step handles those bytes and moves the clock,
// then the client reads everything the step produced.
class CSimRig
{
public:
    // nClientRate 0: the client opens at the receiver's starting rate.
    explicit CSimRig(const tsim::SSimOptions& options, unsigned nClientRate = 0);

    tsim::CSimulator& Sim() { return *m_pSim; }
    CPtyClient& Client() { return m_client; }

    // Sends bytes as the PC, steps nMs, returns what reached the PC in that step. The step's
    // result is kept in LastStep().
    std::string Send(const std::string& strBytes, unsigned nMs = 100);
    // A command line as the tool writes it: the text, then CR LF.
    std::string Line(const std::string& strText, unsigned nMs = 100);
    std::string Wait(unsigned nMs);
    // Closes and reopens the client at another rate, as the tool does to change rates.
    void Reopen(unsigned nRate);

    bool LastStep() const { return m_bLastStep; }

private:
    std::string Collect();

    std::unique_ptr<tsim::CSimulator> m_pSim;
    CPtyClient m_client;
    std::uint64_t m_nSent = 0;
    std::uint64_t m_nBaseline = 0;
    std::uint64_t m_nReceived = 0;
    bool m_bLastStep = true;
};

// The "$"-sentences in a byte stream whose checksums hold, without "$", "*hh" and line end.
std::vector<std::string> GoodSentences(const std::string& strBytes);
// How many "$...*hh" sentences carry a wrong checksum.
std::size_t BadSentences(const std::string& strBytes);
