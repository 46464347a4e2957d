#pragma once

#include "StationViewTexts.h"

#include <string>
#include <vector>

// One port's tile in the station window: a child window that draws the model's STileView in its
// role's colours, with the badge, the state, the bar and the time left, the do-not-remove mark,
// the last unit and the counts. It is drawn again only when what it shows changes, and a failed
// unit makes it flash once. Its window text holds every line it shows, for screen readers and the
// tests.
//
// Threading: the window's thread.
class CWin32StationTile
{
public:
    static constexpr const wchar_t* kClassName = L"TarvoldStationTile";
    static constexpr unsigned kFlashMs = 400;

    CWin32StationTile() = default;
    ~CWin32StationTile();
    CWin32StationTile(const CWin32StationTile&) = delete;
    CWin32StationTile& operator=(const CWin32StationTile&) = delete;

    // The tile's window under hParent, with this control id; false when it cannot be made.
    bool Create(void* hParent, int nId);
    void* GetHandle() const { return m_hWnd; }
    void Move(int nX, int nY, int nWidth, int nHeight);
    // True when the view differed and the tile is drawn again.
    bool Show(const STileView& view);
    const STileView& GetView() const { return m_view; }
    // One flash: the tile's colours inverted for kFlashMs, then back.
    void Flash();
    bool IsFlashing() const { return m_bFlashing; }

    // The lines the tile shows, top down, as its window text has them.
    static std::vector<std::string> Lines(const STileView& view);
    // The smallest tile that shows every line at the window's font (the state, the last result
    // and its versions wrapped into a second line where they need it).
    static constexpr int kMinWidth = 320;
    static constexpr int kMinHeight = 250;

private:
    friend struct STileProc;
    void Paint(void* hDc);
    void EndFlash();

    void* m_hWnd = nullptr;
    STileView m_view;
    bool m_bShown = false;
    bool m_bFlashing = false;
    void* m_hBuffer = nullptr; // the off-screen picture, m_nBufferWidth x m_nBufferHeight
    int m_nBufferWidth = 0;
    int m_nBufferHeight = 0;
};
