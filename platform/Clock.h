#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>

class QObject;

// Where the system reads the time: the monotonic clock for waits, the receive gap and the log's
// budget, the wall clock for what the log and the metrics show. One clock is handed to all that
// reads time, so that a test can run all of it on a clock it moves by hand.
class Clock
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;

    // Both may be called from any thread.
    virtual TimePoint monotonic() const = 0;
    virtual qint64 msecsSinceEpoch() const = 0;

    // Has `moved` called on `context`'s thread, for as long as `context` lives, each time the
    // clock is moved by hand, so that a wait against the clock looks at it again. A clock that
    // moves by itself never calls it: its waits end by the system's timers.
    virtual void onMoved(QObject *context, std::function<void()> moved) const;

    // std::chrono's steady_clock and system_clock.
    static const Clock &system();
};
