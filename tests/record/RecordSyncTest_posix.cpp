// The record when the system cannot sync it: this test program puts its own fsync and ftruncate
// in front of the C library's (the record's code is linked into it), failing them on demand with
// EIO. An entry is then either in the file and counted as written, or taken off the file and
// given back to be printed: never both, never neither.
#include "EntryText.h"
#include "LineRecord.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
std::atomic<bool> g_bSyncFails{false};
std::atomic<bool> g_bTruncateFails{false};

int Truncate(int nFd, off_t nLength)
{
    if (g_bTruncateFails)
    {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_ftruncate, nFd, nLength));
}
} // namespace

extern "C" int fsync(int nFd)
{
    if (g_bSyncFails)
    {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, nFd));
}

extern "C" int ftruncate(int nFd, off_t nLength)
{
    return Truncate(nFd, nLength);
}

extern "C" int ftruncate64(int nFd, off_t nLength)
{
    return Truncate(nFd, nLength);
}

namespace
{
namespace fs = std::filesystem;

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RecordSync, AnEntryWhoseSyncFailedIsEitherInTheFileOrGivenBack)
{
    const struct
    {
        const char* name;
        bool bTakenOff; // the system lets the entry be taken off again
    } cases[] = {{"taken off", true}, {"cannot be taken off", false}};
    for (const auto& c : cases)
    {
        std::string pattern = (fs::temp_directory_path() / "tarvold-sync-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        const fs::path path = fs::path(pattern) / "record.jsonl";
        CLineRecord record(path.string(), ERecordFormat::JsonLines, {"bench-2", "", ""});
        ASSERT_TRUE(record.Open()) << record.GetError();
        SUnitEntry first;
        first.strResult = "update complete, confirmed";
        ASSERT_TRUE(record.Write(first));
        const std::string strBefore = EntryJsonLine(first) + "\n";

        g_bSyncFails = true;
        g_bTruncateFails = !c.bTakenOff;
        SUnitEntry entry;
        entry.strResult = "update complete, confirmed";
        const bool bWritten = record.Write(entry);
        g_bSyncFails = false;
        g_bTruncateFails = false;

        const std::string strText = Read(path);
        const bool bInFile = strText == strBefore + EntryJsonLine(entry) + "\n";
        EXPECT_TRUE(bInFile || strText == strBefore) << c.name << ": " << strText;
        EXPECT_EQ(bWritten, bInFile) << c.name << ": counted exactly when it is in the file";
        EXPECT_EQ(bInFile, !c.bTakenOff) << c.name;
        EXPECT_TRUE(record.HasFailed()) << c.name;
        EXPECT_NE(record.GetError().find("sync"), std::string::npos) << record.GetError();
        if (!c.bTakenOff)
        {
            EXPECT_NE(record.GetError().find("may not be on the disk"), std::string::npos)
                << record.GetError();
        }
        // A record that failed takes nothing more.
        SUnitEntry later;
        EXPECT_FALSE(record.Write(later)) << c.name;
        EXPECT_EQ(Read(path), strText) << c.name;
        std::error_code ignored;
        fs::remove_all(pattern, ignored);
    }
}

// A record whose sync fails when it is opened is refused before any unit is begun.
TEST(RecordSync, ARecordThatCannotBeSyncedIsRefusedAtTheStart)
{
    std::string pattern = (fs::temp_directory_path() / "tarvold-sync-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path path = fs::path(pattern) / "record.jsonl";
    g_bSyncFails = true;
    CLineRecord record(path.string(), ERecordFormat::JsonLines);
    const bool bOpened = record.Open();
    g_bSyncFails = false;
    EXPECT_FALSE(bOpened);
    EXPECT_FALSE(fs::exists(path)) << "no empty file is left behind";
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
}
} // namespace
