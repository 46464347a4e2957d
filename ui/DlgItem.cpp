/*
 * Bind stores the window's address and the control's id, which the setters need before their first
 * call.
 */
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

void CDlgItem::EnableWindow(bool bEnable)
{
    m_pWindow->EnableItem(m_nId, bEnable);
}
