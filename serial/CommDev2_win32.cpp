// The serial port device on Windows: \\.\COMn opened exclusively with overlapped I/O, an event
// thread that waits with WaitCommEvent and reads into the ring, and writes bounded at 1000 ms.
//
// Wine is not Windows, and some of what is handled here is wine's alone (seen with wine 8 on a
// pseudo-terminal mapped as a COM port through $WINEPREFIX/dosdevices/comN):
//   - GetCommModemStatus and EscapeCommFunction fail with ERROR_NOT_SUPPORTED (50) on a
//     pseudo-terminal, which has no modem lines; a driver without modem lines may do the same on
//     Windows. That error is ignored for DTR and RTS; any other fails the open.
//   - WaitCommEvent on such a port ends about every 8 ms with ERROR_OPERATION_ABORTED (995),
//     without ever reporting EV_RXCHAR, and wine makes a thread for each wait. On Windows 995
//     means that the wait was cut short (SetCommMask, PurgeComm, a cancel): ask the port whether
//     it is still there, then wait again. On a port without modem status the event thread waits
//     in an overlapped read instead (see EventLoop).
//   - Wine counts as new only bytes that arrive after a WaitCommEvent began; Windows keeps the
//     event of a byte that came before. The queue is looked at once more when a wait has begun,
//     and a wait lasts at most kEventWaitCapMs.
//   - The event of an overlapped operation that ended at once may be set a moment later, after
//     the next operation on the same event has begun: GetOverlappedResult then says
//     ERROR_IO_INCOMPLETE (996). Such a signal is taken back and the operation looked at again;
//     each kind of operation has its own event, which makes it rare.
//   - Wine lets a second program open a port that is already open. Windows refuses it with
//     ERROR_ACCESS_DENIED, which is what makes a port "in use by another program".
//   - Rates outside wine's own table are refused (on a pseudo-terminal at least); many Windows
//     drivers take any rate. Either way the rate is read back and a refusal is reported.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "CommDev2.h"

#include "LineTime.h"

#include "PortMap.h"
#include "ReceiveRing.h"
#include "Trace.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kDefaultRate = 9600;
constexpr DWORD kQueueSize = 4096; // the driver's queues, as large as the ring
// The event thread's reads stay one below the ring's size, as on POSIX.
constexpr DWORD kReadLimit = static_cast<DWORD>(CReceiveRing::kDefaultSize - 1);
constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
// A wait that was cut short at once, again and again, must not turn into a busy loop: after a
// cut that came sooner than this, the event thread rests as long before it waits again.
constexpr DWORD kShortCutRestMs = 5;
// After an event was found set while its operation still ran, how often the operation is looked
// at until it ends (its own signal may have been lost in the reset).
constexpr DWORD kLateSignalLookMs = 20;
// The event thread looks at the port at least this often, whatever WaitCommEvent says, so that a
// byte whose event got lost (wine, see above) waits no longer than this.
constexpr DWORD kEventWaitCapMs = 100;
// How long a cancelled operation may take to end, and a read of bytes that are there.
constexpr DWORD kCancelBoundMs = 1000;

// The system's own message for an error, without its line end and final full stop (the front
// ends put it in brackets inside a sentence).
std::string OsText(DWORD nError)
{
    char* pszText = nullptr;
    const DWORD nLength = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, nError, 0, reinterpret_cast<char*>(&pszText), 0, nullptr);
    std::string strText;
    if (nLength != 0 && pszText != nullptr)
    {
        strText.assign(pszText, nLength);
    }
    if (pszText != nullptr)
    {
        ::LocalFree(pszText);
    }
    while (!strText.empty() && (strText.back() == '\r' || strText.back() == '\n' ||
                                strText.back() == ' ' || strText.back() == '.'))
    {
        strText.pop_back();
    }
    if (strText.empty())
    {
        strText = "Windows error " + std::to_string(nError);
    }
    return strText;
}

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

std::string AdviceFor(EOpenError kind)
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

// Calls that a port without modem lines refuses (a pseudo-terminal under wine, some drivers).
bool IsNoModemLines(DWORD nError)
{
    return nError == ERROR_NOT_SUPPORTED || nError == ERROR_INVALID_FUNCTION;
}

