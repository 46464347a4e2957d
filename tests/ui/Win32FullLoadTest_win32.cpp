// A whole update through the real Win32 dialog under wine, against tarvold-sim on a pseudo-terminal
// of the build machine mapped as COM<n> (tests/wine/dialog_under_wine.sh starts the simulator,
// runs this program with TARVOLD_TEST_COM=<n> and checks the simulator's verdict afterwards).
// The user's part is played from another thread through the real controls: the port picked from
// the open list with the keyboard, Load pressed with Enter, the same-version question answered
// Yes in its real message box, "Load Completed." answered OK, then Exit.
#include "Win32Api.h"

#include "LoadState.h"
#include "PortEnumeration.h"
#include "PortsClass.h"
#include "Resource.h"
#include "ResourceTable.h"
#include "VorritDlg.h"
#include "Win32DialogWindow.h"

#include "ModalWatchdog_win32.h"
#include "Win32Driver_win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace win32driver;

std::string g_strSimulatorPort;

// Wine's setup API lists no ports: the PC's list as Device Manager would show it.
bool SimulatedPorts(std::vector<SPortsClassDevice>& devices)
{
    devices.assign(2, SPortsClassDevice());
    devices[0].strPortName = "COM1";
    devices[0].strDescription = "Communications Port";
    devices[1].strPortName = g_strSimulatorPort;
    devices[1].strDescription = "Simulated receiver";
    return true;
}

struct SSeen
{
    std::string strTitle;
    std::vector<std::string> entries;
    bool bLoadEnabledAfterPick = false;
    std::vector<SBox> boxes;
    std::string strStatusAtQuestion;
    bool bStayedOpenDuringLoad = false;
    std::string strStatusAtCompleted;
    std::string strFirmwareAtCompleted;
    bool bControlsBack = false;
    std::string strStatusAfter;
    std::string strProgressAfter;
    std::string strPercentAfter;
    std::string strFirmwareAfter;
    LRESULT nBarAfter = -1;
    std::string strPortAfter;
    std::string strFailure;
};

// The user, on a thread of its own; returns at the step that did not come.
void PlayTheUser(DWORD nWindowThread, SSeen& seen, CModalWatchdog& watchdog)
{
    watchdog.Step("the dialog to open");
    // This program's own dialog (another program on the same desktop may show the same title).
    HWND hDlg = nullptr;
    WaitFor([&] {
        hDlg = FindThreadDialog(nWindowThread, "Tolvan NMEA2000 Firmware v1.6.2 Tarvold v1.32");
        return hDlg != nullptr;
    });
    if (hDlg == nullptr)
    {
        seen.strFailure = "the dialog did not open with its title";
        return;
    }
    seen.strTitle = WindowText(hDlg);
    const HWND hCombo = ::GetDlgItem(hDlg, IDC_PORT);
    const HWND hLoad = ::GetDlgItem(hDlg, IDC_LOAD);
    const HWND hExit = ::GetDlgItem(hDlg, IDC_EXIT);
    const auto nEntries = static_cast<int>(::SendMessageW(hCombo, CB_GETCOUNT, 0, 0));
    int nWanted = -1;
    for (int i = 0; i < nEntries; ++i)
    {
        wchar_t text[256] = {};
        ::SendMessageW(hCombo, CB_GETLBTEXT, static_cast<WPARAM>(i),
                       reinterpret_cast<LPARAM>(text));
        std::string strEntry;
        for (const wchar_t* p = text; *p != L'\0'; ++p)
        {
            strEntry += static_cast<char>(*p);
        }
        seen.entries.push_back(strEntry);
        if (strEntry.find("(" + g_strSimulatorPort + ")") != std::string::npos)
        {
            nWanted = i;
        }
    }
    if (nWanted < 0)
    {
        seen.strFailure = "the simulator's port is not in the list";
        return;
    }

    // The list opened with F4, the entry reached with the arrow keys and picked with Enter; a
    // second Enter presses the default button, Load.
    ::SendMessageW(hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hCombo), TRUE);
    PressKey(VK_F4);
    const auto nCurrent = static_cast<int>(::SendMessageW(hCombo, CB_GETCURSEL, 0, 0));
    for (int i = nCurrent; i < nWanted; ++i)
    {
        PressKey(VK_DOWN);
    }
    PressKey(VK_RETURN);
    seen.bLoadEnabledAfterPick = WaitFor([&] { return ::IsWindowEnabled(hLoad) != 0; }, 2000);
    PressKey(VK_RETURN);

    // The same version: the question, modal to the dialog.
    watchdog.Step("the question after Enter on Load");
    HWND hBox = WaitForBox(nWindowThread, hDlg, 60000);
    if (hBox == nullptr)
    {
        seen.strFailure = "no question came";
        return;
    }
    seen.boxes.push_back(ReadBox(hBox));
    WaitFor(
        [&] {
            return WindowText(::GetDlgItem(hDlg, IDC_STATUS)) == "Status: Firmware is the same";
        },
        2000);
    seen.strStatusAtQuestion = WindowText(::GetDlgItem(hDlg, IDC_STATUS));
    // The close box while the load runs: refused.
    ::SendMessageW(hDlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    seen.bStayedOpenDuringLoad = ::IsWindow(hDlg) != 0 && ::IsWindowVisible(hDlg) != 0;
    ::SendMessageW(::GetDlgItem(hBox, IDYES), BM_CLICK, 0, 0);

    // The image streams; its end is told in a box.
    WaitFor([&] { return OwnedBoxes(nWindowThread, hDlg).empty(); }, 5000);
    watchdog.Step("the box at the end of the image");
    hBox = WaitForBox(nWindowThread, hDlg, 60000);
    if (hBox == nullptr)
    {
        seen.strFailure = "the load did not end";
        return;
    }
    seen.boxes.push_back(ReadBox(hBox));
    WaitFor(
        [&] {
            return WindowText(::GetDlgItem(hDlg, IDC_STATUS)) == "Status: Firmware Update Complete";
        },
        2000);
    seen.strStatusAtCompleted = WindowText(::GetDlgItem(hDlg, IDC_STATUS));
    seen.strFirmwareAtCompleted = WindowText(::GetDlgItem(hDlg, IDC_FIRMWARE));
    ::SendMessageW(::GetDlgItem(hBox, IDOK), BM_CLICK, 0, 0);

    // The controls come back (one after the other, on the window's thread); look, then leave.
    watchdog.Step("the controls to come back");
    seen.bControlsBack = WaitFor(
        [&] {
            return ::IsWindowEnabled(hExit) != 0 && ::IsWindowEnabled(hLoad) != 0 &&
                   ::IsWindowEnabled(hCombo) != 0;
        },
        10000);
    if (!seen.bControlsBack)
    {
        seen.strFailure = "the controls did not come back";
        return;
    }
    seen.strStatusAfter = WindowText(::GetDlgItem(hDlg, IDC_STATUS));
    seen.strProgressAfter = WindowText(::GetDlgItem(hDlg, IDC_PROGRESS_TEXT));
    seen.strPercentAfter = WindowText(::GetDlgItem(hDlg, IDC_PERCENT));
    seen.strFirmwareAfter = WindowText(::GetDlgItem(hDlg, IDC_FIRMWARE));
    seen.nBarAfter = ::SendMessageW(::GetDlgItem(hDlg, IDC_PROGRESS), PBM_GETPOS, 0, 0);
    seen.strPortAfter = WindowText(hCombo);
    ::SendMessageW(hExit, BM_CLICK, 0, 0);
}

