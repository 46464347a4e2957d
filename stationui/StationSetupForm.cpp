#include "StationSetupForm.h"

#include "CliPlatform.h"
#include "LabelledRecord.h"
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
        return recordKind == ERecordKind::Server
                   ? "Give the server's URI: postgresql://user@host/database."
                   : "Name the record's file: FILE.jsonl (JSON lines) or FILE.csv.";
    }
    if (!MakeRecordSink(strTarget))
    {
        return recordKind == ERecordKind::Server
                   ? "The record " + strTarget +
                         " cannot be written by this edition: it writes files of lines "
                         "(.jsonl or .csv). Choose a file."
                   : "The record " + strTarget +
                         ": the record's form follows the name's extension, .jsonl or .csv.";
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
    if (recordKind == ERecordKind::Default)
    {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(strTarget).parent_path(), error);
    }
    // The name braced, so that it reads as the bench's name or as the bench's labels, whichever
    // the record's factory takes; the wrapper gives every entry the rest of the labels.
    std::unique_ptr<cRecordSink> pRecord = std::make_unique<CLabelledRecord>(
        MakeRecordSink(strTarget, {labels.strStation.empty() ? HostName() : labels.strStation}),
        labels);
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
