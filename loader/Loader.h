#pragma once

#include "MessageSink.h"

#include "Callback.h"
#include "CommandProcessor.h"
#include "ResourceTable.h"
#include "ThreadWaiter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class CLoadState;
class CSerialLink;
class CSentenceFramer;
class cLinkTap;
class cWaitClock;

// Base of the firmware loaders: owns the serial link, the sentence framer and the command
// processor joined by a callback, and supplies the waits, the collecting of replies, the image
// lookup and the paced image streaming.
//
// Threading: built on the window's thread, then Load runs once on a worker thread, which deletes
// the loader afterwards. The hooks below are set before Load starts.
class CLoader
{
public:
    explicit CLoader(CLoadState& state);
    virtual ~CLoader();
    CLoader(const CLoader&) = delete;
    CLoader& operator=(const CLoader&) = delete;

    // Runs one complete load.
    virtual void Load() = 0;

    // Any thread: ends the load at its next wait, with the port closed and given back as it was
    // found. A write under way finishes first (at most a second).
    void RequestStop();
    bool IsStopRequested() const { return m_waiter.IsStopped(); }
    // Whether any byte of the image was handed to the port: after a lost connection, whether the
    // device's firmware was cut off or is unchanged.
    bool HasSentImage() const { return m_bImageStarted.load(); }
    // Whether every byte of the image was handed to the port, the last write included: from here
    // on the device has its image, whatever happens to the line while the receiver is put back.
    // Any thread.
    bool HasSentWholeImage() const { return m_bImageComplete.load(); }

    // The loader's port, for a harness or a front end that wants its counters.
    const CSerialLink& GetLink() const { return *m_pLink; }

    // Front-end hooks. A null sink answers every box with OK, and a Yes/No box with No.
    void SetMessageSink(cMessageSink* pSink) { m_pMessages = pSink; }
    // Null: real time (PumpWait).
    void SetWaitClock(cWaitClock* pClock) { m_pClock = pClock; }
    void SetLinkTap(cLinkTap* pTap);
    // Open this device path instead of the state's COM port number.
    void SetDevicePath(const std::string& strPath);
    // Stream these bytes instead of the embedded resource (they must outlive the load). They are
    // taken as recorded, unless SetImageRecord says otherwise.
    void SetImage(const unsigned char* pData, std::uint32_t nSize);
    // What the build recorded of the image, in place of the program's own record (for a test of
    // an image that does not match it).
    void SetImageRecord(const SResourceRecord& record) { m_imageRecord = record; }
    // Whether the load refused its image because it did not match what the build recorded.
    bool IsImageDamaged() const { return m_bImageDamaged; }

    // The embedded image of type "BIN" with this id: its bytes through ppData and its size;
    // size 0 and no bytes when it is missing. The image set with SetImage stands in for it.
    std::uint32_t LoadImageResource(std::uint16_t nId, const unsigned char** ppData);

protected:
    // The image to send, looked up and checked before anything goes on the wire: it must be there,
    // of the size and with the SHA-256 that the build recorded. A damaged copy of the program (on
    // disk, in a copy, by a scanner that removed part of it) must never reach the device. True
    // with the image in ppData and pnSize; false, with the reason in strFault, when it must not
    // be sent.
    bool TakeCheckedImage(const unsigned char** ppData, std::uint32_t* pnSize,
                          std::string& strFault);
    void SetImageDamaged() { m_bImageDamaged = true; }

    // Streams the image in 50-byte chunks with the state's chunk pause, keeping the progress
    // counters and the time left in the state.
    void StreamImage(const unsigned char* pData, std::uint32_t nSize);

    // Thrown by the steps below when the port has gone away under the load (adapter pulled,
    // line dropped), or when a write that the device needs could not complete; the derived Load
    // catches it, so it never leaves a loader.
    struct SConnectionLost
    {
    };
    // Thrown by a wait when a stop was requested.
    struct SStopRequested
    {
    };

    // The waits, sends and collects that every step of a load is made of. Each one checks the
    // port afterwards and throws SConnectionLost when it was lost; a wait throws SStopRequested
    // when the load is to stop.
    void Wait(unsigned nMilliseconds);
    // A wait that a stop does not cut short, for the few short steps that put the receiver back
    // once a stop has come. It still throws SConnectionLost.
    void WaitThroughStop(unsigned nMilliseconds);
    void SendLine(const std::string& strLine);
    void CollectReplies();
    EMessageAnswer ShowMessage(const SMessage& message);
    void CheckConnection() const;

    // From loader entry to the end of the image every byte must reach the device: a write that
    // fails or cannot complete ends the load as a lost port does, rather than leave a hole in
    // the image behind a report of success. The other steps' writes are checked by the replies
    // that they bring or not.
    void RequireCompleteWrites(bool bRequire);

    // Declared in the order of construction; the destructor deletes link, framer, processor.
    std::unique_ptr<CSerialLink> m_pLink;
    CLoadState* m_pState = nullptr;
    std::unique_ptr<CSentenceFramer> m_pFramer;
    std::unique_ptr<CCommandProcessor> m_pProcessor;
    TCallback<CCommandProcessor> m_callback;

private:
    // Throws SConnectionLost when a write that had to complete did not.
    void CheckWrites();

    // The waiter's wait until the line has carried what was written, then nMilliseconds more.
    void WaitAfterLine(CThreadWaiter& waiter, unsigned nMilliseconds);

    CThreadWaiter m_waiter;
    bool m_bRequireCompleteWrites = false;
    std::atomic<bool> m_bImageStarted{false};
    std::atomic<bool> m_bImageComplete{false};
    cMessageSink* m_pMessages = nullptr;
    cWaitClock* m_pClock = nullptr;
    const unsigned char* m_pImageOverride = nullptr;
    std::uint32_t m_nImageOverrideSize = 0;
    bool m_bImageOverride = false;
    std::optional<SResourceRecord> m_imageRecord; // set: stands in for the program's own
    bool m_bImageDamaged = false;
};
