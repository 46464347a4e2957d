#include "StationView.h"

#include "BuildInfo.h"
#include "EntryText.h"
#include "LoadStatus.h"
#include "ResourceTable.h"
#include "Sha256.h"
#include "Station.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

namespace
{
std::string LocalClock(std::chrono::system_clock::time_point time)
{
    const std::time_t nTime = std::chrono::system_clock::to_time_t(time);
    const std::tm* pLocal = std::localtime(&nTime); // the window's one thread
    if (pLocal == nullptr)
    {
        return FormatUtc(time);
    }
    char szText[16];
    std::strftime(szText, sizeof szText, "%H:%M:%S", pLocal);
    return szText;
}

std::string Counted(std::size_t nCount, const char* pszOne, const char* pszMany)
{
    return std::to_string(nCount) + " " + (nCount == 1 ? pszOne : pszMany);
}

// "COM7 unit 3", "COM7 unit 3 and COM9 unit 1", "A, B and C".
std::string Listed(const std::vector<std::string>& items)
{
    std::string strText;
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        strText += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    }
    return strText;
}

// A status's words without the dialog's "Status: " in front.
std::string StatusWords(LoadStatus status)
{
    const std::string_view text = GetStatusText(status);
    constexpr std::string_view kPrefix = "Status: ";
    return std::string(text.starts_with(kPrefix) ? text.substr(kPrefix.size()) : text);
}

// bPassed: a unit that passed with no version after it was already current, and left as it was.
std::string Versions(const std::string& strModel, const std::string& strBefore,
                     const std::string& strAfter, bool bPassed)
{
    if (strModel.empty() && strBefore.empty() && strAfter.empty())
    {
        return std::string();
    }
    if (bPassed && strAfter.empty())
    {
        return (strModel.empty() ? std::string("Model unknown") : "Model " + strModel) + ": " +
               (strBefore.empty() ? std::string("version unknown") : strBefore) +
               ", left as it was";
    }
    return (strModel.empty() ? std::string("Model unknown") : "Model " + strModel) + ": " +
           (strBefore.empty() ? std::string("version unknown") : strBefore) + " before, " +
           (strAfter.empty() ? std::string("not confirmed after") : strAfter + " after");
}

constexpr SRgb Rgb(std::uint32_t nRgb)
{
    return {static_cast<std::uint8_t>(nRgb >> 16), static_cast<std::uint8_t>(nRgb >> 8),
            static_cast<std::uint8_t>(nRgb)};
}
constexpr SRgb kBlack = Rgb(0x000000);
} // namespace

SRoleColours TileColours(ETileRole role)
{
    switch (role)
    {
    case ETileRole::Idle:
        return {Rgb(0xDDDDDD), kBlack};
    case ETileRole::Waiting:
        return {Rgb(0xBFE3F7), kBlack}; // pale blue
    case ETileRole::Busy:
        return {Rgb(0xF0E442), kBlack}; // yellow
    case ETileRole::Passed:
        return {Rgb(0x33C491), kBlack}; // bluish green, light
    case ETileRole::Failed:
        return {Rgb(0xD55E00), kBlack}; // vermilion
    case ETileRole::Fault:
        return {Rgb(0xCC79A7), kBlack}; // reddish purple
    }
    return {Rgb(0xDDDDDD), kBlack};
}

SRoleColours RecordColours(ERecordRole role)
{
    switch (role)
    {
    case ERecordRole::Fine:
        return {Rgb(0xEEEEEE), kBlack};
    case ERecordRole::Waiting:
        return {Rgb(0xE69F00), kBlack}; // orange
    case ERecordRole::Failed:
        return {Rgb(0xD55E00), kBlack}; // vermilion, as a failed unit
    }
    return {Rgb(0xEEEEEE), kBlack};
}

CStationView::CStationView(SImageInfo image)
    : m_image(std::move(image))
    , m_fnTime(LocalClock)
{
}

void CStationView::Pull(CStation& station, const cRecordSink& record, double dSeconds)
{
    TakeNews(station.TakeEvents());
    const EBenchState bench = station.HasEnded()     ? EBenchState::Ended
                              : station.IsStopped()  ? EBenchState::Stopping
                              : station.IsDraining() ? EBenchState::Draining
                                                     : EBenchState::Running;
    Update(station.Snapshot(), record.GetState(), bench, dSeconds);
}

