#include "StationSetupForm.h"

#include "DefaultRecordPath.h"
#include "PgConninfo.h"
#include "PortEnumeration.h"
#include "PortIdentity.h"
#include "RecordSinkFactory.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

CStationSetupForm::CStationSetupForm(const SStationOptions& options, std::string strDefaultRecord)
    : labels(options.labels)
    , bReinstall(options.setup.bReinstall)
    , bAllPorts(options.setup.bAllPorts)
    , m_options(options)
    , m_strDefaultRecord(std::move(strDefaultRecord))
{
    if (!options.strLog.empty())
    {
        recordKind = options.strLog.find("://") != std::string::npos ? ERecordKind::Server
                                                                     : ERecordKind::File;
        (recordKind == ERecordKind::Server ? strRecordServer : strRecordFile) = options.strLog;
    }
}

void CStationSetupForm::ListPorts()
{
    std::vector<SSerInfo> list;
    BuildPortList(list);
    m_ports.clear();
    const SStationSetup& given = m_options.setup;
    for (const SSerInfo& info : list)
    {
        SSetupPort port;
        port.nCom = info.nPort;
        port.strPath = info.devicePath;
        port.strName = info.portName;
        const SPortIdentity identity = CPortIdentity::Of(info.devicePath);
        port.strUsbPath = identity.strUsbPath;
        port.strSerial = identity.strAdapterSerial;
        const std::string strIdentity = CPortIdentity::Describe(identity);
        port.strLine = info.portName + (strIdentity.empty() ? "" : "  " + strIdentity) + "  (" +
                       info.devicePath + ")";
        port.bTicked = given.bAllPorts || std::find(given.comPorts.begin(), given.comPorts.end(),
                                                    info.nPort) != given.comPorts.end();
        m_ports.push_back(std::move(port));
    }
    for (const std::string& strPath : given.devicePaths)
    {
        SSetupPort port;
        port.strPath = strPath;
        port.strName = strPath;
        port.strLine = strPath;
        port.bTicked = true;
        m_ports.push_back(std::move(port));
    }
}

std::string CStationSetupForm::RecordTarget() const
{
    switch (recordKind)
    {
    case ERecordKind::Default:
        return m_strDefaultRecord;
    case ERecordKind::File:
        return strRecordFile;
    case ERecordKind::Server:
        return strRecordServer;
    }
    return std::string();
}

std::string CStationSetupForm::Check() const
{
    if (!bAllPorts && std::none_of(m_ports.begin(), m_ports.end(),
                                   [](const SSetupPort& port) { return port.bTicked; }))
    {
        return "Tick the ports to serve (one per fixture), or serve every port.";
    }
    const std::string strTarget = RecordTarget();
    if (strTarget.empty())
    {
        switch (recordKind)
        {
        case ERecordKind::Server:
            return "Give the server's URI: postgresql://user@host/database.";
        case ERecordKind::Default:
            return "The bench's own database has no folder here (" +
                   std::string(DefaultRecordHelp()) + "): choose a file.";
        case ERecordKind::File:
            break;
        }
        return "Name the record's file: FILE.db (SQLite), FILE.jsonl (JSON lines) or FILE.csv.";
    }
    // As tarvold-cli takes --log: a password in a server's text is refused (and never repeated),
    // and the form follows the name.
    if (IsPgConninfo(strTarget) && HasPgPassword(strTarget))
    {
        return "The record " + PgPasswordRefusal(strTarget);
    }
    if (!MakeRecordSink(strTarget))
    {
        return "The record " + MaskPgPassword(strTarget) +
               ": the record's form follows the name's extension, .jsonl, .csv, .db or .sqlite, "
               "or it is a PostgreSQL server (postgresql://HOST/DB, host=HOST dbname=DB).";
    }
    return std::string();
}

std::unique_ptr<cRecordSink> CStationSetupForm::OpenRecord(std::string& strError) const
{
    strError = Check();
    if (!strError.empty())
    {
        return nullptr;
    }
    const std::string strTarget = RecordTarget();
    SRecordLabels recordLabels = labels;
    if (recordLabels.strStation.empty())
    {
        recordLabels.strStation = m_options.strHostName;
    }
    std::unique_ptr<cRecordSink> pRecord = MakeRecordSink(strTarget, recordLabels);
    if (!pRecord->Open())
    {
        strError = "Cannot write the record " + pRecord->GetError() +
                   ": the station does not start, since no unit may go unrecorded.";
        return nullptr;
    }
    return pRecord;
}

SStationSetup CStationSetupForm::StationSetup() const
{
    SStationSetup setup;
    setup.bReinstall = bReinstall;
    setup.bAllPorts = bAllPorts;
    if (bAllPorts)
    {
        return setup;
    }
    for (const SSetupPort& port : m_ports)
    {
        if (!port.bTicked)
        {
            continue;
        }
        if (port.nCom > 0)
        {
            setup.comPorts.push_back(port.nCom);
        }
        else
        {
            setup.devicePaths.push_back(port.strPath);
        }
    }
    return setup;
}

std::string DefaultRecordTarget()
{
    std::string strIgnored; // Check says what to do when there is none
    return DefaultRecordPath(strIgnored);
}
