// The serial port device on Windows: \\.\COMn opened exclusively with overlapped I/O, an event
// thread that moves received bytes into the ring (EventThread_win32.cpp), and writes bounded at
// 1000 ms. What wine does differently from Windows: docs/windows-serial-under-wine.md.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "CommDev2.h"

#include "CommDev2State.h"
#include "EventThread_win32.h"
#include "LineTime.h"
#include "PortIo_win32.h"
#include "PortMap.h"
#include "PortQuery_win32.h"
#include "Trace.h"

#include <memory>

namespace
{
constexpr std::uint32_t kDefaultRate = 9600;
constexpr DWORD kQueueSize = 4096; // the driver's queues, as large as the ring
constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
// How long a write that the driver did not end by itself may take to end once cancelled.
constexpr DWORD kCancelBoundMs = 1000;

EOpenError KindOfOpenError(DWORD nError)
{
    switch (nError)
    {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEV_NOT_EXIST:
        return EOpenError::NoSuchPort;
    // A COM port is opened for exclusive use: another program's open makes it refuse ours.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return EOpenError::Busy;
    default:
        return EOpenError::Other;
    }
}

// A UART copes with a few percent between the two ends; a driver that rounded further than this
// put the line at a different rate.
bool IsCloseEnough(std::uint32_t nAsked, std::uint32_t nGot)
{
    const std::uint64_t nDiff = nAsked > nGot ? nAsked - nGot : nGot - nAsked;
    return nDiff * 100 <= static_cast<std::uint64_t>(nAsked) * 3;
}

// The rate the driver reports for the port; 0 when it does not say.
std::uint32_t ReadBackRate(HANDLE hPort)
{
    DCB now{};
    now.DCBlength = sizeof now;
    return ::GetCommState(hPort, &now) != 0 ? now.BaudRate : 0;
}

int AsInt(DWORD nError)
{
    return static_cast<int>(nError);
}
} // namespace

std::string OpenAdvice(EOpenError kind)
{
    switch (kind)
    {
    case EOpenError::NoSuchPort:
        return "Check in Device Manager, under \"Ports (COM & LPT)\", that the serial adapter is "
               "there and which COM number it has, then try again.";
    case EOpenError::Busy:
        return "Windows does not say which program: close terminal programs and other loaders "
               "that may use it.";
    default:
        return std::string();
    }
}

struct CCommDev2::SImpl : SCommDev2State
{
    HANDLE hPort = INVALID_HANDLE_VALUE;
    // What the driver may write into while an operation runs. Made anew after a port whose
    // operation could not be made to end: that record stays the driver's.
    std::unique_ptr<SPortIo> pIo;
    std::unique_ptr<CEventThread> pEvents;

    // The port kept through a close while held (see HoldAcrossClose), and the settings it had
    // before it was first opened, put back when it is let go.
    HANDLE hHeld = INVALID_HANDLE_VALUE;
    DCB originalState{};
    COMMTIMEOUTS originalTimeouts{};
    DWORD nConfigError = 0; // why ConfigurePort failed, for Open's report

    // Opens the device exclusively and reads its own settings, or fails having touched nothing of
    // the line: a port that another program holds cannot be opened at all.
    HANDLE Claim(const std::string& strPath);
    // Puts the port's own settings back and closes it.
    void LetGo(HANDLE h);
    // The steps of a write: the bytes handed over, and what to make of a write that did not go.
    bool StartWrite(const unsigned char* pData, int nLength, DWORD& nWritten, DWORD& nError);
    bool WriteFailed(DWORD nError);
    bool WriteTimedOut();
    // The owner found the port gone: the event thread ends its wait too.
    void Lose()
    {
        MarkLost();
        if (pEvents != nullptr)
        {
            pEvents->RequestStop();
        }
    }
};

HANDLE CCommDev2::SImpl::Claim(const std::string& strPath)
{
    auto refuse = [&](HANDLE h, EOpenError kind, DWORD nError) {
        if (h != INVALID_HANDLE_VALUE)
        {
            ::CloseHandle(h); // only the handle: nothing of the line was changed
        }
        Refuse(kind, AsInt(nError));
        return INVALID_HANDLE_VALUE;
    };
    // No sharing: the open is refused while another program has the port, and nobody else can
    // open it while it is ours.
    const HANDLE h = ::CreateFileA(strPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE)
    {
        const DWORD nError = ::GetLastError();
        return refuse(INVALID_HANDLE_VALUE, KindOfOpenError(nError), nError);
    }
    if (::GetFileType(h) != FILE_TYPE_CHAR)
    {
        return refuse(h, EOpenError::NotSerial, ERROR_INVALID_FUNCTION);
    }
    originalState = DCB{};
    originalState.DCBlength = sizeof originalState;
    if (::GetCommState(h, &originalState) == 0 || ::GetCommTimeouts(h, &originalTimeouts) == 0)
    {
        const DWORD nError = ::GetLastError();
        return refuse(h, EOpenError::NotSerial, nError);
    }
    return h;
}

