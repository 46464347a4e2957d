#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

// The receive ring between the port's event thread and its owner: a fixed number of bytes, kept
// in arrival order. When it is full, newly arrived bytes are dropped and the unread ones stay, so
// a reader never sees a gap in the middle of what it already has.
//
// Threading: Store comes from the event thread, Take from the owner thread, at the same time; the
// ring's own lock guards indices and contents and is held only for one block copy. Allocate and
// Release come from the owner thread while no event thread runs.
class CReceiveRing
{
public:
    static constexpr std::size_t kDefaultSize = 4096;

    // Gives the ring nSize bytes of storage, empty. False when the memory cannot be had.
    bool Allocate(std::size_t nSize = kDefaultSize);
    // Frees the storage; unread bytes are gone. Store and Take then do nothing.
    void Release();

    // Appends up to the free space from pData; returns how many were kept (the rest is dropped).
    std::size_t Store(const unsigned char* pData, std::size_t nLength);
    // Moves up to nLimit of the oldest unread bytes into pBuffer; returns how many.
    std::size_t Take(unsigned char* pBuffer, std::size_t nLimit);

    std::size_t GetCount() const;
    std::size_t GetSize() const;

private:
    mutable std::mutex m_lock;
    std::vector<unsigned char> m_ring;
    std::size_t m_nHead = 0;  // where the next received byte goes
    std::size_t m_nTail = 0;  // the oldest unread byte
    std::size_t m_nCount = 0; // unread bytes
};
