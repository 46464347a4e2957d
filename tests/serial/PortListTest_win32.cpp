// The port list and the COM port map on Windows. Wine's setup API lists no ports, so the list of
// "Ports" class devices is handed in through SetPortsClassSource.
#include "PortEnumeration.h"
#include "PortMap.h"
#include "PortsClass.h"

#include <gtest/gtest.h>

namespace
{
std::vector<SPortsClassDevice> g_devices;
bool g_bSourceOk = true;

bool FakeSource(std::vector<SPortsClassDevice>& devices)
{
    devices = g_devices;
    return g_bSourceOk;
}

// Hands the fake list to the port list for the life of a test.
class PortsClassList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_devices.clear();
        g_bSourceOk = true;
        m_pPrevious = SetPortsClassSource(&FakeSource);
    }
    void TearDown() override { SetPortsClassSource(m_pPrevious); }

    PortsClassSource m_pPrevious = nullptr;
};

TEST_F(PortsClassList, KeepsComPortsOnlyInOrderOfNumberWithTheirDescriptions)
{
    g_devices = {
        {"COM10", "USB Serial Port"},
        {"LPT1", "Printer Port"},
        {"COM3", "Communications Port"},
        {"com4", ""},                  // any case; no description of its own
        {"COM3", "Second COM3"},       // equal numbers keep the order found
        {"COM", "No number"},          // not a COM name
        {"COM5a", "Trailing letter"},  // digits only
        {"COM-2", "Sign"},             // digits only
        {"COM0", "Zero"},              // no \\.\COM0
        {"COM99999999999", "Too big"}, // beyond an int
    };
    std::vector<SSerInfo> ports;
    BuildPortList(ports);
    ASSERT_EQ(ports.size(), 4u);
    EXPECT_EQ(ports[0].displayName, "Communications Port (COM3)");
    EXPECT_EQ(ports[1].displayName, "Second COM3 (COM3)");
    EXPECT_EQ(ports[2].displayName, "Serial port (COM4)");
    EXPECT_EQ(ports[3].displayName, "USB Serial Port (COM10)");
    EXPECT_EQ(ports[3].portName, "COM10");
    EXPECT_EQ(ports[3].nPort, 10);
    EXPECT_EQ(ports[3].devicePath, "\\\\.\\COM10");
    EXPECT_EQ(ports[2].devicePath, "\\\\.\\COM4");

    std::vector<SComPort> map;
    ASSERT_TRUE(ListComPorts(map));
    ASSERT_EQ(map.size(), 4u);
    EXPECT_EQ(map[3].nPort, 10);
    EXPECT_EQ(map[3].strPath, "\\\\.\\COM10");
}

TEST_F(PortsClassList, AFailedEnumerationListsNothing)
{
    g_devices = {{"COM3", "Communications Port"}};
    g_bSourceOk = false;
    std::vector<SPortDevice> devices = {SPortDevice{}};
    EXPECT_FALSE(QueryPresentPorts(devices));
    EXPECT_TRUE(devices.empty());
    std::vector<SSerInfo> ports;
    BuildPortList(ports);
    EXPECT_TRUE(ports.empty());
}

// COM n is \\.\COMn whatever the list says: a port the list does not show still opens by number,
// and nothing in the environment redirects it.
TEST(ComPortMap, ComNumbersMapToTheDeviceNamespace)
{
    EXPECT_EQ(ResolveComPort(1), "\\\\.\\COM1");
    EXPECT_EQ(ResolveComPort(12), "\\\\.\\COM12");
    EXPECT_EQ(ResolveComPort(0), "");
    EXPECT_EQ(ResolveComPort(-3), "");
}

// The setup API itself: loaded at run time and run; its list holds COM ports only (under wine it
// is empty).
TEST(SetupApi, EnumeratesThePortsClass)
{
    std::vector<SPortsClassDevice> devices;
    ASSERT_TRUE(ReadPortsClass(devices));
    for (const SPortDevice& port : SelectComPorts(devices))
    {
        EXPECT_GT(port.nPort, 0u);
        EXPECT_EQ(port.strDevicePath, ResolveComPort(static_cast<int>(port.nPort)));
    }
}
} // namespace
