/*
 * Sends reject() to the cancel handler when one is set; otherwise QDialog closes as usual.
 */
#include "QtDialog.h"

CQtDialog::CQtDialog()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
}

void CQtDialog::reject()
{
    if (m_onCancel)
    {
        m_onCancel();
    }
    else
    {
        QDialog::reject();
    }
}
