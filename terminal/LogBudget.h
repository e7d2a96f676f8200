#pragma once

#include "platform/Clock.h"

#include <QtGlobal>

#include <chrono>
#include <optional>

// How much of a flood of input (a babbling device, a bridge gone wild) the log shows, so that the
// window does not do nothing but dump hex into a log no one can read at that pace: up to
// kBytesPerWindow received bytes in each kWindow, far more than a poll cycle brings. The chunks
// beyond are counted, to be said in one line when their window is over, or before the next
// chunk that is shown if that comes first. It reads no clock: the caller says when.
class LogBudget
{
public:
    static constexpr qint64 kBytesPerWindow = 8192;
    static constexpr std::chrono::milliseconds kWindow{1000};

    struct Unshown
    {
        quint32 chunks = 0;
        quint64 bytes = 0;
    };

    // A chunk of `length` bytes came at `now` (never earlier than the chunk before): true when
    // the log shows it, false when it is counted as not shown. A window begins with the first
    // chunk after the last one ended, and its first chunk is always shown.
    bool take(quint16 length, Clock::TimePoint now);

    // When the window of the first chunk not shown ends and the chunks not shown are to be said;
    // none when none wait.
    std::optional<Clock::TimePoint> unshownDue() const;
    // The chunks not shown since they were last said, which are then said; none when none wait.
    std::optional<Unshown> takeUnshown();

private:
    std::optional<Clock::TimePoint> m_windowStart;
    qint64 m_windowBytes = 0;
    Unshown m_unshown;
    Clock::TimePoint m_unshownDue;
};
