// The station window on Qt under a real X server: three simulated ports in one ports folder, the
// small test edition's image, the ports' waits paced in real time (so that a load is seen as it
// goes) and held on demand (so that the window can be checked against a station that stands
// still).
#include "QtStationSetup.h"
#include "QtStationTile.h"
#include "QtStationWindow.h"
#include "TileCases.h"

#include "ReceiverSession.h"
#include "ResultCode.h"
#include "SimHarness.h"
#include "StationPort.h"
#include "UnitList.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// The hold that the ports' paced clocks share: while it is on, every wait blocks at its start.
class CHold
{
public:
    void Set(bool bHeld)
    {
        {
            std::lock_guard guard(m_lock);
            m_bHeld = bHeld;
        }
        m_changed.notify_all();
    }
    void Pass()
    {
        std::unique_lock guard(m_lock);
        ++m_nBlocked;
        m_changed.notify_all();
        m_changed.wait(guard, [this] { return !m_bHeld; });
        --m_nBlocked;
    }
    int Blocked()
    {
        std::lock_guard guard(m_lock);
        return m_nBlocked;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bHeld = false;
    int m_nBlocked = 0;
};

// A port's clock: the simulator's virtual time, each wait also taken in real time at a twentieth
// of its length, so that a load of the test edition takes a few seconds.
class CPacedClock : public cWaitClock
{
public:
    CPacedClock(CSimHarness& harness, CHold& hold)
        : m_harness(harness)
        , m_hold(hold)
    {
    }
    void Wait(unsigned nMilliseconds) override
    {
        m_hold.Pass();
        m_harness.Wait(nMilliseconds);
        std::this_thread::sleep_for(std::chrono::microseconds(nMilliseconds * 50));
    }

private:
    CSimHarness& m_harness;
    CHold& m_hold;
};

// Runs the window's events until the condition holds; false after 90 s.
bool SpinUntil(const std::function<bool()>& fnDone)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!fnDone())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs the window's events for a while (a few pulls).
void Spin(int nMilliseconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMilliseconds);
    SpinUntil([&] { return std::chrono::steady_clock::now() >= until; });
}

std::string Str(const QString& text)
{
    return text.toStdString();
}

