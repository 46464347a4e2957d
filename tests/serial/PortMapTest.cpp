#include "PortMap.h"
#include "PortEnumeration.h"
#include "PortNumbering.h"
#include "PortScan.h"

#include "PortFixture.h"

#include <cctype>
#include <map>

#include <ostream>

namespace
{
// The number is compared for accepted names alone; the 0 in the rejected rows is a filler.
struct SNameCase
{
    const char* pszName;
    bool bAccepted;
    int nPort;
};

// Readable test names in listings, instead of the bytes of the record.
void PrintTo(const SNameCase& c, std::ostream* pOut)
{
    *pOut << "\"" << c.pszName << "\"";
}

class ComName : public ::testing::TestWithParam<SNameCase>
{
};

TEST_P(ComName, IsComFollowedByDigitsOnly)
{
    // No row expects -1, so a parser that accepts a name without setting the number fails the
    // comparison below.
    int nPort = -1;
    EXPECT_EQ(ParseComName(GetParam().pszName, nPort), GetParam().bAccepted);
    if (GetParam().bAccepted)
    {
        EXPECT_EQ(nPort, GetParam().nPort);
    }
}

// The rows pin the edges of the parser: letter case does not matter, leading zeros are dropped
// (COM007 is 7), and the largest 32-bit int, 2147483647, is accepted while one more is refused.
// Signs, blanks and a trailing colon are refused too, which a plain atoi would let through.
INSTANTIATE_TEST_SUITE_P(
    Names, ComName,
    ::testing::Values(SNameCase{"COM1", true, 1}, SNameCase{"COM10", true, 10},
                      SNameCase{"com7", true, 7}, SNameCase{"CoM12", true, 12},
                      SNameCase{"COM007", true, 7}, SNameCase{"COM2147483647", true, 2147483647},
                      SNameCase{"COM2147483648", false, 0}, SNameCase{"COM", false, 0},
                      SNameCase{"COMX", false, 0}, SNameCase{"COM1:", false, 0},
                      SNameCase{"COM 1", false, 0}, SNameCase{"COM+1", false, 0},
                      SNameCase{"COM-1", false, 0}, SNameCase{"LPT1", false, 0},
                      SNameCase{"XCOM1", false, 0}, SNameCase{"", false, 0}),
    [](const auto& testCase) {
        // Test names must be unique, and replacing characters can make them equal: "COM 1",
        // "COM+1" and "COM-1" would each become COM_1. The index in front keeps them apart as
        // 10_COM_1, 11_COM_1 and 12_COM_1, and gives the empty name a name at all (15_).
        std::string name = std::to_string(testCase.index) + "_";
        for (const char* p = testCase.param.pszName; *p != '\0'; ++p)
        {
            // GoogleTest takes letters, digits and underscores in these names. The cast is needed
            // because isalnum is undefined for a negative char.
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

TEST(IsDigitsOnly, NeedsAtLeastOneDigitAndNothingElse)
{
    const std::map<std::string, bool>
        cases =
            {
                {"0", true},         {"0123456789", true}, {"", false},   {" 1", false},
                {"1 ", false},       {"1a", false},        {"-1", false}, {"+1", false},
                {"\xd9\xa1", false}, // a digit of another script is not a decimal digit here
            };
    for (const auto& [text, bExpected] : cases)
    {
        // The quotes make a leading or trailing blank visible in the failure message.
        EXPECT_EQ(IsDigitsOnly(text), bExpected) << "'" << text << "'";
    }
}

struct SOrderCase
{
    const char* pszName;
    // In the order of discovery, which decides between equal numbers.
    std::vector<SPortDevice> found;
    // Expected texts after sorting, one for each device in found.
    std::vector<std::string> displayNames;
};

// Readable test names in listings, instead of the bytes of the record.
void PrintTo(const SOrderCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class PortRecords : public ::testing::TestWithParam<SOrderCase>
{
};

TEST_P(PortRecords, ComeOutByNumberKeepingFoundOrderForEqualNumbers)
{
    // Start with one record already in the list, to tell appending from replacing.
    std::vector<SSerInfo> ports(1);
    ports[0].portName = "kept";
    AppendPortRecords(GetParam().found, ports);
    // Stops the test on a wrong count, because the loop below indexes ports by the expected size.
    ASSERT_EQ(ports.size(), GetParam().displayNames.size() + 1);
    EXPECT_EQ(ports[0].portName, "kept"); // appends, does not empty
    for (std::size_t i = 0; i < GetParam().displayNames.size(); ++i)
    {
        // Shifted by one to pass over the record that was there before.
        const SSerInfo& info = ports[i + 1];
        EXPECT_EQ(info.displayName, GetParam().displayNames[i]);
        EXPECT_EQ("COM" + std::to_string(info.nPort), info.portName);
        // Cuts off the port name and its two parentheses from the end. For "A (COM1)" that is 8 -
        // 4 - 2 = 2, so the rest from position 2 is "(COM1)".
        EXPECT_EQ(info.displayName.substr(info.displayName.size() - info.portName.size() - 2),
                  "(" + info.portName + ")");
    }
}

// NumbersNotTexts would fail under a text sort, which puts COM10 before COM2. In
// EqualNumbersKeepOrder the device described as "second" is found before "first", so sorting by
// description, or an unstable sort, can show up as a swapped pair. Without a description the
// display name keeps its leading blank.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortRecords,
    ::testing::Values(SOrderCase{"None", {}, {}},
                      SOrderCase{"FiveOneThree",
                                 {{5, "E", "/dev/e"}, {1, "A", "/dev/a"}, {3, "C", "/dev/c"}},
                                 {"A (COM1)", "C (COM3)", "E (COM5)"}},
                      SOrderCase{"NumbersNotTexts",
                                 {{10, "Ten", "/x"}, {2, "Two", "/y"}},
                                 {"Two (COM2)", "Ten (COM10)"}},
                      SOrderCase{"EqualNumbersKeepOrder",
                                 {{4, "second", "/b"}, {1, "one", "/a"}, {4, "first", "/c"}},
                                 {"one (COM1)", "second (COM4)", "first (COM4)"}},
                      SOrderCase{"NoDescription", {{1, "", "/a"}}, {" (COM1)"}}),
    [](const auto& testCase) { return std::string(testCase.param.pszName); });

TEST(PortRecordFields, CarryTheDevicePath)
{
    std::vector<SSerInfo> ports;
    // The description already ends in the path, so the display name adds just the port name in
    // parentheses and must not repeat the path.
    AppendPortRecords({{33, "USB-Serial Controller - /dev/ttyUSB0", "/dev/ttyUSB0"}}, ports);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].devicePath, "/dev/ttyUSB0");
    EXPECT_EQ(ports[0].portName, "COM33");
    EXPECT_EQ(ports[0].displayName, "USB-Serial Controller - /dev/ttyUSB0 (COM33)");
}

// The map and the list from a TARVOLD_PORTS folder of pseudo-terminal entries.
class PortsFolder : public PortFixture
{
};

TEST_F(PortsFolder, ListsComEntriesByNumberAndLeavesOthersOut)
{
    // The links made in the loop share one live slave, so that differences in the results come
    // from their names and not from their targets.
    const std::string strSlave = m_pty.GetSlavePath();
    // Created out of order on purpose, with com4 beside COM4 to give one number two entries. COM12
    // is not made here although the results below contain it: it has to be in the folder from the
    // fixture already.
    for (const char* pszName : {"COM5", "COM1", "COM3", "com7", "COM2", "COM10", "COM4", "com4",
                                "COMX", "LPT1", "COM1:", "COM", "COM99999999999"})
    {
        ASSERT_TRUE(m_folder.Link(pszName, strSlave)) << pszName;
    }
    ASSERT_TRUE(m_folder.MakeFolder("COM8"));          // a folder is no device
    ASSERT_TRUE(m_folder.Link("COM9", "/dev/pts/0x")); // a device that is gone
    ASSERT_TRUE(m_folder.Link("COM6", "/dev/null"));   // a device that is no tty

    std::vector<SComPort> map;
    ASSERT_TRUE(ListComPorts(map));
    std::vector<std::string> names;
    for (const SComPort& port : map)
    {
        names.push_back(port.strName);
        // The map holds the path of the link itself, not of the device behind it.
        EXPECT_EQ(port.strPath, m_folder.PathOf(port.strName));
    }
    // The map goes by name and number: COM6 and COM9 stay in it although their targets are no
    // usable tty, while the folder COM8 is left out. COM99999999999 does not fit an int and is
    // dropped like the malformed names. For the equal number 4, COM4 comes before com4.
    EXPECT_EQ(names, (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4", "com4", "COM5",
                                               "COM6", "com7", "COM9", "COM10", "COM12"}));

    // Of two entries with the same number, the first in map order is the one that resolves.
    EXPECT_EQ(ResolveComPort(4), m_folder.PathOf("COM4"));
    // The path keeps the spelling of the entry, which matters on a case-sensitive file system.
    EXPECT_EQ(ResolveComPort(7), m_folder.PathOf("com7"));
    EXPECT_EQ(ResolveComPort(9), m_folder.PathOf("COM9"));
    // An empty path means that the number has no entry; the folder named COM8 counts as none.
    EXPECT_EQ(ResolveComPort(8), "");
    EXPECT_EQ(ResolveComPort(11), "");

    std::vector<SSerInfo> ports;
    BuildPortList(ports);
    std::vector<std::string> listed;
    for (const SSerInfo& info : ports)
    {
        listed.push_back(info.portName);
        // Unlike the map, the list gives the target of the link.
        EXPECT_EQ(info.devicePath, strSlave);
        EXPECT_EQ(info.displayName, "Pseudo-terminal - " + strSlave + " (" + info.portName + ")");
    }
    // Names here are built from the number, so com4 shows up as a second COM4 and com7 as COM7. Of
    // the eleven map entries COM6 and COM9 fall out, because no terminal is present behind them,
    // which leaves nine.
    EXPECT_EQ(listed, (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4", "COM4", "COM5",
                                                "COM7", "COM10", "COM12"}));