TEST(Win32FullLoad, PickThePortPressLoadAnswerYesAndTheUpdateCompletes)
{
    const char* pszCom = std::getenv("TARVOLD_TEST_COM");
    ASSERT_NE(pszCom, nullptr) << "run by tests/wine/dialog_under_wine.sh";
    g_strSimulatorPort = std::string("COM") + pszCom;
    const PortsClassSource pPrevious = SetPortsClassSource(&SimulatedPorts);

    SResource image;
    ASSERT_TRUE(FindResource("BIN", 181, image));
    const std::string strSize = std::to_string(image.nSize);

    CLoadState state;
    CVorritDlg dlg(&state);
    dlg.SetPortSource([](std::vector<SSerInfo>& ports) { BuildPortList(ports); });
    CWin32DialogWindow window;
    SSeen seen;
    // The small image takes well under a minute (the line's time, whatever the machine's load);
    // the watchdog and its closing stay within the test's time-out of two minutes.
    CModalWatchdog watchdog(::GetCurrentThreadId(), "the user to load the device and leave", {},
                            std::chrono::seconds(75));
    std::thread user(PlayTheUser, ::GetCurrentThreadId(), std::ref(seen), std::ref(watchdog));
    const int nResult = dlg.DoModal(window);
    dlg.WaitForLoad();
    user.join();
    watchdog.Done();
    SetPortsClassSource(pPrevious);

    ASSERT_EQ(seen.strFailure, "");
    EXPECT_EQ(nResult, 0) << "ended by Exit";
    EXPECT_EQ(seen.entries,
              (std::vector<std::string>{"Select Comport", "Communications Port (COM1)",
                                        "Simulated receiver (" + g_strSimulatorPort + ")"}));
    EXPECT_TRUE(seen.bLoadEnabledAfterPick);
    ASSERT_EQ(seen.boxes.size(), 2u);
    EXPECT_EQ(seen.boxes[0].strText,
              "Firmware is the same. No update is required. Continue anyway?");
    EXPECT_EQ(seen.boxes[0].buttons, (std::vector<int>{IDYES, IDNO}));
    EXPECT_EQ(seen.boxes[1].strText, "Load Completed.");
    EXPECT_EQ(seen.boxes[1].buttons, std::vector<int>{IDOK});
    EXPECT_EQ(seen.strStatusAtQuestion, "Status: Firmware is the same");
    EXPECT_TRUE(seen.bStayedOpenDuringLoad) << "the close box ended the window during the load";
    EXPECT_EQ(seen.strStatusAtCompleted, "Status: Firmware Update Complete");
    // The version the device reported before the image is not shown once the image has gone out.
    EXPECT_EQ(seen.strFirmwareAtCompleted, "Firmware on Device: N/A");
    // Afterwards the device is asked at the rate it was put back to, and confirms the version.
    EXPECT_EQ(seen.strFirmwareAfter, "Firmware on Device: 1.6.2");
    EXPECT_TRUE(seen.bControlsBack);
    EXPECT_EQ(seen.strStatusAfter, "Status: Firmware Update Complete");
    EXPECT_EQ(seen.strProgressAfter, "Progress: " + strSize + "/" + strSize);
    EXPECT_EQ(seen.strPercentAfter, "100%");
    EXPECT_EQ(seen.nBarAfter, 100);
    EXPECT_EQ(seen.strPortAfter, "Simulated receiver (" + g_strSimulatorPort + ")")
        << "the same entry stays selected";
    EXPECT_FALSE(state.IsLoading());
}
} // namespace
