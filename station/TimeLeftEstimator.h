#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

// A station front end's time left in the image (the terminal's, a window's): the bytes still to
// go at the pace measured so far. The image streams at a steady pace (a chunk's line time and its
// pause), so the measured pace is the true one within the jitter of a few wake-ups, where the
// load state's own estimate follows a fixed formula that comes out about a quarter short. The
// pace is taken over the last 10 s of readings (all of them until there are 10 s): long enough
// that late wake-ups weigh nothing, short enough that a stall of the receiver, once over, does
// not weigh on the rest of the image.
//
// Threading: one thread (the drawing one).
class CTimeLeftEstimator
{
public:
    // A progress reading taken at dSeconds (any origin; never earlier than the last one). A
    // reading with less progress or another total than the last one starts over: a new image.
    void Observe(double dSeconds, std::uint32_t nProgress, std::uint32_t nTotal);
    // Seconds left; nothing while the pace is not known yet (before a second reading that shows
    // progress, in time, beyond the first).
    std::optional<double> SecondsLeft() const;
    // A new image begins (the next unit): nothing measured before it counts. Its readings alone
    // cannot always tell: a unit cut short early is followed by one whose progress is higher.
    void Reset();

    static constexpr double kWindowSeconds = 10.0;

private:
    struct SReading
    {
        double dSeconds;
        std::uint32_t nProgress;
    };

    std::deque<SReading> m_readings; // of this image, the oldest just outside the window
    std::uint32_t m_nTotal = 0;
};

// A time left as a person reads it: "45 s", "2 min 52 s", "1 h 5 min".
std::string FormatDuration(std::uint32_t nSeconds);
