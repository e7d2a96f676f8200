#pragma once

#include "platform/Clock.h"

#include <chrono>
#include <cstddef>
#include <optional>

// Dates the bytes the link's reader takes in and tells it how to wait for more: while a reply
// trickles in, the reader sleeps through stretches of it rather than waking for each character,
// and the bytes a stretch brings are dated by the line's pace, so that the receive gap is still
// judged from the last byte's arrival. It reads no clock: the reader says when it read and how
// much, and waits as it is told.
//
// Why the dates hold: a byte the reader was woken for is dated by that wake-up, and the bytes of
// the stretches after it are counted on from it at the pace measured between such wake-ups (the
// line's own until a stretch has measured it). The reader sleeps on only while each stretch's
// count fits that pace, so the last byte before a pause is dated to within the sender's grain
// (its millisecond steps, a USB adapter's frames). A sender that changes its pace inside the
// stretch before a pause is the one case a count cannot tell.
class ArrivalDater
{
public:
    // One character at 9600 bit/s, 7N1: the pace of a sender that keeps the line busy.
    static constexpr std::chrono::nanoseconds kLineCharacter{937500};
    static constexpr std::chrono::milliseconds kStretch{40};
    // More at one wake-up than a trickle brings: a batch, a burst or a flood, dated as read.
    static constexpr std::size_t kTrickleBytes = 3;
    // A slower trickle brings a byte or two a stretch: waking for each costs no more.
    static constexpr std::chrono::milliseconds kTrickleSpacing{3};
    // How far, in characters, a stretch's count may stray from the pace and still fit it: a
    // sender's whole-millisecond steps or a USB adapter's 1 ms frames move a byte by about one,
    // and the count is whole.
    static constexpr double kPaceSlack = 2.5;

    struct Wait
    {
        // False for a gathering stretch: then only the stop signal may end the wait early.
        bool device = true;
        std::optional<Clock::TimePoint> until; // none: no time limit
    };

    // How to wait next; `deadline` is when the collected bytes form a chunk (none when nothing
    // is collected), which no wait outlasts.
    Wait nextWait(std::optional<Clock::TimePoint> deadline) const;

    // The reader read `count` bytes at `readAt` (taken just before the read) after the wait
    // nextWait() gave; 0 when a stretch ended with nothing to read. Returns the date of the last
    // of them, never earlier than the read before nor later than this one.
    Clock::TimePoint dateRead(std::size_t count, Clock::TimePoint readAt);

private:
    Clock::TimePoint dateWoken(std::size_t count, Clock::TimePoint readAt);

    Clock::TimePoint m_lastRead;
    Clock::TimePoint m_lastDate;
    std::optional<Clock::TimePoint> m_stretchEnd; // the current wait is a stretch

    // The trickle: its first wake-up (the origin), and the latest one, which a stretch counts on
    // from.
    bool m_trickling = false;
    Clock::TimePoint m_origin;
    std::size_t m_sinceOrigin = 0; // bytes read after the origin's
    Clock::TimePoint m_wokenAt;
    std::size_t m_sinceWoken = 0;
    Clock::TimePoint::duration m_pace{};
    bool m_paceKnown = false; // the line's, or measured over a stretch at least
};
