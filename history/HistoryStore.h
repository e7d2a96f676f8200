#pragma once

#include "history/HistoryBatch.h"

#include <QByteArray>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class Clock;

// The history file written on a thread of its own (named corvane-hist): the window hands it a
// batch once a poll cycle and never waits on the disk. Batches wait in a bounded queue while
// the disk is slow or full; what does not fit is dropped and counted. The thread says what
// went wrong in lines the window takes for its log.
class HistoryStore
{
public:
    // Batches that wait, at most: at the default interval, hours of history.
    static constexpr int kMaxWaiting = 256;
    // After a failed write (a full disk), the next try.
    static constexpr int kRetryMs = 5000;

    HistoryStore(QByteArray path, int days, const Clock &clock);
    // Writes what waits, then ends the thread.
    ~HistoryStore();
    HistoryStore(const HistoryStore &) = delete;
    HistoryStore &operator=(const HistoryStore &) = delete;

    const QByteArray &path() const { return m_path; }

    // Never blocks on the disk.
    void submit(HistoryBatch batch);
    // The lines for the log since the last call.
    QStringList takeNotices();

    enum class State { Opening, Writing, Held, Off };
    State state() const;
    // Waits, up to `timeoutMs`, until every batch submitted is written or dropped, or history is
    // off; for tests and the export of a terminal's own file.
    bool waitIdle(int timeoutMs) const;
    quint64 committed() const;
    quint64 dropped() const;

private:
    void run();
    void notice(const QString &line);

    const QByteArray m_path;
    const int m_days;
    const Clock &m_clock;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<HistoryBatch> m_waiting;
    bool m_busy = false; // the thread holds batches taken from the queue
    bool m_stop = false;
    State m_state = State::Opening;
    quint64 m_committed = 0;
    quint64 m_dropped = 0;
    QStringList m_notices;
    std::thread m_thread;
};
