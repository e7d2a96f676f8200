#include "link/ArrivalClock.h"

#include <algorithm>

namespace {

// More at one wake-up than the wake-up latency lets pile up at a trickle's pace: a batch.
constexpr std::size_t kTrickleBytes = 2;

} // namespace

ArrivalClock::Wait ArrivalClock::next(std::optional<Clock::time_point> deadline) const
{
    if (m_stretchEnd)
        return {false, m_stretchEnd};
    return {true, deadline};
}

ArrivalClock::Clock::time_point ArrivalClock::took(std::size_t count, Clock::time_point readAt)
{
    const bool afterStretch = m_stretchEnd.has_value();
    m_stretchEnd.reset();
    if (count == 0) {
        // Nothing came in the stretch: the line has paused or slowed, and the next byte is watched
        // for. Whatever comes now came after this read.
        m_lastRead = readAt;
        return m_lastDate;
    }
    const Clock::time_point date
        = afterStretch ? takeAfterStretch(count, readAt) : takeWatched(count, readAt);
    m_lastRead = readAt;
    m_lastDate = date;
    m_anyRead = true;
    return date;
}

ArrivalClock::Clock::time_point ArrivalClock::takeWatched(
    std::size_t count, Clock::time_point readAt)
{
    const bool trickling = m_anyRead && count <= kTrickleBytes
        && readAt - m_lastDate <= kTrickleSpacing * std::ptrdiff_t(count);
    if (!trickling) {
        // The first bytes of a chunk, a batch, a flood, or bytes after a pause: a new origin.
        startTrickleAt(readAt);
        return readAt;
    }
    const std::size_t total = m_count + count;
    if (m_pace) {
        const auto expected = m_check + *m_pace * std::ptrdiff_t(total - m_countAtCheck);
        const auto off = readAt > expected ? readAt - expected : expected - readAt;
        if (off > kPaceTolerance) {
            // The pace has changed: the dates given since the check are behind us, and this byte
            // is dated by its own wake-up; the pace is measured afresh from here.
            startTrickleAt(readAt);
            return readAt;
        }
    }
    m_count = total;
    m_pace = (readAt - m_origin) / std::ptrdiff_t(m_count);
    m_check = readAt;
    m_countAtCheck = m_count;
    m_stretches = 0;
    planStretch(readAt);
    return readAt;
}

ArrivalClock::Clock::time_point ArrivalClock::takeAfterStretch(
    std::size_t count, Clock::time_point readAt)
{
    m_count += count;
    const auto expected = m_check + *m_pace * std::ptrdiff_t(m_count - m_countAtCheck);
    // The bytes came after the read before, and by this one, wherever the pace puts them.
    const auto date = std::clamp(expected, m_lastRead, readAt);
    // The pace fits when the last byte read was due by now and the next one is not yet; else the
    // line has stopped, slowed or hurried inside the stretch, and the device is watched again.
    const bool fits
        = expected <= readAt + kPaceTolerance && expected + *m_pace > readAt - kPaceTolerance;
    if (fits)
        planStretch(readAt);
    return date;
}

void ArrivalClock::startTrickleAt(Clock::time_point date)
{
    m_origin = date;
    m_count = 0;
    m_pace.reset();
    m_check = date;
    m_countAtCheck = 0;
    m_stretches = 0;
}

void ArrivalClock::planStretch(Clock::time_point readAt)
{
    if (!m_pace || m_stretches >= kStretchesPerCheck)
        return;
    const std::size_t sinceCheck = m_count - m_countAtCheck;
    if (sinceCheck >= m_countAtCheck)
        return;
    const auto room = *m_pace * std::ptrdiff_t(m_countAtCheck - sinceCheck);
    const auto length = std::min<Clock::duration>(kStretch, room);
    if (length < *m_pace * 2)
        return;
    m_stretchEnd = readAt + length;
    ++m_stretches;
}
