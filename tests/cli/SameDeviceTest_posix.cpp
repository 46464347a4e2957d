// A station refuses one device given twice under two names, whatever the spelling: a COM number
// and a link to its node, or two links to one node.
#include "CliOptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// A pseudo-terminal's line, open for as long as the object lives.
class CLine
{
public:
    CLine()
        : m_nMaster(::posix_openpt(O_RDWR | O_NOCTTY))
    {
        if (m_nMaster >= 0 && ::grantpt(m_nMaster) == 0 && ::unlockpt(m_nMaster) == 0)
        {
            m_strSlave = ::ptsname(m_nMaster);
        }
    }
    ~CLine()
    {
        if (m_nMaster >= 0)
        {
            ::close(m_nMaster);
        }
    }
    CLine(const CLine&) = delete;
    CLine& operator=(const CLine&) = delete;
    const std::string& Slave() const { return m_strSlave; }

private:
    int m_nMaster;
    std::string m_strSlave;
};

class SameDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_first.Slave().empty());
        ASSERT_FALSE(m_second.Slave().empty());
        char szTemplate[] = "/tmp/tarvold-samedev-XXXXXX";
        ASSERT_NE(::mkdtemp(szTemplate), nullptr);
        m_dir = szTemplate;
        std::filesystem::create_directory(m_dir / "ports");
        std::filesystem::create_symlink(m_first.Slave(), m_dir / "ports" / "COM1");
        std::filesystem::create_symlink(m_second.Slave(), m_dir / "ports" / "COM2");
        std::filesystem::create_symlink(m_first.Slave(), m_dir / "first");
        ::setenv("TARVOLD_PORTS", (m_dir / "ports").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("TARVOLD_PORTS");
        std::error_code error;
        std::filesystem::remove_all(m_dir, error);
    }

    static ECliParse Parse(std::vector<std::string> args, std::string& strText)
    {
        args.insert(args.begin(), {"tarvold-cli", "--station"});
        args.insert(args.end(), {"--log", "r.csv"});
        std::vector<const char*> argv;
        for (const std::string& arg : args)
        {
            argv.push_back(arg.c_str());
        }
        SCliOptions options;
        return ParseCliOptions(static_cast<int>(argv.size()), argv.data(), options, strText);
    }

    std::string In(const char* pszName) const { return (m_dir / pszName).string(); }

    CLine m_first;
    CLine m_second;
    std::filesystem::path m_dir;
};

TEST_F(SameDevice, TwoNamesOfOneDeviceAreAUsageError)
{
    struct
    {
        std::vector<std::string> args;
        std::string mustSay;
    } const cases[] = {
        {{"-com", "1", "--port", In("ports/COM1")},
         "COM1 and --port " + In("ports/COM1") + " are the same device"},
        {{"-com", "1", "--port", m_first.Slave()}, "COM1 and --port " + m_first.Slave()},
        {{"--port", m_first.Slave(), "--port", In("first")}, "are the same device"},
        {{"-com", "2", "--port", In("first"), "-com", "1"}, "COM1 and --port " + In("first")},
    };
    for (const auto& c : cases)
    {
        std::string strText;
        EXPECT_EQ(Parse(c.args, strText), ECliParse::UsageError) << c.mustSay;
        EXPECT_NE(strText.find(c.mustSay), std::string::npos) << strText;
    }
}

TEST_F(SameDevice, DistinctDevicesAndPortsNotThereRun)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-com", "1", "--port", m_second.Slave()},
          std::vector<std::string>{"-com", "1", "-com", "2"},
          // Neither leads anywhere yet: the station looks for them as it runs.
          std::vector<std::string>{"-com", "5", "--port", In("missing")}})
    {
        std::string strText;
        EXPECT_EQ(Parse(args, strText), ECliParse::Run) << strText;
    }
}
} // namespace
