#include "PgRecord.h"

#include "DefaultRecordPath.h"
#include "PgConninfo.h"

CPgRecord::CPgRecord(std::string strConninfo, std::string strSpoolPath, SRecordLabels labels,
                     SForwarderTimes times)
    : m_strName(MaskPgPassword(strConninfo))
    , m_strConninfo(std::move(strConninfo))
    , m_labels(std::move(labels))
    , m_times(times)
    , m_strSpoolPath(std::move(strSpoolPath))
{
}

CPgRecord::~CPgRecord()
{
    Finish();
}

bool CPgRecord::Open()
{
    if (!CPgConnection::Check(m_strConninfo, m_strError))
    {
        return false;
    }
    if (m_strSpoolPath.empty())
    {
        std::string strError;
        m_strSpoolPath = DefaultRecordPath(strError);
        if (m_strSpoolPath.empty())
        {
            m_strError = "no database on this bench for the entries to wait in for the server " +
                         m_strName + ": " + strError;
            return false;
        }
    }
    m_pSpool = std::make_unique<CSqliteRecord>(m_strSpoolPath, m_labels);
    if (!m_pSpool->Open())
    {
        m_strError = "the bench's database, where entries wait for the server " + m_strName + ": " +
                     m_pSpool->GetError();
        m_pSpool.reset();
        return false;
    }
    m_pForwarder = std::make_unique<CRecordForwarder>(*m_pSpool, m_strConninfo, m_times);
    m_pForwarder->Start();
    return true;
}

std::string CPgRecord::GetNote() const
{
    if (!m_pSpool)
    {
        return {};
    }
    std::string strNote = "Each entry is kept in " + m_strSpoolPath +
                          " first, and forwarded from there to " + m_strName;
    if (const std::string strSpool = m_pSpool->GetNote(); !strSpool.empty())
    {
        strNote += ". " + strSpool;
    }
    return strNote;
}

bool CPgRecord::Write(SUnitEntry& entry)
{
    return m_pForwarder && m_pForwarder->Keep(entry);
}

std::string CPgRecord::GetError() const
{
    if (!m_strError.empty() || !m_pSpool)
    {
        return m_strError.empty() ? "the record is not open" : m_strError;
    }
    return m_pSpool->GetError();
}

bool CPgRecord::HasFailed() const
{
    return !m_strError.empty() || (m_pSpool && m_pSpool->HasFailed());
}

SRecordState CPgRecord::GetState() const
{
    SRecordState state = cRecordSink::GetState();
    state.bForwards = true;
    state.strServer = m_strName;
    if (m_pForwarder)
    {
        m_pForwarder->FillState(state);
    }
    return state;
}

void CPgRecord::Finish()
{
    if (m_pForwarder)
    {
        m_pForwarder->Stop();
    }
}
