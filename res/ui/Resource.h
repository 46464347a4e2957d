#pragma once

// Resource ids of the dialog program: the dialog template, its controls, the bitmap and the
// icons. The dialog's logic reaches every control by these ids; the window layers build the
// controls from DialogTemplate.h, which uses the same ids.

// The main dialog's template.
inline constexpr int IDD_VORRIT_DIALOG = 102;

// Controls of template 102.
inline constexpr int IDC_BANNER = 1000;
inline constexpr int IDC_LOAD = 1001;
inline constexpr int IDC_EXIT = 1002;
inline constexpr int IDC_PORT = 1003;
inline constexpr int IDC_COMPORT_LABEL = 1004;
inline constexpr int IDC_STATUS = 1005;
inline constexpr int IDC_FIRMWARE = 1006;
inline constexpr int IDC_PROGRESS_TEXT = 1007;
inline constexpr int IDC_PROGRESS = 1008;
inline constexpr int IDC_STATUS_GROUP = 1009;
inline constexpr int IDC_SETUP_GROUP = 1010;
inline constexpr int IDC_INSTRUCTIONS_GROUP = 1011;
inline constexpr int IDC_FIRMWARE_TO_LOAD = 1012;
inline constexpr int IDC_INSTRUCTIONS = 1013;
inline constexpr int IDC_WARNING = 1014;
inline constexpr int IDC_PERCENT = 1015;
inline constexpr int IDC_WARNING_ICON = 1018;
inline constexpr int IDC_TIME_LEFT = 1023;

// The result of a dialog ended by Escape or its close box. (Named apart from the platform's own
// constant, which a native window layer may see as a macro.)
inline constexpr int ID_DIALOG_CANCEL = 2;

// Pictures.
inline constexpr int IDB_BANNER = 1000; // the product banner at the top of the dialog
inline constexpr int IDI_MAIN = 149;    // the program's icon (title bar, task bar)
inline constexpr int IDI_WARNING = 174; // the warning sign beside the warning text
