// The SQLite record: 10,000 entries written one by one as a station writes them (each its own
// transaction, on the disk before Write returns), the time from a unit's end to its entry being
// durable, two stations on one file, and how fast a million entries are read back.
//   bench_sqlite [FOLDER]   (default: a scratch folder under $TMPDIR; give one on the disk to
//                            measure, since /tmp may be memory)
#include "SqliteRecord.h"
#include "SqliteSource.h"
#include "SqliteStatement.h"
#include "SqliteUnits.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

SUnitEntry Entry(unsigned nUnit)
{
    SUnitEntry entry;
    entry.start = std::chrono::system_clock::now() - std::chrono::seconds(400);
    entry.strPort = "COM" + std::to_string(1 + nUnit % 8);
    entry.strDevice = "/dev/ttyUSB" + std::to_string(nUnit % 8);
    entry.nUnit = nUnit;
    entry.strReceiverInfo = "1234567,1,3,15052026,01/01/3000,01/01/3000,6.3,SIM";
    entry.cReceiverPort = 'A';
    entry.nReceiverRate = 57600;
    entry.strModel = "TOLVAN_N2K";
    entry.strVersionBefore = "1.6.0";
    entry.strVersionAfter = "1.6.2";
    entry.strResult = "update complete, confirmed";
    entry.bPassed = nUnit % 10 != 0;
    entry.nResult = entry.bPassed ? 0 : 8;
    entry.nBytesSent = 395839;
    entry.dDurationSeconds = 400.0;
    entry.strImageSha256 = std::string(64, 'a');
    entry.strToolVersion = "1.32";
    entry.strUsbPath = "pci-0000:00:14.0-usb-0:2:1.0-port0";
    entry.strAdapterSerial = "A10K";
    entry.strDeviceReply = "$>JVERSION,TOLVAN_N2K,1.6.0,SN100200,BL2.1*3C";
    return entry;
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Writes nCount entries into the record; each Write's time (from the unit's end, just before
// it, to the entry on the disk).
std::vector<double> WriteEntries(CSqliteRecord& record, unsigned nCount)
{
    std::vector<double> times;
    times.reserve(nCount);
    for (unsigned i = 0; i < nCount; ++i)
    {
        SUnitEntry entry = Entry(i + 1);
        entry.end = std::chrono::system_clock::now();
        const auto begun = Clock::now();
        if (!record.Write(entry))
        {
            std::fprintf(stderr, "bench_sqlite: %s\n", record.GetError().c_str());
            std::exit(1);
        }
        times.push_back(Ms(Clock::now() - begun));
    }
    return times;
}

double Quantile(std::vector<double> values, double dAt)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(dAt * static_cast<double>(values.size() - 1))];
}
} // namespace

int main(int argc, char** argv)
{
    fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    std::string pattern = (base / "tarvold-bench-sqlite-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
    {
        std::perror("bench_sqlite: mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    constexpr unsigned kEntries = 10000;

    {
        CSqliteRecord record((dir / "one.db").string(), {"bench-1", "", ""});
        if (!record.Open())
        {
            std::fprintf(stderr, "bench_sqlite: %s\n", record.GetError().c_str());
            return 1;
        }
        const auto begun = Clock::now();
        const std::vector<double> times = WriteEntries(record, kEntries);
        const double dSeconds = Ms(Clock::now() - begun) / 1000.0;
        std::printf("SQLite record, %u entries one by one (WAL, synchronous=FULL), in %s:\n",
                    kEntries, dir.c_str());
        std::printf("  entries per second        %8.0f\n", kEntries / dSeconds);
        std::printf("  unit end -> durable, ms   median %.2f, p99 %.2f, max %.2f  (goal <= 50)\n",
                    Quantile(times, 0.5), Quantile(times, 0.99), Quantile(times, 1.0));
    }
    {
        CSqliteRecord first((dir / "two.db").string(), {"bench-1", "", ""});
        CSqliteRecord second((dir / "two.db").string(), {"bench-2", "", ""});
        if (!first.Open() || !second.Open())
        {
            std::fprintf(stderr, "bench_sqlite: %s%s\n", first.GetError().c_str(),
                         second.GetError().c_str());
            return 1;
        }
        std::vector<double> one;
        std::vector<double> two;
        const auto begun = Clock::now();
        std::thread a([&] { one = WriteEntries(first, kEntries / 2); });
        std::thread b([&] { two = WriteEntries(second, kEntries / 2); });
        a.join();
        b.join();
        const double dSeconds = Ms(Clock::now() - begun) / 1000.0;
        one.insert(one.end(), two.begin(), two.end());
        std::printf("Two stations on one file, %u entries each at once:\n", kEntries / 2);
        std::printf("  entries per second        %8.0f\n", kEntries / dSeconds);
        std::printf("  unit end -> durable, ms   median %.2f, p99 %.2f, max %.2f\n",
                    Quantile(one, 0.5), Quantile(one, 0.99), Quantile(one, 1.0));
    }
    {
        // A million entries, put in at once (one transaction, as an import would), then read.
        constexpr unsigned kMany = 1000000;
        const std::string strPath = (dir / "many.db").string();
        {
            CSqliteRecord record(strPath, {"bench-1", "", ""});
            if (!record.Open())
            {
                std::fprintf(stderr, "bench_sqlite: %s\n", record.GetError().c_str());
                return 1;
            }
        }
        sqlite3* pDb = nullptr;
        sqlite3_open(strPath.c_str(), &pDb);
        std::string strError;
        RunSql(pDb, "BEGIN", strError);
        {
            CSqliteStatement insert(pDb, UnitsInsertSql());
            const auto first = std::chrono::system_clock::now() - std::chrono::hours(24 * 100);
            for (unsigned i = 0; i < kMany; ++i)
            {
                SUnitEntry entry = Entry(i + 1);
                entry.strRecordId = "id-" + std::to_string(i);
                entry.nSeq = i + 1;
                entry.strStation = i % 4 == 0 ? "bench-2" : "bench-1";
                entry.end = first + std::chrono::seconds(8) * i;
                BindEntry(insert, entry);
                insert.Run();
                insert.Reset();
            }
        }
        RunSql(pDb, "COMMIT", strError);
        sqlite3_close(pDb);

        CSqliteSource source(strPath);
        if (!source.Open(strError))
        {
            std::fprintf(stderr, "bench_sqlite: %s\n", strError.c_str());
            return 1;
        }
        std::printf("Reading back %u entries (CSqliteSource::ForEach):\n", kMany);
        const auto read = [&](const char* pszWhat, const SRecordFilter& filter) {
            unsigned nSeen = 0;
            unsigned nPassed = 0;
            const auto begun = Clock::now();
            source.ForEach(
                filter,
                [&](const SUnitEntry& entry) {
                    ++nSeen;
                    nPassed += entry.bPassed ? 1u : 0u;
                },
                strError);
            std::printf("  %-24s %8u entries in %.2f s  (goal < 2 s)\n", pszWhat, nSeen,
                        Ms(Clock::now() - begun) / 1000.0);
        };
        read("all of them", {});
        SRecordFilter filter;
        filter.strStation = "bench-1";
        filter.since = std::chrono::system_clock::now() - std::chrono::hours(24 * 50);
        read("one station, 50 days", filter);
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return 0;
}
