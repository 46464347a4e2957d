#include "QtStationTile.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace
{
constexpr int kFlashMs = 600;

QString Text(const std::string& strText)
{
    return QString::fromStdString(strText);
}

QLabel* MakeLabel(QWidget* pParent, const char* pszName, QVBoxLayout* pLayout, bool bBold = false,
                  double dScale = 1.0)
{
    auto* pLabel = new QLabel(pParent);
    pLabel->setObjectName(QString::fromLatin1(pszName));
    pLabel->setWordWrap(true);
    pLabel->setTextFormat(Qt::PlainText);
    QFont font = pLabel->font();
    font.setBold(bBold);
    if (dScale != 1.0)
    {
        font.setPointSizeF(font.pointSizeF() * dScale);
    }
    pLabel->setFont(font);
    pLayout->addWidget(pLabel);
    return pLabel;
}

void SetText(QLabel* pLabel, const std::string& strText)
{
    pLabel->setText(Text(strText));
    pLabel->setVisible(!strText.empty());
}
} // namespace

CQtStationTile::CQtStationTile(QWidget* pParent)
    : QFrame(pParent)
{
    setObjectName(QStringLiteral("tile"));
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(2);
    setAutoFillBackground(true);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(8, 6, 8, 6);
    pLayout->setSpacing(2);
    m_pPort = MakeLabel(this, "port", pLayout, true, 1.25);
    m_pWhere = MakeLabel(this, "where", pLayout);
    m_pBadge = MakeLabel(this, "badge", pLayout, true, 1.25);
    m_pState = MakeLabel(this, "state", pLayout, true);
    m_pBar = new QProgressBar(this);
    m_pBar->setObjectName(QStringLiteral("bar"));
    m_pBar->setRange(0, 100);
    m_pBar->setTextVisible(true);
    m_pBar->setFormat(QStringLiteral("%p %"));
    pLayout->addWidget(m_pBar);
    m_pTimeLeft = MakeLabel(this, "timeLeft", pLayout);
    m_pDoNotRemove = MakeLabel(this, "doNotRemove", pLayout, true);
    m_pDoNotRemove->setAutoFillBackground(true);
    m_pDoNotRemove->setMargin(2);
    m_pLast = MakeLabel(this, "last", pLayout);
    m_pLastVersions = MakeLabel(this, "lastVersions", pLayout);
    m_pCounts = MakeLabel(this, "counts", pLayout);
    pLayout->addStretch(1);
    m_pFlashTimer = new QTimer(this);
    m_pFlashTimer->setSingleShot(true);
    connect(m_pFlashTimer, &QTimer::timeout, this, [this] {
        m_bFlashing = false;
        Paint();
    });
    SetView(STileView{});
}

QLabel* CQtStationTile::Label(const char* pszName) const
{
    return findChild<QLabel*>(QString::fromLatin1(pszName), Qt::FindDirectChildrenOnly);
}

void CQtStationTile::SetView(const STileView& view)
{
    m_view = view;
    SetText(m_pPort, view.strPort);
    SetText(m_pWhere, view.strWhere);
    SetText(m_pBadge, view.strBadge);
    SetText(m_pState, view.strState);
    m_pBar->setVisible(view.nPercent >= 0);
    m_pBar->setValue(view.nPercent >= 0 ? view.nPercent : 0);
    SetText(m_pTimeLeft, view.strTimeLeft);
    SetText(m_pDoNotRemove, view.strDoNotRemove);
    SetText(m_pLast, view.strLast);
    SetText(m_pLastVersions, view.strLastVersions);
    SetText(m_pCounts, view.strCounts);
    // Read out by a screen reader as the tile's whole state.
    setAccessibleName(Text(view.strPort + ": " + view.strBadge + ", " + view.strState));
    Paint();
}

void CQtStationTile::Flash()
{
    m_bFlashing = true;
    Paint();
    m_pFlashTimer->start(kFlashMs);
}

void CQtStationTile::Paint()
{
    SRoleColours colours = TileColours(m_view.role);
    if (m_bFlashing)
    {
        std::swap(colours.background, colours.text);
    }
    if (m_bPainted && colours.background == m_painted.background && colours.text == m_painted.text)
    {
        return; // a palette set again would have every label laid out and drawn anew
    }
    m_bPainted = true;
    m_painted = colours;
    const QColor background(colours.background.r, colours.background.g, colours.background.b);
    const QColor text(colours.text.r, colours.text.g, colours.text.b);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    setPalette(palette);
    // The do-not-remove mark is a band of its own in the text's colour, so that it stands out on
    // any role.
    QPalette band = palette;
    band.setColor(QPalette::Window, text);
    band.setColor(QPalette::WindowText, background);
    m_pDoNotRemove->setPalette(band);
}

QSize CQtStationTile::LeastSize(const QFont& font)
{
    // The tile at its fullest: every field there, the longest ones as long as they come.
    CQtStationTile tile;
    tile.setFont(font);
    STileView view;
    view.strPort = "COM88";
    view.strWhere = "USB 1-1.4.3, serial A1B2C3D4";
    view.strBadge = "DETECTING";
    view.strState = "Unit 888: finishing the load (Restoring Settings)";
    view.nPercent = 100;
    view.strTimeLeft = "8 min 88 s left";
    view.strDoNotRemove = "Writing: do not remove the unit";
    view.strLast = "Last unit FAILED: image sent, but the device still runs 1.6.1";
    view.strLastVersions = "Model OTHER_N2K: 1.5.0 before, not confirmed after";
    view.strCounts = "888 passed, 888 failed, 1776 total";
    tile.SetView(view);
    const int nWidth = QFontMetrics(font).averageCharWidth() * 30 + 20;
    tile.layout()->activate();
    return {nWidth, tile.layout()->totalHeightForWidth(nWidth)};
}
