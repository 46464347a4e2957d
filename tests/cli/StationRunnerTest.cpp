// tarvold-cli --station over three simulated ports at once, each with its own unit turnover, on
// virtual clocks (each port's loads, pauses and watches step its own simulator): what the record
// holds unit by unit, that no unit is loaded twice, and how a station stops.
#include "StationRunner.h"
#include "HexImage.h"
#include "LoadState.h"
#include "Loader.h"
#include "LoaderQM300.h"
#include "PortScan.h"
#include "ScratchFile.h"
#include "SimHarness.h"
#include "SqliteSource.h"
#include "StationConsole.h"
#include "UnitList.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A station on simulated ports COM1, COM2, ... in one ports folder, each with its unit list, its
// record in a JSON-lines file, its output in plain lines.
class CStationRig
{
public:
    explicit CStationRig(const std::vector<const char*>& unitLists, bool bReinstall = false)
        : m_dir(MakeDir())
        , m_image(MakeHexImage(60))
        , m_pOut(std::tmpfile())
        , m_pErr(std::tmpfile())
        , m_view(m_pOut, m_pErr, EOutputMode::Plain)
    {
        setenv("TARVOLD_PORTS", m_dir.c_str(), 1);
        // A station without --log records into the user's data folder: here the rig's own.
        setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
        m_options.bStation = true;
        m_options.bReinstall = bReinstall;
        m_options.strLogPath = (fs::path(m_dir) / "record.jsonl").string();
        for (std::size_t i = 0; i < unitLists.size(); ++i)
        {
            AddSimulator(static_cast<int>(i + 1), unitLists[i]);
            m_options.comPorts.push_back(static_cast<int>(i + 1));
        }
    }
    ~CStationRig()
    {
        if (m_thread.joinable())
        {
            m_pRunner->OnSignal(EStopSignal::Terminate);
            m_thread.join();
        }
        m_pRunner.reset();
        m_harnesses.clear();
        std::fclose(m_pOut);
        std::fclose(m_pErr);
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    void AddSimulator(int nCom, const char* pszUnits)
    {
        tsim::SSimOptions options;
        std::string strError;
        EXPECT_TRUE(tsim::ParseUnitList(pszUnits, "", options.units, strError)) << strError;
        auto pHarness = std::make_unique<CSimHarness>(options, nCom, m_dir);
        std::lock_guard guard(m_harnessLock);
        m_harnesses[nCom] = std::move(pHarness);
    }

    // Starts the station on a thread of its own.
    void Start()
    {
        m_pRunner = std::make_unique<CStationRunner>(m_options, m_view);
        m_pRunner->SetPortSetup([this](CStationPort& port) {
            CSimHarness& harness = Harness(port.GetConfig().nCom);
            port.SetSessionSetup(
                [&harness](CReceiverSession& session) { harness.Attach(session); });
            port.SetPauseClock(&harness);
            port.SetLoaderSetup([this](CLoader& loader) {
                loader.SetImage(reinterpret_cast<const unsigned char*>(m_image.data()),
                                static_cast<std::uint32_t>(m_image.size()));
            });
        });
        m_thread = std::thread([this] { m_nExit = m_pRunner->Run(); });
    }
    // Waits (real time, at most 60 s) until the condition holds.
    static bool WaitUntil(const std::function<bool()>& fnDone)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (!fnDone())
        {
            if (Clock::now() > deadline)
            {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    bool AllUnitsGone()
    {
        std::lock_guard guard(m_harnessLock);
        for (const auto& [nCom, pHarness] : m_harnesses)
        {
            if (!pHarness->Sim().AllUnitsGone())
            {
                return false;
            }
        }
        return true;
    }
    // Sends the signal and waits for the station to end; its exit code.
    int StopWith(EStopSignal signal)
    {
        m_pRunner->OnSignal(signal);
        return WaitForEnd();
    }
    int WaitForEnd()
    {
        m_thread.join();
        return m_nExit;
    }

    // The record's entries, by port, in the order written.
    std::map<std::string, std::vector<nlohmann::json>> Entries() const
    {
        std::map<std::string, std::vector<nlohmann::json>> entries;
        std::ifstream in(m_options.strLogPath);
        for (std::string line; std::getline(in, line);)
        {
            const nlohmann::json entry = nlohmann::json::parse(line);
            entries[entry["port"].get<std::string>()].push_back(entry);
        }
        return entries;
    }
    tsim::SReport Report(int nCom) { return Harness(nCom).Sim().GetReport(); }
    // A simulator may be added while the station runs (a port that appears later).
    CSimHarness& Harness(int nCom)
    {
        std::lock_guard guard(m_harnessLock);
        return *m_harnesses.at(nCom);
    }
    std::string Out() { return CScratchFile::ReadAll(m_pOut); }
    std::string Err() { return CScratchFile::ReadAll(m_pErr); }
    // The error stream so far, while the station runs: read through a file description of its
    // own, so that the station's writes go on at their own place.
    std::string ErrSoFar() const { return SoFar(m_pErr); }
    std::string OutSoFar() const { return SoFar(m_pOut); }
    static std::string SoFar(std::FILE* pFile)
    {
        std::ifstream in("/proc/self/fd/" + std::to_string(fileno(pFile)), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    SCliOptions& Options() { return m_options; }
    CStationRunner& Runner() { return *m_pRunner; }
    const std::string& Dir() const { return m_dir; }

private:
    static std::string MakeDir()
    {
        std::string pattern = (fs::temp_directory_path() / "tarvold-station-XXXXXX").string();
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        return pattern;
    }

    std::string m_dir;
    std::string m_image;
    std::mutex m_harnessLock;
    std::map<int, std::unique_ptr<CSimHarness>> m_harnesses; // guarded by m_harnessLock
    SCliOptions m_options;
    std::FILE* m_pOut;
    std::FILE* m_pErr;
    CStationConsole m_view;
    std::unique_ptr<CStationRunner> m_pRunner;
    std::thread m_thread;
    int m_nExit = -1;
};

struct SExpected
{
    int nResult;
    const char* before;
    const char* after; // "" null
    bool bPassed;
    // The receiver's serial number: each receiver the simulator puts on has its own.
    const char* receiverSerial = "1234567";
};

void ExpectEntries(const std::vector<nlohmann::json>& entries,
                   const std::vector<SExpected>& expected, const std::string& strPort)
{
    ASSERT_EQ(entries.size(), expected.size()) << strPort;
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        const nlohmann::json& entry = entries[i];
        const SExpected& e = expected[i];
        const std::string strWhere =
            strPort + " entry " + std::to_string(i + 1) + ": " + entry.dump();
        EXPECT_EQ(entry["unit"], i + 1) << strWhere;
        EXPECT_EQ(entry["result"], e.nResult) << strWhere;
        EXPECT_EQ(entry["passed"], e.bPassed) << strWhere;
        EXPECT_EQ(entry["version_before"], e.before) << strWhere;
        if (*e.after == '\0')
        {
            EXPECT_TRUE(entry["version_after"].is_null()) << strWhere;
        }
        else
        {
            EXPECT_EQ(entry["version_after"], e.after) << strWhere;
        }
        EXPECT_EQ(entry["receiver_port"], "A") << strWhere;
        EXPECT_EQ(entry["receiver_rate"], 57600) << strWhere;
        EXPECT_EQ(entry["receiver_info"],
                  std::string(e.receiverSerial) + ",1,3,15052026,01/01/3000,01/01/3000,6.3,SIM")
            << strWhere;
    }
}

// Three fixtures at once, each with its own run of units: every unit that is one is recorded in
// its order, none is loaded twice, the refusals are not loaded, a unit pulled mid-image is
// recorded as incomplete while the other ports carry on, and its port is served again when it
// comes back.
TEST(Station, ThreePortsRecordEveryUnitInItsOrder)
{
    CStationRig rig({
        "device-version=1.6.0; model=OTHER_N2K; device-version=1.6.2; device-version=1.5.0",
        "device-version=1.6.1; drop-after=1500 removal=port; device-version=1.5.0",
        // A unit that never confirms stays while it is asked (a person takes it off when told).
        "silent; device-version=1.6.0; after-update=silent stay=40000; device-version=1.6.1",
    });
    rig.Start();
    ASSERT_TRUE(CStationRig::WaitUntil([&] { return rig.AllUnitsGone(); }))
        << rig.Out() << rig.Err();
    EXPECT_EQ(rig.StopWith(EStopSignal::Interrupt), kExitUnitsFailed) << rig.Out() << rig.Err();

    const auto entries = rig.Entries();
    ExpectEntries(entries.at("COM1"),
                  {{0, "1.6.0", "1.6.2", true},
                   {6, "1.6.1", "", false},
                   {7, "1.6.2", "", true},
                   {0, "1.5.0", "1.6.2", true}},
                  "COM1");
    // The unit pulled with its port brings its own receiver back.
    ExpectEntries(entries.at("COM2"),
                  {{0, "1.6.1", "1.6.2", true},
                   {8, "1.6.1", "", false},
                   {0, "1.5.0", "1.6.2", true, "1234568"}},
                  "COM2");
    // The mute unit is no unit; the one that never confirms its image is recorded as such.
    ExpectEntries(
        entries.at("COM3"),
        {{0, "1.6.0", "1.6.2", true}, {9, "1.6.1", "", false}, {0, "1.6.1", "1.6.2", true}},
        "COM3");
    EXPECT_EQ(entries.at("COM1")[1]["model"], "OTHER_N2K");
    EXPECT_NE(entries.at("COM2")[1]["result_text"].get<std::string>().find("incomplete"),
              std::string::npos);
    EXPECT_GT(entries.at("COM2")[1]["bytes_sent"].get<int>(), 0);
    EXPECT_EQ(entries.at("COM1")[0]["device"], rig.Dir() + "/COM1");

    // Each unit got at most one image, and those refused none.
    const std::vector<std::vector<std::size_t>> imagesPerUnit = {
        {1, 0, 0, 1}, {1, 1, 1}, {0, 1, 1, 1}};
    for (std::size_t nPort = 0; nPort < imagesPerUnit.size(); ++nPort)
    {
        const tsim::SReport report = rig.Report(static_cast<int>(nPort + 1));
        ASSERT_EQ(report.units.size(), imagesPerUnit[nPort].size()) << nPort;
        for (std::size_t i = 0; i < report.units.size(); ++i)
        {
            EXPECT_EQ(report.units[i].verdicts.size(), imagesPerUnit[nPort][i])
                << "COM" << nPort + 1 << " unit " << i + 1;
        }
    }
    const std::string out = rig.Out();
    EXPECT_NE(out.find("COM2: unit 2: connection lost during the image"), std::string::npos) << out;
    EXPECT_NE(out.find("10 units: 7 passed, 3 failed"), std::string::npos) << out;
}

// A port that goes away while the station asks a mute device (no unit yet) is a fault of the
// port, said as a sentence of its own, and the port is served again when it comes back.
TEST(Station, APortLostWhileNoUnitIsHeldIsAFaultSaidInWholeSentences)
{
    CStationRig rig({"silent wait=1500 removal=port; gap=3000"});
    rig.Start();
    ASSERT_TRUE(CStationRig::WaitUntil([&] { return rig.AllUnitsGone(); }))
        << rig.Out() << rig.Err();
    rig.StopWith(EStopSignal::Interrupt);
    const std::string out = rig.Out();
    const std::size_t nFault = out.find("COM1: the port went away");
    ASSERT_NE(nFault, std::string::npos) << out;
    const std::string strLine = out.substr(nFault, out.find('\n', nFault) - nFault);
    EXPECT_EQ(strLine, "COM1: the port went away. Looked for again every 2 s.") << out;
    ExpectEntries(rig.Entries().at("COM1"), {{0, "1.6.1", "1.6.2", true, "1234568"}}, "COM1");
}
} // namespace

namespace
{
// One Ctrl-C takes no new unit: the unit being loaded on one port is finished, verified and
// recorded, the port that waits stops waiting, and no later unit is loaded. A second stop ends a
// unit at once, records it as stopped and names it as half-written.
TEST(Station, ACtrlCFinishesTheUnitsUnderWayAndTakesNoNewOne)
{
    struct SCase
    {
        const char* name;
        std::vector<EStopSignal> signals; // sent a few chunks into COM1's first image
        int nExit;
        int nResult;         // COM1's entry
        const char* mustSay; // on the error stream
    };
    const SCase cases[] = {
        {"one Ctrl-C", {EStopSignal::Interrupt}, kExitComplete, kExitComplete, "no new units"},
        {"Ctrl-C twice",
         {EStopSignal::Interrupt, EStopSignal::Interrupt},
         130,
         130,
         "Half-written: COM1 unit 1"},
        {"a termination request", {EStopSignal::Terminate}, 143, 143, "Half-written: COM1 unit 1"},
    };
    for (const SCase& c : cases)
    {
        // COM2's receiver answers, its fixture stays empty.
        CStationRig rig({"device-version=1.6.0; device-version=1.5.0", "gap=600000"});
        rig.Start();
        ASSERT_TRUE(CStationRig::WaitUntil([&] {
            return rig.Report(1).strPassThrough.size() > 1000;
        })) << c.name;
        for (const EStopSignal signal : c.signals)
        {
            rig.Runner().OnSignal(signal);
        }
        EXPECT_EQ(rig.WaitForEnd(), c.nExit) << c.name << rig.Out() << rig.Err();
        const auto entries = rig.Entries();
        ASSERT_EQ(entries.size(), 1u) << c.name;
        ASSERT_EQ(entries.at("COM1").size(), 1u) << c.name;
        EXPECT_EQ(entries.at("COM1")[0]["result"], c.nResult) << c.name;
        const tsim::SReport report = rig.Report(1);
        const bool bWhole = !report.units[0].verdicts.empty() && report.units[0].verdicts[0].bOk;
        EXPECT_EQ(bWhole, c.nResult == 0) << c.name;
        EXPECT_EQ(report.units[1].verdicts.size(), 0u) << c.name << ": no new unit was loaded";
        EXPECT_EQ(report.receiver.rates.at('A'), 57600u) << c.name << ": its receiver put back";
        EXPECT_NE(rig.Err().find(c.mustSay), std::string::npos) << c.name << rig.Err();
    }
}

// Without --log, three fixtures record into the default database in the user's data folder: a
// row per unit with what the unit told (its whole version reply too), the bench's labels
// verbatim, and the station says where the record is at the start and in the summary.
TEST(Station, ThreePortsRecordIntoTheDefaultDatabase)
{
    CStationRig rig({"device-version=1.6.0; model=OTHER_N2K", "device-version=1.6.2",
                     "device-version=1.5.0; device-version=1.6.1"});
    rig.Options().strLogPath.clear();
    rig.Options().strStationName = "bench'; DROP TABLE units; --";
    rig.Options().strOperator = "Ana \"O'Neil\"";
    rig.Options().strWorkOrder = "WO-7;1";
    rig.Start();
    ASSERT_TRUE(CStationRig::WaitUntil([&] { return rig.AllUnitsGone(); }))
        << rig.Out() << rig.Err();
    EXPECT_EQ(rig.StopWith(EStopSignal::Interrupt), kExitUnitsFailed) << rig.Out() << rig.Err();

    const std::string strDb = rig.Dir() + "/tarvold/records.db";
    CSqliteSource source(strDb);
    std::string strError;
    ASSERT_TRUE(source.Open(strError)) << strError << rig.Out() << rig.Err();
    std::map<std::string, std::vector<SUnitEntry>> byPort;
    std::vector<std::string> ids;
    ASSERT_TRUE(source.ForEach(
        {}, [&](const SUnitEntry& entry) { byPort[entry.strPort].push_back(entry); }, strError))
        << strError;
    const struct
    {
        const char* port;
        int nResult;
        const char* model;
        const char* before;
        const char* after;
    } expected[] = {
        {"COM1", 0, "TOLVAN_N2K", "1.6.0", "1.6.2"}, {"COM1", 6, "OTHER_N2K", "1.6.1", ""},
        {"COM2", 7, "TOLVAN_N2K", "1.6.2", ""},      {"COM3", 0, "TOLVAN_N2K", "1.5.0", "1.6.2"},
        {"COM3", 0, "TOLVAN_N2K", "1.6.1", "1.6.2"},
    };
    std::map<std::string, unsigned> nextUnit;
    std::set<std::string> seen;
    std::set<unsigned> seqs;
    for (const auto& e : expected)
    {
        const unsigned nUnit = ++nextUnit[e.port];
        ASSERT_GE(byPort[e.port].size(), nUnit) << e.port << rig.Out();
        const SUnitEntry& entry = byPort[e.port][nUnit - 1];
        const std::string strWhere = std::string(e.port) + " unit " + std::to_string(nUnit);
        EXPECT_EQ(entry.nUnit, nUnit) << strWhere;
        EXPECT_EQ(entry.nResult, e.nResult) << strWhere;
        EXPECT_EQ(entry.strModel, e.model) << strWhere;
        EXPECT_EQ(entry.strVersionBefore, e.before) << strWhere;
        EXPECT_EQ(entry.strVersionAfter, e.after) << strWhere;
        EXPECT_EQ(entry.strDevice, rig.Dir() + "/" + e.port) << strWhere;
        EXPECT_EQ(entry.cReceiverPort, 'A') << strWhere;
        EXPECT_EQ(entry.strReceiverInfo, "1234567,1,3,15052026,01/01/3000,01/01/3000,6.3,SIM")
            << strWhere;
        // The reply as the device sent it, its serial number field and checksum with it.
        const std::string strReply =
            std::string("$>JVERSION,") + e.model + "," + e.before + ",SN100200,BL2.1*";
        EXPECT_EQ(entry.strDeviceReply.substr(0, strReply.size()), strReply) << strWhere;
        EXPECT_EQ(entry.strDeviceReply.size(), strReply.size() + 2) << entry.strDeviceReply;
        EXPECT_EQ(entry.strStation, "bench'; DROP TABLE units; --") << strWhere;
        EXPECT_EQ(entry.strOperator, "Ana \"O'Neil\"") << strWhere;
        EXPECT_EQ(entry.strWorkOrder, "WO-7;1") << strWhere;
        EXPECT_TRUE(seen.insert(entry.strRecordId).second) << strWhere;
        EXPECT_TRUE(seqs.insert(entry.nSeq).second) << strWhere;
    }
    std::size_t nRows = 0;
    for (const auto& [strPort, entries] : byPort)
    {
        nRows += entries.size();
    }
    EXPECT_EQ(nRows, std::size(expected));
    EXPECT_EQ(seqs, (std::set<unsigned>{1, 2, 3, 4, 5}));
    const std::string err = rig.Err();
    EXPECT_NE(err.find("No --log given: the units are recorded in the database " + strDb + "."),
              std::string::npos)
        << err;
    const std::string out = rig.Out();
    EXPECT_NE(out.find("Record: " + strDb), std::string::npos) << out;
}

// A record that cannot be written is refused before any port is touched.
TEST(Station, ARecordThatCannotBeWrittenIsRefused)
{
    CStationRig rig({"device-version=1.6.0"});
    rig.Options().strLogPath = rig.Dir() + "/missing/record.jsonl";
    rig.Start();
    EXPECT_EQ(rig.StopWith(EStopSignal::Interrupt), kExitUsage);
    EXPECT_NE(rig.Err().find("cannot write the record"), std::string::npos) << rig.Err();
    EXPECT_TRUE(rig.Report(1).commands.empty()) << "no port was touched";
}

// With --all-ports a port that appears while the station runs (an adapter plugged in) is served
// like the ones that were there from the start.
TEST(Station, AllPortsServesAPortThatAppearsLater)
{
    CStationRig rig({"device-version=1.6.0", "device-version=1.6.1"});
    rig.Options().comPorts.clear();
    rig.Options().bAllPorts = true;
    rig.Start();
    ASSERT_TRUE(CStationRig::WaitUntil([&] { return rig.AllUnitsGone(); }))
        << rig.Out() << rig.Err();
    rig.AddSimulator(3, "device-version=1.5.0");
    ASSERT_TRUE(CStationRig::WaitUntil([&] { return rig.AllUnitsGone(); }))
        << rig.Out() << rig.Err();
    EXPECT_EQ(rig.StopWith(EStopSignal::Interrupt), kExitComplete) << rig.Out() << rig.Err();
    const auto entries = rig.Entries();
    ExpectEntries(entries.at("COM1"), {{0, "1.6.0", "1.6.2", true}}, "COM1");
    ExpectEntries(entries.at("COM2"), {{0, "1.6.1", "1.6.2", true}}, "COM2");
    ExpectEntries(entries.at("COM3"), {{0, "1.5.0", "1.6.2", true}}, "COM3");
    // Only the port that came later is announced as new.
    const std::string err = rig.Err();
    const std::size_t nFirst = err.find("New port");
    EXPECT_NE(nFirst, std::string::npos) << err;
    EXPECT_EQ(err.find("New port", nFirst + 1), std::string::npos) << err;
}

// The record's file may grow by only a few bytes more (a full disk, as the process sees it).
class CFileSizeLimit
{
public:
    explicit CFileSizeLimit(rlim_t nBytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // The write gets EFBIG instead of the signal that would end the test.
        m_pOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = nBytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~CFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_pOldHandler);
    }
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_pOldHandler)(int) = nullptr;
};

// A record that fails while the station runs: the unit whose entry it refused is written out on
// the error stream, no next unit begins, the station ends with a failure, and the record keeps
// its earlier entries whole, without a piece of the refused one.
TEST(Station, ARecordThatFailsStopsTheStationBeforeTheNextUnit)
{
    CStationRig rig({"device-version=1.6.0; device-version=1.5.0"});
    const std::string strEarlier(64 * 1024 - 1, 'x');
    {
        std::ofstream earlier(rig.Options().strLogPath);
        earlier << strEarlier << '\n';
    }
    int nExit = -1;
    {
        const CFileSizeLimit limit(static_cast<rlim_t>(strEarlier.size() + 1 + 10));
        rig.Start();
        nExit = rig.WaitForEnd();
    }
    EXPECT_EQ(nExit, kExitFailure) << rig.Out() << rig.Err();
    const std::string err = rig.Err();
    EXPECT_NE(err.find("the record cannot be written"), std::string::npos) << err;
    EXPECT_NE(err.find("this unit's entry: {"), std::string::npos) << err;
    EXPECT_NE(err.find("\"version_before\":\"1.6.0\""), std::string::npos) << err;
    std::ifstream in(rig.Options().strLogPath);
    const std::string record((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    EXPECT_EQ(record, strEarlier + "\n");
    const tsim::SReport report = rig.Report(1);
    ASSERT_FALSE(report.units.empty());
    EXPECT_EQ(report.units[0].verdicts.size(), 1u);
    for (std::size_t i = 1; i < report.units.size(); ++i)
    {
        EXPECT_EQ(report.units[i].verdicts.size(), 0u)
            << "unit " << i + 1 << " was loaded after the record failed";
    }
}

// A unit that already runs this version is recorded as current and left alone, unless the
// station reinstalls.
TEST(Station, AUnitThatIsCurrentIsLoadedOnlyWithReinstall)
{
    for (const bool bReinstall : {false, true})
    {
        CStationRig rig({"device-version=1.6.2"}, bReinstall);
        rig.Start();
        ASSERT_TRUE(CStationRig::WaitUntil([&] { return rig.AllUnitsGone(); }));
        EXPECT_EQ(rig.StopWith(EStopSignal::Interrupt), kExitComplete);
        const auto entries = rig.Entries();
        ASSERT_EQ(entries.at("COM1").size(), 1u);
        EXPECT_EQ(entries.at("COM1")[0]["result"], bReinstall ? kExitComplete : kExitSameFirmware);
        EXPECT_EQ(rig.Report(1).verdicts.size(), bReinstall ? 1u : 0u);
    }
}
} // namespace

namespace
{
// Which unit is which, when the next one comes while this one is still being asked: a unit whose
// receiver went during its image or verification is recorded as lost, one that another unit
// answered for as not confirmed, and the newcomer is a unit of its own, decided, loaded and
// recorded. A swap faster than the 3 s of silence is seen by the answers themselves.
TEST(Station, EveryUnitThatComesIsRecordedOnceEvenWhenTheNextComesEarly)
{
    struct SCase
    {
        const char* name;
        const char* units;
        std::vector<SExpected> expected;
        std::vector<std::size_t> imagesPerUnit;
    };
    const SCase cases[] = {
        {"the receiver pulled in the image, the next unit 4 s later",
         "drop-after=1500 removal=receiver; gap=4000",
         {{8, "1.6.1", "", false}, {0, "1.6.1", "1.6.2", true, "1234568"}},
         {1, 1}},
        {"the next unit answers a silent one's verification",
         "-; after-update=silent stay=8000; model=TOLVAN_N2KX; -",
         {{0, "1.6.1", "1.6.2", true},
          {9, "1.6.1", "", false},
          {6, "1.6.1", "", false},
          {0, "1.6.1", "1.6.2", true}},
         {1, 1, 0, 1}},
        // Each newcomer stays long enough for a try to find it (about 4.5 s from the first
        // question to its device).
        {"units swapped within 2 s while the station waits for their removal",
         "device-version=1.6.2 wait=3000 gap=2000; model=OTHER_N2K wait=8000 gap=2000; gap=2000; "
         "gap=2000",
         {{7, "1.6.2", "", true},
          {6, "1.6.1", "", false},
          {0, "1.6.1", "1.6.2", true},
          {0, "1.6.1", "1.6.2", true}},
         {0, 0, 1, 1}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CStationRig rig({c.units});
        rig.Start();
        ASSERT_TRUE(CStationRig::WaitUntil([&] { return rig.AllUnitsGone(); }))
            << rig.Out() << rig.Err();
        rig.StopWith(EStopSignal::Interrupt);
        const auto entries = rig.Entries();
        ASSERT_EQ(entries.count("COM1"), 1u) << rig.Out();
        ExpectEntries(entries.at("COM1"), c.expected, "COM1");
        const tsim::SReport report = rig.Report(1);
        ASSERT_EQ(report.units.size(), c.imagesPerUnit.size());
        for (std::size_t i = 0; i < report.units.size(); ++i)
        {
            EXPECT_EQ(report.units[i].verdicts.size(), c.imagesPerUnit[i]) << "unit " << i + 1;
        }
    }
}

// A unit cut off while it enters its loader, before a byte of its image: its firmware is
// incomplete, and the summary names it as half-written, as the entry says.
TEST(Station, AUnitCutOffInItsLoaderEntryIsHalfWritten)
{
    CStationRig rig({"drop-after=5 removal=port"});
    rig.Start();
    ASSERT_TRUE(CStationRig::WaitUntil([&] { return rig.AllUnitsGone(); }))
        << rig.Out() << rig.Err();
    rig.StopWith(EStopSignal::Interrupt);
    const auto entries = rig.Entries();
    ASSERT_EQ(entries.at("COM1").size(), 1u);
    const nlohmann::json& entry = entries.at("COM1")[0];
    EXPECT_EQ(entry["result"], 8);
    EXPECT_NE(entry["result_text"].get<std::string>().find("incomplete"), std::string::npos)
        << entry.dump();
    EXPECT_NE(rig.Err().find("Half-written: COM1 unit 1"), std::string::npos) << rig.Err();
}

// A record that fails while another port loads a unit drains the station; the first Ctrl-C
// after that still lets the unit under way finish (a person never cuts a unit short with one
// Ctrl-C), a second stops it at once. Either way the exit code says that the record failed.
TEST(Station, AfterARecordFailureTheFirstCtrlCIsStillTheGentleOne)
{
    const struct
    {
        const char* name;
        int nCtrlC;
    } cases[] = {{"one Ctrl-C", 1}, {"Ctrl-C twice", 2}};
    for (const auto& c : cases)
    {
        // COM1's unit is pulled early in its image, and its entry fails; COM2 loads meanwhile.
        CStationRig rig(
            {"device-version=1.6.0 drop-after=200 removal=port", "device-version=1.6.0"});
        // The limit holds for the station's output files too: they stay under the record's size.
        const std::string strEarlier(64 * 1024 - 1, 'x');
        std::ofstream(rig.Options().strLogPath) << strEarlier << '\n';
        int nExit = -1;
        {
            const CFileSizeLimit limit(static_cast<rlim_t>(strEarlier.size() + 1 + 10));
            rig.Start();
            ASSERT_TRUE(CStationRig::WaitUntil([&] {
                return rig.ErrSoFar().find("the record cannot be written") != std::string::npos;
            })) << c.name
                << rig.OutSoFar() << rig.ErrSoFar();
            const bool bUnderWay = rig.Report(2).verdicts.empty();
            for (int i = 0; i < c.nCtrlC; ++i)
            {
                rig.Runner().OnSignal(EStopSignal::Interrupt);
            }
            nExit = rig.WaitForEnd();
            if (!bUnderWay)
            {
                ADD_FAILURE() << c.name << ": COM2's image ended before the record failed";
            }
        }
        EXPECT_EQ(nExit, kExitFailure) << c.name << rig.Out() << rig.Err();
        const std::string err = rig.Err();
        const bool bHalf = err.find("Half-written: COM2 unit 1") != std::string::npos;
        const tsim::SReport report = rig.Report(2);
        const bool bWhole = !report.verdicts.empty() && report.verdicts[0].bOk;
        if (c.nCtrlC == 1)
        {
            EXPECT_FALSE(bHalf) << c.name << err;
            EXPECT_TRUE(bWhole) << c.name << ": COM2's unit was finished";
            EXPECT_NE(err.find("\"port\":\"COM2\""), std::string::npos) << err;
        }
        else
        {
            EXPECT_EQ(bHalf, !bWhole) << c.name << err;
        }
    }
}

// USB adapters in a folder laid out like /dev and /sys, for as long as it lives: all report the
// serial number A10K, as cheap ones do; adapter n sits in USB socket n.
class CAdapterTree
{
public:
    explicit CAdapterTree(const fs::path& root)
        : m_root(root)
    {
        fs::create_directories(m_root / "dev/serial/by-path");
        fs::create_directories(m_root / "sys/class/tty");
        unsetenv("TARVOLD_PORTS");
        SetPortRoots({(m_root / "dev").string(), (m_root / "sys").string()});
    }
    ~CAdapterTree() { SetPortRoots(SPortRoots()); }
    CAdapterTree(const CAdapterTree&) = delete;
    CAdapterTree& operator=(const CAdapterTree&) = delete;

    static std::string ByPath(int nSocket)
    {
        return "pci-0000:00:14.0-usb-0:" + std::to_string(nSocket) + ":1.0-port0";
    }
    fs::path Node(const std::string& strNode) const { return m_root / "dev" / strNode; }

    // Adapter nSocket appears as strNode, leading to the line strLine.
    void Plug(int nSocket, const std::string& strNode, const fs::path& line) const
    {
        const std::string strUsb = "1-" + std::to_string(nSocket);
        const fs::path usb = m_root / "sys/devices/pci0000:00/usb1" / strUsb;
        fs::create_directories(usb / (strUsb + ":1.0") / strNode);
        std::ofstream(usb / "idVendor") << "0403\n";
        std::ofstream(usb / "serial") << "A10K\n";
        fs::create_directories(m_root / "sys/class/tty" / strNode);
        fs::create_directory_symlink(usb / (strUsb + ":1.0") / strNode,
                                     m_root / "sys/class/tty" / strNode / "device");
        fs::create_symlink(line, Node(strNode));
        fs::create_symlink("../../" + strNode, m_root / "dev/serial/by-path" / ByPath(nSocket));
    }
    // Adapter nSocket, known as strNode, is pulled.
    void Pull(int nSocket, const std::string& strNode) const
    {
        fs::remove(Node(strNode));
        fs::remove(m_root / "dev/serial/by-path" / ByPath(nSocket));
        fs::remove_all(m_root / "sys/class/tty" / strNode);
        fs::remove_all(m_root / "sys/devices/pci0000:00/usb1" / ("1-" + std::to_string(nSocket)));
    }

private:
    fs::path m_root;
};

// Two cheap adapters with one serial number: each station port records the identity of the
// adapter it serves, told apart by the USB path.
TEST(Station, EachEntryNamesTheAdapterItsPortServes)
{
    CStationRig rig({"device-version=1.6.0", "device-version=1.6.1"});
    const fs::path root = fs::path(rig.Dir()) / "tree";
    const CAdapterTree tree(root);
    tree.Plug(1, "ttyUSB0", fs::path(rig.Dir()) / "COM1");
    tree.Plug(2, "ttyUSB1", fs::path(rig.Dir()) / "COM2");

    rig.Start();
    ASSERT_TRUE(CStationRig::WaitUntil([&] { return rig.AllUnitsGone(); }))
        << rig.Out() << rig.Err();
    EXPECT_EQ(rig.StopWith(EStopSignal::Interrupt), kExitComplete) << rig.Out() << rig.Err();
    const auto entries = rig.Entries();
    ExpectEntries(entries.at("COM1"), {{0, "1.6.0", "1.6.2", true}}, "COM1");
    ExpectEntries(entries.at("COM2"), {{0, "1.6.1", "1.6.2", true}}, "COM2");
    for (const int nCom : {1, 2})
    {
        const nlohmann::json& entry = entries.at("COM" + std::to_string(nCom))[0];
        EXPECT_EQ(entry["usb_path"], CAdapterTree::ByPath(nCom));
        EXPECT_EQ(entry["adapter_serial"], "A10K");
        EXPECT_EQ(entry["device"], tree.Node("ttyUSB" + std::to_string(nCom - 1)).string());
    }
}

// A port whose adapter was pulled is looked for under that adapter's identity only: another
// adapter that takes its node (and its place in the numbering) is never opened, and the port
// serves its own adapter again when it comes back under another node.
TEST(Station, APulledAdapterIsLookedForByItsIdentityOnly)
{
    CStationRig rig({"device-version=1.6.0"});
    const CAdapterTree tree(fs::path(rig.Dir()) / "tree");
    tree.Plug(1, "ttyUSB0", fs::path(rig.Dir()) / "COM1");
    // The newcomer's line: whatever the station sends it shows on this side.
    const int nOther = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(nOther, 0);
    ASSERT_EQ(grantpt(nOther), 0);
    ASSERT_EQ(unlockpt(nOther), 0);
    const std::string strOther = ptsname(nOther);

    rig.Start();
    ASSERT_TRUE(CStationRig::WaitUntil([&] { return rig.AllUnitsGone(); }))
        << rig.Out() << rig.Err();
    ASSERT_TRUE(CStationRig::WaitUntil([&] {
        return rig.Out().find("waiting") != std::string::npos;
    })) << rig.Out();

    tree.Pull(1, "ttyUSB0");
    tree.Plug(4, "ttyUSB0", strOther);
    ASSERT_TRUE(CStationRig::WaitUntil([&] {
        return rig.Out().find("the adapter (usb " + CAdapterTree::ByPath(1) +
                              ", serial A10K) went away") != std::string::npos;
    })) << rig.Out()
        << rig.Err();
    const std::size_t nAway = rig.Out().size();

    tree.Plug(1, "ttyUSB2", fs::path(rig.Dir()) / "COM1");
    ASSERT_TRUE(CStationRig::WaitUntil([&] {
        return rig.Out().find("COM1: waiting", nAway) != std::string::npos;
    })) << rig.Out();
    EXPECT_EQ(rig.StopWith(EStopSignal::Interrupt), kExitComplete) << rig.Out() << rig.Err();

    char buffer[64];
    EXPECT_LT(read(nOther, buffer, sizeof buffer), 0) << "the newcomer's line was written to";
    EXPECT_EQ(errno, EAGAIN);
    close(nOther);
    ExpectEntries(rig.Entries().at("COM1"), {{0, "1.6.0", "1.6.2", true}}, "COM1");
}
} // namespace
