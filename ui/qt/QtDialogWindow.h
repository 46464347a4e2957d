#pragma once

#include "DialogTemplate.h"
#include "DialogWindow.h"

#include <QFont>
#include <QRect>

#include <map>
#include <memory>

class QDialog;
class QObject;
class QTimer;
class QWidget;
class CQtDialog;

// cDialogWindow on Qt Widgets: a QDialog whose controls are built from a dialog template, placed
// in pixels converted from dialog units through the dialog font's metrics. Buttons report
// clicks, the port list reports Qt's activated as the end of a selection and currentIndexChanged
// as a selection change (never for changes the program makes), timers are QTimers, message
// boxes are QMessageBoxes modal to the dialog. While the session's end is blocked, the desktop
// session manager's request to end the session (log-out) is cancelled; shutting down and sleeping
// are held off for the whole process by the program's logind lock, which the window does not
// handle.
//
// Threading: made and used on the Qt application's thread (the window's thread); only
// IsWindowThread and RunOnWindowThread may be called from other threads. RunOnWindowThread from
// another thread is a blocking queued call, so the window's thread must be running an event loop
// (the modal run, a message box, or ServeUntil).
class CQtDialogWindow : public cDialogWindow
{
public:
    explicit CQtDialogWindow(const SDlgTemplate& dlgTemplate = kVorritDialogTemplate);
    ~CQtDialogWindow() override;
    CQtDialogWindow(const CQtDialogWindow&) = delete;
    CQtDialogWindow& operator=(const CQtDialogWindow&) = delete;

    // Builds the window and its controls for this handler without initialising or running it;
    // RunModal does this itself. Tests use it to look at a window that is not running.
    void Create(cDialogHandler& handler);
    // The dialog and its controls (null before Create or for an id the template lacks).
    QDialog* Dialog() const;
    QWidget* Control(int nId) const;
    QSize GetBaseUnits() const { return m_baseUnits; }

    // cDialogWindow
    int RunModal(cDialogHandler& handler) override;
    void EndDialog(int nResult) override;
    void SetTitle(const std::string& strTitle) override;
    void SetIcon(int nIconId, bool bBig) override;
    void SetItemText(int nId, const std::string& strText) override;
    // For tests: what a control shows.
    std::string GetItemText(int nId) const;
    void EnableItem(int nId, bool bEnable) override;
    int MeasureText(int nId, const std::string& strText) const override;
    int ComboAddString(int nId, const std::string& strText) override;
    void ComboSetItemData(int nId, int nIndex, int nData) override;
    int ComboGetItemData(int nId, int nIndex) const override;
    int ComboGetCurSel(int nId) const override;
    void ComboSetCurSel(int nId, int nIndex) override;
    int ComboGetHorizontalExtent(int nId) const override;
    void ComboSetDroppedWidth(int nId, int nWidth) override;
    void ProgressSetRange(int nId, int nLow, int nHigh) override;
    void ProgressSetPos(int nId, int nPos) override;
    int SetTimer(int nTimerId, unsigned nPeriodMs, ETimerMode mode) override;
    void KillTimer(int nTimerId) override;
    EMessageAnswer MessageBox(const std::string& strText, EMessageButtons buttons,
                              EMessageIcon icon) override;
    void BlockSessionEnd(const std::string& strReason) override;
    // For tests: the reason set, empty while the session's end is not blocked.
    const std::string& GetBlockReason() const { return m_strBlockReason; }
    bool IsWindowThread() const override;
    void RunOnWindowThread(const std::function<void()>& fn) override;
    void ServeUntil(const std::function<bool()>& bDone) override;
    void WakeWindowThread() override;

private:
    void Notify(int nId, EControlNotify notify);

    const SDlgTemplate& m_template;
    cDialogHandler* m_pHandler = nullptr;
    std::unique_ptr<QObject> m_pInvoker; // lives on the window's thread; target of handed calls
    std::unique_ptr<CQtDialog> m_pDialog;
    std::map<int, QWidget*> m_controls; // owned by the dialog
    // A dialog's timer: a repeating QTimer, whose ticks reach the handler while armed. A
    // single-tick timer that the handler arms again at each tick keeps running, instead of being
    // stopped and registered anew 100 times a second.
    // A tick of the QTimer behind a dialog's timer.
    void OnTimerTick(int nTimerId);

    struct STimer
    {
        QTimer* pTimer = nullptr; // owned by the dialog
        bool bArmed = false;
        bool bOneShot = false;
    };
    std::map<int, STimer> m_timers;
    QSize m_baseUnits;
    std::string m_strBlockReason;
};
