#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
    std::string strAdvice;     // what to do about it on this platform, when there is more to say
};

// The one object that touches the PC's serial port: opens it with fixed line settings (8N1, no
// flow control, DTR and RTS on), runs an event thread that drains received bytes into a 4096-byte
// ring (newest bytes dropped when it is full), and hands written bytes to the driver within a
// 1000 ms bound. The time the bytes then take on the line is the link's to keep (CSerialLink).
//
// Threading: Open, Close, Write, Read, ApplyBaudRate and the accessors come from one owner thread
// at a time. The event thread only fills the ring; Close wakes and joins it before anything it
// uses is freed. IsLost and GetReceivedTotal may be read from any thread.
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
    // at its previous rate). GetBaudRate reports the asked-for rate either way.
    bool ApplyBaudRate(std::uint32_t nBaudRate);
    // True when the driver has taken every byte within 1000 ms. False, with nothing written,
    // when the line could not carry them within that bound either. A length of 0 is true.
    bool Write(const unsigned char* pData, int nLength);
    // Moves up to nLimit received bytes out of the ring; never waits. 0 when none or closed.
    int Read(unsigned char* pBuffer, int nLimit);
    // The rate last stored by ConfigurePort/ApplyBaudRate while open; 0 while closed.
    std::uint32_t GetBaudRate() const;
    // The rate the line really runs at (a refused rate leaves the previous one); 0 while closed.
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

    const SOpenError& GetOpenError() const;

    // Opens this device path instead of resolving COM numbers (empty: back to COM numbers).
    void SetDevicePath(const std::string& strPath);
    const std::string& GetDevicePath() const;
    // The path that the open port was opened at; empty while closed.
    std::string GetOpenPath() const;

private:
    struct SImpl;
    std::unique_ptr<SImpl> m_pImpl; // platform part: handle, thread, ring, lock, line settings
};
