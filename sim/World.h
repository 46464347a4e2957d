#pragma once

#include "Clock.h"
#include "Printable.h"
#include "Random.h"
#include "Report.h"
#include "Scheduler.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tsim
{

// What the receiver and the device share: the clock, the timed events, the run's report, the
// seeded randomness of the faults and the log of what happens.
//
// Threading: the thread that drives the simulator.
class CWorld
{
public:
    using LogSink = std::function<void(std::uint64_t nTimeMs, const std::string& strText)>;

    CWorld(const CClock& clock, CScheduler& scheduler, SReport& report, const SSimOptions& options);

    std::uint64_t Now() const { return m_clock.NowMs(); }
    // An effect nDelayMs from now; one with an owner is dropped by Cancel(nOwner).
    void After(std::uint64_t nDelayMs, std::function<void()> fnEffect, std::uint64_t nOwner = 0);
    std::uint64_t NewOwner() { return m_scheduler.NewOwner(); }
    void Cancel(std::uint64_t nOwner) { m_scheduler.Cancel(nOwner); }

    // Records the line in the report's events and hands it to the sink, if one is set.
    void Log(const std::string& strText);
    void SetLogSink(LogSink fnSink) { m_fnSink = std::move(fnSink); }

    // A reply sentence; with the corruption fault, a share of them carry a wrong checksum.
    std::string Reply(std::string_view strBody);

    SReport& Report() { return m_report; }
    CRandom& GarbageRandom() { return m_garbage; }
    CRandom& NoiseRandom() { return m_noise; }

private:
    const CClock& m_clock;
    CScheduler& m_scheduler;
    SReport& m_report;
    double m_dCorrupt;
    // One stream per fault, so that switching one fault on does not change what another draws.
    CRandom m_garbage;
    CRandom m_noise;
    CRandom m_corrupt;
    LogSink m_fnSink;
};

} // namespace tsim
