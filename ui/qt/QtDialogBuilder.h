#pragma once

#include "DialogTemplate.h"
#include "DialogWindow.h"

#include <QFont>
#include <QIcon>
#include <QRect>
#include <QSize>

#include <functional>

class QDialog;
class QWidget;

// Makes the widgets of a dialog template on a QDialog: each control of its kind, placed in pixels
// converted from dialog units through the dialog font's metrics, its user actions reported
// through fnNotify (a button's click; the port list's change of selection, and its end of
// selection only for a pick from the open list). Pictures are compiled in with Qt's resource
// system: bitmap n is ":/tarvold/bitmap/n.png", icon n every ":/tarvold/icon/n/<size>.png".
//
// Threading: the Qt application's thread only.
class CQtDialogBuilder
{
public:
    using Notify = std::function<void(int nId, EControlNotify notify)>;

    CQtDialogBuilder(QDialog& dialog, const QSize& baseUnits, Notify fnNotify);

    // The control's widget, a child of the dialog, in its place.
    QWidget* CreateControl(const SDlgControl& control) const;

    // The font the dialog is drawn in: a sans-serif face of the platform at the template's size.
    static QFont DialogFont(int nPointSize);
    // The dialog's base units in pixels: the font's average character width and its height.
    static QSize BaseUnits(const QFont& font);
    // A rectangle in dialog units converted to pixels with those base units (rounded, as a
    // multiply-then-divide does).
    static QRect DialogUnitsToPixels(const QRect& rectDlu, const QSize& baseUnits);
    // The icon resource with all its sizes.
    static QIcon LoadIcon(int nId);

private:
    QWidget* CreateButton(const SDlgControl& control) const;
    QWidget* CreateText(const SDlgControl& control) const;
    QWidget* CreateBitmap(const SDlgControl& control, const QRect& rect) const;
    QWidget* CreateIcon(const SDlgControl& control, const QRect& rect) const;
    QWidget* CreatePortList(const SDlgControl& control, const QRect& rect) const;
    QWidget* CreateProgressBar() const;
    QWidget* CreateGroupBox(const SDlgControl& control) const;

    QDialog& m_dialog;
    QSize m_baseUnits;
    Notify m_fnNotify;
};
