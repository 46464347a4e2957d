/*
 * Answers Windows' questions about the end of the session from a hidden window with its own thread
 * and message loop. The constructor makes two events, starts the thread and waits on hReady until
 * Run has made the window or failed to. WindowProc finds its SImpl through the window's user data
 * and may hold the session's end on hProgramEnding. The destructor sets that event before it
 * closes the window and joins the thread, so a held end is let go first.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "SessionEndWindow.h"

#include "KeepAwake.h"
#include "Utf16.h"

#include <system_error>
#include <thread>
#include <utility>

struct CSessionEndWindow::SImpl
{
    std::function<void()> fnOnSessionEnd;
    HANDLE hProgramEnding = nullptr; // set when the window is destroyed
    HANDLE hReady = nullptr;         // set once the window exists (or could not be made)
    HWND hWnd = nullptr;             // written by the window's thread before hReady
    std::thread thread;

    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam);
    void Run();
};

LRESULT CALLBACK CSessionEndWindow::SImpl::WindowProc(HWND hWnd, UINT nMessage, WPARAM wParam,
                                                      LPARAM lParam)
{
    // CreateWindowExW's last argument, the SImpl, arrives here and is kept with the window for
    // later messages. Messages sent before this one find a null pointer. The message still goes on
    // to DefWindowProcW, whose answer lets the creation continue.
    if (nMessage == WM_NCCREATE)
    {
        const auto* pCreate = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(hWnd, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(pCreate->lpCreateParams));
    }
    auto* pImpl = reinterpret_cast<SImpl*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    switch (nMessage)
    {
    case WM_QUERYENDSESSION:
        // Asked first: refused while a device is being written, with the reason to show.
        if (CKeepAwake::IsHeld())
        {
            ::ShutdownBlockReasonCreate(hWnd, Utf8ToWide(CKeepAwake::kReason).c_str());
            return FALSE;
        }
        ::ShutdownBlockReasonDestroy(hWnd);
        // A reason left from an earlier refusal is taken away first, so that it does not outlive
        // the load it spoke of.
        return TRUE;
    case WM_ENDSESSION:
        // wParam: the session ends after all (the user chose to end it regardless). Windows ends
        // the program once this returns: the port is given back first.
        if (wParam != FALSE && pImpl != nullptr)
        {
            // Runs on the window's thread, so the callback must not destroy this object: the
            // destructor would join the very thread it runs on. The wait after it ends when
            // another thread starts the destructor, or after kHoldMs.
            pImpl->fnOnSessionEnd();
            ::WaitForSingleObject(pImpl->hProgramEnding, kHoldMs);
        }
        return 0;
    // WM_CLOSE from the destructor leads here by way of DefWindowProcW; the quit message then ends
    // Run's loop.
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(hWnd, nMessage, wParam, lParam);
}

void CSessionEndWindow::SImpl::Run()
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &SImpl::WindowProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    // The class is not unregistered with the window, so a second object in the same process finds
    // it there and uses it.
    if (::RegisterClassExW(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS)
    {
        // Top-level (a message-only window is never asked) and never shown.
        hWnd = ::CreateWindowExW(0, kClassName, L"tarvold-cli", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                 nullptr, ::GetModuleHandleW(nullptr), this);
    }
    ::SetEvent(hReady);
    // hReady is already set at this point, so the constructor goes on even when there is no
    // window.
    if (hWnd == nullptr)
    {
        return;
    }
    MSG msg;
    // GetMessageW gives 0 for the quit message and -1 for an error; "> 0" ends the loop on both.
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0)
    {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

CSessionEndWindow::CSessionEndWindow(std::function<void()> fnOnSessionEnd)
    : m_pImpl(std::make_unique<SImpl>())
{
    m_pImpl->fnOnSessionEnd = std::move(fnOnSessionEnd);
    // Manual-reset events stay set: a wait that starts after the destructor has signalled returns
    // at once.
    m_pImpl->hProgramEnding = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_pImpl->hReady = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_pImpl->hProgramEnding == nullptr || m_pImpl->hReady == nullptr)
    {
        return;
    }
    try
    {
        // The thread holds a plain pointer to the SImpl, which stays valid because the destructor
        // joins before m_pImpl goes.
        m_pImpl->thread = std::thread([pImpl = m_pImpl.get()] { pImpl->Run(); });
    }
    catch (const std::system_error&)
    {
        return;
    }
    ::WaitForSingleObject(m_pImpl->hReady, INFINITE);
}

CSessionEndWindow::~CSessionEndWindow()
{
    if (m_pImpl->hProgramEnding != nullptr)
    {
        ::SetEvent(m_pImpl->hProgramEnding);
    }
    if (m_pImpl->hWnd != nullptr)
    {
        ::PostMessageW(m_pImpl->hWnd, WM_CLOSE, 0, 0);
    }
    if (m_pImpl->thread.joinable())
    {
        m_pImpl->thread.join();
    }
    // Closed only after the join, since Run and WindowProc use both handles.
    for (HANDLE hEvent : {m_pImpl->hProgramEnding, m_pImpl->hReady})
    {
        if (hEvent != nullptr)
        {
            ::CloseHandle(hEvent);
        }
    }
}

bool CSessionEndWindow::IsRunning() const
{
    return m_pImpl->hWnd != nullptr;
}
