#pragma once

#include <string>

namespace tsim
{

// The COM numbers a link may carry.
constexpr int kMaxComNumber = 9999;

// The entry DIR/COM<n> that makes the simulator's port appear to the tool as COM port n (the
// tool's TARVOLD_PORTS folder): a symbolic link to the pseudo-terminal's slave. Removed again
// on destruction, if it still points where it was made to point.
//
// Threading: one thread at a time.
class CPortsLink
{
public:
    CPortsLink() = default;
    ~CPortsLink();
    CPortsLink(const CPortsLink&) = delete;
    CPortsLink& operator=(const CPortsLink&) = delete;

    // Creates DIR (and its parents) if needed. A stale link (to a terminal that no longer exists)
    // is replaced; a live one, or a file that is not a link, is left alone and reported.
    bool Create(const std::string& strDir, int nCom, const std::string& strTarget,
                std::string& strError);
    void Remove();

    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
    std::string m_strTarget;
};

} // namespace tsim
