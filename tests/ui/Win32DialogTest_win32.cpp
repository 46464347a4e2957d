// The Win32 dialog under wine: the window as the dialog manager created it from the template data,
// read back from the live window; the notifications that reach the dialog's logic; timers; message
// boxes and calls from other threads; the dialog's logic drawing through the real controls; and
// the resources of tarvold.exe. Wine's null display driver makes real windows without a display.
#include "Win32Api.h"

#include "DialogHandler.h"
#include "DialogTemplate.h"
#include "DrawnTexts.h"
#include "LoadState.h"
#include "LoadStatus.h"
#include "Loader.h"
#include "Resource.h"
#include "VorritDlg.h"
#include "Win32DialogTemplate.h"
#include "Win32DialogWindow.h"

#include "ModalWatchdog_win32.h"
#include "Win32Driver_win32.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using namespace win32driver;
using Clock = std::chrono::steady_clock;

// The system's message box icons (kQuestionIcon, IDI_WARNING, IDI_INFORMATION), by their wide
// names.
const LPCWSTR kQuestionIcon = MAKEINTRESOURCEW(32514);
const LPCWSTR kWarningIcon = MAKEINTRESOURCEW(32515);
const LPCWSTR kInformationIcon = MAKEINTRESOURCEW(32516);

// The dialog whose keyboard the test's message loop serves, as the modal run does.
HWND g_hKeyboardDialog = nullptr;

// Handles this thread's messages until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& bDone, int nTimeoutMs = 5000)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (!bDone())
    {
        if (Clock::now() >= end)
        {
            return false;
        }
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != 0)
        {
            if (g_hKeyboardDialog == nullptr || !::IsDialogMessageW(g_hKeyboardDialog, &msg))
            {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
        ::MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    return true;
}

void PumpFor(int nMs)
{
    PumpUntil([] { return false; }, nMs);
}

// Records what the window tells its dialog; closes nothing by itself.
class CRecordingHandler : public cDialogHandler
{
public:
    bool OnInitDialog(cDialogWindow& window) override
    {
        window.SetTitle(strTitle);
        window.SetIcon(IDI_MAIN, true);
        window.SetIcon(IDI_MAIN, false);
        return true;
    }
    void OnCommand(int nId, EControlNotify notify) override { commands.emplace_back(nId, notify); }
    void OnTimer(int nTimerId) override
    {
        timers.push_back(nTimerId);
        if (onTimer)
        {
            onTimer(nTimerId);
        }
    }
    void OnCancel() override { ++nCancels; }

    std::string strTitle = "A title of the handler";
    std::vector<std::pair<int, EControlNotify>> commands;
    std::vector<int> timers;
    std::function<void(int)> onTimer;
    int nCancels = 0;
};

class Win32Dialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_window.Create(m_handler));
        m_hDlg = AsHwnd(m_window.Dialog());
        g_hKeyboardDialog = m_hDlg;
        PumpFor(50);
    }
    void TearDown() override
    {
        g_hKeyboardDialog = nullptr;
        m_window.Destroy();
    }

    HWND Item(int nId) const { return AsHwnd(m_window.Control(nId)); }
    // The control's rectangle in pixels of the dialog's client area.
    RECT ClientRect(HWND hControl) const
    {
        RECT rect;
        ::GetWindowRect(hControl, &rect);
        ::MapWindowPoints(nullptr, m_hDlg, reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }
    // A size in dialog units, in pixels.
    SIZE DialogUnits(int cx, int cy) const
    {
        RECT rect{0, 0, cx, cy};
        ::MapDialogRect(m_hDlg, &rect);
        return SIZE{rect.right, rect.bottom};
    }
    void FocusControl(int nId)
    {
        ::SendMessageW(m_hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(nId)), TRUE);
        PumpFor(20);
    }
    void FillPorts()
    {
        m_window.ComboAddString(IDC_PORT, "Select Comport");
        m_window.ComboAddString(IDC_PORT, "Serial port (COM1)");
        m_window.ComboSetItemData(IDC_PORT, 1, 1);
        m_window.ComboSetCurSel(IDC_PORT, 0);
    }

    CRecordingHandler m_handler;
    CWin32DialogWindow m_window;
    HWND m_hDlg = nullptr;
};

// ---- The template as created -------------------------------------------------------------