// The window over simulated COM1, COM2, COM3, one unit list each, in a scratch folder.
class CWindowRig
{
public:
    explicit CWindowRig(const std::vector<const char*>& unitLists,
                        SStationOptions options = SStationOptions{})
        : m_dir(MakeDir())
    {
        setenv("TARVOLD_PORTS", m_dir.c_str(), 1);
        for (std::size_t i = 0; i < unitLists.size(); ++i)
        {
            const int nCom = static_cast<int>(i + 1);
            tsim::SSimOptions sim;
            std::string strError;
            EXPECT_TRUE(tsim::ParseUnitList(unitLists[i], "", sim.units, strError)) << strError;
            m_harnesses[nCom] = std::make_unique<CSimHarness>(sim, nCom, m_dir);
            m_clocks[nCom] = std::make_unique<CPacedClock>(*m_harnesses[nCom], m_hold);
        }
        m_pWindow = std::make_unique<CQtStationWindow>(options, EmbeddedImage(),
                                                       m_dir + "/own/units.jsonl");
        m_pWindow->SetPortSetup([this](CStationPort& port) {
            const int nCom = port.GetConfig().nCom;
            CSimHarness& harness = *m_harnesses.at(nCom);
            CPacedClock& clock = *m_clocks.at(nCom);
            port.SetSessionSetup([&harness, &clock](CReceiverSession& session) {
                harness.Attach(session);
                session.SetWaitClock(&clock);
            });
            port.SetPauseClock(&clock);
        });
        m_pWindow->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_pWindow.get()));
    }
    ~CWindowRig()
    {
        m_hold.Set(false);
        m_pWindow.reset();
        m_harnesses.clear();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    CQtStationWindow& Window() { return *m_pWindow; }
    const std::string& Dir() const { return m_dir; }
    bool AllUnitsGone() const
    {
        for (const auto& [nCom, pHarness] : m_harnesses)
        {
            if (!pHarness->Sim().AllUnitsGone())
            {
                return false;
            }
        }
        return true;
    }

    // Every port stands still at its next wait; the window is pulled a few times after that.
    void Freeze()
    {
        m_hold.Set(true);
        ASSERT_TRUE(
            SpinUntil([this] { return m_hold.Blocked() == static_cast<int>(m_harnesses.size()); }));
        Spin(5 * CQtStationWindow::kPullMs);
    }
    void Thaw() { m_hold.Set(false); }

    // The first tile that shows a unit being written (bImage: its image under way, past the
    // loader's entry).
    int WritingTile(bool bImage = false) const
    {
        const auto& tiles = m_pWindow->Tiles();
        for (std::size_t i = 0; i < tiles.size(); ++i)
        {
            if (tiles[i]->View().bDoNotRemove && (!bImage || tiles[i]->View().nPercent > 0))
            {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    std::vector<std::string> RecordLines(const std::string& strPath) const
    {
        std::vector<std::string> lines;
        std::ifstream in(strPath);
        for (std::string line; std::getline(in, line);)
        {
            lines.push_back(line);
        }
        return lines;
    }

private:
    static std::string MakeDir()
    {
        std::string pattern = (fs::temp_directory_path() / "tarvold-station-qt-XXXXXX").string();
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        return pattern;
    }

    std::string m_dir;
    CHold m_hold;
    std::map<int, std::unique_ptr<CSimHarness>> m_harnesses;
    std::map<int, std::unique_ptr<CPacedClock>> m_clocks;
    std::unique_ptr<CQtStationWindow> m_pWindow;
};

// Every text of the tile as its labels show it, against the view; an empty text is not shown.
void ExpectTileShows(CQtStationTile& tile, const STileView& want, const std::string& strWhere)
{
    const std::pair<const char*, const std::string*> fields[] = {
        {"port", &want.strPort},         {"where", &want.strWhere},
        {"badge", &want.strBadge},       {"state", &want.strState},
        {"timeLeft", &want.strTimeLeft}, {"doNotRemove", &want.strDoNotRemove},
        {"last", &want.strLast},         {"lastVersions", &want.strLastVersions},
        {"counts", &want.strCounts},
    };
    for (const auto& [pszName, pText] : fields)
    {
        QLabel* pLabel = tile.Label(pszName);
        ASSERT_NE(pLabel, nullptr) << pszName;
        EXPECT_EQ(Str(pLabel->text()), *pText) << strWhere << ": " << pszName;
        EXPECT_EQ(pLabel->isVisibleTo(&tile), !pText->empty()) << strWhere << ": " << pszName;
    }
    EXPECT_EQ(tile.Bar()->isVisibleTo(&tile), want.nPercent >= 0) << strWhere;
    if (want.nPercent >= 0)
    {
        EXPECT_EQ(tile.Bar()->value(), want.nPercent) << strWhere;
    }
}

// The window's tiles against the station's own snapshot, taken while it stands still.
void ExpectTilesShowTheSnapshot(CWindowRig& rig)
{
    const std::vector<SPortStatus> ports = rig.Window().Station()->Snapshot();
    const auto& tiles = rig.Window().Tiles();
    ASSERT_EQ(tiles.size(), ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i)
    {
        // The time left is the window's own measure of the pace; the rest is the snapshot's.
        const STileView want = CStationView::TileOf(ports[i], tiles[i]->View().strTimeLeft);
        ExpectTileShows(*tiles[i], want, ports[i].strName);
    }
}

// A label shows all of its text: tall enough for its lines at its width, no word wider than it,
// and inside its parent.
void ExpectReadable(const QLabel& label, const std::string& strWhere)
{
    if (!label.isVisible() || label.text().isEmpty())
    {
        return;
    }
    const QRect contents = label.contentsRect();
    EXPECT_GE(label.height(), label.heightForWidth(label.width()))
        << strWhere << " " << Str(label.objectName()) << ": " << Str(label.text());
    const QFontMetrics metrics(label.font());
    for (const QString& word : label.text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
    {
        EXPECT_LE(metrics.horizontalAdvance(word), contents.width())
            << strWhere << " " << Str(label.objectName()) << ": " << Str(word);
    }
    EXPECT_TRUE(label.parentWidget()->rect().contains(label.geometry()))
        << strWhere << " " << Str(label.objectName());
}

void ExpectEverythingReadable(CQtStationWindow& window, const std::string& strSize)
{
    QWidget* pGrid = window.TileArea()->widget();
    const int nViewport = window.TileArea()->viewport()->width();
    EXPECT_LE(pGrid->width(), nViewport) << strSize << ": the tiles need no sideways scrolling";
    for (CQtStationTile* pTile : window.Tiles())
    {
        const std::string strWhere = strSize + " " + pTile->View().strPort;
        EXPECT_TRUE(pGrid->rect().contains(pTile->geometry())) << strWhere;
        EXPECT_GE(pTile->width(), pTile->minimumWidth()) << strWhere;
        EXPECT_GE(pTile->height(), pTile->minimumHeight()) << strWhere;
        for (const QLabel* pLabel : pTile->findChildren<QLabel*>())
        {
            ExpectReadable(*pLabel, strWhere);
        }
        if (pTile->Bar()->isVisible())
        {
            EXPECT_TRUE(pTile->rect().contains(pTile->Bar()->geometry())) << strWhere;
        }
    }
    for (const QLabel* pLabel : window.TopArea()->findChildren<QLabel*>())
    {
        ExpectReadable(*pLabel, strSize + " top");
    }
}

void Click(QAbstractButton* pButton)
{
    ASSERT_NE(pButton, nullptr);
    ASSERT_TRUE(pButton->isEnabled()) << Str(pButton->text());
    QTest::mouseClick(pButton, Qt::LeftButton);
}

template <typename T>
T* Find(QWidget& parent, const char* pszName)
{
    T* pChild = parent.findChild<T*>(QString::fromLatin1(pszName));
    EXPECT_NE(pChild, nullptr) << pszName;
    return pChild;
}

// The shared table of tile cases, against the Qt tile.
class QtTileCaseTest : public ::testing::TestWithParam<STileCase>
{
};

TEST_P(QtTileCaseTest, TileShowsWhatTheStationTold)
{
    const STileCase& tileCase = GetParam();
    const STileOutcome outcome = RunTileCase(tileCase);
    CQtStationTile tile;
    tile.resize(CQtStationTile::LeastSize(tile.font()));
    tile.SetView(outcome.tile);
    ExpectTileShows(tile, tileCase.expected, tileCase.strName);
    // The role's colour is the tile's background, where no text lies (its lower left corner).
    const QImage image = tile.grab().toImage();
    const QColor corner = image.pixelColor(4, image.height() - 4);
    const SRgb want = TileColours(tileCase.expected.role).background;
    EXPECT_EQ(corner, QColor(want.r, want.g, want.b)) << tileCase.strName;
    EXPECT_EQ(outcome.bFlashed, tileCase.bFlashes);
}

INSTANTIATE_TEST_SUITE_P(Cases, QtTileCaseTest, ::testing::ValuesIn(TileCases()),
                         [](const auto& testInfo) { return testInfo.param.strName; });

TEST(QtStationTile, FlashTurnsTheColoursRoundOnceAndBack)
{
    CQtStationTile tile;
    tile.resize(CQtStationTile::LeastSize(tile.font()));
    STileView view;
    view.role = ETileRole::Failed;
    view.strState = "Unit 1 FAILED: remove the unit";
    tile.SetView(view);
    const SRoleColours colours = TileColours(ETileRole::Failed);
    tile.Flash();
    EXPECT_TRUE(tile.IsFlashing());
    QImage image = tile.grab().toImage();
    EXPECT_EQ(image.pixelColor(4, image.height() - 4),
              QColor(colours.text.r, colours.text.g, colours.text.b));
    ASSERT_TRUE(SpinUntil([&] { return !tile.IsFlashing(); }));
    image = tile.grab().toImage();
    EXPECT_EQ(image.pixelColor(4, image.height() - 4),
              QColor(colours.background.r, colours.background.g, colours.background.b));
}

// Setup, start, unit after unit on three ports, the tiles against the station, a failure that
// flashes and sounds, stop taking units, the summary, the last units, the record.
TEST(QtStationWindow, SetupStartTurnoverAndStopTakingUnits)
{
    CWindowRig rig({"device-version=1.6.0; device-version=1.6.0",
                    "model=OTHER_N2K; device-version=1.5.0", "device-version=1.6.1"});
    CQtStationWindow& window = rig.Window();
    CQtStationSetup& setup = *window.Setup();

    auto* pPorts = Find<QListWidget>(setup, "ports");
    ASSERT_EQ(pPorts->count(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Str(pPorts->item(i)->text()).rfind("COM" + std::to_string(i + 1) + "  (", 0), 0u)
            << Str(pPorts->item(i)->text());
        EXPECT_EQ(pPorts->item(i)->checkState(), Qt::Unchecked);
    }
    // Nothing ticked: the station does not start, and says why.
    Click(Find<QPushButton>(setup, "start"));
    EXPECT_FALSE(window.IsRunning());
    EXPECT_EQ(Str(Find<QLabel>(setup, "problem")->text()),
              "Tick the ports to serve (one per fixture), or serve every port.");

    for (int i = 0; i < 3; ++i)
    {
        pPorts->item(i)->setCheckState(Qt::Checked);
    }
    const std::string strRecord = rig.Dir() + "/units.jsonl";
    Find<QRadioButton>(setup, "recordFile")->setChecked(true);
    Find<QLineEdit>(setup, "recordFileName")->setText(QString::fromStdString(strRecord));
    Find<QLineEdit>(setup, "stationName")->setText(QStringLiteral("bench 4"));
    Find<QLineEdit>(setup, "operator")->setText(QStringLiteral("Ana Ruiz"));
    Find<QLineEdit>(setup, "workOrder")->setText(QStringLiteral("WO-77"));
    EXPECT_TRUE(Find<QCheckBox>(setup, "sound")->isChecked());
    Click(Find<QPushButton>(setup, "start"));
    ASSERT_TRUE(window.IsRunning()) << Str(Find<QLabel>(setup, "problem")->text());
    EXPECT_FALSE(Find<QPushButton>(setup, "start")->isEnabled()) << "locked while it runs";
    EXPECT_FALSE(Find<QListWidget>(setup, "ports")->isEnabled());

    // A unit being written: the window against the station, standing still.
    ASSERT_TRUE(SpinUntil([&] { return rig.WritingTile(true) >= 0; }));
    rig.Freeze();
    ExpectTilesShowTheSnapshot(rig);
    const int nWriting = rig.WritingTile(true);
    ASSERT_GE(nWriting, 0);
    const STileView& writing = window.Tiles()[static_cast<std::size_t>(nWriting)]->View();
    EXPECT_EQ(writing.strDoNotRemove, "Writing: do not remove the unit");
    EXPECT_EQ(writing.strBadge, "LOADING");
    rig.Thaw();

    ASSERT_TRUE(SpinUntil([&] { return rig.AllUnitsGone(); }));
    // Every port back to waiting for its next unit, with its counts.
    ASSERT_TRUE(SpinUntil([&] {
        for (CQtStationTile* pTile : window.Tiles())
        {
            if (pTile->View().role != ETileRole::Waiting)
            {
                return false;
            }
        }
        return true;
    }));
    rig.Freeze();
    ExpectTilesShowTheSnapshot(rig);
    rig.Thaw();
    EXPECT_EQ(Str(window.Tiles()[1]->Label("counts")->text()), "1 passed, 1 failed, 2 total");
    EXPECT_EQ(Str(window.Tiles()[1]->Label("last")->text()),
              "Last unit passed: update complete, confirmed");
    EXPECT_EQ(Str(window.Tiles()[1]->Label("lastVersions")->text()),
              "Model TOLVAN_N2K: 1.5.0 before, 1.6.2 after");
    // The one failure flashed its tile once, with the warning sound.
    EXPECT_EQ(window.Flashes(), 1u);
    EXPECT_EQ(window.Beeps(), 1u);
    EXPECT_EQ(Str(window.TopArea()->findChild<QLabel*>(QStringLiteral("totals"))->text())
                  .rfind("5 units: 4 passed, 1 failed, 80 % passed", 0),
              0u);

    Click(Find<QPushButton>(window, "stopTaking"));
    ASSERT_TRUE(SpinUntil([&] { return window.Summary() != nullptr; }));
    const std::string strSummary = Str(window.Summary()->text());
    EXPECT_NE(strSummary.find("The station ended: stopped taking units in the window; some units "
                              "did not pass: see the record."),
              std::string::npos)
        << strSummary;
    EXPECT_NE(strSummary.find("5 units: 4 passed, 1 failed."), std::string::npos) << strSummary;
    EXPECT_EQ(window.ExitCode(), kExitUnitsFailed);
    EXPECT_TRUE(Find<QPushButton>(setup, "start")->isEnabled()) << "unlocked once it ended";

    // The last units, newest first, each with its whole entry; the same five in the record.
    QListWidget* pUnits = window.Units();
    ASSERT_EQ(pUnits->count(), 5);
    EXPECT_NE(Str(pUnits->item(4)->text()).find("unit 1"), std::string::npos);
    bool bFailedListed = false;
    for (int i = 0; i < pUnits->count(); ++i)
    {
        const std::string strWhole = Str(pUnits->item(i)->data(Qt::UserRole).toString());
        EXPECT_NE(strWhole.find("Operator: Ana Ruiz\n"), std::string::npos) << strWhole;
        EXPECT_NE(strWhole.find("Work order: WO-77\n"), std::string::npos) << strWhole;
        EXPECT_NE(strWhole.find("Station: bench 4\n"), std::string::npos) << strWhole;
        bFailedListed |=
            Str(pUnits->item(i)->text()).find("COM2 unit 1  FAILED: another product") !=
            std::string::npos;
    }
    EXPECT_TRUE(bFailedListed);
    pUnits->setCurrentRow(0);
    QTest::keyClick(pUnits, Qt::Key_Return);
    QMessageBox* pEntry = window.findChild<QMessageBox*>(QStringLiteral("entry"));
    ASSERT_NE(pEntry, nullptr);
    EXPECT_NE(Str(pEntry->text()).find("Image SHA-256: " + EmbeddedImage().strSha256),
              std::string::npos);
    pEntry->close();
    const std::vector<std::string> lines = rig.RecordLines(strRecord);
    EXPECT_EQ(lines.size(), 5u);
    for (const std::string& strLine : lines)
    {
        EXPECT_NE(strLine.find(EmbeddedImage().strSha256), std::string::npos) << strLine;
    }
    EXPECT_NE(Str(window.TopArea()->findChild<QLabel*>(QStringLiteral("image"))->text())
                  .find(EmbeddedImage().strSha256),
              std::string::npos);

    // Started again on one port: one tile, the others' gone.
    window.Summary()->close();
    pPorts->item(1)->setCheckState(Qt::Unchecked);
    pPorts->item(2)->setCheckState(Qt::Unchecked);
    Click(Find<QPushButton>(setup, "start"));
    ASSERT_TRUE(window.IsRunning());
    ASSERT_EQ(window.Tiles().size(), 1u);
    EXPECT_EQ(window.Tiles()[0]->View().strPort, "COM1");
    EXPECT_EQ(window.Units()->count(), 0);
    Click(Find<QPushButton>(window, "stopTaking"));
    ASSERT_TRUE(SpinUntil([&] { return !window.IsRunning(); }));
    EXPECT_EQ(window.ExitCode(), kExitComplete);
}

SStationOptions ThreePortsStartingAtOnce(const std::string& strRecord)
{
    SStationOptions options;
    options.setup.comPorts = {1, 2, 3};
    options.strLog = strRecord;
    options.bStartNow = true;
    return options;
}

// Stop now asks first, naming the units it would leave half-written; "Go on" goes on, "Stop now"
// stops every port at once and the summary names them again.
TEST(QtStationWindow, StopNowAsksNamingTheHalfWrittenUnits)
{
    const std::string strRecord =
        (fs::temp_directory_path() / ("stop-now-" + std::to_string(getpid()) + ".jsonl")).string();
    CWindowRig rig({"device-version=1.6.0", "device-version=1.6.0", "device-version=1.6.0"},
                   ThreePortsStartingAtOnce(strRecord));
    CQtStationWindow& window = rig.Window();
    ASSERT_TRUE(window.Start());
    ASSERT_TRUE(SpinUntil([&] { return rig.WritingTile() >= 0; }));
    rig.Freeze();
    std::vector<std::string> halfWritten;
    for (const SPortStatus& port : window.Station()->Snapshot())
    {
        if (port.bWriting)
        {
            halfWritten.push_back(port.strName + " unit " + std::to_string(port.nUnit));
        }
    }
    ASSERT_FALSE(halfWritten.empty());

    Click(Find<QPushButton>(window, "stopNow"));
    ASSERT_NE(window.Question(), nullptr);
    const std::string strQuestion = Str(window.Question()->text());
    for (const std::string& strUnit : halfWritten)
    {
        EXPECT_NE(strQuestion.find(strUnit), std::string::npos) << strQuestion;
    }
    EXPECT_NE(strQuestion.find("half-written"), std::string::npos) << strQuestion;
    // Enter goes on: a half-written unit takes a deliberate click.
    QTest::keyClick(window.Question(), Qt::Key_Return);
    Spin(100);
    EXPECT_EQ(window.Question(), nullptr);
    EXPECT_FALSE(window.Station()->IsStopped());

    Click(Find<QPushButton>(window, "stopNow"));
    ASSERT_NE(window.Question(), nullptr);
    Click(window.Question()->findChild<QPushButton*>(QStringLiteral("stop")));
    Spin(100);
    ASSERT_TRUE(window.IsRunning());
    EXPECT_TRUE(window.Station()->IsStopped());
    rig.Thaw();
    ASSERT_TRUE(SpinUntil([&] { return window.Summary() != nullptr; }));
    const std::string strSummary = Str(window.Summary()->text());
    for (const std::string& strUnit : halfWritten)
    {
        EXPECT_NE(strSummary.find(strUnit), std::string::npos) << strSummary;
    }
    EXPECT_NE(strSummary.find("each needs a load before it is used"), std::string::npos)
        << strSummary;
    EXPECT_EQ(window.ExitCode(), CQtStationWindow::kStopNowCode);
    fs::remove(strRecord);
}

// Closing the window during a load asks the same question, and the window goes once the ports
// have put their receivers back.
TEST(QtStationWindow, ClosingDuringALoadAsksFirst)
{
    const std::string strRecord =
        (fs::temp_directory_path() / ("close-" + std::to_string(getpid()) + ".jsonl")).string();
    CWindowRig rig({"device-version=1.6.0", "device-version=1.6.0", "device-version=1.6.0"},
                   ThreePortsStartingAtOnce(strRecord));
    CQtStationWindow& window = rig.Window();
    ASSERT_TRUE(window.Start());
    ASSERT_TRUE(SpinUntil([&] { return rig.WritingTile() >= 0; }));
    rig.Freeze();
    window.close();
    Spin(100);
    EXPECT_TRUE(window.isVisible());
    ASSERT_NE(window.Question(), nullptr);
    EXPECT_NE(Str(window.Question()->text()).find("half-written"), std::string::npos);
    Click(window.Question()->findChild<QPushButton*>(QStringLiteral("goOn")));
    Spin(100);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.Station()->IsStopped());

    window.close();
    Spin(100);
    ASSERT_NE(window.Question(), nullptr);
    Click(window.Question()->findChild<QPushButton*>(QStringLiteral("stop")));
    rig.Thaw();
    ASSERT_TRUE(SpinUntil([&] { return !window.isVisible(); }));
    EXPECT_FALSE(window.IsRunning());
    EXPECT_EQ(window.ExitCode(), CQtStationWindow::kStopNowCode);
    fs::remove(strRecord);
}

// Closing the window while every port waits asks nothing: the station ends as after "Stop taking
// units", no unit cut short.
TEST(QtStationWindow, ClosingWhileEveryPortWaitsEndsWithoutAsking)
{
    const std::string strRecord =
        (fs::temp_directory_path() / ("close-idle-" + std::to_string(getpid()) + ".jsonl"))
            .string();
    CWindowRig rig({"silent", "silent", "silent"}, ThreePortsStartingAtOnce(strRecord));
    CQtStationWindow& window = rig.Window();
    ASSERT_TRUE(window.Start());
    ASSERT_TRUE(SpinUntil([&] {
        for (CQtStationTile* pTile : window.Tiles())
        {
            if (pTile->View().role != ETileRole::Waiting)
            {
                return false;
            }
        }
        return window.Tiles().size() == 3;
    }));
    window.close();
    EXPECT_EQ(window.Question(), nullptr);
    ASSERT_TRUE(SpinUntil([&] { return !window.isVisible(); }));
    EXPECT_EQ(window.ExitCode(), kExitComplete);
    fs::remove(strRecord);
}

// From 1280x800 to 640x480, a load under way: every tile stays whole and every text readable.
// With TARVOLD_SCREENSHOT set, the window at 1280x800 is saved there.
TEST(QtStationWindow, ResizeKeepsEveryTileReadable)
{
    const std::string strRecord =
        (fs::temp_directory_path() / ("resize-" + std::to_string(getpid()) + ".jsonl")).string();
    CWindowRig rig({"model=OTHER_N2K; device-version=1.6.0; device-version=1.6.0",
                    "device-version=1.5.0; device-version=1.6.1",
                    "device-version=1.6.2; device-version=1.6.0"},
                   ThreePortsStartingAtOnce(strRecord));
    CQtStationWindow& window = rig.Window();
    ASSERT_TRUE(window.Start());
    // A bench in the middle of its work: a result on every port, a load under way.
    ASSERT_TRUE(SpinUntil([&] {
        int nDone = 0;
        for (CQtStationTile* pTile : window.Tiles())
        {
            nDone += pTile->View().strLast.empty() ? 0 : 1;
        }
        return nDone == 3 && rig.WritingTile() >= 0;
    }));
    rig.Freeze();
    for (const QSize size : {QSize(1280, 800), QSize(640, 480)})
    {
        window.resize(size);
        Spin(300);
        ASSERT_EQ(window.size(), size);
        const std::string strSize =
            std::to_string(size.width()) + "x" + std::to_string(size.height());
        ExpectEverythingReadable(window, strSize);
        if (const char* pszShot = std::getenv("TARVOLD_SCREENSHOT");
            pszShot != nullptr && size.width() == 1280)
        {
            EXPECT_TRUE(window.grab().save(QString::fromLocal8Bit(pszShot)));
        }
    }
    rig.Thaw();
    fs::remove(strRecord);
}
} // namespace
