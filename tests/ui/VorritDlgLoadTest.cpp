// Whole loads through the dialog's logic in the recording window, against the in-process simulated
// receiver with the loader's waits on a virtual clock: what "Firmware on Device" shows after each
// way a load ends, what the worker does when the window fails it, and what runs around a load.
#include "DialogRig.h"

#include "HexImage.h"
#include "LoadState.h"
#include "Loader.h"
#include "LoaderQM300.h"
#include "Resource.h"
#include "SerInfo.h"
#include "SimHarness.h"
#include "VorritDlg.h"
#include "WaitClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;

tsim::SSimOptions Receiver(const char* pszVersion = "1.6.1")
{
    tsim::SSimOptions options;
    options.nPcRate = 19200;
    options.strVersion = pszVersion;
    return options;
}

// ---- What the device runs, after each way a load ends ------------------------------------------

struct SFirmwareCase
{
    const char* name;
    const char* pszDeviceVersion; // before the load
    std::optional<std::uint64_t> nDropAfter;
    std::string strConfirmed; // what the device confirms when asked ("" for nothing)
    bool bAsked;              // the device is asked (only after a complete load)
    const char* pszShown;     // the firmware line at the end
};

void PrintTo(const SFirmwareCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class FirmwareAfterTheLoad : public ::testing::TestWithParam<SFirmwareCase>
{
};

TEST_P(FirmwareAfterTheLoad, ShowsWhatTheDeviceConfirmsAndNeverTheVersionItHadBefore)
{
    const SFirmwareCase& c = GetParam();
    tsim::SSimOptions options = Receiver(c.pszDeviceVersion);
    options.nDropAfter = c.nDropAfter;
    CDialogRig rig(options);
    std::vector<std::pair<int, int>> asked;
    rig.m_dlg.SetFirmwareCheck([&](int nPort, int nRate) {
        asked.emplace_back(nPort, nRate);
        return c.strConfirmed;
    });
    // The same version is not installed again.
    rig.m_window.SetBoxHandler([](const CFakeDialogWindow::SBox& box) {
        return box.buttons == EMessageButtons::YesNo ? EMessageAnswer::No : EMessageAnswer::Ok;
    });
    rig.Open();
    rig.LoadToTheEnd();

    EXPECT_EQ(rig.m_window.Control(IDC_FIRMWARE).strText, c.pszShown);
    if (c.bAsked)
    {
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].first, rig.m_harness.ComPort());
        EXPECT_EQ(asked[0].second, 19200) << "the rate the receiver was put back to";
    }
    else
    {
        EXPECT_TRUE(asked.empty());
    }
    EXPECT_TRUE(rig.m_window.Control(IDC_LOAD).bEnabled);
}

INSTANTIATE_TEST_SUITE_P(
    VorritDlg, FirmwareAfterTheLoad,
    ::testing::Values(
        SFirmwareCase{"CompleteAndConfirmed", "1.6.1", std::nullopt, "1.6.2", true,
                      "Firmware on Device: 1.6.2"},
        // Silent after the update, still on the old version, or another product: not confirmed.
        SFirmwareCase{"CompleteNotConfirmed", "1.6.1", std::nullopt, "", true,
                      "Firmware on Device: N/A"},
        // Nothing was written: the device still runs what it reported.
        SFirmwareCase{"SameVersionDeclined", "1.6.2", std::nullopt, "", false,
                      "Firmware on Device: 1.6.2"},
        // Cut off in the middle of the image: it runs neither the old version nor the new one.
        SFirmwareCase{"LineLostInTheImage", "1.6.1", 600, "", false, "Firmware on Device: N/A"}),
    [](const ::testing::TestParamInfo<SFirmwareCase>& testCase) {
        return std::string(testCase.param.name);
    });

