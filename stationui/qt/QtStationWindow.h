#pragma once

#include "RecordSink.h"
#include "Station.h"
#include "StationSetupForm.h"
#include "StationView.h"

#include <QElapsedTimer>
#include <QMainWindow>

#include <functional>
#include <memory>
#include <vector>

class CQtStationSetup;
class CQtStationTile;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTimer;

// tarvold-station's window on Qt: the setup, then one tile per port in a grid that follows the
// window's size, the bench's totals, the record's state and the image on top, and the last units.
// The station's logic is CStation's; the window pulls the model (CStationView) on its own timer,
// 15 times a second, redraws only what changed, and passes the operator's commands on.
//
// Stopping: "Stop taking units" finishes the units under way, then shows the summary. "Stop now"
// and closing the window while a unit is under way ask first, naming the units that would be
// left half-written. A session's end is refused while a unit is being written; each port keeps
// the machine awake while it serves a unit (CStationPort).
//
// Threading: the window's (the program's main) thread.
class CQtStationWindow : public QMainWindow
{
public:
    CQtStationWindow(const SStationOptions& options, SImageInfo image,
                     std::string strDefaultRecord);
    ~CQtStationWindow() override;

    // For tests: called with each port before it starts.
    void SetPortSetup(std::function<void(CStationPort&)> fnSetup)
    {
        m_fnPortSetup = std::move(fnSetup);
    }

    CStationSetupForm& Form() { return m_form; }
    CQtStationSetup* Setup() const { return m_pSetup; }
    // Starts the station as the setup says; false, with the problem shown there, when it cannot.
    bool Start();
    void StopTakingUnits();
    // Opens the question; the station stops at once when it is answered so.
    void AskStopNow();

    bool IsRunning() const { return m_pStation != nullptr; }
    CStation* Station() const { return m_pStation.get(); }
    const CStationView& View() const { return m_view; }
    const std::vector<CQtStationTile*>& Tiles() const { return m_tiles; }
    // The open question before a stop at once, null when none is open.
    QMessageBox* Question() const { return m_pQuestion; }
    // The summary of the station's end, once it ended.
    QMessageBox* Summary() const { return m_pSummary; }
    QListWidget* Units() const { return m_pUnits; }
    QScrollArea* TileArea() const { return m_pTileArea; }
    QWidget* TopArea() const { return m_pTop; }
    // 0 before any station ran; then the last station's exit code.
    int ExitCode() const { return m_nExitCode; }
    // How many flashes and warning sounds the failed units gave (the sound only when it is on).
    unsigned Flashes() const { return m_nFlashes; }
    unsigned Beeps() const { return m_nBeeps; }

    // The pull's period: 15 times a second.
    static constexpr int kPullMs = 66;
    // The exit code of a stop at once, as the terminal's second Ctrl-C gives it.
    static constexpr int kStopNowCode = 130;

protected:
    void closeEvent(QCloseEvent* pEvent) override;
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    void Pull();
    void LayoutTiles();
    void DrawTop();
    void DrawUnits();
    void ShowEntry(QListWidgetItem* pItem);
    void Ended();
    // Whether a unit is under way on any port (closing the window asks first then).
    bool IsUnitUnderWay() const;

    const SImageInfo m_image;
    CStationSetupForm m_form;
    CStationView m_view;
    std::function<void(CStationPort&)> m_fnPortSetup;
    std::unique_ptr<cRecordSink> m_pRecord; // made before the station, which keeps entries in it
    std::unique_ptr<CStation> m_pStation;
    QElapsedTimer m_clock;
    qint64 m_nNextLookMs = 0;

    QTabWidget* m_pTabs;
    QScrollArea* m_pSetupArea;
    CQtStationSetup* m_pSetup;
    QWidget* m_pStationPage;
    QWidget* m_pTop;
    QLabel* m_pTotals;
    QLabel* m_pBench;
    QLabel* m_pRecordPlace;
    QLabel* m_pRecordState;
    QLabel* m_pImage;
    QLabel* m_pProblem;
    QPushButton* m_pStopTaking;
    QPushButton* m_pStopNow;
    QScrollArea* m_pTileArea;
    QWidget* m_pTileGrid;
    QListWidget* m_pUnits;
    QTimer* m_pPullTimer;
    std::vector<CQtStationTile*> m_tiles;
    QSize m_leastTile;
    QMessageBox* m_pQuestion = nullptr;
    QMessageBox* m_pSummary = nullptr;
    bool m_bCloseWhenEnded = false;
    int m_nExitCode = 0;
    unsigned m_nFlashes = 0;
    unsigned m_nBeeps = 0;
};
