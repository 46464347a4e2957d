/*
 * Claims a COM number in a shared folder through a locked file and maintains the symbolic link
 * that goes with it. Claim prepares the folder, takes the lock, clears a leftover link and notes
 * an empty target; Point makes the link and notes where it leads, Withdraw undoes that, and Remove
 * also drops the lock. The note in the lock file tells a rival who holds the number and lets the
 * next claimant recognise a leftover link. m_nLockFd stands for the claim, and m_strPath is
 * non-empty only between Point and Withdraw.
 */
#include "PortsLink.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsim
{

namespace
{

// Tries each prefix in turn: for "/a/b" the empty one before the first slash is skipped, then "/a"
// and "/a/b" are created. Those that exist already are accepted.
bool MakeDirectories(const std::string& strDir, std::string& strError)
{
    std::string strPath;
    std::size_t nStart = 0;
    while (nStart <= strDir.size())
    {
        const std::size_t nSlash = strDir.find('/', nStart);
        const std::size_t nEnd = nSlash == std::string::npos ? strDir.size() : nSlash;
        strPath = strDir.substr(0, nEnd);
        if (!strPath.empty() && mkdir(strPath.c_str(), 0755) != 0 && errno != EEXIST)
        {
            strError = "cannot create folder " + strPath + ": " + std::strerror(errno);
            return false;
        }
        if (nSlash == std::string::npos)
        {
            break;
        }
        nStart = nSlash + 1;
    }
    struct stat info
    {
    };
    // mkdir also reports EEXIST for a plain file, so the final path is checked to be a folder.
    if (stat(strDir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    {
        strError = strDir + " is not a folder";
        return false;
    }
    return true;
}

bool ReadLink(const std::string& strPath, std::string& strTarget)
{
    char buffer[4096];
    // readlink adds no terminating zero, so the text is taken by the returned length.
    const ssize_t nLength = readlink(strPath.c_str(), buffer, sizeof buffer - 1);
    if (nLength < 0)
    {
        return false;
    }
    strTarget.assign(buffer, std::size_t(nLength));
    return true;
}

std::string ReadAll(int nFd)
{
    std::string strText;
    char buffer[512];
    ssize_t nRead = 0;
    off_t nAt = 0;
    // pread keeps its own offset, so the note is read from its start wherever the descriptor
    // stands.
    while ((nRead = pread(nFd, buffer, sizeof buffer, nAt)) > 0)
    {
        strText.append(buffer, std::size_t(nRead));
        nAt += nRead;
    }
    return strText;
}

// The lock file's note: "<pid> <target>\n", the target empty while there is no link.
std::string NotedTarget(const std::string& strNote)
{
    const std::size_t nSpace = strNote.find(' ');
    if (nSpace == std::string::npos)
    {
        return "";
    }
    const std::size_t nEnd = strNote.find('\n', nSpace);
    // In "123 /dev/pts/4\n" the space is at 3 and the newline at 14, so 10 characters from index 4
    // give "/dev/pts/4". Without a newline the rest of the text is taken.
    return strNote.substr(nSpace + 1, nEnd == std::string::npos ? nEnd : nEnd - nSpace - 1);
}

std::string NotedPid(const std::string& strNote)
{
    return strNote.substr(0, strNote.find(' '));
}

} // namespace

CPortsLink::~CPortsLink()
{
    Remove();
}

bool CPortsLink::Create(const std::string& strDir, int nCom, const std::string& strTarget,
                        std::string& strError)
{
    // If Point fails, the claim is still held until Remove or the destructor gives it up.
    return Claim(strDir, nCom, strError) && Point(strTarget, strError);
}

bool CPortsLink::Claim(const std::string& strDir, int nCom, std::string& strError)
{
    // An earlier claim is given up first, even if the new one then fails.
    Remove();
    if (nCom < 1 || nCom > kMaxComNumber)
    {
        strError = "COM port number must be from 1 to " + std::to_string(kMaxComNumber) + ", not " +
                   std::to_string(nCom);
        return false;
    }
    if (!MakeDirectories(strDir, strError))
    {
        return false;
    }
    m_strLinkPath = strDir + "/COM" + std::to_string(nCom);
    m_strLockPath = strDir + "/.COM" + std::to_string(nCom) + ".lock";
    std::string strPrevious;
    if (!TakeLock(strPrevious, strError) || !ClearStaleLink(strPrevious, strError))
    {
        // Releases the lock if the link was refused. If the lock was never obtained, m_nLockFd is
        // still -1, so the holder's lock file stays and only the paths are cleared.
        Remove();
        return false;
    }
    // Replaces the previous owner's note, so a rival now reads this process's pid and no target.
    NoteTarget("");
    return true;
}

bool CPortsLink::TakeLock(std::string& strPrevious, std::string& strError)
{
    // A simulator that gives up its claim removes the lock file while it holds the lock, so a
    // lock taken on a file that is no longer the one at that name is worth nothing: try again.
    for (int nAttempt = 0; nAttempt < 16; ++nAttempt)
    {
        const int nFd = open(m_strLockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (nFd < 0)
        {
            strError = "cannot open " + m_strLockPath + ": " + std::strerror(errno);
            return false;
        }
        // The lock belongs to the open file, so the kernel releases it when the process ends,
        // however it ends. LOCK_NB makes a held lock fail at once instead of waiting.
        if (flock(nFd, LOCK_EX | LOCK_NB) != 0)
        {
            // Saved now, because reading the note and closing the file can change errno.
            const int nError = errno;
            const std::string strNote = ReadAll(nFd);
            close(nFd);
            if (nError != EWOULDBLOCK)
            {
                strError = "cannot lock " + m_strLockPath + ": " + std::strerror(nError);
                return false;
            }
            const std::string strTarget = NotedTarget(strNote);
            strError =
                m_strLinkPath +
                (strTarget.empty() ? " is claimed" : " already points to " + strTarget + ",") +
                " for another simulator (pid " + NotedPid(strNote) + "); use another COM number";
            return false;
        }
        struct stat opened
        {
        };
        struct stat named
        {
        };
        // Same device and inode mean that the locked file is still the one other claimants will
        // open under that name.
        if (fstat(nFd, &opened) == 0 && stat(m_strLockPath.c_str(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
        {
            m_nLockFd = nFd;
            strPrevious = NotedTarget(ReadAll(nFd));
            return true;
        }
        close(nFd);
    }
    strError = "cannot claim " + m_strLinkPath + ": its lock file keeps changing";
    return false;
}

bool CPortsLink::ClearStaleLink(const std::string& strPrevious, std::string& strError)
{
    struct stat info
    {
    };
    // lstat looks at the entry itself, so a link whose terminal is gone is still found; stat would
    // report it as absent.
    if (lstat(m_strLinkPath.c_str(), &info) != 0)
    {
        return true;
    }
    std::string strOld;
    if (!S_ISLNK(info.st_mode) || !ReadLink(m_strLinkPath, strOld))
    {
        strError = m_strLinkPath + " exists and is not a link; remove it or use another COM number";
        return false;
    }
    struct stat target
    {
    };
    // stat follows the link, so failure here means that it leads nowhere.
    const bool bTargetGone = stat(m_strLinkPath.c_str(), &target) != 0;
    // The lock was free, so a link that the last claimant noted as its own was left by a
    // simulator that has gone, whoever's terminal that name leads to now.
    const bool bLeftBySimulator = !strPrevious.empty() && strPrevious == strOld;
    if (!bTargetGone && !bLeftBySimulator)
    {
        strError = m_strLinkPath + " already points to " + strOld +
                   ", a link no simulator made; remove it or use another COM number";
        return false;
    }
    if (unlink(m_strLinkPath.c_str()) != 0)
    {
        strError = "cannot remove the stale link " + m_strLinkPath + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void CPortsLink::NoteTarget(const std::string& strTarget)
{
    const std::string strNote = std::to_string(getpid()) + " " + strTarget + "\n";
    // Emptied first, or a shorter note would leave the tail of a longer one behind it.
    if (ftruncate(m_nLockFd, 0) == 0)
    {
        (void)!pwrite(m_nLockFd, strNote.data(), strNote.size(), 0);
    }
}

bool CPortsLink::Point(const std::string& strTarget, std::string& strError)
{
    if (!Claimed())
    {
        strError = "no COM number claimed to link";
        return false;
    }
    // symlink does not replace an existing name, so this object's own earlier link has to go
    // first.
    Withdraw();
    if (symlink(strTarget.c_str(), m_strLinkPath.c_str()) != 0)
    {
        strError = "cannot create " + m_strLinkPath + ": " + std::strerror(errno);
        return false;
    }
    // Set only after symlink succeeds, so Withdraw never tries to remove a link that this object
    // did not make.
    m_strPath = m_strLinkPath;
    m_strTarget = strTarget;
    NoteTarget(strTarget);
    return true;
}

void CPortsLink::Withdraw()
{
    if (m_strPath.empty())
    {
        return;
    }
    std::string strNow;
    // Another program may have replaced the link since; it is removed only if it still holds the
    // target written by Point.
    if (ReadLink(m_strPath, strNow) && strNow == m_strTarget)
    {
        (void)unlink(m_strPath.c_str());
    }
    m_strPath.clear();
    m_strTarget.clear();
    if (Claimed())
    {
        NoteTarget("");
    }
}

// The lock file is deleted while still locked. If the lock were released first, another simulator
// could take it in between and have its lock file deleted.
void CPortsLink::Remove()
{
    Withdraw();
    if (Claimed())
    {
        (void)unlink(m_strLockPath.c_str());
        close(m_nLockFd);
        m_nLockFd = -1;
    }
    m_strLinkPath.clear();
    m_strLockPath.clear();
}

} // namespace tsim
