#include "DlgItem.h"

#include "DialogWindow.h"

void CDlgItem::Bind(cDialogWindow& window, int nId)
{
    m_pWindow = &window;
    m_nId = nId;
}

void CDlgItem::SetWindowText(const std::string& strText)
{
    m_pWindow->SetItemText(m_nId, strText);
}

std::string CDlgItem::GetWindowText() const
{
    return m_pWindow->GetItemText(m_nId);
}

void CDlgItem::EnableWindow(bool bEnable)
{
    m_pWindow->EnableItem(m_nId, bEnable);
}

bool CDlgItem::IsWindowEnabled() const
{
    return m_pWindow->IsItemEnabled(m_nId);
}
