#include "LineRecord.h"

#include "EntryText.h"
#include "RecordId.h"

CLineRecord::CLineRecord(std::string strPath, ERecordFormat format, SRecordLabels labels)
    : m_strPath(std::move(strPath))
    , m_format(format)
    , m_labels(std::move(labels))
    , m_random(RecordIdSeed())
{
}

bool CLineRecord::Open()
{
    std::lock_guard guard(m_lock);
    std::string strError;
    if (!m_file.Open(m_strPath, strError))
    {
        m_strError = m_strPath + ": " + strError;
        return false;
    }
    const auto refuse = [this](const std::string& strWhy) {
        m_strError = strWhy;
        m_file.Discard();
        return false;
    };
    const std::string strFirst =
        m_format == ERecordFormat::Csv ? m_file.ReadFirstLine() : std::string();
    if (strFirst == EntryCsvHeaderBefore())
    {
        return refuse(m_strPath +
                      " was written by an earlier version of this tool, whose entries lack "
                      "record_id, seq, station and schema; give a new file");
    }
    if (strFirst == EntryCsvHeaderOf2())
    {
        return refuse(m_strPath +
                      " was written by an earlier version of this tool (schema 2), whose rows "
                      "lack device_reply, operator and work_order; give a new file");
    }
    if (!strFirst.empty() && strFirst != EntryCsvHeader())
    {
        return refuse(m_strPath + " holds other columns than this tool writes; give a new file");
    }
    if (!m_file.EndsInLineEnd())
    {
        // A line cut short (a power cut, a kill while it was written): ended here, so that the
        // next entry stands on a line of its own instead of being glued to the fragment.
        if (m_file.Append("\n", strError) == ERecordWrite::NotWritten)
        {
            return refuse(m_strPath + ": " + strError);
        }
        m_strNote = m_strPath +
                    " ended in a line cut short (a power cut, or a stop while it was written): a "
                    "line end was added after it, so that the next entries stand on lines of "
                    "their own";
    }
    if (m_format == ERecordFormat::Csv && strFirst.empty() &&
        m_file.Append(std::string(EntryCsvHeader()) + "\n", strError) != ERecordWrite::Synced)
    {
        return refuse(m_strPath + ": " + strError);
    }
    // The first unit's entry must not be where a full disk is found out.
    if (!m_file.Probe(strError))
    {
        return refuse(m_strPath + ": " + strError);
    }
    return true;
}

std::string CLineRecord::GetNote() const
{
    std::lock_guard guard(m_lock);
    return m_strNote;
}

bool CLineRecord::Write(SUnitEntry& entry)
{
    ERecordWrite written = ERecordWrite::NotWritten;
    {
        std::lock_guard guard(m_lock);
        if (entry.strRecordId.empty())
        {
            entry.strRecordId = MakeRecordId(m_random);
        }
        if (entry.nSeq == 0)
        {
            entry.nSeq = ++m_nSeq;
        }
        entry.strStation = m_labels.strStation;
        entry.strOperator = m_labels.strOperator;
        entry.strWorkOrder = m_labels.strWorkOrder;
        if (!m_strError.empty())
        {
            return false;
        }
        const std::string strLine =
            (m_format == ERecordFormat::Csv ? EntryCsvRow(entry) : EntryJsonLine(entry)) + "\n";
        std::string strError;
        written = m_file.Append(strLine, strError);
        if (written == ERecordWrite::Synced)
        {
            return true;
        }
        m_strError = m_strPath + ": " + strError;
    }
    return written == ERecordWrite::NotSynced;
}

bool CLineRecord::HasFailed() const
{
    std::lock_guard guard(m_lock);
    return !m_strError.empty();
}

std::string CLineRecord::GetError() const
{
    std::lock_guard guard(m_lock);
    return m_strError;
}
