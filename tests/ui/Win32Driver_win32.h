#pragma once

// What the Win32 dialog's tests do as a user would, from outside the window: read a window's
// text and class, press keys, find and read the message boxes a dialog owns. Test code only.
#include "Win32Api.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace win32driver
{
// A window's text (ASCII; anything else shows as '?').
inline std::string WindowText(HWND hWnd)
{
    wchar_t text[512] = {};
    ::GetWindowTextW(hWnd, text, 511);
    std::string strText;
    for (const wchar_t* p = text; *p != L'\0'; ++p)
    {
        strText += static_cast<char>(*p < 0x80 ? *p : L'?');
    }
    return strText;
}

inline std::wstring ClassName(HWND hWnd)
{
    wchar_t name[64] = {};
    ::GetClassNameW(hWnd, name, 63);
    return name;
}

// A key pressed and released as the keyboard would: it reaches the window with the focus. The
// input comes from a thread of its own, as a keyboard's does.
inline void PressKey(WORD nKey)
{
    std::thread keyboard([nKey] {
        INPUT input[2] = {};
        input[0].type = INPUT_KEYBOARD;
        input[0].ki.wVk = nKey;
        input[1] = input[0];
        input[1].ki.dwFlags = KEYEVENTF_KEYUP;
        ::SendInput(2, input, sizeof(INPUT));
    });
    keyboard.join();
}

// The visible message boxes of a thread that a window owns.
inline std::vector<HWND> OwnedBoxes(DWORD nThreadId, HWND hOwner)
{
    struct SFind
    {
        HWND hOwner;
        std::vector<HWND> boxes;
    } find{hOwner, {}};
    ::EnumThreadWindows(
        nThreadId,
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            auto* pFind = reinterpret_cast<SFind*>(lParam);
            if (ClassName(hWnd) == L"#32770" && hWnd != pFind->hOwner &&
                ::GetWindow(hWnd, GW_OWNER) == pFind->hOwner && ::IsWindowVisible(hWnd))
            {
                pFind->boxes.push_back(hWnd);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.boxes;
}

// The visible dialog with this title among a thread's windows; null when there is none.
inline HWND FindThreadDialog(DWORD nThreadId, const std::string& strTitle)
{
    struct SFind
    {
        const std::string* pTitle;
        HWND hFound;
    } find{&strTitle, nullptr};
    ::EnumThreadWindows(
        nThreadId,
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            auto* pFind = reinterpret_cast<SFind*>(lParam);
            if (ClassName(hWnd) == L"#32770" && ::IsWindowVisible(hWnd) &&
                WindowText(hWnd) == *pFind->pTitle)
            {
                pFind->hFound = hWnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.hFound;
}

// What a message box shows: its caption, its text, its icon and its buttons.
struct SBox
{
    std::string strCaption;
    std::string strText;
    HICON hIcon = nullptr;
    std::vector<int> buttons;
};

inline SBox ReadBox(HWND hBox)
{
    SBox box;
    box.strCaption = WindowText(hBox);
    for (HWND hChild = ::GetWindow(hBox, GW_CHILD); hChild != nullptr;
         hChild = ::GetWindow(hChild, GW_HWNDNEXT))
    {
        const std::wstring strClass = ClassName(hChild);
        const auto nStyle = static_cast<DWORD>(::GetWindowLongW(hChild, GWL_STYLE));
        if (strClass == L"Static" && (nStyle & SS_TYPEMASK) == SS_ICON)
        {
            box.hIcon = reinterpret_cast<HICON>(::SendMessageW(hChild, STM_GETICON, 0, 0));
        }
        else if (strClass == L"Static" && !WindowText(hChild).empty())
        {
            box.strText = WindowText(hChild);
        }
        else if (strClass == L"Button" && ::IsWindowVisible(hChild))
        {
            box.buttons.push_back(::GetDlgCtrlID(hChild));
        }
    }
    return box;
}

// Waits (on another thread than the window's) for a box that the window owns; null when none
// came in time.
inline HWND WaitForBox(DWORD nThreadId, HWND hOwner, int nTimeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (std::chrono::steady_clock::now() < end)
    {
        const std::vector<HWND> boxes = OwnedBoxes(nThreadId, hOwner);
        if (!boxes.empty())
        {
            return boxes.front();
        }
        ::Sleep(10);
    }
    return nullptr;
}

// Waits (off the window's thread) until the condition holds; false when the time ran out.
template <typename TCondition>
bool WaitFor(TCondition bDone, int nTimeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (!bDone())
    {
        if (std::chrono::steady_clock::now() >= end)
        {
            return false;
        }
        ::Sleep(10);
    }
    return true;
}
} // namespace win32driver
