#include "QtDialogWindow.h"

#include "QtPortCombo.h"

#include "DialogHandler.h"
#include "QtDialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSessionManager>
#include <QSignalBlocker>
#include <QStyle>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace
{
// The sans-serif face the layout is made for (every status text fits its line in it); it is on
// every Debian system (fonts-dejavu-core). Without it the platform's sans-serif face stands in.
const char* const kPreferredFaces[] = {"DejaVu Sans"};

QString FromStd(const std::string& strText)
{
    return QString::fromUtf8(strText.data(), static_cast<qsizetype>(strText.size()));
}

int MulDiv(int nValue, int nMultiplier, int nDivisor)
{
    const long long nProduct = static_cast<long long>(nValue) * nMultiplier;
    const long long nHalf = nDivisor / 2;
    return static_cast<int>(nProduct >= 0 ? (nProduct + nHalf) / nDivisor
                                          : (nProduct - nHalf) / nDivisor);
}

// Pictures are compiled in with Qt's resource system: bitmap n is ":/tarvold/bitmap/n.png", icon
// n is every ":/tarvold/icon/n/<size>.png".
QPixmap LoadBitmapResource(int nId)
{
    return QPixmap(QStringLiteral(":/tarvold/bitmap/%1.png").arg(nId));
}

QIcon LoadIconResource(int nId)
{
    QIcon icon;
    const QDir dir(QStringLiteral(":/tarvold/icon/%1").arg(nId));
    for (const QString& strFile : dir.entryList({QStringLiteral("*.png")}, QDir::Files))
    {
        icon.addFile(dir.filePath(strFile));
    }
    return icon;
}

// A picture drawn to fill the rectangle: scaled until it covers it, keeping its proportions,
// and cut to it around its centre.
QPixmap CoverPixmap(const QPixmap& source, const QSize& size, qreal dDevicePixelRatio)
{
    if (source.isNull() || size.isEmpty())
    {
        return {};
    }
    const QSize devSize = size * dDevicePixelRatio;
    const QPixmap scaled =
        source.scaled(devSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap result =
        scaled.copy((scaled.width() - devSize.width()) / 2,
                    (scaled.height() - devSize.height()) / 2, devSize.width(), devSize.height());
    result.setDevicePixelRatio(dDevicePixelRatio);
    return result;
}

QMessageBox::Icon ToQtIcon(EMessageIcon icon)
{
    switch (icon)
    {
    case EMessageIcon::Warning:
        return QMessageBox::Warning;
    case EMessageIcon::Question:
        return QMessageBox::Question;
    case EMessageIcon::Information:
        break;
    }
    return QMessageBox::Information;
}
} // namespace

CQtDialogWindow::CQtDialogWindow(const SDlgTemplate& dlgTemplate)
    : m_template(dlgTemplate)
    , m_pInvoker(std::make_unique<QObject>())
{
    if (auto* pApp = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    {
        QObject::connect(pApp, &QGuiApplication::commitDataRequest, m_pInvoker.get(),
                         [this](QSessionManager& manager) {
                             // The user was warned in the window not to end a load; a session
                             // manager that may still ask keeps the session instead.
                             if (!m_strBlockReason.empty() && manager.allowsInteraction())
                             {
                                 manager.cancel();
                                 manager.release();
                             }
                         });
    }
}

CQtDialogWindow::~CQtDialogWindow()
{
    // The timers belong to the dialog; stop them before the handler they call may be gone.
    for (auto& [id, timer] : m_timers)
    {
        timer.pTimer->stop();
    }
}

QFont CQtDialogWindow::DialogFont(int nPointSize)
{
    QFont font;
    const QStringList families = QFontDatabase::families();
    for (const char* pszFace : kPreferredFaces)
    {
        if (families.contains(QString::fromLatin1(pszFace)))
        {
            font.setFamily(QString::fromLatin1(pszFace));
            break;
        }
    }
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(nPointSize);
    return font;
}

QSize CQtDialogWindow::BaseUnits(const QFont& font)
{
    // The average width of the 52 letters, rounded, and the character height.
    const QFontMetrics metrics(font);
    const int nLettersWidth = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return QSize((nLettersWidth / 26 + 1) / 2, metrics.height());
}

QRect CQtDialogWindow::DialogUnitsToPixels(const QRect& rectDlu, const QSize& baseUnits)
{
    return QRect(MulDiv(rectDlu.x(), baseUnits.width(), 4),
                 MulDiv(rectDlu.y(), baseUnits.height(), 8),
                 MulDiv(rectDlu.width(), baseUnits.width(), 4),
                 MulDiv(rectDlu.height(), baseUnits.height(), 8));
}

QDialog* CQtDialogWindow::Dialog() const
{
    return m_pDialog.get();
}

QWidget* CQtDialogWindow::Control(int nId) const
{
    auto it = m_controls.find(nId);
    return it == m_controls.end() ? nullptr : it->second;
}

void CQtDialogWindow::Create(cDialogHandler& handler)
{
    m_pHandler = &handler;
    m_timers.clear();
    m_controls.clear();
    m_pDialog = std::make_unique<CQtDialog>();
    m_pDialog->SetCancelHandler([this] {
        if (m_pHandler != nullptr)
        {
            m_pHandler->OnCancel();
        }
    });

    const QFont font = DialogFont(m_template.nFontPointSize);
    m_pDialog->setFont(font);
    m_baseUnits = BaseUnits(font);
    m_pDialog->setWindowTitle(QString::fromUtf8(m_template.pszCaption));
    const QRect client = DialogUnitsToPixels(
        QRect(m_template.x, m_template.y, m_template.cx, m_template.cy), m_baseUnits);
    m_pDialog->setFixedSize(client.size());

    QWidget* pPreviousTabStop = nullptr;
    for (const SDlgControl& control : m_template.controls)
    {
        QWidget* pWidget = CreateControl(control);
        m_controls[control.nId] = pWidget;
        if ((control.nStyles & DLGSTYLE_TABSTOP) != 0)
        {
            pWidget->setFocusPolicy(Qt::StrongFocus);
            if (pPreviousTabStop != nullptr)
            {
                QWidget::setTabOrder(pPreviousTabStop, pWidget);
            }
            pPreviousTabStop = pWidget;
        }
        else
        {
            pWidget->setFocusPolicy(Qt::NoFocus);
        }
        pWidget->setEnabled((control.nStyles & DLGSTYLE_DISABLED) == 0);
    }
    // Frames drawn behind the controls, as the template's group boxes are, and never in the way
    // of a click.
    for (const SDlgControl& control : m_template.controls)
    {
        if (control.kind == EDlgControlKind::GroupBox)
        {
            m_controls[control.nId]->lower();
        }
    }
}

QWidget* CQtDialogWindow::CreateControl(const SDlgControl& control)
{
    const QRect rect =
        DialogUnitsToPixels(QRect(control.x, control.y, control.cx, control.cy), m_baseUnits);
    const QString strText = QString::fromUtf8(control.pszText);
    QWidget* pWidget = nullptr;

    switch (control.kind)
    {
    case EDlgControlKind::PushButton: {
        auto* pButton = new QPushButton(strText, m_pDialog.get());
        pButton->setDefault((control.nStyles & DLGSTYLE_DEFAULT_BUTTON) != 0);
        QObject::connect(pButton, &QPushButton::clicked,
                         [this, nId = control.nId] { Notify(nId, EControlNotify::Clicked); });
        pWidget = pButton;
        break;
    }
    case EDlgControlKind::StaticText: {
        auto* pLabel = new QLabel(strText, m_pDialog.get());
        // Texts that come from a device or the system are shown as they are, never as markup.
        pLabel->setTextFormat(Qt::PlainText);
        pLabel->setWordWrap(true);
        pLabel->setAlignment(
            ((control.nStyles & DLGSTYLE_CENTER) != 0 ? Qt::AlignHCenter : Qt::AlignLeft) |
            Qt::AlignTop);
        pWidget = pLabel;
        break;
    }
    case EDlgControlKind::StaticBitmap: {
        auto* pLabel = new QLabel(m_pDialog.get());
        if ((control.nStyles & DLGSTYLE_BORDER) != 0)
        {
            pLabel->setFrameShape(QFrame::Box);
            pLabel->setLineWidth(1);
        }
        pLabel->setGeometry(rect);
        const QRect inner = pLabel->contentsRect();
        pLabel->setPixmap(CoverPixmap(LoadBitmapResource(control.nResourceId), inner.size(),
                                      m_pDialog->devicePixelRatioF()));
        pWidget = pLabel;
        break;
    }
    case EDlgControlKind::StaticIcon: {
        auto* pLabel = new QLabel(m_pDialog.get());
        const int nSide = std::min(rect.width(), rect.height());
        pLabel->setPixmap(LoadIconResource(control.nResourceId).pixmap(nSide, nSide));
        pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        pWidget = pLabel;
        break;
    }
    case EDlgControlKind::ComboBox: {
        auto* pCombo = new CQtPortCombo(m_pDialog.get());
        // A list to choose from: a typed text could name no port.
        pCombo->setEditable(false);
        pCombo->setMaxVisibleItems(12);
        pCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        const int nId = control.nId;
        QObject::connect(pCombo, &QComboBox::currentIndexChanged,
                         [this, nId] { Notify(nId, EControlNotify::SelChange); });
        QObject::connect(pCombo, &QComboBox::activated, [this, nId, pCombo] {
            if (pCombo->IsPickingFromList())
            {
                Notify(nId, EControlNotify::SelEndOk);
            }
        });
        // The template's height includes the dropped-down list; the closed box is as high as
        // its font needs.
        pCombo->setGeometry(rect.x(), rect.y(), rect.width(), pCombo->sizeHint().height());
        return pCombo;
    }
    case EDlgControlKind::ProgressBar: {
        auto* pBar = new QProgressBar(m_pDialog.get());
        pBar->setRange(0, 100);
        pBar->setValue(0);
        pBar->setTextVisible(false);
        pWidget = pBar;
        break;
    }
    case EDlgControlKind::GroupBox: {
        auto* pGroup = new QGroupBox(strText, m_pDialog.get());
        pGroup->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The frame runs through the middle of the title, so that the box fills the rectangle
        // the template gives it from its top edge.
        pGroup->setStyleSheet(QStringLiteral(
            "QGroupBox { border: 1px solid palette(mid); border-radius: 3px; margin-top: 0.5em; }"
            "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
            " left: 7px; padding: 0 3px; }"));
        pWidget = pGroup;
        break;
    }
    }
    pWidget->setGeometry(rect);
    return pWidget;
}

void CQtDialogWindow::Notify(int nId, EControlNotify notify)
{
    if (m_pHandler != nullptr)
    {
        m_pHandler->OnCommand(nId, notify);
    }
}

int CQtDialogWindow::RunModal(cDialogHandler& handler)
{
    Create(handler);
    if (handler.OnInitDialog(*this))
    {
        // The first control that takes the focus and may have it gets it.
        for (const SDlgControl& control : m_template.controls)
        {
            QWidget* pWidget = m_controls[control.nId];
            if ((control.nStyles & DLGSTYLE_TABSTOP) != 0 && pWidget->isEnabled())
            {
                pWidget->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    const int nResult = m_pDialog->exec();
    for (auto& [id, timer] : m_timers)
    {
        timer.pTimer->stop();
    }
    m_pHandler = nullptr;
    return nResult;
}

void CQtDialogWindow::EndDialog(int nResult)
{
    if (m_pDialog)
    {
        m_pDialog->done(nResult);
    }
}

void CQtDialogWindow::SetTitle(const std::string& strTitle)
{
    m_pDialog->setWindowTitle(FromStd(strTitle));
}

void CQtDialogWindow::SetIcon(int nIconId, bool /*bBig*/)
{
    // One icon with all its sizes serves the title bar and the task switcher alike.
    m_pDialog->setWindowIcon(LoadIconResource(nIconId));
}

void CQtDialogWindow::SetItemText(int nId, const std::string& strText)
{
    QWidget* pWidget = Control(nId);
    if (auto* pLabel = qobject_cast<QLabel*>(pWidget))
    {
        pLabel->setText(FromStd(strText));
    }
    else if (auto* pButton = qobject_cast<QPushButton*>(pWidget))
    {
        pButton->setText(FromStd(strText));
    }
    else if (auto* pGroup = qobject_cast<QGroupBox*>(pWidget))
    {
        pGroup->setTitle(FromStd(strText));
    }
}

std::string CQtDialogWindow::GetItemText(int nId) const
{
    QWidget* pWidget = Control(nId);
    if (auto* pLabel = qobject_cast<QLabel*>(pWidget))
    {
        return pLabel->text().toStdString();
    }
    if (auto* pButton = qobject_cast<QPushButton*>(pWidget))
    {
        return pButton->text().toStdString();
    }
    if (auto* pGroup = qobject_cast<QGroupBox*>(pWidget))
    {
        return pGroup->title().toStdString();
    }
    if (auto* pCombo = qobject_cast<QComboBox*>(pWidget))
    {
        return pCombo->currentText().toStdString();
    }
    return {};
}

void CQtDialogWindow::EnableItem(int nId, bool bEnable)
{
    if (QWidget* pWidget = Control(nId))
    {
        pWidget->setEnabled(bEnable);
    }
}

int CQtDialogWindow::MeasureText(int nId, const std::string& strText) const
{
    QWidget* pWidget = Control(nId);
    const QFontMetrics metrics(pWidget != nullptr ? pWidget->font() : m_pDialog->font());
    return metrics.horizontalAdvance(FromStd(strText));
}

int CQtDialogWindow::ComboAddString(int nId, const std::string& strText)
{
    auto* pCombo = qobject_cast<QComboBox*>(Control(nId));
    if (pCombo == nullptr)
    {
        return -1;
    }
    // Adding to an empty box selects the entry; that is the program's doing, not the user's.
    const QSignalBlocker quiet(pCombo);
    pCombo->addItem(FromStd(strText));
    return pCombo->count() - 1;
}

void CQtDialogWindow::ComboSetItemData(int nId, int nIndex, int nData)
{
    auto* pCombo = qobject_cast<QComboBox*>(Control(nId));
    if (pCombo != nullptr && nIndex >= 0 && nIndex < pCombo->count())
    {
        pCombo->setItemData(nIndex, nData);
    }
}

int CQtDialogWindow::ComboGetItemData(int nId, int nIndex) const
{
    auto* pCombo = qobject_cast<QComboBox*>(Control(nId));
    if (pCombo == nullptr || nIndex < 0 || nIndex >= pCombo->count())
    {
        return -1;
    }
    return pCombo->itemData(nIndex).toInt();
}

int CQtDialogWindow::ComboGetCurSel(int nId) const
{
    auto* pCombo = qobject_cast<QComboBox*>(Control(nId));
    return pCombo != nullptr ? pCombo->currentIndex() : -1;
}

void CQtDialogWindow::ComboSetCurSel(int nId, int nIndex)
{
    if (auto* pCombo = qobject_cast<QComboBox*>(Control(nId)))
    {
        const QSignalBlocker quiet(pCombo);
        pCombo->setCurrentIndex(nIndex >= 0 && nIndex < pCombo->count() ? nIndex : -1);
    }
}

int CQtDialogWindow::ComboGetHorizontalExtent(int nId) const
{
    // How far the open list scrolls sideways: entries wider than the list widen it by that much.
    auto* pCombo = qobject_cast<QComboBox*>(Control(nId));
    if (pCombo == nullptr || pCombo->view() == nullptr)
    {
        return 0;
    }
    return pCombo->view()->horizontalScrollBar()->maximum();
}

void CQtDialogWindow::ComboSetDroppedWidth(int nId, int nWidth)
{
    auto* pCombo = qobject_cast<QComboBox*>(Control(nId));
    if (pCombo == nullptr)
    {
        return;
    }
    // Room for the text plus the list's frame, an item's margins and a scroll bar.
    QAbstractItemView* pView = pCombo->view();
    const int nChrome = 2 * pView->frameWidth() +
                        pCombo->style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                        2 * QFontMetrics(pCombo->font()).averageCharWidth();
    pView->setMinimumWidth(std::max(nWidth + nChrome, pCombo->width()));
}

void CQtDialogWindow::ProgressSetRange(int nId, int nLow, int nHigh)
{
    if (auto* pBar = qobject_cast<QProgressBar*>(Control(nId)))
    {
        pBar->setRange(nLow, nHigh);
    }
}

void CQtDialogWindow::ProgressSetPos(int nId, int nPos)
{
    if (auto* pBar = qobject_cast<QProgressBar*>(Control(nId)))
    {
        pBar->setValue(std::clamp(nPos, pBar->minimum(), pBar->maximum()));
    }
}

int CQtDialogWindow::SetTimer(int nTimerId, unsigned nPeriodMs, ETimerMode mode)
{
    if (!m_pDialog || nTimerId == 0)
    {
        return 0;
    }
    STimer& timer = m_timers[nTimerId];
    if (timer.pTimer == nullptr)
    {
        timer.pTimer = new QTimer(m_pDialog.get());
        timer.pTimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer.pTimer, &QTimer::timeout,
                         [this, nTimerId] { OnTimerTick(nTimerId); });
    }
    timer.bArmed = true;
    timer.bOneShot = mode == ETimerMode::OneShot;
    // Armed again with the same period while it runs (a single tick armed at each tick): it
    // keeps running as it is.
    if (!timer.pTimer->isActive() || timer.pTimer->interval() != static_cast<int>(nPeriodMs))
    {
        timer.pTimer->start(static_cast<int>(nPeriodMs));
    }
    return nTimerId;
}

void CQtDialogWindow::OnTimerTick(int nTimerId)
{
    auto it = m_timers.find(nTimerId);
    if (it == m_timers.end())
    {
        return;
    }
    STimer& timer = it->second;
    if (!timer.bArmed)
    {
        timer.pTimer->stop(); // killed, or a single tick not armed again
        return;
    }
    if (timer.bOneShot)
    {
        timer.bArmed = false;
    }
    if (m_pHandler != nullptr)
    {
        m_pHandler->OnTimer(nTimerId);
    }
}

void CQtDialogWindow::KillTimer(int nTimerId)
{
    auto it = m_timers.find(nTimerId);
    if (it != m_timers.end())
    {
        // No tick reaches the handler any more; the timer itself stops at its next tick, unless
        // it is armed again before (as the display's timer is, at every tick).
        it->second.bArmed = false;
    }
}

EMessageAnswer CQtDialogWindow::MessageBox(const std::string& strText, EMessageButtons buttons,
                                           EMessageIcon icon)
{
    QMessageBox box(ToQtIcon(icon), QStringLiteral("Tarvold"), FromStd(strText),
                    buttons == EMessageButtons::YesNo ? QMessageBox::Yes | QMessageBox::No
                                                      : QMessageBox::Ok,
                    m_pDialog.get());
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(buttons == EMessageButtons::YesNo ? QMessageBox::Yes : QMessageBox::Ok);
    box.setWindowModality(Qt::WindowModal);
    switch (box.exec())
    {
    case QMessageBox::Yes:
        return EMessageAnswer::Yes;
    case QMessageBox::No:
        return EMessageAnswer::No;
    default:
        break;
    }
    // An Ok box, or a Yes/No box closed without an answer, which counts as No.
    return buttons == EMessageButtons::YesNo ? EMessageAnswer::No : EMessageAnswer::Ok;
}

void CQtDialogWindow::BlockSessionEnd(const std::string& strReason)
{
    m_strBlockReason = strReason;
}

bool CQtDialogWindow::IsWindowThread() const
{
    return QThread::currentThread() == m_pInvoker->thread();
}

void CQtDialogWindow::RunOnWindowThread(const std::function<void()>& fn)
{
    if (IsWindowThread())
    {
        fn();
        return;
    }
    // An exception must not unwind through Qt's event loop: it is thrown again here.
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        m_pInvoker.get(),
        [&fn, &error] {
            try
            {
                fn();
            }
            catch (...)
            {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
    {
        std::rethrow_exception(error);
    }
}

void CQtDialogWindow::ServeUntil(const std::function<bool()>& bDone)
{
    while (!bDone())
    {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void CQtDialogWindow::WakeWindowThread()
{
    // An empty call: its arrival ends the wait for events in ServeUntil.
    QMetaObject::invokeMethod(
        m_pInvoker.get(), [] {}, Qt::QueuedConnection);
}
