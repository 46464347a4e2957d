// The SQLite record where it cannot be written, each case in a child process of its own: a
// read-only file and a read-only folder (the child runs as an unprivileged user when the test
// runs as root, who may write anywhere), and a full disk, as a file-size limit makes it (the limit
// and its signal are the process's), at the start and during the run.
#include "SqliteRecord.h"
#include "SqliteSource.h"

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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

// The unprivileged user that a child of a test run by root becomes.
constexpr uid_t kNobody = 65534;

SUnitEntry Entry()
{
    SUnitEntry entry;
    entry.start = std::chrono::system_clock::now();
    entry.end = entry.start;
    entry.strPort = "COM7";
    entry.strDevice = "/dev/ttyUSB0";
    entry.nUnit = 1;
    entry.strResult = "update complete, confirmed";
    entry.bPassed = true;
    entry.strImageSha256 = std::string(64, 'a');
    entry.strToolVersion = "1.32";
    entry.strDeviceReply = std::string(300, 'r');
    return entry;
}

class SqliteLimit : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tarvold-sqlimit-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        // The child may be another user: it passes through, and reads what it is given.
        fs::permissions(m_dir, fs::perms::owner_all | fs::perms::group_exec |
                                   fs::perms::others_exec | fs::perms::group_read |
                                   fs::perms::others_read);
    }
    void TearDown() override
    {
        // Folders made read-only by a test are given back first, so that they can be removed.
        std::error_code ignored;
        fs::permissions(m_dir, fs::perms::owner_all, ignored);
        for (auto it = fs::recursive_directory_iterator(m_dir, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored))
        {
            if (it->is_directory(ignored))
            {
                fs::permissions(it->path(), fs::perms::owner_all, ignored);
            }
        }
        fs::remove_all(m_dir, ignored);
    }

    static std::string Bytes(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Runs fnChild in a child process, under a file-size limit of nBytes when given, as an
    // unprivileged user when bUnprivileged and the test runs as root; the child's exit code, or
    // 100 + its signal.
    static int InChild(const std::function<int()>& fnChild, rlim_t nBytes = RLIM_INFINITY,
                       bool bUnprivileged = false)
    {
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            // As the station has it: a write past the limit fails instead of ending the program.
            std::signal(SIGXFSZ, SIG_IGN);
            if (bUnprivileged && ::geteuid() == 0 &&
                (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            {
                std::_Exit(90);
            }
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = nBytes;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            {
                std::_Exit(91);
            }
            std::_Exit(fnChild());
        }
        int nStatus = 0;
        ::waitpid(pid, &nStatus, 0);
        return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 100 + WTERMSIG(nStatus);
    }

    // A child's answer: 0 when the record was refused at the start with these words in its error.
    static int RefusedSaying(CSqliteRecord& record, const std::string& strMustSay)
    {
        if (record.Open())
        {
            return 1;
        }
        if (record.GetError().find(strMustSay) == std::string::npos)
        {
            std::fprintf(stderr, "refused with: %s\n", record.GetError().c_str());
            return 2;
        }
        SUnitEntry entry = Entry();
        return record.Write(entry) ? 3 : 0;
    }

    fs::path m_dir;
};

// A database that exists with entries, made read-only, or in a folder that is read-only: refused
// before any unit, and left as it was.
TEST_F(SqliteLimit, AReadOnlyFileOrFolderIsRefusedAtTheStart)
{
    const fs::path file = m_dir / "file" / "records.db";
    const fs::path folder = m_dir / "folder" / "records.db";
    for (const fs::path& path : {file, folder})
    {
        fs::create_directory(path.parent_path());
        CSqliteRecord record(path.string(), {"bench-2", "", ""});
        ASSERT_TRUE(record.Open()) << record.GetError();
        SUnitEntry entry = Entry();
        ASSERT_TRUE(record.Write(entry));
    }
    // Closed, so that its write-ahead log is folded into it and taken away.
    ASSERT_FALSE(fs::exists(file.string() + "-wal"));
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(file.parent_path(), fs::perms::all);
    fs::permissions(folder, fs::perms::all);
    fs::permissions(folder.parent_path(), fs::perms::owner_read | fs::perms::owner_exec |
                                              fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
    const std::string strFile = Bytes(file);
    const std::string strFolder = Bytes(folder);
    for (const fs::path& path : {file, folder})
    {
        EXPECT_EQ(InChild(
                      [&] {
                          CSqliteRecord record(path.string(), {"bench-2", "", ""});
                          return RefusedSaying(record, path.string());
                      },
                      RLIM_INFINITY, true),
                  0)
            << path;
    }
    EXPECT_EQ(Bytes(file), strFile);
    EXPECT_EQ(Bytes(folder), strFolder);
    // A new database in a read-only folder: refused, nothing made.
    const fs::path made = folder.parent_path() / "new.db";
    EXPECT_EQ(InChild(
                  [&] {
                      CSqliteRecord record(made.string(), {"bench-2", "", ""});
                      return RefusedSaying(record, "cannot be written");
                  },
                  RLIM_INFINITY, true),
              0);
    EXPECT_FALSE(fs::exists(made));
}

// A disk with no room for the database: refused at the start, and no file left behind.
TEST_F(SqliteLimit, AFullDiskIsRefusedAtTheStart)
{
    const fs::path path = m_dir / "records.db";
    EXPECT_EQ(InChild(
                  [&] {
                      CSqliteRecord record(path.string(), {"bench-2", "", ""});
                      return RefusedSaying(record, "free space, or give another file");
                  },
                  2048),
              0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path.string() + "-wal"));
}

// The disk fills during the run: the entry that does not fit is not kept and says so, nothing
// more is kept after it, and every entry that was counted as kept is in the database.
TEST_F(SqliteLimit, AFullDiskDuringTheRunKeepsWhatWasCountedAndNothingAfter)
{
    const fs::path path = m_dir / "records.db";
    const fs::path counted = m_dir / "counted";
    const int nChild = InChild(
        [&] {
            CSqliteRecord record(path.string(), {"bench-2", "", ""});
            if (!record.Open())
            {
                std::fprintf(stderr, "%s\n", record.GetError().c_str());
                return 1;
            }
            unsigned nKept = 0;
            for (int i = 0; i < 1000 && !record.HasFailed(); ++i)
            {
                SUnitEntry entry = Entry();
                nKept += record.Write(entry) ? 1u : 0u;
            }
            if (!record.HasFailed() ||
                record.GetError().find("free space, or give another file") == std::string::npos)
            {
                std::fprintf(stderr, "not failed: %s\n", record.GetError().c_str());
                return 2;
            }
            SUnitEntry after = Entry();
            if (record.Write(after))
            {
                return 3;
            }
            // The count goes out through a file the limit no longer holds back.
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = RLIM_INFINITY;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::ofstream(counted) << nKept;
            // Ended as a power cut would end it: the database is not closed.
            std::_Exit(0);
        },
        256 * 1024);
    ASSERT_EQ(nChild, 0);
    unsigned nCounted = 0;
    std::ifstream(counted) >> nCounted;
    EXPECT_GT(nCounted, 0u);

    CSqliteSource source(path.string());
    std::string strError;
    ASSERT_TRUE(source.Open(strError)) << strError;
    unsigned nInDatabase = 0;
    ASSERT_TRUE(source.ForEach(
        {}, [&](const SUnitEntry&) { ++nInDatabase; }, strError))
        << strError;
    EXPECT_EQ(nInDatabase, nCounted);
}
} // namespace