TEST_F(Win32Dialog, EveryControlHasTheTemplatesIdClassStylesAndPlace)
{
    const wchar_t* const kClasses[] = {
        L"Button", L"Static", L"Static", L"Static", L"ComboBox", L"msctls_progress32", L"Button"};
    for (const SDlgControl& control : kVorritDialogTemplate.controls)
    {
        SCOPED_TRACE("control " + std::to_string(control.nId));
        const HWND hControl = Item(control.nId);
        ASSERT_NE(hControl, nullptr);
        EXPECT_EQ(::GetDlgCtrlID(hControl), control.nId);
        EXPECT_EQ(ClassName(hControl), kClasses[static_cast<int>(control.kind)]);

        // The mapped styles, as the dialog manager makes them: a control's thin border is drawn
        // as a sunken client edge (as on Windows), and a combo box's scroll bar is its list's.
        const SWin32Styles mapped = Win32ControlStyles(control);
        DWORD nWanted = mapped.nStyle;
        DWORD nWantedEx = mapped.nExStyle;
        if ((nWanted & WS_BORDER) != 0)
        {
            nWanted &= ~static_cast<DWORD>(WS_BORDER);
            nWantedEx |= WS_EX_CLIENTEDGE;
        }
        if (control.kind == EDlgControlKind::ComboBox)
        {
            // Handed to its list, which shows the bar only when its entries overflow.
            nWanted &= ~static_cast<DWORD>(WS_VSCROLL);
        }
        if (control.kind == EDlgControlKind::ProgressBar)
        {
            // The progress bar of the common controls draws its own frame and clears the
            // border bits it was given.
            nWantedEx &= ~static_cast<DWORD>(WS_EX_CLIENTEDGE);
        }
        const auto nStyle = static_cast<DWORD>(::GetWindowLongW(hControl, GWL_STYLE));
        const auto nExStyle = static_cast<DWORD>(::GetWindowLongW(hControl, GWL_EXSTYLE));
        EXPECT_EQ(nStyle & nWanted, nWanted) << std::hex << nStyle;
        EXPECT_EQ(nExStyle & nWantedEx, nWantedEx) << std::hex << nExStyle;
        EXPECT_EQ(nStyle & (WS_CHILD | WS_VISIBLE), static_cast<DWORD>(WS_CHILD | WS_VISIBLE));

        // Position and size in dialog units of the template's font, each converted by the
        // dialog manager's own rule (MapDialogRect of the four numbers).
        RECT expected{control.x, control.y, control.cx, control.cy};
        ASSERT_TRUE(::MapDialogRect(m_hDlg, &expected));
        const RECT actual = ClientRect(hControl);
        EXPECT_EQ(actual.left, expected.left);
        EXPECT_EQ(actual.top, expected.top);
        EXPECT_EQ(actual.right - actual.left, expected.right);
        if (control.kind == EDlgControlKind::ComboBox)
        {
            // The closed box is as high as its font needs; the template's height is that of the
            // box with its list dropped down, which the list fills in whole entries.
            RECT dropped{};
            ::SendMessageW(hControl, CB_GETDROPPEDCONTROLRECT, 0,
                           reinterpret_cast<LPARAM>(&dropped));
            EXPECT_LT(actual.bottom - actual.top, expected.bottom);
            EXPECT_GT(dropped.bottom - dropped.top, actual.bottom - actual.top);
            EXPECT_LE(dropped.bottom - dropped.top, expected.bottom);
        }
        else
        {
            EXPECT_EQ(actual.bottom - actual.top, expected.bottom);
        }
    }
}

// The Win32 bits the template's styles stand for, spelled out control by control.
TEST_F(Win32Dialog, ControlsHaveTheirWin32Styles)
{
    struct SCase
    {
        int nId;
        DWORD nStyleMask;
        DWORD nStyle;
        DWORD nExStyle;
    };
    const SCase cases[] = {
        {IDC_LOAD, 0x0F | WS_TABSTOP | WS_DISABLED, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_DISABLED, 0},
        {IDC_EXIT, 0x0F | WS_TABSTOP | WS_DISABLED, BS_PUSHBUTTON | WS_TABSTOP, 0},
        // The combo box's scroll bar is its list's; a thin border is a sunken client edge.
        {IDC_PORT, 0x03 | CBS_SORT | WS_TABSTOP, CBS_DROPDOWN | WS_TABSTOP, 0},
        {IDC_PROGRESS, PBS_SMOOTH, PBS_SMOOTH, 0}, // it draws its own frame
        {IDC_BANNER, SS_TYPEMASK | SS_REALSIZECONTROL, SS_BITMAP | SS_REALSIZECONTROL,
         WS_EX_TRANSPARENT | WS_EX_CLIENTEDGE},
        {IDC_WARNING_ICON, SS_TYPEMASK, SS_ICON, 0},
        {IDC_WARNING, SS_TYPEMASK | WS_GROUP, SS_CENTER | WS_GROUP, 0},
        {IDC_STATUS, SS_TYPEMASK | WS_GROUP | WS_TABSTOP, SS_LEFT | WS_GROUP, 0},
        {IDC_SETUP_GROUP, 0x0F | WS_TABSTOP, BS_GROUPBOX, 0},
        {IDC_TIME_LEFT, SS_TYPEMASK | WS_GROUP, SS_LEFT | WS_GROUP, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE("control " + std::to_string(c.nId));
        const auto nStyle = static_cast<DWORD>(::GetWindowLongW(Item(c.nId), GWL_STYLE));
        const auto nExStyle = static_cast<DWORD>(::GetWindowLongW(Item(c.nId), GWL_EXSTYLE));
        EXPECT_EQ(nStyle & c.nStyleMask, c.nStyle) << std::hex << nStyle;
        EXPECT_EQ(nExStyle & c.nExStyle, c.nExStyle) << std::hex << nExStyle;
    }
}

TEST_F(Win32Dialog, TheDialogHasItsSizeFontStylesAndTitle)
{
    EXPECT_EQ(ClassName(m_hDlg), L"#32770");
    EXPECT_EQ(WindowText(m_hDlg), m_handler.strTitle) << "the title set at initialisation";

    RECT client;
    ::GetClientRect(m_hDlg, &client);
    const SIZE expected = DialogUnits(374, 290);
    EXPECT_EQ(client.right, expected.cx);
    EXPECT_EQ(client.bottom, expected.cy);

    const auto nStyle = static_cast<DWORD>(::GetWindowLongW(m_hDlg, GWL_STYLE));
    const DWORD nWanted = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    EXPECT_EQ(nStyle & nWanted, nWanted) << std::hex << nStyle;
    EXPECT_EQ(nStyle & (WS_THICKFRAME | WS_MAXIMIZEBOX | WS_CHILD), 0u) << std::hex << nStyle;
    EXPECT_NE(::GetWindowLongW(m_hDlg, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);

    // The font of the template, on the dialog and on every control.
    const auto hFont = reinterpret_cast<HFONT>(::SendMessageW(m_hDlg, WM_GETFONT, 0, 0));
    ASSERT_NE(hFont, nullptr);
    LOGFONTW font{};
    ::GetObjectW(hFont, sizeof font, &font);
    EXPECT_EQ(std::wstring(font.lfFaceName), L"Microsoft Sans Serif");
    const HDC hScreen = ::GetDC(nullptr);
    const int nDpi = ::GetDeviceCaps(hScreen, LOGPIXELSY);
    ::ReleaseDC(nullptr, hScreen);
    EXPECT_EQ(font.lfHeight, -::MulDiv(8, nDpi, 72));
    EXPECT_EQ(reinterpret_cast<HFONT>(::SendMessageW(Item(IDC_STATUS), WM_GETFONT, 0, 0)), hFont);

    // The time left is kept beyond the right edge: there, and never seen.
    EXPECT_GE(ClientRect(Item(IDC_TIME_LEFT)).left, client.right);
}

// A status cut off at the edge of its line (a static text wraps a longer one onto a second line
// below its frame, out of sight) would hide what the load is doing: every text of the status group
// fits its control whole, in the template's font as Windows draws it, and each control stays
// within the group box.
TEST_F(Win32Dialog, EveryStatusTextFitsItsLine)
{
    const std::vector<SDrawnText> texts = LongestDrawnTexts();
    ASSERT_GT(texts.size(), 14u);
    const RECT group = ClientRect(Item(IDC_STATUS_GROUP));
    for (const SDrawnText& t : texts)
    {
        RECT inner{};
        ::GetClientRect(Item(t.nId), &inner);
        EXPECT_LE(m_window.MeasureText(t.nId, t.strText), inner.right) << t.strText;
        const RECT frame = ClientRect(Item(t.nId));
        EXPECT_TRUE(frame.left > group.left && frame.right < group.right) << t.strText;
    }
}

TEST_F(Win32Dialog, PicturesFillTheirFramesAndTheTitleBarHasTheIcon)
{
    // The banner is drawn into the whole of its frame, which keeps the template's size.
    const HWND hBanner = Item(IDC_BANNER);
    const auto hBitmap =
        reinterpret_cast<HBITMAP>(::SendMessageW(hBanner, STM_GETIMAGE, IMAGE_BITMAP, 0));
    ASSERT_NE(hBitmap, nullptr);
    BITMAP bitmap{};
    ::GetObjectW(hBitmap, sizeof bitmap, &bitmap);
    RECT inner;
    ::GetClientRect(hBanner, &inner);
    EXPECT_EQ(bitmap.bmWidth, inner.right);
    EXPECT_EQ(bitmap.bmHeight, inner.bottom);

    const auto hWarning =
        reinterpret_cast<HICON>(::SendMessageW(Item(IDC_WARNING_ICON), STM_GETICON, 0, 0));
    EXPECT_NE(hWarning, nullptr);

    // Icon 149 in the title bar (small), the task switcher (big) and when dragged.
    const auto hBig = reinterpret_cast<HICON>(::SendMessageW(m_hDlg, WM_GETICON, ICON_BIG, 0));
    const auto hSmall = reinterpret_cast<HICON>(::SendMessageW(m_hDlg, WM_GETICON, ICON_SMALL, 0));
    ASSERT_NE(hBig, nullptr);
    ASSERT_NE(hSmall, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(hSmall, &info));
    BITMAP mask{};
    ::GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof mask, &mask);
    EXPECT_EQ(mask.bmWidth, ::GetSystemMetrics(SM_CXSMICON));
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageW(m_hDlg, WM_QUERYDRAGICON, 0, 0)), hBig);
}

