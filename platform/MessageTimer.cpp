#include "MessageTimer.h"

#include <limits>

using namespace std::chrono;

MessageTimer::MessageTimer(QObject *parent)
    : QObject(parent)
    , m_timer(this) // a child, so that it follows the object to another thread
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &MessageTimer::onPart);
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

void MessageTimer::restart()
{
    m_timer.stop();
    if (!m_enabled || m_interval == 0)
        return;
    m_deadline = steady_clock::now() + milliseconds(m_interval);
    m_timer.start(partWait(milliseconds(m_interval)));
}

void MessageTimer::onPart()
{
    const auto now = steady_clock::now();
    if (const int wait = partWait(m_deadline - now); wait > 0) {
        m_timer.start(wait);
        return;
    }
    // The next deadline counts from this one, so ticks do not drift with the handler's time;
    // a tick that came too late to keep the pace waits a full interval from now.
    const milliseconds interval(m_interval);
    m_deadline += interval;
    if (m_deadline <= now)
        m_deadline = now + interval;
    m_timer.start(partWait(m_deadline - now));
    // Armed before the handler runs, so that a handler that disables the timer or sets
    // another interval has the last word.
    emit timeout();
}
