#pragma once

#include "platform/Clock.h"

#include <QObject>
#include <QTimer>
#include <chrono>

// A timer whose interval is an unsigned 32-bit count of milliseconds, ticking on the thread it
// lives on once per interval while enabled. An interval of 0 never ticks; enabling it or
// changing its interval starts the wait anew. Intervals beyond what QTimer takes (2^31 - 1 ms)
// are waited out in parts against a deadline on its clock's monotonic time, which it looks at
// again whenever that clock is moved by hand.
class MessageTimer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(quint32 interval READ interval WRITE setInterval)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled)

public:
    explicit MessageTimer(const Clock &clock, QObject *parent = nullptr);

    quint32 interval() const { return m_interval; }
    void setInterval(quint32 ms);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);

    // How long the next part of the wait lasts, in milliseconds, when `remaining` is left
    // until the deadline: at most what QTimer takes, ending 100 ms short of a deadline more
    // than 200 ms away, rounded up so that a part never ends early; 0 when the deadline has
    // come.
    static int partWait(std::chrono::nanoseconds remaining);
    // When the tick after one that came at `tick` is due: one whole interval later, however
    // late `tick` itself was.
    static Clock::TimePoint nextDeadline(Clock::TimePoint tick, std::chrono::milliseconds interval);

signals:
    void timeout();

private:
    void restart();
    void onPart();

    const Clock &m_clock;
    QTimer m_timer;
    quint32 m_interval = 1000;
    bool m_enabled = false;
    Clock::TimePoint m_deadline;
};
