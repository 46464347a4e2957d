/*
 * Runs the built simulator as a child process and talks to it over its COM link as a PC would.
 * CProgram starts it and collects its exit code and output, WaitForLink tells when its port is
 * ready, and the report file is read once it has ended. The tests tell outcomes apart by exit
 * code: 0 for success, 1 for a COM link in use, 2 for usage errors, 3 for a bad image, 4 for no
 * image and 5 for a unit list cut short. Each test creates its scratch folder before its programs,
 * so the folder goes last.
 */
#include "HexImage.h"
#include "PtyClient.h"
#include "SimRig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

// A scratch folder of this test's own, removed with what is in it.
class CScratch
{
public:
    CScratch()
    {
        // mkdtemp replaces the six X characters in place, so the name must be a writable array and
        // not a literal.
        char name[] = "/tmp/tarvold-sim-test-XXXXXX";
        m_strPath = mkdtemp(name) != nullptr ? name : "";
    }
    ~CScratch()
    {
        // The path is empty when the folder could not be made, and then there is nothing to
        // remove.
        if (!m_strPath.empty())
        {
            std::system(("rm -rf '" + m_strPath + "'").c_str());
        }
    }
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

// Owns one child process, from fork in the constructor to its reaping in WaitExit or the
// destructor. Standard output and error go to the same file.
class CProgram
{
public:
    CProgram(const std::vector<std::string>& args, const std::string& strOutput)
        : m_strOutput(strOutput)
    {
        m_nPid = fork();
        if (m_nPid == 0)
        {
            // Truncates, so a file name used by several runs in turn holds the latest run's output
            // only.
            const int nFd = open(strOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(nFd, 1);
            dup2(nFd, 2);
            std::vector<char*> argv;
            std::string strProgram = TARVOLD_SIM_PROGRAM;
            argv.push_back(strProgram.data());
            // execv wants pointers to writable characters, hence the copies. argv points into
            // these strings, so they must not change or go away before the call.
            std::vector<std::string> copies = args;
            for (std::string& strArg : copies)
            {
                argv.push_back(strArg.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv failed. _exit leaves without running the exit handlers or
            // flushing the buffers inherited from the test process, which would otherwise print
            // its pending output twice.
            _exit(127);
        }
    }
    ~CProgram()
    {
        // A test that stops at a failed ASSERT leaves no simulator behind. Once WaitExit has
        // reaped the child this is skipped, since the system may have given its number to another
        // process.
        if (m_nPid > 0 && m_nExit == kRunning)
        {
            kill(m_nPid, SIGKILL);
            waitpid(m_nPid, nullptr, 0);
        }
    }

    // The exit code, or -1 when it has not ended within nTimeoutMs (a bound against hangs).
    int WaitExit(int nTimeoutMs)
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
        while (m_nExit == kRunning && std::chrono::steady_clock::now() < deadline)
        {
            int nStatus = 0;
            // With WNOHANG, waitpid returns 0 while the child still runs, so the loop can watch
            // the deadline.
            if (waitpid(m_nPid, &nStatus, WNOHANG) == m_nPid)
            {
                // Death by a signal becomes 128 plus its number, as in a shell: SIGTERM without a
                // handler would show as 143, not as 0.
                m_nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A timeout is not stored, so a later call may wait again. A stored code is returned at
        // once.
        return m_nExit == kRunning ? -1 : m_nExit;
    }

    // To be called before WaitExit has seen the end, while the process number still belongs to the
    // child.
    void Signal(int nSignal) { kill(m_nPid, nSignal); }

    // Reads the file afresh on each call, so it also works while the program is still running.
    std::string Output() const
    {
        std::ifstream file(m_strOutput);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    // Outside the exit codes, the 128-plus-signal values and the -1 for a timeout, so it can't be
    // taken for a result.
    static constexpr int kRunning = -1000;
    pid_t m_nPid = -1;
    int m_nExit = kRunning;
    std::string m_strOutput;
};

// Waits for the program's COM link and returns the terminal it points to.
std::string WaitForLink(const std::string& strLink)
{
    // 250 tries with 20 ms between them make about 5 seconds; after that the empty string reports
    // the failure.
    for (int i = 0; i < 250; ++i)
    {
        char target[256];
        const ssize_t n = readlink(strLink.c_str(), target, sizeof target - 1);
        if (n > 0)
        {
            // readlink does not add a terminating zero, so the length has to come from its return
            // value.
            return std::string(target, std::size_t(n));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
}

bool Exists(const std::string& strPath)
{
    struct stat info
    {
    };
    // lstat looks at the link itself. stat would follow it and report a leftover link as absent
    // once its terminal is gone.
    return lstat(strPath.c_str(), &info) == 0;
}

// A file that can't be opened gives empty text, which the JSON checks then reject as invalid.
std::string ReadFile(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(Program, HelpAndUsageErrors)
{
    CScratch scratch;
    struct SCase
    {
        std::vector<std::string> args;
        int nExit;
        const char* pText;
    };
    const std::vector<SCase> cases = {
        {{"--help"}, 0, "--ports DIR"},
        {{"--version"}, 0, "(simulated receiver and device for "},
        {{"--bogus"}, 2, "unknown option"},
        {{"--rate", "1"}, 2, "--rate"},
        {{"--ports", scratch.Path()}, 2, "--com"},
    };
    for (const SCase& c : cases)
    {
        CProgram program(c.args, scratch.Path() + "/out.txt");
        EXPECT_EQ(program.WaitExit(10000), c.nExit) << c.args[0];
        EXPECT_NE(program.Output().find(c.pText), std::string::npos) << program.Output();
    }
}

// One update through the program, as a script would run it: with --once the exit code tells
// the loader's verdict, and the COM link is gone afterwards.
TEST(Program, OnceEndsAfterOneUpdateWithTheVerdictAsExitCode)
{
    const std::string strGood = MakeHexImage(20);
    std::string strBad = strGood;
    // Counting from the CR, the colon is at 2, the length at 3, the address at 5, the type at 9
    // and the data at 11. Offset 12 is thus the second digit of the first data byte. The record's
    // checksum stays as it was and no longer fits.
    strBad[strBad.find("\r\n:10") + 12] ^= 1; // a data digit of the first data record
    struct SCase
    {
        const char* pName;
        std::string strImage;
        int nExit;
        bool bOk;
        const char* pChecked; // in what the scripts' checker says about the report
    };
    // A failed check shows the bytes the device got, read back from the report's hex.
    for (const SCase& c :
         {SCase{"good image", strGood, 0, true, "OK: the device received the whole image"},
          SCase{"bad image", strBad, 3, false, "first: $JAPPTRANSFER\\r\\n:02000004"}})
    {
        CScratch scratch;
        const std::string strPorts = scratch.Path() + "/ports";
        const std::string strReport = scratch.Path() + "/report.json";
        CProgram program({"--ports", strPorts, "--com", "5", "--once", "--report", strReport},
                         scratch.Path() + "/out.txt");
        const std::string strSlave = WaitForLink(strPorts + "/COM5");
        ASSERT_FALSE(strSlave.empty()) << program.Output();
        {
            CPtyClient client;
            ASSERT_TRUE(client.Open(strPorts + "/COM5", 57600));
            ASSERT_TRUE(client.Write("\r\n$JOFF\r\n\r\n$JI\r\n"));
            // Waits for an answer before the image is sent, so a dead port shows up here and not
            // as a missing verdict later.
            EXPECT_NE(client.ReadUntil("$>JI", 5000).find("$>JI"), std::string::npos);
            ASSERT_TRUE(
                client.Write("$JCONN,C\r\n$JAPPTRANSFER\r\n" + c.strImage + "\r\n$JCONN,X\r\n"));
            // Leaves the terminal open a moment after the last write, before the end of the block
            // takes the client away.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        EXPECT_EQ(program.WaitExit(15000), c.nExit) << c.pName << "\n" << program.Output();
        EXPECT_FALSE(Exists(strPorts + "/COM5")) << c.pName;
        // The last argument turns exceptions off: invalid text gives a discarded value, which the
        // next line can report as an ordinary failure.
        const nlohmann::json report = nlohmann::json::parse(ReadFile(strReport), nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << c.pName;
        EXPECT_EQ(report["verdict"]["ok"], c.bOk) << c.pName;
        EXPECT_NE(program.Output().find("loader verdict"), std::string::npos) << c.pName;

        // The scripts' checker reads the same report: it passes the good image only.
        const std::string strImageFile = scratch.Path() + "/image.hex";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the checker opens it. The good image is the reference in both cases.
        std::ofstream(strImageFile, std::ios::binary) << strGood;
        const std::string strCheck = scratch.Path() + "/check.txt";
        // system returns a wait status, not the exit code, hence the macros below. The checker has
        // codes of its own: it answers a bad image with 1, where the simulator answers with 3.
        const int nStatus = std::system(("python3 '" TARVOLD_CHECK_UPDATE "' '" + strReport +
                                         "' '" + strImageFile + "' >'" + strCheck + "' 2>&1")
                                            .c_str());
        ASSERT_TRUE(WIFEXITED(nStatus)) << c.pName;
        EXPECT_EQ(WEXITSTATUS(nStatus), c.bOk ? 0 : 1) << c.pName << "\n" << ReadFile(strCheck);
        EXPECT_NE(ReadFile(strCheck).find(c.pChecked), std::string::npos) << c.pName << "\n"
                                                                          << ReadFile(strCheck);
    }
}

TEST(Program, OnceWithoutAnImageEndsWhenThePcLetsGo)
{
    CScratch scratch;
    const std::string strPorts = scratch.Path() + "/ports";
    CProgram program({"--ports", strPorts, "--com", "2", "--once"}, scratch.Path() + "/out.txt");
    // The simulator must be up before the client opens the port, and the link is the sign of that.
    ASSERT_FALSE(WaitForLink(strPorts + "/COM2").empty()) << program.Output();
    {
        CPtyClient client;
        ASSERT_TRUE(client.Open(strPorts + "/COM2", 57600));
        ASSERT_TRUE(client.Write("\r\n$JI\r\n"));
        client.ReadUntil("$>JI", 5000);
    }
    // A query was answered but no image was sent. That has its own code, so a script can tell it
    // from a failed update.
    EXPECT_EQ(program.WaitExit(15000), 4) << program.Output();
}

TEST(Program, SignalStopsItAndRemovesTheLink)
{
    CScratch scratch;
    const std::string strPorts = scratch.Path() + "/ports";
    // Gives the ports folder by environment instead of by --ports. The child gets its copy of the
    // environment at the fork in the constructor, so the variable can be removed right afterwards
    // and later tests don't see it.
    setenv("TARVOLD_PORTS", strPorts.c_str(), 1);
    CProgram program({"--com", "9", "--report", scratch.Path() + "/r.json"},
                     scratch.Path() + "/out.txt");
    unsetenv("TARVOLD_PORTS");
    ASSERT_FALSE(WaitForLink(strPorts + "/COM9").empty()) << program.Output();
    program.Signal(SIGTERM);
    // SIGTERM is a normal way to stop, so the code is 0. The report must still be complete JSON.
    EXPECT_EQ(program.WaitExit(10000), 0) << program.Output();
    EXPECT_FALSE(Exists(strPorts + "/COM9"));
    EXPECT_TRUE(nlohmann::json::accept(ReadFile(scratch.Path() + "/r.json")));
}

TEST(Program, TwoSimulatorsRunSideBySideAndALiveLinkIsNotTaken)
{
    CScratch scratch;
    const std::string strPorts = scratch.Path() + "/ports";
    CProgram first({"--ports", strPorts, "--com", "1"}, scratch.Path() + "/one.txt");
    CProgram second({"--ports", strPorts, "--com", "2", "--rate", "9600"},
                    scratch.Path() + "/two.txt");
    // Both links must stand before the third program starts. Otherwise it could win the race for
    // COM1 and the first one would be turned away.
    const std::string strOne = WaitForLink(strPorts + "/COM1");
    const std::string strTwo = WaitForLink(strPorts + "/COM2");
    ASSERT_FALSE(strOne.empty());
    ASSERT_FALSE(strTwo.empty());
    EXPECT_NE(strOne, strTwo);
    CProgram third({"--ports", strPorts, "--com", "1"}, scratch.Path() + "/three.txt");
    EXPECT_EQ(third.WaitExit(10000), 1);
    EXPECT_NE(third.Output().find("already points to"), std::string::npos) << third.Output();
    // The refused program must leave the link pointing to the first one's terminal.
    EXPECT_EQ(WaitForLink(strPorts + "/COM1"), strOne);

    CPtyClient client;
    // Opened at 9600 to match the --rate given to the second simulator.
    ASSERT_TRUE(client.Open(strPorts + "/COM2", 9600));
    ASSERT_TRUE(client.Write("\r\n$JI\r\n"));
    EXPECT_NE(client.ReadUntil("$>JI", 5000).find("$>JI"), std::string::npos);
    first.Signal(SIGINT);
    second.Signal(SIGINT);
    EXPECT_EQ(first.WaitExit(10000), 0);
    EXPECT_EQ(second.WaitExit(10000), 0);
}

// A station in miniature on one port: it looks for a unit with relayed version queries, loads a
// unit of this product that does not run this image yet, and takes a unit as gone after 500 ms
// without an answer. Returns the first version answer of each unit it saw.
std::vector<std::string> PlayStation(const std::string& strPort, const std::string& strImage)
{
    CPtyClient client;
    if (!client.Open(strPort, 57600) || !client.Write("\r\n$JOFF\r\n"))
    {
        // Runs on a thread of its own, so a failure is returned as if it were a unit seen. The
        // caller's comparison then prints it.
        return {"cannot open " + strPort};
    }
    std::vector<std::string> seen;
    bool bUnitOn = false;
    auto lastAnswer = std::chrono::steady_clock::now();
    const auto deadline = lastAnswer + std::chrono::seconds(30);
    // The usual end is a failed write, once the simulator has closed its terminal. The 30 seconds
    // only bound a hang.
    while (std::chrono::steady_clock::now() < deadline &&
           client.Write("\r\n$JRELAY,PORTC,$JVERSION\r\n"))
    {
        std::string strAnswer;
        for (const std::string& strBody : GoodSentences(client.ReadFor(150)))
        {
            // Keeps the last version answer among the sentences of this 150 ms window and ignores
            // the others.
            strAnswer = strBody.compare(0, 10, ">JVERSION,") == 0 ? strBody : strAnswer;
        }
        const auto now = std::chrono::steady_clock::now();
        if (strAnswer.empty())
        {
            // One silent window does not mean the unit has gone. With windows of 150 ms, about the
            // fourth silent one in a row passes the 500 ms limit. The next answer then counts as a
            // new unit.
            bUnitOn = bUnitOn && now - lastAnswer < std::chrono::milliseconds(500);
            continue;
        }
        lastAnswer = now;
        // Only a unit's first answer is recorded, and an image is sent to it at most once.
        if (!bUnitOn)
        {
            bUnitOn = true;
            seen.push_back(strAnswer);
            // The 22 characters cover the model and the first digit of the version. Units at 1.6.0
            // and 1.6.1 get the image, while OTHER_N2K fails the prefix.
            if (strAnswer.compare(0, 22, ">JVERSION,TOLVAN_N2K,1") == 0 &&
                strAnswer.find(",1.6.2,") == std::string::npos)
            {
                client.Write("$JCONN,C\r\n$JAPPTRANSFER\r\n" + strImage + "\r\n$JCONN,X\r\n");
            }
        }
    }
    return seen;
}

// Three simulators in one ports folder, one COM number each, each with its own unit list, as a
// production station's test runs them: each ends when its last unit has gone, and each report
// tells its own port's units.
TEST(Program, SeveralSimulatorsShareAPortsFolderEachPlayingItsUnitList)
{
    CScratch scratch;
    const std::string strPorts = scratch.Path() + "/ports";
    const std::string strImage = MakeHexImage(20);
    const std::vector<int> coms = {3, 4, 5};
    // Held by pointer because a CProgram must not be copied: when the vector grew, destroying the
    // old copy would kill its child.
    std::vector<std::unique_ptr<CProgram>> programs;
    for (const int nCom : coms)
    {
        const std::string strCom = std::to_string(nCom);
        // Three units, separated by semicolons. The first is loaded and leaves 300 ms after its
        // verdict, the second is never loaded and leaves after its 700 ms wait, and the third is
        // pulled in mid-image. The gap of 1500 ms is well above the station's 500 ms limit, so a
        // change of unit is noticed.
        programs.push_back(std::make_unique<CProgram>(
            std::vector<std::string>{"--ports", strPorts, "--com", strCom, "--units",
                                     "device-version=1.6.0; model=OTHER_N2K; drop-after=300",
                                     "--stay", "300", "--wait", "700", "--gap", "1500", "--once",
                                     "--report", scratch.Path() + "/report" + strCom + ".json"},
            scratch.Path() + "/out" + strCom + ".txt"));
    }
    // Declared after the programs, so on an early return these go first. The destructor of a
    // future from std::async waits for its thread.
    std::vector<std::future<std::vector<std::string>>> stations;
    for (const int nCom : coms)
    {
        const std::string strLink = strPorts + "/COM" + std::to_string(nCom);
        ASSERT_FALSE(WaitForLink(strLink).empty());
        // async copies its arguments, so the thread does not depend on strLink, which ends with
        // this round of the loop.
        stations.push_back(std::async(std::launch::async, PlayStation, strLink, strImage));
    }
    std::vector<std::string> terminals;
    for (std::size_t i = 0; i < coms.size(); ++i)
    {
        CProgram& program = *programs[i];
        const std::string strCom = "COM" + std::to_string(coms[i]);
        // The code is 0 although the third unit's verdict is bad: with a unit list it says that
        // the list was played to its end.
        EXPECT_EQ(program.WaitExit(30000), 0) << program.Output();
        EXPECT_EQ(stations[i].get(),
                  (std::vector<std::string>{">JVERSION,TOLVAN_N2K,1.6.0,SN100200,BL2.1",
                                            ">JVERSION,OTHER_N2K,1.6.1,SN100200,BL2.1",
                                            ">JVERSION,TOLVAN_N2K,1.6.1,SN100200,BL2.1"}))
            << strCom;
        EXPECT_NE(program.Output().find("] " + strCom + " fixture: unit 3 of 3 arrives"),
                  std::string::npos)
            << program.Output();

        const nlohmann::json report = nlohmann::json::parse(
            ReadFile(scratch.Path() + "/report" + std::to_string(coms[i]) + ".json"), nullptr,
            false);
        ASSERT_FALSE(report.is_discarded()) << strCom;
        EXPECT_EQ(report["port"]["com"], coms[i]);
        EXPECT_EQ(report["port"]["link"], strPorts + "/" + strCom);
        terminals.push_back(report["port"]["terminal"].get<std::string>());
        const nlohmann::json& units = report["units"];
        ASSERT_EQ(units.size(), 3u) << strCom;
        EXPECT_EQ(units[0]["verdict"]["ok"], true) << strCom;
        EXPECT_EQ(units[0]["removed_because"], "its stay after the verdict is over") << strCom;
        // Null, not false: no image ever began for this unit, so there is nothing to judge.
        EXPECT_TRUE(units[1]["verdict"].is_null()) << strCom;
        EXPECT_EQ(units[1]["removed_because"], "not loaded within its wait") << strCom;
        EXPECT_EQ(units[2]["verdict"]["ok"], false) << strCom;
        EXPECT_EQ(units[2]["verdict"]["ending"], "truncated") << strCom;
        EXPECT_EQ(units[2]["removed_because"], "pulled after 300 pass-through bytes") << strCom;
        EXPECT_FALSE(Exists(strPorts + "/" + strCom));
        // The lock file kept beside the link must go too, not just the link.
        EXPECT_FALSE(Exists(strPorts + "/." + strCom + ".lock"));
    }
    std::sort(terminals.begin(), terminals.end());
    // unique compares neighbours only, hence the sort. It returns the end when no two simulators
    // shared a terminal.
    EXPECT_EQ(std::unique(terminals.begin(), terminals.end()), terminals.end());
}

TEST(Program, OnceWithAUnitListStoppedBeforeItsEndSaysSo)
{
    CScratch scratch;
    const std::string strPorts = scratch.Path() + "/ports";
    const std::string strReport = scratch.Path() + "/r.json";
    CProgram program(
        {"--ports", strPorts, "--com", "6", "--units", "-; -", "--once", "--report", strReport},
        scratch.Path() + "/out.txt");
    ASSERT_FALSE(WaitForLink(strPorts + "/COM6").empty()) << program.Output();
    program.Signal(SIGTERM);
    // The same signal gives 0 in a run without --once. Here the list was not finished, and the
    // code says so.
    EXPECT_EQ(program.WaitExit(10000), 5) << program.Output();
    const nlohmann::json report = nlohmann::json::parse(ReadFile(strReport), nullptr, false);
    ASSERT_FALSE(report.is_discarded());
    EXPECT_TRUE(report["units"][0]["arrived_ms"].is_number()); // at start, in real time
    EXPECT_TRUE(report["units"][0]["removed_ms"].is_null());
    EXPECT_TRUE(report["units"][1]["arrived_ms"].is_null());
    // The output counts units from 1, the report's array from 0: unit 2 is entry 1 above.
    EXPECT_NE(program.Output().find("unit 2: TOLVAN_N2K 1.6.1: never came"), std::string::npos)
        << program.Output();
}

} // namespace