DWORD RemainingMs(Clock::time_point deadline)
{
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Round up so that a wait does not end a hair before the deadline and loop.
    return remaining < 0 ? 0 : static_cast<DWORD>(remaining) + 1;
}

// A UART copes with a few percent between the two ends; a driver that rounded further than this
// put the line at a different rate.
bool IsCloseEnough(std::uint32_t nAsked, std::uint32_t nGot)
{
    const std::uint64_t nDiff = nAsked > nGot ? nAsked - nGot : nGot - nAsked;
    return nDiff * 100 <= static_cast<std::uint64_t>(nAsked) * 3;
}

// "COM7" (any case) is taken for \\.\COM7, as the command line promises; any other path as given.
std::string ToDevicePath(const std::string& strPath)
{
    int nPort = 0;
    return ParseComName(strPath, nPort) ? ResolveComPort(nPort) : strPath;
}

// An event that the owner makes and closes; null when none could be had.
HANDLE MakeEvent(bool bManualReset)
{
    return ::CreateEventW(nullptr, bManualReset ? TRUE : FALSE, FALSE, nullptr);
}

// Readies an OVERLAPPED (with its manual-reset event) for the next operation, the event reset: that
// operation's completion is then what sets it (ReadFile and WriteFile reset it themselves,
// WaitCommEvent does not promise to).
void Begin(OVERLAPPED& overlapped)
{
    const HANDLE hEvent = overlapped.hEvent;
    overlapped = OVERLAPPED{};
    overlapped.hEvent = hEvent;
    ::ResetEvent(hEvent);
}

void CloseIfOpen(HANDLE& h)
{
    if (h != nullptr && h != INVALID_HANDLE_VALUE)
    {
        ::CloseHandle(h);
    }
    h = nullptr;
}
} // namespace

struct CCommDev2::SImpl
{
    HANDLE hPort = INVALID_HANDLE_VALUE;
    HANDLE hStop = nullptr; // manual reset: set by Close to end the event thread
    // One operation of each kind at a time, each with its own event. They live as long as the
    // device, so that an operation the driver never ends cannot write into freed memory.
    OVERLAPPED waitOp{};  // the event thread's WaitCommEvent
    OVERLAPPED readOp{};  // the event thread's reads
    OVERLAPPED writeOp{}; // the owner's writes
    std::thread thread;
    CReceiveRing ring;
    std::atomic<bool> bLost{false};
    std::atomic<std::uint64_t> nReceived{0};

    // The port kept through a close while held (see HoldAcrossClose), and the settings it had
    // before it was first opened, put back when it is let go.
    bool bHold = false;
    HANDLE hHeld = INVALID_HANDLE_VALUE;
    std::string strHeldPath;
    DCB originalState{};
    COMMTIMEOUTS originalTimeouts{};

    std::uint32_t nBaudRate = 0; // asked for, reported by GetBaudRate
    std::uint32_t nLineRate = 0; // what the line runs at, for the line time of a write
    std::string strDevicePath;
    std::string strOpenPath;
    SOpenError openError;
    DWORD nConfigError = 0; // why ConfigurePort failed, for Open's report

    void MarkLost() { bLost.store(true); }

    // Whether the port still answers. A pulled USB adapter fails every call on its handle
    // (ERROR_ACCESS_DENIED, ERROR_BAD_COMMAND, ERROR_DEVICE_REMOVED and the like, depending on the
    // driver), a hung-up pseudo-terminal under wine as well; a wait that was merely cut short
    // leaves the port answering. The line errors it reports go to the trace.
    bool Answers(COMSTAT* pStat = nullptr)
    {
        DWORD nErrors = 0;
        COMSTAT stat{};
        if (::ClearCommError(hPort, &nErrors, &stat) == 0)
        {
            return false;
        }
        TraceLineErrors(static_cast<unsigned>(nErrors));
        if (pStat != nullptr)
        {
            *pStat = stat;
        }
        return true;
    }

