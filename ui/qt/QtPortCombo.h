#pragma once

#include <QComboBox>

// The port list. Qt reports a choice ("activated") both for a pick from the open list and for a
// move with the arrow keys in the closed box; the dialog's end-of-selection is only the former,
// so that moving onto "Select Comport" with the keyboard leaves Load disabled.
class CQtPortCombo : public QComboBox
{
public:
    using QComboBox::QComboBox;

    // True from the opening of the list until just after the choice it ends with.
    bool IsPickingFromList() const { return m_bListOpen; }

    void showPopup() override;
    void hidePopup() override;

private:
    bool m_bListOpen = false;
};