// While the image goes out, and at "Load Completed.", the device's old version is not shown.
TEST(VorritDlgLoad, TheOldVersionIsGoneFromTheFirstByteOfTheImage)
{
    CDialogRig rig(Receiver());
    rig.m_dlg.SetFirmwareCheck([](int, int) { return std::string("1.6.2"); });
    std::vector<std::string> shownAtBoxes;
    rig.m_window.SetBoxHandler([&](const CFakeDialogWindow::SBox&) {
        shownAtBoxes.push_back(rig.m_window.Control(IDC_FIRMWARE).strText);
        return EMessageAnswer::Ok;
    });
    rig.Open();
    rig.LoadToTheEnd();
    EXPECT_EQ(rig.BoxTexts(), std::vector<std::string>{"Load Completed."});
    EXPECT_EQ(shownAtBoxes, std::vector<std::string>{"Firmware on Device: N/A"});
    EXPECT_EQ(rig.m_window.Control(IDC_FIRMWARE).strText, "Firmware on Device: 1.6.2");
}

// ---- What runs around a load --------------------------------------------------------------------

// The program's guard runs the whole load on the worker, and the window refuses the end of the
// session from Load until the controls come back.
TEST(VorritDlgLoad, TheGuardRunsTheLoadOnTheWorkerAndTheSessionCannotEndMeanwhile)
{
    CDialogRig rig(Receiver());
    rig.m_dlg.SetFirmwareCheck([](int, int) { return std::string(); });
    const std::thread::id testThread = std::this_thread::get_id();
    int nGuards = 0;
    bool bOnWorker = false;
    bool bLoadRanInside = false;
    rig.m_dlg.SetLoadGuard("Busy writing", [&](const std::function<void()>& fnLoad) {
        ++nGuards;
        bOnWorker = std::this_thread::get_id() != testThread;
        fnLoad();
        bLoadRanInside = rig.m_harness.Sim().GetReport().verdicts.size() == 1;
    });
    std::vector<std::string> reasons;
    rig.m_window.SetBoxHandler([&](const CFakeDialogWindow::SBox&) {
        reasons.push_back(rig.m_window.BlockReason());
        return EMessageAnswer::Ok;
    });
    rig.Open();
    EXPECT_EQ(rig.m_window.BlockReason(), "");
    rig.m_window.Click(IDC_LOAD);
    EXPECT_EQ(rig.m_window.BlockReason(), "Busy writing");
    ASSERT_TRUE(rig.m_window.PumpUntil([&] { return !rig.m_dlg.IsLoadRunning(); }, 60s));
    rig.m_dlg.WaitForLoad();

    EXPECT_EQ(nGuards, 1);
    EXPECT_TRUE(bOnWorker);
    EXPECT_TRUE(bLoadRanInside);
    EXPECT_EQ(reasons, std::vector<std::string>{"Busy writing"}) << "at Load Completed.";
    EXPECT_EQ(rig.m_window.BlockReason(), "");
}

// ---- When the window fails ------------------------------------------------------------------

// Holds the load at its waits while the test lets it go on.
class CGate : public cWaitClock
{
public:
    explicit CGate(CSimHarness& harness)
        : m_harness(harness)
    {
    }
    void Wait(unsigned nMs) override
    {
        {
            std::unique_lock lock(m_lock);
            m_bWaiting = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_bOpen; });
        }
        m_harness.Wait(nMs);
    }
    bool IsWaiting()
    {
        std::lock_guard lock(m_lock);
        return m_bWaiting;
    }
    void Open()
    {
        std::lock_guard lock(m_lock);
        m_bOpen = true;
        m_changed.notify_all();
    }

private:
    CSimHarness& m_harness;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bWaiting = false;
    bool m_bOpen = false;
};

// A dialog whose display fails once a load runs, as a handler that throws would; fnOnTick plays
// the user on the display's ticks.
class CFailingDialog : public CVorritDlg
{
public:
    using CVorritDlg::CVorritDlg;
    void OnTimer(int nTimerId) override
    {
        if (fnOnTick)
        {
            fnOnTick();
        }
        if (bFail && IsLoadRunning())
        {
            throw std::runtime_error("the display failed");
        }
        CVorritDlg::OnTimer(nTimerId);
    }
    std::function<void()> fnOnTick;
    bool bFail = false;
};

