#include "LoadState.h"

void CLoadState::SetBaudRate(int nBaudRate)
{
    m_nBaudRate.store(nBaudRate);
    MarkChanged();
}

void CLoadState::SetPort(int nPort)
{
    m_nPort.store(nPort);
    MarkChanged();
}

void CLoadState::SetInfoReceived(bool bReceived)
{
    m_bInfoReceived.store(bReceived);
    MarkChanged();
}

void CLoadState::SetLoading(bool bLoading)
{
    m_bLoading.store(bLoading);
    MarkChanged();
}

void CLoadState::SetStatus(LoadStatus status)
{
    m_nStatus.store(status);
    MarkChanged();
}

void CLoadState::SetFirmwareKnown(bool bKnown)
{
    m_bFirmwareKnown.store(bKnown);
    MarkChanged();
}

void CLoadState::SetFirmware(const std::string& strFirmware)
{
    std::lock_guard lock(m_firmwareLock);
    m_strFirmware = strFirmware;
}

std::string CLoadState::GetFirmware() const
{
    // The copy is made while the lock is held, so a later write can't change the text a caller
    // already has.
    std::lock_guard lock(m_firmwareLock);
    return m_strFirmware;
}

void CLoadState::SetInfoReply(const std::string& strReply)
{
    std::lock_guard lock(m_firmwareLock);
    m_strInfoReply = strReply;
}

std::string CLoadState::GetInfoReply() const
{
    std::lock_guard lock(m_firmwareLock);
    return m_strInfoReply;
}

void CLoadState::SetDeviceReply(const std::string& strReply)
{
    std::lock_guard lock(m_firmwareLock);
    m_strDeviceReply = strReply;
}

std::string CLoadState::GetDeviceReply() const
{
    std::lock_guard lock(m_firmwareLock);
    return m_strDeviceReply;
}

void CLoadState::SetDeviceModel(const std::string& strModel)
{
    std::lock_guard lock(m_firmwareLock);
    m_strDeviceModel = strModel;
}

std::string CLoadState::GetDeviceModel() const
{
    std::lock_guard lock(m_firmwareLock);
    return m_strDeviceModel;
}

void CLoadState::SetProgressTotal(std::uint32_t nTotal)
{
    m_nProgressTotal.store(nTotal);
    MarkChanged();
}

void CLoadState::SetProgress(std::uint32_t nProgress)
{
    m_nProgress.store(nProgress);
    MarkChanged();
}

void CLoadState::SetChunkDelay(int nMilliseconds)
{
    m_nChunkDelay.store(nMilliseconds);
    MarkChanged();
}

void CLoadState::SetSecondsLeft(std::uint32_t nSeconds)
{
    m_nSecondsLeft.store(nSeconds);
    MarkChanged();
}

void CLoadState::SetReceiverPort(int nPort)
{
    // A value outside the range keeps the last good port: after 2, a call with 7 still leaves 2.
    // No change is marked, so the listener doesn't run.
    if (nPort >= 0 && nPort <= 4)
    {
        m_nReceiverPort.store(nPort);
    }
}

int CLoadState::GetReceiverPort() const
{
    // The field starts at -1, which fails the check and reads as 5. One load into a local makes
    // sure that the value checked is the value returned.
    const int nPort = m_nReceiverPort.load();
    return (nPort >= 0 && nPort <= 4) ? nPort : kReceiverPortUnknown;
}

void CLoadState::Reset()
{
    // These plain stores bypass MarkChanged: the listener isn't called, and a change not yet taken
    // is dropped. Fields are cleared one by one, so another thread can see old and new values
    // mixed.
    m_bLoading.store(false);
    m_bChanged.store(false);
    // The firmware text itself stays, so only this flag tells a reader that it isn't confirmed for
    // the next load.
    m_bFirmwareKnown.store(false);
    m_nProgress.store(0);
    m_nProgressTotal.store(0);
    m_nSecondsLeft.store(0);
    m_nDeviceType.store(0);
    m_nBaudRate.store(0);
    m_nRestoreBaudRate.store(0);
    m_nChunkDelay.store(0);
    m_nStatus.store(STATUS_NOT_CONNECTED);
}
