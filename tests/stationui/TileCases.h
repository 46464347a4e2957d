#pragma once

#include "LoadStatus.h"
#include "PortStatus.h"
#include "Station.h"
#include "StationView.h"
#include "StationViewTexts.h"

#include <string>
#include <vector>

// The station window's tile, case by case: what the station tells (its snapshots and its news,
// pulled in order) and every text the tile shows for it. The model's own test and each window's
// tile test (Qt, Win32) run the same table, so that both windows read the same for the same
// station.

// One pull: the news taken, then the port as the snapshot gives it, at dSeconds. A step whose
// port has no name takes the news only (the station told something between two snapshots).
struct STileStep
{
    double dSeconds = 0;
    SPortStatus port;
    std::vector<SStationNews> news;
};

struct STileCase
{
    std::string strName; // a test's name: letters, digits and underscores
    std::vector<STileStep> steps;
    STileView expected;    // the tile after the last step
    bool bFlashes = false; // whether the last pull makes the tile flash once
};

namespace tile_cases
{
inline SPortStatus Port(EPortActivity activity, unsigned nUnit = 0)
{
    SPortStatus port;
    port.strName = "COM7";
    port.activity = activity;
    port.nUnit = nUnit;
    return port;
}

inline SPortStatus Loading(unsigned nUnit, std::uint32_t nProgress, std::uint32_t nTotal)
{
    SPortStatus port = Port(EPortActivity::Loading, nUnit);
    port.status = STATUS_UPDATING_FIRMWARE;
    port.nProgress = nProgress;
    port.nTotal = nTotal;
    port.bWriting = true;
    return port;
}

// The port after a unit: its result, its model and versions, its counts.
inline SPortStatus After(SPortStatus port, bool bPassed, const std::string& strResult,
                         const std::string& strAfter, unsigned nPassed, unsigned nFailed)
{
    port.bLastPassed = bPassed;
    port.strLast = strResult;
    port.strLastModel = "TNM2";
    port.strLastBefore = "1.5.0";
    port.strLastAfter = strAfter;
    port.nPassed = nPassed;
    port.nFailed = nFailed;
    return port;
}

// The news of a unit's entry.
inline std::vector<SStationNews> Entry(unsigned nUnit, bool bPassed, bool bRecorded = true)
{
    SStationNews news;
    news.event.strPort = "COM7";
    news.event.kind = EPortEvent::Recorded;
    news.event.nUnit = nUnit;
    news.event.bRecorded = bRecorded;
    SUnitEntry entry;
    entry.strPort = "COM7";
    entry.nUnit = nUnit;
    entry.bPassed = bPassed;
    entry.strResult = bPassed ? "update complete, confirmed"
                              : "image sent, but the device did "
                                "not confirm it";
    news.event.entry = entry;
    return {news};
}

inline std::vector<SStationNews> UnitFound(unsigned nUnit)
{
    SStationNews news;
    news.event.strPort = "COM7";
    news.event.kind = EPortEvent::Unit;
    news.event.nUnit = nUnit;
    news.event.strText = "unit found: TNM2 1.5.0";
    return {news};
}

inline STileView Expect(ETileRole role, const std::string& strBadge, const std::string& strState,
                        const std::string& strCounts = "0 passed, 0 failed, 0 total")
{
    STileView tile;
    tile.strPort = "COM7";
    tile.role = role;
    tile.strBadge = strBadge;
    tile.strState = strState;
    tile.strCounts = strCounts;
    return tile;
}

inline STileView Writing(STileView tile, int nPercent, const std::string& strTimeLeft)
{
    tile.nPercent = nPercent;
    tile.strTimeLeft = strTimeLeft;
    tile.bDoNotRemove = true;
    tile.strDoNotRemove = "Writing: do not remove the unit";
    return tile;
}

inline STileView WithLast(STileView tile, const std::string& strLast,
                          const std::string& strVersions)
{
    tile.strLast = strLast;
    tile.strLastVersions = strVersions;
    return tile;
}
} // namespace tile_cases

