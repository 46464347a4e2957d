#pragma once

#include <map>
#include <mutex>
#include <string>

// The COM numbers that devices got while the program runs. A device keeps the number it was
// first given, also while it is away, and a number once given never goes to another device: a
// fixture's port keeps its name when another adapter is pulled, and a returning adapter gets its
// own number back.
//
// Threading: any thread.
class CPortNumbering
{
public:
    // The number of the device known by strKey: the one it was given before, or the next one
    // never given yet.
    int NumberOf(const std::string& strKey);
    // Forgets every number (another device tree).
    void Clear();

private:
    std::mutex m_lock;
    std::map<std::string, int> m_numbers; // guarded by m_lock
    int m_nNext = 1;                      // guarded by m_lock
};