void CCommDev2::SImpl::LetGo(HANDLE h)
{
    ::SetCommState(h, &originalState);
    ::SetCommTimeouts(h, &originalTimeouts);
    // The port's own settings may raise DTR again; a port that is let go has it down until the
    // next program raises it.
    ::EscapeCommFunction(h, CLRDTR);
    ::CloseHandle(h);
}

CCommDev2::CCommDev2()
    : m_pImpl(std::make_unique<SImpl>())
{
}

CCommDev2::~CCommDev2()
{
    HoldAcrossClose(false);
    Close();
}

SCommDev2State& CCommDev2::State()
{
    return *m_pImpl;
}

const SCommDev2State& CCommDev2::State() const
{
    return *m_pImpl;
}

bool CCommDev2::IsOpen() const
{
    return m_pImpl->hPort != INVALID_HANDLE_VALUE;
}

std::string CCommDev2::ToDevicePath(const std::string& strPath) const
{
    // "COM7" (any case) is taken for \\.\COM7, as the command line promises; any other path as
    // given.
    int nPort = 0;
    return ParseComName(strPath, nPort) ? ResolveComPort(nPort) : strPath;
}

void CCommDev2::LetGoOfHeldPort()
{
    SImpl& impl = *m_pImpl;
    if (impl.hHeld != INVALID_HANDLE_VALUE)
    {
        impl.LetGo(impl.hHeld);
        impl.hHeld = INVALID_HANDLE_VALUE;
    }
    impl.strHeldPath.clear();
}

bool CCommDev2::TakePort(const std::string& strPath)
{
    SImpl& impl = *m_pImpl;
    if (impl.hHeld != INVALID_HANDLE_VALUE)
    {
        impl.hPort = impl.hHeld; // ours all along
        impl.hHeld = INVALID_HANDLE_VALUE;
        impl.strHeldPath.clear();
        return true;
    }
    impl.hPort = impl.Claim(strPath);
    return impl.hPort != INVALID_HANDLE_VALUE;
}

bool CCommDev2::SetUpLine()
{
    SImpl& impl = *m_pImpl;
    if (::SetupComm(impl.hPort, kQueueSize, kQueueSize) == 0)
    {
        return FailOpen(EOpenError::NotSerial, AsInt(::GetLastError()));
    }
    if (!ConfigurePort())
    {
        return FailOpen(EOpenError::NotSerial, AsInt(impl.nConfigError));
    }
    // Reads return what has arrived once the line has been quiet for 10 ms; a write gives up
    // after a second, as the device's own bound does.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 10;
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(kWriteBound.count());
    if (::SetCommTimeouts(impl.hPort, &timeouts) == 0 || ::SetCommMask(impl.hPort, EV_RXCHAR) == 0)
    {
        return FailOpen(EOpenError::NotSerial, AsInt(::GetLastError()));
    }
    ::PurgeComm(impl.hPort, kPurgeAll);
    ::ClearCommError(impl.hPort, nullptr, nullptr); // errors of whoever had the line before
    return true;
}

bool CCommDev2::StartReceiving()
{
    SImpl& impl = *m_pImpl;
    if (!impl.ring.Allocate())
    {
        return FailOpen(EOpenError::Other, ERROR_NOT_ENOUGH_MEMORY);
    }
    if (impl.pIo == nullptr)
    {
        impl.pIo = std::make_unique<SPortIo>();
    }
    if (!impl.pIo->Create())
    {
        return FailOpen(EOpenError::Other, AsInt(::GetLastError()));
    }
    // A port without modem lines (a pseudo-terminal mapped as a COM port under wine) cannot be
    // waited on with WaitCommEvent; every USB-serial adapter has them.
    DWORD nModemStatus = 0;
    const EReceiveWait wait =
        ::GetCommModemStatus(impl.hPort, &nModemStatus) == 0 && IsNoModemLines(::GetLastError())
            ? EReceiveWait::Reads
            : EReceiveWait::CommEvents;
    impl.pEvents = std::make_unique<CEventThread>(impl.hPort, *impl.pIo, impl);
    DWORD nError = 0;
    if (!impl.pEvents->Start(wait, nError))
    {
        return FailOpen(EOpenError::Other, AsInt(nError));
    }
    return true;
}

