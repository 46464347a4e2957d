#pragma once

// The Windows headers for the files of the Win32 window layer (and its tests), included before
// any header of ours. <windows.h> defines macros under the names of our own API and resources
// (MessageBox, SetWindowText, GetWindowText, DrawState, FindResource, IDI_WARNING): they are
// taken back here, so that our names stay what they are and Win32 is called by its explicit
// wide-character names (MessageBoxW, SetWindowTextW, ...). Never included by a header that code
// outside the Win32 layer sees.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <commctrl.h>

#undef DrawState
#undef FindResource
#undef GetWindowText
#undef IDI_WARNING
#undef MessageBox
#undef SetWindowText

#include <string>

// The window layer's headers keep handles as void*, so that no Windows header reaches code
// outside it; its sources take them back here.
inline HWND AsHwnd(void* hWnd)
{
    return static_cast<HWND>(hWnd);
}

// The program's own module: the pictures and the dialog are its resources.
inline HINSTANCE ProgramInstance()
{
    return ::GetModuleHandleW(nullptr);
}

// What failed, with the system's error number of the call that failed last on this thread.
inline std::string Win32ErrorText(const char* pszWhat)
{
    return std::string(pszWhat) + " (Windows error " + std::to_string(::GetLastError()) + ")";
}