    // The one blank element must be gone afterwards: this call empties its output first, whereas
    // AppendPortRecords adds to it.
    std::vector<SPortDevice> devices(1);
    ASSERT_TRUE(QueryPresentPorts(devices));
    ASSERT_EQ(devices.size(), 9u) << "emptied first";
    EXPECT_EQ(devices[0].strDescription, "Pseudo-terminal - " + strSlave);
}

TEST_F(PortsFolder, MissingFolderIsAnEmptyMapNotTheRealPorts)
{
    ::setenv("TARVOLD_PORTS", m_folder.PathOf("no-such-folder").c_str(), 1);
    EXPECT_EQ(ResolveComPort(1), "");
    // Filled beforehand to show that the output is emptied even when the call returns false.
    std::vector<SPortDevice> devices(1);
    EXPECT_FALSE(QueryPresentPorts(devices));
    EXPECT_TRUE(devices.empty());
    // With no devices to add, the two records that were there must survive.
    std::vector<SSerInfo> ports(2);
    BuildPortList(ports);
    EXPECT_EQ(ports.size(), 2u);
}

// Numbering of /dev nodes, with a temporary folder standing in for /dev.
struct SWineCase
{
    const char* pszName;
    // File names to create, in this order; the numbering must not depend on it.
    std::vector<std::string> nodes;
    std::vector<std::string> byNumber; // node of COM1, COM2, ...
};