inline std::vector<STileCase> TileCases()
{
    using namespace tile_cases;
    std::vector<STileCase> cases;

    cases.push_back({"starting",
                     {{0, Port(EPortActivity::Starting), {}}},
                     Expect(ETileRole::Idle, "STARTING", "Starting")});
    cases.push_back({"waiting",
                     {{0, Port(EPortActivity::Waiting), {}}},
                     Expect(ETileRole::Waiting, "WAITING", "Waiting for a unit")});
    {
        SPortStatus port = Port(EPortActivity::Waiting);
        port.strUsbPath = "1-1.2";
        port.strAdapterSerial = "A1B2C3";
        STileView tile = Expect(ETileRole::Waiting, "WAITING", "Waiting for a unit");
        tile.strWhere = "USB 1-1.2, serial A1B2C3";
        cases.push_back({"usb_path_and_serial", {{0, port, {}}}, tile});
        port.strAdapterSerial.clear();
        tile.strWhere = "USB 1-1.2";
        cases.push_back({"usb_path_without_serial", {{0, port, {}}}, tile});
    }
    {
        SPortStatus port = Port(EPortActivity::Fault);
        port.strDetail = "the adapter went away";
        cases.push_back({"fault_says_why",
                         {{0, port, {}}},
                         Expect(ETileRole::Fault, "FAULT", "Fault: the adapter went away")});
    }
    {
        SPortStatus port = Port(EPortActivity::Loading, 1);
        port.status = STATUS_DETECTING_FIRMWARE;
        cases.push_back(
            {"detecting",
             {{0, {}, UnitFound(1)}, {0, port, {}}},
             Expect(ETileRole::Busy, "DETECTING", "Unit 1: detecting (Detecting Firmware)")});
        // Told to enter its loader, before the first byte of the image: already half-written
        // when taken off.
        port.bWriting = true;
        STileView tile = Expect(ETileRole::Busy, "DETECTING",
                                "Unit 1: detecting (Detecting "
                                "Firmware)");
        tile.bDoNotRemove = true;
        tile.strDoNotRemove = "Writing: do not remove the unit";
        cases.push_back({"loader_entered_before_the_image", {{0, port, {}}}, tile});
    }
    cases.push_back({"loading_before_the_pace_is_known",
                     {{0, {}, UnitFound(1)}, {10, Loading(1, 100, 1000), {}}},
                     Writing(Expect(ETileRole::Busy, "LOADING", "Unit 1: loading 10 %"), 10, "")});
    // 25 bytes a second over 10 s; 650 to go.
    cases.push_back(
        {"loading_with_time_left",
         {{0, {}, UnitFound(1)}, {0, Loading(1, 100, 1000), {}}, {10, Loading(1, 350, 1000), {}}},
         Writing(Expect(ETileRole::Busy, "LOADING", "Unit 1: loading 35 %"), 35, "26 s left")});
    // The pace of the unit before is not the next one's.
    cases.push_back({"time_left_starts_over_with_a_unit",
                     {{0, Loading(1, 100, 1000), {}},
                      {10, Loading(1, 350, 1000), {}},
                      {20, {}, UnitFound(2)},
                      {20, Loading(2, 900, 1000), {}}},
                     Writing(Expect(ETileRole::Busy, "LOADING", "Unit 2: loading 90 %"), 90, "")});
    {
        SPortStatus port = Loading(1, 1000, 1000);
        port.status = STATUS_RESTORING_SETTINGS;
        port.bWriting = false;
        cases.push_back({"finishing_the_load",
                         {{0, port, {}}},
                         Expect(ETileRole::Busy, "LOADING",
                                "Unit 1: finishing the load (Restoring Settings)")});
    }
    cases.push_back(
        {"verifying",
         {{0, Port(EPortActivity::Verifying, 1), {}}},
         Expect(ETileRole::Busy, "VERIFYING", "Unit 1: verifying the firmware it runs now")});
    cases.push_back({"passed_remove_the_unit",
                     {{0, {}, Entry(1, true)},
                      {0,
                       After(Port(EPortActivity::AwaitingRemoval, 1), true,
                             "update complete, confirmed", "1.6.2", 1, 0),
                       {}}},
                     WithLast(Expect(ETileRole::Passed, "PASSED", "Unit 1 passed: remove the unit",
                                     "1 passed, 0 failed, 1 total"),
                              "Last unit passed: update complete, confirmed",
                              "Model TNM2: 1.5.0 before, 1.6.2 after"),
                     false});
    cases.push_back({"failed_remove_the_unit_flashes",
                     {{0, {}, Entry(2, false)},
                      {0,
                       After(Port(EPortActivity::AwaitingRemoval, 2), false,
                             "image sent, but the device did not confirm it", "", 1, 1),
                       {}}},
                     WithLast(Expect(ETileRole::Failed, "FAILED", "Unit 2 FAILED: remove the unit",
                                     "1 passed, 1 failed, 2 total"),
                              "Last unit FAILED: image sent, but the device did not confirm it",
                              "Model TNM2: 1.5.0 before, not confirmed after"),
                     true});
    cases.push_back({"unit_not_recorded_flashes",
                     {{0, {}, Entry(1, true, false)},
                      {0,
                       After(Port(EPortActivity::AwaitingRemoval, 1), true,
                             "update complete, confirmed", "1.6.2", 1, 0),
                       {}}},
                     WithLast(Expect(ETileRole::Passed, "PASSED", "Unit 1 passed: remove the unit",
                                     "1 passed, 0 failed, 1 total"),
                              "Last unit passed: update complete, confirmed",
                              "Model TNM2: 1.5.0 before, 1.6.2 after"),
                     true});
    // The next unit's load keeps the last one's result in view, and flashes no more.
    cases.push_back(
        {"next_unit_keeps_the_last_result",
         {{0, {}, Entry(1, false)},
          {0,
           After(Port(EPortActivity::AwaitingRemoval, 1), false, "another product: not updated", "",
                 0, 1),
           {}},
          {5, {}, UnitFound(2)},
          {5, After(Loading(2, 500, 1000), false, "another product: not updated", "", 0, 1), {}}},
         WithLast(Writing(Expect(ETileRole::Busy, "LOADING", "Unit 2: loading 50 %",
                                 "0 passed, 1 failed, 1 total"),
                          50, ""),
                  "Last unit FAILED: another product: not updated",
                  "Model TNM2: 1.5.0 before, not confirmed after"),
         false});
    {
        SPortStatus port = After(Port(EPortActivity::Waiting, 1), true,
                                 "already current: not re-installed", "1.5.0", 1, 0);
        port.strLastModel.clear();
        port.strLastBefore.clear();
        port.strLastAfter.clear();
        cases.push_back({"last_without_model_or_versions",
                         {{0, port, {}}},
                         WithLast(Expect(ETileRole::Waiting, "WAITING", "Waiting for a unit",
                                         "1 passed, 0 failed, 1 total"),
                                  "Last unit passed: already current: not re-installed", "")});
    }
    cases.push_back({"already_current_left_as_it_was",
                     {{0,
                       After(Port(EPortActivity::AwaitingRemoval, 1), true,
                             "already current: not re-installed", "", 1, 0),
                       {}}},
                     WithLast(Expect(ETileRole::Passed, "PASSED", "Unit 1 passed: remove the unit",
                                     "1 passed, 0 failed, 1 total"),
                              "Last unit passed: already current: not re-installed",
                              "Model TNM2: 1.5.0, left as it was")});
    cases.push_back({"ended",
                     {{0, Port(EPortActivity::Ended, 0), {}}},
                     Expect(ETileRole::Idle, "ENDED", "Ended: no more units on this port")});
    return cases;
}

// What a case's tile shows after its steps, through the window's model, and whether its last
// pull made it flash.
struct STileOutcome
{
    STileView tile;
    bool bFlashed = false;
};

inline STileOutcome RunTileCase(const STileCase& tileCase)
{
    CStationView view(SImageInfo{"Test product", "1.6.2", "00"});
    STileOutcome outcome;
    for (const STileStep& step : tileCase.steps)
    {
        view.TakeNews(step.news);
        if (step.port.strName.empty())
        {
            continue;
        }
        view.Update({step.port}, SRecordState{}, EBenchState::Running, step.dSeconds);
        const std::vector<std::size_t> flashes = view.TakeFlashes();
        outcome.bFlashed = !flashes.empty() && flashes.front() == 0;
    }
    if (!view.Tiles().empty())
    {
        outcome.tile = view.Tiles().front();
    }
    return outcome;
}
