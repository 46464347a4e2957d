#include "FileRecordSource.h"

#include "EntryReader.h"
#include "RecordFilter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace
{
constexpr std::size_t kChunk = 1u << 20;

struct SCloseFile
{
    void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};
} // namespace

CFileRecordSource::CFileRecordSource(std::string strPath, ERecordFormat format)
    : m_strPath(std::move(strPath))
    , m_format(format)
{
}

void CFileRecordSource::Skip(std::size_t nLine, const std::string& strWhy)
{
    ++m_nSkipped;
    if (m_problems.size() < kKeptProblems)
    {
        m_problems.push_back(m_strPath + ":" + std::to_string(nLine) + ": " + strWhy +
                             "; the line is skipped");
    }
}

bool CFileRecordSource::ForEach(const SRecordFilter& filter,
                                const std::function<void(const SUnitEntry&)>& fnEntry,
                                std::string& strError)
{
    m_nSkipped = 0;
    m_problems.clear();
    errno = 0;
    const std::unique_ptr<std::FILE, SCloseFile> pFile(std::fopen(m_strPath.c_str(), "rb"));
    if (!pFile)
    {
        strError = m_strPath + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    CEntryReader reader(m_format);
    SUnitEntry entry;
    std::string strWhy;
    std::size_t nLine = 0;
    bool bTooLong = false; // the line under way is longer than any entry: read past, not kept
    // Returns false once the file is no record at all.
    const auto readLine = [&](std::string_view line) {
        ++nLine;
        if (bTooLong || line.size() > kLongestLine)
        {
            bTooLong = false;
            Skip(nLine, "longer than " + std::to_string(kLongestLine) + " bytes, so no entry");
            return true;
        }
        switch (reader.Read(line, entry, strWhy))
        {
        case ELineRead::Entry:
            if (IsSelected(filter, entry))
            {
                fnEntry(entry);
            }
            break;
        case ELineRead::NoEntry:
            break;
        case ELineRead::Malformed:
            Skip(nLine, strWhy);
            break;
        case ELineRead::NotRecord:
            strError = m_strPath + ": " + strWhy;
            return false;
        }
        return true;
    };

    std::vector<char> buffer(kChunk);
    std::size_t nKept = 0; // bytes of a line begun in an earlier chunk, at the buffer's start
    while (true)
    {
        if (buffer.size() - nKept < kChunk)
        {
            buffer.resize(nKept + kChunk);
        }
        const std::size_t nRead = std::fread(buffer.data() + nKept, 1, kChunk, pFile.get());
        if (nRead == 0)
        {
            if (std::ferror(pFile.get()))
            {
                strError = m_strPath + ": reading it failed after line " + std::to_string(nLine) +
                           ": " + std::strerror(errno);
                return false;
            }
            break;
        }
        const std::string_view data(buffer.data(), nKept + nRead);
        std::size_t nBegin = 0;
        for (std::size_t nEnd = data.find('\n', nKept); nEnd != std::string_view::npos;
             nEnd = data.find('\n', nBegin))
        {
            if (!readLine(data.substr(nBegin, nEnd - nBegin)))
            {
                return false;
            }
            nBegin = nEnd + 1;
        }
        nKept = data.size() - nBegin;
        if (nKept > kLongestLine)
        {
            bTooLong = true; // what came so far is dropped; the rest up to its line end too
            nKept = 0;
            continue;
        }
        std::memmove(buffer.data(), buffer.data() + nBegin, nKept);
    }
    // The last line, without its line end: cut short when the station stopped while writing it,
    // or simply a file that does not end in one.
    if (nKept > 0 || bTooLong)
    {
        if (!readLine(std::string_view(buffer.data(), nKept)))
        {
            return false;
        }
    }
    return true;
}
