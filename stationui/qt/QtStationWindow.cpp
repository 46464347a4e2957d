#include "QtStationWindow.h"

#include "QtStationSetup.h"
#include "QtStationTile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSessionManager>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// --all-ports looks for new ports as often as the terminal does.
constexpr qint64 kPortLookMs = 2000;

QString Text(const std::string& strText)
{
    return QString::fromStdString(strText);
}

QString Css(SRgb rgb)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(rgb.r).arg(rgb.g).arg(rgb.b);
}

QLabel* TopLabel(QWidget* pParent, const char* pszName, QVBoxLayout* pLayout, bool bBold = false)
{
    auto* pLabel = new QLabel(pParent);
    pLabel->setObjectName(QString::fromLatin1(pszName));
    pLabel->setWordWrap(true);
    pLabel->setTextFormat(Qt::PlainText);
    pLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (bBold)
    {
        QFont font = pLabel->font();
        font.setBold(true);
        pLabel->setFont(font);
    }
    pLayout->addWidget(pLabel);
    return pLabel;
}
} // namespace

CQtStationWindow::CQtStationWindow(const SStationOptions& options, SImageInfo image,
                                   std::string strDefaultRecord)
    : m_image(image)
    , m_form(options, std::move(strDefaultRecord))
    , m_view(std::move(image))
{
    setWindowTitle(QStringLiteral("Tarvold station: %1 %2")
                       .arg(Text(m_image.strProduct), Text(m_image.strVersion)));
    m_form.ListPorts();

    m_pTabs = new QTabWidget(this);
    setCentralWidget(m_pTabs);

    m_pStationPage = new QWidget(m_pTabs);
    auto* pPage = new QVBoxLayout(m_pStationPage);
    pPage->setContentsMargins(6, 6, 6, 6);

    m_pTop = new QWidget(m_pStationPage);
    m_pTop->setObjectName(QStringLiteral("top"));
    auto* pTopRow = new QHBoxLayout(m_pTop);
    pTopRow->setContentsMargins(0, 0, 0, 0);
    auto* pTopTexts = new QVBoxLayout;
    m_pTotals = TopLabel(m_pTop, "totals", pTopTexts, true);
    m_pBench = TopLabel(m_pTop, "bench", pTopTexts);
    m_pRecordPlace = TopLabel(m_pTop, "recordPlace", pTopTexts);
    m_pRecordState = TopLabel(m_pTop, "recordState", pTopTexts, true);
    m_pRecordState->setAutoFillBackground(true);
    m_pImage = TopLabel(m_pTop, "image", pTopTexts);
    m_pProblem = TopLabel(m_pTop, "stationProblem", pTopTexts, true);
    pTopRow->addLayout(pTopTexts, 1);
    auto* pButtons = new QVBoxLayout;
    m_pStopTaking = new QPushButton(tr("Stop taking units"), m_pTop);
    m_pStopTaking->setObjectName(QStringLiteral("stopTaking"));
    m_pStopTaking->setToolTip(tr("The units under way are loaded, verified and recorded; then "
                                 "the station ends with its summary."));
    m_pStopNow = new QPushButton(tr("Stop now"), m_pTop);
    m_pStopNow->setObjectName(QStringLiteral("stopNow"));
    m_pStopNow->setToolTip(tr("Every port stops at once; asks first."));
    pButtons->addWidget(m_pStopTaking);
    pButtons->addWidget(m_pStopNow);
    pButtons->addStretch(1);
    pTopRow->addLayout(pButtons);
    pPage->addWidget(m_pTop);

    auto* pSplitter = new QSplitter(Qt::Vertical, m_pStationPage);
    m_pTileArea = new QScrollArea(pSplitter);
    m_pTileArea->setObjectName(QStringLiteral("tiles"));
    m_pTileArea->setWidgetResizable(true);
    m_pTileArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The tiles are placed by the window, each at a fixed size: a text that changes in one tile
    // lays out that tile alone, never the grid.
    m_pTileGrid = new QWidget;
    m_pTileArea->setWidget(m_pTileGrid);
    m_pTileArea->viewport()->installEventFilter(this);
    auto* pUnitsBox = new QWidget(pSplitter);
    auto* pUnitsLayout = new QVBoxLayout(pUnitsBox);
    pUnitsLayout->setContentsMargins(0, 0, 0, 0);
    pUnitsLayout->setSpacing(2);
    pUnitsLayout->addWidget(new QLabel(
        tr("The last units, newest first (double-click or Enter: the whole entry)"), pUnitsBox));
    m_pUnits = new QListWidget(pUnitsBox);
    m_pUnits->setObjectName(QStringLiteral("units"));
    pUnitsLayout->addWidget(m_pUnits, 1);
    m_pUnits->setToolTip(tr("The last units, newest first. Double-click or Enter: the whole "
                            "entry."));
    pSplitter->addWidget(m_pTileArea);
    pSplitter->addWidget(pUnitsBox);
    // The tiles take the room; the list keeps a few rows, and the operator may drag it larger.
    pSplitter->setStretchFactor(0, 4);
    pSplitter->setStretchFactor(1, 1);
    pSplitter->setSizes({4000, 1000});
    pSplitter->setChildrenCollapsible(false);
    pPage->addWidget(pSplitter, 1);

    // The setup scrolls in a small window rather than holding the window's least size up.
    m_pSetupArea = new QScrollArea(m_pTabs);
    m_pSetupArea->setWidgetResizable(true);
    m_pSetupArea->setFrameShape(QFrame::NoFrame);
    m_pSetup = new CQtStationSetup(m_form);
    m_pSetupArea->setWidget(m_pSetup);
    m_pTabs->addTab(m_pStationPage, tr("Station"));
    m_pTabs->addTab(m_pSetupArea, tr("Setup"));
    m_pTabs->setCurrentWidget(m_pSetupArea);
    m_pTabs->setTabEnabled(0, false);
    m_leastTile = CQtStationTile::LeastSize(font());

    m_pPullTimer = new QTimer(this);
    m_pPullTimer->setInterval(kPullMs);
    connect(m_pPullTimer, &QTimer::timeout, this, &CQtStationWindow::Pull);
    m_pSetup->SetOnStart([this] { Start(); });
    connect(m_pStopTaking, &QPushButton::clicked, this, &CQtStationWindow::StopTakingUnits);
    connect(m_pStopNow, &QPushButton::clicked, this, &CQtStationWindow::AskStopNow);
    connect(m_pUnits, &QListWidget::itemActivated, this, &CQtStationWindow::ShowEntry);
    if (auto* pApp = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    {
        connect(pApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
            // A unit being written is left half-written by a session's end: the session stays,
            // where the session manager still lets it.
            if (m_pStation && m_pStation->IsWriting() && manager.allowsInteraction())
            {
                manager.cancel();
                manager.release();
            }
        });
    }
    resize(1280, 800);
}

