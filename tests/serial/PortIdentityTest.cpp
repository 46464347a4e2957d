// Which port is which, over a folder laid out like /dev and /sys: ttyS0 and ttyS1 on board,
// ttyUSB0 and ttyUSB1 two cheap adapters that report the same serial number, ttyACM0 a modem.
#include "PortIdentity.h"
#include "PortBinding.h"
#include "PortMap.h"
#include "PortNumbering.h"
#include "PortScan.h"

#include "PtyPair.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace
{
struct SAdapter
{
    const char* pszNode;
    const char* pszUsb;    // the USB device's sysfs name
    const char* pszByPath; // the name udev gives it under serial/by-path
    const char* pszSerial;
};

constexpr SAdapter kUsb0{"ttyUSB0", "1-1", "pci-0000:00:14.0-usb-0:1:1.0-port0", "A10K"};
constexpr SAdapter kUsb1{"ttyUSB1", "1-2", "pci-0000:00:14.0-usb-0:2:1.0-port0", "A10K"};
constexpr SAdapter kAcm0{"ttyACM0", "1-3", "pci-0000:00:14.0-usb-0:3:1.0", "ACM77"};

class PortIdentities : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_root.GetPath().empty());
        ::unsetenv("TARVOLD_PORTS");
        for (const char* pszNode : {"ttyS0", "ttyS1"})
        {
            ASSERT_TRUE(m_root.WriteFile(std::string("dev/") + pszNode));
            const std::string strDevice = std::string("devices/pnp0/00:05/tty/") + pszNode;
            ASSERT_TRUE(m_root.MakeFolder("sys/" + strDevice));
            ASSERT_TRUE(m_root.Link(std::string("sys/class/tty/") + pszNode + "/device",
                                    "../../../" + strDevice));
        }
        for (const SAdapter& adapter : {kUsb0, kUsb1, kAcm0})
        {
            Plug(adapter, adapter.pszNode);
        }
        SetPortRoots({m_root.PathOf("dev"), m_root.PathOf("sys")});
    }

    void TearDown() override { SetPortRoots(SPortRoots()); }

    // The adapter appears as dev/<strNode>, with its sysfs entry and udev's links.
    void Plug(const SAdapter& adapter, const std::string& strNode)
    {
        const std::string strUsb = std::string("devices/pci0000:00/usb1/") + adapter.pszUsb;
        const std::string strTty = strUsb + "/" + adapter.pszUsb + ":1.0/" + strNode;
        ASSERT_TRUE(m_root.WriteFile("dev/" + strNode));
        ASSERT_TRUE(m_root.MakeFolder("sys/" + strTty));
        ASSERT_TRUE(m_root.WriteFile("sys/" + strUsb + "/idVendor", "0403\n"));
        ASSERT_TRUE(
            m_root.WriteFile("sys/" + strUsb + "/serial", adapter.pszSerial + std::string("\n")));
        ASSERT_TRUE(m_root.Link("sys/class/tty/" + strNode + "/device", "../../../" + strTty));
        ASSERT_TRUE(m_root.Link(std::string("dev/serial/by-path/") + adapter.pszByPath,
                                "../../" + strNode));
    }

    // The adapter is pulled: its node, links and sysfs entries go.
    void Pull(const SAdapter& adapter, const std::string& strNode)
    {
        namespace fs = std::filesystem;
        fs::remove(m_root.PathOf("dev/" + strNode));
        fs::remove(m_root.PathOf(std::string("dev/serial/by-path/") + adapter.pszByPath));
        fs::remove_all(m_root.PathOf("sys/class/tty/" + strNode));
        fs::remove_all(m_root.PathOf(std::string("sys/devices/pci0000:00/usb1/") + adapter.pszUsb));
    }

    // COM number -> node name, as the map gives it now.
    static std::map<int, std::string> Map()
    {
        std::vector<SComPort> ports;
        EXPECT_TRUE(ListComPorts(ports));
        std::map<int, std::string> map;
        for (const SComPort& port : ports)
        {
            EXPECT_TRUE(map.emplace(port.nPort, port.strName).second) << port.nPort;
        }
        return map;
    }

    std::string Dev(const std::string& strNode) const { return m_root.PathOf("dev/" + strNode); }

    CTempFolder m_root;
};

TEST_F(PortIdentities, AdaptersAreKnownByTheirPathAndSerialOnBoardPortsAreNot)
{
    const SPortIdentity usb0 = CPortIdentity::Of(Dev("ttyUSB0"));
    EXPECT_EQ(usb0.strUsbPath, kUsb0.pszByPath);
    EXPECT_EQ(usb0.strAdapterSerial, "A10K");
    EXPECT_TRUE(usb0.IsKnown());
    // The same serial number: told apart by the path.
    const SPortIdentity usb1 = CPortIdentity::Of(Dev("ttyUSB1"));
    EXPECT_EQ(usb1.strAdapterSerial, usb0.strAdapterSerial);
    EXPECT_NE(usb1, usb0);
    EXPECT_EQ(CPortIdentity::Describe(usb1),
              std::string("usb ") + kUsb1.pszByPath + ", serial A10K");
    // A link to the node is the same device.
    ASSERT_TRUE(m_root.Link("elsewhere", "dev/ttyACM0"));
    EXPECT_EQ(CPortIdentity::Of(m_root.PathOf("elsewhere")), CPortIdentity::Of(Dev("ttyACM0")));

    const SPortIdentity onBoard = CPortIdentity::Of(Dev("ttyS0"));
    EXPECT_FALSE(onBoard.IsKnown());
    EXPECT_EQ(CPortIdentity::Describe(onBoard), "");
    EXPECT_EQ(CPortIdentity::Find(onBoard), "");
    EXPECT_EQ(CPortIdentity::Find(usb1), Dev("ttyUSB1"));
}

