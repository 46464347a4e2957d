#pragma once

#include "DialogWindow.h"

// The dialog's side of a window: what the window calls when it is created, when a control
// notifies, when a timer fires and when the user asks to close it.
//
// Threading: every call comes on the window's thread.
class cDialogHandler
{
public:
    virtual ~cDialogHandler() = default;

    // The window and its controls exist; bind to them and fill them in. True lets the window
    // give the focus to its first control that takes it.
    virtual bool OnInitDialog(cDialogWindow& window) = 0;
    virtual void OnCommand(int nId, EControlNotify notify) = 0;
    virtual void OnTimer(int nTimerId) = 0;
    // Escape or the window's close box. The window closes only if the handler ends the dialog.
    virtual void OnCancel() = 0;
};
