#pragma once

#include "platform/Clock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

// A clock for tests that stands still until the test moves it: monotonic and wall time move on
// together by each step. Whatever waits against it looks again at each step: a waiter that is a
// QObject's (a MessageTimer) when its thread's event loop next runs, as it would find a timer
// due, so that an event already on its way still comes first; a worker thread (the link's reader
// on a fake line) at once.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(const QDateTime &wall = QDateTime(QDate(2026, 3, 2), QTime(9, 30, 0)))
        : m_wallNs(wall.toMSecsSinceEpoch() * 1000000)
    { }

    TimePoint monotonic() const override { return TimePoint(std::chrono::nanoseconds(m_ns)); }
    qint64 msecsSinceEpoch() const override
    {
        const qint64 ns = m_wallNs;
        return ns >= 0 ? ns / 1000000 : -((-ns + 999999) / 1000000);
    }

    void onMoved(QObject *context, std::function<void()> moved) const override
    {
        std::lock_guard lock(m_mutex);
        m_objects.push_back({context, std::move(moved)});
    }

    // Called on the thread that moves the clock, until unlisten(): for waiters that are no
    // QObject's (a fake device's worker threads).
    int listen(std::function<void()> moved)
    {
        std::lock_guard lock(m_mutex);
        m_listeners.push_back({++m_lastId, std::move(moved)});
        return m_lastId;
    }
    void unlisten(int id)
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_listeners, [id](const Listener &l) { return l.id == id; });
    }

    void advance(std::chrono::nanoseconds step)
    {
        m_ns += step.count();
        m_wallNs += step.count();
        moved();
    }
    // Moves on and runs what this thread's event loop has waiting: the timers due by now tick.
    void pass(std::chrono::nanoseconds step)
    {
        advance(step);
        QCoreApplication::sendPostedEvents();
    }

    // The wall clock set (as an administrator sets the system's time); monotonic time stays.
    void setWall(const QDateTime &wall)
    {
        m_wallNs = wall.toMSecsSinceEpoch() * 1000000;
        moved();
    }

private:
    struct Watcher
    {
        QPointer<QObject> context;
        std::function<void()> moved;
    };
    struct Listener
    {
        int id;
        std::function<void()> moved;
    };

    void moved()
    {
        std::vector<Watcher> objects;
        std::vector<Listener> listeners;
        {
            std::lock_guard lock(m_mutex);
            std::erase_if(m_objects, [](const Watcher &w) { return w.context.isNull(); });
            objects = m_objects;
            listeners = m_listeners;
        }
        for (const Listener &l : listeners)
            l.moved();
        for (const Watcher &w : objects) {
            if (QObject *context = w.context.data())
                QMetaObject::invokeMethod(context, w.moved, Qt::QueuedConnection);
        }
    }

    // From an hour on, so that no time taken from it lies before the clock's epoch.
    std::atomic<qint64> m_ns{3600'000'000'000};
    std::atomic<qint64> m_wallNs;
    mutable std::mutex m_mutex;
    mutable std::vector<Watcher> m_objects;
    std::vector<Listener> m_listeners;
    int m_lastId = 0;
};
