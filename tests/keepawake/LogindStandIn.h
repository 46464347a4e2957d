#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A stand-in for logind on a test's bus: it owns the name org.freedesktop.login1 and answers
// Manager.Inhibit as logind does, with the write end of a pipe whose read end it keeps. A lock is
// held for as long as some copy of that write end is open, so the stand-in sees a release when
// the read end hangs up. It records every call, and may refuse the calls whose "what" names a
// given item, as polkit refuses the lid switch outside the active session.
//
// Threading: its bus is served on a thread of its own; the accessors may be called from any
// thread.
class CLogindStandIn
{
public:
    struct SInhibit
    {
        std::string strWhat;
        std::string strWho;
        std::string strWhy;
        std::string strMode;
    };

    // Throws std::runtime_error when it cannot take its name on the bus at strAddress.
    explicit CLogindStandIn(const std::string& strAddress, std::string strRefusedItem = "");
    ~CLogindStandIn();
    CLogindStandIn(const CLogindStandIn&) = delete;
    CLogindStandIn& operator=(const CLogindStandIn&) = delete;

    std::vector<SInhibit> Calls() const;
    // The locks granted so far that are still held.
    int HeldLocks() const;
    // Waits until HeldLocks() is nHeld, for at most 10 s; returns HeldLocks(). A released lock
    // shows after every copy of its descriptor is closed, the ones that the bus daemon and the
    // stand-in's own reply held on their way included, which they close a moment after the reply
    // went out.
    int WaitForHeldLocks(int nHeld) const;

private:
    static int OnInhibit(sd_bus_message* pMessage, void* pUser, sd_bus_error* pError);
    void Serve();

    std::string m_strRefusedItem;
    sd_bus* m_pBus = nullptr;
    sd_bus_slot* m_pSlot = nullptr;
    mutable std::mutex m_lock;
    std::vector<SInhibit> m_calls; // guarded by m_lock
    std::vector<int> m_lockEnds;   // guarded by m_lock: the read end of each granted lock
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};
