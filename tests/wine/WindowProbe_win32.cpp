// tarvold-windowprobe.exe: looks at the dialog of a running tarvold.exe as a user would and closes
// it with its Exit button. Used by program_checks.sh under wine.
//
//   tarvold-windowprobe.exe TITLE
//
// Waits up to 30 s for a dialog of tarvold.exe with that title, prints its title and the text of
// its port list (the selected entry) on separate lines, presses Exit and waits for the dialog to go
// away. Exit status 0 when it found the dialog and saw it close, 1 otherwise.
#include "Win32Api.h"

#include "Resource.h"

#include <cstdio>
#include <string>

namespace
{
std::string Text(HWND hWnd)
{
    // WM_GETTEXT itself: GetWindowText reads only the caption of another program's window, not
    // the text of its controls.
    wchar_t text[256] = {};
    ::SendMessageW(hWnd, WM_GETTEXT, 255, reinterpret_cast<LPARAM>(text));
    std::string strText;
    for (const wchar_t* p = text; *p != L'\0'; ++p)
    {
        strText += static_cast<char>(*p < 0x80 ? *p : L'?');
    }
    return strText;
}
// The file name of the program that owns a window ("tarvold.exe").
std::wstring ProgramOf(HWND hWnd)
{
    DWORD nProcessId = 0;
    ::GetWindowThreadProcessId(hWnd, &nProcessId);
    const HANDLE hProcess = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, nProcessId);
    if (hProcess == nullptr)
    {
        return std::wstring();
    }
    wchar_t path[MAX_PATH] = {};
    DWORD nLength = MAX_PATH;
    const bool bOk = ::QueryFullProcessImageNameW(hProcess, 0, path, &nLength) != 0;
    ::CloseHandle(hProcess);
    if (!bOk)
    {
        return std::wstring();
    }
    const std::wstring strPath(path, nLength);
    const std::size_t nSlash = strPath.find_last_of(L"\\/");
    return nSlash == std::wstring::npos ? strPath : strPath.substr(nSlash + 1);
}

// The dialog with this title that tarvold.exe shows (the tests' own programs show the same
// title on the same desktop).
HWND FindProgramDialog(const std::wstring& strTitle)
{
    for (HWND hWnd = ::FindWindowExW(nullptr, nullptr, L"#32770", strTitle.c_str());
         hWnd != nullptr; hWnd = ::FindWindowExW(nullptr, hWnd, L"#32770", strTitle.c_str()))
    {
        if (::lstrcmpiW(ProgramOf(hWnd).c_str(), L"tarvold.exe") == 0)
        {
            return hWnd;
        }
    }
    return nullptr;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: tarvold-windowprobe.exe TITLE\n");
        return 2;
    }
    std::wstring strTitle;
    for (const char* p = argv[1]; *p != '\0'; ++p)
    {
        strTitle += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    }
    HWND hDlg = nullptr;
    for (int i = 0; i < 3000 && hDlg == nullptr; ++i)
    {
        hDlg = FindProgramDialog(strTitle);
        ::Sleep(10);
    }
    if (hDlg == nullptr)
    {
        std::fprintf(stderr, "tarvold-windowprobe: no dialog titled \"%s\"\n", argv[1]);
        return 1;
    }
    std::printf("%s\n%s\n", Text(hDlg).c_str(), Text(::GetDlgItem(hDlg, IDC_PORT)).c_str());
    std::fflush(stdout);
    ::SendMessageW(::GetDlgItem(hDlg, IDC_EXIT), BM_CLICK, 0, 0);
    for (int i = 0; i < 1000 && ::IsWindow(hDlg); ++i)
    {
        ::Sleep(10);
    }
    if (::IsWindow(hDlg))
    {
        std::fprintf(stderr, "tarvold-windowprobe: the dialog did not close on Exit\n");
        return 1;
    }
    return 0;
}
