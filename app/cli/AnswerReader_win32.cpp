// Answers on Windows. From a console: the key presses themselves (ReadConsoleInputW), waited for
// together with the cancel event, echoed as typed; a line-mode ReadConsole could not be cut short
// by another thread. From a pipe: what has arrived (PeekNamedPipe), looked at every few
// milliseconds while waiting on the cancel event, as a pipe handle cannot be waited on. From a
// file: read as it is, it never blocks.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "AnswerReader.h"
#include "Utf16.h"

#include <atomic>
#include <io.h>

namespace
{
// How often a pipe is looked at while nobody has typed; the question waits for a person.
constexpr DWORD kPipeLookMs = 20;
// Ctrl-Z, the end of input typed at a console.
constexpr wchar_t kEndOfInput = 0x1A;

// Drops the last character of a UTF-8 line (its continuation bytes with it).
void DropLastCharacter(std::string& strLine)
{
    while (!strLine.empty() && (static_cast<unsigned char>(strLine.back()) & 0xC0) == 0x80)
    {
        strLine.pop_back();
    }
    if (!strLine.empty())
    {
        strLine.pop_back();
    }
}

void Echo(const wchar_t* pszText)
{
    const HANDLE hOut = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD nWritten = 0;
    ::WriteConsoleW(hOut, pszText, static_cast<DWORD>(::lstrlenW(pszText)), &nWritten, nullptr);
}
} // namespace

struct CAnswerReader::SImpl
{
    std::FILE* pIn = nullptr;
    HANDLE hCancel = nullptr; // manual reset: set once by Cancel
    std::atomic<bool> bCancelled{false};

    bool ReadConsoleLine(HANDLE hIn, std::string& strLine);
    bool ReadPipeLine(HANDLE hIn, std::string& strLine);
    bool ReadFileLine(HANDLE hIn, std::string& strLine);
};

bool CAnswerReader::SImpl::ReadConsoleLine(HANDLE hIn, std::string& strLine)
{
    for (;;)
    {
        const HANDLE handles[2] = {hCancel, hIn};
        // The console's handle is signalled while it holds input records of any kind.
        if (::WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
        {
            return false; // cancelled, or the wait failed
        }
        INPUT_RECORD records[16];
        DWORD nCount = 0;
        if (::ReadConsoleInputW(hIn, records, 16, &nCount) == 0)
        {
            return false;
        }
        for (DWORD i = 0; i < nCount; ++i)
        {
            const INPUT_RECORD& record = records[i];
            if (record.EventType != KEY_EVENT || record.Event.KeyEvent.bKeyDown == 0)
            {
                continue; // mouse, focus, size and key-up events
            }
            const wchar_t c = record.Event.KeyEvent.uChar.UnicodeChar;
            for (WORD nRepeat = 0; nRepeat < record.Event.KeyEvent.wRepeatCount; ++nRepeat)
            {
                if (c == L'\r' || c == L'\n')
                {
                    Echo(L"\r\n");
                    return true;
                }
                if (c == kEndOfInput)
                {
                    return false;
                }
                if (c == L'\b')
                {
                    if (!strLine.empty())
                    {
                        DropLastCharacter(strLine);
                        Echo(L"\b \b");
                    }
                    continue;
                }
                if (c >= L' ')
                {
                    strLine += WideToUtf8(std::wstring_view(&c, 1));
                    const wchar_t echo[2] = {c, L'\0'};
                    Echo(echo);
                }
            }
        }
    }
}

bool CAnswerReader::SImpl::ReadPipeLine(HANDLE hIn, std::string& strLine)
{
    for (;;)
    {
        DWORD nAvailable = 0;
        if (::PeekNamedPipe(hIn, nullptr, 0, nullptr, &nAvailable, nullptr) == 0)
        {
            return false; // the writer closed its end, or the pipe broke
        }
        if (nAvailable == 0)
        {
            if (::WaitForSingleObject(hCancel, kPipeLookMs) != WAIT_TIMEOUT)
            {
                return false;
            }
            continue;
        }
        // Byte by byte: nothing is read ahead into a buffer that the next reader would not see.
        char c = 0;
        DWORD nRead = 0;
        if (::ReadFile(hIn, &c, 1, &nRead, nullptr) == 0 || nRead == 0)
        {
            return false;
        }
        if (TakeChar(strLine, c))
        {
            return true;
        }
        if (bCancelled.load())
        {
            return false;
        }
    }
}

bool CAnswerReader::SImpl::ReadFileLine(HANDLE hIn, std::string& strLine)
{
    for (;;)
    {
        char c = 0;
        DWORD nRead = 0;
        if (bCancelled.load() || ::ReadFile(hIn, &c, 1, &nRead, nullptr) == 0 || nRead == 0)
        {
            return false;
        }
        if (TakeChar(strLine, c))
        {
            return true;
        }
    }
}

CAnswerReader::CAnswerReader(std::FILE* pIn)
    : m_pImpl(std::make_unique<SImpl>())
{
    m_pImpl->pIn = pIn;
    m_pImpl->hCancel = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CAnswerReader::~CAnswerReader()
{
    if (m_pImpl->hCancel != nullptr)
    {
        ::CloseHandle(m_pImpl->hCancel);
    }
}

bool CAnswerReader::ReadLine(std::string& strLine)
{
    SImpl& impl = *m_pImpl;
    strLine.clear();
    if (impl.bCancelled.load() || impl.pIn == nullptr)
    {
        return false;
    }
    const int nFd = _fileno(impl.pIn);
    const HANDLE hIn =
        nFd >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(nFd)) : INVALID_HANDLE_VALUE;
    if (hIn == INVALID_HANDLE_VALUE || impl.hCancel == nullptr)
    {
        // An input without a handle (a string in memory) cannot block.
        char buffer[256];
        if (std::fgets(buffer, sizeof buffer, impl.pIn) == nullptr)
        {
            return false;
        }
        strLine = buffer;
        while (!strLine.empty() && (strLine.back() == '\n' || strLine.back() == '\r'))
        {
            strLine.pop_back();
        }
        return true;
    }
    DWORD nMode = 0;
    if (::GetConsoleMode(hIn, &nMode) != 0)
    {
        return impl.ReadConsoleLine(hIn, strLine);
    }
    if (::GetFileType(hIn) == FILE_TYPE_PIPE)
    {
        return impl.ReadPipeLine(hIn, strLine);
    }
    return impl.ReadFileLine(hIn, strLine);
}

void CAnswerReader::Cancel()
{
    m_pImpl->bCancelled.store(true);
    if (m_pImpl->hCancel != nullptr)
    {
        ::SetEvent(m_pImpl->hCancel);
    }
}