void CStationView::TakeNews(const std::vector<SStationNews>& news)
{
    for (const SStationNews& item : news)
    {
        if (item.kind == SStationNews::EKind::ImageDamaged)
        {
            m_strProblem = item.event.strText +
                           ". Nothing was sent. Install the program again from a good copy.";
            continue;
        }
        if (item.kind != SStationNews::EKind::PortEvent)
        {
            continue; // the record's failure is in its state, which the top shows
        }
        const SPortEvent& event = item.event;
        if (event.kind == EPortEvent::Unit)
        {
            m_timeLeft[event.strPort].Reset(); // the pace of the unit before is not this one's
        }
        if (!event.entry)
        {
            continue;
        }
        const SUnitEntry& entry = *event.entry;
        SLastUnit unit;
        unit.strTime = m_fnTime(entry.end);
        unit.strPort = event.strPort;
        unit.bPassed = entry.bPassed;
        unit.bRecorded = event.bRecorded;
        unit.strResult = std::string(entry.bPassed ? "passed: " : "FAILED: ") + entry.strResult;
        unit.strVersions =
            Versions(entry.strModel, entry.strVersionBefore, entry.strVersionAfter, entry.bPassed);
        unit.strLine = unit.strTime + "  " + unit.strPort + " unit " + std::to_string(entry.nUnit) +
                       "  " + unit.strResult +
                       (unit.strVersions.empty() ? std::string() : "  (" + unit.strVersions + ")") +
                       (event.bRecorded ? std::string() : "  NOT RECORDED");
        unit.strWhole = EntryDetails(entry, event.bRecorded);
        m_units.push_front(std::move(unit));
        if (m_units.size() > kLastUnits)
        {
            m_units.pop_back();
        }
        m_bNewUnits = true;
        if (!entry.bPassed || !event.bRecorded)
        {
            m_flashes.push_back(event.strPort);
        }
    }
}

std::string CStationView::TimeLeft(const SPortStatus& port) const
{
    const auto it = m_timeLeft.find(port.strName);
    if (it == m_timeLeft.end() || port.nTotal == 0)
    {
        return std::string();
    }
    const auto left = it->second.SecondsLeft();
    return left ? FormatDuration(static_cast<std::uint32_t>(std::lround(*left))) + " left"
                : std::string();
}

void CStationView::Update(const std::vector<SPortStatus>& ports, const SRecordState& record,
                          EBenchState bench, double dSeconds)
{
    if (m_dStart < 0)
    {
        m_dStart = dSeconds;
    }
    std::vector<STileView> tiles;
    tiles.reserve(ports.size());
    for (const SPortStatus& port : ports)
    {
        if (port.activity == EPortActivity::Loading && port.status == STATUS_UPDATING_FIRMWARE &&
            port.nTotal > 0)
        {
            m_timeLeft[port.strName].Observe(dSeconds, port.nProgress, port.nTotal);
        }
        tiles.push_back(TileOf(port, TimeLeft(port)));
    }
    m_changed.clear();
    for (std::size_t i = 0; i < tiles.size(); ++i)
    {
        if (tiles.size() != m_tiles.size() || !(tiles[i] == m_tiles[i]))
        {
            m_changed.push_back(i);
        }
    }
    if (tiles.size() != m_tiles.size())
    {
        m_changed.clear();
        for (std::size_t i = 0; i < tiles.size(); ++i)
        {
            m_changed.push_back(i);
        }
    }
    m_tiles = std::move(tiles);
    m_ports = ports;
    STopView top = TopOf(ports, record, bench, dSeconds);
    m_bTopChanged = m_bFirstUpdate || !(top == m_top);
    m_bFirstUpdate = false;
    m_top = std::move(top);
    m_bUnitsChanged = std::exchange(m_bNewUnits, false);
}

std::vector<std::size_t> CStationView::TakeFlashes()
{
    std::vector<std::size_t> tiles;
    for (const std::string& strPort : m_flashes)
    {
        for (std::size_t i = 0; i < m_ports.size(); ++i)
        {
            if (m_ports[i].strName == strPort &&
                std::find(tiles.begin(), tiles.end(), i) == tiles.end())
            {
                tiles.push_back(i);
            }
        }
    }
    m_flashes.clear();
    return tiles;
}