// A minimised dialog draws its own icon, on a background erased as for an icon. (Wine's null
// display driver keeps no pixels, so what shows is that its painting asks for that background:
// the dialog's class has no icon of its own, so nothing else sends WM_ICONERASEBKGND. Windows
// since Vista, and wine, send a minimised window no WM_PAINT of their own, as it shows no client
// area; the test sends one as older systems did.)
int g_nIconBackgrounds = 0;
WNDPROC g_pDialogProc = nullptr;

LRESULT CALLBACK CountIconBackgrounds(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
{
    if (nMessage == WM_ICONERASEBKGND)
    {
        ++g_nIconBackgrounds;
    }
    return ::CallWindowProcW(g_pDialogProc, hWnd, nMessage, wParam, lParam);
}

TEST_F(Win32Dialog, AMinimisedDialogPaintsItsIcon)
{
    EXPECT_EQ(::GetClassLongPtrW(m_hDlg, GCLP_HICON), 0);
    g_nIconBackgrounds = 0;
    g_pDialogProc = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
        m_hDlg, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountIconBackgrounds)));
    ::InvalidateRect(m_hDlg, nullptr, TRUE);
    ::SendMessageW(m_hDlg, WM_PAINT, 0, 0);
    EXPECT_EQ(g_nIconBackgrounds, 0) << "painted as an icon while not minimised";
    ::ShowWindow(m_hDlg, SW_MINIMIZE);
    ASSERT_TRUE(::IsIconic(m_hDlg));
    ::InvalidateRect(m_hDlg, nullptr, TRUE);
    ::SendMessageW(m_hDlg, WM_PAINT, 0, 0);
    EXPECT_EQ(g_nIconBackgrounds, 1);
    ::ShowWindow(m_hDlg, SW_RESTORE);
    ::SetWindowLongPtrW(m_hDlg, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_pDialogProc));
}

// ---- What reaches the dialog's logic --------------------------------------------------------

