#pragma once

#include <functional>
#include <memory>

// A program that loads user32, as tarvold-cli does on Windows, is no longer told of log-off and
// shut-down through its console's control handler: Windows asks its top-level windows instead, and
// ends a program that has none without a word. This hidden top-level window answers for the
// program. While a load holds the machine up (CKeepAwake) it refuses the end of the session and
// names the reason, which Windows shows; when the session ends all the same, it calls
// fnOnSessionEnd (the program stops, as on the loss of its console) and holds the end back until
// the program has given its port back and ended, for at most kHoldMs.
//
// Threading: the window runs on a thread of its own, which also calls fnOnSessionEnd. Construct
// and destroy on one thread; destroying it tells a held end that the program is ending.
class CSessionEndWindow
{
public:
    explicit CSessionEndWindow(std::function<void()> fnOnSessionEnd);
    ~CSessionEndWindow();
    CSessionEndWindow(const CSessionEndWindow&) = delete;
    CSessionEndWindow& operator=(const CSessionEndWindow&) = delete;

    // False when the window could not be made (the session then ends the program unasked).
    bool IsRunning() const;

    // The name of the window's class, by which tests find it.
    static constexpr const wchar_t* kClassName = L"TarvoldSessionEnd";
    // Windows itself gives a program about 5 s after its answer; the runner gives the port back
    // within its own 5 s.
    static constexpr unsigned kHoldMs = 10000;

private:
    struct SImpl;
    std::unique_ptr<SImpl> m_pImpl;
};
