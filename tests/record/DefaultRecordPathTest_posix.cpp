// Where a station without --log keeps its units: the user's data folder by the XDG rules, the
// folders made when missing, and a folder that cannot be made said with what to do.
#include "DefaultRecordPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

class DefaultRecord : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tarvold-default-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    fs::path m_dir;
};

TEST_F(DefaultRecord, TheUsersDataFolderByTheXdgRulesMadeWhenMissing)
{
    const struct
    {
        const char* name;
        std::string xdg; // "-": not set
        std::string home;
        fs::path expected;
    } cases[] = {
        {"XDG_DATA_HOME", (m_dir / "data").string(), (m_dir / "h1").string(),
         m_dir / "data" / "tarvold" / "records.db"},
        {"no XDG_DATA_HOME", "-", (m_dir / "h2").string(),
         m_dir / "h2" / ".local" / "share" / "tarvold" / "records.db"},
        // A relative XDG_DATA_HOME is to be passed over.
        {"a relative XDG_DATA_HOME", "data", (m_dir / "h3").string(),
         m_dir / "h3" / ".local" / "share" / "tarvold" / "records.db"},
    };
    for (const auto& c : cases)
    {
        if (c.xdg == "-")
        {
            ::unsetenv("XDG_DATA_HOME");
        }
        else
        {
            ::setenv("XDG_DATA_HOME", c.xdg.c_str(), 1);
        }
        ::setenv("HOME", c.home.c_str(), 1);
        std::string strError;
        EXPECT_EQ(DefaultRecordPath(strError), c.expected.string()) << c.name << ": " << strError;
        EXPECT_TRUE(fs::is_directory(c.expected.parent_path())) << c.name;
        EXPECT_FALSE(fs::exists(c.expected)) << c.name << ": the database is the record's to make";
    }
}

TEST_F(DefaultRecord, AFolderThatCannotBeMadeIsSaidWithWhatToDo)
{
    std::ofstream(m_dir / "file") << "not a folder";
    ::setenv("XDG_DATA_HOME", (m_dir / "file").c_str(), 1);
    std::string strError;
    EXPECT_EQ(DefaultRecordPath(strError), "");
    EXPECT_NE(strError.find((m_dir / "file" / "tarvold").string()), std::string::npos) << strError;
    EXPECT_NE(strError.find("give --log FILE"), std::string::npos) << strError;
}
} // namespace
