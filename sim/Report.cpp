#include "Report.h"

#include "SimSha256.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>

namespace tsim
{

namespace
{

// Members keep the order they are written in, so that a report reads top-down like the run.
using Json = nlohmann::ordered_json;

// Size of the head and of the tail sample of the pass-through stream. For a stream shorter than
// twice this, the two samples overlap.
constexpr std::size_t kSampleBytes = 256;

// Keeps "did not happen" apart from zero: an empty optional gives null, while a stored 0 is
// written as 0.
template <typename T>
Json NumberOrNull(const std::optional<T>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

// Raw wire bytes as two lower-case hex digits each, which every JSON reader gives back exactly
// (a string with \u00XX escapes would come back as Unicode text, not as those bytes).
std::string Hex(std::string_view bytes)
{
    static const char* const kDigits = "0123456789abcdef";
    std::string strHex;
    strHex.reserve(bytes.size() * 2);
    for (const char c : bytes)
    {
        // A plain char may be signed, and 0xE2 would then give a negative index. As unsigned it
        // splits into 14 and 2, written "e2".
        const auto b = static_cast<unsigned char>(c);
        strHex.push_back(kDigits[b >> 4]);
        strHex.push_back(kDigits[b & 0xF]);
    }
    return strHex;
}

// The bytes as text when all of them are printable ASCII; null for a line with garbage or
// control bytes in it, which only the hex form carries exactly.
Json TextOrNull(std::string_view bytes)
{
    // An empty text passes, since no byte fails the test, and comes out as "" rather than null.
    // Bytes from 0x7F up fail, so UTF-8 text beyond ASCII gives null.
    const bool bPrintable = std::all_of(bytes.begin(), bytes.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
    });
    return bPrintable ? Json(bytes) : Json(nullptr);
}

// Writes the same members for success and failure, so a reader should look at "ok" before it uses
// the others.
Json VerdictJson(const SVerdict& verdict)
{
    Json json;
    json["ok"] = verdict.bOk;
    json["time_ms"] = verdict.nTimeMs;
    json["hex_bytes"] = verdict.nHexBytes;
    json["records"] = verdict.nRecords;
    json["data_bytes"] = verdict.nDataBytes;
    json["sha256"] = verdict.strSha256;
    json["ending"] = verdict.strEnding;
    json["error"] = verdict.strError;
    json["error_line"] = verdict.nErrorLine;
    json["low_address"] = NumberOrNull(verdict.nLowAddress);
    json["high_address"] = NumberOrNull(verdict.nHighAddress);
    return json;
}

// The options that describe the device on port C, and those of the receiver.
void PutDeviceOptions(Json& json, const SSimOptions& options)
{
    // The members go straight into the caller's object, either the run's options or a unit. A name
    // added here must not be used by those callers as well, because the later assignment would
    // silently replace the earlier one.
    json["model"] = options.strModel;
    json["version"] = options.strVersion;
    json["new_version"] = options.strNewVersion;
    json["serial_mode"] = options.bSerialMode;
    json["silent"] = options.bSilent;
    json["version_after"] = options.nVersionAfter;
    json["after_update"] = AfterUpdateName(options.eAfterUpdate);
    json["drop_after"] = NumberOrNull(options.nDropAfter);
}

void PutReceiverOptions(Json& json, const SSimOptions& options)
{
    // Wrapped in a string because the JSON library would write a bare char as a number, 65 for
    // 'A'.
    json["pc_port"] = std::string(1, options.cPcPort);
    json["rate"] = options.nPcRate;
    json["dead"] = options.bDead;
    json["answer_after"] = options.nAnswerAfter;
    json["show_after"] = options.nShowAfter;
}

// The order of the calls and assignments is the order in the output, receiver options first.
Json OptionsJson(const SSimOptions& options)
{
    Json json;
    PutReceiverOptions(json, options);
    PutDeviceOptions(json, options);
    json["noise"] = options.bNoise;
    json["corrupt"] = options.dCorrupt;
    json["seed"] = options.nSeed;
    json["line_speed"] = options.bLineSpeed;
    json["stall_after"] = NumberOrNull(options.nStallAfter);
    json["stall_for_ms"] = options.nStallForMs;
    // Only the count; the plan of each unit is written with its record in UnitJson.
    json["units"] = options.units.size();
    json["removal"] = RemovalName(options.eRemoval);
    json["gap_ms"] = options.nGapMs;
    json["stay_ms"] = options.nStayMs;
    json["wait_ms"] = options.nWaitMs;
    return json;
}

// The hash and the samples cover the bytes of all sessions joined together. CReceiver adds each
// chunk to both the stream and the current session, so the session byte counts add up to the
// total.
Json PassThroughJson(const SReport& report)
{
    const std::string_view stream = report.strPassThrough;
    Json json;
    json["bytes"] = stream.size();
    json["sha256"] = CSha256::Of(stream);
    json["head_hex"] = Hex(stream.substr(0, kSampleBytes));
    // The minimum keeps the unsigned subtraction from wrapping, which would make substr throw. A
    // stream of 1000 bytes starts its tail at 744; one of 100 bytes starts at 0 and is given
    // whole.
    json["tail_hex"] = Hex(stream.substr(stream.size() - std::min(stream.size(), kSampleBytes)));
    json["sessions"] = Json::array();
    for (const SPassThroughSession& session : report.passThroughSessions)
    {
        Json item;
        item["start_ms"] = session.nStartMs;
        // Null for a session that is still open when the report is written.
        item["end_ms"] = NumberOrNull(session.nEndMs);
        item["bytes"] = session.nBytes;
        item["ending"] = session.strEnding;
        json["sessions"].push_back(std::move(item));
    }
    return json;
}

Json ReceiverJson(const SReceiverSnapshot& receiver)
{
    const auto itPc = receiver.rates.find(receiver.cPcPort);
    // Looked up with find, so a snapshot without an entry for the PC's port gives 0 instead of an
    // exception.
    const unsigned nPcRate = itPc == receiver.rates.end() ? 0 : itPc->second;
    Json json;
    json["present"] = receiver.bPresent;
    json["pc_port"] = std::string(1, receiver.cPcPort);
    json["start_rate"] = receiver.nStartRate;
    json["pc_rate"] = nPcRate;
    // Compares only the start and the present rate: going from 19200 to 38400 and back gives true,
    // and so does never changing.
    json["pc_rate_restored"] = nPcRate == receiver.nStartRate;
    // Created as an object explicitly, so that an empty rate table is written as {} and not as
    // null.
    json["rates"] = Json::object();
    for (const auto& [cPort, nRate] : receiver.rates)
    {
        json["rates"][std::string("PORT") + cPort] = nRate;
    }
    json["periodic_output"] = receiver.bPeriodicOutput;
    json["pass_through"] = receiver.bPassThrough;
    json["line_dropped"] = receiver.bLineDropped;
    json["ji_understood"] = receiver.nJiUnderstood;
    return json;
}

// Serves both the run's device and the device of each unit. The start version is written beside
// the present one, so a reader can tell whether it changed.
Json DeviceJson(const SDeviceSnapshot& device)
{
    Json json;
    json["present"] = device.bPresent;
    json["model"] = device.strModel;
    json["start_version"] = device.strStartVersion;
    json["version"] = device.strVersion;
    json["mode"] = device.strMode;
    json["in_loader"] = device.bInLoader;
    json["restarted"] = device.bRestarted;
    json["announced_size"] = NumberOrNull(device.nAnnouncedSize);
    return json;
}

Json UnitJson(const SUnitRecord& unit)
{
    Json json;
    json["unit"] = unit.nNumber;
    PutDeviceOptions(json, unit.plan.options);
    // Stays null unless the unit brings a receiver of its own.
    Json receiver(nullptr);
    if (unit.plan.bBringsReceiver)
    {
        receiver = Json::object();
        PutReceiverOptions(receiver, unit.plan.options);
    }
    json["receiver"] = receiver;
    json["removal"] = RemovalName(unit.plan.eRemoval);
    json["gap_ms"] = unit.plan.nGapMs;
    json["stay_ms"] = unit.plan.nStayMs;
    json["wait_ms"] = unit.plan.nWaitMs;
    // Each time stays null until the unit reaches that stage, so the nulls show how far it got.
    json["arrived_ms"] = NumberOrNull(unit.nArrivedMs);
    json["spoken_to_ms"] = NumberOrNull(unit.nSpokenToMs);
    json["asked_ms"] = NumberOrNull(unit.nAskedMs);
    json["loader_ms"] = NumberOrNull(unit.nLoaderMs);
    json["removed_ms"] = NumberOrNull(unit.nRemovedMs);
    json["removed_because"] =
        unit.strRemovedBecause.empty() ? Json(nullptr) : Json(unit.strRemovedBecause);
    json["pass_through_bytes"] = unit.nPassThroughBytes;
    // Tests whether an arrival was recorded, not its value, so a unit that arrived at 0 ms still
    // gets its device written.
    json["device"] = unit.nArrivedMs ? DeviceJson(unit.device) : Json(nullptr);
    // Repeats the last entry of the list below, so that a reader who wants only the final outcome
    // need not search for it.
    json["verdict"] = unit.verdicts.empty() ? Json(nullptr) : VerdictJson(unit.verdicts.back());
    json["verdicts"] = Json::array();
    for (const SVerdict& verdict : unit.verdicts)
    {
        json["verdicts"].push_back(VerdictJson(verdict));
    }
    return json;
}

// Here an empty link or terminal name means there is none, and becomes null.
Json PortJson(const SPortRecord& port)
{
    Json json;
    json["com"] = NumberOrNull(port.nCom);
    json["link"] = port.strLink.empty() ? Json(nullptr) : Json(port.strLink);
    json["terminal"] = port.strTerminal.empty() ? Json(nullptr) : Json(port.strTerminal);
    return json;
}

} // namespace

std::string ReportToJson(const SReport& report)
{
    Json json;
    json["time_ms"] = report.nNowMs;
    json["port"] = PortJson(report.port);
    json["options"] = OptionsJson(report.options);
    // Set up as an array before the loop, so that a run without commands gives [] and not null;
    // the lists below do the same.
    json["commands"] = Json::array();
    for (const SCommandRecord& command : report.commands)
    {
        Json item;
        item["time_ms"] = command.nTimeMs;
        item["line_speed"] = command.nLineSpeed;
        item["understood"] = command.bUnderstood;
        // The text is for reading and may be null; the hex next to it is exact in every case.
        item["text"] = TextOrNull(command.strText);
        item["text_hex"] = Hex(command.strText);
        json["commands"].push_back(std::move(item));
    }
    json["pass_through"] = PassThroughJson(report);
    json["receiver"] = ReceiverJson(report.receiver);
    json["device"] = DeviceJson(report.device);
    // The last verdict of the whole run, or null if there was none; the units below carry their
    // own.
    json["verdict"] = report.verdicts.empty() ? Json(nullptr) : VerdictJson(report.verdicts.back());
    json["verdicts"] = Json::array();
    for (const SVerdict& verdict : report.verdicts)
    {
        json["verdicts"].push_back(VerdictJson(verdict));
    }
    json["units"] = Json::array();
    for (const SUnitRecord& unit : report.units)
    {
        json["units"].push_back(UnitJson(unit));
    }
    json["from_pc_total"] = report.nFromPcTotal;
    json["to_pc_total"] = report.nToPcTotal;
    json["to_pc_dropped"] = report.nToPcDropped;
    json["events"] = Json::array();
    for (const SEventRecord& event : report.events)
    {
        Json item;
        item["time_ms"] = event.nTimeMs;
        item["text"] = event.strText;
        json["events"].push_back(std::move(item));
    }
    // Every text above is ASCII by construction (raw bytes go as hex, log lines are escaped);
    // should one ever not be, it is escaped rather than allowed to stop the report.
    return json.dump(-1, ' ', true, Json::error_handler_t::replace) + "\n";
}

} // namespace tsim
