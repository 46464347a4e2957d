/*
 * Drives the real dialog logic through whole loads without a screen or a serial port. The
 * constructor hooks the simulated receiver into the dialog's port list and loader, and the rig
 * itself becomes the loader's wait clock. Open must come before LoadToTheEnd, which pumps the
 * window because the load's worker hands its drawing over to that thread.
 */
#include "DialogRig.h"

#include "HexImage.h"
#include "Loader.h"
#include "LoaderQM300.h"
#include "Resource.h"

#include <gtest/gtest.h>

#include <chrono>

SSerInfo SimulatedReceiverPort(int nCom)
{
    SSerInfo port;
    port.portName = "COM" + std::to_string(nCom);
    port.displayName = "Simulated receiver (" + port.portName + ")";
    port.nPort = nCom;
    return port;
}

CDialogRig::CDialogRig(const tsim::SSimOptions& options)
    : m_harness(options)
    , m_strImage(MakeHexImage(30))
    , m_dlg(&m_state)
{
    CLoaderQM300::SetNextProbeRate(4800);
    const int nCom = m_harness.ComPort();
    m_dlg.SetPortSource(
        [nCom](std::vector<SSerInfo>& ports) { ports.push_back(SimulatedReceiverPort(nCom)); });
    m_dlg.SetLoaderSetup([this](CLoader& loader) {
        m_harness.Attach(loader);
        loader.SetWaitClock(this);
        loader.SetImage(reinterpret_cast<const unsigned char*>(m_strImage.data()),
                        static_cast<std::uint32_t>(m_strImage.size()));
    });
}

void CDialogRig::Open()
{
    ASSERT_TRUE(m_window.Create(m_dlg));
    m_window.PickEntry(IDC_PORT, 1);
}

void CDialogRig::LoadToTheEnd()
{
    m_window.Click(IDC_LOAD);
    ASSERT_TRUE(
        m_window.PumpUntil([this] { return !m_dlg.IsLoadRunning(); }, std::chrono::seconds(60)));
    m_dlg.WaitForLoad();
}

std::vector<std::string> CDialogRig::BoxTexts() const
{
    std::vector<std::string> texts;
    for (const CFakeDialogWindow::SBox& box : m_window.Boxes())
    {
        texts.push_back(box.strText);
    }
    return texts;
}

// Called on the worker, RunOnWindowThread blocks until the window's thread has drawn, so virtual
// time moves on only afterwards. If nobody pumps the window, the load stands still here.
void CDialogRig::Wait(unsigned nMs)
{
    if (fnAtWait)
    {
        fnAtWait();
    }
    m_window.RunOnWindowThread([this] { m_dlg.DrawState(); });
    m_harness.Wait(nMs);
}
