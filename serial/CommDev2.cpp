// The half of the serial port device that does not depend on the platform: the outline of Open
// and of Write, the hold, and the accessors. The platform's steps are in CommDev2_posix.cpp and
// CommDev2_win32.cpp.
#include "CommDev2.h"

#include "CommDev2State.h"
#include "LineTime.h"
#include "OsText.h"
#include "PortMap.h"
#include "Trace.h"

void SCommDev2State::Refuse(EOpenError kind, int nOsError)
{
    openError.kind = kind;
    openError.nOsError = nOsError;
    openError.strOsText =
        nOsError != 0 ? OsText(static_cast<unsigned long>(nOsError)) : std::string();
    openError.strAdvice = OpenAdvice(kind);
}

bool CCommDev2::Open(int nPort)
{
    Close();
    SCommDev2State& state = State();
    state.openError = SOpenError();
    state.nReceived.store(0);
    state.bLost.store(false);

    const std::string strPath =
        state.strDevicePath.empty() ? ResolveComPort(nPort) : ToDevicePath(state.strDevicePath);
    state.openError.strDevicePath = strPath;
    if (!state.strHeldPath.empty() && state.strHeldPath != strPath)
    {
        LetGoOfHeldPort();
    }
    if (strPath.empty())
    {
        state.Refuse(EOpenError::NoSuchPort, 0);
        return false;
    }
    if (!TakePort(strPath))
    {
        return false;
    }
    state.strOpenPath = strPath;
    // From here on the port is ours: a step that fails closes it as any close does.
    return SetUpLine() && StartReceiving() && RaiseDtr();
}

bool CCommDev2::FailOpen(EOpenError kind, int nOsError)
{
    Close();
    State().Refuse(kind, nOsError);
    return false;
}

void CCommDev2::Close()
{
    ClosePort();
    SCommDev2State& state = State();
    state.ring.Release();
    state.bLost.store(false);
    state.receiveWait.store(EReceiveWait::None);
    state.nBaudRate = 0;
    state.nLineRate = 0;
    state.strOpenPath.clear();
}

void CCommDev2::HoldAcrossClose(bool bHold)
{
    SCommDev2State& state = State();
    state.bHold = bHold;
    if (!bHold && !state.strHeldPath.empty())
    {
        LetGoOfHeldPort();
    }
}

bool CCommDev2::Write(const unsigned char* pData, int nLength)
{
    const SCommDev2State& state = State();
    if (!IsOpen() || nLength < 0 || (pData == nullptr && nLength > 0))
    {
        return false;
    }
    if (nLength == 0)
    {
        return true;
    }
    if (state.bLost.load())
    {
        return false;
    }
    // Bytes that the line cannot carry within the bound would time out on the way: refused
    // whole rather than cut short.
    if (LineTime(static_cast<std::size_t>(nLength), state.nLineRate) > kWriteBound)
    {
        TraceLine("Other Write Error \n");
        return false;
    }
    return WriteToPort(pData, nLength);
}

int CCommDev2::Read(unsigned char* pBuffer, int nLimit)
{
    if (!IsOpen() || nLimit <= 0 || pBuffer == nullptr)
    {
        return 0;
    }
    return static_cast<int>(State().ring.Take(pBuffer, static_cast<std::size_t>(nLimit)));
}

std::uint32_t CCommDev2::GetBaudRate() const
{
    return IsOpen() ? State().nBaudRate : 0;
}

std::uint32_t CCommDev2::GetLineRate() const
{
    return IsOpen() ? State().nLineRate : 0;
}

bool CCommDev2::IsLost() const
{
    return State().bLost.load();
}

std::uint64_t CCommDev2::GetReceivedTotal() const
{
    return State().nReceived.load();
}

EReceiveWait CCommDev2::GetReceiveWait() const
{
    return State().receiveWait.load();
}

std::uint64_t CCommDev2::GetWakeUps() const
{
    return State().nWakeUps.load(std::memory_order_relaxed);
}

const SOpenError& CCommDev2::GetOpenError() const
{
    return State().openError;
}

void CCommDev2::SetDevicePath(const std::string& strPath)
{
    State().strDevicePath = strPath;
}

const std::string& CCommDev2::GetDevicePath() const
{
    return State().strDevicePath;
}

std::string CCommDev2::GetOpenPath() const
{
    return State().strOpenPath;
}
