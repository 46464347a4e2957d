#pragma once

#include "DialogTemplate.h"

#include <vector>

// The pictures of a Win32 dialog: the banner drawn to fill its frame, the icons of its picture
// controls and of its title bar, and the program's icon painted into the window while it is
// minimised. The pictures are resources of the program; this object owns what it loads and frees
// it when the dialog goes. (Handles are kept as void* so that no Windows header reaches code
// outside the Win32 window layer.)
//
// Threading: the window's thread only.
class CWin32Pictures
{
public:
    CWin32Pictures() = default;
    ~CWin32Pictures();
    CWin32Pictures(const CWin32Pictures&) = delete;
    CWin32Pictures& operator=(const CWin32Pictures&) = delete;

    // Puts the pictures into the template's picture controls of the dialog hDlg, each at the size
    // of its control.
    void ShowInControls(void* hDlg, const SDlgTemplate& dlgTemplate);
    // The icon resource as the title bar's small icon or the task switcher's big one.
    void SetWindowIcon(void* hDlg, int nIconId, bool bBig);
    // The big icon set last (null before), which a minimised or dragged window shows.
    void* GetBigIcon() const { return m_hIconBig; }
    // Paints a minimised window as its icon; false (nothing painted) when it is not minimised.
    bool PaintMinimised(void* hDlg) const;
    // Before the dialog is destroyed: its picture controls give their pictures back.
    void TakeBack(void* hDlg, const SDlgTemplate& dlgTemplate);
    // Once the dialog is destroyed: frees every picture loaded for it.
    void Free();

private:
    std::vector<void*> m_bitmaps; // HBITMAP
    std::vector<void*> m_icons;   // HICON, the title bar's among them
    void* m_hIconBig = nullptr;
};
