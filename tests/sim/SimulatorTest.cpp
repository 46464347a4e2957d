#include "PortsLink.h"
#include "SimRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

TEST(Step, ReadsExactlyTheBytesItIsToldOf)
{
    tsim::SSimOptions options;
    std::string strError;
    auto pSim = tsim::CSimulator::Create(options, tsim::EClockMode::Manual, strError);
    ASSERT_TRUE(pSim) << strError;
    CPtyClient client;
    ASSERT_TRUE(client.Open(pSim->SlavePath(), 57600));
    ASSERT_TRUE(client.Write("\r\n$JI\r\n\r\n$JI\r\n"));
    ASSERT_TRUE(pSim->Step(0, 7));
    EXPECT_EQ(pSim->GetFromPcTotal(), 7u);
    EXPECT_EQ(pSim->GetReport().receiver.nJiUnderstood, 1u);
    ASSERT_TRUE(pSim->Step(250, 14));
    EXPECT_EQ(pSim->GetFromPcTotal(), 14u);
    EXPECT_EQ(pSim->GetReport().receiver.nJiUnderstood, 2u);
    EXPECT_EQ(pSim->GetNowMs(), 250u);
    // Output of both steps, nothing else: two replies, no periodic output before 1000 ms.
    EXPECT_EQ(GoodSentences(client.ReadCount(std::size_t(pSim->GetToPcTotal()), 5000)).size(), 2u);
}

TEST(Step, FailsWhenTheBytesNeverComeAndAfterTheLineIsDropped)
{
    tsim::SSimOptions options;
    std::string strError;
    auto pSim = tsim::CSimulator::Create(options, tsim::EClockMode::Manual, strError);
    ASSERT_TRUE(pSim) << strError;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pSim->Step(100, 5));
    // Waited its few seconds, and no longer than a hang guard allows.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(pSim->GetNowMs(), 0u);
    EXPECT_TRUE(pSim->Step(100, 0));
    pSim->DropLine();
    EXPECT_FALSE(pSim->Step(100, 0));
    EXPECT_TRUE(pSim->GetReport().receiver.bLineDropped);
}

TEST(Create, RefusesImpossibleOptions)
{
    struct SCase
    {
        const char* pName;
        void (*fnChange)(tsim::SSimOptions&);
    };
    const SCase cases[] = {
        {"port", [](tsim::SSimOptions& o) { o.cPcPort = 'E'; }},
        {"rate", [](tsim::SSimOptions& o) { o.nPcRate = 12345; }},
        {"corrupt", [](tsim::SSimOptions& o) { o.dCorrupt = 1.5; }},
        {"answer-after", [](tsim::SSimOptions& o) { o.nAnswerAfter = 0; }},
        {"model", [](tsim::SSimOptions& o) { o.strModel = "N2K\x01"; }},
        {"new version", [](tsim::SSimOptions& o) { o.strNewVersion = "1.7\xB0"; }},
        {"stall without its length", [](tsim::SSimOptions& o) { o.nStallAfter = 5; }},
        {"stall length alone", [](tsim::SSimOptions& o) { o.nStallForMs = 5; }},
    };
    for (const SCase& c : cases)
    {
        tsim::SSimOptions options;
        c.fnChange(options);
        std::string strError;
        EXPECT_FALSE(tsim::CSimulator::Create(options, tsim::EClockMode::Manual, strError))
            << c.pName;
        EXPECT_FALSE(strError.empty()) << c.pName;
    }
}

