#include "HexLoader.h"
#include "HexImage.h"
#include "SimSha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The end-of-file record with its line end. Tests append it to finish a stream, or cut its length
// off an image to get one without an end.
const std::string kEnd = ":00000001FF\r\n";

// Feeds the stream in pieces of nPiece bytes (a pass-through delivers whatever it gets).
std::optional<tsim::SVerdict> Load(const std::string& strStream, std::size_t nPiece = 7,
                                   bool bEndAfter = false)
{
    tsim::CHexLoader loader;
    // Stops once the loader has its verdict, so no piece is fed after the end. The last substr may
    // be shorter than nPiece.
    for (std::size_t i = 0; i < strStream.size() && !loader.Finished(); i += nPiece)
    {
        loader.Feed(std::string_view(strStream).substr(i, nPiece), 42);
    }
    if (bEndAfter)
    {
        // 99 differs from the 42 given to Feed, so the verdict's time shows which call settled it.
        loader.End(99);
    }
    return loader.Verdict();
}

TEST(HexLoader, GoodImageGivesItsFiguresAndItsMemory)
{
    // 40 records of 16 bytes run from 0xFF80 to 0x101FF. The first 8 fill the 128 bytes up to
    // 0xFFFF, then a second address record is needed for the upper half.
    const std::string strImage = MakeHexImage(40, 0x0000FF80); // crosses a 64 KiB boundary
    for (const std::size_t nPiece : {std::size_t(1), std::size_t(50), strImage.size()})
    {
        tsim::CHexLoader loader;
        std::size_t nConsumed = 0;
        for (std::size_t i = 0; i < strImage.size(); i += nPiece)
        {
            // Feed returns how many bytes it took. Summed over the pieces, this must give the
            // whole image, whichever way it was cut.
            nConsumed += loader.Feed(std::string_view(strImage).substr(i, nPiece), 42);
        }
        ASSERT_TRUE(loader.Finished());
        const tsim::SVerdict& v = *loader.Verdict();
        EXPECT_TRUE(v.bOk) << v.strError;
        EXPECT_EQ(v.strEnding, "end record");
        EXPECT_EQ(v.nHexBytes, strImage.size());
        EXPECT_EQ(nConsumed, strImage.size());
        EXPECT_EQ(v.strSha256, tsim::CSha256::Of(strImage));
        EXPECT_EQ(v.nRecords, 40u + 2u + 1u); // data, two address records, end
        EXPECT_EQ(v.nDataBytes, 40u * 16u);
        EXPECT_EQ(v.nTimeMs, 42u);
        EXPECT_EQ(v.nLowAddress, std::optional<std::uint32_t>(0x0000FF80));
        EXPECT_EQ(v.nHighAddress, std::optional<std::uint32_t>(0x0000FF80 + 40 * 16 - 1));
        // First byte, last byte below the 64 KiB boundary, first byte above it, and last byte of
        // the image. A wrong upper half would put the last two elsewhere.
        for (const std::uint32_t nAddress : {0x0000FF80u, 0x0000FFFFu, 0x00010000u, 0x000101FFu})
        {
            EXPECT_EQ(loader.Image().Read(nAddress),
                      std::optional<std::uint8_t>(ImageByte(nAddress)))
                << std::hex << nAddress;
        }
        // One below the lowest address: memory that no record wrote reads as empty, not as some
        // filler value.
        EXPECT_FALSE(loader.Image().Read(0x0000FF7F).has_value());
        EXPECT_EQ(loader.Image().ByteCount(), 40u * 16u);
    }
}

TEST(HexLoader, IgnoresEverythingBeforeTheFirstColonAndNothingAfterTheEndIsItsOwn)
{
    const std::string strImage = MakeHexImage(3);
    const std::string strBefore = "\r\n$JAPPTRANSFER,123\\n\r\n\r\n$JAPPTRANSFER,123\\n\r\n";
    const std::string strAfter = "\r\n$JCONN,X\r\n";
    tsim::CHexLoader loader;
    const std::size_t nConsumed = loader.Feed(strBefore + strImage + strAfter, 1);
    ASSERT_TRUE(loader.Finished());
    EXPECT_TRUE(loader.Verdict()->bOk);
    // The text before the first colon counts as consumed but not as HEX bytes. The text after the
    // end record is not consumed, so the caller still has it to handle.
    EXPECT_EQ(nConsumed, strBefore.size() + strImage.size());
    EXPECT_EQ(loader.Verdict()->nHexBytes, strImage.size());
    EXPECT_EQ(loader.Verdict()->strSha256, tsim::CSha256::Of(strImage));
}

TEST(HexLoader, AcceptsLineFeedOnlyLineEndsAndBlankLines)
{
    // The data record sums to 0x0E without its checksum, and 0x100 - 0x0E = 0xF2. The blank line
    // between the two records adds nothing to nRecords.
    const std::string strImage = ":0400000001020304F2\n\n:00000001FF\n";
    const auto verdict = Load(strImage);
    ASSERT_TRUE(verdict);
    EXPECT_TRUE(verdict->bOk) << verdict->strError;
    EXPECT_EQ(verdict->nRecords, 2u);
    EXPECT_EQ(verdict->nDataBytes, 4u);
}

