#include "PortNumbering.h"

int CPortNumbering::NumberOf(const std::string& strKey)
{
    std::lock_guard guard(m_lock);
    const auto [it, bNew] = m_numbers.emplace(strKey, m_nNext);
    if (bNew)
    {
        ++m_nNext;
    }
    return it->second;
}

void CPortNumbering::Clear()
{
    std::lock_guard guard(m_lock);
    m_numbers.clear();
    m_nNext = 1;
}
