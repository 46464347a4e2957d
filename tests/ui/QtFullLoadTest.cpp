// A whole update through the real window: the port picked in the combo box and Load clicked as
// a user would, the same-version question answered Yes in its real message box, against the
// in-process simulated receiver with the loader's waits on a virtual clock. The device is asked
// for its firmware afterwards in real time, which the manual-clock simulator cannot answer: the
// answer is given in its place (DeviceFirmwareTest asks a real-time one).

#include "HexImage.h"
#include "LoadState.h"
#include "Loader.h"
#include "LoaderQM300.h"
#include "PortEnumeration.h"
#include "QtDialogWindow.h"
#include "Resource.h"
#include "SimHarness.h"
#include "VorritDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
// What the user saw and did, step by step.
struct SSeen
{
    std::vector<std::string> boxes;
    std::string strStatusAtQuestion;
    bool bClosedDuringLoad = false;
    std::string strStatusAtCompleted;
    std::string strFirmwareAtCompleted;
    std::string strStatusAfter;
    std::string strProgressAfter;
    std::string strPercentAfter;
    std::string strFirmwareAfter;
    int nBarAfter = -1;
    bool bControlsBack = false;
    std::string strPortAfter;
};

TEST(QtFullLoad, PickThePortClickLoadAnswerYesAndTheUpdateCompletes)
{
    tsim::SSimOptions options;
    options.strVersion = "1.6.2"; // the version the program carries: the question comes up
    CSimHarness harness(options);
    CLoaderQM300::SetNextProbeRate(4800);
    const std::string strImage = MakeHexImage(12, 0x08000000);

    CLoadState state;
    CVorritDlg dlg(&state);
    dlg.SetPortSource([](std::vector<SSerInfo>& ports) { BuildPortList(ports); });
    dlg.SetLoaderSetup([&](CLoader& loader) {
        harness.Attach(loader);
        loader.SetImage(reinterpret_cast<const unsigned char*>(strImage.data()),
                        static_cast<std::uint32_t>(strImage.size()));
    });
    std::vector<std::pair<int, int>> asked;
    dlg.SetFirmwareCheck([&](int nPort, int nRate) {
        asked.emplace_back(nPort, nRate);
        return std::string("1.6.2");
    });
    CQtDialogWindow window;

    SSeen seen;
    int nStep = 0;
    // While a box is up the display timer keeps drawing; give it a moment to catch up with a
    // status set just before the box.
    int nTicksWithBox = 0;
    auto settled = [&](const std::string& strWanted) {
        return window.GetItemText(IDC_STATUS) == strWanted || ++nTicksWithBox > 200;
    };
    auto label = [&](int nId) { return window.GetItemText(nId); };
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* pModal = QApplication::activeModalWidget();
        auto* pBox = qobject_cast<QMessageBox*>(pModal);
        QDialog* pDialog = window.Dialog();
        switch (nStep)
        {
        case 0: { // the window is up: pick the simulator's port and press Load
            if (pDialog == nullptr || pModal != pDialog)
            {
                return;
            }
            auto* pCombo = qobject_cast<QComboBox*>(window.Control(IDC_PORT));
            const QString strWanted = QStringLiteral("(COM%1)").arg(harness.ComPort());
            while (!pCombo->currentText().endsWith(strWanted) &&
                   pCombo->currentIndex() + 1 < pCombo->count())
            {
                QTest::keyClick(pCombo, Qt::Key_Down);
            }
            ASSERT_TRUE(pCombo->currentText().endsWith(strWanted))
                << pCombo->currentText().toStdString();
            QWidget* pLoad = window.Control(IDC_LOAD);
            ASSERT_TRUE(pLoad->isEnabled());
            QTest::mouseClick(pLoad, Qt::LeftButton);
            nStep = 1;
            return;
        }
        case 1: // the same version: try to close the window, then answer Yes
            if (pBox == nullptr || !settled("Status: Firmware is the same"))
            {
                return;
            }
            nTicksWithBox = 0;
            seen.boxes.push_back(pBox->text().toStdString());
            seen.strStatusAtQuestion = label(IDC_STATUS);
            pDialog->close();
            seen.bClosedDuringLoad = !pDialog->isVisible();
            pBox->button(QMessageBox::Yes)->click();
            nStep = 2;
            return;
        case 2: // the load is done
            if (pBox == nullptr || !settled("Status: Firmware Update Complete"))
            {
                return;
            }
            seen.boxes.push_back(pBox->text().toStdString());
            seen.strStatusAtCompleted = label(IDC_STATUS);
            seen.strFirmwareAtCompleted = label(IDC_FIRMWARE);
            pBox->button(QMessageBox::Ok)->click();
            nStep = 3;
            return;
        case 3: // the controls come back; look, then leave
            if (!window.Control(IDC_EXIT)->isEnabled())
            {
                return;
            }
            seen.bControlsBack =
                window.Control(IDC_LOAD)->isEnabled() && window.Control(IDC_PORT)->isEnabled();
            seen.strStatusAfter = label(IDC_STATUS);
            seen.strProgressAfter = label(IDC_PROGRESS_TEXT);
            seen.strPercentAfter = label(IDC_PERCENT);
            seen.strFirmwareAfter = label(IDC_FIRMWARE);
            seen.nBarAfter = qobject_cast<QProgressBar*>(window.Control(IDC_PROGRESS))->value();
            seen.strPortAfter =
                qobject_cast<QComboBox*>(window.Control(IDC_PORT))->currentText().toStdString();
            QTest::mouseClick(window.Control(IDC_EXIT), Qt::LeftButton);
            nStep = 4;
            return;
        default:
            return;
        }
    });
    driver.start(10);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        ADD_FAILURE() << "the update did not finish in time; at step " << nStep;
        QCoreApplication::exit(1);
    });
    guard.start(120000);

    EXPECT_EQ(dlg.DoModal(window), 0) << "ended by Exit";
    dlg.WaitForLoad();
    driver.stop();

    EXPECT_EQ(nStep, 4);
    EXPECT_EQ(seen.boxes,
              (std::vector<std::string>{"Firmware is the same. No update is required. Continue "
                                        "anyway?",
                                        "Load Completed."}));
    EXPECT_EQ(seen.strStatusAtQuestion, "Status: Firmware is the same");
    EXPECT_FALSE(seen.bClosedDuringLoad) << "the close box ended the window during the load";
    EXPECT_EQ(seen.strStatusAtCompleted, "Status: Firmware Update Complete");
    // The device's version before the update is gone at once; the one it confirms comes after.
    EXPECT_EQ(seen.strFirmwareAtCompleted, "Firmware on Device: N/A");
    EXPECT_EQ(seen.strFirmwareAfter, "Firmware on Device: 1.6.2");
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{harness.ComPort(), 57600}}));
    EXPECT_EQ(seen.strStatusAfter, "Status: Firmware Update Complete");
    const std::string strSize = std::to_string(strImage.size());
    EXPECT_EQ(seen.strProgressAfter, "Progress: " + strSize + "/" + strSize);
    EXPECT_EQ(seen.strPercentAfter, "100%");
    EXPECT_EQ(seen.nBarAfter, 100);
    EXPECT_TRUE(seen.bControlsBack);
    EXPECT_NE(seen.strPortAfter.find("(COM" + std::to_string(harness.ComPort()) + ")"),
              std::string::npos)
        << "the same entry stays selected";

    // The device took the whole image and came back with the new version.
    EXPECT_EQ(harness.Problem(), "");
    const tsim::SReport report = harness.Sim().GetReport();
    ASSERT_EQ(report.verdicts.size(), 1u);
    EXPECT_TRUE(report.verdicts[0].bOk) << report.verdicts[0].strError;
    EXPECT_EQ(report.verdicts[0].nHexBytes, strImage.size());
    EXPECT_TRUE(report.device.bRestarted);
    EXPECT_FALSE(state.IsLoading());
}
} // namespace
