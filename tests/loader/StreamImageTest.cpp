#include "BuildInfo.h"
#include "LinkTap.h"
#include "LoadState.h"
#include "Loader.h"
#include "WaitClock.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace
{

// Streams on a link that was never opened: nothing reaches a wire, but every write, wait and
// counter happens exactly as in a real transfer, so the arithmetic can be followed chunk by chunk.
class CStreamingLoader : public CLoader
{
public:
    using CLoader::CLoader;
    using CLoader::StreamImage;
    void Load() override {}
};

struct SObservation
{
    unsigned nWaitMs;
    std::uint32_t nProgress;    // as the wait begins: bytes handed to the port, this chunk's too
    std::uint32_t nSecondsLeft; // as the wait begins: left after the chunk before this one
};

class CRecordingClock : public cWaitClock
{
public:
    explicit CRecordingClock(const CLoadState& state)
        : m_state(state)
    {
    }
    void Wait(unsigned nMs) override
    {
        observations.push_back({nMs, m_state.GetProgress(), m_state.GetSecondsLeft()});
    }
    std::vector<SObservation> observations;

private:
    const CLoadState& m_state;
};

class CWriteSizes : public cLinkTap
{
public:
    void OnOpen(bool, int, const std::string&, int) override {}
    void OnClose() override {}
    void OnSent(const unsigned char*, int nLength, bool) override { sizes.push_back(nLength); }
    void OnReceived(const unsigned char*, int) override {}
    std::vector<int> sizes;
};

class StreamImage : public ::testing::Test
{
protected:
    void Stream(std::uint32_t nSize, int nBaud, int nDelay)
    {
        m_image.assign(nSize, ':');
        Stream(m_image.data(), nSize, nBaud, nDelay);
    }
    void Stream(const unsigned char* pData, std::uint32_t nSize, int nBaud, int nDelay)
    {
        state.SetBaudRate(nBaud);
        state.SetChunkDelay(nDelay);
        loader.SetWaitClock(&clock);
        loader.SetLinkTap(&writes);
        loader.StreamImage(pData, nSize);
    }

    CLoadState state;
    CStreamingLoader loader{state};
    CRecordingClock clock{state};
    CWriteSizes writes;
    std::vector<unsigned char> m_image;
};

// The figures of this edition's image, worked out by hand: 7,916 chunks and a 39-byte tail; the
// estimate 364 s, times 0.73, shows 265 at the start; the time left first reads 0 after the
// 7,876th chunk and stays there.
TEST_F(StreamImage, FollowsTheWorkedFiguresOfTheShippedImage)
{
    const unsigned char* pImage = nullptr;
    const std::uint32_t nSize = loader.LoadImageResource(BuildInfo::kImageResourceId, &pImage);
    ASSERT_EQ(nSize, 395839u);
    Stream(pImage, nSize, 19200, 20);

    ASSERT_EQ(writes.sizes.size(), 7917u);
    for (std::size_t i = 0; i < 7916; ++i)
    {
        ASSERT_EQ(writes.sizes[i], 50) << "chunk " << i + 1;
    }
    EXPECT_EQ(writes.sizes.back(), 39);

    ASSERT_EQ(clock.observations.size(), 7916u) << "one pause per full chunk, none after the tail";
    EXPECT_EQ(clock.observations.front().nSecondsLeft, 265u);
    for (const SObservation& o : clock.observations)
    {
        ASSERT_EQ(o.nWaitMs, 20u);
    }
    // Observation k is taken before chunk k's counters are updated: it shows chunk k-1's.
    EXPECT_GT(clock.observations[7875].nSecondsLeft, 0u) << "after chunk 7,875";
    for (std::size_t k = 7876; k < clock.observations.size(); ++k)
    {
        ASSERT_EQ(clock.observations[k].nSecondsLeft, 0u) << "after chunk " << k;
    }
    std::uint32_t nLast = clock.observations.front().nSecondsLeft;
    for (const SObservation& o : clock.observations)
    {
        ASSERT_LE(o.nSecondsLeft, nLast) << "the time left never grows";
        nLast = o.nSecondsLeft;
    }
    EXPECT_EQ(state.GetProgress(), 395839u);
    EXPECT_EQ(state.GetProgressTotal(), 395839u);
    EXPECT_EQ(state.GetSecondsLeft(), 0u);
}

TEST_F(StreamImage, SendsTheImageBytesInOrderAndUnchanged)
{
    std::vector<unsigned char> image(2 * 50 + 7);
    for (std::size_t i = 0; i < image.size(); ++i)
    {
        image[i] = static_cast<unsigned char>(i * 37 + 1);
    }
    struct CBytes : cLinkTap
    {
        void OnOpen(bool, int, const std::string&, int) override {}
        void OnClose() override {}
        void OnSent(const unsigned char* p, int n, bool) override
        {
            bytes.insert(bytes.end(), p, p + n);
        }
        void OnReceived(const unsigned char*, int) override {}
        std::vector<unsigned char> bytes;
    } sent;
    state.SetBaudRate(19200);
    state.SetChunkDelay(20);
    loader.SetWaitClock(&clock);
    loader.SetLinkTap(&sent);
    loader.StreamImage(image.data(), static_cast<std::uint32_t>(image.size()));
    EXPECT_EQ(sent.bytes, image);
}

// A chunk counts as sent once it is handed to the port, before its pause: a line lost in the pause
// (or in the write) must not leave it out of the bytes sent.
TEST_F(StreamImage, CountsEachChunkAsItIsHandedToThePort)
{
    Stream(3 * 50 + 7, 19200, 20);
    std::vector<std::uint32_t> progress;
    for (const SObservation& o : clock.observations)
    {
        progress.push_back(o.nProgress);
    }
    EXPECT_EQ(progress, (std::vector<std::uint32_t>{50, 100, 150}));
    EXPECT_EQ(state.GetProgress(), 157u);
}

struct SStreamCase
{
    const char* name;
    std::uint32_t nSize;
    int nBaud;
    int nDelay;
    std::vector<int> writes;
    std::vector<unsigned> waits;
    std::vector<std::uint32_t> secondsLeftSeen; // at each wait, then at the end
};

// Test logs name each case, not its bytes.
void PrintTo(const SStreamCase& c, std::ostream* pOut)
{
    *pOut << c.name;
}

class StreamImageCases : public StreamImage, public ::testing::WithParamInterface<SStreamCase>
{
};

TEST_P(StreamImageCases, WritesWaitsAndTimeLeft)
{
    const SStreamCase& c = GetParam();
    Stream(c.nSize, c.nBaud, c.nDelay);
    EXPECT_EQ(writes.sizes, c.writes);
    std::vector<unsigned> waits;
    std::vector<std::uint32_t> secondsLeft;
    for (const SObservation& o : clock.observations)
    {
        waits.push_back(o.nWaitMs);
        secondsLeft.push_back(o.nSecondsLeft);
    }
    secondsLeft.push_back(state.GetSecondsLeft());
    EXPECT_EQ(waits, c.waits);
    EXPECT_EQ(secondsLeft, c.secondsLeftSeen);
    EXPECT_EQ(state.GetProgress(), c.nSize);
    EXPECT_EQ(state.GetProgressTotal(), c.nSize);
}

INSTANTIATE_TEST_SUITE_P(
    Loader, StreamImageCases,
    ::testing::Values(
        // A missing image: nothing written, no pause, nothing left.
        SStreamCase{"Empty", 0, 19200, 20, {}, {}, {0}},
        // 1 to 49 bytes go out at once as the tail: no pause, the time left set to 0.
        SStreamCase{"OneByte", 1, 19200, 20, {1}, {}, {0}},
        SStreamCase{"FortyNine", 49, 19200, 20, {49}, {}, {0}},
        // Exactly 50 is a full chunk, with its pause.
        SStreamCase{"ExactlyFifty", 50, 19200, 20, {50}, {20}, {0, 0}},
        SStreamCase{"FiftyOne", 51, 19200, 20, {50, 1}, {20}, {0, 0}},
        // No chunk delay: zero-length pauses.
        SStreamCase{"NoDelay", 120, 19200, 0, {50, 50, 20}, {0, 0}, {0, 0, 0}},
        // A multiple of 50 has no tail, so the time left is the formula's, not forced to 0:
        // at 25 bit/s the whole-number wire estimate (50 s) outruns the running sum (14.6 s a
        // chunk), leaving 36, 21 and then 7.
        SStreamCase{"NoTailKeepsTheFormulasValue", 100, 25, 0, {50, 50}, {0, 0}, {36, 21, 7}},
        // Below 10 bit/s there is no estimate of the wire time; nothing divides by zero.
        SStreamCase{"RateBelowTen", 100, 5, 1000, {50, 50}, {1000, 1000}, {1, 0, 0}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
