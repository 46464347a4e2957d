/*
 * Runs the dialog's logic in a fake window that records controls, boxes and timers, so no display
 * is needed. The fixture owns the load state, the window, the port list and the dialog; a test
 * fills the ports, calls Open, acts through the window or the state, and reads the controls back.
 * Drawing is tested by setting the state by hand, while boxes and loads use a second thread whose
 * requests are served only while the test pumps the window. Load tests point the port map at a
 * fresh folder, so that opening COM7 fails at once and a whole load stays short.
 */
#include "FakeDialogWindow.h"

#include "BuildInfo.h"
#include "LoadState.h"
#include "LoadStatus.h"
#include "Resource.h"
#include "SerInfo.h"
#include "TestEnvironment.h"
#include "VorritDlg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;

// Builds an entry with the fields agreeing with each other: Port(3, "Serial port") gives COM3,
// /dev/ttyS2 and "Serial port (COM3)". The path is one lower than the port because ttyS devices
// count from 0.
SSerInfo Port(int nNumber, const std::string& strDescription)
{
    SSerInfo info;
    info.portName = "COM" + std::to_string(nNumber);
    info.devicePath = "/dev/ttyS" + std::to_string(nNumber - 1);
    info.displayName = strDescription + " (" + info.portName + ")";
    info.nPort = nNumber;
    return info;
}

// Points the COM port map at a folder of its own for the life of a test, so that no port of the
// machine running the tests can be reached.
class CPortFolder
{
public:
    // Has to run inside a test body: the folder name includes the current test's name, and
    // GoogleTest has no current test info outside a running test. The name also keeps the folders
    // of different tests apart.
    CPortFolder()
    {
        m_path = std::filesystem::temp_directory_path() /
                 ("tarvold-ui-ports-" +
                  std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_path);
        // The old value is copied into a string before the variable is replaced, since the pointer
        // from getenv may not survive a change to the environment.
        if (const char* pszOld = std::getenv("TARVOLD_PORTS"))
        {
            m_old = pszOld;
        }
        SetTestEnvironment("TARVOLD_PORTS", m_path.string().c_str());
    }
    ~CPortFolder()
    {
        // An unset variable and one set to an empty text are different states, so a variable that
        // was not there before is removed rather than set to nothing.
        if (m_old)
        {
            SetTestEnvironment("TARVOLD_PORTS", m_old->c_str());
        }
        else
        {
            UnsetTestEnvironment("TARVOLD_PORTS");
        }
        std::filesystem::remove_all(m_path);
    }

private:
    std::filesystem::path m_path;
    // Holds no value when the variable was not set before the test; the destructor chooses between
    // restoring and removing by this.
    std::optional<std::string> m_old;
};

class VorritDlgTest : public ::testing::Test
{
protected:
    // Builds the dialog and initialises it in the fake window; nComPort as given with -com.
    void Open(int nComPort = -1)
    {
        // -1 stands for a start without -com and leaves the state as constructed. Other negative
        // numbers are passed on, which the NegativeComPort case needs for its -2.
        if (nComPort != -1)
        {
            m_state.SetModeOrPort(nComPort);
        }
        m_pDlg = std::make_unique<CVorritDlg>(&m_state);
        // The list is read while Open creates the window, so a test has to fill m_ports before it
        // calls Open. Entries are appended in the order given.
        m_pDlg->SetPortSource([this](std::vector<SSerInfo>& ports) {
            ports.insert(ports.end(), m_ports.begin(), m_ports.end());
        });
        EXPECT_TRUE(m_window.Create(*m_pDlg));
    }

    void TearDown() override
    {
        // The pointer is null if a test did not get as far as Open. Waiting comes before the
        // checks below, so that a worker still running cannot add a call after the counters have
        // been read.
        if (m_pDlg)
        {
            m_pDlg->WaitForLoad();
        }
        // Checked after every test of the fixture: a control touched from the worker fails the
        // test that caused it, even if the texts came out right.
        EXPECT_EQ(m_window.OffThreadCalls(), 0) << "a control was used off the window's thread";
        EXPECT_TRUE(m_window.UnknownIds().empty()) << "an id that the template does not have";
    }

    std::string Text(int nId) const { return m_window.Control(nId).strText; }
    bool Enabled(int nId) const { return m_window.Control(nId).bEnabled; }

    // Members are destroyed in reverse order, so the dialog, declared last, goes first. It holds a
    // pointer to this state and a port source that reads m_ports; keep it below them.
    CLoadState m_state;
    CFakeDialogWindow m_window;
    std::vector<SSerInfo> m_ports;
    std::unique_ptr<CVorritDlg> m_pDlg;
};

