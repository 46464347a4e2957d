#pragma once

#include <string>

// The system's own message for one of its error numbers (errno on POSIX, GetLastError() on
// Windows), without a line end or a final full stop, so that it reads inside a sentence.
//
// Threading: any thread.
std::string OsText(unsigned long nError);