STileView CStationView::TileOf(const SPortStatus& port, const std::string& strTimeLeft)
{
    STileView tile;
    tile.strPort = port.strName;
    if (!port.strUsbPath.empty())
    {
        tile.strWhere =
            "USB " + port.strUsbPath +
            (port.strAdapterSerial.empty() ? std::string() : ", serial " + port.strAdapterSerial);
    }
    const std::string strUnit = "Unit " + std::to_string(port.nUnit);
    switch (port.activity)
    {
    case EPortActivity::Starting:
        tile.role = ETileRole::Idle;
        tile.strBadge = "STARTING";
        tile.strState = "Starting";
        break;
    case EPortActivity::Waiting:
        tile.role = ETileRole::Waiting;
        tile.strBadge = "WAITING";
        tile.strState = "Waiting for a unit";
        break;
    case EPortActivity::Fault:
        tile.role = ETileRole::Fault;
        tile.strBadge = "FAULT";
        tile.strState = "Fault: " + (port.strDetail.empty() ? std::string("the port cannot be used")
                                                            : port.strDetail);
        break;
    case EPortActivity::Loading:
        tile.role = ETileRole::Busy;
        if (port.status == STATUS_UPDATING_FIRMWARE && port.nTotal > 0)
        {
            tile.strBadge = "LOADING";
            tile.nPercent = static_cast<int>(ProgressPercent(port.nProgress, port.nTotal));
            tile.strState = strUnit + ": loading " + std::to_string(tile.nPercent) + " %";
            tile.strTimeLeft = strTimeLeft;
        }
        else if (port.status == STATUS_UPDATE_COMPLETE || port.status == STATUS_RESTORING_SETTINGS)
        {
            tile.strBadge = "LOADING";
            tile.strState = strUnit + ": finishing the load (" + StatusWords(port.status) + ")";
        }
        else
        {
            tile.strBadge = "DETECTING";
            tile.strState = strUnit + ": detecting (" + StatusWords(port.status) + ")";
        }
        break;
    case EPortActivity::Verifying:
        tile.role = ETileRole::Busy;
        tile.strBadge = "VERIFYING";
        tile.strState = strUnit + ": verifying the firmware it runs now";
        break;
    case EPortActivity::AwaitingRemoval:
        tile.role = port.bLastPassed ? ETileRole::Passed : ETileRole::Failed;
        tile.strBadge = port.bLastPassed ? "PASSED" : "FAILED";
        tile.strState = strUnit + (port.bLastPassed ? " passed" : " FAILED") + ": remove the unit";
        break;
    case EPortActivity::Ended:
        tile.role = ETileRole::Idle;
        tile.strBadge = "ENDED";
        tile.strState = "Ended: no more units on this port";
        break;
    }
    if (port.bWriting)
    {
        tile.bDoNotRemove = true;
        tile.strDoNotRemove = "Writing: do not remove the unit";
    }
    if (!port.strLast.empty())
    {
        tile.strLast = std::string(port.bLastPassed ? "Last unit passed: " : "Last unit FAILED: ") +
                       port.strLast;
        tile.strLastVersions =
            Versions(port.strLastModel, port.strLastBefore, port.strLastAfter, port.bLastPassed);
    }
    tile.strCounts = std::to_string(port.nPassed) + " passed, " + std::to_string(port.nFailed) +
                     " failed, " + std::to_string(port.nPassed + port.nFailed) + " total";
    return tile;
}