    // Opens the device exclusively and reads its own settings, or fails having touched nothing of
    // the line: a port that another program holds cannot be opened at all.
    HANDLE Claim(const std::string& strPath);
    // Puts the port's own settings back and closes it.
    void LetGo(HANDLE h);

    enum class EFinish
    {
        Done,    // the operation ended; nError says how (0: it succeeded)
        Stopped, // Close came first, or the wait failed (nError); the operation was cancelled
        Capped,  // not ended within nCapMs; cancelled
    };
    // Waits for one overlapped operation on the port (at most nCapMs), or for Close.
    EFinish Finish(OVERLAPPED& overlapped, DWORD nCapMs, DWORD& nDone, DWORD& nError);
    // Cancels an operation and waits (bounded) for it to end. False when it did not end; its
    // OVERLAPPED stays valid with the device, and closing the port ends it.
    bool Abandon(OVERLAPPED& overlapped);

    void EventLoop();
    // The event thread's two ways to wait for bytes (see EventLoop).
    void WaitWithEvents();
    void WaitWithReads();
    // After a wait or read that ended without bytes: false when the thread must end. The port
    // itself tells a gone port from a wait cut short (bCutShort: an error that only ends this
    // wait); a wait cut short at once rests a little, so that a port that cuts every wait short
    // does not spin a core.
    bool GoOnAfter(DWORD nError, bool bCutShort, Clock::time_point began);
    // Reads everything the port has; false when the thread must end (port gone, or Close).
    bool Drain();
};