bool CCommDev2::RaiseDtr()
{
    if (::EscapeCommFunction(m_pImpl->hPort, SETDTR) == 0)
    {
        const DWORD nError = ::GetLastError();
        if (!IsNoModemLines(nError))
        {
            return FailOpen(EOpenError::Other, AsInt(nError));
        }
    }
    return true;
}

bool CCommDev2::ConfigurePort()
{
    SImpl& impl = *m_pImpl;
    impl.nConfigError = 0;
    if (impl.hPort == INVALID_HANDLE_VALUE)
    {
        impl.nConfigError = ERROR_INVALID_HANDLE;
        return false;
    }
    DCB state{};
    state.DCBlength = sizeof state;
    if (::GetCommState(impl.hPort, &state) == 0)
    {
        impl.nConfigError = ::GetLastError();
        return false;
    }
    // Raw bytes both ways at 9600 8N1: no flow control, no replacement of bytes, no stop on a
    // line error; DTR and RTS on.
    state.BaudRate = kDefaultRate;
    state.ByteSize = 8;
    state.Parity = NOPARITY;
    state.StopBits = ONESTOPBIT;
    state.fBinary = TRUE;
    state.fParity = FALSE;
    state.fOutxCtsFlow = FALSE;
    state.fOutxDsrFlow = FALSE;
    state.fDtrControl = DTR_CONTROL_ENABLE;
    state.fDsrSensitivity = FALSE;
    state.fTXContinueOnXoff = TRUE;
    state.fOutX = FALSE;
    state.fInX = FALSE;
    state.fErrorChar = FALSE;
    state.fNull = FALSE;
    state.fRtsControl = RTS_CONTROL_ENABLE;
    state.fAbortOnError = FALSE;
    if (::SetCommState(impl.hPort, &state) == 0)
    {
        impl.nConfigError = ::GetLastError();
        return false;
    }
    // A driver may take the call and keep parts of its own; check the parts that matter.
    DCB now{};
    now.DCBlength = sizeof now;
    if (::GetCommState(impl.hPort, &now) == 0)
    {
        impl.nConfigError = ::GetLastError();
        return false;
    }
    if (now.BaudRate != kDefaultRate || now.ByteSize != 8 || now.Parity != NOPARITY ||
        now.StopBits != ONESTOPBIT || now.fOutxCtsFlow != 0 || now.fOutX != 0 || now.fInX != 0)
    {
        impl.nConfigError = ERROR_INVALID_PARAMETER;
        return false;
    }
    if (::EscapeCommFunction(impl.hPort, SETRTS) == 0)
    {
        const DWORD nError = ::GetLastError();
        if (!IsNoModemLines(nError))
        {
            impl.nConfigError = nError;
            return false;
        }
    }
    impl.nBaudRate = kDefaultRate;
    impl.nLineRate = kDefaultRate;
    return true;
}

bool CCommDev2::ApplyBaudRate(std::uint32_t nBaudRate)
{
    SImpl& impl = *m_pImpl;
    if (impl.hPort == INVALID_HANDLE_VALUE)
    {
        return false;
    }
    impl.nBaudRate = nBaudRate;
    if (nBaudRate == 0)
    {
        return false; // no speed; on a tty it would even mean "hang up"
    }
    DCB previous{};
    previous.DCBlength = sizeof previous;
    if (::GetCommState(impl.hPort, &previous) == 0)
    {
        return false;
    }
    DCB wanted = previous;
    wanted.BaudRate = nBaudRate;
    // Some drivers take any rate and run at the nearest one they can make; too far is a refusal.
    if (::SetCommState(impl.hPort, &wanted) == 0 ||
        !IsCloseEnough(nBaudRate, ReadBackRate(impl.hPort)))
    {
        ::SetCommState(impl.hPort, &previous);
        // The line runs at whatever the driver kept.
        if (const std::uint32_t nNow = ReadBackRate(impl.hPort); nNow != 0)
        {
            impl.nLineRate = nNow;
        }
        return false;
    }
    impl.nLineRate = nBaudRate;
    return true;
}

