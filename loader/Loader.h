#pragma once

#include "MessageSink.h"
#include "ReceiverSession.h"
#include "ResourceTable.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class CLoadState;
class CSerialLink;
class cLinkTap;
class cWaitClock;

// Base of the firmware loaders: owns the conversation with the receiver (the serial link, the
// reply chain, the waits, sends and collects of a load: CReceiverSession), and supplies the image
// lookup and its check, and the paced image streaming.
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
    void RequestStop() { m_session.RequestStop(); }
    bool IsStopRequested() const { return m_session.IsStopRequested(); }
    // Whether the device was told to enter its loader (the pass-through to it opened for the
    // loader command): from then on it no longer runs its firmware, so a stop or a lost line
    // leaves it half-written, although no byte of the image may have gone out yet. Any thread.
    bool HasEnteredLoader() const { return m_bLoaderEntered.load(); }
    // Whether every byte of the image was handed to the port, the last write included: from here
    // on the device has its image, whatever happens to the line while the receiver is put back.
    // Any thread.
    bool HasSentWholeImage() const { return m_bImageComplete.load(); }

    // The loader's conversation with the receiver: its port, for a harness or a front end that
    // wants its counters, and the front end's hooks (message sink, clock, trace, device path).
    CReceiverSession& GetSession() { return m_session; }
    const CSerialLink& GetLink() const { return m_session.GetLink(); }
    void SetMessageSink(cMessageSink* pSink) { m_session.SetMessageSink(pSink); }
    void SetWaitClock(cWaitClock* pClock) { m_session.SetWaitClock(pClock); }
    void SetLinkTap(cLinkTap* pTap) { m_session.SetLinkTap(pTap); }
    void SetDevicePath(const std::string& strPath) { m_session.SetDevicePath(strPath); }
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

    // Called just before the first command that takes the device into its loader goes out.
    void MarkLoaderEntry() { m_bLoaderEntered = true; }

    // Streams the image in 50-byte chunks with the state's chunk pause, keeping the progress
    // counters and the time left in the state. A chunk counts as sent as it is handed to the
    // port, before its pause: a line lost in the pause must not leave it out of the count.
    void StreamImage(const unsigned char* pData, std::uint32_t nSize);

    using SConnectionLost = CReceiverSession::SConnectionLost;
    using SStopRequested = CReceiverSession::SStopRequested;

    // The steps every load is made of (see CReceiverSession).
    void Wait(unsigned nMilliseconds) { m_session.Wait(nMilliseconds); }
    void WaitThroughStop(unsigned nMilliseconds) { m_session.WaitThroughStop(nMilliseconds); }
    void SendLine(const std::string& strLine) { m_session.SendLine(strLine); }
    void CollectReplies() { m_session.CollectReplies(); }
    EMessageAnswer ShowMessage(const SMessage& message) { return m_session.ShowMessage(message); }
    // From loader entry to the end of the image every byte must reach the device: a write that
    // fails or cannot complete ends the load as a lost port does, rather than leave a hole in
    // the image behind a report of success.
    void RequireCompleteWrites(bool bRequire) { m_session.RequireCompleteWrites(bRequire); }

    CReceiverSession m_session;
    CSerialLink* const m_pLink; // the session's link, under the name the steps use
    CLoadState* const m_pState; // not owned; it outlives the loader

private:
    std::atomic<bool> m_bLoaderEntered{false};
    std::atomic<bool> m_bImageComplete{false};
    const unsigned char* m_pImageOverride = nullptr;
    std::uint32_t m_nImageOverrideSize = 0;
    bool m_bImageOverride = false;
    std::optional<SResourceRecord> m_imageRecord; // set: stands in for the program's own
    bool m_bImageDamaged = false;
};