HANDLE CCommDev2::SImpl::Claim(const std::string& strPath)
{
    auto refuse = [&](HANDLE h, EOpenError kind, DWORD nError) {
        if (h != INVALID_HANDLE_VALUE)
        {
            ::CloseHandle(h); // only the handle: nothing of the line was changed
        }
        openError.kind = kind;
        openError.nOsError = static_cast<int>(nError);
        openError.strOsText = nError != 0 ? OsText(nError) : std::string();
        openError.strAdvice = AdviceFor(kind);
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
    if (::GetCommState(h, &originalState) == 0)
    {
        const DWORD nError = ::GetLastError();
        return refuse(h, EOpenError::NotSerial, nError);
    }
    if (::GetCommTimeouts(h, &originalTimeouts) == 0)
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

bool CCommDev2::SImpl::Abandon(OVERLAPPED& overlapped)
{
    ::CancelIoEx(hPort, &overlapped);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kCancelBoundMs);
    while (!HasOverlappedIoCompleted(&overlapped))
    {
        if (Clock::now() >= deadline)
        {
            return false;
        }
        ::WaitForSingleObject(overlapped.hEvent, kLateSignalLookMs);
    }
    DWORD nDone = 0;
    ::GetOverlappedResult(hPort, &overlapped, &nDone, FALSE);
    return true;
}

CCommDev2::SImpl::EFinish CCommDev2::SImpl::Finish(OVERLAPPED& overlapped, DWORD nCapMs,
                                                   DWORD& nDone, DWORD& nError)
{
    const HANDLE handles[2] = {hStop, overlapped.hEvent};
    const bool bCapped = nCapMs != INFINITE;
    const Clock::time_point cap = Clock::now() + std::chrono::milliseconds(bCapped ? nCapMs : 0);
    DWORD nLookMs = nCapMs;
    for (;;)
    {
        const DWORD nResult = ::WaitForMultipleObjects(2, handles, FALSE, nLookMs);
        if (nResult == WAIT_OBJECT_0 || nResult == WAIT_FAILED)
        {
            nError = nResult == WAIT_OBJECT_0 ? ERROR_OPERATION_ABORTED : ::GetLastError();
            Abandon(overlapped);
            return EFinish::Stopped;
        }
        if (::GetOverlappedResult(hPort, &overlapped, &nDone, FALSE) != 0)
        {
            nError = 0;
            return EFinish::Done;
        }
        nError = ::GetLastError();
        if (nError != ERROR_IO_INCOMPLETE)
        {
            return EFinish::Done;
        }
        if (bCapped && Clock::now() >= cap)
        {
            Abandon(overlapped);
            return EFinish::Capped;
        }
        // Set while the operation still runs (a late signal, see the top of this file), or not
        // set within the look: take the signal back and look again in a while, in case the
        // operation's own signal was the one taken back.
        ::ResetEvent(overlapped.hEvent);
        nLookMs = kLateSignalLookMs;
    }
}

void CCommDev2::SImpl::EventLoop()
{
    // A port without modem lines (a pseudo-terminal mapped as a COM port under wine) cannot be
    // waited on with WaitCommEvent there: wine ends every such wait at once with
    // ERROR_OPERATION_ABORTED, having made a thread for it, since it cannot read the modem
    // status. Waiting that way costs a third of a core. The thread waits in an overlapped read
    // instead, which ends when bytes arrive. On Windows a COM port reports its modem status.
    DWORD nModemStatus = 0;
    if (::GetCommModemStatus(hPort, &nModemStatus) == 0 && IsNoModemLines(::GetLastError()))
    {
        WaitWithReads();
        return;
    }
    WaitWithEvents();
}

void CCommDev2::SImpl::WaitWithReads()
{
    unsigned char scratch[kReadLimit];
    for (;;)
    {
        if (::WaitForSingleObject(hStop, 0) == WAIT_OBJECT_0)
        {
            return;
        }
        Begin(readOp);
        DWORD nRead = 0;
        DWORD nError = 0;
        const Clock::time_point began = Clock::now();
        if (::ReadFile(hPort, scratch, kReadLimit, &nRead, &readOp) == 0)
        {
            nError = ::GetLastError();
            if (nError == ERROR_IO_PENDING &&
                Finish(readOp, INFINITE, nRead, nError) == EFinish::Stopped &&
                ::WaitForSingleObject(hStop, 0) == WAIT_OBJECT_0)
            {
                return; // Close
            }
        }
        if (nError == 0 && nRead > 0)
        {
            nReceived.fetch_add(nRead);
            ring.Store(scratch, nRead);
            continue;
        }
        // Nothing came: the port is gone (a hung-up pseudo-terminal reads as its end), or the
        // read ended early.
        if (!GoOnAfter(nError,
                       nError == 0 || nError == ERROR_OPERATION_ABORTED || nError == ERROR_TIMEOUT,
                       began))
        {
            return;
        }
    }
}

void CCommDev2::SImpl::WaitWithEvents()
{
    for (;;)
    {
        if (::WaitForSingleObject(hStop, 0) == WAIT_OBJECT_0)
        {
            return;
        }
        // Bytes may have come before the wait began; the mask reports only new ones.
        if (!Drain())
        {
            return;
        }
        Begin(waitOp);
        DWORD nMask = 0;
        DWORD nDone = 0;
        DWORD nError = 0;
        const Clock::time_point began = Clock::now();
        if (::WaitCommEvent(hPort, &nMask, &waitOp) == 0)
        {
            nError = ::GetLastError();
        }
        if (nError == ERROR_IO_PENDING)
        {
            // Wine counts only bytes that arrive after the wait began as new: bytes that came
            // between the drain and the wait would wait for the next byte. Look once more.
            COMSTAT stat{};
            if (Answers(&stat) && stat.cbInQue > 0)
            {
                Abandon(waitOp);
                continue;
            }
            switch (Finish(waitOp, kEventWaitCapMs, nDone, nError))
            {
            case EFinish::Stopped:
                if (::WaitForSingleObject(hStop, 0) == WAIT_OBJECT_0)
                {
                    return; // Close
                }
                break;
            case EFinish::Capped:
                continue; // a look at the port now and then, whatever the wait says
            case EFinish::Done:
                break;
            }
        }
        if (nError == 0)
        {
            continue; // EV_RXCHAR: drained at the top
        }
        // A failed wait: a gone port, or a wait cut short (see the top of this file for wine's
        // habit of cutting every wait short).
        if (!GoOnAfter(nError, nError == ERROR_OPERATION_ABORTED, began))
        {
            return;
        }
    }
}

bool CCommDev2::SImpl::GoOnAfter(DWORD nError, bool bCutShort, Clock::time_point began)
{
    // Any other error would end the same wait again at once: waiting on the port any longer
    // would only spin.
    if (!Answers() || !bCutShort)
    {
        if (nError != 0)
        {
            TraceLine("<CE-%lu>\n", static_cast<unsigned long>(nError));
        }
        MarkLost();
        return false;
    }
    return Clock::now() - began >= std::chrono::milliseconds(kShortCutRestMs) ||
           ::WaitForSingleObject(hStop, kShortCutRestMs) != WAIT_OBJECT_0;
}

bool CCommDev2::SImpl::Drain()
{
    unsigned char scratch[kReadLimit];
    for (;;)
    {
        COMSTAT stat{};
        if (!Answers(&stat))
        {
            MarkLost();
            return false;
        }
        if (stat.cbInQue == 0)
        {
            return true;
        }
        Begin(readOp);
        const DWORD nWanted = std::min<DWORD>(stat.cbInQue, kReadLimit);
        DWORD nRead = 0;
        DWORD nError = 0;
        if (::ReadFile(hPort, scratch, nWanted, &nRead, &readOp) == 0)
        {
            nError = ::GetLastError();
            if (nError == ERROR_IO_PENDING)
            {
                // The bytes are there: the read ends at once, unless the port has failed.
                const EFinish finish = Finish(readOp, kCancelBoundMs, nRead, nError);
                if (finish == EFinish::Stopped && ::WaitForSingleObject(hStop, 0) == WAIT_OBJECT_0)
                {
                    return false; // Close
                }
                if (finish != EFinish::Done && nError == 0)
                {
                    nError = ERROR_TIMEOUT;
                }
            }
        }
        if (nError != 0 || nRead == 0)
        {
            // The port said it had bytes and gave none, or failed: whatever the reason, the same
            // read would fail again at once.
            if (nError != 0)
            {
                TraceLine("<CE-%lu>\n", static_cast<unsigned long>(nError));
            }
            MarkLost();
            return false;
        }
        nReceived.fetch_add(nRead);
        ring.Store(scratch, nRead);
    }
}

CCommDev2::CCommDev2()
    : m_pImpl(std::make_unique<SImpl>())
{
}

CCommDev2::~CCommDev2()
{
    HoldAcrossClose(false);
    Close();
    for (OVERLAPPED* pOp : {&m_pImpl->waitOp, &m_pImpl->readOp, &m_pImpl->writeOp})
    {
        CloseIfOpen(pOp->hEvent);
    }
}

void CCommDev2::HoldAcrossClose(bool bHold)
{
    SImpl& impl = *m_pImpl;
    impl.bHold = bHold;
    if (!bHold && impl.hHeld != INVALID_HANDLE_VALUE)
    {
        impl.LetGo(impl.hHeld);
        impl.hHeld = INVALID_HANDLE_VALUE;
    }
}

bool CCommDev2::Open(int nPort)
{
    Close();
    SImpl& impl = *m_pImpl;
    impl.openError = SOpenError();
    impl.nReceived.store(0);
    impl.bLost.store(false);

    const std::string strPath =
        impl.strDevicePath.empty() ? ResolveComPort(nPort) : ToDevicePath(impl.strDevicePath);
    impl.openError.strDevicePath = strPath;
    if (impl.hHeld != INVALID_HANDLE_VALUE && impl.strHeldPath != strPath)
    {
        impl.LetGo(impl.hHeld);
        impl.hHeld = INVALID_HANDLE_VALUE;
    }
    auto fail = [&](EOpenError kind, DWORD nError) {
        Close();
        impl.openError.kind = kind;
        impl.openError.nOsError = static_cast<int>(nError);
        impl.openError.strOsText = nError != 0 ? OsText(nError) : std::string();
        impl.openError.strAdvice = AdviceFor(kind);
        return false;
    };
    if (strPath.empty())
    {
        impl.openError.kind = EOpenError::NoSuchPort;
        impl.openError.strAdvice = AdviceFor(EOpenError::NoSuchPort);
        return false;
    }

    if (impl.hHeld != INVALID_HANDLE_VALUE)
    {
        impl.hPort = impl.hHeld; // ours all along
        impl.hHeld = INVALID_HANDLE_VALUE;
    }
    else
    {
        impl.hPort = impl.Claim(strPath);
        if (impl.hPort == INVALID_HANDLE_VALUE)
        {
            return false;
        }
    }
    impl.strOpenPath = strPath;
    // From here on the port is ours: a failure closes it as any close does.
    if (::SetupComm(impl.hPort, kQueueSize, kQueueSize) == 0)
    {
        const DWORD nError = ::GetLastError();
        return fail(EOpenError::NotSerial, nError);
    }
    if (!ConfigurePort())
    {
        return fail(EOpenError::NotSerial, impl.nConfigError);
    }
    // Reads return what has arrived once the line has been quiet for 10 ms; a write gives up
    // after a second, as the device's own bound does.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 10;
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(kWriteBound.count());
    if (::SetCommTimeouts(impl.hPort, &timeouts) == 0 || ::SetCommMask(impl.hPort, EV_RXCHAR) == 0)
    {
        const DWORD nError = ::GetLastError();
        return fail(EOpenError::NotSerial, nError);
    }
    ::PurgeComm(impl.hPort, kPurgeAll);
    ::ClearCommError(impl.hPort, nullptr, nullptr); // errors of whoever had the line before

    if (!impl.ring.Allocate())
    {
        return fail(EOpenError::Other, ERROR_NOT_ENOUGH_MEMORY);
    }
    impl.hStop = MakeEvent(true);
    for (OVERLAPPED* pOp : {&impl.waitOp, &impl.readOp, &impl.writeOp})
    {
        if (pOp->hEvent == nullptr)
        {
            pOp->hEvent = MakeEvent(true); // kept until the device goes
        }
    }
    if (impl.hStop == nullptr || impl.waitOp.hEvent == nullptr || impl.readOp.hEvent == nullptr ||
        impl.writeOp.hEvent == nullptr)
    {
        const DWORD nError = ::GetLastError();
        return fail(EOpenError::Other, nError);
    }
    try
    {
        impl.thread = std::thread([&impl] { impl.EventLoop(); });
    }
    catch (const std::system_error& error)
    {
        return fail(EOpenError::Other, static_cast<DWORD>(error.code().value()));
    }

    if (::EscapeCommFunction(impl.hPort, SETDTR) == 0)
    {
        const DWORD nError = ::GetLastError();
        if (!IsNoModemLines(nError))
        {
            return fail(EOpenError::Other, nError);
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
    if (::SetCommState(impl.hPort, &wanted) == 0)
    {
        ::SetCommState(impl.hPort, &previous);
        return false;
    }
    // Some drivers take any rate and run at the nearest one they can make; too far is a refusal.
    DCB now{};
    now.DCBlength = sizeof now;
    if (::GetCommState(impl.hPort, &now) == 0 || !IsCloseEnough(nBaudRate, now.BaudRate))
    {
        ::SetCommState(impl.hPort, &previous);
        return false;
    }
    impl.nLineRate = nBaudRate;
    return true;
}

bool CCommDev2::Write(const unsigned char* pData, int nLength)
{
    SImpl& impl = *m_pImpl;
    if (impl.hPort == INVALID_HANDLE_VALUE || nLength < 0 || (pData == nullptr && nLength > 0))
    {
        return false;
    }
    if (nLength == 0)
    {
        return true;
    }
    if (impl.bLost.load())
    {
        return false;
    }
    // Bytes that the line cannot carry within the bound would time out on the way: refused
    // whole rather than cut short.
    if (LineTime(static_cast<std::size_t>(nLength), impl.nLineRate) > kWriteBound)
    {
        TraceLine("Other Write Error \n");
        return false;
    }
    const Clock::time_point deadline = Clock::now() + kWriteBound;
    auto timeOut = [&] {
        // What the driver still holds would go out after the caller has given up on it.
        ::PurgeComm(impl.hPort, PURGE_TXABORT | PURGE_TXCLEAR);
        return false;
    };
    auto failed = [&](DWORD nError) {
        if (!impl.Answers())
        {
            impl.MarkLost();
        }
        TraceLine("Other Write Error \n");
        (void)nError;
        return false;
    };

    OVERLAPPED& overlapped = impl.writeOp;
    Begin(overlapped);
    DWORD nWritten = 0;
    if (::WriteFile(impl.hPort, pData, static_cast<DWORD>(nLength), &nWritten, &overlapped) == 0)
    {
        const DWORD nError = ::GetLastError();
        if (nError != ERROR_IO_PENDING)
        {
            return failed(nError);
        }
        // The driver ends the write itself after WriteTotalTimeoutConstant; this wait is the
        // bound for a driver that does not.
        DWORD nResultError = 0;
        DWORD nLookMs = INFINITE; // until the deadline
        for (;;)
        {
            const DWORD nResult =
                ::WaitForSingleObject(overlapped.hEvent, std::min(nLookMs, RemainingMs(deadline)));
            const bool bLate = Clock::now() >= deadline;
            if (nResult == WAIT_FAILED || (nResult == WAIT_TIMEOUT && bLate))
            {
                if (!impl.Abandon(overlapped))
                {
                    impl.MarkLost(); // a write that cannot even be cancelled: the port is gone
                    return false;
                }
                return timeOut();
            }
            if (::GetOverlappedResult(impl.hPort, &overlapped, &nWritten, FALSE) != 0)
            {
                break;
            }
            nResultError = ::GetLastError();
            if (nResultError != ERROR_IO_INCOMPLETE)
            {
                break;
            }
            nResultError = 0;
            // A late signal of an earlier write (see the top of this file).
            ::ResetEvent(overlapped.hEvent);
            nLookMs = kLateSignalLookMs;
        }
        if (nResultError != 0)
        {
            if (nResultError == ERROR_OPERATION_ABORTED || nResultError == ERROR_TIMEOUT ||
                nResultError == ERROR_SEM_TIMEOUT)
            {
                if (!impl.Answers())
                {
                    impl.MarkLost();
                    return false;
                }
                return timeOut();
            }
            return failed(nResultError);
        }
    }
    if (nWritten < static_cast<DWORD>(nLength))
    {
        return timeOut(); // the driver's own time-out took the rest
    }

    // The driver has the bytes; the time they take on the line is the link's to keep.
    return true;
}

int CCommDev2::Read(unsigned char* pBuffer, int nLimit)
{
    SImpl& impl = *m_pImpl;
    if (impl.hPort == INVALID_HANDLE_VALUE || nLimit <= 0 || pBuffer == nullptr)
    {
        return 0;
    }
    return static_cast<int>(impl.ring.Take(pBuffer, static_cast<std::size_t>(nLimit)));
}

std::uint32_t CCommDev2::GetLineRate() const
{
    return m_pImpl->hPort != INVALID_HANDLE_VALUE ? m_pImpl->nLineRate : 0;
}

std::uint32_t CCommDev2::GetBaudRate() const
{
    return m_pImpl->hPort != INVALID_HANDLE_VALUE ? m_pImpl->nBaudRate : 0;
}

void CCommDev2::Close()
{
    SImpl& impl = *m_pImpl;
    if (impl.thread.joinable())
    {
        ::SetEvent(impl.hStop);
        impl.thread.join();
    }
    if (impl.hPort != INVALID_HANDLE_VALUE)
    {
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
    CloseIfOpen(impl.hStop);
    impl.ring.Release();
    impl.bLost.store(false);
    impl.nBaudRate = 0;
    impl.nLineRate = 0;
    impl.strOpenPath.clear();
}

bool CCommDev2::IsOpen() const
{
    return m_pImpl->hPort != INVALID_HANDLE_VALUE;
}

bool CCommDev2::IsLost() const
{
    return m_pImpl->bLost.load();
}

std::uint64_t CCommDev2::GetReceivedTotal() const
{
    return m_pImpl->nReceived.load();
}

const SOpenError& CCommDev2::GetOpenError() const
{
    return m_pImpl->openError;
}

void CCommDev2::SetDevicePath(const std::string& strPath)
{
    m_pImpl->strDevicePath = strPath;
}

const std::string& CCommDev2::GetDevicePath() const
{
    return m_pImpl->strDevicePath;
}

std::string CCommDev2::GetOpenPath() const
{
    return m_pImpl->strOpenPath;
}
