/*
 * Shows a template-built dialog with Qt widgets, runs it modally and passes what happens in it to
 * a cDialogHandler. Create fills the map from control id to widget, and the item, combo and
 * progress methods find their widget there by id and check its kind before they use it. Clicks,
 * selections, cancel and timer ticks go the other way, through m_pHandler, which is set from
 * Create until the modal run ends. Other threads reach the window through m_pInvoker, whose queued
 * calls run whenever the window's thread processes events: in the modal run, in a message box or
 * in ServeUntil.
 */
#include "QtDialogWindow.h"

#include "QtDialogBuilder.h"

#include "DialogHandler.h"
#include "QtDialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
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
// Takes the length from the string instead of looking for a terminator, so an empty text and one
// with a NUL inside both convert whole.
QString FromStd(const std::string& strText)
{
    return QString::fromUtf8(strText.data(), static_cast<qsizetype>(strText.size()));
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

// Keeps only a reference to the template, so the template must outlive the window. No widget
// exists until Create. The thread that runs this constructor becomes the window's thread, because
// m_pInvoker belongs to the thread that makes it.
CQtDialogWindow::CQtDialogWindow(const SDlgTemplate& dlgTemplate)
    : m_template(dlgTemplate)
    , m_pInvoker(std::make_unique<QObject>())
{
    // The cast gives null when there is no application object or it is a plain QCoreApplication;
    // the window then takes no part in the session's end.
    if (auto* pApp = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    {
        // With m_pInvoker as the context object the connection ends when the window is destroyed,
        // so the captured this is not used afterwards.
        QObject::connect(pApp, &QGuiApplication::commitDataRequest, m_pInvoker.get(),
                         [this](QSessionManager& manager) {
                             // The user was warned in the window not to end a load; a session
                             // manager that may still ask keeps the session instead.
                             if (!m_strBlockReason.empty() && manager.allowsInteraction())
                             {
                                 manager.cancel();
                                 // Gives back the turn to interact that allowsInteraction
                                 // obtained, so that the session manager can go on with other
                                 // applications.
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
        // The pointer is still good here: the dialog that owns the timer is a member, destroyed
        // only after this body has run.
        timer.pTimer->stop();
    }
}

QDialog* CQtDialogWindow::Dialog() const
{
    return m_pDialog.get();
}

// Uses find, not the index operator, so asking for an unknown id gives null and leaves no null
// entry in the map.
QWidget* CQtDialogWindow::Control(int nId) const
{
    auto it = m_controls.find(nId);
    return it == m_controls.end() ? nullptr : it->second;
}

void CQtDialogWindow::Create(cDialogHandler& handler)
{
    m_pHandler = &handler;
    // Both maps hold bare pointers to children of the previous dialog, which the assignment below
    // deletes, so they are emptied first. Timers do not carry over to the new dialog.
    m_timers.clear();
    m_controls.clear();
    m_pDialog = std::make_unique<CQtDialog>();
    m_pDialog->SetCancelHandler([this] {
        if (m_pHandler != nullptr)
        {
            m_pHandler->OnCancel();
        }
    });

    // One font serves both for drawing and for the base units; with two different fonts the texts
    // would no longer fit the rectangles converted for them.
    const QFont font = CQtDialogBuilder::DialogFont(m_template.nFontPointSize);
    m_pDialog->setFont(font);
    m_baseUnits = CQtDialogBuilder::BaseUnits(font);
    m_pDialog->setWindowTitle(QString::fromUtf8(m_template.pszCaption));
    const QRect client = CQtDialogBuilder::DialogUnitsToPixels(
        QRect(m_template.x, m_template.y, m_template.cx, m_template.cy), m_baseUnits);
    // Only the size of the rectangle is used; the template's x and y do not place the window.
    m_pDialog->setFixedSize(client.size());

    const CQtDialogBuilder builder(*m_pDialog, m_baseUnits,
                                   [this](int nId, EControlNotify notify) { Notify(nId, notify); });
    QWidget* pPreviousTabStop = nullptr;
    for (const SDlgControl& control : m_template.controls)
    {
        QWidget* pWidget = builder.CreateControl(control);
        // Ids should be unique within a template: a repeated id would leave only the last of its
        // widgets reachable through the map.
        m_controls[control.nId] = pWidget;
        if ((control.nStyles & DLGSTYLE_TABSTOP) != 0)
        {
            pWidget->setFocusPolicy(Qt::StrongFocus);
            if (pPreviousTabStop != nullptr)
            {
                // Links each tab stop to the one before it in template order and skips the rest:
                // for stops A and C with a plain text B between them, the link is A to C.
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
    // The handler fills the controls before the window is shown. If it returns false, the focus is
    // left as it is.
    if (handler.OnInitDialog(*this))
    {
        // The first control that takes the focus and may have it gets it.
        for (const SDlgControl& control : m_template.controls)
        {
            QWidget* pWidget = m_controls[control.nId];
            // Asks the widget, not the template's disabled bit, because OnInitDialog may just have
            // enabled or disabled the control.
            if ((control.nStyles & DLGSTYLE_TABSTOP) != 0 && pWidget->isEnabled())
            {
                pWidget->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    // Blocks in a nested event loop until the dialog is finished, and returns the value EndDialog
    // handed to done.
    const int nResult = m_pDialog->exec();
    for (auto& [id, timer] : m_timers)
    {
        timer.pTimer->stop();
    }
    // The handler need not outlive this call, so later signals find null and are dropped. The
    // dialog itself stays until the next Create, and its controls can still be read.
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
    m_pDialog->setWindowIcon(CQtDialogBuilder::LoadIcon(nIconId));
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
    // An unknown id is measured in the dialog's font, so the dialog must have been created by
    // then.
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
    // The entry goes to the end, so its index is the new count less one: the third string added
    // returns 2.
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
    // An entry that was never given data reads as 0; -1 stands for a missing box or a bad index,
    // so a stored -1 could not be told from that.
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
        // An index outside the list clears the selection: with three entries, 3 becomes -1.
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
    // The list is at least as wide as the box. With a frame of 1, a scroll bar of 16 and an
    // average character of 7 pixels, the extra is 2 + 16 + 14 = 32: a text of 100 gives 132, but a
    // box 150 wide gives 150.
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
        // QProgressBar ignores a value outside its range, so the position is clamped to end at the
        // limit: 120 in a range of 0 to 100 shows 100. The range must therefore be set before the
        // position.
        pBar->setValue(std::clamp(nPos, pBar->minimum(), pBar->maximum()));
    }
}

// Returns the timer's id, or 0 when there is no dialog yet or the id is 0. Each id has one QTimer,
// made at first use and kept for later calls, even after KillTimer.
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
        // Qt's default coarse timers may be off by about five percent of the period.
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
        // Starting a running QTimer begins its period anew, which is wanted only when the period
        // changes or the timer has stopped.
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
        // Cleared before the handler is called, so that a SetTimer from inside OnTimer arms the
        // next tick; clearing it afterwards would undo that. If the handler does not arm it, the
        // next timeout finds the mark clear and stops the QTimer.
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
    // Otherwise Qt would guess the format, and a text that looks like markup would be shown as
    // rich text.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(buttons == EMessageButtons::YesNo ? QMessageBox::Yes : QMessageBox::Ok);
    box.setWindowModality(Qt::WindowModal);
    // Runs an event loop of its own, so timer ticks and calls from other threads still arrive
    // while the box is open; a handler may be entered again before its MessageBox call returns.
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

// An empty reason lifts the block, since the session handler connected in the constructor tests
// only whether the text is empty.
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
    // A blocking queued call to the thread's own event loop would wait for itself forever, so here
    // the function runs directly and its exceptions pass straight to the caller.
    if (IsWindowThread())
    {
        fn();
        return;
    }
    // An exception must not unwind through Qt's event loop: it is thrown again here.
    std::exception_ptr error;
    // The lambda may hold references to the caller's locals because the caller stays blocked until
    // it has run.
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
        // Sleeps until an event arrives, and bDone is asked again only after that. A wake-up
        // posted between the test and this wait is not lost: it is already in the queue and ends
        // the wait at once.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Another thread calls this after the change that makes bDone true; called before it, the loop
// could test too early and go back to sleep.
void CQtDialogWindow::WakeWindowThread()
{
    // An empty call: its arrival ends the wait for events in ServeUntil.
    QMetaObject::invokeMethod(
        m_pInvoker.get(), [] {}, Qt::QueuedConnection);
}