TEST_F(VorritDlgTest, InitialisationSetsTheFixedTextsTitleIconsAndTimer)
{
    m_ports = {Port(1, "Serial port")};
    Open();

    EXPECT_EQ(m_window.Title(), std::string(BuildInfo::kProductName) + " Firmware v" +
                                    BuildInfo::kFirmwareVersion + " Tarvold v" +
                                    BuildInfo::kToolVersion);
    // Pins the versions and the name themselves. The comparison above is built from the same
    // constants as the title and would pass whatever they held, so this line has to be edited when
    // a version changes.
    EXPECT_EQ(m_window.Title(), "Tolvan NMEA2000 Firmware v1.6.2 Tarvold v1.32");
    EXPECT_EQ(Text(IDC_FIRMWARE_TO_LOAD), "Firmware to be Loaded: 1.6.2");
    EXPECT_EQ(Text(IDC_INSTRUCTIONS), "1. Connect the unit to the PC with a serial cable\n"
                                      "2. Select the PC Comport\n3. Click Load\n"
                                      "4. Wait for the load to Complete.");
    EXPECT_EQ(Text(IDC_WARNING), "WARNING: If the device is disconnected from the PC, powered "
                                 "off, or this program is shutdown it could damage the device!");
    EXPECT_EQ(m_window.Icon(true), IDI_MAIN);
    EXPECT_EQ(m_window.Icon(false), IDI_MAIN);

    // Stops the test here if the timer is missing, because at() on the next line would throw for
    // an unknown key.
    ASSERT_EQ(m_window.Timers().count(CVorritDlg::kDisplayTimer), 1u);
    EXPECT_EQ(m_window.Timers().at(CVorritDlg::kDisplayTimer).nPeriodMs, 10u);

    // The display's outputs keep the template's texts until a load draws.
    EXPECT_EQ(Text(IDC_STATUS), "Status: Not Connected");
    EXPECT_EQ(Text(IDC_FIRMWARE), "Firmware on Device: N/A");
    EXPECT_EQ(Text(IDC_PROGRESS_TEXT), "Progress: N/A");
    EXPECT_EQ(Text(IDC_PERCENT), "0%");
    EXPECT_EQ(Text(IDC_TIME_LEFT), "Remaining Time: N/A");

    // A port was found, yet the user has to pick it first.
    EXPECT_FALSE(Enabled(IDC_LOAD));
    EXPECT_TRUE(Enabled(IDC_EXIT));
    EXPECT_TRUE(Enabled(IDC_PORT));
}

// One start of the dialog: the -com value and the ports found, then the entries expected in the
// combo box. The vectors texts and data run in step, one element of each per entry.
struct SPortListCase
{
    const char* name;
    int nComPort; // -1: no -com
    std::vector<SSerInfo> ports;
    std::vector<std::string> texts;
    // The number stored with each entry: the port number, or 0 for "Select Comport", which is how
    // Load can tell that no port has been picked.
    std::vector<int> data;
};