STopView CStationView::TopOf(const std::vector<SPortStatus>& ports, const SRecordState& record,
                             EBenchState bench, double dSeconds) const
{
    STopView top;
    unsigned nPassed = 0;
    unsigned nFailed = 0;
    std::size_t nBusy = 0;
    for (const SPortStatus& port : ports)
    {
        nPassed += port.nPassed;
        nFailed += port.nFailed;
        nBusy +=
            port.activity == EPortActivity::Loading || port.activity == EPortActivity::Verifying
                ? 1
                : 0;
    }
    const unsigned nUnits = nPassed + nFailed;
    top.strTotals = Counted(nUnits, "unit", "units") + ": " + std::to_string(nPassed) +
                    " passed, " + std::to_string(nFailed) + " failed";
    if (nUnits > 0)
    {
        top.strTotals += ", " + std::to_string(nPassed * 100 / nUnits) + " % passed";
    }
    // A rate over less than a minute says more of the first unit's luck than of the bench.
    const double dHours = (dSeconds - m_dStart) / 3600.0;
    if (dSeconds - m_dStart >= 60.0)
    {
        top.strTotals += ", " + std::to_string(std::lround(nUnits / dHours)) + " units per hour";
    }
    switch (bench)
    {
    case EBenchState::Running:
        top.strBench = "Taking units on " + Counted(ports.size(), "port", "ports") + ", " +
                       std::to_string(nBusy) + " busy";
        break;
    case EBenchState::Draining:
        top.strBench = "Stopping: no new units; " + Counted(nBusy, "unit", "units") +
                       " under way " + (nBusy == 1 ? "is" : "are") +
                       " loaded, verified and recorded";
        break;
    case EBenchState::Stopping:
        top.strBench = "Stopping now: every port stops, its receiver put back";
        break;
    case EBenchState::Ended:
        top.strBench = "Ended: the station takes no more units";
        break;
    }
    top.strRecord = "Record: " + m_strRecordName;
    if (record.bFailed)
    {
        top.recordRole = ERecordRole::Failed;
        top.strRecordState =
            "The record cannot be written: " + record.strError +
            ". No new unit begins; the units under way are finished and listed below. Make the "
            "record writable again (space, rights, the server), then start the station again.";
    }
    else if (record.nWaiting > 0)
    {
        top.recordRole = ERecordRole::Waiting;
        top.strRecordState =
            Counted(record.nWaiting, "entry waits", "entries wait") + " for the server" +
            (record.strServer.empty() ? std::string() : " " + record.strServer) +
            (record.waitingSince ? " since " + m_fnTime(*record.waitingSince) : std::string()) +
            "; kept here meanwhile" +
            (record.strServerError.empty() ? std::string() : ": " + record.strServerError);
    }
    else if (record.bForwards)
    {
        top.strRecordState = "Every entry is written and on the server " + record.strServer;
    }
    else
    {
        top.strRecordState = "Every entry is written";
    }
    top.strImage = "Image: " + m_image.strProduct + " " + m_image.strVersion + ", SHA-256 " +
                   m_image.strSha256;
    top.strProblem = m_strProblem;
    return top;
}

bool CStationView::IsWriting() const
{
    return std::any_of(m_ports.begin(), m_ports.end(),
                       [](const SPortStatus& port) { return port.bWriting; });
}

SStopQuestion CStationView::StopNowQuestion() const
{
    SStopQuestion question;
    question.strTitle = "Stop now?";
    question.strStop = "Stop now";
    question.strGoOn = "Go on";
    for (const SPortStatus& port : m_ports)
    {
        if (port.bWriting)
        {
            question.halfWritten.push_back(port.strName + " unit " + std::to_string(port.nUnit));
        }
    }
    if (question.halfWritten.empty())
    {
        question.strText =
            "No unit is being written now. Stopping now ends every port at once: a unit "
            "being detected or verified is recorded as stopped.\n\nStop every port now?";
        return question;
    }
    const bool bOne = question.halfWritten.size() == 1;
    question.strText = Listed(question.halfWritten) + (bOne ? " is" : " are") +
                       " being written. Stopping now leaves " + (bOne ? "it" : "them") +
                       " half-written: " + (bOne ? "it needs" : "each needs") +
                       " a load before it is used.\n\n\"Stop taking units\" finishes " +
                       (bOne ? "it" : "them") + " instead.\n\nStop every port now?";
    return question;
}

std::string CStationView::EntryDetails(const SUnitEntry& entry, bool bRecorded)
{
    std::string strText;
    const auto add = [&](const char* pszName, const std::string& strValue) {
        strText += std::string(pszName) + ": " + (strValue.empty() ? "-" : strValue) + "\n";
    };
    add("Result", std::string(entry.bPassed ? "passed" : "FAILED") + ", " + entry.strResult + " (" +
                      std::to_string(entry.nResult) + ")");
    add("Port", entry.strPort);
    add("Device", entry.strDevice);
    add("USB path", entry.strUsbPath);
    add("Adapter serial", entry.strAdapterSerial);
    add("Unit", std::to_string(entry.nUnit));
    add("Model", entry.strModel);
    add("Version before", entry.strVersionBefore);
    add("Version after", entry.strVersionAfter);
    add("Device reply", entry.strDeviceReply);
    add("Receiver", entry.strReceiverInfo);
    add("Receiver port",
        entry.cReceiverPort == '\0' ? std::string() : std::string(1, entry.cReceiverPort));
    add("Receiver rate",
        entry.nReceiverRate == 0 ? std::string() : std::to_string(entry.nReceiverRate) + " baud");
    add("Bytes sent", std::to_string(entry.nBytesSent));
    char szDuration[32];
    std::snprintf(szDuration, sizeof szDuration, "%.1f s", entry.dDurationSeconds);
    add("Duration", szDuration);
    add("Start", FormatUtc(entry.start));
    add("End", FormatUtc(entry.end));
    add("Station", entry.strStation);
    add("Operator", entry.strOperator);
    add("Work order", entry.strWorkOrder);
    add("Record id", entry.strRecordId);
    add("Entry number", entry.nSeq == 0 ? std::string() : std::to_string(entry.nSeq));
    add("Image SHA-256", entry.strImageSha256);
    add("Tool version", entry.strToolVersion);
    if (!bRecorded)
    {
        strText += "\nNOT IN THE RECORD: the record could not take this entry. Copy it into the "
                   "record by hand:\n" +
                   EntryJsonLine(entry) + "\n";
    }
    return strText;
}

