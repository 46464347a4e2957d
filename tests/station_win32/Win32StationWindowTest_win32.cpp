// The station window under wine, over two COM ports that are simulated receivers on the build
// machine's pseudo-terminals, on the adapter's path (the line preload gives the lines modem
// lines). station_window_under_wine.sh starts the simulators and gives their COM numbers in
// TARVOLD_TEST_COMS ("61,62"); the test program's folder is a scratch folder of its own, where the
// record is written.
//
// The window runs on the test's main thread as it does in the program; the user is a thread of
// its own that reads the window from outside and acts on it as a person would: clicks (posted
// commands), Enter in the list (a key from the keyboard), the answers to the questions. A step
// that never comes ends at the watchdog, which names it.
#include "Win32Api.h"

#include "BuildInfo.h"
#include "ModalWatchdog_win32.h"
#include "ResourceTable.h"
#include "Sha256.h"
#include "StationOptions.h"
#include "Win32Driver_win32.h"
#include "Win32StationWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace win32driver;

namespace
{
using W = CWin32StationWindow;

std::vector<int> TestComs()
{
    std::vector<int> coms;
    const char* pszComs = std::getenv("TARVOLD_TEST_COMS");
    std::string strComs = pszComs != nullptr ? pszComs : "";
    for (std::size_t nAt = 0; nAt < strComs.size();)
    {
        const std::size_t nEnd = std::min(strComs.find(',', nAt), strComs.size());
        coms.push_back(std::atoi(strComs.substr(nAt, nEnd - nAt).c_str()));
        nAt = nEnd + 1;
    }
    return coms;
}

std::string Com(int nCom)
{
    return "COM" + std::to_string(nCom);
}

// A window's whole text (the tiles' and the summary's are longer than WindowText takes).
std::string Text(HWND hWnd)
{
    const auto nLength = static_cast<int>(::SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
    std::wstring strText(static_cast<std::size_t>(nLength) + 1, L'\0');
    ::SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(nLength + 1),
                   reinterpret_cast<LPARAM>(strText.data()));
    std::string strOut;
    for (std::size_t i = 0; i < static_cast<std::size_t>(nLength); ++i)
    {
        if (strText[i] != L'\r')
        {
            strOut += static_cast<char>(strText[i] < 0x80 ? strText[i] : L'?');
        }
    }
    return strOut;
}

bool Has(const std::string& strText, const std::string& strPart)
{
    return strText.find(strPart) != std::string::npos;
}

void Click(HWND hMain, int nId)
{
    ::PostMessageW(hMain, WM_COMMAND, MAKEWPARAM(nId, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(hMain, nId)));
}

void Answer(HWND hBox, int nButton)
{
    ::PostMessageW(hBox, WM_COMMAND, MAKEWPARAM(nButton, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(hBox, nButton)));
}

HWND Tile(HWND hMain, int nIndex)
{
    return ::GetDlgItem(::GetDlgItem(hMain, W::kIdGrid), W::kIdFirstTile + nIndex);
}

std::string ImageSha256()
{
    SResource resource;
    if (!FindResource(BuildInfo::kImageResourceType, BuildInfo::kImageResourceId, resource))
    {
        return "no image";
    }
    return CSha256::ToHex(CSha256::Of(resource.pData, resource.nSize));
}

// The window's run: the user's steps on a thread of their own, the window's messages on this
// one. What the user saw is checked after the window has ended.
class StationWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_coms = TestComs();
        ASSERT_EQ(m_coms.size(), 2U) << "TARVOLD_TEST_COMS names no two COM numbers";
    }

    // Runs the window with fnUser as its user; the window's exit code.
    int RunWindow(const SStationOptions& options, const std::string& strWhat,
                  const std::function<void(HWND, DWORD, CModalWatchdog&)>& fnUser)
    {
        // The bench's own record in the test's scratch folder, never the user's.
        CWin32StationWindow window(options, "default-record.jsonl");
        EXPECT_TRUE(window.Create(SW_SHOW)) << window.GetError();
        const HWND hMain = AsHwnd(window.GetHandle());
        const DWORD nThread = ::GetCurrentThreadId();
        // The watchdog ends a run whose step never came: the window's loop is told to quit, and
        // the station stops with the window.
        CModalWatchdog watchdog(
            nThread, strWhat, [nThread] { ::PostThreadMessageW(nThread, WM_QUIT, 0, 0); },
            std::chrono::seconds(100));
        std::thread user([&] { fnUser(hMain, nThread, watchdog); });
        const int nExit = window.Run();
        user.join();
        watchdog.Done();
        return nExit;
    }

    std::vector<int> m_coms;
};
} // namespace

