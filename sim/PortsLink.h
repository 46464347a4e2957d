#pragma once

#include <string>

namespace tsim
{

// The COM numbers a link may carry.
constexpr int kMaxComNumber = 9999;

// The entry DIR/COM<n> that makes the simulator's port appear to the tool as COM port n (the
// tool's TARVOLD_PORTS folder): a symbolic link to the pseudo-terminal's slave.
//
// Several simulators may share one folder, one COM number each. A simulator claims its number
// with a lock on DIR/.COM<n>.lock (which the tool's port list ignores) that lives exactly as long
// as the claim or the process, and notes there where its link points. So a link is live while a
// simulator holds its lock; a link that a simulator left when it died is known as such even when
// its terminal's number has since gone to another simulator's terminal. A link that no
// simulator made (a real port, say) is never touched.
//
// Threading: one thread at a time.
class CPortsLink
{
public:
    CPortsLink() = default;
    ~CPortsLink();
    CPortsLink(const CPortsLink&) = delete;
    CPortsLink& operator=(const CPortsLink&) = delete;

    // Claim, then Point.
    bool Create(const std::string& strDir, int nCom, const std::string& strTarget,
                std::string& strError);
    // Creates DIR (and its parents) if needed and claims COM<nCom> there. A link that is stale
    // (its terminal is gone, or the simulator that made it is) is removed; a live one, or an
    // entry that is not a simulator's link, is left alone and reported.
    bool Claim(const std::string& strDir, int nCom, std::string& strError);
    // Makes the claimed DIR/COM<n> point to strTarget (again, after Withdraw).
    bool Point(const std::string& strTarget, std::string& strError);
    // Removes the link but keeps the claim: the port is gone for a while.
    void Withdraw();
    // Removes the link, if it still points where it was made to point, and gives up the claim.
    void Remove();

    bool Claimed() const { return m_nLockFd >= 0; }
    // DIR/COM<n> while it points to the terminal; empty otherwise.
    const std::string& Path() const { return m_strPath; }

private:
    bool TakeLock(std::string& strPrevious, std::string& strError);
    bool ClearStaleLink(const std::string& strPrevious, std::string& strError);
    void NoteTarget(const std::string& strTarget);

    std::string m_strLinkPath; // DIR/COM<n>, once claimed
    std::string m_strLockPath;
    int m_nLockFd = -1;
    std::string m_strPath; // m_strLinkPath while the link is there
    std::string m_strTarget;
};

} // namespace tsim