TEST_F(PortIdentities, WithoutUdevLinksTheSysfsNameAndTheByIdNameServe)
{
    std::filesystem::remove_all(m_root.PathOf("dev/serial/by-path"));
    std::filesystem::remove(m_root.PathOf("sys/devices/pci0000:00/usb1/1-3/serial"));
    ASSERT_TRUE(m_root.Link("dev/serial/by-id/usb-Tolvan_Bench_Modem_ACM77-if00", "../../ttyACM0"));
    const SPortIdentity acm0 = CPortIdentity::Of(Dev("ttyACM0"));
    EXPECT_EQ(acm0.strUsbPath, "1-3");
    EXPECT_EQ(acm0.strAdapterSerial, "ACM77");
}

TEST_F(PortIdentities, NumbersStayWithTheirDevicesWhileAnAdapterIsAwayAndWhenItComesBack)
{
    const std::map<int, std::string> first = {
        {1, "ttyS0"}, {2, "ttyS1"}, {3, "ttyUSB0"}, {4, "ttyUSB1"}, {5, "ttyACM0"}};
    ASSERT_EQ(Map(), first);

    Pull(kUsb0, "ttyUSB0");
    EXPECT_EQ(Map(), (std::map<int, std::string>{
                         {1, "ttyS0"}, {2, "ttyS1"}, {4, "ttyUSB1"}, {5, "ttyACM0"}}));
    EXPECT_EQ(ResolveComPort(3), "");
    EXPECT_EQ(ResolveComPort(4), Dev("ttyUSB1"));

    Plug(kUsb0, "ttyUSB0");
    EXPECT_EQ(Map(), first);

    // Back under another node (the old one was still held open): its own number all the same.
    Pull(kUsb0, "ttyUSB0");
    Plug(kUsb0, "ttyUSB2");
    EXPECT_EQ(Map(),
              (std::map<int, std::string>{
                  {1, "ttyS0"}, {2, "ttyS1"}, {3, "ttyUSB2"}, {4, "ttyUSB1"}, {5, "ttyACM0"}}));

    // Another adapter that takes a node whose adapter is away gets a number of its own.
    Pull(kUsb1, "ttyUSB1");
    constexpr SAdapter kNewcomer{"ttyUSB1", "1-4", "pci-0000:00:14.0-usb-0:4:1.0-port0", "A10K"};
    Plug(kNewcomer, "ttyUSB1");
    EXPECT_EQ(Map().at(6), "ttyUSB1");
    EXPECT_EQ(ResolveComPort(4), "");
}

TEST_F(PortIdentities, ABoundPortFindsItsAdapterAgainOnlyByItsIdentity)
{
    ASSERT_EQ(Map().size(), 5u); // the numbers of the first listing
    CPortBinding com4(4, "");
    EXPECT_EQ(com4.Resolve(), Dev("ttyUSB1"));
    EXPECT_TRUE(com4.IsBound());
    EXPECT_EQ(com4.GetIdentity().strUsbPath, kUsb1.pszByPath);

    // Pulled, and another adapter with the same serial number takes its node: not this port's.
    Pull(kUsb1, "ttyUSB1");
    EXPECT_EQ(com4.Resolve(), "");
    constexpr SAdapter kOther{"ttyUSB1", "1-4", "pci-0000:00:14.0-usb-0:4:1.0-port0", "A10K"};
    Plug(kOther, "ttyUSB1");
    EXPECT_EQ(com4.Resolve(), "");

    // Its own adapter comes back, under a node of its own.
    Plug(kUsb1, "ttyUSB3");
    EXPECT_EQ(com4.Resolve(), Dev("ttyUSB3"));
}

TEST_F(PortIdentities, APortWithoutAnIdentityKeepsItsComNumber)
{
    ASSERT_EQ(Map().size(), 5u);
    CPortBinding com2(2, "");
    EXPECT_EQ(com2.Resolve(), Dev("ttyS1"));
    EXPECT_FALSE(com2.IsBound());
    std::filesystem::remove(Dev("ttyS1"));
    EXPECT_EQ(com2.Resolve(), "");
    ASSERT_TRUE(m_root.WriteFile("dev/ttyS1"));
    EXPECT_EQ(com2.Resolve(), Dev("ttyS1"));
    // A COM number that no device has is no port.
    CPortBinding com9(9, "");
    EXPECT_EQ(com9.Resolve(), "");
}
} // namespace
