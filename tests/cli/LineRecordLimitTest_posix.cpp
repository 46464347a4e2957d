// The record against a file-size limit, in a child process of its own (the limit and the signal
// it raises are the process's): the write that meets the limit fails instead of ending the
// program, the entry cut short is taken off again, and a record that cannot take even a line end
// is refused when it is opened, without a file left behind.
#include "EntryText.h"
#include "LineRecord.h"
#include "StopSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

class RecordLimit : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tarvold-limit-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Runs fnChild in a child process under a file-size limit of nBytes, with the signals as a
    // new tarvold-cli has them (SIGXFSZ at its default until the program's own setup); the
    // child's exit status as waitpid gives it.
    static int InChild(rlim_t nBytes, const std::function<int()>& fnChild)
    {
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            std::signal(SIGXFSZ, SIG_DFL);
            const CStopSignals signals([](EStopSignal) {});
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = nBytes;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            {
                std::_Exit(90);
            }
            std::_Exit(fnChild());
        }
        int nStatus = 0;
        ::waitpid(pid, &nStatus, 0);
        return nStatus;
    }

    fs::path m_dir;
};

SUnitEntry Entry()
{
    SUnitEntry entry;
    entry.strPort = "COM7";
    entry.strDevice = "/dev/ttyUSB0";
    entry.nUnit = 1;
    entry.strModel = "TOLVAN_N2K";
    entry.nResult = 0;
    entry.strResult = "update complete, confirmed";
    entry.bPassed = true;
    entry.strImageSha256 = std::string(64, 'a');
    return entry;
}

// What the child found, as its exit code.
enum : int
{
    kRefusedAtOpen = 10,
    kWriteFailed = 11,
    kWritten = 12,
};

// The limit, met by the record's entry, by a trace file and by standard output sent to a file:
// each write fails (EFBIG), the process goes on, and the record keeps what it held before.
TEST_F(RecordLimit, TheWriteThatMeetsTheLimitFailsAndThePieceIsTakenOff)
{
    const fs::path record = m_dir / "record.jsonl";
    const std::string strEarlier(1976, 'x');
    std::ofstream(record, std::ios::binary) << strEarlier << '\n';
    const fs::path trace = m_dir / "trace.txt";
    const fs::path out = m_dir / "out.txt";
    const int nStatus = InChild(static_cast<rlim_t>(strEarlier.size() + 1 + 10), [&]() -> int {
        CLineRecord station(record.string(), ERecordFormat::JsonLines, {"bench-2", "", ""});
        if (!station.Open())
        {
            return kRefusedAtOpen;
        }
        SUnitEntry entry = Entry();
        if (station.Write(entry))
        {
            return kWritten;
        }
        if (station.GetError().find(record.string()) == std::string::npos)
        {
            return 20;
        }
        // A trace and the output: their writes fail as well, and nothing ends the process.
        std::FILE* pTrace = std::fopen(trace.c_str(), "w");
        if (pTrace == nullptr || std::freopen(out.c_str(), "w", stdout) == nullptr)
        {
            return 21;
        }
        const std::string strLong(4096, 't');
        const bool bTraceFailed =
            std::fputs(strLong.c_str(), pTrace) == EOF || std::fflush(pTrace) != 0;
        const bool bOutFailed =
            std::fputs(strLong.c_str(), stdout) == EOF || std::fflush(stdout) != 0;
        return bTraceFailed && bOutFailed ? kWriteFailed : 22;
    });
    ASSERT_FALSE(WIFSIGNALED(nStatus)) << "ended by signal " << WTERMSIG(nStatus);
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), kWriteFailed);
    EXPECT_EQ(Read(record), strEarlier + "\n") << "the entry cut short is taken off";
}

// A record that cannot take a line end is refused when it is opened, before a unit is begun, in
// both forms; one that the open made is removed again, one that was there is left as it was.
TEST_F(RecordLimit, ARecordThatCannotTakeALineIsRefusedAtOnce)
{
    const std::string strEarlier = "{\"unit\":1}\n";
    std::ofstream(m_dir / "full.jsonl", std::ios::binary) << strEarlier;
    const struct
    {
        const char* name;
        ERecordFormat format;
        rlim_t nLimit;
        bool bExisted;
    } cases[] = {
        {"new.jsonl", ERecordFormat::JsonLines, 0, false},
        {"new.csv", ERecordFormat::Csv, 0, false},
        // Room for the header, none for an entry.
        {"header.csv", ERecordFormat::Csv, std::string(EntryCsvHeader()).size() + 1, false},
        {"full.jsonl", ERecordFormat::JsonLines, strEarlier.size(), true},
    };
    for (const auto& c : cases)
    {
        const fs::path path = m_dir / c.name;
        const int nStatus = InChild(c.nLimit, [&]() -> int {
            CLineRecord record(path.string(), c.format);
            if (record.Open())
            {
                return kWritten;
            }
            return record.GetError().find(path.string()) != std::string::npos ? kRefusedAtOpen : 20;
        });
        ASSERT_TRUE(WIFEXITED(nStatus)) << c.name;
        EXPECT_EQ(WEXITSTATUS(nStatus), kRefusedAtOpen) << c.name;
        EXPECT_EQ(fs::exists(path), c.bExisted) << c.name;
        if (c.bExisted)
        {
            EXPECT_EQ(Read(path), strEarlier) << c.name;
        }
    }
}
} // namespace
