/*
 * Tests the Qt window with real widgets: its layout against the template, the notifications it
 * sends, its timers, calls from other threads and message boxes, and finally the whole program.
 * The window tests share a fixture whose handler only records, so a test acts on the widgets and
 * then compares the record. Calls that block in an event loop are answered from inside that loop
 * by a CPoller, which has to exist before the call. A CHangGuard fails the tests that could
 * otherwise wait forever.
 */
#include "QtDialogWindow.h"

#include "QtDialogBuilder.h"

#include "DialogHandler.h"
#include "DialogTemplate.h"
#include "DrawnTexts.h"
#include "LoadStatus.h"
#include "Resource.h"
#include "VorritApp.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// Records what the window tells its dialog; closes nothing by itself.
class CRecordingHandler : public cDialogHandler
{
public:
    bool OnInitDialog(cDialogWindow&) override { return true; }
    // Kept in order of arrival, because the tests compare the exact sequence and not just the set
    // of notifications.
    void OnCommand(int nId, EControlNotify notify) override { commands.emplace_back(nId, notify); }
    void OnTimer(int nTimerId) override { timers.push_back(nTimerId); }
    void OnCancel() override { ++nCancels; }

    std::vector<std::pair<int, EControlNotify>> commands;
    std::vector<int> timers;
    int nCancels = 0;
};

// Gives up on a test whose event loops would otherwise never end.
class CHangGuard
{
public:
    explicit CHangGuard(int nSeconds)
    {
        m_timer.setSingleShot(true);
        // The timer is a member, so a test that finishes in time destroys it before it can fire.
        // ADD_FAILURE alone would leave the event loops running; exit makes them return.
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            ADD_FAILURE() << "the window did not finish in time";
            QCoreApplication::exit(1);
        });
        m_timer.start(nSeconds * 1000);
    }

private:
    QTimer m_timer;
};

// Runs fn on every tick of a 10 ms timer until it returns true.
class CPoller
{
public:
    explicit CPoller(std::function<bool()> fn)
        : m_fn(std::move(fn))
    {
        // The callback holds this object's address, so a poller must stay where it is. Nothing
        // runs until an event loop does, and destroying the poller ends the polling.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_fn())
            {
                m_timer.stop();
            }
        });
        m_timer.start(10);
    }

private:
    std::function<bool()> m_fn;
    QTimer m_timer;
};

TEST(QtDialogUnits, ConvertWithTheBaseUnitsRounded)
{
    struct SCase
    {
        QRect dlu;
        QSize base;
        QRect px;
    };
    // Horizontal values are scaled by the base width / 4 and vertical ones by the base height / 8,
    // each rounded on its own. In the third case x is 210 * 7 / 4 = 367.5, giving 368, and the
    // width is 142 * 7 / 4 = 248.5, giving 249. The first case has base units of 4 by 8, so
    // nothing changes.
    const SCase cases[] = {
        {QRect(40, 127, 50, 16), QSize(4, 8), QRect(40, 127, 50, 16)},
        {QRect(0, 0, 374, 290), QSize(7, 13), QRect(0, 0, 655, 471)}, // 654.5 rounds up
        {QRect(210, 82, 142, 8), QSize(7, 13), QRect(368, 133, 249, 13)},
        {QRect(1210, 117, 141, 8), QSize(6, 16), QRect(1815, 234, 212, 16)},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(CQtDialogBuilder::DialogUnitsToPixels(c.dlu, c.base), c.px);
    }
}

TEST(QtDialogUnits, BaseUnitsComeFromTheFontsLetters)
{
    const QFont font = CQtDialogBuilder::DialogFont(8);
    const QFontMetrics metrics(font);
    const QSize base = CQtDialogBuilder::BaseUnits(font);
    const int nLetters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The base width is the average over the 52 letters as a whole number, so it may differ from
    // the exact average by at most half a pixel.
    EXPECT_NEAR(base.width(), nLetters / 52.0, 0.5);
    EXPECT_EQ(base.height(), metrics.height());
}

class QtDialogWindow : public ::testing::Test
{
protected:
    void SetUp() override { m_window.Create(m_handler); }

