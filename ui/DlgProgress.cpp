/*
 * Passes range and position to the bound window under the item's id.
 */
#include "DlgProgress.h"

#include "DialogWindow.h"

void CDlgProgress::SetRange32(int nLow, int nHigh)
{
    m_pWindow->ProgressSetRange(m_nId, nLow, nHigh);
}

void CDlgProgress::SetPos(int nPos)
{
    m_pWindow->ProgressSetPos(m_nId, nPos);
}