CQtStationWindow::~CQtStationWindow()
{
    if (m_pStation)
    {
        m_pStation->StopNow(kStopNowCode, "the window was destroyed");
        m_pStation->Join();
    }
}

bool CQtStationWindow::Start()
{
    if (m_pStation)
    {
        return false;
    }
    m_pSetup->Store();
    std::string strError;
    std::unique_ptr<cRecordSink> pRecord = m_form.OpenRecord(strError);
    if (!pRecord)
    {
        m_pSetup->ShowProblem(strError);
        m_pTabs->setCurrentWidget(m_pSetupArea);
        return false;
    }
    m_pSetup->ShowProblem(pRecord->GetNote());
    m_pRecord = std::move(pRecord);
    m_view = CStationView(m_image);
    m_view.SetRecordName(m_pRecord->GetName());
    m_pStation = std::make_unique<CStation>(m_form.StationSetup());
    if (m_fnPortSetup)
    {
        m_pStation->SetPortSetup(m_fnPortSetup);
    }
    m_pStation->Start(*m_pRecord);
    m_pSetup->SetLocked(true);
    m_pTabs->setTabEnabled(0, true);
    m_pTabs->setCurrentWidget(m_pStationPage);
    m_pStopTaking->setEnabled(true);
    m_pStopNow->setEnabled(true);
    m_pUnits->clear();
    m_clock.start();
    m_nNextLookMs = kPortLookMs;
    m_nExitCode = 0;
    Pull();
    m_pPullTimer->start();
    return true;
}

void CQtStationWindow::StopTakingUnits()
{
    if (m_pStation)
    {
        m_pStation->Drain("stopped taking units in the window");
        m_pStopTaking->setEnabled(false);
        Pull();
    }
}

