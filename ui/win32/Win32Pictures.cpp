#include "Win32Api.h"

#include "Win32Pictures.h"

#include <algorithm>

namespace
{
// The bitmap resource drawn to fill a frame of cx by cy pixels: scaled until it covers the
// frame, keeping its proportions, and cut to it around its centre. Null when it cannot be had.
HBITMAP CoverBitmap(int nResourceId, int cx, int cy)
{
    if (cx <= 0 || cy <= 0)
    {
        return nullptr;
    }
    const auto hSource = static_cast<HBITMAP>(::LoadImageW(
        ProgramInstance(), MAKEINTRESOURCEW(nResourceId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (hSource == nullptr)
    {
        return nullptr;
    }
    BITMAP source{};
    ::GetObjectW(hSource, sizeof source, &source);
    int nCutX = 0;
    int nCutY = 0;
    int nCutWidth = source.bmWidth;
    int nCutHeight = source.bmHeight;
    if (static_cast<long long>(source.bmWidth) * cy > static_cast<long long>(cx) * source.bmHeight)
    {
        nCutWidth = ::MulDiv(source.bmHeight, cx, cy); // wider than the frame: the sides go
        nCutX = (source.bmWidth - nCutWidth) / 2;
    }
    else
    {
        nCutHeight = ::MulDiv(source.bmWidth, cy, cx); // taller: the top and bottom go
        nCutY = (source.bmHeight - nCutHeight) / 2;
    }

    const HDC hScreen = ::GetDC(nullptr);
    const HDC hFrom = ::CreateCompatibleDC(hScreen);
    const HDC hTo = ::CreateCompatibleDC(hScreen);
    HBITMAP hScaled = ::CreateCompatibleBitmap(hScreen, cx, cy);
    if (hFrom != nullptr && hTo != nullptr && hScaled != nullptr)
    {
        const HGDIOBJ hOldFrom = ::SelectObject(hFrom, hSource);
        const HGDIOBJ hOldTo = ::SelectObject(hTo, hScaled);
        // Averaged, not dropped pixels: the banner is drawn smaller than it is stored.
        ::SetStretchBltMode(hTo, HALFTONE);
        ::SetBrushOrgEx(hTo, 0, 0, nullptr);
        ::StretchBlt(hTo, 0, 0, cx, cy, hFrom, nCutX, nCutY, nCutWidth, nCutHeight, SRCCOPY);
        ::SelectObject(hFrom, hOldFrom);
        ::SelectObject(hTo, hOldTo);
    }
    for (HDC hDc : {hFrom, hTo})
    {
        if (hDc != nullptr)
        {
            ::DeleteDC(hDc);
        }
    }
    ::ReleaseDC(nullptr, hScreen);
    ::DeleteObject(hSource);
    return hScaled;
}
} // namespace

CWin32Pictures::~CWin32Pictures()
{
    Free();
}

void CWin32Pictures::ShowInControls(void* hDlg, const SDlgTemplate& dlgTemplate)
{
    for (const SDlgControl& control : dlgTemplate.controls)
    {
        const HWND hControl = ::GetDlgItem(AsHwnd(hDlg), control.nId);
        RECT client{};
        ::GetClientRect(hControl, &client);
        if (control.kind == EDlgControlKind::StaticBitmap)
        {
            const HBITMAP hBitmap = CoverBitmap(control.nResourceId, client.right, client.bottom);
            if (hBitmap == nullptr)
            {
                continue;
            }
            m_bitmaps.push_back(hBitmap);
            // The bitmap the dialog manager loaded from the template, at its own size.
            const auto hOld = reinterpret_cast<HBITMAP>(::SendMessageW(
                hControl, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hBitmap)));
            if (hOld != nullptr && hOld != hBitmap)
            {
                ::DeleteObject(hOld);
            }
        }
        else if (control.kind == EDlgControlKind::StaticIcon)
        {
            // Square, as large as the frame allows, drawn centred in it.
            const int nSide = std::min(client.right, client.bottom);
            const auto hIcon = static_cast<HICON>(
                ::LoadImageW(ProgramInstance(), MAKEINTRESOURCEW(control.nResourceId), IMAGE_ICON,
                             nSide, nSide, LR_DEFAULTCOLOR));
            if (hIcon == nullptr)
            {
                continue;
            }
            m_icons.push_back(hIcon);
            // The icon the dialog manager loaded is shared with the system: not freed here.
            ::SendMessageW(hControl, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(hIcon));
        }
    }
}

void CWin32Pictures::SetWindowIcon(void* hDlg, int nIconId, bool bBig)
{
    if (hDlg == nullptr)
    {
        return;
    }
    const int nSide = ::GetSystemMetrics(bBig ? SM_CXICON : SM_CXSMICON);
    const auto hIcon = static_cast<HICON>(::LoadImageW(ProgramInstance(), MAKEINTRESOURCEW(nIconId),
                                                       IMAGE_ICON, nSide, nSide, LR_DEFAULTCOLOR));
    if (hIcon == nullptr)
    {
        return;
    }
    m_icons.push_back(hIcon);
    ::SendMessageW(AsHwnd(hDlg), WM_SETICON, bBig ? ICON_BIG : ICON_SMALL,
                   reinterpret_cast<LPARAM>(hIcon));
    if (bBig)
    {
        m_hIconBig = hIcon;
    }
}

bool CWin32Pictures::PaintMinimised(void* hDlg) const
{
    const HWND hWnd = AsHwnd(hDlg);
    if (!::IsIconic(hWnd) || m_hIconBig == nullptr)
    {
        return false;
    }
    // A minimised window that shows its own picture: the icon centred on its background.
    PAINTSTRUCT paint;
    const HDC hDc = ::BeginPaint(hWnd, &paint);
    ::SendMessageW(hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(hDc), 0);
    RECT client;
    ::GetClientRect(hWnd, &client);
    const int x = (client.right - client.left - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
    ::DrawIcon(hDc, x, y, static_cast<HICON>(m_hIconBig));
    ::EndPaint(hWnd, &paint);
    return true;
}

void CWin32Pictures::TakeBack(void* hDlg, const SDlgTemplate& dlgTemplate)
{
    for (const SDlgControl& control : dlgTemplate.controls)
    {
        const HWND hControl = ::GetDlgItem(AsHwnd(hDlg), control.nId);
        if (control.kind == EDlgControlKind::StaticBitmap)
        {
            ::SendMessageW(hControl, STM_SETIMAGE, IMAGE_BITMAP, 0);
        }
        else if (control.kind == EDlgControlKind::StaticIcon)
        {
            ::SendMessageW(hControl, STM_SETIMAGE, IMAGE_ICON, 0);
        }
    }
}

void CWin32Pictures::Free()
{
    for (void* hBitmap : m_bitmaps)
    {
        ::DeleteObject(static_cast<HBITMAP>(hBitmap));
    }
    m_bitmaps.clear();
    for (void* hIcon : m_icons)
    {
        ::DestroyIcon(static_cast<HICON>(hIcon));
    }
    m_icons.clear();
    m_hIconBig = nullptr;
}
