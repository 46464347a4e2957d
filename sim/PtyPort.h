#pragma once

#include "LineSpeed.h"

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace tsim
{

// The simulator's end of the cable: a pseudo-terminal whose master side the simulator reads and
// writes, and whose slave side is the PC's serial port. The simulator keeps one descriptor of
// the slave open for its whole life (and never reads it), so the terminal lives on while the PC
// closes and reopens its side to change rates; otherwise the master would see hang-ups.
//
// Threading: the thread that drives the simulator; SlavePath from any thread once open.
class CPtyPort
{
public:
    CPtyPort() = default;
    ~CPtyPort();
    CPtyPort(const CPtyPort&) = delete;
    CPtyPort& operator=(const CPtyPort&) = delete;

    // Creates the pair and sets the slave raw, 8N1, at nInitialRate (so that a client that
    // sets no speed of its own talks at the receiver's rate). On failure strError says which
    // step failed, with the OS's message.
    bool Open(unsigned nInitialRate, std::string& strError);

    // Pulls the cable: closes both descriptors; the PC's side sees a hang-up.
    void Close();

    bool IsOpen() const { return m_nMaster >= 0; }
    int MasterFd() const { return m_nMaster; }
    const std::string& SlavePath() const { return m_strSlavePath; }

    // Non-blocking; -1 with errno as read(2)/write(2).
    ssize_t Read(void* pBuffer, std::size_t nLength);
    ssize_t Write(const void* pData, std::size_t nLength);

    // The PC's current line speed; zeros when it cannot be read.
    SLineSpeed LineSpeed() const;

    // Forgets an exclusive claim (TIOCEXCL) on the slave. A real port forgets it when its last
    // user closes it; this one never closes (the simulator holds it), so the simulator does it
    // when the PC has closed its side.
    void ClearExclusive();

private:
    int m_nMaster = -1;
    int m_nSlave = -1;
    std::string m_strSlavePath;
};

} // namespace tsim
