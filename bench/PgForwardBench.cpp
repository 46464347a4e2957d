// The shared server's record under load: 10,000 entries kept in a bench's SQLite database and
// forwarded into a PostgreSQL server of the benchmark's own (durable: fsync on, as a real
// server), over its Unix socket. Prints, for a burst (every entry as fast as the database takes
// it) and for a station's pace (entries spaced as units end on many ports):
//   - entries per second kept locally (each durable before Write returns) and on the server;
//   - the time from a unit's end to its entry being durable locally, and on the server (the
//     server's commit of the batch that holds it), median, p95, p99 and the longest.
// Figures only, never asserted.
#include "PgServer.h"
#include "RecordForwarder.h"
#include "SqliteRecord.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

SUnitEntry MakeEntry(unsigned nUnit)
{
    SUnitEntry entry;
    entry.start = Clock::now() - 380s;
    entry.strPort = "COM" + std::to_string(1 + nUnit % 32);
    entry.strDevice = "/dev/ttyUSB" + std::to_string(nUnit % 32);
    entry.nUnit = nUnit;
    entry.strReceiverInfo = "RX4 fw=2.1 ports=A-U";
    entry.cReceiverPort = 'B';
    entry.nReceiverRate = 115200;
    entry.strModel = "QM300";
    entry.strVersionBefore = "1.5.0";
    entry.strVersionAfter = "1.6.2";
    entry.strResult = "updated and confirmed";
    entry.bPassed = true;
    entry.nBytesSent = 395800;
    entry.dDurationSeconds = 381.8;
    entry.strImageSha256 = std::string(64, 'c');
    entry.strToolVersion = "3.1.0";
    entry.strUsbPath = "1-2.3";
    entry.strAdapterSerial = "A10K" + std::to_string(nUnit % 32);
    entry.strDeviceReply = "VER 1.6.2 MODEL=QM300 SN=Q" + std::to_string(100000 + nUnit);
    return entry;
}

double Ms(Clock::duration time)
{
    return std::chrono::duration<double, std::milli>(time).count();
}

void PrintSpread(const char* pszWhat, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto at = [&](double dShare) {
        return values[std::min(
            values.size() - 1,
            static_cast<std::size_t>(dShare * static_cast<double>(values.size())))];
    };
    std::printf("  %-34s median %8.1f ms, p95 %8.1f, p99 %8.1f, longest %8.1f\n", pszWhat, at(0.5),
                at(0.95), at(0.99), values.back());
}

// Keeps nEntries, one every pace (none: as fast as they are taken), and waits until the server
// has them all.
bool Run(const CPgServer& server, const char* pszName, unsigned nEntries,
         std::chrono::microseconds pace)
{
    const std::string strSpool = server.Dir() + "/" + pszName + ".db";
    CSqliteRecord spool(strSpool, {"bench-9", "ana", "WO-17"});
    if (!spool.Open())
    {
        std::fprintf(stderr, "bench: %s\n", spool.GetError().c_str());
        return false;
    }
    std::mutex lock;
    std::vector<Clock::time_point> ends(nEntries + 1);
    std::vector<double> local;
    std::vector<double> onServer;
    local.reserve(nEntries);
    onServer.reserve(nEntries);
    CRecordForwarder forwarder(spool, server.Conninfo());
    forwarder.SetAfterInsert([&](const std::vector<SUnitEntry>& batch) {
        const auto now = Clock::now();
        std::lock_guard guard(lock);
        for (const SUnitEntry& entry : batch)
        {
            onServer.push_back(Ms(now - entry.end));
        }
    });
    forwarder.Start();
    const auto begin = Clock::now();
    auto next = std::chrono::steady_clock::now();
    for (unsigned i = 1; i <= nEntries; ++i)
    {
        if (pace.count() > 0)
        {
            std::this_thread::sleep_until(next);
            next += pace;
        }
        SUnitEntry entry = MakeEntry(i);
        entry.end = Clock::now();
        if (!forwarder.Keep(entry))
        {
            std::fprintf(stderr, "bench: %s\n", spool.GetError().c_str());
            return false;
        }
        local.push_back(Ms(Clock::now() - entry.end));
    }
    const auto kept = Clock::now();
    for (;;)
    {
        {
            std::lock_guard guard(lock);
            if (onServer.size() >= nEntries)
            {
                break;
            }
        }
        std::this_thread::sleep_for(1ms);
    }
    const auto forwarded = Clock::now();
    forwarder.Stop();
    std::string strCount;
    std::string strError;
    server.AdminQuery("SELECT count(*) FROM units WHERE station = 'bench-9'", strCount, strError);

    const double dKeptS = Ms(kept - begin) / 1000;
    const double dForwardedS = Ms(forwarded - begin) / 1000;
    std::printf("%s: %u entries%s\n", pszName, nEntries,
                pace.count() > 0
                    ? (", one every " + std::to_string(pace.count() / 1000) + " ms").c_str()
                    : ", as fast as they are kept");
    std::printf("  kept locally                %8.2f s  %8.0f entries/s\n", dKeptS,
                nEntries / dKeptS);
    std::printf("  all on the server           %8.2f s  %8.0f entries/s\n", dForwardedS,
                nEntries / dForwardedS);
    PrintSpread("unit's end to durable locally", local);
    PrintSpread("unit's end to on the server", onServer);
    std::printf("  rows on the server: %s (of this run and the runs before)\n", strCount.c_str());
    return true;
}
} // namespace

int main()
{
    CPgServer server(CPgServer::SOptions{false, true});
    if (!server.Problem().empty())
    {
        std::fprintf(stderr, "bench: %s\n", server.Problem().c_str());
        return 1;
    }
    std::printf("PostgreSQL forwarding (a server of its own, fsync on, its Unix socket; the spool "
                "an SQLite database in WAL, synchronous=FULL)\n");
    const bool bOk = Run(server, "burst", 10000, 0us) &&
                     // 32 ports with a unit every 6.5 minutes end about one unit each 12 s; a
                     // line of 32 benches with quick units, many a second: 20 ms apart.
                     Run(server, "paced", 1000, 20000us);
    return bOk ? 0 : 1;
}
