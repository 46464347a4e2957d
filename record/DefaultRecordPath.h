#pragma once

#include <string>

// Where a station keeps its units when no --log is given: the user's own data folder
// (Linux: $XDG_DATA_HOME/tarvold/records.db, by default ~/.local/share/tarvold/records.db;
// Windows: %LOCALAPPDATA%\Tarvold\records.db). The folders are made when missing. "" with
// strError (which folder, why, what to do) when there is no such folder or it cannot be made.
// One file per platform (DefaultRecordPath_posix.cpp, DefaultRecordPath_win32.cpp).
//
// Threading: any thread.
std::string DefaultRecordPath(std::string& strError);

// The help text's words for it: "$XDG_DATA_HOME/tarvold/records.db (...)".
const char* DefaultRecordHelp();