void CQtStationWindow::AskStopNow()
{
    if (!m_pStation || m_pQuestion != nullptr)
    {
        return;
    }
    const SStopQuestion question = m_view.StopNowQuestion();
    m_pQuestion = new QMessageBox(QMessageBox::Warning, Text(question.strTitle),
                                  Text(question.strText), QMessageBox::NoButton, this);
    m_pQuestion->setObjectName(QStringLiteral("stopNowQuestion"));
    QPushButton* pStop = m_pQuestion->addButton(Text(question.strStop), QMessageBox::AcceptRole);
    pStop->setObjectName(QStringLiteral("stop"));
    QPushButton* pGoOn = m_pQuestion->addButton(Text(question.strGoOn), QMessageBox::RejectRole);
    pGoOn->setObjectName(QStringLiteral("goOn"));
    // Going on is what Enter and Escape do: a half-written unit takes a deliberate click.
    m_pQuestion->setDefaultButton(pGoOn);
    m_pQuestion->setEscapeButton(pGoOn);
    m_pQuestion->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_pQuestion, &QMessageBox::finished, this, [this, pStop] {
        const bool bStop = m_pQuestion->clickedButton() == pStop;
        m_pQuestion = nullptr;
        if (!bStop)
        {
            m_bCloseWhenEnded = false;
            return;
        }
        if (m_pStation && !m_pStation->IsStopped())
        {
            m_pStation->StopNow(kStopNowCode, "stopped now in the window");
            m_pStopTaking->setEnabled(false);
            m_pStopNow->setEnabled(false);
            Pull();
        }
    });
    m_pQuestion->open();
}

bool CQtStationWindow::IsUnitUnderWay() const
{
    for (const STileView& tile : m_view.Tiles())
    {
        if (tile.role == ETileRole::Busy || tile.bDoNotRemove)
        {
            return true;
        }
    }
    return false;
}

void CQtStationWindow::closeEvent(QCloseEvent* pEvent)
{
    if (!m_pStation)
    {
        pEvent->accept();
        return;
    }
    // The ports put their receivers back before the window goes: it closes once they ended.
    pEvent->ignore();
    m_bCloseWhenEnded = true;
    if (m_pStation->IsStopped())
    {
        return;
    }
    if (IsUnitUnderWay())
    {
        AskStopNow();
        return;
    }
    // Nothing under way: the station ends as after "Stop taking units", no unit cut short.
    m_pStation->Drain("the window was closed");
    Pull();
}

bool CQtStationWindow::eventFilter(QObject* pObject, QEvent* pEvent)
{
    if (pObject == m_pTileArea->viewport() && pEvent->type() == QEvent::Resize)
    {
        LayoutTiles();
    }
    return QMainWindow::eventFilter(pObject, pEvent);
}

void CQtStationWindow::LayoutTiles()
{
    constexpr int kGap = 4;
    const QSize area = m_pTileArea->viewport()->size();
    const STileGrid grid =
        CStationView::GridFor(m_tiles.size(), area.width() + kGap, area.height() + kGap,
                              m_leastTile.width() + kGap, m_leastTile.height() + kGap);
    const int nWidth = grid.nTileWidth - kGap;
    const int nHeight = grid.nTileHeight - kGap;
    for (std::size_t i = 0; i < m_tiles.size(); ++i)
    {
        const int nIndex = static_cast<int>(i);
        m_tiles[i]->setGeometry((nIndex % grid.nColumns) * grid.nTileWidth,
                                (nIndex / grid.nColumns) * grid.nTileHeight, nWidth, nHeight);
        m_tiles[i]->show();
    }
    m_pTileGrid->setMinimumSize(std::max(grid.nColumns * grid.nTileWidth - kGap, 0),
                                std::max(grid.nRows * grid.nTileHeight - kGap, 0));
}

