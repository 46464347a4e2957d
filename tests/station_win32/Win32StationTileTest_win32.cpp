// The Win32 tile against the station window's table of tile cases (TileCases.h, which the model's
// and the Qt tile's tests run too): each case's events go through the model, its tile view into
// a real tile window under wine, and what the window then holds is read back: its lines (its
// window text) and the colours it painted.
#include "Win32Api.h"

#include "TileCases.h"
#include "Win32StationTile.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
// A parent that is never shown: the tiles are painted into a memory bitmap, and nothing of this
// test comes to the front of wine's desktop, where another test's keys go.
class CHiddenParent
{
public:
    CHiddenParent()
    {
        m_hWnd = ::CreateWindowExW(0, L"Static", L"tile test", WS_POPUP, 0, 0, 800, 600, nullptr,
                                   nullptr, ProgramInstance(), nullptr);
    }
    ~CHiddenParent() { ::DestroyWindow(m_hWnd); }
    CHiddenParent(const CHiddenParent&) = delete;
    CHiddenParent& operator=(const CHiddenParent&) = delete;
    HWND Get() const { return m_hWnd; }

private:
    HWND m_hWnd = nullptr;
};

std::vector<std::string> WindowLines(HWND hWnd)
{
    wchar_t text[2048] = {};
    ::GetWindowTextW(hWnd, text, 2047);
    std::vector<std::string> lines;
    std::string strLine;
    for (const wchar_t* p = text; *p != L'\0'; ++p)
    {
        if (*p == L'\n')
        {
            lines.push_back(strLine);
            strLine.clear();
            continue;
        }
        strLine += static_cast<char>(*p < 0x80 ? *p : L'?');
    }
    lines.push_back(strLine);
    return lines;
}

// The tile as painted: its pixels in a bitmap of its size.
class CPainted
{
public:
    explicit CPainted(HWND hTile)
    {
        RECT rect{};
        ::GetClientRect(hTile, &rect);
        const HDC hScreen = ::GetDC(nullptr);
        m_hDc = ::CreateCompatibleDC(hScreen);
        m_hBitmap = ::CreateCompatibleBitmap(hScreen, rect.right, rect.bottom);
        ::ReleaseDC(nullptr, hScreen);
        m_hOld = ::SelectObject(m_hDc, m_hBitmap);
        ::SendMessageW(hTile, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(m_hDc), PRF_CLIENT);
    }
    ~CPainted()
    {
        ::SelectObject(m_hDc, m_hOld);
        ::DeleteObject(m_hBitmap);
        ::DeleteDC(m_hDc);
    }
    CPainted(const CPainted&) = delete;
    CPainted& operator=(const CPainted&) = delete;
    COLORREF At(int nX, int nY) const { return ::GetPixel(m_hDc, nX, nY); }

private:
    HDC m_hDc = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HGDIOBJ m_hOld = nullptr;
};

COLORREF Colour(const SRgb& rgb)
{
    return RGB(rgb.r, rgb.g, rgb.b);
}

std::string Hex(COLORREF colour)
{
    std::ostringstream text;
    text << std::hex << GetRValue(colour) << "," << GetGValue(colour) << "," << GetBValue(colour);
    return text.str();
}

// Every text of the view that the tile must show, in the order it shows them.
std::vector<std::string> TextsOf(const STileView& view)
{
    std::vector<std::string> texts{view.strBadge, view.strPort, view.strWhere, view.strState};
    if (view.nPercent >= 0)
    {
        texts.push_back(std::to_string(view.nPercent) + " %");
    }
    for (const std::string* pText : {&view.strTimeLeft, &view.strDoNotRemove, &view.strLast,
                                     &view.strLastVersions, &view.strCounts})
    {
        texts.push_back(*pText);
    }
    return texts;
}

class Win32TileCaseTest : public ::testing::TestWithParam<STileCase>
{
};
} // namespace

// A case by its name, in the tests' names and their failures (found by its argument's type).
static void PrintTo(const STileCase& tileCase, std::ostream* pOut)
{
    *pOut << tileCase.strName;
}