TEST_F(Win32Dialog, UserActionsReachTheDialogAndProgramChangesDoNot)
{
    using C = std::pair<int, EControlNotify>;
    // Filling and selecting by the program: no notification.
    FillPorts();
    PumpFor(20);
    EXPECT_TRUE(m_handler.commands.empty());
    EXPECT_EQ(m_window.ComboGetItemData(IDC_PORT, 1), 1);
    EXPECT_EQ(m_window.ComboGetItemData(IDC_PORT, 2), -1);
    EXPECT_EQ(m_window.ComboGetCurSel(IDC_PORT), 0);

    // The user moves the selection with the keyboard in the closed box: a change only (Windows
    // also says CBN_SELENDOK), so that moving onto "Select Comport" leaves Load disabled.
    FocusControl(IDC_PORT);
    PressKey(VK_DOWN);
    ASSERT_TRUE(PumpUntil([&] { return !m_handler.commands.empty(); }));
    PumpFor(30);
    EXPECT_EQ(m_handler.commands, (std::vector<C>{{IDC_PORT, EControlNotify::SelChange}}));
    EXPECT_EQ(m_window.ComboGetCurSel(IDC_PORT), 1);
    m_handler.commands.clear();

    // A pick from the open list ends the selection, after the change it made.
    PressKey(VK_F4);
    PressKey(VK_UP);
    PressKey(VK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return m_handler.commands.size() >= 2; }));
    PumpFor(30);
    EXPECT_EQ(m_handler.commands, (std::vector<C>{{IDC_PORT, EControlNotify::SelChange},
                                                  {IDC_PORT, EControlNotify::SelEndOk}}));
    EXPECT_EQ(m_window.ComboGetCurSel(IDC_PORT), 0);
    m_handler.commands.clear();

    // Enter presses the default button only when it is enabled.
    PressKey(VK_RETURN);
    PumpFor(50);
    EXPECT_TRUE(m_handler.commands.empty()) << "the disabled Load was pressed";
    m_window.EnableItem(IDC_LOAD, true);
    PressKey(VK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return !m_handler.commands.empty(); }));
    ::SendMessageW(Item(IDC_EXIT), BM_CLICK, 0, 0);
    PumpFor(20);
    EXPECT_EQ(m_handler.commands, (std::vector<C>{{IDC_LOAD, EControlNotify::Clicked},
                                                  {IDC_EXIT, EControlNotify::Clicked}}));

    // Escape and the close box ask the dialog, which here keeps the window open.
    FocusControl(IDC_EXIT);
    PressKey(VK_ESCAPE);
    ASSERT_TRUE(PumpUntil([&] { return m_handler.nCancels == 1; }));
    ::SendMessageW(m_hDlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    PumpFor(20);
    EXPECT_EQ(m_handler.nCancels, 2);
    EXPECT_TRUE(::IsWindowVisible(m_hDlg));
}

TEST_F(Win32Dialog, AControlDisabledWithTheFocusGivesItBackWhenEnabled)
{
    m_window.EnableItem(IDC_LOAD, true);
    FocusControl(IDC_LOAD);
    ASSERT_EQ(::GetFocus(), Item(IDC_LOAD));
    // A load takes the controls away, Load with the focus among them...
    for (int nId : {IDC_EXIT, IDC_LOAD, IDC_PORT})
    {
        m_window.EnableItem(nId, false);
        const HWND hFocus = ::GetFocus();
        EXPECT_TRUE(hFocus == nullptr || !::IsWindowEnabled(Item(nId)) ||
                    (hFocus != Item(nId) && !::IsChild(Item(nId), hFocus)))
            << "the focus stayed on a disabled control";
    }
    // ...and gives them back: the keyboard is where the user left it.
    for (int nId : {IDC_EXIT, IDC_LOAD, IDC_PORT})
    {
        m_window.EnableItem(nId, true);
    }
    EXPECT_EQ(::GetFocus(), Item(IDC_LOAD));
    PressKey(VK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return !m_handler.commands.empty(); }));
    EXPECT_EQ(m_handler.commands.front().first, IDC_LOAD);
}

TEST_F(Win32Dialog, TimersFireWithTheirIdSingleTicksOnceAndKilledOnesNever)
{
    EXPECT_EQ(m_window.SetTimer(0, 10, ETimerMode::Repeating), 0) << "0 names no timer";
    ASSERT_EQ(m_window.SetTimer(7, 10, ETimerMode::Repeating), 7);
    ASSERT_EQ(m_window.SetTimer(8, 10, ETimerMode::OneShot), 8);
    ASSERT_TRUE(PumpUntil(
        [&] { return std::count(m_handler.timers.begin(), m_handler.timers.end(), 7) >= 5; }));
    m_window.KillTimer(7);
    PumpFor(50);
    EXPECT_EQ(std::count(m_handler.timers.begin(), m_handler.timers.end(), 8), 1)
        << "a single tick ticks once";
    m_handler.timers.clear();
    PumpFor(100);
    EXPECT_TRUE(m_handler.timers.empty());

    // A single tick armed again at each tick keeps ticking, as the display's timer does.
    int nTicks = 0;
    m_handler.onTimer = [&](int nTimerId) {
        if (nTimerId == 9 && ++nTicks < 4)
        {
            m_window.SetTimer(9, 10, ETimerMode::OneShot);
        }
    };
    m_window.SetTimer(9, 10, ETimerMode::OneShot);
    ASSERT_TRUE(PumpUntil([&] { return nTicks == 4; }));
    PumpFor(100);
    EXPECT_EQ(nTicks, 4);
    EXPECT_EQ(std::count(m_handler.timers.begin(), m_handler.timers.end(), 8), 0);
}

TEST_F(Win32Dialog, MeasuresTextInTheControlsFontAndWidensTheList)
{
    const int nShort = m_window.MeasureText(IDC_PORT, "COM1");
    const int nLong = m_window.MeasureText(IDC_PORT, "A very long description of a port (COM1)");
    EXPECT_GT(nShort, 0);
    EXPECT_GT(nLong, 4 * nShort);
    RECT box;
    ::GetWindowRect(Item(IDC_PORT), &box);
    const int nBox = box.right - box.left;
    m_window.ComboSetDroppedWidth(IDC_PORT, 3 * nBox);
    EXPECT_GT(::SendMessageW(Item(IDC_PORT), CB_GETDROPPEDWIDTH, 0, 0), 3 * nBox);
    m_window.ProgressSetRange(IDC_PROGRESS, 0, 100);
    m_window.ProgressSetPos(IDC_PROGRESS, 42);
    EXPECT_EQ(::SendMessageW(Item(IDC_PROGRESS), PBM_GETPOS, 0, 0), 42);
}

