/*
 * Keeps bytes in circular storage: Store copies in at the head, Take copies out at the tail, and
 * both split the copy where the storage ends. The separate count tells a full ring from an empty
 * one, since head and tail are equal in both.
 */
#include "ReceiveRing.h"

#include <algorithm>
#include <cstring>
#include <new>

bool CReceiveRing::Allocate(std::size_t nSize)
{
    std::lock_guard<std::mutex> guard(m_lock);
    try
    {
        m_ring.assign(nSize, 0);
    }
    catch (const std::bad_alloc&)
    {
        // Any older storage goes too, so the size is 0 and the ring acts as released.
        m_ring.clear();
        m_ring.shrink_to_fit();
        m_nHead = m_nTail = m_nCount = 0;
        return false;
    }
    m_nHead = m_nTail = m_nCount = 0;
    return true;
}

void CReceiveRing::Release()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The swap gives the memory back, which clear() alone need not do.
    std::vector<unsigned char>().swap(m_ring);
    m_nHead = m_nTail = m_nCount = 0;
}

std::size_t CReceiveRing::Store(const unsigned char* pData, std::size_t nLength)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const std::size_t nSize = m_ring.size();
    const std::size_t nStored = std::min(nLength, nSize - m_nCount);
    // Also catches a ring without storage, for which the modulo below would divide by zero.
    if (nStored == 0)
    {
        return 0;
    }
    // With size 4096, head 4090 and 10 bytes to keep, 6 go to the end and 4 to the start, and the
    // head becomes 4.
    const std::size_t nFirst = std::min(nStored, nSize - m_nHead);
    std::memcpy(m_ring.data() + m_nHead, pData, nFirst);
    std::memcpy(m_ring.data(), pData + nFirst, nStored - nFirst);
    m_nHead = (m_nHead + nStored) % nSize;
    m_nCount += nStored;
    return nStored;
}

std::size_t CReceiveRing::Take(unsigned char* pBuffer, std::size_t nLimit)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const std::size_t nSize = m_ring.size();
    const std::size_t nTaken = std::min(nLimit, m_nCount);
    if (nTaken == 0)
    {
        return 0;
    }
    const std::size_t nFirst = std::min(nTaken, nSize - m_nTail);
    std::memcpy(pBuffer, m_ring.data() + m_nTail, nFirst);
    std::memcpy(pBuffer + nFirst, m_ring.data(), nTaken - nFirst);
    m_nTail = (m_nTail + nTaken) % nSize;
    m_nCount -= nTaken;
    return nTaken;
}

std::size_t CReceiveRing::GetCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nCount;
}

std::size_t CReceiveRing::GetSize() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ring.size();
}
