#pragma once

#include <string>
#include <vector>

// How a tile is coloured: its role, never the only way it says what it shows (its words do).
enum class ETileShade
{
    Waiting, // no unit, or looking for one
    Busy,    // detecting, verifying
    Writing, // the image is being written: the unit must stay
    Remove,  // the unit is done: take it off
    Passed,  // the last unit passed and has been taken off
    Failed,  // the last unit did not pass
    Fault,   // the port cannot be used now
    Ended,   // the port takes no more units
};

// What one tile shows, line by line.
struct STileLook
{
    std::string strTitle;           // the port and its USB path
    std::string strState;           // what it does now, in words
    int nBarPermille = -1;          // the load's bar; -1 none
    std::vector<std::string> lines; // the last unit, the counts
    ETileShade shade = ETileShade::Waiting;

    bool operator==(const STileLook& other) const = default;
    // Every line, one after the other: the tile's window text, which a screen reader and the
    // tests read.
    std::string Text() const;
};

// One port's tile in the station window: a child window that draws its STileLook. It is drawn
// again only when what it shows changes. A failed unit makes it flash once.
//
// Threading: the window's thread.
class CWin32StationTile
{
public:
    static constexpr const wchar_t* kClassName = L"TarvoldStationTile";

    CWin32StationTile() = default;
    ~CWin32StationTile();
    CWin32StationTile(const CWin32StationTile&) = delete;
    CWin32StationTile& operator=(const CWin32StationTile&) = delete;

    // The tile's window under hParent, with this control id; false when it cannot be made.
    bool Create(void* hParent, int nId);
    void* GetHandle() const { return m_hWnd; }
    void Move(int nX, int nY, int nWidth, int nHeight);
    // True when the look differed and the tile is drawn again.
    bool Show(const STileLook& look);
    const STileLook& GetLook() const { return m_look; }
    // One flash: the tile's colours inverted for a moment, then back.
    void Flash();
    bool IsFlashing() const { return m_nFlashTicks > 0; }

    // The height that the tile's lines need at the window's font.
    static int MinimumHeight();
    static int MinimumWidth();

private:
    friend struct STileProc;
    void Paint(void* hDc) const;
    void OnFlashTick();

    void* m_hWnd = nullptr;
    STileLook m_look;
    int m_nFlashTicks = 0;
};