// Test logs name a case by its name, not by its bytes.
void PrintTo(const SPortListCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

// Takes the parameter from WithParamInterface and not from TestWithParam, because the fixture
// already derives from Test and a second Test base would make the class ambiguous.
class PortList : public VorritDlgTest, public ::testing::WithParamInterface<SPortListCase>
{
};

// Index 0 is selected in every case, whatever entry stands there, and Load stays disabled even
// when -com named a port: enabling it takes a choice in the list.
TEST_P(PortList, IsFilledInOrderWithTheFirstEntrySelectedAndLoadDisabled)
{
    const SPortListCase& c = GetParam();
    m_ports = c.ports;
    Open(c.nComPort);

    EXPECT_EQ(m_window.ComboTexts(IDC_PORT), c.texts);
    EXPECT_EQ(m_window.ComboData(IDC_PORT), c.data);
    EXPECT_EQ(m_window.Control(IDC_PORT).nCurSel, 0);
    EXPECT_FALSE(Enabled(IDC_LOAD));
}

// Without -com the list opens with "Select Comport" and the ports follow. With -com that entry is
// left out, and a port that was not found is added at the end, so -com 7 with COM1 and COM3 gives
// data 1, 3, 7. The added entry reads "COM 7" with a space, unlike the "(COM7)" of a found port.
// With -com 3 the port is already there and nothing is added.
INSTANTIATE_TEST_SUITE_P(
    VorritDlg, PortList,
    ::testing::Values(SPortListCase{"NoPortsNoCom", -1, {}, {"Select Comport"}, {0}},
                      SPortListCase{
                          "PortsNoCom",
                          -1,
                          {Port(1, "Serial port"), Port(3, "USB-Serial Controller")},
                          {"Select Comport", "Serial port (COM1)", "USB-Serial Controller (COM3)"},
                          {0, 1, 3}},
                      SPortListCase{"TwoDigitPort",
                                    -1,
                                    {Port(12, "Serial port")},
                                    {"Select Comport", "Serial port (COM12)"},
                                    {0, 12}},
                      SPortListCase{"ComPortNotFound",
                                    7,
                                    {Port(1, "Serial port"), Port(3, "Serial port")},
                                    {"Serial port (COM1)", "Serial port (COM3)", "COM 7"},
                                    {1, 3, 7}},
                      SPortListCase{"ComPortFound",
                                    3,
                                    {Port(1, "Serial port"), Port(3, "Serial port")},
                                    {"Serial port (COM1)", "Serial port (COM3)"},
                                    {1, 3}},
                      SPortListCase{"ComPortWithoutAnyPort", 5, {}, {"COM 5"}, {5}},
                      SPortListCase{"NegativeComPort", -2, {}, {"COM -2"}, {-2}}),
    [](const ::testing::TestParamInfo<SPortListCase>& testCase) { return testCase.param.name; });

TEST_F(VorritDlgTest, DropDownIsWideEnoughForTheLongestPortName)
{
    // The longest name stands in the middle, so a width taken from the first or the last port
    // would fail. With its " (COM33)" it has 44 characters, and the expected width is 44 times
    // kPixelsPerChar.
    m_ports = {Port(1, "Serial port"), Port(33, "USB-Serial Controller - /dev/ttyUSB0"),
               Port(34, "ACM")};
    Open();
    const int nLongest =
        static_cast<int>(m_ports[1].displayName.size()) * CFakeDialogWindow::kPixelsPerChar;
    EXPECT_EQ(m_window.Control(IDC_PORT).nDroppedWidth, nLongest);
}

TEST_F(VorritDlgTest, ComPortListLeavesTheDropDownWidthAlone)
{
    // The name is long on purpose: if the width were set for a list opened with -com, it would
    // show as a value other than 0.
    m_ports = {Port(1, "A long description of a serial port")};
    Open(1);
    EXPECT_EQ(m_window.Control(IDC_PORT).nDroppedWidth, 0);
}

// Picking entries of the list, then pressing Load on the "Select Comport" entry.
TEST_F(VorritDlgTest, SelectionDecidesWhetherLoadIsEnabled)
{
    m_ports = {Port(1, "Serial port"), Port(3, "Serial port")};
    Open();

    // Entry 0 is "Select Comport", so entry 2 is the second port, COM3.
    m_window.PickEntry(IDC_PORT, 2);
    EXPECT_TRUE(Enabled(IDC_LOAD));

    // A selection change to "Select Comport" disables Load...
    m_window.MutableControl(IDC_PORT).nCurSel = 0;
    // The selection was moved by hand and only SelChange is sent, so that the effect of this one
    // notification is seen without a SelEndOk after it.
    m_pDlg->OnCommand(IDC_PORT, EControlNotify::SelChange);
    EXPECT_FALSE(Enabled(IDC_LOAD));

    // ...and choosing an entry from the open list enables it whatever the entry.
    m_pDlg->OnCommand(IDC_PORT, EControlNotify::SelEndOk);
    EXPECT_TRUE(Enabled(IDC_LOAD));

    // Load on "Select Comport" does nothing.
    m_window.Click(IDC_LOAD);
    // The button is enabled at this point although entry 0 is still selected, so the refusal has
    // to come from the dialog's own check of the selected entry and not from the button's state.
    EXPECT_FALSE(m_pDlg->IsLoadRunning());
    EXPECT_FALSE(m_state.IsLoading());
    // Exit and the list must still be usable: a refused Load must not leave the controls disabled,
    // since no worker would follow to bring them back.
    EXPECT_TRUE(Enabled(IDC_EXIT));
    EXPECT_TRUE(Enabled(IDC_PORT));

    m_window.PickEntry(IDC_PORT, 1);
    EXPECT_TRUE(Enabled(IDC_LOAD));
}

TEST_F(VorritDlgTest, ExitEndsWithZeroAndEscapeWithCancelWhileIdle)
{
    Open();
    m_window.Click(IDC_EXIT);
    EXPECT_TRUE(m_window.IsEnded());
    EXPECT_EQ(m_window.Result(), 0);

    // The first window has ended, so Escape gets a window and a dialog of its own. The different
    // results let the caller of the dialog tell Exit, 0, from a cancel.
    CFakeDialogWindow second;
    CVorritDlg dlg(&m_state);
    dlg.SetPortSource([](std::vector<SSerInfo>&) {});
    second.Create(dlg);
    second.PressEscape();
    EXPECT_TRUE(second.IsEnded());
    EXPECT_EQ(second.Result(), ID_DIALOG_CANCEL);
}

// The display's outputs, each case starting from marked texts so that an output left alone
// shows as the mark.
struct SDrawCase
{
    const char* name;
    std::uint32_t nProgress;
    std::uint32_t nTotal;
    std::uint32_t nSecondsLeft;
    // Kept as a plain integer and cast when used, so that a case can carry a code without a text,
    // such as the 77 of the last one.
    std::int32_t nStatus;
    std::optional<std::string> firmware; // known version, or not known
    const char* pszStatus;
    const char* pszFirmware;
    const char* pszProgress;
    const char* pszPercent;
    int nBar; // -1: untouched
    const char* pszTimeLeft;
};

// Serves as the starting text and as an expected text: a case that expects kMark says that the
// drawing must not write to that control.
constexpr const char* kMark = "(untouched)";

void PrintTo(const SDrawCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class DrawState : public VorritDlgTest, public ::testing::WithParamInterface<SDrawCase>
{
};

// Feeds one state into a single call of DrawState and compares all six outputs, so a case checks
// what is left alone as well as what is written.
TEST_P(DrawState, DrawsEachOutputInItsFormat)
{
    const SDrawCase& c = GetParam();
    Open();
    // The marks go in after Open, since creating the window gives the controls the template's
    // texts.
    for (int nId : {IDC_STATUS, IDC_FIRMWARE, IDC_PROGRESS_TEXT, IDC_PERCENT, IDC_TIME_LEFT})
    {
        m_window.MutableControl(nId).strText = kMark;
    }
    // -1 lies outside the bar's 0 to 100, so it cannot be mistaken for a drawn percentage, not
    // even for 0%.
    m_window.MutableControl(IDC_PROGRESS).nPos = -1;

    m_state.SetProgressTotal(c.nTotal);
    m_state.SetProgress(c.nProgress);
    m_state.SetSecondsLeft(c.nSecondsLeft);
    m_state.SetStatus(static_cast<LoadStatus>(c.nStatus));
    m_state.SetFirmwareKnown(c.firmware.has_value());
    // A version text is stored even when the case says none is known. Drawing that ignored the
    // known flag would show "Firmware on Device: stale" and fail.
    m_state.SetFirmware(c.firmware.value_or("stale"));
    // No worker is started; the flag alone makes the state look like a running load, without which
    // DrawState draws nothing.
    m_state.SetLoading(true);
    m_pDlg->DrawState();

    EXPECT_EQ(Text(IDC_STATUS), c.pszStatus);
    EXPECT_EQ(Text(IDC_FIRMWARE), c.pszFirmware);
    EXPECT_EQ(Text(IDC_PROGRESS_TEXT), c.pszProgress);
    EXPECT_EQ(Text(IDC_PERCENT), c.pszPercent);
    EXPECT_EQ(m_window.Control(IDC_PROGRESS).nPos, c.nBar);
    EXPECT_EQ(Text(IDC_TIME_LEFT), c.pszTimeLeft);
}

// Progress above 0 is what brings out the counts and the time; the percentage and the bar also
// need a total. 1999 of 4000 is 49.975%, drawn as 49%, while 7 of 0 still shows "Progress: 7/0"
// but leaves percentage and bar alone. The firmware line depends on the status: with no version
// known, detecting firmware writes N/A and connected leaves the line as it was; once the image is
// being sent it reads N/A even if a version is known.
INSTANTIATE_TEST_SUITE_P(
    VorritDlg, DrawState,
    ::testing::Values(
        SDrawCase{"PercentIsTruncated", 1999, 4000, 30, STATUS_UPDATING_FIRMWARE, std::nullopt,
                  "Status: Updating Firmware", "Firmware on Device: N/A", "Progress: 1999/4000",
                  "49%", 49, "Remaining Time: 30 seconds"},
        SDrawCase{"ProgressZeroLeavesTheProgressOutputs", 0, 4000, 200, STATUS_DETECTING_BAUD,
                  std::nullopt, "Status: Detecting Baud Rate", kMark, kMark, kMark, -1, kMark},
        // A total of 0 never divides; the counts and the time are still shown.
        SDrawCase{"TotalZero", 7, 0, 5, STATUS_UPDATING_FIRMWARE, std::nullopt,
                  "Status: Updating Firmware", "Firmware on Device: N/A", "Progress: 7/0", kMark,
                  -1, "Remaining Time: 5 seconds"},
        SDrawCase{"ConnectedVersionUnknownKeepsTheFirmwareLine", 0, 0, 0, STATUS_CONNECTED,
                  std::nullopt, "Status: Connected", kMark, kMark, kMark, -1, kMark},
        SDrawCase{"ConnectedVersionKnown", 0, 0, 0, STATUS_CONNECTED, "1.6.1", "Status: Connected",
                  "Firmware on Device: 1.6.1", kMark, kMark, -1, kMark},
        SDrawCase{"DetectingFirmwareVersionUnknown", 0, 0, 0, STATUS_DETECTING_FIRMWARE,
                  std::nullopt, "Status: Detecting Firmware", "Firmware on Device: N/A", kMark,
                  kMark, -1, kMark},
        SDrawCase{"DetectingFirmwareVersionKnown", 0, 0, 0, STATUS_DETECTING_FIRMWARE, "1.6.2",
                  "Status: Detecting Firmware", "Firmware on Device: 1.6.2", kMark, kMark, -1,
                  kMark},
        // A version known before the image shows whatever the status (the same-version question
        // may follow it before a tick); without one the line stays.
        SDrawCase{"OtherCodeShowsAKnownVersion", 0, 0, 0, STATUS_FIRMWARE_SAME, "1.6.2",
                  "Status: Firmware is the same", "Firmware on Device: 1.6.2", kMark, kMark, -1,
                  kMark},
        SDrawCase{"OtherCodeWithoutAVersionLeavesTheFirmwareLine", 0, 0, 0,
                  STATUS_DEVICE_NOT_DETECTED, std::nullopt, "Status: Device Not Detected", kMark,
                  kMark, kMark, -1, kMark},
        // From the first byte of the image the version it had is not shown, whatever the status.
        SDrawCase{"UpdatingHidesTheOldVersion", 0, 4000, 0, STATUS_UPDATING_FIRMWARE, "1.6.1",
                  "Status: Updating Firmware", "Firmware on Device: N/A", kMark, kMark, -1, kMark},
        SDrawCase{"CompleteHidesTheOldVersion", 4000, 4000, 0, STATUS_UPDATE_COMPLETE, "1.6.1",
                  "Status: Firmware Update Complete", "Firmware on Device: N/A",
                  "Progress: 4000/4000", "100%", 100, "Remaining Time: 0 seconds"},
        SDrawCase{"ConnectionLost", 300, 600, 10, STATUS_CONNECTION_LOST, "1.6.1",
                  "Status: Connection Lost, Update Incomplete", "Firmware on Device: N/A",
                  "Progress: 300/600", "50%", 50, "Remaining Time: 10 seconds"},
        SDrawCase{"UnknownCodeLeavesTheStatusLine", 0, 0, 0, 77, std::nullopt, kMark, kMark, kMark,
                  kMark, -1, kMark}),
    [](const ::testing::TestParamInfo<SDrawCase>& testCase) { return testCase.param.name; });

TEST_F(VorritDlgTest, EveryStatusCodeIsDrawnWithItsText)
{
    struct
    {
        LoadStatus status;
        const char* text;
    } const table[] = {
        {STATUS_NOT_CONNECTED, "Status: Not Connected"},
        {STATUS_DETECTING_BAUD, "Status: Detecting Baud Rate"},
        {STATUS_CONNECTED, "Status: Connected"},
        {STATUS_INVALID_PORT, "Status: Can't Connect, Invalid COM Port"},
        {STATUS_DETECTING_FIRMWARE, "Status: Detecting Firmware"},
        {STATUS_UPDATE_COMPLETE, "Status: Firmware Update Complete"},
        {STATUS_UPDATING_FIRMWARE, "Status: Updating Firmware"},
        {STATUS_DEVICE_NOT_DETECTED, "Status: Device Not Detected"},
        {STATUS_NO_UPDATE_REQUIRED, "Status: Update Aborted, No Update Required"},
        {STATUS_FIRMWARE_SAME, "Status: Firmware is the same"},
        {STATUS_INCOMPATIBLE_PRODUCT, "Status: Incompatible product"},
        {STATUS_CANNOT_REPROGRAM_PORT, "Status: Can't reprogram on this port"},
        {STATUS_RESTORING_SETTINGS, "Status: Restoring Settings"},
        {STATUS_CONNECTION_LOST, "Status: Connection Lost, Update Incomplete"},
    };
    Open();
    m_state.SetLoading(true);
    // The same dialog goes through all the codes. The texts all differ, so a status that was not
    // drawn leaves the text of the row before and fails with its code in the message.
    for (const auto& row : table)
    {
        m_state.SetStatus(row.status);
        m_pDlg->DrawState();
        EXPECT_EQ(Text(IDC_STATUS), row.text) << "code " << row.status;
    }
}

// Drawing needs two things at once: a load marked as running and a change since the last look.
// Each half of the test takes one of them away.
TEST_F(VorritDlgTest, NothingIsDrawnWhileNoLoadRunsOrNothingChanged)
{
    Open();
    m_state.SetStatus(STATUS_UPDATING_FIRMWARE);
    m_state.SetProgressTotal(100);
    m_state.SetProgress(10);
    m_pDlg->DrawState();
    EXPECT_EQ(Text(IDC_STATUS), "Status: Not Connected");
    EXPECT_EQ(Text(IDC_PROGRESS_TEXT), "Progress: N/A");
    // TakeChanged reports the flag and clears it. DrawState must therefore check for a running
    // load before it takes the flag, or a change made before the load would be lost.
    EXPECT_TRUE(m_state.TakeChanged()) << "the changed flag stays for the next load's drawing";

    m_state.SetLoading(true);
    // Taken after SetLoading, so the flag is down when DrawState looks, whichever call raised it.
    // The status is still the undrawn one from above, which would show if the flag were ignored.
    m_state.TakeChanged();
    m_pDlg->DrawState();
    EXPECT_EQ(Text(IDC_STATUS), "Status: Not Connected") << "nothing changed since the last look";
}

TEST_F(VorritDlgTest, TimerTickDrawsAndRearmsTheTimer)
{
    Open();
    m_state.SetLoading(true);
    m_state.SetStatus(STATUS_DETECTING_BAUD);
    m_window.TickTimers();
    EXPECT_EQ(Text(IDC_STATUS), "Status: Detecting Baud Rate");
    ASSERT_EQ(m_window.Timers().count(CVorritDlg::kDisplayTimer), 1u);
    EXPECT_EQ(m_window.Timers().at(CVorritDlg::kDisplayTimer).nPeriodMs, 10u);

    // A second change and tick show that the timer still works after its first tick, beyond merely
    // being listed.
    m_state.SetStatus(STATUS_CONNECTED);
    m_window.TickTimers();
    EXPECT_EQ(Text(IDC_STATUS), "Status: Connected");
}

// The loader's boxes are shown on the window's thread while the worker waits for the answer.
struct SBoxCase
{
    const char* name;
    // In order: the text, a reason that may be empty, the buttons and, where given, a flag that
    // marks a problem.
    SMessage message;
    EMessageAnswer userAnswer;
    // The text alone, or the text, a line break and the reason when there is one.
    std::string strShown;
    // The expected icon follows from the message: a Yes/No question gets Question, a message with
    // the problem flag gets Warning, and a plain Ok message gets Information.
    EMessageIcon icon;
};

void PrintTo(const SBoxCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class MessageBoxes : public VorritDlgTest, public ::testing::WithParamInterface<SBoxCase>
{
};

// Plays the loader's part on a second thread: ShowMessage blocks there until this thread, pumping
// the window, has shown the box and passed the answer back.
TEST_P(MessageBoxes, ShowOnTheWindowThreadAndReturnTheAnswer)
{
    const SBoxCase& c = GetParam();
    Open();
    m_window.SetBoxHandler([&](const CFakeDialogWindow::SBox&) { return c.userAnswer; });

    std::atomic<bool> bAnswered{false};
    // A plain variable is enough here: the worker writes it before it sets bAnswered, and this
    // thread reads it only after join.
    EMessageAnswer answer = EMessageAnswer::Ok;
    std::thread worker([&] {
        answer = m_pDlg->ShowMessage(c.message);
        bAnswered = true;
    });
    // Pumping has to come before join, as the worker cannot return until its box has been served
    // here. EXPECT is used because an ASSERT would leave the function with the thread still
    // joinable, and destroying such a thread ends the program.
    EXPECT_TRUE(m_window.PumpUntil([&] { return bAnswered.load(); }, 10s));
    worker.join();

    EXPECT_EQ(answer, c.userAnswer);
    ASSERT_EQ(m_window.Boxes().size(), 1u);
    EXPECT_EQ(m_window.Boxes()[0].strText, c.strShown);
    EXPECT_EQ(m_window.Boxes()[0].buttons, c.message.buttons);
    EXPECT_EQ(m_window.Boxes()[0].icon, c.icon);
}

INSTANTIATE_TEST_SUITE_P(
    VorritDlg, MessageBoxes,
    ::testing::Values(
        SBoxCase{"Completed",
                 {"Load Completed.", "", EMessageButtons::Ok},
                 EMessageAnswer::Ok,
                 "Load Completed.",
                 EMessageIcon::Information},
        SBoxCase{"PortWithReason",
                 {"Comport in Use!", "COM3 (/dev/ttyUSB0) is in use by another program.",
                  EMessageButtons::Ok, true},
                 EMessageAnswer::Ok,
                 "Comport in Use!\nCOM3 (/dev/ttyUSB0) is in use by another program.",
                 EMessageIcon::Warning},
        SBoxCase{"LostConnection",
                 {"Update incomplete.", "The connection was lost while the image was being sent.",
                  EMessageButtons::Ok, true},
                 EMessageAnswer::Ok,
                 "Update incomplete.\nThe connection was lost while the image was "
                 "being sent.",
                 EMessageIcon::Warning},
        SBoxCase{"SameVersionYes",
                 {"Firmware is the same. No update is required. Continue anyway?", "",
                  EMessageButtons::YesNo},
                 EMessageAnswer::Yes,
                 "Firmware is the same. No update is required. Continue anyway?",
                 EMessageIcon::Question},
        SBoxCase{"SameVersionNo",
                 {"Firmware is the same. No update is required. Continue anyway?", "",
                  EMessageButtons::YesNo},
                 EMessageAnswer::No,
                 "Firmware is the same. No update is required. Continue anyway?",
                 EMessageIcon::Question}),
    [](const ::testing::TestParamInfo<SBoxCase>& testCase) { return testCase.param.name; });

// A load on a port that does not exist ends at once. While its box is up the controls are
// disabled and the window cannot be closed; afterwards the worker's own last drawing has put the
// final status on screen (the display timer is held still here) and the controls come back.
TEST_F(VorritDlgTest, LoadThatEndsAtOnceShowsItsFinalStatusAndGivesTheControlsBack)
{
    // The port map now points to a newly made folder with no entry for COM7, so the load fails
    // when it opens the port, on any machine.
    CPortFolder folder;
    m_ports = {Port(7, "Serial port")};
    Open();
    m_window.PickEntry(IDC_PORT, 1);
    ASSERT_TRUE(Enabled(IDC_LOAD));

    struct SDuringBox
    {
        bool bExit, bLoad, bPort, bLoading, bEndedByEscape;
    };
    // Filled from inside the box handler, because the controls are enabled again by the time the
    // pump returns. It stays empty if no box came up, which is checked before it is read.
    std::optional<SDuringBox> during;
    m_window.SetBoxHandler([&](const CFakeDialogWindow::SBox&) {
        // Escape is pressed before the snapshot is taken, so that bEndedByEscape records its
        // effect.
        m_window.PressEscape();
        during = SDuringBox{Enabled(IDC_EXIT), Enabled(IDC_LOAD), Enabled(IDC_PORT),
                            m_state.IsLoading(), m_window.IsEnded()};
        // A second press of Load while the first load waits must not start another one; the count
        // of exactly one box further down would show it.
        m_window.Click(IDC_LOAD);
        return EMessageAnswer::Ok;
    });

    // As the last load left it; the device on the port may be another one now.
    m_window.MutableControl(IDC_FIRMWARE).strText = "Firmware on Device: 1.6.2";
    m_window.Click(IDC_LOAD);
    // Not a race with the worker: it needs an answer to its box, and the box is shown only when
    // this thread pumps. The load is therefore still running for all the checks up to the pump.
    EXPECT_TRUE(m_pDlg->IsLoadRunning());
    EXPECT_EQ(Text(IDC_FIRMWARE), "Firmware on Device: N/A");
    EXPECT_FALSE(Enabled(IDC_EXIT));
    EXPECT_FALSE(Enabled(IDC_LOAD));
    EXPECT_FALSE(Enabled(IDC_PORT));
    EXPECT_EQ(m_window.Control(IDC_PROGRESS).nRangeHigh, 100);
    EXPECT_EQ(m_window.Control(IDC_PROGRESS).nPos, 0);

    ASSERT_TRUE(m_window.PumpUntil([&] { return !m_pDlg->IsLoadRunning(); }, 20s, false));

    ASSERT_TRUE(during.has_value());
    EXPECT_FALSE(during->bExit);
    EXPECT_FALSE(during->bLoad);
    EXPECT_FALSE(during->bPort);
    EXPECT_TRUE(during->bLoading);
    EXPECT_FALSE(during->bEndedByEscape) << "Escape closed the window during a load";

    ASSERT_EQ(m_window.Boxes().size(), 1u);
    // rfind with position 0 matches only at the start, so this tests for a prefix. The reason
    // after the line break depends on the system, so only the port's name is looked for in it.
    EXPECT_EQ(m_window.Boxes()[0].strText.rfind("Comport in Use!\n", 0), 0u)
        << m_window.Boxes()[0].strText;
    EXPECT_NE(m_window.Boxes()[0].strText.find("COM7"), std::string::npos);
    EXPECT_EQ(m_window.Boxes()[0].buttons, EMessageButtons::Ok);

    EXPECT_EQ(Text(IDC_STATUS), "Status: Can't Connect, Invalid COM Port");
    EXPECT_TRUE(Enabled(IDC_EXIT));
    EXPECT_TRUE(Enabled(IDC_LOAD));
    EXPECT_TRUE(Enabled(IDC_PORT));
    // The port picked before the load is still selected, so the user can try again without
    // choosing it anew.
    EXPECT_EQ(m_window.Control(IDC_PORT).nCurSel, 1);

    // The state is read only after this wait, so the checks below cannot run ahead of the worker's
    // reset. The window goes on showing the final status while the state itself is back at not
    // connected; the port number survives the reset.
    m_pDlg->WaitForLoad();
    EXPECT_FALSE(m_state.IsLoading());
    EXPECT_EQ(m_state.GetStatus(), STATUS_NOT_CONNECTED) << "the worker resets the state";
    EXPECT_EQ(m_state.GetPort(), 7);

    m_window.PressEscape();
    EXPECT_TRUE(m_window.IsEnded()) << "after the load Escape closes the window";
}

// Load pressed again at once after a load: the second load starts cleanly on a state that the
// first worker no longer touches, and ends the same way.
TEST_F(VorritDlgTest, SecondLoadRightAfterTheFirst)
{
    CPortFolder folder;
    m_ports = {Port(7, "Serial port")};
    Open();
    m_window.PickEntry(IDC_PORT, 1);

    for (int nLoad = 1; nLoad <= 2; ++nLoad)
    {
        // In the second round this click comes as soon as IsLoadRunning turns false, with no
        // WaitForLoad between, which is the moment when a worker not quite finished could still
        // disturb the new load.
        m_window.Click(IDC_LOAD);
        ASSERT_TRUE(m_pDlg->IsLoadRunning()) << "load " << nLoad;
        ASSERT_TRUE(m_window.PumpUntil([&] { return !m_pDlg->IsLoadRunning(); }, 20s));
        EXPECT_EQ(Text(IDC_STATUS), "Status: Can't Connect, Invalid COM Port") << "load " << nLoad;
    }
    // One box from each load: none was lost and none shown twice.
    EXPECT_EQ(m_window.Boxes().size(), 2u);
}

// Teardown while the load still waits for its box: the wait serves the box, so the worker can
// end, and only then may the state go.
TEST_F(VorritDlgTest, TeardownWaitsForARunningLoad)
{
    CPortFolder folder;
    m_ports = {Port(7, "Serial port")};
    Open();
    m_window.PickEntry(IDC_PORT, 1);
    m_window.Click(IDC_LOAD);
    ASSERT_TRUE(m_pDlg->IsLoadRunning());

    // Called on the window's thread without pumping first. A wait that merely blocked would hang
    // here, since the worker is itself waiting for this thread to answer its box.
    m_pDlg->WaitForLoad();
    EXPECT_FALSE(m_pDlg->IsLoadRunning());
    EXPECT_EQ(m_window.Boxes().size(), 1u);
    EXPECT_FALSE(m_state.IsLoading());
}
} // namespace
