#pragma once

#include <string>

class cDialogWindow;

// A dialog member that stands for one control of the window, found by its id once the window
// exists. Buttons and static texts are plain items; combo boxes and progress bars add their own
// operations.
//
// Threading: like the window it is bound to, used on the window's thread only.
class CDlgItem
{
public:
    CDlgItem() = default;
    CDlgItem(const CDlgItem&) = delete;
    CDlgItem& operator=(const CDlgItem&) = delete;

    void Bind(cDialogWindow& window, int nId);

    void SetWindowText(const std::string& strText);
    void EnableWindow(bool bEnable);

protected:
    cDialogWindow* m_pWindow = nullptr;
    int m_nId = 0;
};
