#include "RunSlot.h"

#include "RunControl.h"

void CRunSlot::Set(cRunControl* pRun)
{
    std::lock_guard guard(m_lock);
    m_pRun = pRun;
}

void CRunSlot::Close()
{
    std::lock_guard guard(m_lock);
    m_pRun = nullptr;
    m_bClosed = true;
}

CRunSlot::EDelivery CRunSlot::OnSignal(EStopSignal signal)
{
    std::lock_guard guard(m_lock);
    if (m_bClosed)
    {
        return EDelivery::Closed;
    }
    if (m_pRun == nullptr)
    {
        return EDelivery::NoRun;
    }
    m_pRun->OnSignal(signal);
    return EDelivery::Delivered;
}

bool CRunSlot::HoldSuspend()
{
    std::lock_guard guard(m_lock);
    return m_pRun != nullptr && m_pRun->HoldSuspend();
}