TEST_P(Win32TileCaseTest, TileWindowShowsWhatTheStationTold)
{
    const STileCase& tileCase = GetParam();
    const STileOutcome outcome = RunTileCase(tileCase);
    ASSERT_EQ(outcome.tile, tileCase.expected) << "the model itself disagrees with the table";

    CHiddenParent parent;
    CWin32StationTile tile;
    ASSERT_TRUE(tile.Create(parent.Get(), 1000));
    tile.Move(0, 0, CWin32StationTile::kMinWidth, CWin32StationTile::kMinHeight);
    EXPECT_TRUE(tile.Show(outcome.tile));
    const HWND hTile = AsHwnd(tile.GetHandle());

    // Every text of the case is in the tile, in order, none of them left out or cut.
    const std::vector<std::string> lines = WindowLines(hTile);
    std::string strAll;
    for (const std::string& strLine : lines)
    {
        strAll += strLine + "\n";
    }
    std::size_t nAt = 0;
    for (const std::string& strText : TextsOf(tileCase.expected))
    {
        if (strText.empty())
        {
            continue;
        }
        const std::size_t nFound = strAll.find(strText, nAt);
        EXPECT_NE(nFound, std::string::npos)
            << "\"" << strText << "\" not in the tile after " << nAt << ":\n"
            << strAll;
        nAt = nFound == std::string::npos ? nAt : nFound + strText.size();
    }
    // Nothing more than the case's texts: no line of a state that is not this one's.
    EXPECT_EQ(lines.size(), 2 + (tileCase.expected.strWhere.empty() ? 0 : 1) -
                                (tileCase.expected.strState.empty() ? 1 : 0) +
                                (tileCase.expected.nPercent >= 0 ? 1 : 0) +
                                (tileCase.expected.strDoNotRemove.empty() ? 0 : 1) +
                                (tileCase.expected.strLast.empty() ? 0 : 1) +
                                (tileCase.expected.strLastVersions.empty() ? 0 : 1) +
                                (tileCase.expected.strCounts.empty() ? 0 : 1))
        << strAll;

    // Its colours are its role's; a unit being written has the dark frame that tells it apart.
    const SRoleColours colours = TileColours(tileCase.expected.role);
    {
        const CPainted painted(hTile);
        // Inside the frame, right of the texts' start, at the bottom row: background only.
        const COLORREF back =
            painted.At(CWin32StationTile::kMinWidth - 12, CWin32StationTile::kMinHeight - 8);
        EXPECT_EQ(back, Colour(colours.background)) << "painted " << Hex(back);
        const COLORREF frame = painted.At(3, CWin32StationTile::kMinHeight / 2);
        if (tileCase.expected.bDoNotRemove)
        {
            EXPECT_EQ(frame, RGB(0x20, 0x20, 0x20)) << "painted " << Hex(frame);
        }
        else
        {
            EXPECT_EQ(frame, Colour(colours.background)) << "painted " << Hex(frame);
        }
    }

    // Shown again unchanged, it is not drawn again.
    EXPECT_FALSE(tile.Show(outcome.tile));

    // A failed unit's pull flashes the tile once: its colours inverted, then back.
    EXPECT_EQ(outcome.bFlashed, tileCase.bFlashes);
    if (outcome.bFlashed)
    {
        tile.Flash();
        EXPECT_TRUE(tile.IsFlashing());
        {
            const CPainted painted(hTile);
            EXPECT_EQ(
                painted.At(CWin32StationTile::kMinWidth - 12, CWin32StationTile::kMinHeight - 8),
                Colour(colours.text));
        }
        MSG message{};
        const DWORD nEnd = ::GetTickCount() + 10000;
        while (tile.IsFlashing() && ::GetTickCount() < nEnd)
        {
            if (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0)
            {
                ::DispatchMessageW(&message);
            }
            else
            {
                ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
            }
        }
        EXPECT_FALSE(tile.IsFlashing()) << "the flash did not end within 10 s";
        const CPainted painted(hTile);
        EXPECT_EQ(painted.At(CWin32StationTile::kMinWidth - 12, CWin32StationTile::kMinHeight - 8),
                  Colour(colours.background));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Win32TileCaseTest, ::testing::ValuesIn(TileCases()),
                         [](const ::testing::TestParamInfo<STileCase>& caseInfo) {
                             return caseInfo.param.strName;
                         });
