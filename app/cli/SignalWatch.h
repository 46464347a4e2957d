#pragma once

#include <functional>
#include <initializer_list>
#include <memory>

// Linux: a thread that takes some of the process's signals and hands each one, by its number, to
// a callback on that thread, so that the callback may lock, wake other threads and write output
// like any other code. The signals are blocked in the constructing thread and in every thread
// made after it, so that only the watcher sees them: construct it first thing in main, before
// any thread but other watchers (each watcher thread blocks every signal).
//
// Threading: construct and destroy on one thread; the callback runs on the watcher thread.
class CSignalWatch
{
public:
    CSignalWatch(std::initializer_list<int> signals, std::function<void(int)> fnOnSignal);
    ~CSignalWatch();
    CSignalWatch(const CSignalWatch&) = delete;
    CSignalWatch& operator=(const CSignalWatch&) = delete;

    // False when the watcher could not be set up (the signals then keep their default action).
    bool IsWatching() const;

private:
    struct SImpl;
    std::unique_ptr<SImpl> m_pImpl;
};
