// The question the dialog asks after a complete load, against the simulated receiver running in
// real time: the device's answer counts only when it is this product with this image's version.
#include "DeviceFirmware.h"

#include "Simulator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

namespace
{
struct SDeviceCase
{
    const char* name;
    const char* pszModel;
    const char* pszVersion;
    const char* pszConfirmed;
};

void PrintTo(const SDeviceCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class AskDeviceFirmwareTest : public ::testing::TestWithParam<SDeviceCase>
{
};

TEST_P(AskDeviceFirmwareTest, ConfirmsOnlyThisProductWithThisImagesVersion)
{
    const SDeviceCase& c = GetParam();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("tarvold-ask-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
         c.name);
    std::filesystem::create_directories(dir);
    tsim::SSimOptions options;
    options.nPcRate = 38400; // the rate the receiver was put back to
    options.strModel = c.pszModel;
    options.strVersion = c.pszVersion;
    std::string strError;
    std::unique_ptr<tsim::CSimulator> pSim =
        tsim::CSimulator::Create(options, tsim::EClockMode::RealTime, strError);
    ASSERT_NE(pSim, nullptr) << strError;
    ASSERT_TRUE(pSim->LinkPort(dir.string(), 9, strError)) << strError;
    ASSERT_TRUE(pSim->Start(strError)) << strError;
    setenv("TARVOLD_PORTS", dir.c_str(), 1);

    EXPECT_EQ(AskDeviceFirmware(9, 38400), c.pszConfirmed);

    pSim->Stop();
    pSim.reset();
    unsetenv("TARVOLD_PORTS");
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    DeviceFirmware, AskDeviceFirmwareTest,
    ::testing::Values(SDeviceCase{"TheNewVersion", "TOLVAN_N2K", "1.6.2", "1.6.2"},
                      SDeviceCase{"StillTheOldVersion", "TOLVAN_N2K", "1.6.1", ""},
                      SDeviceCase{"AnotherProduct", "N2K", "1.6.2", ""}),
    [](const ::testing::TestParamInfo<SDeviceCase>& testCase) {
        return std::string(testCase.param.name);
    });
} // namespace
