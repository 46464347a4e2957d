#pragma once

#include "Device.h"
#include "SimOptions.h"
#include "World.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tsim
{

// Bytes the receiver puts on the PC's port, with the rate that port ran at when they went out.
// Whoever carries them to the PC turns them into garbage when the PC listens at another speed.
struct SPcOutput
{
    std::string strBytes;
    unsigned nRate = 0;
};

// The receiver: ports A, B, C, D and U, the PC on one of them, the device on port C. It reads
// "$J" command lines from the PC (CR, LF or both end a line), obeys them, answers with checksummed
// ">" sentences, sends periodic position sentences until "$JOFF", relays "$JRELAY,PORTC,..." to
// the device, and between "$JCONN,C" and a line "$JCONN,X" passes the PC's bytes through to the
// device unchanged. Whatever the device sends comes back to the PC.
//
// It understands the PC's bytes only when the PC's line speed equals its port's rate; at another
// speed they are garbage to it: a command line with a garbage byte in it is not understood, and
// garbage reaches the device as arbitrary bytes.
//
// Port C may be empty (a device unplugged on a production bench): relayed commands and
// pass-through bytes then go out of port C to nobody, and nothing comes back.
//
// Threading: the thread that drives the simulator.
class CReceiver
{
public:
    static constexpr std::uint64_t kPeriodMs = 1000;
    static constexpr std::size_t kMaxCommandLine = 512;

    // pDevice: the device on port C (it must outlive the receiver or be disconnected first), or
    // null for an empty port C.
    CReceiver(CWorld& world, CDevice* pDevice, const SSimOptions& options);
    // Takes its pending output and answers with it.
    ~CReceiver();
    CReceiver(const CReceiver&) = delete;
    CReceiver& operator=(const CReceiver&) = delete;

    // Starts the periodic output.
    void Start();

    // Puts a device on port C (null: takes the one there off). nDropAfter: the drop fault for
    // this device, counted from now.
    void ConnectDevice(CDevice* pDevice, std::optional<std::uint64_t> nDropAfter);

    // Bytes from the PC, sent at nLineSpeed baud (0 when unknown). Returns how many it took:
    // all of them, or fewer when the stall fault (see TakeStall) or the drop fault (see
    // DropRequested) has just fired; the rest is the owner's to hand over again.
    std::size_t OnPcBytes(std::string_view bytes, unsigned nLineSpeed);

    // Output waiting for the PC, oldest first.
    std::vector<SPcOutput> TakeOutput();

    // The drop fault has fired: the owner pulls the cable (or takes the device off).
    bool DropRequested() const { return m_bDropRequested; }
    // True once, when the stall fault has fired: the owner stops reading the line for a while.
    bool TakeStall();
    // The line is gone (pulled by the fault or by the owner); nothing more passes.
    void OnLineDropped();
    // The run is over: an open pass-through is closed in the report.
    void OnRunEnded();
    // The receiver is taken off the PC's line: an open pass-through is closed in the report.
    void OnRemoved();

    unsigned PcRate() const { return m_rates.at(m_cPcPort); }
    bool PassingThrough() const { return m_bPassThrough; }
    // Bytes passed through to the device now on port C since it was put there.
    std::uint64_t PassedToDevice() const { return m_nPassedToDevice; }
    SReceiverSnapshot Snapshot() const;

private:
    void OnCommandByte(char c, bool bUnderstood, unsigned nLineSpeed);
    void OnPassThroughByte(char c, bool bUnderstood, unsigned nLineSpeed);
    void EndCommandLine(unsigned nLineSpeed);
    void HandleCommand(const std::string& strLine);
    void HandleBaud(const std::string& strArgs);
    void SetRate(char cPort, unsigned nRate);
    void HandleShow();
    void StartPassThrough();
    void EndPassThrough(const std::string& strEnding);
    void EndPassThroughIfOn(const std::string& strEnding);
    void ToDevice(std::string_view bytes);
    void CheckStall();
    void FromDevice(const std::string& strBytes);
    void EmitToPc(const std::string& strBytes);
    void EmitPeriodic();
    void SchedulePeriodic();

    CWorld& m_world;
    const std::uint64_t m_nOwner; // of its timed effects
    CDevice* m_pDevice = nullptr;
    char m_cPcPort;
    std::map<char, unsigned> m_rates;
    unsigned m_nStartRate;
    unsigned m_nAnswerAfter;
    unsigned m_nShowAfter;
    std::uint32_t m_nSerial;
    bool m_bDead;
    bool m_bNoise;
    std::optional<std::uint64_t> m_nDropAfter;
    std::optional<std::uint64_t> m_nStallAfter;

    bool m_bPeriodic = true;
    std::uint64_t m_nJiUnderstood = 0;
    std::uint64_t m_nShowUnderstood = 0;

    // Command line being read.
    std::string m_strLine;
    bool m_bLineGarbled = false;
    unsigned m_nLineSpeed = 0;
    bool m_bSwallowLf = false;

    // Pass-through.
    bool m_bPassThrough = false;
    bool m_bAtLineStart = true;
    std::string m_strHeld; // a line start that may yet become "$JCONN,X"
    std::uint64_t m_nPassedTotal = 0;
    std::uint64_t m_nPassedToDevice = 0;
    bool m_bDropRequested = false;
    bool m_bStallDue = false;
    bool m_bStallFired = false; // the stall happens once
    bool m_bLineDropped = false;

    std::vector<SPcOutput> m_output;
};

} // namespace tsim
