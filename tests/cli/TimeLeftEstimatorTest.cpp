// tarvold-cli's time left, on a virtual clock: readings at the times a whole update takes them.
#include "TimeLeftEstimator.h"
#include "ScratchFile.h"
#include "StationConsole.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace
{
// One progress reading of a stream: when it was taken, and the bytes sent by then.
struct SReading
{
    double dSeconds;
    std::uint32_t nProgress;
};

// A stream as the loader paces it: a reading after each 50-byte chunk's line time and pause, a
// tail of less than 50 bytes after its line time alone; each reading late by up to nJitterMs (a
// wake-up of the drawing thread), and the whole stream late by a stall at nStallAt bytes.
struct SStream
{
    const char* name;
    std::uint32_t nSize;
    double dLineMsPer50; // line time of 50 bytes
    double dPauseMs;
    double dJitterMs;
    std::uint32_t nStallAt; // 0: no stall
    double dStallMs;
};

void PrintTo(const SStream& stream, std::ostream* pOut)
{
    *pOut << stream.name;
}

std::vector<SReading> Readings(const SStream& s)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(0.0, s.dJitterMs);
    std::vector<SReading> readings;
    double dMs = 4000; // loader entry before the first chunk
    for (std::uint32_t nSent = 0; nSent < s.nSize;)
    {
        const std::uint32_t nChunk = s.nSize - nSent >= 50 ? 50 : s.nSize - nSent;
        dMs += s.dLineMsPer50 * nChunk / 50 + (nChunk == 50 ? s.dPauseMs : 0);
        if (s.nStallAt != 0 && nSent < s.nStallAt && nSent + nChunk >= s.nStallAt)
        {
            dMs += s.dStallMs;
        }
        nSent += nChunk;
        readings.push_back({(dMs + jitter(random)) / 1000, nSent});
    }
    return readings;
}

class TimeLeft : public ::testing::TestWithParam<SStream>
{
};

// From 5 % of the image on, the time left is within 3 % of the truth, or within half a second
// (what a display in whole seconds can show) where 3 % of the truth is less.
TEST_P(TimeLeft, IsWithinThreePercentFromFivePercentOn)
{
    const SStream& s = GetParam();
    const std::vector<SReading> readings = Readings(s);
    const double dEnd = readings.back().dSeconds;
    CTimeLeftEstimator estimator;
    double dWorst = 0;
    for (const SReading& reading : readings)
    {
        estimator.Observe(reading.dSeconds, reading.nProgress, s.nSize);
        if (std::uint64_t{reading.nProgress} * 20 < s.nSize)
        {
            continue;
        }
        ASSERT_TRUE(estimator.SecondsLeft().has_value()) << reading.nProgress;
        const double dTruth = dEnd - reading.dSeconds;
        const double dError = std::abs(*estimator.SecondsLeft() - dTruth);
        ASSERT_LE(dError, std::max(0.03 * dTruth, 0.5))
            << "at " << reading.nProgress << " of " << s.nSize << " bytes: " << dTruth
            << " s left, estimated " << *estimator.SecondsLeft();
        dWorst = std::max(dWorst, dError / std::max(dTruth, 1.0));
    }
    EXPECT_EQ(*estimator.SecondsLeft(), 0.0) << "nothing left once the image is out";
    RecordProperty("worst_relative_error", std::to_string(dWorst));
}

