#pragma once

#include <string>

namespace tsim
{

// Notices when other programs open and close the simulator's port (inotify on the slave's
// device node), so that the simulator can tell when the PC holds its port and when it has let
// go of it.
//
// Threading: the thread that drives the simulator.
class CPortWatch
{
public:
    CPortWatch() = default;
    ~CPortWatch();
    CPortWatch(const CPortWatch&) = delete;
    CPortWatch& operator=(const CPortWatch&) = delete;

    // False (with the OS's message) when the node cannot be watched; the simulator then runs
    // without knowing about opens and closes.
    bool Start(const std::string& strPath, std::string& strError);
    void Stop();

    // Descriptor to poll for readability; -1 when not watching.
    int Fd() const { return m_nFd; }

    // Takes the opens and closes seen since the last call. Non-blocking.
    void Drain(unsigned& nOpens, unsigned& nCloses);

private:
    int m_nFd = -1;
};

} // namespace tsim
