// tarvold-cli --station with --log naming a PostgreSQL server (a server of the test's own), over
// a simulated port: a run with the server down records its units and its summary says what waits
// in the spool; the next run, the server up, forwards them with its own, and says every entry
// was sent.
#include "HexImage.h"
#include "Loader.h"
#include "PgServer.h"
#include "ScratchFile.h"
#include "SimHarness.h"
#include "StationConsole.h"
#include "StationRunner.h"
#include "UnitList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace
{
using namespace std::chrono_literals;

bool WaitUntil(const std::function<bool()>& fnDone)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!fnDone())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// One station run on COM1 of the given folder, its record on the server, until its units are
// gone and a Ctrl-C ends it; what it wrote to its streams.
struct SRun
{
    int nExit = -1;
    std::string strOut;
    std::string strErr;
};

SRun RunStation(const std::string& strDir, const std::string& strLog, const char* pszUnits)
{
    tsim::SSimOptions simOptions;
    std::string strError;
    EXPECT_TRUE(tsim::ParseUnitList(pszUnits, "", simOptions.units, strError)) << strError;
    CSimHarness harness(simOptions, 1, strDir);
    const std::string image = MakeHexImage(60);
    std::FILE* pOut = std::tmpfile();
    std::FILE* pErr = std::tmpfile();
    SRun run;
    {
        CStationConsole view(pOut, pErr, EOutputMode::Plain);
        SCliOptions options;
        options.bStation = true;
        options.comPorts = {1};
        options.strLogPath = strLog;
        options.strStationName = "bench-5";
        CStationRunner runner(options, view);
        runner.SetPortSetup([&](CStationPort& port) {
            port.SetSessionSetup([&](CReceiverSession& session) { harness.Attach(session); });
            port.SetPauseClock(&harness);
            port.SetLoaderSetup([&](CLoader& loader) {
                loader.SetImage(reinterpret_cast<const unsigned char*>(image.data()),
                                static_cast<std::uint32_t>(image.size()));
            });
        });
        std::thread thread([&] { run.nExit = runner.Run(); });
        EXPECT_TRUE(WaitUntil([&] { return harness.Sim().AllUnitsGone(); }));
        runner.OnSignal(EStopSignal::Interrupt);
        thread.join();
    }
    run.strOut = CScratchFile::ReadAll(pOut);
    run.strErr = CScratchFile::ReadAll(pErr);
    std::fclose(pOut);
    std::fclose(pErr);
    return run;
}

TEST(StationRunnerPg, WhatARunLeftInTheSpoolTheNextOneForwards)
{
    CPgServer server;
    ASSERT_EQ(server.Problem(), "");
    const std::string strDir = server.Dir() + "/ports";
    std::filesystem::create_directories(strDir);
    setenv("TARVOLD_PORTS", strDir.c_str(), 1);
    setenv("XDG_DATA_HOME", server.Dir().c_str(), 1);

    ASSERT_TRUE(server.Stop());
    const SRun down =
        RunStation(strDir, server.Uri(), "device-version=1.5.0; device-version=1.6.0");
    EXPECT_EQ(down.nExit, 0) << down.strOut << down.strErr;
    EXPECT_NE(down.strErr.find("Each entry is kept in " + server.Dir() + "/tarvold/records.db"),
              std::string::npos)
        << down.strErr;
    EXPECT_NE(down.strOut.find("  Spool: 2 entries wait in the bench's database for the server " +
                               server.Uri()),
              std::string::npos)
        << down.strOut;
    EXPECT_NE(down.strOut.find("the next run with this --log forwards them"), std::string::npos)
        << down.strOut;
    EXPECT_NE(down.strErr.find("Server " + server.Uri() + ": "), std::string::npos)
        << "the server's loss is told: " << down.strErr;

    ASSERT_TRUE(server.Start()) << server.Problem();
    const SRun up = RunStation(strDir, server.Uri(), "device-version=1.5.0");
    EXPECT_EQ(up.nExit, 0) << up.strOut << up.strErr;
    EXPECT_NE(up.strOut.find("  Server " + server.Uri() + ": every entry sent"), std::string::npos)
        << up.strOut;
    std::string strCount;
    std::string strError;
    ASSERT_TRUE(server.AdminQuery("SELECT count(*) || '/' || count(DISTINCT record_id) FROM units "
                                  "WHERE station = 'bench-5'",
                                  strCount, strError))
        << strError;
    EXPECT_EQ(strCount, "3/3");
}
} // namespace
