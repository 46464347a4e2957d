#pragma once

#include "Resource.h"

#include <array>
#include <cstddef>
#include <span>

// Dialog template 102 as data: every control with its id, kind, initial text, position and size
// in dialog units and the styles that change how it looks or behaves. This is the one place that
// holds the template's numbers; each window layer builds its controls from it.
//
// Dialog units scale with the dialog's font: one horizontal unit is a quarter of the font's
// average character width, one vertical unit an eighth of its character height.

enum class EDlgControlKind
{
    PushButton,
    StaticText,
    StaticBitmap, // shows the bitmap resource nResourceId
    StaticIcon,   // shows the icon resource nResourceId
    ComboBox,
    ProgressBar,
    GroupBox,
};

// Style bits (only those that matter to a window layer).
enum EDlgStyle : unsigned
{
    DLGSTYLE_NONE = 0,
    DLGSTYLE_DEFAULT_BUTTON = 1u << 0, // the button that Enter presses
    DLGSTYLE_TABSTOP = 1u << 1,
    DLGSTYLE_DISABLED = 1u << 2, // created disabled
    DLGSTYLE_GROUP = 1u << 3,    // starts a keyboard group
    DLGSTYLE_CENTER = 1u << 4,   // text centred in its rectangle
    DLGSTYLE_BORDER = 1u << 5,   // thin frame around the control
    DLGSTYLE_VSCROLL = 1u << 6,  // the drop-down list scrolls vertically
    DLGSTYLE_DROPDOWN = 1u << 7, // a combo box whose list drops down; entries are not sorted
    DLGSTYLE_SMOOTH = 1u << 8,   // a progress bar drawn as one smooth bar, not in blocks
    DLGSTYLE_TRANSPARENT = 1u << 9,
};

struct SDlgControl
{
    int nId;
    EDlgControlKind kind;
    const char* pszText; // initial text; empty for controls without one
    int x;               // position and size in dialog units
    int y;
    int cx;
    int cy;
    unsigned nStyles; // EDlgStyle bits
    int nResourceId;  // bitmap or icon resource of a picture control, else 0
};

struct SDlgTemplate
{
    int nId;
    const char* pszCaption;
    int x;
    int y;
    int cx; // client area, dialog units
    int cy;
    int nFontPointSize; // the template is drawn for a plain sans-serif face of this size
    std::span<const SDlgControl> controls;
    const char* pszFontFace; // the face the template names; a window layer may stand in another
};

namespace DialogTemplateData
{
// The text lines of the Status group box (199..367) reach from x = 210 to 360, as far right as the
// box allows, so that every status and the longest firmware and progress texts show whole on
// their one line.
inline constexpr int kStatusTextWidth = 150;

// Controls in template order (which is also the keyboard order).
inline constexpr std::array<SDlgControl, 18> kVorritControls{{
    {IDC_LOAD, EDlgControlKind::PushButton, "Load", 40, 127, 50, 16,
     DLGSTYLE_DEFAULT_BUTTON | DLGSTYLE_TABSTOP | DLGSTYLE_DISABLED, 0},
    {IDC_EXIT, EDlgControlKind::PushButton, "Exit", 119, 127, 50, 16, DLGSTYLE_TABSTOP, 0},
    {IDC_STATUS, EDlgControlKind::StaticText, "Status: Not Connected", 210, 82, kStatusTextWidth, 8,
     DLGSTYLE_GROUP, 0},
    {IDC_BANNER, EDlgControlKind::StaticBitmap, "", 7, 5, 353, 62,
     DLGSTYLE_BORDER | DLGSTYLE_TRANSPARENT, IDB_BANNER},
    {IDC_PORT, EDlgControlKind::ComboBox, "", 16, 100, 171, 50,
     DLGSTYLE_DROPDOWN | DLGSTYLE_VSCROLL | DLGSTYLE_TABSTOP, 0},
    {IDC_COMPORT_LABEL, EDlgControlKind::StaticText, "Com Port", 17, 89, 30, 8, DLGSTYLE_GROUP, 0},
    {IDC_FIRMWARE, EDlgControlKind::StaticText, "Firmware on Device: N/A", 210, 94,
     kStatusTextWidth, 8, DLGSTYLE_GROUP, 0},
    {IDC_PROGRESS_TEXT, EDlgControlKind::StaticText, "Progress: N/A", 210, 128, kStatusTextWidth, 8,
     DLGSTYLE_GROUP, 0},
    {IDC_PROGRESS, EDlgControlKind::ProgressBar, "", 235, 143, 80, 14,
     DLGSTYLE_SMOOTH | DLGSTYLE_BORDER, 0},
    {IDC_STATUS_GROUP, EDlgControlKind::GroupBox, "Status", 199, 70, 168, 95, DLGSTYLE_NONE, 0},
    {IDC_SETUP_GROUP, EDlgControlKind::GroupBox, "Setup", 7, 70, 188, 95, DLGSTYLE_NONE, 0},
    {IDC_FIRMWARE_TO_LOAD, EDlgControlKind::StaticText, "Firmware to be Loaded: N/A", 210, 106,
     kStatusTextWidth, 8, DLGSTYLE_GROUP, 0},
    {IDC_PERCENT, EDlgControlKind::StaticText, "0%", 210, 147, 22, 8, DLGSTYLE_GROUP, 0},
    {IDC_INSTRUCTIONS, EDlgControlKind::StaticText, "Instructions", 28, 217, 302, 59,
     DLGSTYLE_GROUP, 0},
    {IDC_WARNING, EDlgControlKind::StaticText, "Warning", 36, 188, 285, 29,
     DLGSTYLE_CENTER | DLGSTYLE_GROUP, 0},
    {IDC_INSTRUCTIONS_GROUP, EDlgControlKind::GroupBox, "Instructions", 7, 168, 360, 114,
     DLGSTYLE_NONE, 0},
    {IDC_WARNING_ICON, EDlgControlKind::StaticIcon, "", 18, 188, 20, 20, DLGSTYLE_NONE,
     IDI_WARNING},
    // Placed beyond the dialog's right edge: kept up to date, never seen.
    {IDC_TIME_LEFT, EDlgControlKind::StaticText, "Remaining Time: N/A", 1210, 117, 141, 8,
     DLGSTYLE_GROUP, 0},
}};
} // namespace DialogTemplateData

// The main dialog: 374 x 290 at 0,0, in an 8-point sans-serif face (Microsoft Sans Serif, which
// the Qt window replaces with a face of its own platform). Its caption is replaced when the
// dialog initialises.
inline constexpr SDlgTemplate kVorritDialogTemplate{
    IDD_VORRIT_DIALOG,     "Tarvold", 0, 0, 374, 290, 8, DialogTemplateData::kVorritControls,
    "Microsoft Sans Serif"};

// The control with this id, or null.
constexpr const SDlgControl* FindDlgControl(const SDlgTemplate& dlg, int nId)
{
    for (const SDlgControl& control : dlg.controls)
    {
        if (control.nId == nId)
        {
            return &control;
        }
    }
    return nullptr;
}
