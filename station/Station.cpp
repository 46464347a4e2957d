#include "Station.h"

#include "PortEnumeration.h"
#include "PortMap.h"
#include "ResultCode.h"

#include <algorithm>
#include <utility>

namespace
{
// The COM name of a port given by its path: its own name ("COM7", "\\.\COM7"), or the port map's
// entry that leads to it.
std::string ComNameOfPath(const std::string& strPath)
{
    int nPort = 0;
    const std::string strLast = strPath.substr(strPath.find_last_of("/\\") + 1);
    if (ParseComName(strLast, nPort))
    {
        return "COM" + std::to_string(nPort);
    }
    std::vector<SComPort> ports;
    ListComPorts(ports);
    for (const SComPort& port : ports)
    {
        if (port.strPath == strPath)
        {
            return "COM" + std::to_string(port.nPort);
        }
    }
    return std::string();
}
} // namespace

CStation::CStation(SStationSetup setup)
    : m_setup(std::move(setup))
{
}

CStation::~CStation()
{
    for (const auto& pPort : m_ports)
    {
        pPort->StopNow(kExitFailure);
    }
    Join();
}

void CStation::Start(cRecordSink& record)
{
    m_pRecord = &record;
    m_ledger.SetRecord(record);
    AddPorts(false);
}

void CStation::AddPort(SStationPortConfig config)
{
    config.bReinstall = m_setup.bReinstall;
    auto pPort = std::make_unique<CStationPort>(std::move(config), m_ledger);
    pPort->ShareNoNewUnits(m_ledger.NoNewUnits());
    if (m_fnPortSetup)
    {
        m_fnPortSetup(*pPort);
    }
    pPort->Start();
    std::lock_guard guard(m_portsLock);
    m_ports.push_back(std::move(pPort));
}

std::vector<std::string> CStation::AddPorts(bool bLater)
{
    std::vector<std::string> added;
    if (!m_setup.bAllPorts)
    {
        for (const int nPort : m_setup.comPorts)
        {
            const std::string strName = "COM" + std::to_string(nPort);
            AddPort({nPort, "", strName, strName, false});
        }
        for (const std::string& strPath : m_setup.devicePaths)
        {
            AddPort({0, strPath, strPath, ComNameOfPath(strPath), false});
        }
        return added;
    }
    std::vector<SSerInfo> list;
    BuildPortList(list);
    for (const SSerInfo& info : list)
    {
        const bool bServed = std::any_of(m_ports.begin(), m_ports.end(), [&](const auto& pPort) {
            return pPort->GetConfig().nCom == info.nPort;
        });
        if (!bServed)
        {
            AddPort({info.nPort, "", info.portName, info.portName, false});
            if (bLater)
            {
                added.push_back(info.displayName);
            }
        }
    }
    return added;
}

std::vector<std::string> CStation::LookForNewPorts()
{
    if (!m_setup.bAllPorts || m_bDraining || m_bStopped || m_pRecord->HasFailed())
    {
        return {};
    }
    return AddPorts(true);
}

std::vector<SStationNews> CStation::TakeEvents()
{
    const std::deque<SPortEvent> events = m_ledger.TakeAll();
    std::vector<SStationNews> news;
    for (const SPortEvent& event : events)
    {
        news.push_back({SStationNews::EKind::PortEvent, event, {}});
        if (event.bFatal)
        {
            m_bFailed = true;
            news.push_back({SStationNews::EKind::ImageDamaged, event, {}});
            Drain("the program's own firmware image is damaged");
        }
        if (!event.entry)
        {
            continue;
        }
        const SUnitEntry& entry = *event.entry;
        ++m_byResult[{entry.nResult, entry.strResult}];
        ++(entry.bPassed ? m_nPassed : m_nFailedUnits);
        if (event.bHalfWritten)
        {
            m_halfWritten.push_back(event.strPort + " unit " + std::to_string(entry.nUnit));
        }
        if (event.bRecorded)
        {
            // In the file, so counted; a sync that failed meanwhile still ends the station.
            ++m_nRecorded;
            if (m_pRecord->HasFailed())
            {
                RecordFailed(news);
            }
            continue;
        }
        // A unit must never go unrecorded unseen: the front end shows its entry whole, and no
        // new unit begins.
        ++m_nNotRecorded;
        news.push_back({SStationNews::EKind::EntryNotRecorded, event, m_pRecord->GetError()});
        RecordFailed(news);
    }
    return news;
}

void CStation::RecordFailed(std::vector<SStationNews>& news)
{
    m_bFailed = true;
    if (m_bRecordFailed)
    {
        return;
    }
    m_bRecordFailed = true;
    if (m_nNotRecorded == 0)
    {
        news.push_back({SStationNews::EKind::RecordFailed, {}, m_pRecord->GetError()});
    }
    Drain("the record cannot be written: " + m_pRecord->GetError());
}

void CStation::Drain(const std::string& strWhy)
{
    if (m_bDraining || m_bStopped)
    {
        return;
    }
    m_bDraining = true;
    if (m_strEnding.empty())
    {
        m_strEnding = strWhy;
    }
    for (const auto& pPort : m_ports)
    {
        pPort->Drain();
    }
}

void CStation::StopNow(int nExitCode, const std::string& strWhy)
{
    if (m_bStopped)
    {
        return;
    }
    m_bStopped = true;
    m_nStopCode = nExitCode;
    m_strEnding = strWhy;
    for (const auto& pPort : m_ports)
    {
        pPort->StopNow(nExitCode);
    }
}

bool CStation::IsWriting() const
{
    std::lock_guard guard(m_portsLock);
    return std::any_of(m_ports.begin(), m_ports.end(),
                       [](const auto& pPort) { return pPort->IsWriting(); });
}

bool CStation::HasEnded() const
{
    return (m_bDraining || m_bStopped) &&
           std::all_of(m_ports.begin(), m_ports.end(),
                       [](const auto& pPort) { return pPort->HasEnded(); });
}

void CStation::Join()
{
    for (const auto& pPort : m_ports)
    {
        pPort->Join();
    }
}

std::vector<SPortStatus> CStation::Snapshot() const
{
    std::lock_guard guard(m_portsLock);
    std::vector<SPortStatus> ports;
    for (const auto& pPort : m_ports)
    {
        ports.push_back(pPort->GetStatus());
    }
    return ports;
}

int CStation::ExitCode() const
{
    return m_bFailed            ? kExitFailure
           : m_bStopped         ? m_nStopCode
           : m_nFailedUnits > 0 ? kExitUnitsFailed
                                : kExitComplete;
}

SStationSummary CStation::Summarise() const
{
    SStationSummary summary;
    summary.nPassed = m_nPassed;
    summary.nFailed = m_nFailedUnits;
    summary.nUnits = m_nPassed + m_nFailedUnits;
    summary.byResult = m_byResult;
    for (const SPortStatus& port : Snapshot())
    {
        summary.byPort.emplace_back(port.strName, port);
    }
    summary.halfWritten = m_halfWritten;
    summary.strRecord = m_pRecord->GetName();
    summary.recordState = m_pRecord->GetState();
    summary.nRecorded = m_nRecorded;
    summary.nNotRecorded = m_nNotRecorded;
    summary.strStation = m_pRecord->GetStation();
    summary.nExitCode = ExitCode();
    summary.strEnding = m_strEnding;
    if (!m_bStopped && !m_bFailed)
    {
        summary.strEnding += m_nFailedUnits > 0 ? "; some units did not pass: see the record"
                                                : "; every unit passed";
    }
    return summary;
}