// ---- Threads and message boxes ------------------------------------------------------------

TEST_F(Win32Dialog, MessageBoxesFromAWorkerAreOwnedByTheDialogAndAnswered)
{
    struct SCase
    {
        EMessageButtons buttons;
        EMessageIcon icon;
        LPCWSTR pszSystemIcon;
        std::vector<int> buttonIds;
        int nPress;
        EMessageAnswer answer;
    };
    const SCase cases[] = {
        {EMessageButtons::YesNo,
         EMessageIcon::Question,
         kQuestionIcon,
         {IDYES, IDNO},
         IDYES,
         EMessageAnswer::Yes},
        {EMessageButtons::YesNo,
         EMessageIcon::Question,
         kQuestionIcon,
         {IDYES, IDNO},
         IDNO,
         EMessageAnswer::No},
        {EMessageButtons::Ok,
         EMessageIcon::Warning,
         kWarningIcon,
         {IDOK},
         IDOK,
         EMessageAnswer::Ok},
        {EMessageButtons::Ok,
         EMessageIcon::Information,
         kInformationIcon,
         {IDOK},
         IDOK,
         EMessageAnswer::Ok},
    };
    const DWORD nWindowThread = ::GetCurrentThreadId();
    m_window.SetTimer(3, 10, ETimerMode::Repeating);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE("button " + std::to_string(c.nPress));
        std::atomic<bool> bDone{false};
        EMessageAnswer answer = EMessageAnswer::Ok;
        bool bOnWindowThread = false;
        std::thread worker([&] {
            m_window.RunOnWindowThread([&] {
                bOnWindowThread = m_window.IsWindowThread();
                answer = m_window.MessageBox("Line one\nline two", c.buttons, c.icon);
            });
            bDone = true;
            m_window.WakeWindowThread();
        });
        SBox seen;
        bool bDialogDisabled = false;
        std::size_t nTicksDuringBox = 0;
        CModalWatchdog watchdog(nWindowThread, "the worker's box to be answered");
        std::thread user([&] {
            const HWND hBox = WaitForBox(nWindowThread, m_hDlg);
            if (hBox == nullptr)
            {
                return;
            }
            seen = ReadBox(hBox);
            bDialogDisabled = !::IsWindowEnabled(m_hDlg);
            const std::size_t nTicks = m_handler.timers.size();
            ::Sleep(100);
            nTicksDuringBox = m_handler.timers.size() - nTicks;
            ::SendMessageW(::GetDlgItem(hBox, c.nPress), BM_CLICK, 0, 0);
        });
        m_window.ServeUntil([&] { return bDone.load(); });
        worker.join();
        user.join();
        watchdog.Done();
        EXPECT_TRUE(bOnWindowThread);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(seen.strCaption, "Tarvold");
        EXPECT_EQ(seen.strText, "Line one\nline two");
        EXPECT_EQ(seen.buttons, c.buttonIds);
        EXPECT_EQ(seen.hIcon, ::LoadIconW(nullptr, c.pszSystemIcon));
        EXPECT_TRUE(bDialogDisabled) << "the box is modal to the dialog";
        EXPECT_GT(nTicksDuringBox, 2u) << "the timers stopped while the box was up";
        EXPECT_TRUE(::IsWindowEnabled(m_hDlg));
    }
}

TEST_F(Win32Dialog, CallsFromOtherThreadsRunOnTheWindowThreadAndCarryTheirErrors)
{
    std::atomic<bool> bDone{false};
    std::vector<DWORD> threads;
    std::string strError;
    CModalWatchdog watchdog(::GetCurrentThreadId(), "the calls of another thread to be served");
    std::thread worker([&] {
        EXPECT_FALSE(m_window.IsWindowThread());
        for (int i = 0; i < 3; ++i)
        {
            m_window.RunOnWindowThread([&] { threads.push_back(::GetCurrentThreadId()); });
        }
        try
        {
            m_window.RunOnWindowThread([] { throw std::runtime_error("refused"); });
        }
        catch (const std::runtime_error& error)
        {
            strError = error.what();
        }
        bDone = true;
        m_window.WakeWindowThread();
    });
    m_window.ServeUntil([&] { return bDone.load(); });
    worker.join();
    watchdog.Done();
    EXPECT_EQ(threads, (std::vector<DWORD>(3, ::GetCurrentThreadId())));
    EXPECT_EQ(strError, "refused");
}

// ---- The dialog's logic through the real controls ------------------------------------------

