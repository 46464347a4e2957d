#pragma once

#include "LinkTap.h"
#include "WaitClock.h"

#include "Simulator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CLoader;
class CReceiverSession;
class CSerialLink;

// Runs a loader against an in-process simulated receiver on a real pseudo-terminal, with the
// loader's waits on a virtual clock. Each wait advances the simulator by the same time after it
// has taken every byte the loader sent, and returns once the loader's port has received every
// byte the simulator answered. Waits thus take no real time, while sends, waits and collects
// keep exactly their real-time order and outcome.
//
// The simulator is reachable as COM<ComPort()> through a TARVOLD_PORTS folder of its own (the
// harness sets the variable for the process).
//
// Threading: the loader's thread calls Wait and the tap; the test reads the records afterwards.
class CSimHarness : public cWaitClock, public cLinkTap
{
public:
    struct SSent
    {
        std::uint64_t nTimeMs; // virtual time of the write
        std::string strBytes;  // one device write
    };
    struct SWait
    {
        std::uint64_t nTimeMs; // virtual time when the wait began
        unsigned nMs;
    };

    explicit CSimHarness(const tsim::SSimOptions& options, int nCom = 7);
    // Several harnesses in one ports folder, one COM number each (a station's test): the folder
    // is the caller's, who sets TARVOLD_PORTS to it.
    CSimHarness(const tsim::SSimOptions& options, int nCom, const std::string& strSharedDir);
    ~CSimHarness() override;
    CSimHarness(const CSimHarness&) = delete;
    CSimHarness& operator=(const CSimHarness&) = delete;

    int ComPort() const { return m_nCom; }
    const std::string& PortsDir() const { return m_strDir; }
    tsim::CSimulator& Sim() { return *m_pSim; }

    // Puts the virtual clock and the tap on the conversation, or on the loader's.
    void Attach(CReceiverSession& session);
    void Attach(CLoader& loader);

    // Everything the loader wrote, one entry per device write, and every wait.
    const std::vector<SSent>& Sent() const { return m_sent; }
    const std::vector<SWait>& Waits() const { return m_waits; }
    // The bytes sent from the first write at or after nFromMs on, joined.
    std::string SentText(std::uint64_t nFromMs = 0) const;
    // Sends and waits in their exact order: the bytes as sent, each wait as "<wait N>".
    const std::string& Script() const { return m_strScript; }
    std::uint64_t NowMs() const;
    // Empty while the harness kept the loader and the simulator in step; else what went wrong.
    const std::string& Problem() const { return m_strProblem; }

    // cWaitClock
    void Wait(unsigned nMilliseconds) override;
    // cLinkTap
    void OnOpen(bool bOk, int nPort, const std::string& strPath, int nBaudRate) override;
    void OnClose() override;
    void OnSent(const unsigned char* pData, int nLength, bool bOk) override;
    void OnReceived(const unsigned char* pData, int nLength) override;

private:
    int m_nCom;
    std::string m_strDir;
    bool m_bOwnDir = true;
    std::unique_ptr<tsim::CSimulator> m_pSim;
    const CSerialLink* m_pLink = nullptr;
    bool m_bLinkOpen = false;
    std::uint64_t m_nSentOk = 0;     // bytes the loader's writes delivered
    std::uint64_t m_nToPcAtOpen = 0; // simulator output before the loader's port opened
    std::vector<SSent> m_sent;
    std::vector<SWait> m_waits;
    std::string m_strProblem;
    std::string m_strScript;
};
