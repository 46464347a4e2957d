#pragma once

#include "DlgItem.h"

// A progress bar of the dialog.
//
// Threading: window's thread only.
class CDlgProgress : public CDlgItem
{
public:
    void SetRange32(int nLow, int nHigh);
    void SetPos(int nPos);
};