// The window's run ends by an exception in the middle of a load: the user is told that the load
// goes on, the load is served to its end (its own boxes included), and only then does the
// exception leave DoModal.
TEST(VorritDlgLoad, AWindowThatFailsDuringALoadLetsTheLoadFinishFirst)
{
    CSimHarness harness(Receiver());
    CLoaderQM300::SetNextProbeRate(4800);
    const std::string strImage = MakeHexImage(30);
    CGate gate(harness);
    CLoadState state;
    CFailingDialog dlg(&state);
    const int nCom = harness.ComPort();
    dlg.SetPortSource(
        [nCom](std::vector<SSerInfo>& ports) { ports.push_back(SimulatedReceiverPort(nCom)); });
    dlg.SetLoaderSetup([&](CLoader& loader) {
        harness.Attach(loader);
        loader.SetWaitClock(&gate);
        loader.SetImage(reinterpret_cast<const unsigned char*>(strImage.data()),
                        static_cast<std::uint32_t>(strImage.size()));
    });
    dlg.SetFirmwareCheck([](int, int) { return std::string("1.6.2"); });

    CFakeDialogWindow window;
    // The user picks the port and presses Load at the first tick; once the load waits at its
    // gate, the display fails.
    int nTicks = 0;
    dlg.fnOnTick = [&] {
        if (++nTicks == 1)
        {
            window.PickEntry(IDC_PORT, 1);
            window.Click(IDC_LOAD);
        }
        else if (gate.IsWaiting())
        {
            dlg.bFail = true;
        }
    };
    std::vector<std::string> boxes;
    window.SetBoxHandler([&](const CFakeDialogWindow::SBox& box) {
        boxes.push_back(box.strText);
        gate.Open(); // the user has read the notice; the load goes on
        return EMessageAnswer::Ok;
    });
    std::string strError;
    try
    {
        dlg.DoModal(window);
    }
    catch (const std::runtime_error& error)
    {
        strError = error.what();
    }
    EXPECT_EQ(strError, "the display failed");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "The window failed: the display failed\nThe update goes on to its end: do "
                        "not switch off or disconnect the device until this program has closed.");
    EXPECT_EQ(boxes[1], "Load Completed.");
    EXPECT_FALSE(dlg.IsLoadRunning());
    EXPECT_FALSE(state.IsLoading());
    const tsim::SReport report = harness.Sim().GetReport();
    ASSERT_EQ(report.verdicts.size(), 1u);
    EXPECT_TRUE(report.verdicts[0].bOk) << report.verdicts[0].strError;
    EXPECT_EQ(window.OffThreadCalls(), 0);
}

// A box the window cannot show is answered as a box closed without an answer (No to the
// same-version question: nothing is installed), and the user is told once the controls are back.
TEST(VorritDlgLoad, ABoxThatCannotBeShownIsAnsweredNoAndToldAfterTheLoad)
{
    CDialogRig rig(Receiver("1.6.2"));
    rig.m_dlg.SetFirmwareCheck([](int, int) { return std::string(); });
    rig.m_window.SetBoxHandler([](const CFakeDialogWindow::SBox& box) -> EMessageAnswer {
        if (box.buttons == EMessageButtons::YesNo)
        {
            throw std::runtime_error("no box today");
        }
        return EMessageAnswer::Ok;
    });
    rig.Open();
    rig.LoadToTheEnd();
    const std::vector<std::string> texts = rig.BoxTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Firmware is the same. No update is required. Continue anyway?");
    EXPECT_EQ(texts[1], "The window could not show all of the load:\nno box today");
    EXPECT_EQ(rig.m_window.Control(IDC_STATUS).strText,
              "Status: Update Aborted, No Update Required");
    EXPECT_TRUE(rig.m_harness.Sim().GetReport().verdicts.empty()) << "installed without a Yes";
    EXPECT_TRUE(rig.m_window.Control(IDC_EXIT).bEnabled);
}
} // namespace
