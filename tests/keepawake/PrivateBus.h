#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

// A D-Bus daemon of the test's own, on a socket in a temporary folder, that anyone may use and on
// which anyone may own any name. While it runs it is the process's system bus
// (DBUS_SYSTEM_BUS_ADDRESS), so that nothing of the machine's own system bus is touched.
//
// Threading: make and destroy it on one thread, before and after the threads that use the bus.
class CPrivateBus
{
public:
    // Throws std::runtime_error when the daemon does not start.
    CPrivateBus();
    ~CPrivateBus();
    CPrivateBus(const CPrivateBus&) = delete;
    CPrivateBus& operator=(const CPrivateBus&) = delete;

    const std::string& Address() const { return m_strAddress; }

private:
    std::string m_strDir;
    std::string m_strAddress;
    pid_t m_nPid = -1;
    std::optional<std::string> m_oldAddress;
};
