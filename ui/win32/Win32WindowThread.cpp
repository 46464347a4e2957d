#include "Win32Api.h"

#include "Win32WindowThread.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace
{
// Private messages of the message-only window.
constexpr UINT kRunCall = WM_APP + 1;  // lParam: the SHandedCall to run
constexpr UINT kWake = WM_APP + 2;     // nothing to do: a ServeUntil looks at its condition
constexpr UINT kRunLater = WM_APP + 3; // the oldest of the calls queued by RunLater

const wchar_t* const kInvokerClass = L"TarvoldWindowThread";

// A call handed to the window's thread, with whatever it threw.
struct SHandedCall
{
    const std::function<void()>* pFn = nullptr;
    bool bRan = false;
    std::exception_ptr error;
};
} // namespace

struct SWin32WindowThreadProc
{
    static LRESULT CALLBACK Invoker(HWND hWnd, UINT nMessage, WPARAM wParam, LPARAM lParam)
    {
        auto* pThread =
            reinterpret_cast<CWin32WindowThread*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        switch (nMessage)
        {
        case kRunCall: {
            auto* pCall = reinterpret_cast<SHandedCall*>(lParam);
            pCall->bRan = true;
            try
            {
                (*pCall->pFn)();
            }
            catch (...)
            {
                pCall->error = std::current_exception(); // thrown again on the calling thread
            }
            return 0;
        }
        case kWake:
            return 0;
        case kRunLater:
            if (pThread != nullptr && !pThread->m_later.empty())
            {
                const std::function<void()> fn = std::move(pThread->m_later.front());
                pThread->m_later.pop_front();
                fn();
            }
            return 0;
        default:
            break;
        }
        return ::DefWindowProcW(hWnd, nMessage, wParam, lParam);
    }
};

CWin32WindowThread::CWin32WindowThread()
    : m_nThreadId(::GetCurrentThreadId())
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &SWin32WindowThreadProc::Invoker;
    windowClass.hInstance = ProgramInstance();
    windowClass.lpszClassName = kInvokerClass;
    // Registered once per process; a second window finds it there.
    if (::RegisterClassExW(&windowClass) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    {
        throw std::runtime_error(Win32ErrorText("the dialog's window class cannot be registered"));
    }
    const HWND hInvoker = ::CreateWindowExW(0, kInvokerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                            nullptr, ProgramInstance(), nullptr);
    if (hInvoker == nullptr)
    {
        throw std::runtime_error(
            Win32ErrorText("the window's thread cannot take calls from other threads: its "
                           "message-only window was not created"));
    }
    ::SetWindowLongPtrW(hInvoker, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_hInvoker = hInvoker;
}

CWin32WindowThread::~CWin32WindowThread()
{
    ::DestroyWindow(static_cast<HWND>(m_hInvoker));
}

bool CWin32WindowThread::IsWindowThread() const
{
    return ::GetCurrentThreadId() == m_nThreadId;
}

void CWin32WindowThread::RunOnWindowThread(const std::function<void()>& fn)
{
    if (IsWindowThread())
    {
        fn();
        return;
    }
    // A sent message: it runs on the window's thread the next time that thread takes messages,
    // and this thread waits for it (serving messages sent to its own windows meanwhile).
    SHandedCall call;
    call.pFn = &fn;
    ::SendMessageW(static_cast<HWND>(m_hInvoker), kRunCall, 0, reinterpret_cast<LPARAM>(&call));
    if (!call.bRan)
    {
        throw std::runtime_error(
            Win32ErrorText("a call could not be handed to the window's thread"));
    }
    if (call.error)
    {
        std::rethrow_exception(call.error);
    }
}

void CWin32WindowThread::ServeUntil(const std::function<bool()>& bDone)
{
    bool bQuit = false;
    WPARAM nQuitCode = 0;
    while (!bDone())
    {
        MSG msg;
        // Calls sent from other threads run inside PeekMessage; each message is followed by a
        // new look at the condition.
        if (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != 0)
        {
            if (msg.message == WM_QUIT)
            {
                bQuit = true;
                nQuitCode = msg.wParam;
                continue;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
            continue;
        }
        ::MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    if (bQuit)
    {
        ::PostQuitMessage(static_cast<int>(nQuitCode));
    }
}

void CWin32WindowThread::Wake()
{
    ::PostMessageW(static_cast<HWND>(m_hInvoker), kWake, 0, 0);
}

void CWin32WindowThread::RunLater(std::function<void()> fn)
{
    m_later.push_back(std::move(fn));
    ::PostMessageW(static_cast<HWND>(m_hInvoker), kRunLater, 0, 0);
}
