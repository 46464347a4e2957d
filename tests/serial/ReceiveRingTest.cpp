/*
 * Tests the byte ring that holds received data, first step by step in one thread and then with a
 * storing and a taking thread at once. The scripted cases play stores and takes on a ring of 8
 * bytes and compare the count kept or the text that comes out. The rules checked are that bytes
 * leave in the order they came, that a full ring refuses the newest bytes instead of overwriting
 * old ones, and that a ring without memory holds nothing. Allocate has to come before the first
 * useful Store.
 */
#include "ReceiveRing.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// One step on a small ring: store a text (expecting how many are kept) or take up to a limit
// (expecting the text that comes out).
struct SStep
{
    enum EKind
    {
        Store,
        Take
    } kind;
    std::string strText; // stored, or expected out of Take
    std::size_t nNumber; // kept by Store, or the limit of Take
};

struct SRingCase
{
    const char* pszName;
    std::vector<SStep> steps;
};

// Readable test names in listings, instead of the bytes of the record.
void PrintTo(const SRingCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class RingSteps : public ::testing::TestWithParam<SRingCase>
{
};

TEST_P(RingSteps, KeepOrderAndDropTheNewestWhenFull)
{
    CReceiveRing ring;
    // All 8 bytes must be usable: the cases expect a store of 8 to fit, with no slot kept free to
    // tell full from empty.
    ASSERT_TRUE(ring.Allocate(8));
    std::size_t nStep = 0;
    for (const SStep& step : GetParam().steps)
    {
        ++nStep;
        if (step.kind == SStep::Store)
        {
            const auto* pData = reinterpret_cast<const unsigned char*>(step.strText.data());
            EXPECT_EQ(ring.Store(pData, step.strText.size()), step.nNumber) << "step " << nStep;
        }
        else
        {
            // Has room for the whole limit, then is cut to the number taken, so the comparison
            // checks count and content together.
            std::string out(step.nNumber, '\0');
            const std::size_t nTaken =
                ring.Take(reinterpret_cast<unsigned char*>(out.data()), step.nNumber);
            out.resize(nTaken);
            EXPECT_EQ(out, step.strText) << "step " << nStep;
        }
        EXPECT_LE(ring.GetCount(), 8u);
    }
}

// FullDropsNewest in numbers: 6 bytes plus 2 of the next 4 fill the ring, so "k" finds no room.
// Taking "abc" leaves 5 and frees 3, so "lmn" of "lmnop" goes in and the last take gives
// "defghlmn". WrapInOneTake leaves one byte near the end, so that the next store and take both
// have to cross the end of the ring.
INSTANTIATE_TEST_SUITE_P(
    Cases, RingSteps,
    ::testing::Values(
        SRingCase{"Empty", {{SStep::Take, "", 8}}},
        SRingCase{"Overfill", {{SStep::Store, "abcdefghij", 8}, {SStep::Take, "abcdefgh", 20}}},
        SRingCase{"FullDropsNewest",
                  {{SStep::Store, "abcdef", 6},
                   {SStep::Store, "ghij", 2},
                   {SStep::Store, "k", 0},
                   {SStep::Take, "abc", 3},
                   {SStep::Store, "lmnop", 3},
                   {SStep::Take, "defghlmn", 8}}},
        SRingCase{"WrapInOneTake",
                  {{SStep::Store, "123456", 6},
                   {SStep::Take, "12345", 5},
                   {SStep::Store, "abcdefg", 7}, // 2 at the end, 5 from the start
                   {SStep::Take, "6abcdefg", 8},
                   {SStep::Take, "", 8}}},
        SRingCase{"LimitZeroTakesNothing",
                  {{SStep::Store, "xy", 2}, {SStep::Take, "", 0}, {SStep::Take, "xy", 8}}},
        SRingCase{"ExactEndOfRing",
                  {{SStep::Store, "abcdefgh", 8},
                   {SStep::Take, "abcdefgh", 8},
                   {SStep::Store, "ij", 2},
                   {SStep::Take, "i", 1},
                   {SStep::Take, "j", 1}}}),
    [](const auto& testCase) { return std::string(testCase.param.pszName); });

TEST(ReceiveRing, ReleasedRingStoresAndYieldsNothing)
{
    CReceiveRing ring;
    const unsigned char data[3] = {1, 2, 3};
    unsigned char out[3];
    // Before Allocate the ring refuses bytes just as it does after Release.
    EXPECT_EQ(ring.Store(data, 3), 0u);
    ASSERT_TRUE(ring.Allocate());
    EXPECT_EQ(ring.GetSize(), 4096u);
    EXPECT_EQ(ring.Store(data, 3), 3u);
    ring.Release();
    // Release also discards the three bytes that were still waiting.
    EXPECT_EQ(ring.Take(out, 3), 0u);
    EXPECT_EQ(ring.Store(data, 3), 0u);
}

TEST(ReceiveRing, ConcurrentStoreAndTakeKeepEveryByteInOrder)
{
    CReceiveRing ring;
    // Kept small against the chunks of 37 and 50 bytes, so that the ring often runs full or empty
    // and wraps at changing positions.
    ASSERT_TRUE(ring.Allocate(64));
    constexpr std::size_t kTotal = 200000;
    std::thread producer([&] {
        std::size_t nNext = 0;
        while (nNext < kTotal)
        {
            unsigned char chunk[37];
            const std::size_t nChunk = std::min(sizeof chunk, kTotal - nNext);
            for (std::size_t i = 0; i < nChunk; ++i)
            {
                // The pattern repeats every 253 bytes, which is no multiple of the ring size. A
                // byte read one lap too early or too late, 64 positions off, therefore has a wrong
                // value.
                chunk[i] = static_cast<unsigned char>((nNext + i) % 253);
            }
            // Only what was kept counts as sent; the rest goes again.
            nNext += ring.Store(chunk, nChunk);
            std::this_thread::yield();
        }
    });
    std::size_t nGot = 0;
    // Gathered in a flag and checked once after the join, instead of one expectation for each of
    // the 200000 bytes.
    bool bInOrder = true;
    while (nGot < kTotal)
    {
        unsigned char out[50];
        const std::size_t nTaken = ring.Take(out, sizeof out);
        for (std::size_t i = 0; i < nTaken; ++i)
        {
            // The expected value follows from the position in the whole stream, so a lost or
            // doubled byte puts the following ones out of step.
            bInOrder = bInOrder && out[i] == static_cast<unsigned char>((nGot + i) % 253);
        }
        nGot += nTaken;
        std::this_thread::yield();
    }
    // The producer uses locals of this function by reference, so it has to end before they go.
    producer.join();
    EXPECT_TRUE(bInOrder);
    EXPECT_EQ(ring.GetCount(), 0u);
}
} // namespace
