// tarvold-cli --records over a large record: a million entries (by default) of a factory's
// benches, as JSON lines, as CSV and in an SQLite database, each read whole and with a bench's
// filter through the same command that tarvold-cli runs. Prints the figures; asserts nothing.
//
//   bench_records [ENTRIES] [FOLDER]   (a scratch folder is made in FOLDER, by default the
//                                        system's temporary folder)
#include "EntryText.h"
#include "RecordsCommand.h"
#include "SqliteImport.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using namespace std::chrono;

constexpr unsigned kStations = 8;
constexpr unsigned kPortsPerStation = 32;

// The i-th entry of a factory's record: 8 benches of 32 ports, a unit every 6 minutes on each
// port, one in twenty failing, with a device reply and the bench's labels as a station keeps them.
SUnitEntry EntryNumber(std::size_t i)
{
    const auto start = sys_days(year{2026} / 6 / 1) + hours(6);
    SUnitEntry entry;
    char id[40];
    std::snprintf(id, sizeof id, "%08x-%04x-4%03x-8%03x-%012zx",
                  static_cast<unsigned>(i * 2654435761u), static_cast<unsigned>(i & 0xFFFF),
                  static_cast<unsigned>((i >> 4) & 0xFFF), static_cast<unsigned>((i >> 8) & 0xFFF),
                  i);
    entry.strRecordId = id;
    const unsigned nPortAll = static_cast<unsigned>(i % (kStations * kPortsPerStation));
    const std::size_t nRound = i / (kStations * kPortsPerStation);
    entry.nSeq = static_cast<unsigned>(nRound * kPortsPerStation + nPortAll % kPortsPerStation + 1);
    entry.strStation = "hall-" + std::to_string(nPortAll / kPortsPerStation + 1);
    entry.strPort = "COM" + std::to_string(nPortAll % kPortsPerStation + 3);
    entry.strDevice = "/dev/ttyUSB" + std::to_string(nPortAll % kPortsPerStation);
    entry.end = start + minutes(6 * nRound) + seconds(nPortAll);
    entry.start = entry.end - seconds(402);
    entry.nUnit = static_cast<unsigned>(nRound + 1);
    entry.strReceiverInfo = "1234" + std::to_string(100000 + i % 99991) + ",1,3,SIM,6.3";
    entry.cReceiverPort = 'A';
    entry.nReceiverRate = 57600;
    entry.strModel = "TOLVAN_N2K";
    entry.strVersionBefore = "1.6.1";
    const bool bFailed = i % 20 == 7;
    entry.strVersionAfter = bFailed ? "" : "1.6.2";
    entry.nResult = bFailed ? 8 : 0;
    entry.strResult =
        bFailed ? "connection lost, firmware incomplete" : "update complete, confirmed";
    entry.bPassed = !bFailed;
    entry.nBytesSent = bFailed ? 123456 : 395839;
    entry.dDurationSeconds = 402.125;
    entry.strImageSha256 = std::string(64, 'c');
    entry.strToolVersion = "1.33";
    entry.strUsbPath = "pci-0000:00:14.0-usb-0:2:1." + std::to_string(nPortAll % 4) + "-port0";
    entry.strAdapterSerial = "A10K" + std::to_string(nPortAll);
    entry.strDeviceReply = "$>JVERSION,TOLVAN_N2K," + entry.strVersionBefore +
                           ",SN:" + std::to_string(7000000 + i) + "*3A\r\n";
    entry.strOperator = "operator " + std::to_string(nRound % 3);
    entry.strWorkOrder = "WO-" + std::to_string(nRound / 80);
    return entry;
}

double Seconds(steady_clock::duration elapsed)
{
    return duration<double>(elapsed).count();
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One run of tarvold-cli --records SOURCE [ARGS], its output thrown away; its wall and CPU time.
void TimeRecords(const std::string& strLabel, const std::string& strSource,
                 const SRecordFilter& filter = {})
{
    SRecordsOptions options;
    options.strSource = strSource;
    options.filter = filter;
    std::FILE* pNull = std::fopen("/dev/null", "w");
    const double dCpu = CpuSeconds();
    const auto begin = steady_clock::now();
    const int nExit = CRecordsCommand(options, pNull, stderr).Run();
    const double dWall = Seconds(steady_clock::now() - begin);
    std::fclose(pNull);
    std::printf("  %-34s %7.2f s wall  %7.2f s CPU  (exit %d)\n", strLabel.c_str(), dWall,
                CpuSeconds() - dCpu, nExit);
}
} // namespace

int main(int argc, char** argv)
{
    const std::size_t nEntries = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
    std::string strTemplate = (base / "tarvold-bench-records-XXXXXX").string();
    if (::mkdtemp(strTemplate.data()) == nullptr)
    {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = strTemplate;
    const std::string strJsonl = (dir / "factory.jsonl").string();
    const std::string strCsv = (dir / "factory.csv").string();
    const std::string strDb = (dir / "factory.db").string();

    auto begin = steady_clock::now();
    {
        std::FILE* pJsonl = std::fopen(strJsonl.c_str(), "wb");
        std::FILE* pCsv = std::fopen(strCsv.c_str(), "wb");
        std::fprintf(pCsv, "%s\n", EntryCsvHeader());
        CSqliteImport database(strDb);
        std::string strError;
        if (pJsonl == nullptr || pCsv == nullptr || !database.Open(strError))
        {
            std::fprintf(stderr, "bench_records: cannot make the records in %s: %s\n", dir.c_str(),
                         strError.c_str());
            return 1;
        }
        std::vector<SUnitEntry> batch;
        for (std::size_t i = 0; i < nEntries; ++i)
        {
            batch.push_back(EntryNumber(i));
            std::fprintf(pJsonl, "%s\n", EntryJsonLine(batch.back()).c_str());
            std::fprintf(pCsv, "%s\n", EntryCsvRow(batch.back()).c_str());
            if (batch.size() == 10000 || i + 1 == nEntries)
            {
                std::size_t nAdded = 0;
                if (!database.Import(batch, nAdded, strError))
                {
                    std::fprintf(stderr, "bench_records: %s\n", strError.c_str());
                    return 1;
                }
                batch.clear();
            }
        }
        std::fclose(pJsonl);
        std::fclose(pCsv);
    }
    std::printf(
        "tarvold-cli --records over %zu entries (%u benches of %u ports), made in %.1f s:\n",
        nEntries, kStations, kPortsPerStation, Seconds(steady_clock::now() - begin));
    std::printf("  sizes: JSONL %.0f MB, CSV %.0f MB, SQLite %.0f MB\n",
                static_cast<double>(fs::file_size(strJsonl)) / 1e6,
                static_cast<double>(fs::file_size(strCsv)) / 1e6,
                static_cast<double>(fs::file_size(strDb)) / 1e6);

    SRecordFilter oneBench;
    oneBench.strStation = "hall-3";
    SRecordFilter lastDay;
    lastDay.since = EntryNumber(nEntries - 1).end - hours(24);
    for (const auto& [strName, strSource] :
         {std::pair{std::string("JSONL"), strJsonl}, std::pair{std::string("CSV"), strCsv},
          std::pair{std::string("SQLite"), strDb}})
    {
        TimeRecords(strName + ", every entry", strSource);
        TimeRecords(strName + ", --station hall-3", strSource, oneBench);
        TimeRecords(strName + ", --since the last day", strSource, lastDay);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("  peak resident memory %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024);
    fs::remove_all(dir);
    return 0;
}
