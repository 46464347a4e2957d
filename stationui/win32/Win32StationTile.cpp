#include "Win32Api.h"

#include "Win32StationTile.h"

#include "Utf16.h"

namespace
{
constexpr UINT_PTR kFlashTimer = 1;
constexpr int kPad = 8;
constexpr int kLineHeight = 19;
constexpr int kBarHeight = 14;
constexpr int kEdge = 2;
constexpr int kWritingEdge = 6; // a unit being written stands out from across the bench

COLORREF Colour(const SRgb& rgb)
{
    return RGB(rgb.r, rgb.g, rgb.b);
}

HFONT TileFont(bool bBold)
{
    const auto make = [](int nWeight) {
        return ::CreateFontW(-13, 0, 0, 0, nWeight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_SWISS, L"Microsoft Sans Serif");
    };
    static const HFONT hNormal = make(FW_NORMAL);
    static const HFONT hBold = make(FW_BOLD);
    return bBold ? hBold : hNormal;
}
} // namespace

struct STileProc
{
    static LRESULT CALLBACK Handle(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
    {
        auto* pTile =
            reinterpret_cast<CWin32StationTile*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        switch (nMessage)
        {
        case WM_NCCREATE:
            ::SetWindowLongPtrW(
                hWnd, GWLP_USERDATA,
                reinterpret_cast<LONG_PTR>(
                    reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams));
            break;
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
                pTile->EndFlash();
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

CWin32StationTile::~CWin32StationTile()
{
    if (m_hWnd != nullptr)
    {
        ::DestroyWindow(AsHwnd(m_hWnd));
    }
    if (m_hBuffer != nullptr)
    {
        ::DeleteObject(static_cast<HBITMAP>(m_hBuffer));
    }
}

bool CWin32StationTile::Create(void* hParent, int nId)
{
    static const bool bRegistered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = STileProc::Handle;
        windowClass.hInstance = ProgramInstance();
        windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        windowClass.lpszClassName = kClassName;
        return ::RegisterClassExW(&windowClass) != 0;
    }();
    if (!bRegistered)
    {
        return false;
    }
    m_hWnd = ::CreateWindowExW(
        0, kClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, kMinWidth, kMinHeight, AsHwnd(hParent),
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(nId)), ProgramInstance(), this);
    return m_hWnd != nullptr;
}

void CWin32StationTile::Move(int nX, int nY, int nWidth, int nHeight)
{
    ::MoveWindow(AsHwnd(m_hWnd), nX, nY, nWidth, nHeight, TRUE);
}

std::vector<std::string> CWin32StationTile::Lines(const STileView& view)
{
    std::vector<std::string> lines{view.strBadge + "  " + view.strPort};
    for (const std::string* pLine : {&view.strWhere, &view.strState})
    {
        if (!pLine->empty())
        {
            lines.push_back(*pLine);
        }
    }
    if (view.nPercent >= 0)
    {
        lines.push_back(std::to_string(view.nPercent) + " %" +
                        (view.strTimeLeft.empty() ? std::string() : ", " + view.strTimeLeft));
    }
    for (const std::string* pLine :
         {&view.strDoNotRemove, &view.strLast, &view.strLastVersions, &view.strCounts})
    {
        if (!pLine->empty())
        {
            lines.push_back(*pLine);
        }
    }
    return lines;
}

bool CWin32StationTile::Show(const STileView& view)
{
    if (m_bShown && view == m_view)
    {
        return false;
    }
    m_view = view;
    m_bShown = true;
    std::string strText;
    for (const std::string& strLine : Lines(m_view))
    {
        strText += (strText.empty() ? "" : "\n") + strLine;
    }
    ::SetWindowTextW(AsHwnd(m_hWnd), Utf8ToWide(strText).c_str());
    ::InvalidateRect(AsHwnd(m_hWnd), nullptr, FALSE);
    return true;
}

void CWin32StationTile::Flash()
{
    m_bFlashing = true;
    ::InvalidateRect(AsHwnd(m_hWnd), nullptr, FALSE);
    ::SetTimer(AsHwnd(m_hWnd), kFlashTimer, kFlashMs, nullptr);
}

void CWin32StationTile::EndFlash()
{
    ::KillTimer(AsHwnd(m_hWnd), kFlashTimer);
    m_bFlashing = false;
    ::InvalidateRect(AsHwnd(m_hWnd), nullptr, FALSE);
}

void CWin32StationTile::Paint(void* hDcVoid)
{
    const HDC hDc = static_cast<HDC>(hDcVoid);
    RECT client{};
    ::GetClientRect(AsHwnd(m_hWnd), &client);
    const int nWidth = client.right;
    const int nHeight = client.bottom;
    // Drawn off screen first, so that a tile drawn many times a second never flickers; the
    // bitmap is kept while the tile keeps its size.
    if (m_hBuffer == nullptr || m_nBufferWidth != nWidth || m_nBufferHeight != nHeight)
    {
        if (m_hBuffer != nullptr)
        {
            ::DeleteObject(static_cast<HBITMAP>(m_hBuffer));
        }
        m_hBuffer = ::CreateCompatibleBitmap(hDc, nWidth, nHeight);
        m_nBufferWidth = nWidth;
        m_nBufferHeight = nHeight;
    }
    const HDC hMem = ::CreateCompatibleDC(hDc);
    const HGDIOBJ hOldBitmap = ::SelectObject(hMem, static_cast<HBITMAP>(m_hBuffer));
    const HGDIOBJ hOldFont = ::SelectObject(hMem, TileFont(false));

    const SRoleColours colours = TileColours(m_view.role);
    COLORREF back = Colour(colours.background);
    COLORREF ink = Colour(colours.text);
    if (m_bFlashing)
    {
        std::swap(back, ink);
    }
    const auto fill = [&](RECT rect, COLORREF colour) {
        const HBRUSH hBrush = ::CreateSolidBrush(colour);
        ::FillRect(hMem, &rect, hBrush);
        ::DeleteObject(hBrush);
    };
    // The frame: dark and thick while the unit is written, thin otherwise.
    fill(client, m_view.bDoNotRemove ? RGB(0x20, 0x20, 0x20) : RGB(0x80, 0x80, 0x80));
    const int nEdge = m_view.bDoNotRemove ? kWritingEdge : kEdge;
    const RECT inner{nEdge, nEdge, nWidth - nEdge, nHeight - nEdge};
    fill(inner, back);

    ::SetBkMode(hMem, TRANSPARENT);
    ::SetTextColor(hMem, ink);
    int nY = inner.top + kPad / 2;
    const auto text = [&](const std::string& strText, int nLeft, bool bBold) {
        ::SelectObject(hMem, TileFont(bBold));
        RECT row{nLeft, nY, inner.right - kPad, nY + kLineHeight};
        const std::wstring strWide = Utf8ToWide(strText);
        ::DrawTextW(hMem, strWide.c_str(), static_cast<int>(strWide.size()), &row,
                    DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
        return row;
    };
    // The badge in a box of the text's colour, then the port.
    {
        ::SelectObject(hMem, TileFont(true));
        const std::wstring strBadge = Utf8ToWide(m_view.strBadge);
        SIZE size{};
        ::GetTextExtentPoint32W(hMem, strBadge.c_str(), static_cast<int>(strBadge.size()), &size);
        RECT badge{inner.left + kPad, nY, inner.left + kPad + size.cx + 8, nY + kLineHeight};
        fill(badge, ink);
        ::SetTextColor(hMem, back);
        ::DrawTextW(hMem, strBadge.c_str(), static_cast<int>(strBadge.size()), &badge,
                    DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        ::SetTextColor(hMem, ink);
        text(m_view.strPort, badge.right + kPad, true);
        nY += kLineHeight + 2;
    }
    // A line that the tile's width cannot hold goes on in a second one, never cut.
    const auto line = [&](const std::string& strText, bool bBold) {
        if (strText.empty())
        {
            return;
        }
        ::SelectObject(hMem, TileFont(bBold));
        const std::wstring strWide = Utf8ToWide(strText);
        RECT rect{inner.left + kPad, nY, inner.right - kPad, nY + 2 * kLineHeight};
        RECT need = rect;
        ::DrawTextW(hMem, strWide.c_str(), static_cast<int>(strWide.size()), &need,
                    DT_LEFT | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
        const int nLines = need.bottom - need.top > kLineHeight + 2 ? 2 : 1;
        rect.bottom = nY + nLines * kLineHeight;
        ::DrawTextW(hMem, strWide.c_str(), static_cast<int>(strWide.size()), &rect,
                    DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS |
                        (nLines == 1 ? DT_SINGLELINE | DT_VCENTER : DT_WORDBREAK));
        nY += nLines * kLineHeight;
    };
    line(m_view.strWhere, false);
    line(m_view.strState, true);
    if (m_view.nPercent >= 0)
    {
        // The bar, and beside it the time left (the state says the percent already).
        RECT bar{inner.left + kPad, nY + 3, inner.right - kPad - 130, nY + 3 + kBarHeight};
        fill(bar, ink);
        RECT well = bar;
        ::InflateRect(&well, -1, -1);
        fill(well, RGB(0xFF, 0xFF, 0xFF));
        RECT done = well;
        done.right = done.left + (well.right - well.left) * m_view.nPercent / 100;
        fill(done, RGB(0x00, 0x5A, 0x9C));
        text(m_view.strTimeLeft.empty() ? std::to_string(m_view.nPercent) + " %"
                                        : m_view.strTimeLeft,
             bar.right + kPad, false);
        nY += kLineHeight + 2;
    }
    if (m_view.bDoNotRemove)
    {
        // White on black, whatever the role: the one line that must be read first.
        RECT band{inner.left, nY, inner.right, nY + kLineHeight};
        fill(band, RGB(0x20, 0x20, 0x20));
        ::SetTextColor(hMem, RGB(0xFF, 0xFF, 0xFF));
        text(m_view.strDoNotRemove, inner.left + kPad, true);
        ::SetTextColor(hMem, ink);
        nY += kLineHeight;
    }
    nY += 2;
    line(m_view.strLast, false);
    line(m_view.strLastVersions, false);
    line(m_view.strCounts, false);

    ::BitBlt(hDc, 0, 0, nWidth, nHeight, hMem, 0, 0, SRCCOPY);
    ::SelectObject(hMem, hOldFont);
    ::SelectObject(hMem, hOldBitmap);
    ::DeleteDC(hMem);
}
