#include "LineRecordImport.h"

#include "EntryText.h"
#include "FileRecordSource.h"
#include "NameBasedId.h"

#include <filesystem>
#include <system_error>

CLineRecordImport::CLineRecordImport(std::string strPath, ERecordFormat format)
    : m_strPath(std::move(strPath))
    , m_format(format)
{
}

bool CLineRecordImport::Open(std::string& strError)
{
    std::error_code error;
    if (std::filesystem::file_size(m_strPath, error) > 0 && !error)
    {
        CFileRecordSource existing(m_strPath, m_format);
        const bool bRead = existing.ForEach(
            {},
            [this](const SUnitEntry& entry) {
                m_ids.insert(entry.strRecordId.empty() ? NameBasedRecordId(entry)
                                                       : entry.strRecordId);
            },
            strError);
        if (!bRead)
        {
            return false;
        }
        if (existing.GetSkipped() > 0)
        {
            strError = existing.GetProblems().front() + " (" +
                       std::to_string(existing.GetSkipped()) +
                       " lines in all): an entry in it could not be told from a new one; mend "
                       "the line, or import into another record";
            return false;
        }
    }
    if (!m_file.Open(m_strPath, strError))
    {
        strError = m_strPath + ": " + strError;
        return false;
    }
    const std::string strFirst =
        m_format == ERecordFormat::Csv ? m_file.ReadFirstLine() : std::string();
    if (!strFirst.empty() && strFirst != EntryCsvHeader())
    {
        strError = m_strPath + " holds other columns than this tool writes; import into a new file";
        m_file.Close();
        return false;
    }
    if (!m_file.EndsInLineEnd() && m_file.Append("\n", strError) != ERecordWrite::Synced)
    {
        strError = m_strPath + ": " + strError;
        return false;
    }
    if (m_format == ERecordFormat::Csv && strFirst.empty() &&
        m_file.Append(std::string(EntryCsvHeader()) + "\n", strError) != ERecordWrite::Synced)
    {
        strError = m_strPath + ": " + strError;
        m_file.Discard();
        return false;
    }
    return true;
}

bool CLineRecordImport::Import(const std::vector<SUnitEntry>& entries, std::size_t& nAdded,
                               std::string& strError)
{
    nAdded = 0;
    std::string strText;
    std::vector<const std::string*> added;
    std::unordered_set<std::string> batch;
    for (const SUnitEntry& entry : entries)
    {
        if (m_ids.count(entry.strRecordId) != 0 || !batch.insert(entry.strRecordId).second)
        {
            continue;
        }
        strText += (m_format == ERecordFormat::Csv ? EntryCsvRow(entry) : EntryJsonLine(entry));
        strText += '\n';
        added.push_back(&entry.strRecordId);
    }
    if (strText.empty())
    {
        return true;
    }
    const ERecordWrite written = m_file.Append(strText, strError);
    if (written == ERecordWrite::NotWritten)
    {
        strError = m_strPath + ": " + strError + "; none of these entries was imported";
        return false;
    }
    for (const std::string* pId : added)
    {
        m_ids.insert(*pId);
    }
    nAdded = added.size();
    if (written == ERecordWrite::NotSynced)
    {
        strError = m_strPath + ": " + strError;
        return false;
    }
    return true;
}