// Setup, start, units coming and going on both ports, the whole entry by Enter, stop taking
// units and the summary. The simulators: on the first port a unit that is loaded (1.6.0) and one
// of another product; on the second two units loaded (1.6.1 and 1.5.0).
TEST_F(StationWindow, SetupStartTurnoverAndStopTakingUnits)
{
    SStationOptions options;
    options.setup.comPorts = m_coms; // no record: the setup opens
    const std::string strA = Com(m_coms[0]);
    const std::string strB = Com(m_coms[1]);

    struct SSeen
    {
        std::vector<bool> ticked;
        std::string strProblem;
        bool bLocked = false;
        std::string strTileA, strTileB, strTotals, strRecord, strImage, strBench;
        std::vector<std::string> units;
        SBox entry;
        bool bEntryShown = false;
        std::string strSummary, strBenchAtEnd;
        bool bStopsDisabled = false;
        bool bSideBySide = false; // at the window's first size
        bool bStacked = false;    // at 640 x 480
        bool bWholeWidth = false; // ... each tile at least its width, within the grid
        bool bScrolls = false;    // ... and the grid scrolls to the second
        bool bSideBySideAgain = false;
        std::string strFailure;
    } seen;

    const int nExit = RunWindow(
        options, "a run over two ports from its setup to its end",
        [&](HWND hMain, DWORD nThread, CModalWatchdog& watchdog) {
            const auto fail = [&](const std::string& strWhat) {
                seen.strFailure = strWhat;
                ::PostThreadMessageW(nThread, WM_QUIT, 0, 0);
            };
            // The setup: both ports in the list, ticked, each with its identity column.
            watchdog.Step("the setup's port list");
            const HWND hList = ::GetDlgItem(hMain, W::kIdSetupPorts);
            const auto nRows = static_cast<int>(::SendMessageW(hList, LVM_GETITEMCOUNT, 0, 0));
            for (const std::string& strCom : {strA, strB})
            {
                bool bTicked = false;
                bool bFound = false;
                for (int nRow = 0; nRow < nRows; ++nRow)
                {
                    wchar_t text[64] = {};
                    LVITEMW item{};
                    item.pszText = text;
                    item.cchTextMax = 63;
                    ::SendMessageW(hList, LVM_GETITEMTEXTW, static_cast<WPARAM>(nRow),
                                   reinterpret_cast<LPARAM>(&item));
                    std::string strName;
                    for (const wchar_t* p = text; *p != L'\0'; ++p)
                    {
                        strName += static_cast<char>(*p);
                    }
                    if (strName == strCom)
                    {
                        bFound = true;
                        const auto nState = static_cast<UINT>(
                            ::SendMessageW(hList, LVM_GETITEMSTATE, static_cast<WPARAM>(nRow),
                                           LVIS_STATEIMAGEMASK));
                        bTicked = (nState >> 12) == 2; // the second state image: ticked
                    }
                }
                seen.ticked.push_back(bFound && bTicked);
            }
            // A file for the record, but Start without its name: refused, saying what to do.
            ::SendMessageW(::GetDlgItem(hMain, W::kIdRecordFile), BM_CLICK, 0, 0);
            Click(hMain, W::kIdStart);
            WaitFor([&] { return !Text(::GetDlgItem(hMain, W::kIdSetupProblem)).empty(); });
            seen.strProblem = Text(::GetDlgItem(hMain, W::kIdSetupProblem));
            // The record, the operator and the work order, then Start.
            const auto type = [&](int nId, const wchar_t* pszText) {
                ::SendMessageW(::GetDlgItem(hMain, nId), WM_SETTEXT, 0,
                               reinterpret_cast<LPARAM>(pszText));
            };
            type(W::kIdRecordFileName, L"record.csv");
            type(W::kIdOperator, L"Ana Operator");
            type(W::kIdWorkOrder, L"WO-77");
            Click(hMain, W::kIdStart);
            watchdog.Step("the tiles after Start");
            if (!WaitFor([&] { return Tile(hMain, 1) != nullptr; }, 20000))
            {
                fail("no tiles after Start: " + Text(::GetDlgItem(hMain, W::kIdSetupProblem)));
                return;
            }
            seen.bLocked = ::IsWindowEnabled(hList) == 0 && ::IsWindowVisible(hList) == 0;

            // Every unit comes and goes: each port's counts, then both wait for the next unit.
            watchdog.Step("every unit to come and go (" + strA + ": 1 passed, 1 failed; " + strB +
                          ": 2 passed)");
            if (!WaitFor(
                    [&] {
                        const std::string strTileA = Text(Tile(hMain, 0));
                        const std::string strTileB = Text(Tile(hMain, 1));
                        return Has(strTileA, "1 passed, 1 failed, 2 total") &&
                               Has(strTileA, "WAITING") &&
                               Has(strTileB, "2 passed, 0 failed, 2 total") &&
                               Has(strTileB, "WAITING");
                    },
                    90000))
            {
                fail("the units did not all come and go within 90 s: " + Text(Tile(hMain, 0)) +
                     " / " + Text(Tile(hMain, 1)));
                return;
            }
            seen.strTileA = Text(Tile(hMain, 0));
            seen.strTileB = Text(Tile(hMain, 1));
            seen.strTotals = Text(::GetDlgItem(hMain, W::kIdTotals));
            seen.strRecord = Text(::GetDlgItem(hMain, W::kIdRecordLine));
            seen.strImage = Text(::GetDlgItem(hMain, W::kIdImageLine));
            seen.strBench = Text(::GetDlgItem(hMain, W::kIdBench));

            // The grid follows the window's size: side by side, then stacked in a small window
            // that scrolls to the second tile, and side by side again.
            const HWND hGrid = ::GetDlgItem(hMain, W::kIdGrid);
            const auto rectOf = [](HWND hWnd) {
                RECT rect{};
                ::GetWindowRect(hWnd, &rect);
                return rect;
            };
            const auto sideBySide = [&] {
                const RECT first = rectOf(Tile(hMain, 0));
                const RECT second = rectOf(Tile(hMain, 1));
                return second.left >= first.right && second.top == first.top;
            };
            RECT before{};
            ::GetWindowRect(hMain, &before);
            seen.bSideBySide = sideBySide();
            ::SetWindowPos(hMain, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER);
            {
                const RECT first = rectOf(Tile(hMain, 0));
                const RECT second = rectOf(Tile(hMain, 1));
                RECT grid{};
                ::GetClientRect(hGrid, &grid);
                POINT origin{0, 0};
                ::ClientToScreen(hGrid, &origin);
                seen.bStacked = second.top >= first.bottom && second.left == first.left;
                seen.bWholeWidth = first.right - first.left >= CWin32StationTile::kMinWidth &&
                                   first.left >= origin.x && first.right <= origin.x + grid.right;
                SCROLLINFO scroll{};
                scroll.cbSize = sizeof(scroll);
                scroll.fMask = SIF_RANGE | SIF_PAGE;
                ::GetScrollInfo(hGrid, SB_VERT, &scroll);
                seen.bScrolls = scroll.nMax + 1 > static_cast<int>(scroll.nPage) &&
                                scroll.nMax + 1 >= 2 * CWin32StationTile::kMinHeight;
            }
            ::SetWindowPos(hMain, nullptr, 0, 0, before.right - before.left,
                           before.bottom - before.top, SWP_NOMOVE | SWP_NOZORDER);
            seen.bSideBySideAgain = sideBySide();
            const HWND hUnits = ::GetDlgItem(hMain, W::kIdLastUnits);
            const auto nUnits = static_cast<int>(::SendMessageW(hUnits, LB_GETCOUNT, 0, 0));
            int nFailedRow = -1;
            for (int i = 0; i < nUnits; ++i)
            {
                wchar_t text[512] = {};
                ::SendMessageW(hUnits, LB_GETTEXT, static_cast<WPARAM>(i),
                               reinterpret_cast<LPARAM>(text));
                std::string strRow;
                for (const wchar_t* p = text; *p != L'\0'; ++p)
                {
                    strRow += static_cast<char>(*p < 0x80 ? *p : L'?');
                }
                seen.units.push_back(strRow);
                nFailedRow = Has(strRow, "FAILED") ? i : nFailedRow;
            }

            // The failed unit's whole entry: picked in the list, shown by Enter from the keyboard.
            watchdog.Step("the whole entry after Enter in the list");
            ::SendMessageW(hUnits, LB_SETCURSEL, static_cast<WPARAM>(std::max(nFailedRow, 0)), 0);
            ::SetForegroundWindow(hMain);
            ::SendMessageW(hMain, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hUnits), TRUE);
            PressKey(VK_RETURN);
            if (const HWND hBox = WaitForBox(nThread, hMain, 20000); hBox != nullptr)
            {
                seen.bEntryShown = true;
                seen.entry = ReadBox(hBox);
                Answer(hBox, IDOK);
                WaitFor([&] { return OwnedBoxes(nThread, hMain).empty(); });
            }

            // Stop taking units: the station ends with its summary, and the window stays.
            watchdog.Step("the summary after Stop taking units");
            Click(hMain, W::kIdStopTaking);
            const HWND hSummary = ::GetDlgItem(hMain, W::kIdSummary);
            if (!WaitFor([&] { return ::IsWindowVisible(hSummary) != 0; }, 30000))
            {
                fail("no summary within 30 s of Stop taking units");
                return;
            }
            seen.strSummary = Text(hSummary);
            seen.strBenchAtEnd = Text(::GetDlgItem(hMain, W::kIdBench));
            seen.bStopsDisabled = ::IsWindowEnabled(::GetDlgItem(hMain, W::kIdStopTaking)) == 0 &&
                                  ::IsWindowEnabled(::GetDlgItem(hMain, W::kIdStopNow)) == 0;
            watchdog.Step("the window to close after the end");
            ::PostMessageW(hMain, WM_CLOSE, 0, 0);
        });

    ASSERT_EQ(seen.strFailure, "");
    EXPECT_EQ(seen.ticked, (std::vector<bool>{true, true}));
    EXPECT_EQ(seen.strProblem,
              "Name the record's file: FILE.db (SQLite), FILE.jsonl (JSON lines) or FILE.csv.");
    EXPECT_TRUE(seen.bLocked) << "the setup stays in reach while the station runs";

    EXPECT_TRUE(Has(seen.strTileA, "WAITING  " + strA)) << seen.strTileA;
    EXPECT_TRUE(Has(seen.strTileA, "Waiting for a unit")) << seen.strTileA;
    EXPECT_TRUE(Has(seen.strTileA, "Last unit FAILED: another product: not updated"))
        << seen.strTileA;
    EXPECT_TRUE(Has(seen.strTileA, "Model OTHER_N2K: 1.6.1 before, not confirmed after"))
        << seen.strTileA;
    EXPECT_TRUE(Has(seen.strTileB, "WAITING  " + strB)) << seen.strTileB;
    EXPECT_TRUE(Has(seen.strTileB, "Last unit passed: ")) << seen.strTileB;
    EXPECT_TRUE(Has(seen.strTileB, ": 1.5.0 before, 1.6.2 after")) << seen.strTileB;
    EXPECT_FALSE(Has(seen.strTileA + seen.strTileB, "do not remove"));

    EXPECT_TRUE(seen.bSideBySide);
    EXPECT_TRUE(seen.bStacked) << "at 640 x 480 the tiles are not one above the other";
    EXPECT_TRUE(seen.bWholeWidth) << "at 640 x 480 a tile is narrower than its lines or cut off";
    EXPECT_TRUE(seen.bScrolls) << "at 640 x 480 the grid does not scroll to the second tile";
    EXPECT_TRUE(seen.bSideBySideAgain);
    EXPECT_TRUE(seen.strTotals.starts_with("4 units: 3 passed, 1 failed, 75 % passed"))
        << seen.strTotals;
    EXPECT_EQ(seen.strRecord, "Record: record.csv. Every entry is written");
    EXPECT_EQ(seen.strImage, std::string("Image: ") + BuildInfo::kProductName + " " +
                                 BuildInfo::kFirmwareVersion + ", SHA-256 " + ImageSha256());
    EXPECT_EQ(seen.strBench, "Taking units on 2 ports, 0 busy");

    // The last units, newest first: each port's second unit above its first.
    ASSERT_EQ(seen.units.size(), 4U);
    const auto row = [&](const std::string& strUnit) {
        for (std::size_t i = 0; i < seen.units.size(); ++i)
        {
            if (Has(seen.units[i], strUnit))
            {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    for (const std::string& strCom : {strA, strB})
    {
        EXPECT_GE(row(strCom + " unit 1  passed"), 0) << strCom;
        EXPECT_LT(row(strCom + " unit 2"), row(strCom + " unit 1")) << strCom;
    }
    EXPECT_GE(row(strA + " unit 2  FAILED: another product"), 0);

    ASSERT_TRUE(seen.bEntryShown) << "Enter in the list showed no entry";
    EXPECT_TRUE(seen.entry.strCaption.starts_with(strA + " ")) << seen.entry.strCaption;
    for (const std::string& strField :
         {std::string("Result: FAILED, another product: not updated (6)"), "Port: " + strA,
          std::string("Unit: 2"), std::string("Model: OTHER_N2K"),
          std::string("Operator: Ana Operator"), std::string("Work order: WO-77"),
          std::string("Station: ")})
    {
        EXPECT_TRUE(Has(seen.entry.strText, strField)) << strField << " in\n" << seen.entry.strText;
    }

    EXPECT_TRUE(Has(seen.strSummary, "The station ended: stopped taking units")) << seen.strSummary;
    EXPECT_TRUE(Has(seen.strSummary, "4 units: 3 passed, 1 failed.")) << seen.strSummary;
    EXPECT_TRUE(Has(seen.strSummary, "Record record.csv: 4 entries written.")) << seen.strSummary;
    EXPECT_FALSE(Has(seen.strSummary, "half-written")) << seen.strSummary;
    EXPECT_EQ(seen.strBenchAtEnd, "Ended: the station takes no more units");
    EXPECT_TRUE(seen.bStopsDisabled);
    // A unit of another product did not pass: "see the record".
    EXPECT_EQ(nExit, 10);

    std::ifstream record("record.csv");
    std::vector<std::string> lines;
    for (std::string strLine; std::getline(record, strLine);)
    {
        lines.push_back(strLine);
    }
    EXPECT_EQ(lines.size(), 5U) << "a header and the four units' entries";
}

// Stop now while both units are written: closing the window asks first and names them; "No"
// goes on; "Stop now" asks the same, and "Yes" leaves them half-written, as the summary says.
// The session's end is refused meanwhile. The simulators read the line no faster than its rate,
// so that a unit's image takes long enough to be caught while it is written.
TEST_F(StationWindow, StopNowAsksAndNamesTheHalfWrittenUnits)
{
    SStationOptions options;
    options.setup.comPorts = m_coms;
    options.strLog = "record.jsonl";
    options.bStartNow = true;
    const std::string strA = Com(m_coms[0]);
    const std::string strB = Com(m_coms[1]);
    const std::string strBoth = strA + " unit 1 and " + strB + " unit 1";

    struct SSeen
    {
        std::string strTileA, strTileB;
        LRESULT nEndSessionWhileWriting = -1;
        SBox closeQuestion;
        bool bOpenAfterNo = false;
        std::string strBenchAfterNo;
        SBox stopQuestion;
        std::string strSummary;
        LRESULT nEndSessionAtEnd = -1;
        std::string strFailure;
    } seen;

    const int nExit = RunWindow(
        options, "a stop now while two units are written",
        [&](HWND hMain, DWORD nThread, CModalWatchdog& watchdog) {
            const auto fail = [&](const std::string& strWhat) {
                seen.strFailure = strWhat;
                ::PostThreadMessageW(nThread, WM_QUIT, 0, 0);
            };
            watchdog.Step("both units to be written");
            if (!WaitFor(
                    [&] {
                        return Has(Text(Tile(hMain, 0)), "Writing: do not remove the unit") &&
                               Has(Text(Tile(hMain, 1)), "Writing: do not remove the unit");
                    },
                    60000))
            {
                fail("the two units were not written at once within 60 s: " + Text(Tile(hMain, 0)) +
                     " / " + Text(Tile(hMain, 1)));
                return;
            }
            seen.strTileA = Text(Tile(hMain, 0));
            seen.strTileB = Text(Tile(hMain, 1));
            seen.nEndSessionWhileWriting = ::SendMessageW(hMain, WM_QUERYENDSESSION, 0, 0);

            watchdog.Step("the question when the window is closed");
            ::PostMessageW(hMain, WM_CLOSE, 0, 0);
            HWND hBox = WaitForBox(nThread, hMain, 20000);
            if (hBox == nullptr)
            {
                fail("closing the window during the loads asked nothing");
                return;
            }
            seen.closeQuestion = ReadBox(hBox);
            Answer(hBox, IDNO);
            WaitFor([&] { return OwnedBoxes(nThread, hMain).empty(); });
            seen.bOpenAfterNo = ::IsWindow(hMain) != 0 && ::IsWindowVisible(hMain) != 0;
            seen.strBenchAfterNo = Text(::GetDlgItem(hMain, W::kIdBench));

            watchdog.Step("the question after Stop now");
            Click(hMain, W::kIdStopNow);
            hBox = WaitForBox(nThread, hMain, 20000);
            if (hBox == nullptr)
            {
                fail("Stop now asked nothing");
                return;
            }
            seen.stopQuestion = ReadBox(hBox);
            Answer(hBox, IDYES);

            watchdog.Step("the summary after the stop");
            const HWND hSummary = ::GetDlgItem(hMain, W::kIdSummary);
            if (!WaitFor([&] { return ::IsWindowVisible(hSummary) != 0; }, 30000))
            {
                fail("no summary within 30 s of the stop");
                return;
            }
            seen.strSummary = Text(hSummary);
            seen.nEndSessionAtEnd = ::SendMessageW(hMain, WM_QUERYENDSESSION, 0, 0);
            ::PostMessageW(hMain, WM_CLOSE, 0, 0);
        });

    ASSERT_EQ(seen.strFailure, "");
    for (const auto& [strTile, strCom] :
         {std::pair{seen.strTileA, strA}, std::pair{seen.strTileB, strB}})
    {
        // From the loader's entry, before the image's first byte, to the image's last.
        EXPECT_TRUE(Has(strTile, "  " + strCom + "\nUnit 1: ")) << strTile;
        EXPECT_TRUE(Has(strTile, "Writing: do not remove the unit")) << strTile;
    }
    EXPECT_EQ(seen.nEndSessionWhileWriting, FALSE) << "the session's end is refused while writing";

    for (const SBox* pBox : {&seen.closeQuestion, &seen.stopQuestion})
    {
        EXPECT_EQ(pBox->strCaption, "Stop now?");
        EXPECT_TRUE(Has(pBox->strText, strBoth + " are being written.")) << pBox->strText;
        EXPECT_TRUE(Has(pBox->strText, "half-written")) << pBox->strText;
        EXPECT_EQ(pBox->buttons, (std::vector<int>{IDYES, IDNO}));
    }
    EXPECT_TRUE(seen.bOpenAfterNo) << "No closed the window all the same";
    EXPECT_EQ(seen.strBenchAfterNo, "Taking units on 2 ports, 2 busy");

    EXPECT_TRUE(Has(seen.strSummary, "The station ended: stopped at once.")) << seen.strSummary;
    // The units in the order their ends were recorded, whichever port's came first.
    const std::string strLeft = "Left half-written, each needs a load before it is used: ";
    const std::size_t nLeft = seen.strSummary.find(strLeft);
    ASSERT_NE(nLeft, std::string::npos) << seen.strSummary;
    const std::string strLeftLine =
        seen.strSummary.substr(nLeft, seen.strSummary.find('\n', nLeft) - nLeft);
    EXPECT_TRUE(strLeftLine == strLeft + strBoth + "." ||
                strLeftLine == strLeft + strB + " unit 1 and " + strA + " unit 1.")
        << strLeftLine;
    EXPECT_EQ(seen.nEndSessionAtEnd, TRUE);
    EXPECT_EQ(nExit, W::kStopCode);
}
