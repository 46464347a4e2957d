#include "Report.h"

#include "Json.h"
#include "Sha256.h"

#include <algorithm>

namespace tsim
{

namespace
{

constexpr std::size_t kSampleBytes = 256;

void WriteVerdict(CJsonWriter& json, const SVerdict& verdict)
{
    json.BeginObject();
    json.Key("ok");
    json.Bool(verdict.bOk);
    json.Key("time_ms");
    json.Number(verdict.nTimeMs);
    json.Key("hex_bytes");
    json.Number(verdict.nHexBytes);
    json.Key("records");
    json.Number(verdict.nRecords);
    json.Key("data_bytes");
    json.Number(verdict.nDataBytes);
    json.Key("sha256");
    json.String(verdict.strSha256);
    json.Key("ending");
    json.String(verdict.strEnding);
    json.Key("error");
    json.String(verdict.strError);
    json.Key("error_line");
    json.Number(verdict.nErrorLine);
    json.Key("low_address");
    if (verdict.nLowAddress)
    {
        json.Number(std::uint64_t(*verdict.nLowAddress));
    }
    else
    {
        json.Null();
    }
    json.Key("high_address");
    if (verdict.nHighAddress)
    {
        json.Number(std::uint64_t(*verdict.nHighAddress));
    }
    else
    {
        json.Null();
    }
    json.EndObject();
}

void WriteOptions(CJsonWriter& json, const SSimOptions& options)
{
    json.BeginObject();
    json.Key("pc_port");
    json.String(std::string(1, options.cPcPort));
    json.Key("rate");
    json.Number(std::uint64_t(options.nPcRate));
    json.Key("model");
    json.String(options.strModel);
    json.Key("version");
    json.String(options.strVersion);
    json.Key("new_version");
    json.String(options.strNewVersion);
    json.Key("serial_mode");
    json.Bool(options.bSerialMode);
    json.Key("silent");
    json.Bool(options.bSilent);
    json.Key("answer_after");
    json.Number(std::uint64_t(options.nAnswerAfter));
    json.Key("show_after");
    json.Number(std::uint64_t(options.nShowAfter));
    json.Key("version_after");
    json.Number(std::uint64_t(options.nVersionAfter));
    json.Key("dead");
    json.Bool(options.bDead);
    json.Key("noise");
    json.Bool(options.bNoise);
    json.Key("corrupt");
    json.Number(options.dCorrupt);
    json.Key("seed");
    json.Number(options.nSeed);
    json.Key("drop_after");
    if (options.nDropAfter)
    {
        json.Number(*options.nDropAfter);
    }
    else
    {
        json.Null();
    }
    json.Key("line_speed");
    json.Bool(options.bLineSpeed);
    json.EndObject();
}

} // namespace

std::string ReportToJson(const SReport& report)
{
    CJsonWriter json;
    json.BeginObject();

    json.Key("time_ms");
    json.Number(report.nNowMs);
    json.Key("options");
    WriteOptions(json, report.options);

    json.Key("commands");
    json.BeginArray();
    for (const SCommandRecord& command : report.commands)
    {
        json.BeginObject();
        json.Key("time_ms");
        json.Number(command.nTimeMs);
        json.Key("line_speed");
        json.Number(std::uint64_t(command.nLineSpeed));
        json.Key("understood");
        json.Bool(command.bUnderstood);
        json.Key("text");
        json.String(command.strText);
        json.EndObject();
    }
    json.EndArray();

    const std::string& strStream = report.strPassThrough;
    json.Key("pass_through");
    json.BeginObject();
    json.Key("bytes");
    json.Number(std::uint64_t(strStream.size()));
    json.Key("sha256");
    json.String(CSha256::Of(strStream));
    json.Key("head");
    json.String(std::string_view(strStream).substr(0, kSampleBytes));
    json.Key("tail");
    json.String(std::string_view(strStream).substr(strStream.size() -
                                                   std::min(strStream.size(), kSampleBytes)));
    json.Key("sessions");
    json.BeginArray();
    for (const SPassThroughSession& session : report.passThroughSessions)
    {
        json.BeginObject();
        json.Key("start_ms");
        json.Number(session.nStartMs);
        json.Key("end_ms");
        if (session.nEndMs)
        {
            json.Number(*session.nEndMs);
        }
        else
        {
            json.Null();
        }
        json.Key("bytes");
        json.Number(session.nBytes);
        json.Key("ending");
        json.String(session.strEnding);
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();

    const SReceiverSnapshot& receiver = report.receiver;
    json.Key("receiver");
    json.BeginObject();
    json.Key("pc_port");
    json.String(std::string(1, receiver.cPcPort));
    json.Key("start_rate");
    json.Number(std::uint64_t(receiver.nStartRate));
    const auto itPc = receiver.rates.find(receiver.cPcPort);
    const unsigned nPcRate = itPc == receiver.rates.end() ? 0 : itPc->second;
    json.Key("pc_rate");
    json.Number(std::uint64_t(nPcRate));
    json.Key("pc_rate_restored");
    json.Bool(nPcRate == receiver.nStartRate);
    json.Key("rates");
    json.BeginObject();
    for (const auto& [cPort, nRate] : receiver.rates)
    {
        json.Key(std::string("PORT") + cPort);
        json.Number(std::uint64_t(nRate));
    }
    json.EndObject();
    json.Key("periodic_output");
    json.Bool(receiver.bPeriodicOutput);
    json.Key("pass_through");
    json.Bool(receiver.bPassThrough);
    json.Key("line_dropped");
    json.Bool(receiver.bLineDropped);
    json.Key("ji_understood");
    json.Number(receiver.nJiUnderstood);
    json.EndObject();

    const SDeviceSnapshot& device = report.device;
    json.Key("device");
    json.BeginObject();
    json.Key("model");
    json.String(device.strModel);
    json.Key("start_version");
    json.String(device.strStartVersion);
    json.Key("version");
    json.String(device.strVersion);
    json.Key("mode");
    json.String(device.strMode);
    json.Key("in_loader");
    json.Bool(device.bInLoader);
    json.Key("restarted");
    json.Bool(device.bRestarted);
    json.Key("announced_size");
    if (device.nAnnouncedSize)
    {
        json.Number(*device.nAnnouncedSize);
    }
    else
    {
        json.Null();
    }
    json.EndObject();

    json.Key("verdict");
    if (report.verdicts.empty())
    {
        json.Null();
    }
    else
    {
        WriteVerdict(json, report.verdicts.back());
    }
    json.Key("verdicts");
    json.BeginArray();
    for (const SVerdict& verdict : report.verdicts)
    {
        WriteVerdict(json, verdict);
    }
    json.EndArray();

    json.Key("from_pc_total");
    json.Number(report.nFromPcTotal);
    json.Key("to_pc_total");
    json.Number(report.nToPcTotal);
    json.Key("to_pc_dropped");
    json.Number(report.nToPcDropped);

    json.Key("events");
    json.BeginArray();
    for (const SEventRecord& event : report.events)
    {
        json.BeginObject();
        json.Key("time_ms");
        json.Number(event.nTimeMs);
        json.Key("text");
        json.String(event.strText);
        json.EndObject();
    }
    json.EndArray();

    json.EndObject();
    return json.Text() + "\n";
}

} // namespace tsim
