#include "LabelledRecord.h"

#include <utility>

CLabelledRecord::CLabelledRecord(std::unique_ptr<cRecordSink> pRecord, SRecordLabels labels)
    : m_pRecord(std::move(pRecord))
    , m_labels(std::move(labels))
{
}

bool CLabelledRecord::Write(SUnitEntry& entry)
{
    entry.strOperator = m_labels.strOperator;
    entry.strWorkOrder = m_labels.strWorkOrder;
    return m_pRecord->Write(entry);
}
