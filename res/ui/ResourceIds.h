/* Resource ids of the dialog program as plain macros: the one list of numbers, read both by the
 * resource compiler (windres understands only #define, and silently takes a C++ constant for the
 * name of a string resource) and by Resource.h, which gives the C++ code its typed names.
 * C and resource-script syntax only. */
#ifndef TARVOLD_RESOURCE_IDS_H
#define TARVOLD_RESOURCE_IDS_H

/* The main dialog's template. */
#define TARVOLD_IDD_VORRIT_DIALOG 102

/* Controls of template 102. */
#define TARVOLD_IDC_BANNER 1000
#define TARVOLD_IDC_LOAD 1001
#define TARVOLD_IDC_EXIT 1002
#define TARVOLD_IDC_PORT 1003
#define TARVOLD_IDC_COMPORT_LABEL 1004
#define TARVOLD_IDC_STATUS 1005
#define TARVOLD_IDC_FIRMWARE 1006
#define TARVOLD_IDC_PROGRESS_TEXT 1007
#define TARVOLD_IDC_PROGRESS 1008
#define TARVOLD_IDC_STATUS_GROUP 1009
#define TARVOLD_IDC_SETUP_GROUP 1010
#define TARVOLD_IDC_INSTRUCTIONS_GROUP 1011
#define TARVOLD_IDC_FIRMWARE_TO_LOAD 1012
#define TARVOLD_IDC_INSTRUCTIONS 1013
#define TARVOLD_IDC_WARNING 1014
#define TARVOLD_IDC_PERCENT 1015
#define TARVOLD_IDC_WARNING_ICON 1018
#define TARVOLD_IDC_TIME_LEFT 1023

/* Pictures. */
#define TARVOLD_IDB_BANNER 1000 /* the product banner at the top of the dialog */
#define TARVOLD_IDI_MAIN 149    /* the program's icon (title bar, task bar) */
#define TARVOLD_IDI_WARNING 174 /* the warning sign beside the warning text */

#endif
