#pragma once

#include "Callback.h"
#include "CommandProcessor.h"
#include "MessageSink.h"
#include "ThreadWaiter.h"

#include <memory>
#include <string>

class CLoadState;
class CSerialLink;
class CSentenceFramer;
class cLinkTap;
class cWaitClock;

// One conversation with the receiver over the PC's serial port: the serial link, the reply chain
// (sentence framer, callback, command processor) that turns what arrives into facts in the load
// state, and the waits, sends and collects that every step of a load is made of. A loader owns
// one for its load; so does the check that asks the device after an update. The front end's
// hooks (message sink, clock, trace, device path) are set here before the conversation starts.
//
// Threading: built on the front end's thread; everything but RequestStop and IsStopRequested
// then runs on the one thread that does the steps.
class CReceiverSession
{
public:
    explicit CReceiverSession(CLoadState& state);
    ~CReceiverSession();
    CReceiverSession(const CReceiverSession&) = delete;
    CReceiverSession& operator=(const CReceiverSession&) = delete;

    // Thrown by the steps below when the port has gone away (adapter pulled, line dropped), or
    // when a write that had to complete did not.
    struct SConnectionLost
    {
    };
    // Thrown by a wait when a stop was requested.
    struct SStopRequested
    {
    };

    // Front-end hooks. A null sink answers every box with OK, and a Yes/No box with No.
    void SetMessageSink(cMessageSink* pSink) { m_pMessages = pSink; }
    // Null: real time (the thread's waiter).
    void SetWaitClock(cWaitClock* pClock) { m_pClock = pClock; }
    void SetLinkTap(cLinkTap* pTap);
    // Open this device path instead of the state's COM port number.
    void SetDevicePath(const std::string& strPath);

    CSerialLink& GetLink() { return *m_pLink; }
    const CSerialLink& GetLink() const { return *m_pLink; }

    // Any thread: the next wait, and every one after it, throws SStopRequested. A write under way
    // finishes first (at most a second).
    void RequestStop() { m_waiter.Stop(); }
    bool IsStopRequested() const { return m_waiter.IsStopped(); }

    // The steps. Each checks the port afterwards and throws SConnectionLost when it was lost; a
    // wait begins when the line has carried what was written before it.
    void Wait(unsigned nMilliseconds);
    // A wait that a stop does not cut short, for the few short steps that put the receiver back
    // once a stop has come.
    void WaitThroughStop(unsigned nMilliseconds);
    // A command line: the text and CR LF.
    void SendLine(const std::string& strLine);
    // Raw bytes (the image), in one write.
    void SendBytes(const unsigned char* pData, int nLength);
    // What has arrived (up to 1024 bytes), through the reply chain into the state.
    void CollectReplies();
    EMessageAnswer ShowMessage(const SMessage& message);
    void CheckConnection() const;

    // While required, a write that fails or cannot complete ends the conversation as a lost port
    // does (from loader entry to the end of the image, a hole in the image must never be
    // reported as success). Otherwise the replies that a command brings, or not, check it.
    void RequireCompleteWrites(bool bRequire);

private:
    // Throws SConnectionLost when a write that had to complete did not.
    void CheckWrites();
    // The waiter's wait until the line has carried what was written, then nMilliseconds more.
    void WaitAfterLine(CThreadWaiter& waiter, unsigned nMilliseconds);

    // Declared in the order of construction; the destructor deletes link, framer, processor.
    std::unique_ptr<CSerialLink> m_pLink;
    CLoadState* m_pState;
    std::unique_ptr<CCommandProcessor> m_pProcessor;
    TCallback<CCommandProcessor> m_callback;
    std::unique_ptr<CSentenceFramer> m_pFramer;

    CThreadWaiter m_waiter;
    bool m_bRequireCompleteWrites = false;
    cMessageSink* m_pMessages = nullptr;
    cWaitClock* m_pClock = nullptr;
};
