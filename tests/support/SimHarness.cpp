/*
 * Keeps a simulator in step with a loader by serving as the loader's wait clock and link tap at
 * once. After Attach, OnOpen, OnClose and OnSent keep track of the port and of the bytes written,
 * and each Wait moves the simulator's manual clock on, then holds until the port has taken what
 * the simulator sent. Failures in Wait are noted in m_strProblem for the test to read, and only
 * the first is kept.
 */
#include "SimHarness.h"

#include "Loader.h"
#include "SerialLink.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

std::string MakeTempDir()
{
    std::string pattern = (fs::temp_directory_path() / "tarvold-ports-XXXXXX").string();
    // mkdtemp writes the final name over the six X characters in place, so it needs a string it
    // may change.
    if (mkdtemp(pattern.data()) == nullptr)
    {
        throw std::runtime_error("cannot make a temporary folder for the port map");
    }
    return pattern;
}
} // namespace

CSimHarness::CSimHarness(const tsim::SSimOptions& options, int nCom)
    : m_nCom(nCom)
    , m_strDir(MakeTempDir())
{
    std::string strError;
    m_pSim = tsim::CSimulator::Create(options, tsim::EClockMode::Manual, strError);
    if (!m_pSim)
    {
        throw std::runtime_error("simulator: " + strError);
    }
    if (!m_pSim->LinkPort(m_strDir, nCom, strError))
    {
        throw std::runtime_error("simulator port link: " + strError);
    }
    // The 1 replaces a value that an earlier harness in the same process may have set.
    setenv("TARVOLD_PORTS", m_strDir.c_str(), 1);
}

CSimHarness::CSimHarness(const tsim::SSimOptions& options, int nCom,
                         const std::string& strSharedDir)
    : m_nCom(nCom)
    , m_strDir(strSharedDir)
    , m_bOwnDir(false)
{
    std::string strError;
    m_pSim = tsim::CSimulator::Create(options, tsim::EClockMode::Manual, strError);
    if (!m_pSim)
    {
        throw std::runtime_error("simulator: " + strError);
    }
    if (!m_pSim->LinkPort(m_strDir, nCom, strError))
    {
        throw std::runtime_error("simulator port link: " + strError);
    }
}

CSimHarness::~CSimHarness()
{
    // The simulator ends before its folder is removed, because its port link was made there. A
    // shared folder belongs to the caller and stays.
    m_pSim.reset();
    if (m_bOwnDir)
    {
        // With an error code, a failed removal is not thrown out of the destructor.
        std::error_code ignored;
        fs::remove_all(m_strDir, ignored);
    }
}

void CSimHarness::Attach(CReceiverSession& session)
{
    session.SetWaitClock(this);
    session.SetLinkTap(this);
    m_pLink = &session.GetLink();
}

void CSimHarness::Attach(CLoader& loader)
{
    Attach(loader.GetSession());
}

std::string CSimHarness::SentText(std::uint64_t nFromMs) const
{
    std::string text;
    for (const SSent& sent : m_sent)
    {
        if (sent.nTimeMs >= nFromMs)
        {
            text += sent.strBytes;
        }
    }
    return text;
}

std::uint64_t CSimHarness::NowMs() const
{
    return m_pSim->GetNowMs();
}

void CSimHarness::Wait(unsigned nMilliseconds)
{
    m_waits.push_back({NowMs(), nMilliseconds});
    m_strScript += "<wait " + std::to_string(nMilliseconds) + ">";
    if (!m_pSim->Step(nMilliseconds, m_nSentOk))
    {
        // When the simulated receiver has dropped the line, undelivered bytes are expected and are
        // no problem of the harness.
        if (m_strProblem.empty() && !m_pSim->GetReport().receiver.bLineDropped)
        {
            m_strProblem = "the simulator did not receive the " + std::to_string(m_nSentOk) +
                           " bytes sent by the loader";
        }
        return;
    }
    if (!m_bLinkOpen || m_pLink == nullptr)
    {
        return;
    }
    // Let the port's event thread take everything the simulator answered before the loader
    // looks at its ring.
    const std::uint64_t nExpected = m_pSim->GetToPcTotal() - m_nToPcAtOpen;
    // This limit runs in real time, as the port's event thread does; the virtual clock stands
    // still in this loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (m_pLink->GetReceivedTotal() < nExpected && !m_pLink->IsLost())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            if (m_strProblem.empty())
            {
                m_strProblem = "the loader's port received " +
                               std::to_string(m_pLink->GetReceivedTotal()) + " of " +
                               std::to_string(nExpected) + " bytes";
            }
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void CSimHarness::OnOpen(bool bOk, int, const std::string&, int)
{
    m_bLinkOpen = bOk;
    m_nToPcAtOpen = m_pSim->GetToPcTotal();
}

void CSimHarness::OnClose()
{
    m_bLinkOpen = false;
}

void CSimHarness::OnSent(const unsigned char* pData, int nLength, bool bOk)
{
    // A failed write adds nothing to what the simulator must receive, yet its bytes still go into
    // the script and the list of writes.
    if (bOk)
    {
        m_nSentOk += static_cast<std::uint64_t>(nLength);
    }
    if (nLength > 0)
    {
        m_strScript.append(reinterpret_cast<const char*>(pData), static_cast<std::size_t>(nLength));
        m_sent.push_back({NowMs(), std::string(reinterpret_cast<const char*>(pData),
                                               static_cast<std::size_t>(nLength))});
    }
}

// Nothing to note here, since Wait reads the received total from the link itself.
void CSimHarness::OnReceived(const unsigned char*, int) {}
