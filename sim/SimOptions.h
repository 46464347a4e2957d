#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tsim
{

// What the device does when it restarts after a good image.
enum class EAfterUpdate
{
    Announce, // runs the new firmware, announces itself and answers as usual
    Silent,   // runs the new firmware but never says anything again
    Old       // the update did not take: runs, announces and answers with its old firmware
};

// How the simulated receiver and its port-C device behave, faults included. Each field matches
// one option of tarvold-sim (given in the comment).
struct SSimOptions
{
    char cPcPort = 'A';                  // --pc-port: the receiver port the PC is wired to
    unsigned nPcRate = 57600;            // --rate: that port's rate at start
    std::string strModel = "TOLVAN_N2K"; // --model: the device's model word
    std::string strVersion = "1.6.1";    // --version: its firmware before an update
    std::string strNewVersion = "1.6.2"; // --new-version: its firmware after a good image
    bool bSerialMode = false;            // --serial-mode: the device starts in serial mode
    bool bSilent = false;                // --silent: the device answers nothing before its loader
    unsigned nAnswerAfter = 1;           // --answer-after: first understood "$JI" that is answered
    unsigned nShowAfter = 1;             // --show-after: first understood "$JSHOW" that is answered
    unsigned nVersionAfter = 1;          // --version-after: first "$JVERSION" the device answers
    bool bDead = false;                  // --dead: the receiver never acts nor answers
    bool bNoise = false;                 // --noise: junk bytes between output sentences
    double dCorrupt = 0.0;               // --corrupt: share of replies with a wrong checksum
    std::uint64_t nSeed = 1;             // --seed: all randomness derives from it
    std::optional<std::uint64_t>
        nDropAfter;          // --drop-after: pull the cable after N pass-through bytes
    bool bLineSpeed = false; // --line-speed: read no faster than the line's rate
    // --stall-after / --stall-for: once this many pass-through bytes have reached the device, the
    // receiver stops reading the PC's line for nStallForMs (once). Both or neither.
    std::optional<std::uint64_t> nStallAfter;
    unsigned nStallForMs = 0;
    EAfterUpdate eAfterUpdate = EAfterUpdate::Announce; // --after-update
};

// The rules every SSimOptions is held to, whether it comes from tarvold-sim's command line or
// from a test in-process: one set, so that a run described either way is the same run.
constexpr unsigned kMaxQueryCount = 1000000; // --answer-after, --show-after, --version-after
constexpr unsigned kMaxStallMs = 3600000;    // --stall-for

// True when the options describe a receiver and device that can run. Otherwise false, with
// strError naming the option (by its command-line name), what it takes and what it was given.
bool CheckOptions(const SSimOptions& options, std::string& strError);

// The receiver's port rates (a "$JBAUD" with another rate is ignored).
bool IsReceiverRate(unsigned nRate);

// 'A'..'D', 'U'.
bool IsReceiverPort(char cPort);

// Text the device can give as its model or version: one or more printable ASCII characters.
// Spaces, commas, '*' and '$' are allowed, so that tests can show how the tool takes odd
// replies.
bool IsDeviceText(std::string_view strText);

// "announce", "silent", "old": the names the command line and the report use.
const char* AfterUpdateName(EAfterUpdate eMode);
std::optional<EAfterUpdate> AfterUpdateFromName(std::string_view strName);

} // namespace tsim
