#pragma once

#include <functional>
#include <thread>

struct SCommDev2State;

// The port's event thread on POSIX: it blocks in poll() on the port and a wake-up pipe, moves
// every byte the port receives into the device's ring, and marks the port lost when it has gone
// (a pulled USB adapter, a hung-up pseudo-terminal), never spinning on it.
//
// Threading: Start and Stop come from the device's owner thread; the thread itself touches only
// the port's descriptor (reads) and the ring, the lost mark and the counters of the state.
class CEventThread
{
public:
    // takeLineErrors gives the line-error flags that came up since it was last called.
    CEventThread(int nFd, SCommDev2State& state, std::function<unsigned()> takeLineErrors);
    ~CEventThread();
    CEventThread(const CEventThread&) = delete;
    CEventThread& operator=(const CEventThread&) = delete;

    // False when the thread could not be started (nError says why).
    bool Start(int& nError);
    // Wakes the thread and joins it.
    void Stop();

private:
    void Run();
    // Reads everything the port has; false when the thread must end (port gone).
    bool Drain();

    int m_nFd;
    int m_nWakeRead = -1; // the thread polls it; Stop writes to the other end
    int m_nWakeWrite = -1;
    SCommDev2State& m_state;
    std::function<unsigned()> m_takeLineErrors;
    std::thread m_thread;
};