void CQtStationWindow::Pull()
{
    if (!m_pStation)
    {
        return;
    }
    const qint64 nNowMs = m_clock.elapsed();
    if (m_form.bAllPorts && nNowMs >= m_nNextLookMs)
    {
        m_pStation->LookForNewPorts();
        m_nNextLookMs = nNowMs + kPortLookMs;
    }
    m_view.Pull(*m_pStation, *m_pRecord, static_cast<double>(nNowMs) / 1000.0);
    const std::vector<STileView>& views = m_view.Tiles();
    const bool bNewTiles = views.size() != m_tiles.size();
    while (m_tiles.size() > views.size())
    {
        // A station started again on fewer ports.
        delete m_tiles.back();
        m_tiles.pop_back();
    }
    while (m_tiles.size() < views.size())
    {
        auto* pTile = new CQtStationTile(m_pTileGrid);
        pTile->setMinimumSize(m_leastTile);
        m_tiles.push_back(pTile);
    }
    for (const std::size_t nIndex : m_view.ChangedTiles())
    {
        m_tiles[nIndex]->SetView(views[nIndex]);
    }
    if (bNewTiles)
    {
        LayoutTiles();
    }
    for (const std::size_t nIndex : m_view.TakeFlashes())
    {
        m_tiles[nIndex]->Flash();
        ++m_nFlashes;
        if (m_form.bSound)
        {
            QApplication::beep();
            ++m_nBeeps;
        }
    }
    if (m_view.TopChanged())
    {
        DrawTop();
    }
    if (m_view.UnitsChanged())
    {
        DrawUnits();
    }
    if (m_pStation->HasEnded())
    {
        Ended();
    }
}

void CQtStationWindow::DrawTop()
{
    const STopView& top = m_view.Top();
    m_pTotals->setText(Text(top.strTotals));
    m_pBench->setText(Text(top.strBench));
    m_pRecordPlace->setText(Text(top.strRecord));
    m_pRecordState->setText(Text(top.strRecordState));
    const SRoleColours colours = RecordColours(top.recordRole);
    m_pRecordState->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; padding: "
                                                 "2px; }")
                                      .arg(Css(colours.background), Css(colours.text)));
    m_pImage->setText(Text(top.strImage));
    m_pProblem->setText(Text(top.strProblem));
    m_pProblem->setVisible(!top.strProblem.empty());
}

void CQtStationWindow::DrawUnits()
{
    m_pUnits->clear();
    for (const SLastUnit& unit : m_view.LastUnits())
    {
        auto* pItem = new QListWidgetItem(Text(unit.strLine), m_pUnits);
        pItem->setData(Qt::UserRole, Text(unit.strWhole));
        if (!unit.bPassed || !unit.bRecorded)
        {
            const SRoleColours colours = TileColours(ETileRole::Failed);
            pItem->setBackground(
                QColor(colours.background.r, colours.background.g, colours.background.b));
            pItem->setForeground(QColor(colours.text.r, colours.text.g, colours.text.b));
        }
    }
}

void CQtStationWindow::ShowEntry(QListWidgetItem* pItem)
{
    auto* pBox = new QMessageBox(QMessageBox::Information, tr("The unit's entry"),
                                 pItem->text() + QStringLiteral("\n\n") +
                                     pItem->data(Qt::UserRole).toString(),
                                 QMessageBox::Close, this);
    pBox->setObjectName(QStringLiteral("entry"));
    pBox->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    pBox->open();
}

void CQtStationWindow::Ended()
{
    m_pPullTimer->stop();
    m_pStation->Join();
    m_view.Pull(*m_pStation, *m_pRecord, static_cast<double>(m_clock.elapsed()) / 1000.0);
    for (const std::size_t nIndex : m_view.ChangedTiles())
    {
        m_tiles[nIndex]->SetView(m_view.Tiles()[nIndex]);
    }
    DrawTop();
    if (m_view.UnitsChanged())
    {
        DrawUnits();
    }
    const SStationSummary summary = m_pStation->Summarise();
    m_nExitCode = summary.nExitCode;
    m_pStation.reset();
    m_pRecord.reset();
    if (m_pQuestion != nullptr)
    {
        m_pQuestion->close();
    }
    m_pStopTaking->setEnabled(false);
    m_pStopNow->setEnabled(false);
    m_pSetup->SetLocked(false);
    if (m_bCloseWhenEnded)
    {
        close();
        return;
    }
    m_pSummary = new QMessageBox(
        summary.nExitCode == 0 ? QMessageBox::Information : QMessageBox::Warning,
        tr("The station ended"), Text(CStationView::SummaryText(summary)), QMessageBox::Ok, this);
    m_pSummary->setObjectName(QStringLiteral("summary"));
    m_pSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pSummary->open();
}
