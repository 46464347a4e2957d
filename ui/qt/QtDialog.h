#pragma once

#include <QDialog>

#include <functional>

// The top-level widget of a dialog window. Escape and the close box both end in reject(); here
// they ask the dialog's logic instead, which decides whether the window may close.
//
// Threading: the Qt application's thread only.
class CQtDialog : public QDialog
{
public:
    CQtDialog();

    // Called for Escape and the close box in place of closing.
    void SetCancelHandler(std::function<void()> onCancel) { m_onCancel = std::move(onCancel); }

    void reject() override;

private:
    std::function<void()> m_onCancel;
};
