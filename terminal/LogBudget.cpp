/*
 * Admits chunks window by window and tallies the refused ones until takeUnshown hands over the
 * tally and zeroes it.
 */
#include "terminal/LogBudget.h"

#include <utility>

bool LogBudget::take(quint16 length, Clock::TimePoint now)
{
    if (!m_windowStart || now - *m_windowStart >= kWindow) {
        m_windowStart = now;
        m_windowBytes = 0;
    }
    // With 8000 bytes used, 200 more are refused but 192 still fit, as a refusal leaves
    // m_windowBytes unchanged.
    if (m_windowBytes > 0 && m_windowBytes + length > kBytesPerWindow) {
        if (m_unshown.chunks == 0)
            m_unshownDue = *m_windowStart + kWindow;
        ++m_unshown.chunks;
        m_unshown.bytes += length;
        return false;
    }
    m_windowBytes += length;
    return true;
}

std::optional<Clock::TimePoint> LogBudget::unshownDue() const
{
    if (m_unshown.chunks == 0)
        return std::nullopt;
    return m_unshownDue;
}

std::optional<LogBudget::Unshown> LogBudget::takeUnshown()
{
    if (m_unshown.chunks == 0)
        return std::nullopt;
    return std::exchange(m_unshown, {});
}
