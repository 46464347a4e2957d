#pragma once

#include "RecordSink.h"

#include <memory>

// A record whose every entry is given the bench's operator and work order before it is kept, so
// that whatever keeps the entries carries the labels the setup was given.
//
// Threading: as the sink it wraps.
class CLabelledRecord : public cRecordSink
{
public:
    CLabelledRecord(std::unique_ptr<cRecordSink> pRecord, SRecordLabels labels);

    bool Open() override { return m_pRecord->Open(); }
    std::string GetNote() const override { return m_pRecord->GetNote(); }
    bool Write(SUnitEntry& entry) override;
    std::string GetError() const override { return m_pRecord->GetError(); }
    bool HasFailed() const override { return m_pRecord->HasFailed(); }
    std::string GetName() const override { return m_pRecord->GetName(); }
    std::string GetStation() const override { return m_pRecord->GetStation(); }
    SRecordState GetState() const override { return m_pRecord->GetState(); }

private:
    std::unique_ptr<cRecordSink> m_pRecord;
    const SRecordLabels m_labels;
};