    // Uses the base units the window itself worked out, so the expected places hold for whatever
    // font the machine has.
    QRect Expected(const SDlgControl& c) const
    {
        return CQtDialogBuilder::DialogUnitsToPixels(QRect(c.x, c.y, c.cx, c.cy),
                                                     m_window.GetBaseUnits());
    }

    // Declared before the window and so destroyed after it: the window keeps reporting to this
    // handler for as long as it lives.
    CRecordingHandler m_handler;
    CQtDialogWindow m_window;
};

TEST_F(QtDialogWindow, IsBuiltFromTheTemplate)
{
    const QRect client = CQtDialogBuilder::DialogUnitsToPixels(
        QRect(0, 0, kVorritDialogTemplate.cx, kVorritDialogTemplate.cy), m_window.GetBaseUnits());
    EXPECT_EQ(m_window.Dialog()->size(), client.size());
    // Equal smallest and largest sizes leave the user nothing to resize.
    EXPECT_EQ(m_window.Dialog()->minimumSize(), m_window.Dialog()->maximumSize()) << "fixed size";

    for (const SDlgControl& c : kVorritDialogTemplate.controls)
    {
        SCOPED_TRACE("control " + std::to_string(c.nId));
        QWidget* pWidget = m_window.Control(c.nId);
        ASSERT_NE(pWidget, nullptr);
        // Every control, even one inside a group box, is a direct child of the dialog, so all
        // geometries share one origin and can be compared with the template's.
        EXPECT_EQ(pWidget->parentWidget(), m_window.Dialog());
        EXPECT_EQ(pWidget->isEnabled(), (c.nStyles & DLGSTYLE_DISABLED) == 0);
        const QRect expected = Expected(c);
        switch (c.kind)
        {
        case EDlgControlKind::PushButton: {
            auto* pButton = qobject_cast<QPushButton*>(pWidget);
            ASSERT_NE(pButton, nullptr);
            EXPECT_EQ(pButton->text().toStdString(), c.pszText);
            EXPECT_EQ(pButton->isDefault(), (c.nStyles & DLGSTYLE_DEFAULT_BUTTON) != 0);
            EXPECT_EQ(pWidget->geometry(), expected);
            break;
        }
        case EDlgControlKind::StaticText: {
            auto* pLabel = qobject_cast<QLabel*>(pWidget);
            ASSERT_NE(pLabel, nullptr);
            EXPECT_EQ(pLabel->text().toStdString(), c.pszText);
            // Without this, Qt guesses the format and would read a text that looks like markup as
            // rich text.
            EXPECT_EQ(pLabel->textFormat(), Qt::PlainText);
            EXPECT_EQ((pLabel->alignment() & Qt::AlignHCenter) != 0,
                      (c.nStyles & DLGSTYLE_CENTER) != 0);
            EXPECT_EQ(pWidget->geometry(), expected);
            break;
        }
        case EDlgControlKind::StaticBitmap:
        case EDlgControlKind::StaticIcon: {
            auto* pLabel = qobject_cast<QLabel*>(pWidget);
            ASSERT_NE(pLabel, nullptr);
            // A picture that could not be loaded leaves a null pixmap and an empty label, which no
            // other check here would notice.
            EXPECT_FALSE(pLabel->pixmap().isNull()) << "picture resource " << c.nResourceId;
            EXPECT_EQ(pWidget->geometry(), expected);
            break;
        }
        case EDlgControlKind::ComboBox: {
            auto* pCombo = qobject_cast<QComboBox*>(pWidget);
            ASSERT_NE(pCombo, nullptr);
            EXPECT_FALSE(pCombo->isEditable());
            // The height of a closed box is the font's; the template's includes the list.
            EXPECT_EQ(pWidget->pos(), expected.topLeft());
            EXPECT_EQ(pWidget->width(), expected.width());
            EXPECT_LT(pWidget->height(), expected.height());
            break;
        }
        case EDlgControlKind::ProgressBar: {
            auto* pBar = qobject_cast<QProgressBar*>(pWidget);
            ASSERT_NE(pBar, nullptr);
            EXPECT_FALSE(pBar->isTextVisible());
            EXPECT_EQ(pWidget->geometry(), expected);
            break;
        }
        case EDlgControlKind::GroupBox: {
            auto* pGroup = qobject_cast<QGroupBox*>(pWidget);
            ASSERT_NE(pGroup, nullptr);
            EXPECT_EQ(pGroup->title().toStdString(), c.pszText);
            // The group box is a sibling of the controls it surrounds, not their parent, so it
            // must let the mouse through to keep from catching clicks meant for them.
            EXPECT_TRUE(pGroup->testAttribute(Qt::WA_TransparentForMouseEvents));
            EXPECT_EQ(pWidget->geometry(), expected);
            break;
        }
        }
    }
    // The remaining time is kept up to date beyond the right edge, where no one sees it.
    EXPECT_GE(m_window.Control(IDC_TIME_LEFT)->x(), m_window.Dialog()->width());
}

