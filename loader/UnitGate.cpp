#include "UnitGate.h"

bool CUnitGate::Take()
{
    {
        std::lock_guard guard(m_lock);
        if (m_bClosed || (m_pSharedClose != nullptr && m_pSharedClose->load()))
        {
            return false;
        }
        m_bHeld = true;
    }
    if (m_fnOnTake)
    {
        m_fnOnTake();
    }
    return true;
}

void CUnitGate::Release()
{
    std::lock_guard guard(m_lock);
    m_bHeld = false;
}

bool CUnitGate::Close()
{
    std::lock_guard guard(m_lock);
    m_bClosed = true;
    return m_bHeld;
}

bool CUnitGate::IsClosed() const
{
    std::lock_guard guard(m_lock);
    return m_bClosed || (m_pSharedClose != nullptr && m_pSharedClose->load());
}

bool CUnitGate::IsHeld() const
{
    std::lock_guard guard(m_lock);
    return m_bHeld;
}
