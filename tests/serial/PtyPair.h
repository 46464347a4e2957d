#pragma once

#include "LineView.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The far end of a serial line for tests: a pseudo-terminal whose slave the code under test
// opens and whose master the test drives. The pair keeps one descriptor of its own on the slave
// (never read) so that the line survives the device closing and opening it again, as a
// simulator's would.
class CPtyPair
{
public:
    CPtyPair();
    ~CPtyPair();
    CPtyPair(const CPtyPair&) = delete;
    CPtyPair& operator=(const CPtyPair&) = delete;

    // False when the pair could not be made (the reason is in GetError).
    bool IsOk() const { return m_nMaster >= 0 && m_nKeeper >= 0; }
    const std::string& GetError() const { return m_strError; }
    const std::string& GetSlavePath() const { return m_strSlave; }
    int GetMaster() const { return m_nMaster; }

    // Sends bytes down the line to the slave; false when they did not all go within 5 s.
    bool Send(const std::vector<unsigned char>& bytes);
    bool Send(const std::string& text);
    // Takes exactly nCount bytes that the slave sent, waiting up to the time-out; fewer when they
    // did not come.
    std::vector<unsigned char> Receive(std::size_t nCount,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Whatever the slave sent and has arrived after a short quiet time.
    std::vector<unsigned char> ReceiveAvailable(
        std::chrono::milliseconds quiet = std::chrono::milliseconds(100));
    // The other end of the line goes away (as a pulled cable would take it).
    void CloseMaster();

private:
    int m_nMaster = -1;
    int m_nKeeper = -1;
    std::string m_strSlave;
    std::string m_strError;
};

// The slave's line settings, read through its master.
SLineView ReadLineView(int nMaster);

// A temporary folder, removed with its contents.
class CTempFolder
{
public:
    CTempFolder();
    ~CTempFolder();
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::string& GetPath() const { return m_strPath; }
    std::string PathOf(const std::string& strName) const { return m_strPath + "/" + strName; }
    // Creates a symbolic link, a file with the given text, or a folder (with parents) inside.
    bool Link(const std::string& strName, const std::string& strTarget) const;
    bool WriteFile(const std::string& strName, const std::string& strText = std::string()) const;
    bool MakeFolder(const std::string& strName) const;

private:
    std::string m_strPath;
};

// Runs fn in a child process under the unprivileged user "nobody" and returns fn's result;
// -1 when the child could not be run. The child may only make plain system calls when other
// threads run in the test.
int RunAsNobody(int (*fn)(void*), void* pContext);

// CPU time that the threads of this process not in 'before' have used so far (threads that
// have ended count 0).
std::vector<int> ListThreadIds();
std::chrono::milliseconds CpuTimeOfNewThreads(const std::vector<int>& before);
