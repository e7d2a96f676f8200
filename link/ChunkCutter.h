#pragma once

#include "platform/Clock.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

// The receive cutting rule: received bytes form one chunk until more than kReceiveGap passes
// after the last of them with no further byte, or until the chunk holds kMaxChunk bytes. It
// reads no clock: the caller tells when each run of bytes arrived and asks at a time of its own.
class ChunkCutter
{
public:
    using Chunk = std::vector<char>;

    static constexpr std::chrono::milliseconds kReceiveGap{100};
    static constexpr std::size_t kMaxChunk = 2048;

    // Takes bytes that arrived at `arrival` (never earlier than the bytes before them) and returns
    // the chunks completed so far, oldest first: the one collected before them if its gap had
    // already passed, then each one they fill to kMaxChunk. The rest stays collected.
    std::vector<Chunk> feed(const char *data, std::size_t length, Clock::TimePoint arrival);

    // The time after which the collected bytes form a chunk; none when nothing is collected.
    std::optional<Clock::TimePoint> deadline() const;
    bool isDue(Clock::TimePoint now) const;
    // The collected chunk when it is due at `now`; nothing otherwise, and collecting goes on.
    std::optional<Chunk> takeDue(Clock::TimePoint now);

    std::size_t collected() const { return m_chunk.size(); }

private:
    Chunk m_chunk;
    Clock::TimePoint m_lastArrival;
};
