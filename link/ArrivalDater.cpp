#include "link/ArrivalDater.h"

#include <algorithm>
#include <cmath>

ArrivalDater::Wait ArrivalDater::nextWait(std::optional<Clock::TimePoint> deadline) const
{
    if (!m_stretchEnd)
        return {true, deadline};
    return {false, deadline ? std::min(*m_stretchEnd, *deadline) : *m_stretchEnd};
}

Clock::TimePoint ArrivalDater::dateRead(std::size_t count, Clock::TimePoint readAt)
{
    const bool afterStretch = m_stretchEnd.has_value();
    m_stretchEnd.reset();
    Clock::TimePoint date = m_lastDate;
    if (count > 0 && afterStretch) {
        // The bytes came after the read before and by this one, wherever the pace puts them.
        m_sinceWoken += count;
        m_sinceOrigin += count;
        date = std::clamp(m_wokenAt + m_pace * std::ptrdiff_t(m_sinceWoken), m_lastRead, readAt);
        // A count that fits the pace (a sender's grain apart) says the line kept it through the
        // stretch, and the reader sleeps on; one that does not says it stopped, slowed or
        // hurried, and the next byte is woken for, which dates the trickle afresh. So is the
        // byte after a first stretch at a pace of the sender's own, to measure it over the
        // stretch.
        const double due = std::chrono::duration<double>(readAt - m_wokenAt)
            / std::chrono::duration<double>(m_pace);
        if (m_paceKnown && std::abs(double(m_sinceWoken) - due) <= kPaceSlack)
            m_stretchEnd = readAt + kStretch;
    } else if (count > 0) {
        date = dateWoken(count, readAt);
    }
    m_lastRead = readAt;
    m_lastDate = date;
    return date;
}

Clock::TimePoint ArrivalDater::dateWoken(std::size_t count, Clock::TimePoint readAt)
{
    const bool goesOn = m_trickling && count <= kTrickleBytes
        && readAt - m_lastDate <= kTrickleSpacing * std::ptrdiff_t(count);
    if (!goesOn) {
        // The first bytes after a pause, or a batch: a trickle starts with single bytes, and its
        // pace is first measured at the next wake-up.
        m_trickling = count <= kTrickleBytes;
        m_origin = readAt;
        m_sinceOrigin = 0;
        return readAt;
    }
    m_sinceOrigin += count;
    m_pace = (readAt - m_origin) / std::ptrdiff_t(m_sinceOrigin);
    m_paceKnown = readAt - m_origin >= kStretch;
    // Over a baseline of a character or two a sender's grain (whole-millisecond steps, a 1 ms
    // USB frame) says little: a pace near the line's is taken to be the line's until a stretch
    // has measured it.
    if (!m_paceKnown && m_pace < kLineCharacter * 3 / 2) {
        m_pace = kLineCharacter;
        m_paceKnown = true;
    }
    m_wokenAt = readAt;
    m_sinceWoken = 0;
    m_stretchEnd = readAt + kStretch;
    return readAt;
}