std::string CStationView::SummaryText(const SStationSummary& summary)
{
    std::string strText = "The station ended: " + summary.strEnding + ".\n\n" +
                          Counted(summary.nUnits, "unit", "units") + ": " +
                          std::to_string(summary.nPassed) + " passed, " +
                          std::to_string(summary.nFailed) + " failed.\n";
    for (const auto& [result, nCount] : summary.byResult)
    {
        strText += "  " + std::to_string(nCount) + " x " + result.second + "\n";
    }
    for (const auto& [strName, port] : summary.byPort)
    {
        strText += strName + ": " + std::to_string(port.nPassed) + " passed, " +
                   std::to_string(port.nFailed) + " failed\n";
    }
    strText += "\nRecord " + summary.strRecord + ": " +
               Counted(summary.nRecorded, "entry", "entries") + " written";
    if (summary.nNotRecorded > 0)
    {
        strText += ", " + Counted(summary.nNotRecorded, "entry", "entries") +
                   " NOT written (shown in the list: copy them in by hand)";
    }
    strText += ".\n";
    if (!summary.halfWritten.empty())
    {
        strText += "\nLeft half-written, each needs a load before it is used: " +
                   Listed(summary.halfWritten) + ".\n";
    }
    return strText;
}

STileGrid CStationView::GridFor(std::size_t nTiles, int nWidth, int nHeight, int nMinWidth,
                                int nMinHeight)
{
    STileGrid grid;
    if (nTiles == 0 || nWidth <= 0 || nHeight <= 0)
    {
        return grid;
    }
    const int nCount = static_cast<int>(nTiles);
    nMinWidth = std::max(nMinWidth, 1);
    nMinHeight = std::max(nMinHeight, 1);
    // The layout whose tiles are largest against their smallest size, among those that fit.
    double dBest = 0;
    for (int nColumns = 1; nColumns <= nCount; ++nColumns)
    {
        const int nRows = (nCount + nColumns - 1) / nColumns;
        const int nTileWidth = nWidth / nColumns;
        const int nTileHeight = nHeight / nRows;
        if (nTileWidth < nMinWidth || nTileHeight < nMinHeight)
        {
            continue;
        }
        const double dScale = std::min(static_cast<double>(nTileWidth) / nMinWidth,
                                       static_cast<double>(nTileHeight) / nMinHeight);
        if (dScale > dBest)
        {
            dBest = dScale;
            grid = {nColumns, nRows, nTileWidth, nTileHeight, false};
        }
    }
    if (dBest > 0)
    {
        return grid;
    }
    grid.nColumns = std::clamp(nWidth / nMinWidth, 1, nCount);
    grid.nRows = (nCount + grid.nColumns - 1) / grid.nColumns;
    grid.nTileWidth = std::max(nWidth / grid.nColumns, nMinWidth);
    grid.nTileHeight = nMinHeight;
    grid.bScrolls = true;
    return grid;
}

SImageInfo EmbeddedImage()
{
    SImageInfo image{BuildInfo::kProductName, BuildInfo::kFirmwareVersion, ""};
    SResource resource;
    if (FindResource(BuildInfo::kImageResourceType, BuildInfo::kImageResourceId, resource))
    {
        image.strSha256 = CSha256::ToHex(CSha256::Of(resource.pData, resource.nSize));
    }
    else
    {
        image.strSha256 = "unknown: the program holds no image";
    }
    return image;
}