// A status cut off at the edge of its line, or wrapped out of sight below it, would hide what the
// load is doing: every text of the status group fits its line whole, in the font as drawn.
TEST_F(QtDialogWindow, EveryStatusTextFitsItsLine)
{
    const std::vector<SDrawnText> texts = LongestDrawnTexts();
    // Five entries of the list are fixed, so this asks for at least ten status texts. It keeps the
    // test from passing on a list in which the status codes were not found.
    ASSERT_GT(texts.size(), 14u);
    for (const SDrawnText& t : texts)
    {
        QWidget* pWidget = m_window.Control(t.nId);
        EXPECT_LE(m_window.MeasureText(t.nId, t.strText), pWidget->contentsRect().width())
            << t.strText;
        // Within its group box.
        const QRect group = m_window.Control(IDC_STATUS_GROUP)->geometry();
        EXPECT_TRUE(group.contains(pWidget->geometry())) << t.strText;
    }
}

TEST_F(QtDialogWindow, UserActionsReachTheDialogAndProgramChangesDoNot)
{
    QDialog* pDialog = m_window.Dialog();
    pDialog->show();
    auto* pCombo = qobject_cast<QComboBox*>(m_window.Control(IDC_PORT));
    ASSERT_NE(pCombo, nullptr);

    // Filling and selecting by the program: no notification.
    m_window.ComboAddString(IDC_PORT, "Select Comport");
    m_window.ComboAddString(IDC_PORT, "Serial port (COM1)");
    m_window.ComboSetItemData(IDC_PORT, 1, 1);
    m_window.ComboSetCurSel(IDC_PORT, 0);
    EXPECT_TRUE(m_handler.commands.empty());
    // Entry 1 carries the data just set; index 2 lies past the two entries and gives -1.
    EXPECT_EQ(m_window.ComboGetItemData(IDC_PORT, 1), 1);
    EXPECT_EQ(m_window.ComboGetItemData(IDC_PORT, 2), -1);

    // The user moves the selection with the keyboard: a change only, so that moving onto
    // "Select Comport" leaves Load disabled.
    QTest::keyClick(pCombo, Qt::Key_Down);
    using C = std::pair<int, EControlNotify>;
    // The whole record is compared, so an additional SelEndOk from a key press would fail the
    // test.
    EXPECT_EQ(m_handler.commands, (std::vector<C>{{IDC_PORT, EControlNotify::SelChange}}));
    EXPECT_EQ(m_window.ComboGetCurSel(IDC_PORT), 1);
    m_handler.commands.clear();
    // Back to entry 0, which is where the pick from the open list below starts.
    QTest::keyClick(pCombo, Qt::Key_Up);
    EXPECT_EQ(m_handler.commands, (std::vector<C>{{IDC_PORT, EControlNotify::SelChange}}));
    m_handler.commands.clear();

    // A pick from the open list ends the selection, whatever the entry.
    pCombo->showPopup();
    // Lets the event loop bring the list up before it is sent keys.
    QTest::qWait(20);
    // Down only moves the highlight from entry 0 to entry 1; Return makes the choice, and the
    // change is reported before the end of the selection.
    QTest::keyClick(pCombo->view(), Qt::Key_Down);
    QTest::keyClick(pCombo->view(), Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_EQ(m_handler.commands, (std::vector<C>{{IDC_PORT, EControlNotify::SelChange},
                                                  {IDC_PORT, EControlNotify::SelEndOk}}));
    EXPECT_EQ(m_window.ComboGetCurSel(IDC_PORT), 1);
    m_handler.commands.clear();

    // Buttons: only enabled ones report.
    QTest::mouseClick(m_window.Control(IDC_LOAD), Qt::LeftButton);
    EXPECT_TRUE(m_handler.commands.empty()) << "a disabled button was clicked";
    m_window.EnableItem(IDC_LOAD, true);
    QTest::mouseClick(m_window.Control(IDC_LOAD), Qt::LeftButton);
    QTest::mouseClick(m_window.Control(IDC_EXIT), Qt::LeftButton);
    EXPECT_EQ(m_handler.commands, (std::vector<C>{{IDC_LOAD, EControlNotify::Clicked},
                                                  {IDC_EXIT, EControlNotify::Clicked}}));

    // Escape and the close box ask the dialog, which here keeps the window open.
    QTest::keyClick(pDialog, Qt::Key_Escape);
    pDialog->close();
    // One for Escape and one for the close box. The recorder never calls EndDialog, so the dialog
    // must still be visible.
    EXPECT_EQ(m_handler.nCancels, 2);
    EXPECT_TRUE(pDialog->isVisible());
}

TEST_F(QtDialogWindow, TimersFireWithTheirIdAndStopWhenKilled)
{
    CHangGuard guard(20);
    m_window.SetTimer(1, 10, ETimerMode::Repeating);
    m_window.ServeUntil([this] { return m_handler.timers.size() >= 3; });
    m_window.KillTimer(1);
    const std::size_t nFired = m_handler.timers.size();
    // Five periods of the killed timer: if it were still running, the count would grow in this
    // time.
    QTest::qWait(50);
    EXPECT_EQ(m_handler.timers.size(), nFired);
    // As many entries as there were ticks, each with the id 1.
    EXPECT_EQ(m_handler.timers, std::vector<int>(nFired, 1));

    m_window.SetTimer(2, 1, ETimerMode::OneShot);
    QTest::qWait(50);
    // In 50 ms a repeating 1 ms timer would have fired many times; a one-shot adds exactly one.
    EXPECT_EQ(m_handler.timers.size(), nFired + 1);
}

TEST_F(QtDialogWindow, CallsFromAnotherThreadRunOnTheWindowThread)
{
    CHangGuard guard(20);
    // Atomic because the window's thread reads it while the worker runs. The plain variables below
    // are checked only after the join.
    std::atomic<bool> bDone{false};
    QThread* pRanOn = nullptr;
    bool bWaited = false;
    std::thread worker([&] {
        EXPECT_FALSE(m_window.IsWindowThread());
        bool bRan = false;
        m_window.RunOnWindowThread([&] {
            pRanOn = QThread::currentThread();
            m_window.SetItemText(IDC_STATUS, "Status: Connected");
            bRan = true;
        });
        // Copied after RunOnWindowThread returns, so it is true only if that call waited for the
        // function to finish.
        bWaited = bRan;
        bDone = true;
        // Setting the flag posts no event by itself; the wake-up makes ServeUntil test its
        // condition again.
        m_window.WakeWindowThread();
    });
    m_window.ServeUntil([&] { return bDone.load(); });
    worker.join();
    EXPECT_EQ(pRanOn, QThread::currentThread());
    EXPECT_TRUE(bWaited) << "the call returned before it had run";
    EXPECT_EQ(m_window.GetItemText(IDC_STATUS), "Status: Connected");
}

// Answers the next message box that comes up with the given button; the text it showed is kept.
std::unique_ptr<CPoller> AnswerNextBox(QMessageBox::StandardButton button, QString* pText)
{
    // The copied pointer refers to the caller's string, so both the string and the returned poller
    // must outlive the message box. It is handed back through a unique_ptr because a CPoller can't
    // be moved.
    return std::make_unique<CPoller>([=] {
        auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // No box is up yet, so the polling goes on.
        if (pBox == nullptr)
        {
            return false;
        }
        *pText = pBox->text();
        EXPECT_EQ(pBox->textFormat(), Qt::PlainText);
        // The click ends the box's own event loop, and with it the MessageBox call that the test
        // is blocked in.
        pBox->button(button)->click();
        return true;
    });
}

TEST_F(QtDialogWindow, MessageBoxesReturnTheButtonPressed)
{
    CHangGuard guard(20);
    m_window.Dialog()->show();
    struct SCase
    {
        EMessageButtons buttons;
        QMessageBox::StandardButton press;
        EMessageAnswer expected;
    };
    const SCase cases[] = {
        {EMessageButtons::Ok, QMessageBox::Ok, EMessageAnswer::Ok},
        {EMessageButtons::YesNo, QMessageBox::Yes, EMessageAnswer::Yes},
        {EMessageButtons::YesNo, QMessageBox::No, EMessageAnswer::No},
    };
    for (const SCase& c : cases)
    {
        QString strShown;
        // Set up before MessageBox, which doesn't return until a button is pressed. Each case gets
        // its own poller, as one stops after its first box.
        const auto pAnswer = AnswerNextBox(c.press, &strShown);
        EXPECT_EQ(
            m_window.MessageBox("Comport in Use!\n<b>COM3</b>", c.buttons, EMessageIcon::Warning),
            c.expected);
        // The tags must come through as typed, since the text is shown plain.
        EXPECT_EQ(strShown, QStringLiteral("Comport in Use!\n<b>COM3</b>"));
    }
}

// The program from start to end with -com 7 and no port on the machine: the window offers only
// the port from the command line, and Exit ends the program.
TEST(QtVorritApp, StartsWithTheComPortOfTheCommandLineAndEndsOnExit)
{
    CHangGuard guard(30);
    // The process id keeps runs side by side apart. The directory stays empty, which is how the
    // program finds no ports.
    const std::filesystem::path ports =
        std::filesystem::temp_directory_path() / ("tarvold-ui-app-" + std::to_string(getpid()));
    std::filesystem::create_directories(ports);
    setenv("TARVOLD_PORTS", ports.c_str(), 1);

    QStringList entries;
    QString strTitle;
    // Starts as true, so that the check below also fails when no Load button was found.
    bool bLoadEnabled = true;
    CPoller poller([&] {
        auto* pDialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (pDialog == nullptr)
        {
            return false;
        }
        auto* pCombo = pDialog->findChild<QComboBox*>();
        // Without a combo box the loop is skipped, and the empty list then fails the comparison
        // below.
        for (int i = 0; pCombo != nullptr && i < pCombo->count(); ++i)
        {
            entries << pCombo->itemText(i);
        }
        strTitle = pDialog->windowTitle();
        for (QPushButton* pButton : pDialog->findChildren<QPushButton*>())
        {
            if (pButton->text() == QStringLiteral("Load"))
            {
                bLoadEnabled = pButton->isEnabled();
            }
        }
        // Exit is clicked in a second pass, after everything has been read, because the click may
        // close the dialog.
        for (QPushButton* pButton : pDialog->findChildren<QPushButton*>())
        {
            if (pButton->text() == QStringLiteral("Exit"))
            {
                pButton->click();
            }
        }
        return true;
    });

    const char* argv[] = {"tarvold", "-com", "7"};
    CVorritApp app(3, argv);
    // The dialog runs inside this call, so the poller does its work before it returns; the values
    // it gathered are checked afterwards.
    EXPECT_FALSE(app.InitInstance());

    EXPECT_EQ(entries, QStringList{QStringLiteral("COM 7")});
    EXPECT_EQ(strTitle, QStringLiteral("Tolvan NMEA2000 Firmware v1.6.2 Tarvold v1.32"));
    EXPECT_FALSE(bLoadEnabled);
    // The variable belongs to the whole process and would otherwise point later tests to a
    // directory that is gone.
    unsetenv("TARVOLD_PORTS");
    std::filesystem::remove_all(ports);
}
} // namespace
