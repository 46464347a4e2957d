// The port list and the COM port map on Windows. Wine's setup API lists no ports, so the list of
// "Ports" class devices is handed in through SetPortsClassSource.
#include "PortEnumeration.h"
#include "PortIdentity.h"
#include "PortMap.h"
#include "PortsClass.h"

#include <gtest/gtest.h>

namespace
{
std::vector<SPortsClassDevice> g_devices;
bool g_bSourceOk = true;

SPortsClassDevice Device(const std::string& strName, const std::string& strDescription,
                         const std::string& strInstance = "", const std::string& strLocation = "")
{
    SPortsClassDevice device;
    device.strPortName = strName;
    device.strDescription = strDescription;
    device.strInstance = strInstance;
    device.strLocation = strLocation;
    return device;
}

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
        Device("COM10", "USB Serial Port"),
        Device("LPT1", "Printer Port"),
        Device("COM3", "Communications Port"),
        Device("com4", ""),                  // any case; no description of its own
        Device("COM3", "Second COM3"),       // equal numbers keep the order found
        Device("COM", "No number"),          // not a COM name
        Device("COM5a", "Trailing letter"),  // digits only
        Device("COM-2", "Sign"),             // digits only
        Device("COM0", "Zero"),              // no \\.\COM0
        Device("COM99999999999", "Too big"), // beyond an int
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
    g_devices = {Device("COM3", "Communications Port")};
    g_bSourceOk = false;
    std::vector<SPortDevice> devices = {SPortDevice{}};
    EXPECT_FALSE(QueryPresentPorts(devices));
    EXPECT_TRUE(devices.empty());
    std::vector<SSerInfo> ports;
    BuildPortList(ports);
    EXPECT_TRUE(ports.empty());
}

// An adapter is known by its device instance id: found again under whatever COM number it has
// now, and never taken for another device that has its old number.
TEST_F(PortsClassList, AnAdapterIsFoundAgainByItsDeviceInstance)
{
    const std::string strFtdi = "USB\\VID_0403&PID_6001\\A10K";
    g_devices = {Device("COM1", "Communications Port", "ACPI\\PNP0501\\0", ""),
                 Device("COM5", "USB Serial Port", strFtdi, "Port_#0002.Hub_#0001"),
                 Device("COM6", "USB Serial Port", "USB\\VID_0403&PID_6001\\6&1A2B&0&3",
                        "Port_#0003.Hub_#0001")};
    const SPortIdentity identity = CPortIdentity::Of("\\\\.\\COM5");
    EXPECT_EQ(identity.strInstance, strFtdi);
    EXPECT_EQ(identity.strUsbPath, "Port_#0002.Hub_#0001");
    EXPECT_EQ(identity.strAdapterSerial, "A10K");
    // Windows makes up the instance's last part (with '&') for an adapter without a serial.
    EXPECT_EQ(CPortIdentity::Of("COM6").strAdapterSerial, "");
    EXPECT_FALSE(CPortIdentity::Of("COM9").IsKnown());

    g_devices = {Device("COM5", "USB Serial Port", "USB\\VID_0403&PID_6001\\B20K", "x"),
                 Device("COM8", "USB Serial Port", strFtdi, "Port_#0002.Hub_#0001")};
    EXPECT_EQ(CPortIdentity::Find(identity), "\\\\.\\COM8");
    g_devices.pop_back();
    EXPECT_EQ(CPortIdentity::Find(identity), "");
    EXPECT_EQ(DeviceKey("com8"), DeviceKey("\\\\.\\COM8"));
    EXPECT_NE(DeviceKey("COM8"), DeviceKey("COM18"));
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
