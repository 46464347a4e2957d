#pragma once

#include <cstdio>
#include <string>

// A pipe for tests: its read end as a stream for the code under test, its write end for the test
// to type into and close (the end of the input).
class CTestPipe
{
public:
    CTestPipe();
    ~CTestPipe();
    CTestPipe(const CTestPipe&) = delete;
    CTestPipe& operator=(const CTestPipe&) = delete;

    bool IsOk() const { return m_pRead != nullptr && m_nWrite >= 0; }
    std::FILE* ReadStream() const { return m_pRead; }
    // Writes all of the text; false when it could not.
    bool Type(const std::string& strText);
    void CloseWriteEnd();

private:
    std::FILE* m_pRead = nullptr;
    int m_nWrite = -1;
};
