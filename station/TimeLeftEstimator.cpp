#include "TimeLeftEstimator.h"

void CTimeLeftEstimator::Observe(double dSeconds, std::uint32_t nProgress, std::uint32_t nTotal)
{
    if (nTotal == 0 || nProgress == 0)
    {
        return; // nothing of an image has gone out yet
    }
    if (nTotal != m_nTotal || (!m_readings.empty() && nProgress < m_readings.back().nProgress))
    {
        // A new image. The pace is measured from its first reading: the time before it is loader
        // entry, not streaming.
        m_readings.clear();
        m_nTotal = nTotal;
    }
    m_readings.push_back({dSeconds, nProgress});
    while (m_readings.size() > 2 && dSeconds - m_readings[1].dSeconds >= kWindowSeconds)
    {
        m_readings.pop_front();
    }
}

void CTimeLeftEstimator::Reset()
{
    m_readings.clear();
    m_nTotal = 0;
}

std::optional<double> CTimeLeftEstimator::SecondsLeft() const
{
    if (m_readings.empty())
    {
        return std::nullopt;
    }
    const SReading& last = m_readings.back();
    if (last.nProgress >= m_nTotal)
    {
        return 0.0;
    }
    const SReading& first = m_readings.front();
    const double dElapsed = last.dSeconds - first.dSeconds;
    const std::uint32_t nDone = last.nProgress - first.nProgress;
    if (dElapsed <= 0 || nDone == 0)
    {
        return std::nullopt;
    }
    return static_cast<double>(m_nTotal - last.nProgress) * dElapsed / static_cast<double>(nDone);
}

std::string FormatDuration(std::uint32_t nSeconds)
{
    if (nSeconds < 60)
    {
        return std::to_string(nSeconds) + " s";
    }
    if (nSeconds < 3600)
    {
        return std::to_string(nSeconds / 60) + " min " + std::to_string(nSeconds % 60) + " s";
    }
    return std::to_string(nSeconds / 3600) + " h " + std::to_string(nSeconds % 3600 / 60) + " min";
}
