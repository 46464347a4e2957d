/*
 * Plays logind's part on a test's bus: the constructor claims the name and starts a thread, and
 * that thread alone serves the connection until the destructor has joined it. Each Inhibit call is
 * recorded, then refused or answered with a pipe's write end. Whether a lock is still held is not
 * stored but read from its pipe each time someone asks. The mutex covers the two lists that the
 * serving thread and the tests share.
 */
#include "LogindStandIn.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

CLogindStandIn::CLogindStandIn(const std::string& strAddress, std::string strRefusedItem)
    : m_strRefusedItem(std::move(strRefusedItem))
{
    // sd-bus keeps using the table while the object is registered.
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ssss", "h", &CLogindStandIn::OnInhibit,
                      SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    // The first failure ends the chain. The name is requested last, so a client that sees it finds
    // the object already in place.
    if (sd_bus_new(&m_pBus) < 0 || sd_bus_set_address(m_pBus, strAddress.c_str()) < 0 ||
        sd_bus_set_bus_client(m_pBus, 1) < 0 || sd_bus_start(m_pBus) < 0 ||
        sd_bus_add_object_vtable(m_pBus, &m_pSlot, "/org/freedesktop/login1",
                                 "org.freedesktop.login1.Manager", vtable, this) < 0 ||
        sd_bus_request_name(m_pBus, "org.freedesktop.login1", 0) < 0)
    {
        // The destructor does not run when a constructor throws, so the cleanup is done here; both
        // calls accept null.
        sd_bus_slot_unref(m_pSlot);
        sd_bus_flush_close_unref(m_pBus);
        throw std::runtime_error("the logind stand-in could not take its name on the bus");
    }
    m_thread = std::thread([this] { Serve(); });
}

CLogindStandIn::~CLogindStandIn()
{
    m_bStop = true;
    // Joined before the bus is released, since Serve() uses it up to its last round.
    m_thread.join();
    sd_bus_slot_unref(m_pSlot);
    sd_bus_flush_close_unref(m_pBus);
    for (int nFd : m_lockEnds)
    {
        close(nFd);
    }
}

void CLogindStandIn::Serve()
{
    while (!m_bStop)
    {
        if (sd_bus_process(m_pBus, nullptr) > 0)
        {
            // A positive result means that progress was made and more may be queued, so the queue
            // is drained before waiting.
            continue;
        }
        sd_bus_wait(m_pBus, 20'000); // looks at m_bStop every 20 ms
    }
}

int CLogindStandIn::OnInhibit(sd_bus_message* pMessage, void* pUser, sd_bus_error* pError)
{
    auto* pSelf = static_cast<CLogindStandIn*>(pUser);
    const char* pszWhat = nullptr;
    const char* pszWho = nullptr;
    const char* pszWhy = nullptr;
    const char* pszMode = nullptr;
    const int nRead = sd_bus_message_read(pMessage, "ssss", &pszWhat, &pszWho, &pszWhy, &pszMode);
    if (nRead < 0)
    {
        return nRead;
    }
    const std::string strWhat = pszWhat;
    {
        // Recorded ahead of the refusal below, so a refused call shows in Calls() too: a refused
        // full set and its shorter retry make two entries.
        std::lock_guard guard(pSelf->m_lock);
        pSelf->m_calls.push_back({strWhat, pszWho, pszWhy, pszMode});
    }
    if (!pSelf->m_strRefusedItem.empty() &&
        strWhat.find(pSelf->m_strRefusedItem) != std::string::npos)
    {
        return sd_bus_error_set(pError, SD_BUS_ERROR_ACCESS_DENIED, "Permission denied");
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
    {
        return -errno;
    }
    // Counted before the answer goes out: the caller may look as soon as it has it.
    {
        std::lock_guard guard(pSelf->m_lock);
        pSelf->m_lockEnds.push_back(fds[0]);
    }
    // The reply carries a copy of the write end; the stand-in keeps only the read end.
    const int nReply = sd_bus_reply_method_return(pMessage, "h", fds[1]);
    // With this copy left open the read end would never hang up, and the lock would count as held
    // for good.
    close(fds[1]);
    return nReply;
}

std::vector<CLogindStandIn::SInhibit> CLogindStandIn::Calls() const
{
    std::lock_guard guard(m_lock);
    return m_calls;
}

int CLogindStandIn::HeldLocks() const
{
    std::lock_guard guard(m_lock);
    int nHeld = 0;
    for (int nFd : m_lockEnds)
    {
        // The zero timeout makes this a look, not a wait. A released lock's read end stays in the
        // list and reports the hang-up each time.
        pollfd fd{nFd, POLLIN, 0};
        // Every write end closed: the read end hangs up.
        if (poll(&fd, 1, 0) == 0 || (fd.revents & POLLHUP) == 0)
        {
            ++nHeld;
        }
    }
    return nHeld;
}

int CLogindStandIn::WaitForHeldLocks(int nHeld) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (HeldLocks() != nHeld && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Counted afresh, so after a timeout the caller gets the real number and not the one it hoped
    // for.
    return HeldLocks();
}
