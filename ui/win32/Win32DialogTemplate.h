#pragma once

#include "DialogTemplate.h"

#include <cstdint>
#include <vector>

// The dialog template as the Win32 dialog manager reads it: the in-memory DLGTEMPLATEEX that the
// dialog is created from, with the window class of each kind of control and the Win32 style bits
// of each of the template's style bits, in one table (Win32DialogTemplate.cpp). The
// template's numbers are read from DialogTemplate.h at run time, so the Win32 dialog and the
// template cannot drift apart.
//
// Threading: pure functions; any thread.

// A window's style and extended style (the values of the Win32 WS_, DS_, BS_, SS_, CBS_ and PBS_
// constants, kept as plain numbers so that this header needs no Windows header).
struct SWin32Styles
{
    std::uint32_t nStyle = 0;
    std::uint32_t nExStyle = 0;
};

// The window class a control of this kind is made of: "Button", "Static", "ComboBox" or the
// common controls' progress bar class.
const wchar_t* Win32ControlClass(EDlgControlKind kind);

// The styles a control is created with: child and visible, its kind's own bits and the mapped
// bits of its template styles.
SWin32Styles Win32ControlStyles(const SDlgControl& control);

// The styles of the dialog window itself: a visible captioned pop-up with a system menu and a
// modal frame, whose font the template sets, shown in the task bar.
SWin32Styles Win32DialogStyles();

// The DLGTEMPLATEEX of the dialog as the dialog manager reads it (DWORD-aligned where it must
// be; the vector's storage is aligned for any fundamental type). Picture controls name their
// resource by ordinal, as a resource script would.
std::vector<std::uint8_t> BuildDialogTemplateEx(const SDlgTemplate& dlg);
