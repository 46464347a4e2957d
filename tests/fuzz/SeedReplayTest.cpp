// Replays the checked-in seed corpus through the fuzz entry points, so that every build catches a
// crash or a broken invariant on a seed, not only the fuzzing build.
#include "FuzzTargets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace
{

struct STarget
{
    const char* name; // folder under corpus/
    int (*entry)(const std::uint8_t*, std::size_t);
};

// Names the case by its target in test listings.
void PrintTo(const STarget& target, std::ostream* pOut)
{
    *pOut << target.name;
}

class SeedReplay : public testing::TestWithParam<STarget>
{
};

TEST_P(SeedReplay, EverySeedPassesItsTarget)
{
    const std::filesystem::path folder =
        std::filesystem::path(TARVOLD_FUZZ_CORPUS) / GetParam().name;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;

    int nSeeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        if (!entry.is_regular_file())
        {
            continue;
        }
        std::ifstream file(entry.path(), std::ios::binary);
        ASSERT_TRUE(file) << entry.path();
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                      std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(
            GetParam().entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
        ++nSeeds;
    }
    EXPECT_GT(nSeeds, 0) << "no seeds in " << folder;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, SeedReplay,
                         testing::Values(STarget{"fuzz_dispatcher", &FuzzDispatcher},
                                         STarget{"fuzz_command_processor", &FuzzCommandProcessor},
                                         STarget{"fuzz_command_line", &FuzzCommandLine},
                                         STarget{"fuzz_record_reader", &FuzzRecordReader}),
                         [](const testing::TestParamInfo<STarget>& testCase) {
                             return std::string(testCase.param.name);
                         });

} // namespace
