#include "Decimal.h"
#include "Scheduler.h"
#include "Sentence.h"
#include "SimSha256.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace
{

struct SDigestCase
{
    const char* pName;
    std::string strInput;
    const char* pDigest;
};

// FIPS 180-4 / NIST example vectors.
const std::vector<SDigestCase> kDigests = {
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"896 bits",
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
     "nopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {"one million a", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, StandardVectorsAtOnceAndInPieces)
{
    for (const SDigestCase& c : kDigests)
    {
        EXPECT_EQ(tsim::CSha256::Of(c.strInput), c.pDigest) << c.pName;
        // Pieces of awkward sizes cross the 64-byte block edges and the 56-byte padding edge.
        for (const std::size_t nPiece : {1u, 55u, 63u, 64u, 65u, 1000u})
        {
            tsim::CSha256 hash;
            // For the empty input the loop makes no Update call at all, so this also checks the
            // digest of a hash that was never fed.
            for (std::size_t i = 0; i < c.strInput.size(); i += nPiece)
            {
                hash.Update(std::string_view(c.strInput).substr(i, nPiece));
            }
            EXPECT_EQ(hash.HexDigest(), c.pDigest) << c.pName << " in pieces of " << nPiece;
        }
    }
}

TEST(Sha256, DigestOfAGrowingStreamLeavesItRunning)
{
    // Asking for the digest after "ab" must not pad or close the running state. If it did, adding
    // "c" could no longer give the digest of "abc".
    tsim::CSha256 hash;
    hash.Update("ab");
    (void)hash.HexDigest();
    hash.Update("c");
    // Entry 1 is the "abc" vector, so the order of kDigests matters here.
    EXPECT_EQ(hash.HexDigest(), kDigests[1].pDigest);
}

struct SSentenceCase
{
    const char* pBody;
    const char* pSentence;
};

TEST(Sentence, ChecksumIsTheXorBetweenDollarAndStarInUpperCaseHex)
{
    // The checksum starts at 0 and takes in each character of the body: "A" gives 0x41, and "AB"
    // gives 0x41 ^ 0x42 = 0x03. The empty body leaves it at 00.
    const std::vector<SSentenceCase> cases = {
        {"GPGLL,5057.970,N,00146.110,E,142451,A", "$GPGLL,5057.970,N,00146.110,E,142451,A*27\r\n"},
        {">JN2KMODE", "$>JN2KMODE*40\r\n"},
        {"", "$*00\r\n"},
        // Two digits even when the high one is 0.
        {"A", "$A*41\r\n"},
        {"AB", "$AB*03\r\n"},
    };
    for (const SSentenceCase& c : cases)
    {
        EXPECT_EQ(tsim::MakeSentence(c.pBody), c.pSentence) << c.pBody;
    }
}

TEST(Sentence, CorruptionChangesOnlyTheDigits)
{
    const std::string strGood = tsim::MakeSentence(">JI,1,2,3");
    const std::string strBad = tsim::MakeSentence(">JI,1,2,3", 0x5A);
    ASSERT_EQ(strGood.size(), strBad.size());
    // The last four characters are the two checksum digits, CR and LF. All before them, star
    // included, must be equal, so a receiver can still find the sentence and reject it by its
    // checksum.
    EXPECT_EQ(strGood.substr(0, strGood.size() - 4), strBad.substr(0, strBad.size() - 4));
    EXPECT_NE(strGood, strBad);
}

struct SDecimalCase
{
    std::string strText;
    std::uint64_t nMax;
    std::optional<std::uint64_t> nExpected;
};

TEST(Decimal, TakesPlainDigitsOnlyAndRefusesWhatIsOutOfRange)
{
    constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
    // The maximum is inclusive: with a limit of 9999, 9999 passes and 10000 does not. Signs,
    // blanks at either end, a hex prefix, an exponent or a trailing letter refuse the whole text;
    // no leading number is salvaged from it.
    const std::vector<SDecimalCase> cases = {
        {"0", kAll, 0},
        {"19200", kAll, 19200},
        {"010", kAll, 10}, // not octal
        {"18446744073709551615", kAll, kAll},
        {"18446744073709551616", kAll, std::nullopt}, // one above: refused, not wrapped
        {"99999999999999999999999", kAll, std::nullopt},
        {"9999", 9999, 9999},
        {"10000", 9999, std::nullopt},
        {"", kAll, std::nullopt},
        {"-1", kAll, std::nullopt},
        {"+1", kAll, std::nullopt},
        {" 1", kAll, std::nullopt},
        {"1 ", kAll, std::nullopt},
        {"0x10", kAll, std::nullopt},
        {"1e3", kAll, std::nullopt},
        {"12a", kAll, std::nullopt},
    };
    for (const SDecimalCase& c : cases)
    {
        EXPECT_EQ(tsim::ParseDecimal(c.strText, c.nMax), c.nExpected) << "\"" << c.strText << "\"";
    }
}

TEST(Scheduler, FiresByDueTimeThenByOrderOfScheduling)
{
    tsim::CScheduler scheduler;
    std::string strOrder;
    // Scheduled first but due last, so the order of the calls alone can't give the expected
    // result.
    scheduler.Schedule(20, [&] { strOrder += "c"; });
    scheduler.Schedule(10, [&] { strOrder += "a"; });
    scheduler.Schedule(10, [&] {
        strOrder += "b";
        // An effect that schedules another for the same instant: it still runs in this pass.
        scheduler.Schedule(10, [&] { strOrder += "B"; });
    });
    // The earliest event is due at 10, so at 9 nothing may run and false comes back.
    EXPECT_FALSE(scheduler.RunNext(9));
    // Each call runs one event due by 15. The passes give a, b and then B, which b added at the
    // same instant. The event at 20 stays pending, as NextDue shows below.
    while (scheduler.RunNext(15))
    {
    }
    EXPECT_EQ(strOrder, "abB");
    EXPECT_EQ(scheduler.NextDue(), std::optional<std::uint64_t>(20));
}

// A part taken off the fixture takes its pending effects with it; the rest keep their order.
TEST(Scheduler, CancelDropsOnlyTheOwnersPendingEvents)
{
    tsim::CScheduler scheduler;
    const std::uint64_t nGone = scheduler.NewOwner();
    const std::uint64_t nStays = scheduler.NewOwner();
    EXPECT_NE(nGone, nStays);
    std::string strOrder;
    scheduler.Schedule(
        10, [&] { strOrder += "a"; }, nStays);
    scheduler.Schedule(
        10, [&] { strOrder += "x"; }, nGone);
    // Scheduled without an owner, so no Cancel in this test may touch it.
    scheduler.Schedule(20, [&] { strOrder += "b"; });
    scheduler.Schedule(
        30, [&] { strOrder += "y"; }, nGone);
    scheduler.Schedule(40, [&] {
        strOrder += "c";
        scheduler.Cancel(nStays); // an effect may cancel what is still to come
    });
    scheduler.Schedule(
        50, [&] { strOrder += "z"; }, nStays);
    scheduler.Cancel(nGone);
    scheduler.Cancel(0); // nobody's events stay
    // 100 lies beyond every due time here, so an event that wrongly survived its cancellation
    // would add its letter. a and b run, then c cancels z before its turn at 50.
    while (scheduler.RunNext(100))
    {
    }
    EXPECT_EQ(strOrder, "abc");
    EXPECT_TRUE(scheduler.Empty());
}

} // namespace
