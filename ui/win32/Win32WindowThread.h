#pragma once

#include <deque>
#include <functional>

// The hand-off between other threads and the window's thread: a message-only window of the
// window's thread. A call from another thread is a message sent to it, so it runs whenever that
// thread takes messages (the modal run, a message box, a timer's wait, ServeUntil), and the
// caller waits for it. Calls the window's thread makes to itself run at once.
//
// Threading: made and destroyed on the window's thread, which makes every call but
// IsWindowThread, RunOnWindowThread and Wake; those three any thread may make.
class CWin32WindowThread
{
public:
    // Throws std::runtime_error when the message-only window cannot be made.
    CWin32WindowThread();
    ~CWin32WindowThread();
    CWin32WindowThread(const CWin32WindowThread&) = delete;
    CWin32WindowThread& operator=(const CWin32WindowThread&) = delete;

    bool IsWindowThread() const;
    // Runs fn on the window's thread and returns when it has run; what fn throws is thrown again
    // here. Throws std::runtime_error when the call could not be handed over.
    void RunOnWindowThread(const std::function<void()>& fn);
    // Waits until bDone returns true, serving calls and messages meanwhile; looks at bDone again
    // after each message and after each Wake. A quit request met meanwhile is passed on.
    void ServeUntil(const std::function<bool()>& bDone);
    // A ServeUntil on the window's thread looks at its condition again.
    void Wake();
    // Runs fn (which must not throw) on the window's thread after the messages already queued.
    void RunLater(std::function<void()> fn);

private:
    friend struct SWin32WindowThreadProc;

    unsigned long m_nThreadId;
    void* m_hInvoker = nullptr;                // HWND of the message-only window
    std::deque<std::function<void()>> m_later; // window's thread only
};
