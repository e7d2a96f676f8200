#include "link/ArrivalDater.h"

#include <algorithm>

ArrivalDater::Wait ArrivalDater::nextWait(std::optional<Clock::time_point> deadline) const
{
    if (!m_stretchEnd)
        return {true, deadline};
    return {false, deadline ? std::min(*m_stretchEnd, *deadline) : *m_stretchEnd};
}

ArrivalDater::Clock::time_point ArrivalDater::dateRead(std::size_t count, Clock::time_point readAt)
{
    const bool afterStretch = m_stretchEnd.has_value();
    m_stretchEnd.reset();
    Clock::time_point date = m_lastDate;
    if (count > 0 && afterStretch) {
        // The bytes came after the read before and by this one, wherever the pace puts them.
        m_sinceWoken += count;
        m_sinceOrigin += count;
        date = std::clamp(m_wokenAt + m_pace * std::ptrdiff_t(m_sinceWoken), m_lastRead, readAt);
    } else if (count > 0) {
        date = dateWoken(count, readAt);
    }
    // After a stretch the next byte is waited for: its wake-up shows whether the line goes on,
    // and dates the next stretch's start.
    m_lastRead = readAt;
    m_lastDate = date;
    return date;
}

ArrivalDater::Clock::time_point ArrivalDater::dateWoken(std::size_t count, Clock::time_point readAt)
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
    // Over a baseline of a character or two a sender's grain (whole-millisecond steps, a 1 ms
    // USB frame) says little: a pace near the line's is taken to be the line's until a stretch
    // has measured it.
    if (readAt - m_origin < kStretch && m_pace < kLineCharacter * 3 / 2)
        m_pace = kLineCharacter;
    m_wokenAt = readAt;
    m_sinceWoken = 0;
    m_stretchEnd = readAt + kStretch;
    return readAt;
}
