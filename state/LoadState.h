#pragma once

#include "LoadStatus.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// The one record through which a running load reports to the window, and through which the
// window, start-up and the loader hand each other the few values they share.
//
// Threading: the window's thread and one load's worker thread use it at the same time without
// a lock. Every numeric and boolean field is an atomic of its stated width, written and read
// whole. A notifying setter stores its value before it raises the changed flag, so a reader that
// takes the flag sees at least that value. The firmware text is published under a small mutex.
// No operation blocks (beyond that mutex) or fails.
class CLoadState
{
public:
    CLoadState() = default;
    CLoadState(const CLoadState&) = delete;
    CLoadState& operator=(const CLoadState&) = delete;

    // Notifying setters raise the changed flag (even when the value is unchanged); silent ones
    // do not.
    void SetBaudRate(int nBaudRate);
    int GetBaudRate() const { return m_nBaudRate.load(); }

    void SetPort(int nPort);
    int GetPort() const { return m_nPort.load(); }

    void SetRestoreBaudRate(int nBaudRate) { m_nRestoreBaudRate.store(nBaudRate); }
    int GetRestoreBaudRate() const { return m_nRestoreBaudRate.load(); }

    void SetInfoReceived(bool bReceived);
    bool IsInfoReceived() const { return m_bInfoReceived.load(); }

    void SetLoading(bool bLoading);
    bool IsLoading() const { return m_bLoading.load(); }

    // True when a notifying setter ran since the last call; clears the flag.
    bool TakeChanged() { return m_bChanged.exchange(false); }

    void SetStatus(LoadStatus status);
    LoadStatus GetStatus() const { return static_cast<LoadStatus>(m_nStatus.load()); }

    void SetFirmwareKnown(bool bKnown);
    bool IsFirmwareKnown() const { return m_bFirmwareKnown.load(); }

    void SetFirmware(const std::string& strFirmware);
    std::string GetFirmware() const;

    // What a production station records of each unit: the receiver-information reply's fields
    // as they came, and the model word (or banner) of the device's version reply. Set before the
    // flag that announces them (info received, firmware known); "" until then. Reset leaves them.
    void SetInfoReply(const std::string& strReply);
    std::string GetInfoReply() const;
    void SetDeviceModel(const std::string& strModel);
    std::string GetDeviceModel() const;
    // The device's whole version reply as it came, from its "$" to its line end, which holds what
    // identifies the unit where the device gives it (a serial number field). "" until one came;
    // Reset leaves it.
    void SetDeviceReply(const std::string& strReply);
    std::string GetDeviceReply() const;

    void SetProgressTotal(std::uint32_t nTotal);
    std::uint32_t GetProgressTotal() const { return m_nProgressTotal.load(); }

    void SetProgress(std::uint32_t nProgress);
    std::uint32_t GetProgress() const { return m_nProgress.load(); }

    void SetChunkDelay(int nMilliseconds);
    int GetChunkDelay() const { return m_nChunkDelay.load(); }

    void SetSecondsLeft(std::uint32_t nSeconds);
    std::uint32_t GetSecondsLeft() const { return m_nSecondsLeft.load(); }

    void SetDeviceType(int nType) { m_nDeviceType.store(nType); }
    int GetDeviceType() const { return m_nDeviceType.load(); }

    // Before a loader exists: the -com port (-1 none). Afterwards: the device's interface mode
    // (0 unknown, 1 NMEA 2000 mode, 2 serial mode).
    void SetModeOrPort(int nValue) { m_nModeOrPort.store(nValue); }
    int GetModeOrPort() const { return m_nModeOrPort.load(); }

    // Receiver port the PC is on: 0..4 = PORTA, PORTB, PORTC, PORTD, PORTU. Other values are
    // ignored. Reads 5 while not known.
    void SetReceiverPort(int nPort);
    int GetReceiverPort() const;

    // Clears the per-load fields (progress, type, rates, status, the loading and changed flags).
    // Leaves the port, the info flag, the firmware text, mode-or-port and the receiver port.
    void Reset();

    // Receiver ports as GetReceiverPort gives them.
    static constexpr int kReceiverPortA = 0;
    static constexpr int kReceiverPortB = 1;
    static constexpr int kReceiverPortC = 2;
    static constexpr int kReceiverPortD = 3;
    static constexpr int kReceiverPortU = 4;
    static constexpr int kReceiverPortUnknown = 5;

    // The device type of the product that this tool updates, from its version reply.
    static constexpr int kDeviceTypeN2k = 3;
    // A version reply whose model word identification does not know: another product.
    static constexpr int kDeviceTypeUnknownModel = -1;

    // The device's interface mode, kept in mode-or-port once a loader exists.
    static constexpr int kModeUnknown = 0;
    static constexpr int kModeN2k = 1;
    static constexpr int kModeSerial = 2;

    // Called by every notifying setter once it has raised the changed flag, on the setter's
    // thread: for a front end that waits for a change rather than looking for one every few
    // milliseconds. It must not call back into the state's setters. Set or cleared only while no
    // load runs.
    void SetChangeListener(std::function<void()> fnOnChange)
    {
        m_fnOnChange = std::move(fnOnChange);
    }

private:
    void MarkChanged()
    {
        m_bChanged.store(true);
        if (m_fnOnChange)
        {
            m_fnOnChange();
        }
    }

    std::function<void()> m_fnOnChange;

    std::atomic<std::int32_t> m_nBaudRate{0};
    std::atomic<std::int32_t> m_nPort{0};
    std::atomic<std::int32_t> m_nRestoreBaudRate{0};
    std::atomic<bool> m_bInfoReceived{false};
    std::atomic<bool> m_bLoading{false};
    std::atomic<bool> m_bChanged{false};
    std::atomic<std::int32_t> m_nStatus{STATUS_NOT_CONNECTED};
    std::atomic<bool> m_bFirmwareKnown{false};
    mutable std::mutex m_firmwareLock;
    std::string m_strFirmware;    // guarded by m_firmwareLock
    std::string m_strInfoReply;   // guarded by m_firmwareLock
    std::string m_strDeviceModel; // guarded by m_firmwareLock
    std::string m_strDeviceReply; // guarded by m_firmwareLock
    std::atomic<std::uint32_t> m_nProgressTotal{0};
    std::atomic<std::uint32_t> m_nProgress{0};
    std::atomic<std::int32_t> m_nChunkDelay{0};
    std::atomic<std::uint32_t> m_nSecondsLeft{0};
    std::atomic<std::int32_t> m_nDeviceType{0};
    std::atomic<std::int32_t> m_nModeOrPort{-1};
    std::atomic<std::int32_t> m_nReceiverPort{-1};

    static_assert(std::atomic<std::int32_t>::is_always_lock_free);
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
    static_assert(std::atomic<bool>::is_always_lock_free);
    static_assert(sizeof(std::atomic<bool>) == 1);
};
