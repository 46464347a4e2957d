/*
 * Compares the image built into the program, and the size and digest recorded for it, with the
 * image file on disk, then tests the hash itself and the tool that does the embedding. The hash is
 * checked against known digests because the other tests use it to compute what they expect. The
 * tool runs as a separate process: each test writes a small hex file, starts the tool on it and
 * judges the exit status, the printed messages and the generated source.
 */
#include "BuildInfo.h"
#include "ResourceTable.h"
#include "Sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
namespace fs = std::filesystem;

// Binary mode keeps each CR LF as two bytes, so sizes and digests are those of the file itself. A
// file that cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ResourceTable, HoldsTheImageExactlyAsStored)
{
    SResource image;
    ASSERT_TRUE(FindResource("BIN", BuildInfo::kImageResourceId, image));
    const std::string file = ReadFile(TARVOLD_IMAGE_FILE);
    // A wrong size ends the test here, before a comparison that would print both images in full.
    ASSERT_EQ(image.nSize, file.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.pData), image.nSize), file);
}

// What the build recorded of the image is what the image file holds, so that the program's check
// of its own image passes for a good copy.
TEST(ResourceTable, RecordsTheImagesSizeAndSha256)
{
    SResourceRecord record;
    ASSERT_TRUE(FindResourceRecord("BIN", BuildInfo::kImageResourceId, record));
    const std::string file = ReadFile(TARVOLD_IMAGE_FILE);
    EXPECT_EQ(record.nSize, file.size());
    EXPECT_EQ(CSha256::ToHex(record.sha256), CSha256::ToHex(CSha256::Of(file.data(), file.size())));
}

TEST(ResourceTable, UnknownTypeOrIdIsMissing)
{
    // The result starts out filled, so that the checks below show a failed lookup clearing it; the
    // record further down starts with size 1 for the same reason.
    SResource resource{reinterpret_cast<const unsigned char*>("x"), 1};
    EXPECT_FALSE(FindResource("BIN", 182, resource));
    EXPECT_EQ(resource.pData, nullptr);
    EXPECT_EQ(resource.nSize, 0u);
    EXPECT_FALSE(FindResource("bin", 181, resource));
    EXPECT_FALSE(FindResource("ICON", 181, resource));
    SResourceRecord record;
    record.nSize = 1;
    EXPECT_FALSE(FindResourceRecord("BIN", 182, record));
    EXPECT_EQ(record.nSize, 0u);
}

// The published examples of the standard, and the same messages fed in pieces that end on and
// around the block and padding boundaries.
TEST(Sha256, GivesThePublishedDigests)
{
    struct
    {
        std::string text;
        const char* digest;
    } const cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CSha256::ToHex(CSha256::Of(c.text.data(), c.text.size())), c.digest)
            << c.text.size() << " bytes";
        // SHA-256 works on blocks of 64 bytes and pads with one marker byte and an 8-byte length.
        // A last block of 55 bytes just has room for these (55 + 1 + 8 = 64), one of 56 needs
        // another block. Pieces of 63, 64 and 65 end before, on and after a block's edge.
        for (const std::size_t nPiece : {1u, 55u, 56u, 63u, 64u, 65u})
        {
            CSha256 sha;
            for (std::size_t nAt = 0; nAt < c.text.size(); nAt += nPiece)
            {
                // The last piece may be shorter: a million bytes in pieces of 65 end with one of
                // 40. The empty text makes no call at all, so Finish has to work without an Add.
                sha.Add(c.text.data() + nAt, std::min(nPiece, c.text.size() - nAt));
            }
            ASSERT_EQ(CSha256::ToHex(sha.Finish()), c.digest)
                << c.text.size() << " bytes in pieces of " << nPiece;
        }
    }
}

