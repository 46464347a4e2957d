#pragma once

#include "FakeDialogWindow.h"
#include "LoadState.h"
#include "SerInfo.h"
#include "SimHarness.h"
#include "VorritDlg.h"
#include "WaitClock.h"

#include <functional>
#include <string>
#include <vector>

// The simulated receiver's port as the PC's port list shows it.
SSerInfo SimulatedReceiverPort(int nCom);

// A dialog in the recording window on the in-process simulated receiver (loads of a small test
// image, the loader's waits on the virtual clock): Open picks the receiver's port in the list,
// LoadToTheEnd presses Load and serves the window until the controls are back. At each wait of a
// load the display draws first, on the window's thread: on the virtual clock a load would
// otherwise race past the display's 10 ms ticks, and what the window shows would depend on the
// machine's speed.
//
// Threading: the test's thread is the window's; fnAtWait runs on the load's worker.
class CDialogRig : public cWaitClock
{
public:
    explicit CDialogRig(const tsim::SSimOptions& options);

    void Open();
    void LoadToTheEnd();
    std::vector<std::string> BoxTexts() const;

    // cWaitClock
    void Wait(unsigned nMs) override;

    // Runs at each wait of a load, before the drawing (empty: nothing).
    std::function<void()> fnAtWait;

    CSimHarness m_harness;
    std::string m_strImage;
    CLoadState m_state;
    CFakeDialogWindow m_window;
    CVorritDlg m_dlg;
};
