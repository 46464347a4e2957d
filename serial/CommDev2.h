#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct SCommDev2State;

// Why the last Open failed, kept for the front ends to explain ("Comport in Use!" alone does not
// tell a technician that he lacks the permission to use the port).
enum class EOpenError
{
    None,             // the last Open succeeded (or none was tried)
    NoSuchPort,       // COM n maps to no device, or the device node is gone
    Busy,             // another program holds the port
    PermissionDenied, // the user may not open the device (on Linux: not in group dialout)
    NotSerial,        // the node is not a serial device, or refused the line settings
    Other,            // anything else; see the OS text
};

struct SOpenError
{
    EOpenError kind = EOpenError::None;
    int nOsError = 0;          // the OS's error number, 0 when none
    std::string strOsText;     // the OS's own message for it
    std::string strDevicePath; // the device that was tried, empty when COM n mapped to none
    std::string strHolder;     // who holds a busy port ("held by <program>, pid <n>"), if known
    bool bHeldHere = false;    // ... and it is this very process
    std::string strAdvice;     // what to do about it on this platform, when there is more to say
};

// How the port's event thread waits for received bytes.
enum class EReceiveWait
{
    None,       // no event thread runs (closed)
    Poll,       // POSIX: poll() on the port
    CommEvents, // Windows: WaitCommEvent, then reads of what is queued (ports with modem status:
                // every USB-serial adapter)
    Reads,      // Windows: an overlapped read that ends when bytes arrive (ports without modem
                // status, on which WaitCommEvent cannot wait)
};

// The one object that touches the PC's serial port: opens it with fixed line settings (8N1, no
// flow control, DTR and RTS on), runs an event thread that drains received bytes into a 4096-byte
// ring (newest bytes dropped when it is full), and hands written bytes to the driver within a
// 1000 ms bound. The time the bytes then take on the line is the link's to keep (CSerialLink).
//
// Threading: Open, Close, Write, Read, ApplyBaudRate and the accessors come from one owner thread
// at a time. The event thread only fills the ring; Close wakes and joins it before anything it
// uses is freed. IsLost, GetReceivedTotal and GetWakeUps may be read from any thread.
//
// The platform-free half (the accessors, the hold, the outline of Open and of Write) is
// CommDev2.cpp; each platform supplies the steps below in CommDev2_<platform>.cpp.
class CCommDev2
{
public:
    CCommDev2();
    virtual ~CCommDev2();
    CCommDev2(const CCommDev2&) = delete;
    CCommDev2& operator=(const CCommDev2&) = delete;

    // Opens COM nPort (through the COM port map) or, when a device path was set, that path.
    // Closes whatever was open first. False leaves the device closed; GetOpenError says why. An
    // open that fails touches nothing of the line: a port that another program holds keeps its
    // queued bytes, its modem lines and its settings.
    virtual bool Open(int nPort);
    // Applies the default line settings (9600 8N1, no flow control) to the open port.
    virtual bool ConfigurePort();
    // Changes the rate of the open port; false when the driver refused it (the line then stays
    // at its previous rate). GetBaudRate reports the asked-for rate either way, GetLineRate the
    // rate the line then runs at.
    bool ApplyBaudRate(std::uint32_t nBaudRate);
    // True when the driver has taken every byte within 1000 ms. False, with nothing written,
    // when the line could not carry them within that bound either. A length of 0 is true.
    bool Write(const unsigned char* pData, int nLength);
    // Moves up to nLimit received bytes out of the ring; never waits. 0 when none or closed.
    int Read(unsigned char* pBuffer, int nLimit);
    // The rate last stored by ConfigurePort/ApplyBaudRate while open; 0 while closed.
    std::uint32_t GetBaudRate() const;
    // The rate the line runs at, as read back from the port after the last change: a refused
    // rate leaves the previous one, and a rate the driver made within a UART's tolerance counts
    // as the rate asked for (both ends of the line understand each other). 0 while closed.
    std::uint32_t GetLineRate() const;
    // Safe to call when closed, and twice. The port's own settings, as they were before the
    // first open, are put back when the port is let go.
    void Close();

    // While held, Close does to the line what a close does (DTR down, queues purged, the event
    // thread ended, unread bytes gone) but keeps the port itself, and with it the exclusive
    // claim, so that no other program can take it before the next Open of the same port takes
    // it up again. A load holds its port from its first open to its end: baud detection closes
    // and reopens it at every rate. Ending the hold lets go of a port kept closed.
    void HoldAcrossClose(bool bHold);

    bool IsOpen() const;
    // The port went away while open (USB adapter pulled, other side of the line closed). Stays
    // true until the next Open or Close.
    bool IsLost() const;
    // Bytes the event thread took from the port since Open, kept or dropped.
    std::uint64_t GetReceivedTotal() const;
    // How the event thread of the open port waits for bytes (None while closed).
    EReceiveWait GetReceiveWait() const;
    // How often the event thread has woken up (each end of a wait of its own) since the device
    // was made, over all its opens: what an idle port costs, for the benchmark.
    std::uint64_t GetWakeUps() const;

    const SOpenError& GetOpenError() const;

    // Opens this device path instead of resolving COM numbers (empty: back to COM numbers).
    void SetDevicePath(const std::string& strPath);
    const std::string& GetDevicePath() const;
    // The path that the open port was opened at; empty while closed.
    std::string GetOpenPath() const;

private:
    struct SImpl;
    // The platform's state (handle, event thread), built on SCommDev2State (CommDev2State.h),
    // which holds what does not depend on the platform.
    std::unique_ptr<SImpl> m_pImpl;
    SCommDev2State& State();
    const SCommDev2State& State() const;

    // The platform's steps of Open, in order. Each one that fails has recorded why (Refuse or
    // FailOpen) and left the device closed.
    // The device path that a path given with SetDevicePath stands for.
    std::string ToDevicePath(const std::string& strPath) const;
    // Lets go of the port kept through the last close (see HoldAcrossClose).
    void LetGoOfHeldPort();
    // Takes up the port kept through the last close, or claims strPath afresh: opens it
    // exclusively, having touched nothing of the line when that fails.
    bool TakePort(const std::string& strPath);
    // Queues, line settings, time-outs, the event mask: the port made ready to carry bytes.
    bool SetUpLine();
    // Starts the event thread (and chooses how it waits).
    bool StartReceiving();
    bool RaiseDtr();
    // Ends the open as failed: the port closed as any close does, the reason recorded.
    bool FailOpen(EOpenError kind, int nOsError);
    // Hands the bytes to the driver within kWriteBound (the checks that do not depend on the
    // platform are Write's own).
    bool WriteToPort(const unsigned char* pData, int nLength);
    // The platform's part of Close: the event thread ended, DTR down, the queues purged, the
    // port kept (held) or let go.
    void ClosePort();
};
