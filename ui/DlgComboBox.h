#pragma once

#include "DlgItem.h"

#include <string>

// A combo box of the dialog: entries with an integer of item data each, one selection, and the
// width of its dropped-down list.
//
// Threading: window's thread only.
class CDlgComboBox : public CDlgItem
{
public:
    // Appends the entry and returns its index.
    int AddString(const std::string& strText);
    void SetItemData(int nIndex, int nData);
    // -1 when nIndex names no entry.
    int GetItemData(int nIndex) const;
    // -1 when nothing is selected.
    int GetCurSel() const;
    void SetCurSel(int nIndex);
    int GetHorizontalExtent() const;
    void SetDroppedWidth(int nWidth);
    // Width in pixels of the text in the box's font.
    int GetTextWidth(const std::string& strText) const;
};