// The build step that embeds an edition's image refuses a faulty one and names the line.
class HexEmbed : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::string(TARVOLD_HEXEMBED).empty())
        {
            GTEST_SKIP() << "this build checks its images with the build machine's own checker "
                            "(a cross build); the checker is tested in the build for that machine";
        }
        // The test's name is part of the folder's name, so that the tests of this fixture do not
        // write over each other's files.
        m_dir = fs::temp_directory_path() /
                ("tarvold-hexembed-" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        // TearDown also runs after a skip in SetUp, when no folder was made and the path is still
        // empty.
        if (!m_dir.empty())
        {
            fs::remove_all(m_dir);
        }
    }

    // Runs the tool on the text; returns its exit status and what it printed.
    int Run(const std::string& text, std::string& output, const char* pszMode = "")
    {
        const fs::path image = m_dir / "image.hex";
        // The stream is a temporary, closed at the end of this statement, so the whole text is on
        // disk before the tool starts.
        std::ofstream(image, std::ios::binary) << text;
        const fs::path log = m_dir / "log.txt";
        // The mode is joined directly to the symbol name, so a mode that is not empty must begin
        // with a space. Errors go to the same log as normal output, as the tests search both.
        const std::string command = std::string("\"") + TARVOLD_HEXEMBED + "\" \"" +
                                    image.string() + "\" \"" + (m_dir / "out.cpp").string() +
                                    "\" g_image" + pszMode + " > \"" + log.string() + "\" 2>&1";
        // Compare the status with zero only: on POSIX systems it is a wait status, not the plain
        // exit code.
        const int status = std::system(command.c_str());
        output = ReadFile(log);
        return status;
    }

    fs::path m_dir;
};

// A good image is embedded with its size and SHA-256 recorded; a build that embeds the bytes as
// a resource of its own gets the record alone.
TEST_F(HexEmbed, AcceptsAGoodImageAndRecordsItsSizeAndSha256)
{
    // The recorded size counts the characters of the hex text with its line ends, not the decoded
    // bytes: 17 + 21 + 13 = 51.
    const std::string image = ":020000040800F2\r\n:0400000001020304F2\r\n:00000001FF\r\n";
    const std::string sha = CSha256::ToHex(CSha256::Of(image.data(), image.size()));
    for (const char* pszMode : {"", " --record-only"})
    {
        std::string output;
        EXPECT_EQ(Run(image, output, pszMode), 0) << output;
        const std::string source = ReadFile(m_dir / "out.cpp");
        EXPECT_NE(source.find("g_image_recorded_size = 51;"), std::string::npos) << source;
        EXPECT_NE(source.find("// SHA-256 " + sha), std::string::npos) << source;
        // Both sides are truth values: the line with the array's size must be there without the
        // option and absent with it.
        EXPECT_EQ(source.find("g_image_size = 51;") != std::string::npos, pszMode[0] == '\0')
            << source;
    }
}

TEST_F(HexEmbed, RefusesAFaultyImageNamingTheLine)
{
    // The checksum makes the record's bytes add up to 0 modulo 256: 04 + 01 + 02 + 03 + 04 is 0E,
    // and F2 completes it. The length and type cases below carry matching checksums (F1 and ED),
    // so that the checksum cannot be the reason for their refusal.
    const std::string good = ":0400000001020304F2\r\n";
    const std::string end = ":00000001FF\r\n";
    struct
    {
        const char* name;
        std::string text;
        // The line number between colons, expected straight after the file's name, as in
        // "image.hex:2:".
        const char* where;
    } const cases[] = {
        {"bad checksum", good + ":0400100001020304E3\r\n" + end, ":2:"},
        {"length mismatch", good + ":0500000001020304F1\r\n" + end, ":2:"},
        {"unknown type", ":0400000501020304ED\r\n" + end, ":1:"},
        {"not hex", good + ":04000000010203G4F2\r\n" + end, ":2:"},
        {"no colon", good + "0400000001020304F2\r\n" + end, ":2:"},
        {"LF alone", good + ":0400000001020304F2\n" + end, ":2:"},
        {"no end record", good + good, ":2:"},
        {"data after the end", good + end + good, ":3:"},
        {"last line without CR LF", good + ":00000001FF", ":2:"},
        {"empty", "", ":1:"},
    };
    for (const auto& c : cases)
    {
        std::string output;
        EXPECT_NE(Run(c.text, output), 0) << c.name;
        EXPECT_NE(output.find(std::string("image.hex") + c.where), std::string::npos)
            << c.name << ": " << output;
    }
}
} // namespace