class CFolder
{
public:
    CFolder()
    {
        char name[] = "/tmp/tarvold-sim-link-XXXXXX";
        m_strPath = mkdtemp(name) != nullptr ? name : "";
    }
    ~CFolder() { std::system(("rm -rf '" + m_strPath + "'").c_str()); }
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

std::string LinkTarget(const std::string& strPath)
{
    char target[256];
    const ssize_t n = readlink(strPath.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, std::size_t(n)) : "";
}

TEST(PortsLink, MakesReplacesOnlyStaleLinksAndCleansUpAfterItself)
{
    CFolder folder;
    const std::string strDir = folder.Path() + "/deep/ports";
    std::string strError;
    {
        tsim::CPortsLink link;
        ASSERT_TRUE(link.Create(strDir, 3, "/dev/null", strError)) << strError;
        EXPECT_EQ(LinkTarget(strDir + "/COM3"), "/dev/null");
        // A live link is someone else's.
        tsim::CPortsLink other;
        EXPECT_FALSE(other.Create(strDir, 3, "/dev/zero", strError));
        EXPECT_NE(strError.find("already points to /dev/null"), std::string::npos) << strError;
    }
    struct stat info
    {
    };
    EXPECT_NE(lstat((strDir + "/COM3").c_str(), &info), 0) << "removed on destruction";

    // A link left by a simulator that died is replaced.
    ASSERT_EQ(symlink("/dev/pts/no-such-terminal", (strDir + "/COM4").c_str()), 0);
    {
        tsim::CPortsLink link;
        EXPECT_TRUE(link.Create(strDir, 4, "/dev/null", strError)) << strError;
        EXPECT_EQ(LinkTarget(strDir + "/COM4"), "/dev/null");
    }
    // A link that someone else has pointed elsewhere meanwhile is left alone.
    {
        tsim::CPortsLink link;
        ASSERT_TRUE(link.Create(strDir, 5, "/dev/null", strError)) << strError;
        unlink((strDir + "/COM5").c_str());
        ASSERT_EQ(symlink("/dev/zero", (strDir + "/COM5").c_str()), 0);
    }
    EXPECT_EQ(LinkTarget(strDir + "/COM5"), "/dev/zero");

    // Not a link at all, or no number.
    std::ofstream(strDir + "/COM6") << "file";
    tsim::CPortsLink link;
    EXPECT_FALSE(link.Create(strDir, 6, "/dev/null", strError));
    EXPECT_NE(strError.find("not a link"), std::string::npos) << strError;
    EXPECT_FALSE(link.Create(strDir, 0, "/dev/null", strError));
}

// A simulator that died left COM8 pointing to its terminal, whose number a terminal of another
// simulator has since taken: the link looks live, but the lock it noted is free, so it is stale.
// A link that no simulator noted as its own is someone else's and stays.
TEST(PortsLink, ALinkLeftByADeadSimulatorIsStaleEvenWhenItsTargetLivesAgain)
{
    CFolder folder;
    const std::string strDir = folder.Path();
    std::string strError;
    ASSERT_EQ(symlink("/dev/null", (strDir + "/COM8").c_str()), 0);
    std::ofstream(strDir + "/.COM8.lock") << "999999 /dev/null\n";
    {
        tsim::CPortsLink link;
        ASSERT_TRUE(link.Create(strDir, 8, "/dev/zero", strError)) << strError;
        EXPECT_EQ(LinkTarget(strDir + "/COM8"), "/dev/zero");
        // Claimed for as long as it lives: the note names this process and the target.
        std::ifstream lock(strDir + "/.COM8.lock");
        std::string strPid;
        std::string strTarget;
        lock >> strPid >> strTarget;
        EXPECT_EQ(strPid, std::to_string(getpid()));
        EXPECT_EQ(strTarget, "/dev/zero");

        // The link goes while the port is away; the claim stays.
        link.Withdraw();
        struct stat info
        {
        };
        EXPECT_NE(lstat((strDir + "/COM8").c_str(), &info), 0);
        tsim::CPortsLink other;
        EXPECT_FALSE(other.Create(strDir, 8, "/dev/null", strError));
        EXPECT_NE(strError.find("is claimed for another simulator (pid " + strPid + ")"),
                  std::string::npos)
            << strError;
        ASSERT_TRUE(link.Point("/dev/null", strError)) << strError;
        EXPECT_EQ(LinkTarget(strDir + "/COM8"), "/dev/null");
    }
    struct stat info
    {
    };
    EXPECT_NE(lstat((strDir + "/COM8").c_str(), &info), 0);
    EXPECT_NE(lstat((strDir + "/.COM8.lock").c_str(), &info), 0) << "the claim is given up";

    // Someone's own link to a live node, with no simulator's note.
    ASSERT_EQ(symlink("/dev/null", (strDir + "/COM9").c_str()), 0);
    tsim::CPortsLink link;
    EXPECT_FALSE(link.Create(strDir, 9, "/dev/zero", strError));
    EXPECT_NE(strError.find("a link no simulator made"), std::string::npos) << strError;
    EXPECT_EQ(LinkTarget(strDir + "/COM9"), "/dev/null");
}

} // namespace
