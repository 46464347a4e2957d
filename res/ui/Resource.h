#pragma once

#include "ResourceIds.h"

// Resource ids of the dialog program: the dialog template, its controls, the bitmap and the
// icons. The dialog's logic reaches every control by these ids; the window layers build the
// controls from DialogTemplate.h, which uses the same ids. The numbers themselves are the macros
// of ResourceIds.h, which the resource script reads too.

// The main dialog's template.
inline constexpr int IDD_VORRIT_DIALOG = TARVOLD_IDD_VORRIT_DIALOG;

// Controls of template 102.
inline constexpr int IDC_BANNER = TARVOLD_IDC_BANNER;
inline constexpr int IDC_LOAD = TARVOLD_IDC_LOAD;
inline constexpr int IDC_EXIT = TARVOLD_IDC_EXIT;
inline constexpr int IDC_PORT = TARVOLD_IDC_PORT;
inline constexpr int IDC_COMPORT_LABEL = TARVOLD_IDC_COMPORT_LABEL;
inline constexpr int IDC_STATUS = TARVOLD_IDC_STATUS;
inline constexpr int IDC_FIRMWARE = TARVOLD_IDC_FIRMWARE;
inline constexpr int IDC_PROGRESS_TEXT = TARVOLD_IDC_PROGRESS_TEXT;
inline constexpr int IDC_PROGRESS = TARVOLD_IDC_PROGRESS;
inline constexpr int IDC_STATUS_GROUP = TARVOLD_IDC_STATUS_GROUP;
inline constexpr int IDC_SETUP_GROUP = TARVOLD_IDC_SETUP_GROUP;
inline constexpr int IDC_INSTRUCTIONS_GROUP = TARVOLD_IDC_INSTRUCTIONS_GROUP;
inline constexpr int IDC_FIRMWARE_TO_LOAD = TARVOLD_IDC_FIRMWARE_TO_LOAD;
inline constexpr int IDC_INSTRUCTIONS = TARVOLD_IDC_INSTRUCTIONS;
inline constexpr int IDC_WARNING = TARVOLD_IDC_WARNING;
inline constexpr int IDC_PERCENT = TARVOLD_IDC_PERCENT;
inline constexpr int IDC_WARNING_ICON = TARVOLD_IDC_WARNING_ICON;
inline constexpr int IDC_TIME_LEFT = TARVOLD_IDC_TIME_LEFT;

// The result of a dialog ended by Escape or its close box. (Named apart from the platform's own
// constant, which a native window layer may see as a macro.)
inline constexpr int ID_DIALOG_CANCEL = 2;

// Pictures.
inline constexpr int IDB_BANNER = TARVOLD_IDB_BANNER; // the product banner at the top of the dialog
inline constexpr int IDI_MAIN = TARVOLD_IDI_MAIN;     // the program's icon (title bar, task bar)
inline constexpr int IDI_WARNING = TARVOLD_IDI_WARNING; // the warning sign beside the warning text
