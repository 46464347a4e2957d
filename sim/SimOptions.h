#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsim
{

// What the device does when it restarts after a good image.
enum class EAfterUpdate
{
    Announce, // runs the new firmware, announces itself and answers as usual
    Silent,   // runs the new firmware but never says anything again
    Old       // the update did not take: runs, announces and answers with its old firmware
};

// What leaves the fixture with a unit on a production bench, and so what the tool sees of it.
enum class ERemoval
{
    Device,   // the device leaves port C; the receiver stays: relayed queries go unanswered
    Receiver, // the receiver leaves with its device: nothing on the PC's line answers any more
    Port      // the PC's port itself goes (a USB receiver unplugged): the terminal hangs up and its
              // COM link disappears
};

// One unit of a unit list: what differs from the run's options, and how it leaves. Unset fields
// take the run's value. The keys of the unit-list text are given in the comments.
struct SUnitOptions
{
    // The device on port C.
    std::optional<std::string> strModel;      // model=
    std::optional<std::string> strVersion;    // device-version=
    std::optional<std::string> strNewVersion; // new-version=
    std::optional<EAfterUpdate> eAfterUpdate; // after-update=
    std::optional<bool> bSerialMode;          // serial-mode
    std::optional<bool> bSilent;              // silent
    std::optional<unsigned> nVersionAfter;    // version-after=
    std::optional<std::uint64_t> nDropAfter;  // drop-after=: taken off after N pass-through bytes
    // The receiver, only for a unit that brings one (see BringsReceiver).
    std::optional<char> cPcPort;          // pc-port=
    std::optional<unsigned> nPcRate;      // rate=
    std::optional<bool> bDead;            // dead
    std::optional<unsigned> nAnswerAfter; // answer-after=
    std::optional<unsigned> nShowAfter;   // show-after=
    // Its coming and going.
    std::optional<ERemoval> eRemoval;     // removal=
    std::optional<std::uint64_t> nGapMs;  // gap=
    std::optional<std::uint64_t> nStayMs; // stay=
    std::optional<std::uint64_t> nWaitMs; // wait=
    // Where the unit was written ("units.txt line 4"), for messages; may be empty.
    std::string strSource;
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
    // The receiver's serial number, first in its information reply. A unit that brings its own
    // receiver brings one with the next number, so that a receiver swapped on the fixture can be
    // told from the one before.
    std::uint32_t nReceiverSerial = 1234567;

    // Unit turnover: the units that are put on the fixture one after the other, each taken off a
    // while after its update. Empty: one device that stays for the whole run. The fields above
    // and below are every unit's defaults.
    std::vector<SUnitOptions> units;      // --units, --units-file
    ERemoval eRemoval = ERemoval::Device; // --removal
    // How long the fixture stays empty between two units, and after the last one.
    std::uint64_t nGapMs = 5000; // --gap
    // How long a unit stays after its loader's last verdict.
    std::uint64_t nStayMs = 5000; // --stay
    // A unit that is not in its loader this long after the tool first asked its device (or, if
    // it never does, after the first command line its receiver understood) is taken off (a unit
    // the tool will not load: another product, the same version, a mute device).
    std::uint64_t nWaitMs = 10000; // --wait
};

// One unit as the run will play it: its options resolved against the run's.
struct SUnitPlan
{
    SSimOptions options; // the run's, with the unit's fields set (its own unit list empty)
    bool bBringsReceiver = true;
    ERemoval eRemoval = ERemoval::Device;
    std::uint64_t nGapMs = 0; // before it arrives; the first unit's is 0 unless it sets gap=
    std::uint64_t nStayMs = 0;
    std::uint64_t nWaitMs = 0;
};

// Every unit of the run in order; without a unit list, the one device of the run.
std::vector<SUnitPlan> PlanUnits(const SSimOptions& options);

// Whether unit nIndex (from 0) comes with a receiver of its own: the first does, and so does each
// one that follows a unit that took its receiver with it. Only such a unit may set the receiver's
// fields. Before the first unit arrives (gap=), the fixture is as the first unit's removal leaves
// it.
bool BringsReceiver(const SSimOptions& options, std::size_t nIndex);

// The rules every SSimOptions is held to, whether it comes from tarvold-sim's command line or
// from a test in-process: one set, so that a run described either way is the same run.
constexpr unsigned kMaxQueryCount = 1000000;  // --answer-after, --show-after, --version-after
constexpr unsigned kMaxStallMs = 3600000;     // --stall-for
constexpr std::uint64_t kMaxUnitMs = 3600000; // --gap, --stay, --wait and their unit keys
constexpr std::size_t kMaxUnits = 10000;      // in one unit list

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

// "device", "receiver", "port".
const char* RemovalName(ERemoval eRemoval);
std::optional<ERemoval> RemovalFromName(std::string_view strName);

} // namespace tsim
