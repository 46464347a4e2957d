#include "QtPortCombo.h"

#include <QTimer>

void CQtPortCombo::showPopup()
{
    m_bListOpen = true;
    QComboBox::showPopup();
}

void CQtPortCombo::hidePopup()
{
    QComboBox::hidePopup();
    // The list reports its choice right after it has closed: keep the mark until then.
    QTimer::singleShot(0, this, [this] { m_bListOpen = false; });
}
