#pragma once

#include "Loader.h"

#include "LoadStatus.h"

#include <atomic>
#include <cstdint>
#include <optional>

class CUnitGate;

// The loader of this edition: finds the receiver's rate, checks which receiver port the PC is on,
// identifies the device on port C through the receiver, refuses another product, asks before
// re-installing the same version, enters the device's loader, streams the image through the
// receiver's pass-through and puts the receiver back.
class CLoaderQM300 : public CLoader
{
public:
    explicit CLoaderQM300(CLoadState& state);
    ~CLoaderQM300() override;

    // Never throws: every way out of a load leaves its outcome in the state's status.
    void Load() override;

    // Whether the receiver's port was moved back to the rate at which it answered (after an
    // update, a refusal, or a stop while the line was still there).
    bool IsReceiverRestored() const { return m_bReceiverRestored; }

    // The process-wide next probe rate (4800 at start-up, never reset between loads).
    static int GetNextProbeRate();
    static void SetNextProbeRate(int nRate);

    // A station's port keeps a next probe rate of its own, so that the ports' detections never
    // advance one another's (null: the process-wide one). Set before Load; it outlives the load.
    void SetProbeRate(std::atomic<int>* pnNextRate) { m_pnNextProbeRate = pnNextRate; }
    // On a station: a device that never answers is no unit, and a unit found is taken through the
    // gate (see CUnitGate). Null: a single load. Set before Load; it outlives the load.
    void SetUnitGate(CUnitGate* pGate) { m_pUnitGate = pGate; }

protected:
    // How the sequence ended, applied once the port is closed: the status to leave (none: keep
    // the one set last) and how long to stay on it before the load returns.
    struct SOutcome
    {
        std::optional<LoadStatus> status;
        unsigned nLingerMs = 0;
    };

    // The steps of Load, in order. They throw SConnectionLost when the port goes away and
    // SStopRequested when the load is stopped; Load catches both.
    SOutcome RunSequence();
    // One attempt of baud detection towards the target rate.
    bool ProbeBaud(int nTargetBaud);
    bool DetectBaud();
    // Which receiver port the PC is on; empty when it may go on, else the refusal.
    std::optional<SOutcome> CheckReceiverPort();
    void QuietReceiver();
    void IdentifyDevice();
    // Whether the image goes out; else the refusal.
    std::optional<SOutcome> Decide();
    // The image, checked before anything goes on the wire; false (and a box saying why) when it
    // must not be sent.
    bool CheckImage();
    void TransferImage();
    void EnterDeviceLoader(std::uint32_t nImageSize);
    void RestoreSettings(bool bWaitForVersion);
    // Moves the receiver's port back to the rate at which it answered.
    void RestoreReceiverRate();

private:
    // How the sequence ended.
    enum class EEnding
    {
        Finished,       // it ran to its end, or to a refusal
        ConnectionLost, // the port went away, or a write the device needed did not complete
        Stopped,        // a front end stopped it
    };

    // After a stop, with the line still there: the pass-through ended and the receiver's port
    // moved back to its own rate, as a refusal leaves them, in a few short steps.
    void PutBackAfterStop();
    // Sets the outcome's status and waits out its linger, or says what a lost line or a stop
    // means for the device.
    void Conclude(const SOutcome& outcome, EEnding ending);

    // The next probe rate this load advances: its port's own, or the process-wide one.
    std::atomic<int>& NextProbeRate();

    bool m_bVersionSeen = false;
    std::atomic<int>* m_pnNextProbeRate = nullptr;
    CUnitGate* m_pUnitGate = nullptr;
    const unsigned char* m_pImage = nullptr; // checked by CheckImage
    std::uint32_t m_nImageSize = 0;
    bool m_bPassThrough = false; // the receiver passes the line through to port C
    bool m_bReceiverRestored = false;
};