INSTANTIATE_TEST_SUITE_P(CliTimeLeft, TimeLeft,
                         ::testing::Values(
                             // The shipped image at 19200 baud with the 20 ms pause.
                             SStream{"ShippedImage", 395839, 26.0417, 20, 0, 0, 0},
                             SStream{"ShippedImageWithLateWakeUps", 395839, 26.0417, 20, 3, 0, 0},
                             SStream{"SmallImage", 30793, 26.0417, 20, 3, 0, 0},
                             // A receiver that stops reading for 12 s right at the start, before 5
                             // % (absorbed by the line's buffers, then the pace is steady again).
                             SStream{"StallBeforeFivePercent", 395839, 26.0417, 20, 3, 2000,
                                     12000}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(TimeLeftEstimator, NeedsTwoReadingsAndStartsOverForANewImage)
{
    CTimeLeftEstimator estimator;
    EXPECT_FALSE(estimator.SecondsLeft().has_value()) << "no reading";
    estimator.Observe(1.0, 0, 1000);
    EXPECT_FALSE(estimator.SecondsLeft().has_value()) << "nothing sent yet";
    estimator.Observe(2.0, 100, 1000);
    EXPECT_FALSE(estimator.SecondsLeft().has_value()) << "one reading has no pace";
    estimator.Observe(3.0, 200, 1000);
    EXPECT_DOUBLE_EQ(*estimator.SecondsLeft(), 8.0);
    // A second load: its first reading starts the clock over.
    estimator.Observe(50.0, 100, 1000);
    EXPECT_FALSE(estimator.SecondsLeft().has_value());
    estimator.Observe(52.0, 300, 1000);
    EXPECT_DOUBLE_EQ(*estimator.SecondsLeft(), 7.0);
    estimator.Observe(53.0, 1000, 1000);
    EXPECT_DOUBLE_EQ(*estimator.SecondsLeft(), 0.0);
}

// A station port's next unit starts its time left afresh, even when its progress is past where
// the unit before was cut short: the pace of that one is not this one's.
TEST(TimeLeftEstimator, AStationPortStartsAfreshForEachUnit)
{
    // Named files: std::tmpfile may give none under wine.
    const CScratchFile out;
    const CScratchFile err;
    std::FILE* pOut = out.File();
    std::FILE* pErr = err.File();
    ASSERT_NE(pOut, nullptr);
    ASSERT_NE(pErr, nullptr);
    double dNow = 0;
    {
        CStationConsole view(pOut, pErr, EOutputMode::Json);
        view.SetClock([&dNow] { return dNow; });
        SPortStatus port;
        port.strName = "COM1";
        port.activity = EPortActivity::Loading;
        port.status = STATUS_UPDATING_FIRMWARE;
        port.nTotal = 10000;
        const auto drawAt = [&](double dSeconds, unsigned nUnit, std::uint32_t nProgress) {
            dNow = dSeconds;
            port.nUnit = nUnit;
            port.nProgress = nProgress;
            view.Draw({port});
        };
        SPortEvent unit;
        unit.strPort = "COM1";
        unit.kind = EPortEvent::Unit;
        unit.nUnit = 1;
        view.Event(unit);
        drawAt(0, 1, 100); // unit 1 at 100 bytes a second, cut off at 200
        drawAt(1, 1, 200);
        unit.nUnit = 2;
        view.Event(unit);
        drawAt(20, 2, 300); // unit 2 at 1000 bytes a second
        drawAt(21, 2, 1300);
    }
    std::fflush(pOut);
    std::rewind(pOut);
    std::string last;
    char line[4096];
    while (std::fgets(line, sizeof line, pOut) != nullptr)
    {
        if (std::string(line).find("\"event\":\"progress\"") != std::string::npos)
        {
            last = line;
        }
    }
    EXPECT_NE(last.find("\"progress\":1300"), std::string::npos) << last;
    EXPECT_NE(last.find("\"seconds_left\":9}"), std::string::npos) << last;
}

TEST(TimeLeftEstimator, WritesDurationsAsPeopleReadThem)
{
    struct
    {
        std::uint32_t nSeconds;
        const char* text;
    } const cases[] = {
        {0, "0 s"},          {59, "59 s"},          {60, "1 min 0 s"},
        {172, "2 min 52 s"}, {3599, "59 min 59 s"}, {3600, "1 h 0 min"},
        {3900, "1 h 5 min"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(FormatDuration(c.nSeconds), c.text);
    }
}
} // namespace
