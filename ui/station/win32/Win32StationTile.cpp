#include "Win32Api.h"

#include "Win32StationTile.h"

#include "Utf16.h"

namespace
{
constexpr UINT_PTR kFlashTimer = 1;
constexpr UINT kFlashMs = 400;
constexpr int kPad = 8;
constexpr int kLineHeight = 18;
constexpr int kBarHeight = 12;
constexpr int kEdge = 4;      // the coloured frame
constexpr int kWriteEdge = 8; // ... while the unit is written, so that it stands out

struct SShadeColours
{
    COLORREF background;
    COLORREF edge;
};

// Colours that the usual kinds of colour blindness still tell apart (a blue, an orange-yellow, a
// bluish green, a vermilion and a reddish purple), light behind the text, strong at the edge;
// passed and failed also differ in lightness. The words say it all the same.
SShadeColours ColoursOf(ETileShade shade)
{
    switch (shade)
    {
    case ETileShade::Waiting:
        return {RGB(0xE3, 0xEE, 0xF9), RGB(0x00, 0x72, 0xB2)};
    case ETileShade::Busy:
        return {RGB(0xEA, 0xF4, 0xFC), RGB(0x56, 0xB4, 0xE9)};
    case ETileShade::Writing:
        return {RGB(0xFF, 0xF0, 0xB0), RGB(0xE6, 0x9F, 0x00)};
    case ETileShade::Remove:
        return {RGB(0xF2, 0xF2, 0xE6), RGB(0x6E, 0x6E, 0x3C)};
    case ETileShade::Passed:
        return {RGB(0xD2, 0xF0, 0xE6), RGB(0x00, 0x9E, 0x73)};
    case ETileShade::Failed:
        return {RGB(0xF8, 0xD5, 0xC2), RGB(0xD5, 0x5E, 0x00)};
    case ETileShade::Fault:
        return {RGB(0xF3, 0xDA, 0xE8), RGB(0xCC, 0x79, 0xA7)};
    case ETileShade::Ended:
        return {RGB(0xEE, 0xEE, 0xEE), RGB(0x99, 0x99, 0x99)};
    }
    return {RGB(0xFF, 0xFF, 0xFF), RGB(0, 0, 0)};
}

HFONT TileFont(bool bBold)
{
    static const HFONT hNormal = ::CreateFontW(
        -13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Microsoft Sans Serif");
    static const HFONT hBold = ::CreateFontW(
        -13, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Microsoft Sans Serif");
    return bBold ? hBold : hNormal;
}

} // namespace

struct STileProc
{
    static LRESULT Handle(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
    {
        auto* pTile =
            reinterpret_cast<CWin32StationTile*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        switch (nMessage)
        {
        case WM_NCCREATE: {
            const auto* pCreate = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            ::SetWindowLongPtrW(hWnd, GWLP_USERDATA,
                                reinterpret_cast<LONG_PTR>(pCreate->lpCreateParams));
            break;
        }
        case WM_ERASEBKGND:
            return 1; // the paint fills every pixel
        case WM_PAINT: {
            PAINTSTRUCT paint{};
            const HDC hDc = ::BeginPaint(hWnd, &paint);
            if (pTile != nullptr)
            {
                pTile->Paint(hDc);
            }
            ::EndPaint(hWnd, &paint);
            return 0;
        }
        case WM_PRINTCLIENT:
            if (pTile != nullptr)
            {
                pTile->Paint(reinterpret_cast<HDC>(wParam));
            }
            return 0;
        case WM_TIMER:
            if (pTile != nullptr && wParam == kFlashTimer)
            {
                pTile->OnFlashTick();
            }
            return 0;
        case WM_NCDESTROY:
            ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
            if (pTile != nullptr)
            {
                pTile->m_hWnd = nullptr;
            }
            break;
        default:
            break;
        }
        return ::DefWindowProcW(hWnd, nMessage, wParam, lParam);
    }
};

namespace
{
bool RegisterTileClass()
{
    static const bool bRegistered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = [](HWND hWnd, UINT nMessage, WPARAM wParam,
                                     LPARAM lParam) -> LRESULT {
            return STileProc::Handle(hWnd, nMessage, wParam, lParam);
        };
        windowClass.hInstance = ProgramInstance();
        windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.lpszClassName = CWin32StationTile::kClassName;
        return ::RegisterClassExW(&windowClass) != 0;
    }();
    return bRegistered;
}
} // namespace

std::string STileLook::Text() const
{
    std::string strText = strTitle + "\n" + strState;
    for (const std::string& strLine : lines)
    {
        strText += "\n" + strLine;
    }
    return strText;
}

CWin32StationTile::~CWin32StationTile()
{
    if (m_hWnd != nullptr)
    {
        ::DestroyWindow(AsHwnd(m_hWnd));
    }
}

bool CWin32StationTile::Create(void* hParent, int nId)
{
    if (!RegisterTileClass())
    {
        return false;
    }
    m_hWnd = ::CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                               AsHwnd(hParent), reinterpret_cast<HMENU>(static_cast<INT_PTR>(nId)),
                               ProgramInstance(), this);
    return m_hWnd != nullptr;
}

void CWin32StationTile::Move(int nX, int nY, int nWidth, int nHeight)
{
    ::MoveWindow(AsHwnd(m_hWnd), nX, nY, nWidth, nHeight, TRUE);
}

bool CWin32StationTile::Show(const STileLook& look)
{
    if (look == m_look)
    {
        return false;
    }
    m_look = look;
    ::SetWindowTextW(AsHwnd(m_hWnd), Utf8ToWide(m_look.Text()).c_str());
    ::InvalidateRect(AsHwnd(m_hWnd), nullptr, FALSE);
    return true;
}

void CWin32StationTile::Flash()
{
    m_nFlashTicks = 1;
    ::InvalidateRect(AsHwnd(m_hWnd), nullptr, FALSE);
    ::SetTimer(AsHwnd(m_hWnd), kFlashTimer, kFlashMs, nullptr);
}

void CWin32StationTile::OnFlashTick()
{
    ::KillTimer(AsHwnd(m_hWnd), kFlashTimer);
    m_nFlashTicks = 0;
    ::InvalidateRect(AsHwnd(m_hWnd), nullptr, FALSE);
}

int CWin32StationTile::MinimumHeight()
{
    // The title, the state, the bar and four lines of the last unit and the counts.
    return 2 * kWriteEdge + 2 * kPad + 6 * kLineHeight + kBarHeight + 8;
}

int CWin32StationTile::MinimumWidth()
{
    return 300;
}

void CWin32StationTile::Paint(void* hDcVoid) const
{
    const HDC hDc = static_cast<HDC>(hDcVoid);
    RECT client{};
    ::GetClientRect(AsHwnd(m_hWnd), &client);
    const int nWidth = client.right - client.left;
    const int nHeight = client.bottom - client.top;
    // Drawn off screen first, so that a tile drawn ten times a second never flickers.
    const HDC hMem = ::CreateCompatibleDC(hDc);
    const HBITMAP hBitmap = ::CreateCompatibleBitmap(hDc, nWidth, nHeight);
    const HGDIOBJ hOldBitmap = ::SelectObject(hMem, hBitmap);

    SShadeColours colours = ColoursOf(m_look.shade);
    if (m_nFlashTicks > 0)
    {
        colours = {colours.edge, colours.background};
    }
    const COLORREF ink = m_nFlashTicks > 0 ? RGB(0xFF, 0xFF, 0xFF) : RGB(0x10, 0x10, 0x10);
    const HBRUSH hEdge = ::CreateSolidBrush(colours.edge);
    const HBRUSH hBack = ::CreateSolidBrush(colours.background);
    ::FillRect(hMem, &client, hEdge);
    const int nEdge = m_look.shade == ETileShade::Writing ? kWriteEdge : kEdge;
    RECT inner{client.left + nEdge, client.top + nEdge, client.right - nEdge,
               client.bottom - nEdge};
    ::FillRect(hMem, &inner, hBack);

    ::SetBkMode(hMem, TRANSPARENT);
    ::SetTextColor(hMem, ink);
    int nY = inner.top + kPad;
    const auto line = [&](const std::string& strText, bool bBold) {
        ::SelectObject(hMem, TileFont(bBold));
        RECT row{inner.left + kPad, nY, inner.right - kPad, nY + kLineHeight};
        const std::wstring strWide = Utf8ToWide(strText);
        ::DrawTextW(hMem, strWide.c_str(), static_cast<int>(strWide.size()), &row,
                    DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
        nY += kLineHeight;
    };
    const HGDIOBJ hOldFont = ::SelectObject(hMem, TileFont(true));
    line(m_look.strTitle, true);
    line(m_look.strState, true);
    if (m_look.nBarPermille >= 0)
    {
        RECT bar{inner.left + kPad, nY + 2, inner.right - kPad, nY + 2 + kBarHeight};
        const HBRUSH hFrame = ::CreateSolidBrush(RGB(0x60, 0x60, 0x60));
        ::FrameRect(hMem, &bar, hFrame);
        ::DeleteObject(hFrame);
        RECT done = bar;
        ::InflateRect(&done, -2, -2);
        done.right = done.left + (done.right - done.left) * m_look.nBarPermille / 1000;
        const HBRUSH hDone = ::CreateSolidBrush(colours.edge);
        ::FillRect(hMem, &done, hDone);
        ::DeleteObject(hDone);
    }
    nY += kBarHeight + 6;
    for (const std::string& strLine : m_look.lines)
    {
        line(strLine, false);
    }
    ::SelectObject(hMem, hOldFont);
    ::BitBlt(hDc, 0, 0, nWidth, nHeight, hMem, 0, 0, SRCCOPY);
    ::DeleteObject(hEdge);
    ::DeleteObject(hBack);
    ::SelectObject(hMem, hOldBitmap);
    ::DeleteObject(hBitmap);
    ::DeleteDC(hMem);
}