struct SBadCase
{
    const char* pName;
    std::string strBadLine; // put on line 3, after two good records
    const char* pError;     // a piece of the error text
};

TEST(HexLoader, FirstBadRecordIsNamedWithItsLine)
{
    const std::string strGood =
        HexRecord(0x00, 0x0000, {1, 2, 3, 4}) + HexRecord(0x00, 0x0004, {5});
    // Without the checksum, the bytes 04 00 08 00 01 02 03 04 sum to 0x16, so EA is right and EE
    // wrong. The 600-digit line exceeds the longest possible record: 255 data bytes plus 5 others
    // make 520 digits.
    const std::vector<SBadCase> cases = {
        {"checksum", ":0400080001020304EE\r\n", "checksum EE should be EA"},
        {"length field", ":0500080001020304EA\r\n", "length field says 5"},
        {"record type", HexRecord(0x03, 0x0000, {0, 0, 0, 0}), "record type 03"},
        {"start segment", HexRecord(0x02, 0x0000, {0x10, 0x00}), "record type 02"},
        {"not hex", ":04000800010203G4EE\r\n", "not a hex digit"},
        {"odd digits", ":040008000102030EE\r\n", "odd number"},
        {"too short", ":0000\r\n", "too short"},
        {"no colon", "0400080001020304EE\r\n", "does not begin with ':'"},
        {"bare CR inside", ":04000800\r01020304EE\r\n", "not a hex digit"},
        {"end record with data", HexRecord(0x01, 0x0000, {1}), "end-of-file record carries data"},
        {"address record size", HexRecord(0x04, 0x0000, {1}), "must carry 2 bytes"},
        {"longer than any record", ":" + std::string(600, '0') + "\r\n", "longer than any"},
    };
    for (const SBadCase& c : cases)
    {
        // A second bad record later must not replace the first.
        const std::string strStream =
            strGood + c.strBadLine + ":01000000FF01\r\n" + HexRecord(0x00, 0x0010, {9}) + kEnd;
        // The verdict comes without End, so the loader must read on past the bad record as far as
        // the end record. nHexBytes below then covers the whole stream.
        const auto verdict = Load(strStream);
        ASSERT_TRUE(verdict) << c.pName;
        EXPECT_FALSE(verdict->bOk) << c.pName;
        EXPECT_EQ(verdict->strEnding, "end record") << c.pName;
        EXPECT_EQ(verdict->nErrorLine, 3u) << c.pName;
        EXPECT_NE(verdict->strError.find(c.pError), std::string::npos)
            << c.pName << ": " << verdict->strError;
        EXPECT_EQ(verdict->nHexBytes, strStream.size()) << c.pName;
    }
}

TEST(HexLoader, StreamThatStopsEarlyGetsItsEnding)
{
    const std::string strImage = MakeHexImage(4);
    const std::string strNoEnd = strImage.substr(0, strImage.size() - kEnd.size());
    struct SCase
    {
        const char* pName;
        std::string strStream;
        const char* pEnding;
        std::uint64_t nLine;
    };
    const std::vector<SCase> cases = {
        {"at a line end", strNoEnd, "missing end record", 6},
        {"inside a record", strNoEnd.substr(0, strNoEnd.size() - 9), "truncated", 5},
        {"inside the end record", strNoEnd + ":000000", "truncated", 6},
        {"end record without its line end", strNoEnd + ":00000001FF", "truncated", 6},
    };
    for (const SCase& c : cases)
    {
        const auto verdict = Load(c.strStream, 7, true);
        ASSERT_TRUE(verdict) << c.pName;
        EXPECT_FALSE(verdict->bOk) << c.pName;
        EXPECT_EQ(verdict->strEnding, c.pEnding) << c.pName;
        // With no earlier bad record, the ending itself serves as the error text.
        EXPECT_EQ(verdict->strError, c.pEnding) << c.pName;
        EXPECT_EQ(verdict->nErrorLine, c.nLine) << c.pName;
        EXPECT_EQ(verdict->nHexBytes, c.strStream.size()) << c.pName;
        EXPECT_EQ(verdict->nTimeMs, 99u) << c.pName;
    }
}

TEST(HexLoader, EarlierErrorOutranksTheMissingEnd)
{
    // The second record needs checksum FD (01 + 02 = 03), so FF is wrong. The ending still tells
    // how the stream stopped, while the error text and line stay with the checksum.
    const auto verdict = Load(HexRecord(0x00, 0, {1}) + ":0100000002FF\r\n", 7, true);
    ASSERT_TRUE(verdict);
    EXPECT_EQ(verdict->strEnding, "missing end record");
    EXPECT_EQ(verdict->nErrorLine, 2u);
    EXPECT_NE(verdict->strError.find("checksum"), std::string::npos);
}

TEST(HexLoader, NoVerdictWhenNoRecordEverBegan)
{
    tsim::CHexLoader loader;
    // There is no colon in this text, so no image has begun and End has nothing to judge.
    loader.Feed("\r\n$JAPPTRANSFER\r\n", 1);
    loader.End(2);
    EXPECT_FALSE(loader.Started());
    EXPECT_FALSE(loader.Verdict().has_value());
}

} // namespace
