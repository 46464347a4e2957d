// The dialog's cost over one whole update in real time, for bench/run.sh: the Qt window (under
// the platform that QT_QPA_PLATFORM names) with the dialog's logic, its 10 ms display timer and
// the load's worker, against tarvold-sim on COM7 of the TARVOLD_PORTS map. Picks the port,
// presses Load, answers every box, and prints the process's CPU time over the wall time of the
// update, and of an idle stretch with the window open.
//
//   bench_dialog IDLE_SECONDS [--idle-only]

#include "LoadState.h"
#include "PortEnumeration.h"
#include "ProcessSettings.h"
#include "QtDialogWindow.h"
#include "Resource.h"
#include "VorritDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

namespace
{
using Clock = std::chrono::steady_clock;

// RUSAGE_SELF adds up the threads of the process, so the load's worker is counted along with the
// window.
double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The high-water mark since the process started, which Linux gives in kilobytes.
long PeakResidentKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
} // namespace

int main(int argc, char* argv[])
{
    const int nIdleSeconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const bool bIdleOnly = argc > 2 && std::string(argv[2]) == "--idle-only";
    UsePreciseSleeps();
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));

    // Destroyed in reverse order: the window first, then the dialog, and last the state that the
    // dialog points to.
    CLoadState state;
    CVorritDlg dlg(&state);
    dlg.SetPortSource([](std::vector<SSerInfo>& ports) { BuildPortList(ports); });
    CQtDialogWindow window;

    // A full run goes Idle, Loading, Done; with --idle-only it goes from Idle straight to Done.
    // The timer's handler moves it on, on the same thread as main, so these variables need no
    // lock.
    enum class EPhase
    {
        Idle,
        Loading,
        Done,
    } phase = EPhase::Idle;
    Clock::time_point idleStart;
    double dIdleCpuStart = 0;
    double dIdleCpu = 0;
    double dIdleWall = 0;
    Clock::time_point loadStart;
    double dLoadCpuStart = 0;
    double dLoadCpu = 0;
    double dLoadWall = 0;
    // The text of the box answered last, printed when the update did not complete.
    std::string strLastStatus;

    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        // A message box lies over the dialog and is the active modal widget while it is open, so
        // it is handled before the phases.
        QWidget* pModal = QApplication::activeModalWidget();
        if (auto* pBox = qobject_cast<QMessageBox*>(pModal))
        {
            // The figures are taken before the box is answered, so closing it and the teardown are
            // not counted as part of the update.
            if (pBox->text().startsWith(QStringLiteral("Load Completed.")) &&
                phase == EPhase::Loading)
            {
                dLoadCpu = ProcessCpuSeconds() - dLoadCpuStart;
                dLoadWall = std::chrono::duration<double>(Clock::now() - loadStart).count();
                phase = EPhase::Done;
            }
            strLastStatus = pBox->text().toStdString();
            // A box with several buttons is a question and gets Yes; one with a single button gets
            // Ok.
            pBox->done(pBox->buttons().size() > 1 ? QMessageBox::Yes : QMessageBox::Ok);
            return;
        }
        if (window.Dialog() == nullptr || pModal != window.Dialog())
        {
            return;
        }
        switch (phase)
        {
        case EPhase::Idle:
            // The first tick that finds the dialog open only sets the starting marks, which keeps
            // program start out of the idle figure. A default time point stands for not started.
            if (idleStart == Clock::time_point())
            {
                idleStart = Clock::now();
                dIdleCpuStart = ProcessCpuSeconds();
                return;
            }
            if (Clock::now() - idleStart < std::chrono::seconds(nIdleSeconds))
            {
                return;
            }
            dIdleCpu = ProcessCpuSeconds() - dIdleCpuStart;
            // The wall time is measured rather than taken from nIdleSeconds, because the stretch
            // ends on a timer tick and runs a little over.
            dIdleWall = std::chrono::duration<double>(Clock::now() - idleStart).count();
            if (bIdleOnly)
            {
                phase = EPhase::Done;
                window.EndDialog(0);
                return;
            }
            {
                auto* pCombo = qobject_cast<QComboBox*>(window.Control(IDC_PORT));
                // The opening bracket is part of the match, so an entry ending in (COM17) is not
                // taken for COM7.
                const int nIndex = pCombo->findText(QStringLiteral("(COM7)"), Qt::MatchEndsWith);
                if (nIndex < 0)
                {
                    std::fprintf(stderr, "bench_dialog: COM7 is not in the port list\n");
                    // The phase stays Idle, so the check after DoModal is what makes main return
                    // 1.
                    QApplication::exit(1);
                    return;
                }
                pCombo->setCurrentIndex(nIndex);
                window.EnableItem(IDC_LOAD, true);
            }
            // The marks and the phase are set before OnLoad, so that its own work is counted and a
            // later tick cannot start a second load.
            loadStart = Clock::now();
            dLoadCpuStart = ProcessCpuSeconds();
            phase = EPhase::Loading;
            dlg.OnLoad();
            return;
        case EPhase::Loading:
            return;
        case EPhase::Done:
            // The completion box can be answered while the worker is still finishing, so the
            // dialog is closed at the first tick that finds no load running.
            if (!dlg.IsLoadRunning())
            {
                window.EndDialog(0);
            }
            return;
        }
    });
    // The driver looks every 100 ms; its own share of the figures is small and stated.
    driver.start(100);
    dlg.DoModal(window);
    // The worker must have ended before the state and the dialog go out of scope.
    dlg.WaitForLoad();

    if (bIdleOnly)
    {
        // CPU time over wall time, as a share of one core: 0.03 s of CPU in 20 s is 0.15 %.
        std::printf("Dialog idle, window open: %.3f %% of a core over %.0f s\n",
                    dIdleCpu * 100 / dIdleWall, dIdleWall);
        return 0;
    }
    if (phase != EPhase::Done)
    {
        std::fprintf(stderr, "bench_dialog: the update did not complete (last box: %s)\n",
                     strLastStatus.c_str());
        return 1;
    }
    std::printf("Dialog (tarvold's window and its 10 ms display, QT_QPA_PLATFORM=%s):\n",
                std::getenv("QT_QPA_PLATFORM") != nullptr ? std::getenv("QT_QPA_PLATFORM")
                                                          : "default");
    std::printf("  idle, window open        %8.3f %% of a core over %.0f s\n",
                dIdleCpu * 100 / dIdleWall, dIdleWall);
    std::printf("  whole update             %8.3f %% of a core over %.1f s  (goal <= 1.5 %%)\n",
                dLoadCpu * 100 / dLoadWall, dLoadWall);
    std::printf("  peak resident memory     %8.1f MB\n",
                static_cast<double>(PeakResidentKb()) / 1024);
    return 0;
}