TEST(Win32VorritDialog, TheDisplayTimerDrawsTheStateIntoTheControls)
{
    CLoadState state;
    CVorritDlg dlg(&state);
    CWin32DialogWindow window;
    ASSERT_TRUE(window.Create(dlg));
    EXPECT_EQ(WindowText(AsHwnd(window.Dialog())), "Tolvan NMEA2000 Firmware v1.6.2 Tarvold v1.32");
    EXPECT_EQ(window.GetItemText(IDC_FIRMWARE_TO_LOAD), "Firmware to be Loaded: 1.6.2");

    // What a load's worker writes into the state...
    state.SetLoading(true);
    state.SetStatus(STATUS_CONNECTED);
    state.SetFirmware("1.6.1");
    state.SetFirmwareKnown(true);
    // ...shows within a few ticks of the 10 ms timer.
    EXPECT_TRUE(PumpUntil(
        [&] { return window.GetItemText(IDC_FIRMWARE) == "Firmware on Device: 1.6.1"; }, 500));
    EXPECT_EQ(window.GetItemText(IDC_STATUS), "Status: Connected");

    state.SetStatus(STATUS_UPDATING_FIRMWARE);
    state.SetProgressTotal(2000);
    state.SetProgress(500);
    EXPECT_TRUE(PumpUntil([&] { return window.GetItemText(IDC_PERCENT) == "25%"; }, 500));
    EXPECT_EQ(window.GetItemText(IDC_FIRMWARE), "Firmware on Device: N/A");
    EXPECT_EQ(window.GetItemText(IDC_PROGRESS_TEXT), "Progress: 500/2000");
    EXPECT_EQ(::SendMessageW(AsHwnd(window.Control(IDC_PROGRESS)), PBM_GETPOS, 0, 0), 25);

    state.SetProgress(2000);
    EXPECT_TRUE(PumpUntil([&] { return window.GetItemText(IDC_PERCENT) == "100%"; }, 500));
    EXPECT_EQ(window.GetItemText(IDC_STATUS), "Status: Updating Firmware");
    state.SetLoading(false);
    window.Destroy();
}

// A load that cannot open its port: the worker's box comes up owned by the dialog, Escape and
// the close box are refused until it is answered, then the controls come back and Escape closes.
TEST(Win32VorritDialog, ALoadKeepsTheWindowUntilItHasEndedAndGivesTheControlsBack)
{
    CLoadState state;
    state.SetModeOrPort(240); // no such port: the list offers "COM 240"
    CVorritDlg dlg(&state);
    CWin32DialogWindow window;
    const DWORD nWindowThread = ::GetCurrentThreadId();

    struct SSeen
    {
        std::string strEntry;
        bool bLoadEnabledAtFirst = true;
        bool bLoadEnabledAfterPick = false;
        SBox box;
        bool bStayedOpen = false;
        bool bControlsBack = false;
        std::string strStatusAfter;
    } seen;
    CModalWatchdog watchdog(nWindowThread, "the user to end the dialog after a failed load");
    std::thread user([&] {
        watchdog.Step("the dialog to open");
        HWND hDlg = nullptr;
        WaitFor([&] {
            hDlg = FindThreadDialog(nWindowThread, "Tolvan NMEA2000 Firmware v1.6.2 Tarvold v1.32");
            return hDlg != nullptr;
        });
        if (hDlg == nullptr)
        {
            return;
        }
        const HWND hCombo = ::GetDlgItem(hDlg, IDC_PORT);
        const HWND hLoad = ::GetDlgItem(hDlg, IDC_LOAD);
        seen.strEntry = WindowText(hCombo);
        seen.bLoadEnabledAtFirst = ::IsWindowEnabled(hLoad) != 0;
        // Pick the entry from the open list with the keyboard, then Enter presses Load.
        ::SendMessageW(hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hCombo), TRUE);
        PressKey(VK_F4);
        PressKey(VK_RETURN);
        for (int i = 0; i < 200 && !::IsWindowEnabled(hLoad); ++i)
        {
            ::Sleep(10);
        }
        seen.bLoadEnabledAfterPick = ::IsWindowEnabled(hLoad) != 0;
        PressKey(VK_RETURN);

        watchdog.Step("the load's box after Enter on Load");
        const HWND hBox = WaitForBox(nWindowThread, hDlg);
        if (hBox == nullptr)
        {
            return;
        }
        seen.box = ReadBox(hBox);
        ::SendMessageW(hDlg, WM_COMMAND, IDCANCEL, 0);
        ::SendMessageW(hDlg, WM_SYSCOMMAND, SC_CLOSE, 0);
        seen.bStayedOpen = ::IsWindow(hDlg) != 0;
        ::SendMessageW(::GetDlgItem(hBox, IDOK), BM_CLICK, 0, 0);
        // Given back one after the other on the window's thread.
        watchdog.Step("the controls to come back after the box");
        seen.bControlsBack = WaitFor([&] {
            return ::IsWindowEnabled(::GetDlgItem(hDlg, IDC_EXIT)) && ::IsWindowEnabled(hLoad) &&
                   ::IsWindowEnabled(hCombo);
        });
        seen.strStatusAfter = WindowText(::GetDlgItem(hDlg, IDC_STATUS));
        ::SendMessageW(hDlg, WM_SYSCOMMAND, SC_CLOSE, 0); // now it closes
    });
    const int nResult = dlg.DoModal(window);
    dlg.WaitForLoad();
    user.join();
    watchdog.Done();

    EXPECT_EQ(nResult, ID_DIALOG_CANCEL);
    EXPECT_EQ(seen.strEntry, "COM 240");
    EXPECT_FALSE(seen.bLoadEnabledAtFirst);
    EXPECT_TRUE(seen.bLoadEnabledAfterPick);
    EXPECT_EQ(seen.box.strText.rfind("Comport in Use!", 0), 0u) << seen.box.strText;
    EXPECT_EQ(seen.box.buttons, std::vector<int>{IDOK});
    EXPECT_EQ(seen.box.hIcon, ::LoadIconW(nullptr, kWarningIcon));
    EXPECT_TRUE(seen.bStayedOpen);
    EXPECT_TRUE(seen.bControlsBack);
    EXPECT_EQ(seen.strStatusAfter, "Status: Can't Connect, Invalid COM Port");
    EXPECT_FALSE(state.IsLoading());
}

// A load held at its start (the program's guard around it waits for the test), so that the
// window can be looked at while a load runs: the dialog on COM 240, which does not exist.
class CHeldLoad
{
public:
    explicit CHeldLoad(CVorritDlg& dlg)
    {
        dlg.SetLoadGuard("Writing the device", [this](const std::function<void()>& fnLoad) {
            m_bHeld = true;
            while (!m_bGo)
            {
                ::Sleep(5);
            }
            fnLoad();
        });
    }
    bool IsHeld() const { return m_bHeld; }
    void Go() { m_bGo = true; }

private:
    std::atomic<bool> m_bHeld{false};
    std::atomic<bool> m_bGo{false};
};

