/*
 * Collects received bytes in one buffer, which leaves whole when it is full or once the gap has
 * passed.
 */
#include "link/ChunkCutter.h"

#include <algorithm>
#include <utility>

std::vector<ChunkCutter::Chunk> ChunkCutter::feed(
    const char *data, std::size_t length, Clock::TimePoint arrival)
{
    std::vector<Chunk> done;
    if (length == 0)
        return done;
    // Must come before the insert and the new m_lastArrival, or bytes from after the gap would
    // join the old chunk.
    if (auto chunk = takeDue(arrival))
        done.push_back(std::move(*chunk));
    while (length > 0) {
        // Never 0, as a full chunk leaves at once: 3000 bytes into an empty buffer give 2048 and
        // keep 952.
        const std::size_t room = kMaxChunk - m_chunk.size();
        const std::size_t taken = std::min(room, length);
        m_chunk.insert(m_chunk.end(), data, data + taken);
        data += taken;
        length -= taken;
        if (m_chunk.size() == kMaxChunk)
            done.push_back(std::exchange(m_chunk, {}));
    }
    m_lastArrival = arrival;
    return done;
}

std::optional<Clock::TimePoint> ChunkCutter::deadline() const
{
    if (m_chunk.empty())
        return std::nullopt;
    return m_lastArrival + kReceiveGap;
}

bool ChunkCutter::isDue(Clock::TimePoint now) const
{
    // The gap must be exceeded: a byte exactly kReceiveGap after the last still joins the chunk.
    return !m_chunk.empty() && now > m_lastArrival + kReceiveGap;
}

std::optional<ChunkCutter::Chunk> ChunkCutter::takeDue(Clock::TimePoint now)
{
    if (!isDue(now))
        return std::nullopt;
    // Leaves m_chunk empty, so deadline() then returns nothing.
    return std::exchange(m_chunk, {});
}
