#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

// Dates the bytes that the link's reader takes in and tells it how to wait for more, so that the
// receive gap is judged from each byte's real arrival while the reader need not wake for every
// character of a reply. It reads no clock: the reader says when it read and how much, and waits
// as it is told.
//
// What bounds the error:
// - A read after a wake-up by the device takes bytes that have just come: they are dated at the
//   read, late by the wake-up latency alone. The first byte after a pause is always taken this
//   way, so a gap's end is dated to within that; so are
//   a batch (a USB adapter's, a reply written at once) and a flood, which the reader watches for.
// - While single bytes come at a steady pace of at most kTrickleSpacing (the line's 0.94 ms a
//   character), the reader sleeps through stretches of up to kStretch without watching the
//   device. A byte read after a stretch is dated by the pace: so many characters after the last
//   byte whose wake-up was seen. The pace is measured between such wake-ups over every character
//   of the trickle so far, and the stretches between two of them span no more characters than
//   it was measured over, so such a date is off by a few times the wake-up latency and the
//   sender's own jitter together while the line keeps its pace.
//   After kStretchesPerCheck stretches, and after any stretch whose count does not fit the pace,
//   the reader watches the device again, and the next byte's wake-up checks the pace.
// - A line whose pace changes inside the last stretch before a pause cannot be told from the
//   count, for a byte read after a sleep carries no time of its own (only a wake-up for it
//   would): bytes that came faster (a batch) are dated late by up to the stretch, bytes that
//   came slower early by up to it.
class ArrivalClock
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds kStretch{6};
    static constexpr int kStretchesPerCheck = 8;
    // A slower trickle brings fewer than two characters a stretch: waking for each costs no more.
    static constexpr std::chrono::microseconds kTrickleSpacing{3000};
    // How far a watched byte may stray from where the pace puts it before the pace is measured
    // afresh: the wake-up latency and the sender's jitter, with room to spare.
    static constexpr std::chrono::microseconds kPaceTolerance{250};
    struct Wait
    {
        // False for a gathering stretch: then only the stop signal may end the wait early.
        bool device = true;
        std::optional<Clock::time_point> until; // none: no time limit
    };

    // How to wait next; `deadline` is when the collected bytes form a chunk (none when nothing
    // is collected), which a wait on the device does not outlast.
    Wait next(std::optional<Clock::time_point> deadline) const;

    // The reader read `count` bytes at `readAt` (taken just before the read) after the wait
    // next() gave; 0 when a stretch ended with nothing to read. Returns the date of the last of
    // them, never earlier than the date before.
    Clock::time_point took(std::size_t count, Clock::time_point readAt);

private:
    Clock::time_point takeWatched(std::size_t count, Clock::time_point readAt);
    Clock::time_point takeAfterStretch(std::size_t count, Clock::time_point readAt);
    void startTrickleAt(Clock::time_point date);
    void planStretch(Clock::time_point readAt);

    bool m_anyRead = false;
    Clock::time_point m_lastRead;
    Clock::time_point m_lastDate;
    std::optional<Clock::time_point> m_stretchEnd; // the current wait is a stretch

    // The trickle, counted in characters from the date of a watched read (its origin).
    Clock::time_point m_origin;
    std::size_t m_count = 0; // characters read after the origin
    std::optional<Clock::duration> m_pace;
    Clock::time_point m_check; // the trickle's latest watched read
    std::size_t m_countAtCheck = 0;
    int m_stretches = 0; // since that read
};
