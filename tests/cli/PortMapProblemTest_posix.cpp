// --list-ports says why it lists nothing when the port map folder of TARVOLD_PORTS is not there.
#include "CliPlatform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
// The variable is process-wide, so the test saves it, sets it for each row and puts it back at the
// end.
TEST(PortMapProblem, NamesAFolderThatIsNotThere)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("tarvold-portmap-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    // The temporary stream is closed at the end of this statement, so the file exists before the
    // rows are tried.
    std::ofstream(dir / "file") << "x";
    struct
    {
        std::string value;   // "" unset
        const char* mustSay; // "" nothing to say
    } const cases[] = {
        {"", ""},
        {dir.string(), ""},
        {(dir / "missing").string(), "which does not exist"},
        {(dir / "file").string(), "which is not a folder"},
    };
    const char* pszBefore = std::getenv("TARVOLD_PORTS");
    // Copied, because the pointer from getenv may become invalid once setenv or unsetenv changes
    // the variable.
    const std::string strBefore = pszBefore != nullptr ? pszBefore : "";
    for (const auto& c : cases)
    {
        if (c.value.empty())
        {
            // An empty value in the table means the variable is absent, not set to an empty text.
            unsetenv("TARVOLD_PORTS");
        }
        else
        {
            setenv("TARVOLD_PORTS", c.value.c_str(), 1);
        }
        const std::string text = DescribePortMapProblem();
        if (c.mustSay[0] == '\0')
        {
            EXPECT_EQ(text, "") << c.value;
            continue;
        }
        // The message must hold the path exactly as it was set, followed by the reason.
        EXPECT_NE(
            text.find("TARVOLD_PORTS names the port map folder " + c.value + ", " + c.mustSay),
            std::string::npos)
            << text;
        EXPECT_NE(text.find("Unset TARVOLD_PORTS"), std::string::npos) << text;
    }
    // A variable that was unset before is unset again, so later tests see the environment they
    // started with.
    if (pszBefore != nullptr)
    {
        setenv("TARVOLD_PORTS", strBefore.c_str(), 1);
    }
    else
    {
        unsetenv("TARVOLD_PORTS");
    }
    std::filesystem::remove_all(dir);
}
} // namespace