// The user's way to Load on the dialog with this title: the port list opened with F4, its entry
// taken with Enter, Load pressed with Enter.
HWND PressLoad(DWORD nWindowThread, CModalWatchdog& watchdog)
{
    watchdog.Step("the dialog to open");
    HWND hDlg = nullptr;
    WaitFor([&] {
        hDlg = FindThreadDialog(nWindowThread, "Tolvan NMEA2000 Firmware v1.6.2 Tarvold v1.32");
        return hDlg != nullptr;
    });
    if (hDlg == nullptr)
    {
        return nullptr;
    }
    const HWND hLoad = ::GetDlgItem(hDlg, IDC_LOAD);
    ::SendMessageW(hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(hDlg, IDC_PORT)),
                   TRUE);
    PressKey(VK_F4);
    PressKey(VK_RETURN);
    watchdog.Step("Load to be enabled by the pick");
    WaitFor([&] { return ::IsWindowEnabled(hLoad) != 0; });
    PressKey(VK_RETURN);
    watchdog.Step("the load to start after Enter on Load");
    return hDlg;
}

// While a load runs the dialog refuses the end of the session (log-off, shut-down), naming the
// reason; once the controls are back it lets the session end.
TEST(Win32VorritDialog, RefusesTheEndOfTheSessionWhileALoadRuns)
{
    CLoadState state;
    state.SetModeOrPort(240);
    CVorritDlg dlg(&state);
    CHeldLoad load(dlg);
    CWin32DialogWindow window;
    const DWORD nWindowThread = ::GetCurrentThreadId();
    LRESULT nDuring = -1;
    LRESULT nAfter = -1;
    CModalWatchdog watchdog(nWindowThread, "the user to end the dialog after a held load",
                            [&load] { load.Go(); });
    std::thread user([&] {
        const HWND hDlg = PressLoad(nWindowThread, watchdog);
        if (hDlg == nullptr || !WaitFor([&] { return load.IsHeld(); }))
        {
            return;
        }
        nDuring = ::SendMessageW(hDlg, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
        load.Go();
        watchdog.Step("the load's box once the load goes on");
        const HWND hBox = WaitForBox(nWindowThread, hDlg); // "Comport in Use!"
        if (hBox != nullptr)
        {
            ::SendMessageW(::GetDlgItem(hBox, IDOK), BM_CLICK, 0, 0);
        }
        WaitFor([&] { return ::IsWindowEnabled(::GetDlgItem(hDlg, IDC_EXIT)) != 0; });
        nAfter = ::SendMessageW(hDlg, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
        ::SendMessageW(hDlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    dlg.DoModal(window);
    dlg.WaitForLoad();
    user.join();
    watchdog.Done();
    EXPECT_EQ(nDuring, FALSE) << "the session may end during a load";
    EXPECT_EQ(nAfter, TRUE);
    // The reason itself only Windows shows (wine keeps none: it has no ShutdownBlockReasonQuery).
}

// A dialog whose display fails once the load has started, as a handler that throws would.
class CFailingDialog : public CVorritDlg
{
public:
    using CVorritDlg::CVorritDlg;
    void OnTimer(int nTimerId) override
    {
        if (bFail && IsLoadRunning())
        {
            throw std::runtime_error("the display failed");
        }
        CVorritDlg::OnTimer(nTimerId);
    }
    std::atomic<bool> bFail{false};
};

// A handler throws out of the window's run while a load runs: the window goes, the user is told
// that the update goes on, the load's own box still comes (without its owner), and only after the
// load has ended does the error leave the dialog, which the program then shows.
TEST(Win32VorritDialog, AHandlerThatThrowsDuringALoadLetsTheLoadFinishFirst)
{
    CLoadState state;
    state.SetModeOrPort(240);
    CFailingDialog dlg(&state);
    CHeldLoad load(dlg);
    CWin32DialogWindow window;
    const DWORD nWindowThread = ::GetCurrentThreadId();
    std::vector<std::string> boxes;
    CModalWatchdog watchdog(nWindowThread, "the two boxes after the window failed",
                            [&load] { load.Go(); });
    std::thread user([&] {
        const HWND hDlg = PressLoad(nWindowThread, watchdog);
        if (hDlg == nullptr || !WaitFor([&] { return load.IsHeld(); }))
        {
            return;
        }
        dlg.bFail = true;
        // The notice, then the load's own box; both without an owner once the window has gone.
        for (int nBox = 0; nBox < 2; ++nBox)
        {
            watchdog.Step(nBox == 0 ? "the notice that the update goes on" : "the load's box");
            HWND hBox = nullptr;
            WaitFor([&] {
                for (const HWND hCandidate : OwnedBoxes(nWindowThread, nullptr))
                {
                    if (WindowText(hCandidate) == "Tarvold") // not the dialog on its way out
                    {
                        hBox = hCandidate;
                    }
                }
                return hBox != nullptr;
            });
            if (hBox == nullptr)
            {
                return;
            }
            boxes.push_back(ReadBox(hBox).strText);
            if (nBox == 0)
            {
                load.Go();
            }
            ::SendMessageW(::GetDlgItem(hBox, IDOK), BM_CLICK, 0, 0);
            WaitFor([&] { return ::IsWindow(hBox) == 0; });
        }
    });
    std::string strError;
    try
    {
        dlg.DoModal(window);
    }
    catch (const std::runtime_error& error)
    {
        strError = error.what();
    }
    user.join();
    watchdog.Done();
    EXPECT_EQ(strError, "the display failed");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].rfind("The window failed: the display failed", 0), 0u) << boxes[0];
    EXPECT_EQ(boxes[1].rfind("Comport in Use!", 0), 0u) << boxes[1];
    EXPECT_FALSE(dlg.IsLoadRunning());
    EXPECT_FALSE(state.IsLoading());
}

// A modal run that nobody ends: the watchdog fails the test, naming what it waited for and the
// user's step, lets go of what the test held and closes the window, so that the run ends.
TEST(Win32VorritDialog, AModalRunThatNobodyEndsIsEndedByItsWatchdog)
{
    CLoadState state;
    CVorritDlg dlg(&state);
    CWin32DialogWindow window;
    bool bReleased = false;
    int nResult = -1;
    EXPECT_NONFATAL_FAILURE(
        {
            CModalWatchdog watchdog(
                ::GetCurrentThreadId(), "a user who never comes", [&] { bReleased = true; },
                std::chrono::seconds(1));
            watchdog.Step("the first key");
            nResult = dlg.DoModal(window);
            watchdog.Done();
        },
        "still waiting after 1 s for a user who never comes (the user's step: the first key)");
    EXPECT_TRUE(bReleased);
    EXPECT_EQ(nResult, ID_DIALOG_CANCEL) << "ended as by the close box";
    EXPECT_FALSE(::IsWindow(AsHwnd(window.Dialog())));
}

// ---- The program's resources --------------------------------------------------------------

std::wstring WindowsPath(const std::string& strUnixPath)
{
    // Wine's drive Z: is the root of the build machine.
    std::wstring strPath = L"Z:";
    for (char ch : strUnixPath)
    {
        strPath += ch == '/' ? L'\\' : static_cast<wchar_t>(ch);
    }
    return strPath;
}

std::string ResourceText(HMODULE hModule, LPCWSTR pszName, LPCWSTR pszType)
{
    const HRSRC hInfo = ::FindResourceW(hModule, pszName, pszType);
    if (hInfo == nullptr)
    {
        return std::string();
    }
    const auto* pData = static_cast<const char*>(::LockResource(::LoadResource(hModule, hInfo)));
    return std::string(pData, ::SizeofResource(hModule, hInfo));
}

TEST(Win32Program, TarvoldExeCarriesItsPicturesManifestImageAndVersion)
{
    const std::wstring strExe = WindowsPath(TARVOLD_GUI_EXE);
    const HMODULE hExe = ::LoadLibraryExW(
        strExe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(hExe, nullptr) << TARVOLD_GUI_EXE;

    const auto hBanner = static_cast<HBITMAP>(
        ::LoadImageW(hExe, MAKEINTRESOURCEW(IDB_BANNER), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(hBanner, nullptr);
    BITMAP banner{};
    ::GetObjectW(hBanner, sizeof banner, &banner);
    EXPECT_EQ(banner.bmWidth, 1200); // res/ui/png/bitmap/1000.png
    EXPECT_EQ(banner.bmHeight, 240);
    ::DeleteObject(hBanner);
    for (int nIcon : {IDI_MAIN, IDI_WARNING})
    {
        for (int nSide : {16, 32, 48})
        {
            const auto hIcon = static_cast<HICON>(::LoadImageW(
                hExe, MAKEINTRESOURCEW(nIcon), IMAGE_ICON, nSide, nSide, LR_DEFAULTCOLOR));
            EXPECT_NE(hIcon, nullptr) << "icon " << nIcon << " at " << nSide;
            ::DestroyIcon(hIcon);
        }
    }
    const std::string strImage = ResourceText(hExe, MAKEINTRESOURCEW(181), L"BIN");
    EXPECT_EQ(strImage.rfind(":", 0), 0u) << "an Intel HEX image as resource BIN 181";

    const std::string strManifest = ResourceText(hExe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    EXPECT_NE(strManifest.find("Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
              std::string::npos)
        << strManifest;
    EXPECT_NE(strManifest.find(">true</dpiAware>"), std::string::npos);
    ::FreeLibrary(hExe);

    DWORD nHandle = 0;
    const DWORD nSize = ::GetFileVersionInfoSizeW(strExe.c_str(), &nHandle);
    ASSERT_GT(nSize, 0u);
    std::vector<char> info(nSize);
    ASSERT_TRUE(::GetFileVersionInfoW(strExe.c_str(), 0, nSize, info.data()));
    for (const auto& [pszKey, strWanted] :
         {std::pair<const wchar_t*, std::string>{L"ProductName", "Tarvold"},
          std::pair<const wchar_t*, std::string>{L"ProductVersion", "1.32"}})
    {
        wchar_t* pszValue = nullptr;
        UINT nLength = 0;
        const std::wstring strQuery = std::wstring(L"\\StringFileInfo\\040904B0\\") + pszKey;
        ASSERT_TRUE(::VerQueryValueW(info.data(), strQuery.c_str(),
                                     reinterpret_cast<void**>(&pszValue), &nLength));
        std::string strValue;
        for (UINT i = 0; i < nLength && pszValue[i] != L'\0'; ++i)
        {
            strValue += static_cast<char>(pszValue[i]);
        }
        EXPECT_EQ(strValue, strWanted);
    }
    VS_FIXEDFILEINFO* pFixed = nullptr;
    UINT nFixed = 0;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&pFixed), &nFixed));
    EXPECT_EQ(pFixed->dwProductVersionMS, (1u << 16) | 32u);
}

// The same manifest is in this test program: Windows took it when it started the process. (Wine's
// common controls report version 5 whatever the manifest asks for, so the version 6 request is
// checked in the manifest's text above.)
TEST(Win32Program, TheManifestIsTakenWhenTheProgramStarts)
{
    EXPECT_TRUE(::IsProcessDPIAware());
}
} // namespace