// Readable test names in listings, instead of the bytes of the record.
void PrintTo(const SWineCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class WineNumbering : public ::testing::TestWithParam<SWineCase>
{
};

TEST_P(WineNumbering, NumbersEachFamilyInTurnPastItsGaps)
{
    CTempFolder dev;
    for (const std::string& node : GetParam().nodes)
    {
        ASSERT_TRUE(dev.WriteFile(node));
    }
    std::vector<std::string> byNumber;
    int nExpected = 1;
    CPortNumbering numbering;
    for (const SComPort& port : ListWineComPorts({dev.GetPath(), dev.PathOf("nosys")}, numbering))
    {
        EXPECT_EQ(port.nPort, nExpected++);
        EXPECT_EQ(port.strPath, dev.PathOf(port.strName));
        byNumber.push_back(port.strName);
    }
    EXPECT_EQ(byNumber, GetParam().byNumber);
}

// Fills COM1 to COM32 with on-board nodes, so that the adapter gets 33. The list is already in
// numbering order and therefore serves as both input and expected result.
std::vector<std::string> ThirtyTwoOnBoardAndOneUsb()
{
    std::vector<std::string> nodes;
    for (int i = 0; i < 32; ++i)
    {
        nodes.push_back("ttyS" + std::to_string(i));
    }
    nodes.push_back("ttyUSB0");
    return nodes;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, WineNumbering,
    ::testing::Values(SWineCase{"Nothing", {}, {}},
                      SWineCase{"OnBoardOnly", {"ttyS0", "ttyS1"}, {"ttyS0", "ttyS1"}},
                      SWineCase{"FamiliesInTurn",
                                {"ttyACM0", "ttyUSB1", "ttyS0", "ttyUSB0", "ttyS1"},
                                {"ttyS0", "ttyS1", "ttyUSB0", "ttyUSB1", "ttyACM0"}},
                      SWineCase{"GapsAreSkipped",
                                {"ttyS0", "ttyS1", "ttyS3", "ttyUSB0", "ttyS10"},
                                {"ttyS0", "ttyS1", "ttyS3", "ttyS10", "ttyUSB0"}},
                      SWineCase{"FamilyWithoutZero",
                                {"ttyS1", "ttyUSB1", "ttyACM0"},
                                {"ttyS1", "ttyUSB1", "ttyACM0"}},
                      SWineCase{"OtherNamesIgnored", {"ttyAMA0", "tty0", "ttyUSB0"}, {"ttyUSB0"}},
                      SWineCase{"AdapterAfterThirtyTwo", ThirtyTwoOnBoardAndOneUsb(),
                                ThirtyTwoOnBoardAndOneUsb()}), // the adapter is COM33
    [](const auto& testCase) { return std::string(testCase.param.pszName); });

// Descriptions and presence from a fake sysfs tree.
class SysfsPorts : public ::testing::Test
{
protected:
    // Builds dev/ and sys/ side by side under one temporary root. The nodes in dev/ decide the
    // numbers; the entries in sys/ decide which of them are present and what they are called.
    void SetUp() override
    {
        ASSERT_FALSE(m_root.GetPath().empty());
        for (const char* pszNode :
             {"ttyS0", "ttyS1", "ttyS2", "ttyS3", "ttyUSB0", "ttyUSB1", "ttyACM0", "ttyUSB2"})
        {
            ASSERT_TRUE(m_root.WriteFile(std::string("dev/") + pszNode));
        }
        // An on-board UART, a phantom one, one without a device, and another real one.
        Tty("ttyS0", "devices/pnp0/00:05/tty/ttyS0", "4\n");
        Tty("ttyS1", "devices/platform/serial8250/tty/ttyS1", "0\n");
        // Only the type is written. The type alone looks like a real UART, so it is the missing
        // device link that must leave ttyS2 out.
        ASSERT_TRUE(m_root.WriteFile("sys/class/tty/ttyS2/type", "4\n"));
        Tty("ttyS3", "devices/pnp0/00:06/tty/ttyS3", "4\n");
        // USB adapters: the product string sits on the USB device, above the interface.
        Tty("ttyUSB0", "devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0", "");
        ASSERT_TRUE(
            m_root.WriteFile("sys/devices/pci0000:00/usb1/1-1/product", "USB-Serial Controller\n"));
        // No product file is written for 1-2, so this adapter has to fall back to the general
        // description.
        Tty("ttyUSB1", "devices/pci0000:00/usb1/1-2/1-2:1.0/ttyUSB1", "");
        // This device link ends at the interface folder, while those of the ttyUSB entries end one
        // level below it. The search for the product therefore has to climb one level here and two
        // there.
        Tty("ttyACM0", "devices/pci0000:00/usb1/1-3/1-3.2/1-3.2:1.0", "");
        // The trailing blanks and the newline must be gone from the description.
        ASSERT_TRUE(m_root.WriteFile("sys/devices/pci0000:00/usb1/1-3/1-3.2/product",
                                     "Tolvan Bench Modem  \n"));
        // A hub further up has a product of its own; the one nearest to the port must win.
        ASSERT_TRUE(m_root.WriteFile("sys/devices/pci0000:00/usb1/1-3/product", "Hub\n"));
        // ttyUSB2 has a node but no sysfs entry at all: a stale node.
    }

    // A tty class entry whose device link points at strDevice (relative to the sysfs root).
    void Tty(const std::string& strName, const std::string& strDevice, const std::string& strType)
    {
        const std::string strClass = "sys/class/tty/" + strName;
        ASSERT_TRUE(m_root.MakeFolder("sys/" + strDevice));
        // The link is resolved from sys/class/tty/<name>, where three steps up lead to sys/.
        ASSERT_TRUE(m_root.Link(strClass + "/device", "../../../" + strDevice));
        // An empty type means that no type file is made, as for the USB entries.
        if (!strType.empty())
        {
            ASSERT_TRUE(m_root.WriteFile(strClass + "/type", strType));
        }
    }

    std::map<int, std::string> Describe() const
    {
        std::map<int, std::string> described;
        CPortNumbering numbering;
        const std::vector<SComPort> map =
            ListWineComPorts({m_root.PathOf("dev"), m_root.PathOf("sys")}, numbering);
        for (const SPortDevice& device : DescribePresentPorts(map, m_root.PathOf("sys")))
        {
            described[static_cast<int>(device.nPort)] = device.strDescription;
            EXPECT_EQ(device.strDevicePath, RealDev(device.strDescription));
        }
        return described;
    }

    // The device path at the end of a description.
    static std::string RealDev(const std::string& strDescription)
    {
        // Searches from the end, so a " - " inside the product text would do no harm, and skips
        // the three characters of the separator. The description must contain one.
        return strDescription.substr(strDescription.rfind(" - ") + 3);
    }

    CTempFolder m_root;
};

TEST_F(SysfsPorts, PresentPortsAreDescribedAndPhantomsLeftOut)
{
    const std::string strDev = m_root.PathOf("dev");
    // COM1..COM4: ttyS0..ttyS3; COM5..COM7: ttyUSB0..ttyUSB2; COM8: ttyACM0.
    const std::map<int, std::string> expected = {
        {1, "Serial port - " + strDev + "/ttyS0"},
        {4, "Serial port - " + strDev + "/ttyS3"},
        {5, "USB-Serial Controller - " + strDev + "/ttyUSB0"},
        {6, "Serial port - " + strDev + "/ttyUSB1"},
        {8, "Tolvan Bench Modem - " + strDev + "/ttyACM0"},
    };
    EXPECT_EQ(Describe(), expected);
}

TEST_F(SysfsPorts, ProductAboveTheSysfsRootIsNotRead)
{
    // A product file next to the fake tree must not be taken for the adapter's.
    ASSERT_TRUE(m_root.WriteFile("product", "Outside\n"));
    // The second decoy lies in the sysfs root itself, so the climb has to stop before reading
    // there.
    ASSERT_TRUE(m_root.WriteFile("sys/product", "Root\n"));
    const std::map<int, std::string> described = Describe();
    for (int nPort : {1, 6}) // an on-board port and an adapter without a product string
    {
        // Checked first because at() throws for a missing number.
        ASSERT_TRUE(described.count(nPort)) << nPort;
        // "Serial port - " is 14 characters long.
        EXPECT_EQ(described.at(nPort).substr(0, 14), "Serial port - ") << nPort;
    }
}

TEST(PseudoTerminalEntry, IsDescribedAsSuchWithItsRealPath)
{
    CPtyPair pty;
    ASSERT_TRUE(pty.IsOk()) << pty.GetError();
    CTempFolder folder;
    // The number 3 expected below comes from the name of this link.
    ASSERT_TRUE(folder.Link("COM3", pty.GetSlavePath()));
    std::vector<SComPort> map;
    ASSERT_TRUE(ListComPortsInFolder(folder.GetPath(), map));
    // Described without sysfs: an empty tree stands in for it.
    const std::vector<SPortDevice> devices = DescribePresentPorts(map, folder.PathOf("nosys"));
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].nPort, 3u);
    EXPECT_EQ(devices[0].strDescription, "Pseudo-terminal - " + pty.GetSlavePath());
    // The path is that of the slave, not of the link COM3 in the folder.
    EXPECT_EQ(devices[0].strDevicePath, pty.GetSlavePath());
}
} // namespace
