/*
 * Forwards each combo box operation to the bound window together with the stored control id, and
 * keeps no copy of entries or selection here. Bind must have run before the first call, because
 * m_pWindow is null until then.
 */
#include "DlgComboBox.h"

#include "DialogWindow.h"

int CDlgComboBox::AddString(const std::string& strText)
{
    return m_pWindow->ComboAddString(m_nId, strText);
}

void CDlgComboBox::SetItemData(int nIndex, int nData)
{
    m_pWindow->ComboSetItemData(m_nId, nIndex, nData);
}

int CDlgComboBox::GetItemData(int nIndex) const
{
    return m_pWindow->ComboGetItemData(m_nId, nIndex);
}

int CDlgComboBox::GetCurSel() const
{
    return m_pWindow->ComboGetCurSel(m_nId);
}

void CDlgComboBox::SetCurSel(int nIndex)
{
    m_pWindow->ComboSetCurSel(m_nId, nIndex);
}

int CDlgComboBox::GetHorizontalExtent() const
{
    return m_pWindow->ComboGetHorizontalExtent(m_nId);
}

void CDlgComboBox::SetDroppedWidth(int nWidth)
{
    m_pWindow->ComboSetDroppedWidth(m_nId, nWidth);
}

int CDlgComboBox::GetTextWidth(const std::string& strText) const
{
    return m_pWindow->MeasureText(m_nId, strText);
}
