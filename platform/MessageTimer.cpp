#include "MessageTimer.h"

#include <limits>

using namespace std::chrono;

MessageTimer::MessageTimer(const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_timer(this) // a child, so that it follows the object to another thread
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &MessageTimer::onPart);
    // A wait under way is armed while the timer is enabled with an interval.
    m_clock.onMoved(this, [this] {
        if (m_timer.isActive())
            onPart();
    });
}

void MessageTimer::setInterval(quint32 ms)
{
    if (ms == m_interval)
        return;
    m_interval = ms;
    restart();
}

void MessageTimer::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    restart();
}

// The kernel lets a wait of an ordinary task end late by up to 0.1 % of its length (timer
// slack, 3 ms on a 3000 ms interval). A long wait is therefore armed to end short of the
// deadline, and only the last short stretch is waited against it.
int MessageTimer::partWait(nanoseconds remaining)
{
    constexpr auto kLongestPart = milliseconds(std::numeric_limits<int>::max());
    constexpr auto kFinalStretch = milliseconds(100);
    if (remaining <= nanoseconds::zero())
        return 0;
    if (remaining > 2 * kFinalStretch)
        remaining -= kFinalStretch;
    if (remaining >= kLongestPart)
        return int(kLongestPart.count());
    return int(ceil<milliseconds>(remaining).count());
}

// Counted from the tick itself rather than from the deadline it was due at: a tick that comes
// late must not bring the next one closer than the interval, as a fixed grid of deadlines would
// (two requests closer than the receive gap run together into one chunk). The handler's own time
// still does not count, since the next deadline is taken before it runs.
Clock::TimePoint MessageTimer::nextDeadline(Clock::TimePoint tick, milliseconds interval)
{
    return tick + interval;
}

void MessageTimer::restart()
{
    m_timer.stop();
    if (!m_enabled || m_interval == 0)
        return;
    m_deadline = m_clock.monotonic() + milliseconds(m_interval);
    m_timer.start(partWait(milliseconds(m_interval)));
}

void MessageTimer::onPart()
{
    const auto now = m_clock.monotonic();
    if (const int wait = partWait(m_deadline - now); wait > 0) {
        m_timer.start(wait);
        return;
    }
    m_deadline = nextDeadline(now, milliseconds(m_interval));
    m_timer.start(partWait(m_deadline - now));
    // Armed before the handler runs, so that a handler that disables the timer or sets
    // another interval has the last word.
    emit timeout();
}
