#pragma once

#include "MessageSink.h"

#include "Callback.h"
#include "CommandProcessor.h"

#include <cstdint>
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

    // Front-end hooks. A null sink answers every box with OK, and a Yes/No box with No.
    void SetMessageSink(cMessageSink* pSink) { m_pMessages = pSink; }
    // Null: real time (PumpWait).
    void SetWaitClock(cWaitClock* pClock) { m_pClock = pClock; }
    void SetLinkTap(cLinkTap* pTap);
    // Open this device path instead of the state's COM port number.
    void SetDevicePath(const std::string& strPath);
    // Stream these bytes instead of the embedded resource (they must outlive the load).
    void SetImage(const unsigned char* pData, std::uint32_t nSize);

    // The embedded image of type "BIN" with this id: its bytes through ppData and its size;
    // size 0 and no bytes when it is missing.
    std::uint32_t LoadImageResource(std::uint16_t nId, const unsigned char** ppData);
    // Streams the image in 50-byte chunks with the state's chunk pause, keeping the progress
    // counters and the time left in the state.
    void StreamImage(const unsigned char* pData, std::uint32_t nSize);

protected:
    // The waits, sends and collects that every step of a load is made of.
    void Wait(unsigned nMilliseconds);
    void SendLine(const std::string& strLine);
    void CollectReplies();
    EMessageAnswer ShowMessage(const SMessage& message);
    // The port went away during the load; the load must stop.
    bool IsConnectionLost() const;

    CSerialLink* m_pLink = nullptr;
    CLoadState* m_pState = nullptr;
    CSentenceFramer* m_pFramer = nullptr;
    CCommandProcessor* m_pProcessor = nullptr;
    TCallback<CCommandProcessor> m_callback;

private:
    cMessageSink* m_pMessages = nullptr;
    cWaitClock* m_pClock = nullptr;
    const unsigned char* m_pImageOverride = nullptr;
    std::uint32_t m_nImageOverrideSize = 0;
    bool m_bImageOverride = false;
};