bool CCommDev2::SImpl::StartWrite(const unsigned char* pData, int nLength, DWORD& nWritten,
                                  DWORD& nError)
{
    // The driver reads the bytes while the write runs: from a copy of the port's own, never from
    // the caller's buffer, which may be gone by the time a write that did not end ends.
    pIo->writeData.assign(pData, pData + nLength);
    OVERLAPPED* pOverlapped = pIo->writeOp.Start();
    nWritten = 0;
    nError = 0;
    if (::WriteFile(hPort, pIo->writeData.data(), static_cast<DWORD>(nLength), nullptr,
                    pOverlapped) != 0)
    {
        pIo->writeOp.TakeImmediateResult(hPort, nWritten);
        return true;
    }
    nError = ::GetLastError();
    if (nError != ERROR_IO_PENDING)
    {
        return false;
    }
    pIo->writeOp.MarkPending();
    // The driver ends the write itself after WriteTotalTimeoutConstant; this wait is the bound
    // for a driver that does not.
    switch (pIo->writeOp.Wait(hPort, nullptr, static_cast<DWORD>(kWriteBound.count()), nWritten,
                              nError))
    {
    case COverlappedOp::EEnd::Ended:
        return nError == 0;
    case COverlappedOp::EEnd::Stopped:
    case COverlappedOp::EEnd::TimedOut:
        break;
    }
    if (!pIo->writeOp.Cancel(hPort, kCancelBoundMs, nWritten))
    {
        // A write that cannot even be cancelled: no further I/O on this port.
        TraceLine("<CE-cancel>\n");
        Lose();
        nError = ERROR_OPERATION_ABORTED;
        return false;
    }
    nError = ERROR_TIMEOUT;
    return false;
}

bool CCommDev2::SImpl::WriteFailed(DWORD nError)
{
    DWORD nLineErrors = 0;
    DWORD nQueryError = 0;
    const bool bAnswers = QueryPort(hPort, nQueryError, nullptr, &nLineErrors);
    if (IsGoneError(nError) || !bAnswers)
    {
        Lose();
    }
    TraceLine("<CE-%lu>\n", static_cast<unsigned long>(nError));
    TraceLineErrors(static_cast<unsigned>(nLineErrors));
    return false;
}

bool CCommDev2::SImpl::WriteTimedOut()
{
    // What the driver still holds would go out after the caller has given up on it.
    ::PurgeComm(hPort, PURGE_TXABORT | PURGE_TXCLEAR);
    TraceLine("<CE-%lu>\n", static_cast<unsigned long>(ERROR_TIMEOUT));
    return false;
}

bool CCommDev2::WriteToPort(const unsigned char* pData, int nLength)
{
    SImpl& impl = *m_pImpl;
    DWORD nWritten = 0;
    DWORD nError = 0;
    if (impl.StartWrite(pData, nLength, nWritten, nError))
    {
        // The driver has the bytes, unless its own time-out took the rest; the time they take
        // on the line is the link's to keep.
        return nWritten >= static_cast<DWORD>(nLength) || impl.WriteTimedOut();
    }
    if (impl.bLost.load())
    {
        return false;
    }
    // The driver's own time-out, a purge, or this device's bound: the port may be there still.
    const bool bTimedOut =
        nError == ERROR_TIMEOUT || nError == ERROR_SEM_TIMEOUT || nError == ERROR_OPERATION_ABORTED;
    DWORD nQueryError = 0;
    if (bTimedOut && QueryPort(impl.hPort, nQueryError))
    {
        return impl.WriteTimedOut();
    }
    return impl.WriteFailed(nError);
}

void CCommDev2::ClosePort()
{
    SImpl& impl = *m_pImpl;
    impl.pEvents.reset(); // ends the thread, whose wait or read is ended first
    if (impl.hPort == INVALID_HANDLE_VALUE)
    {
        return;
    }
    if (impl.pIo != nullptr && impl.pIo->IsStuck())
    {
        // An operation that could not be made to end: the port has failed, and nothing more
        // goes to it. Closing the handle is the driver's last chance to end that operation; its
        // OVERLAPPED, event and buffers stay valid for it whenever that happens.
        static_cast<void>(impl.pIo.release());
        ::CloseHandle(impl.hPort);
        impl.hPort = INVALID_HANDLE_VALUE;
        return;
    }
    ::EscapeCommFunction(impl.hPort, CLRDTR);
    ::PurgeComm(impl.hPort, kPurgeAll);
    if (impl.bHold)
    {
        impl.hHeld = impl.hPort;
        impl.strHeldPath = impl.strOpenPath;
    }
    else
    {
        impl.LetGo(impl.hPort);
    }
    impl.hPort = INVALID_HANDLE_VALUE;
}
