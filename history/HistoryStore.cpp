/*
 * Passes batches from the submitting thread to a writer thread through a queue guarded by m_mutex.
 * The writer moves the queue into its own held list, commits that list as a whole and keeps it for
 * another try when the commit fails. State, counters and notices are shared under the same mutex,
 * and m_changed wakes both the writer and those in waitIdle. The file and its statements are
 * touched by the writer thread alone, outside the lock.
 */
#include "history/HistoryStore.h"

#include "history/HistoryFile.h"
#include "history/HistoryWriter.h"
#include "platform/Clock.h"

#include <chrono>
#include <pthread.h>
#include <sqlite3.h>

namespace {

// Retention runs in small steps, one after each commit, and looks for work once an hour.
constexpr qint64 kRetentionEveryMs = 3'600'000;

} // namespace

// The thread starts inside the initializer list and uses the other members at once, so m_thread
// must stay the last member declared. The clock is kept by reference and must outlive the store.
HistoryStore::HistoryStore(QByteArray path, int days, const Clock &clock)
    : m_path(std::move(path))
    , m_days(days)
    , m_clock(clock)
    , m_thread([this] { run(); })
{ }

HistoryStore::~HistoryStore()
{
    {
        // Set under the lock, or the writer could test its condition, miss the flag and then sleep
        // through the notification.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void HistoryStore::submit(HistoryBatch batch)
{
    if (batch.isEmpty())
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_state == State::Off)
            return;
        // A full queue turns away the new batch, while the writer's held list gives up its oldest.
        // Both share m_dropped, which is never reset, so the notice appears once in the store's
        // life.
        if (int(m_waiting.size()) >= kMaxWaiting) {
            if (m_dropped++ == 0)
                m_notices.append(QStringLiteral("history: the disk keeps up no more, batches dropped"));
            return;
        }
        m_waiting.push_back(std::move(batch));
    }
    m_changed.notify_all();
}

QStringList HistoryStore::takeNotices()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_notices, {});
}

HistoryStore::State HistoryStore::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

bool HistoryStore::waitIdle(int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // While a failed write is being retried m_busy stays true, so the wait then runs until a write
    // succeeds or the time is up, which returns false.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        return m_state == State::Off
            || (m_state != State::Opening && m_waiting.empty() && !m_busy);
    });
}

quint64 HistoryStore::committed() const
{
    std::lock_guard lock(m_mutex);
    return m_committed;
}

quint64 HistoryStore::dropped() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

void HistoryStore::notice(const QString &line)
{
    std::lock_guard lock(m_mutex);
    m_notices.append(line);
}

void HistoryStore::run()
{
    pthread_setname_np(pthread_self(), "corvane-hist");
    HistoryOpen file;
    std::optional<HistoryWriter> writer;
    // Opens the file, or says why not and turns history off.
    const auto open = [&] {
        // The writer's statements belong to file.db, so they go before the connection is closed,
        // and the old connection goes before the path is opened again.
        writer.reset();
        file = {};
        file = openHistoryForWriting(m_path, m_clock.msecsSinceEpoch());
        if (file.outcome == HistoryOpen::Outcome::Opened) {
            writer.emplace(file.db, m_days);
            if (!writer->isReady()) {
                file.outcome = HistoryOpen::Outcome::Failed;
                file.problem = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(m_path),
                    file.db.errorText());
            }
        }
        if (!file.movedAside.isEmpty())
            notice(QStringLiteral("history: %1 was damaged or no history file; kept as %2, a new one begun")
                       .arg(QString::fromLocal8Bit(m_path), file.movedAside));
        const bool opened = file.outcome == HistoryOpen::Outcome::Opened;
        {
            // The state and the queue change under one lock: a batch submitted before is cleared
            // here, and one submitted later sees Off.
            std::lock_guard lock(m_mutex);
            if (!opened) {
                m_state = State::Off;
                m_notices.append(QStringLiteral("history off: ") + file.problem);
                m_waiting.clear();
            } else {
                m_state = State::Writing;
            }
        }
        m_changed.notify_all();
        return opened;
    };
    if (!open())
        return;

    QList<HistoryBatch> held; // taken from the queue and not yet written
    qint64 retentionDue = 0;
    // Starts true so that the first successful commit also begins on rows that aged while the
    // program was not running.
    bool retentionMore = true;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            const auto ready = [this] { return m_stop || !m_waiting.empty(); };
            // With batches held, the wait ends after kRetryMs even if nothing new comes; a new
            // batch brings the retry forward.
            if (held.isEmpty())
                m_changed.wait(lock, ready);
            else
                m_changed.wait_for(lock, std::chrono::milliseconds(kRetryMs), ready);
            // Held batches count against the bound too: the oldest go first.
            while (!m_waiting.empty()) {
                if (held.size() >= kMaxWaiting) {
                    held.removeFirst();
                    if (m_dropped++ == 0)
                        m_notices.append(QStringLiteral("history: the disk keeps up no more, batches dropped"));
                }
                held.append(std::move(m_waiting.front()));
                m_waiting.pop_front();
            }
            // Batches still held at the stop get one more commit before the loop ends.
            if (held.isEmpty() && m_stop)
                break;
            // Set under the same lock that emptied the queue, so waitIdle cannot see an empty
            // queue and an idle writer in between.
            m_busy = true;
        }
        int code = writer->commit(held);
        // A file found damaged while it is written is moved aside too, and the batches go into
        // the new one.
        if (isDamageCode(code)) {
            if (!open())
                break;
            code = writer->commit(held);
        }
        // Read before held is cleared below; retention then goes by the newest batch's own time.
        const qint64 now = held.isEmpty() ? m_clock.msecsSinceEpoch() : held.last().wallMs;
        bool stopping = false;
        {
            std::lock_guard lock(m_mutex);
            if (code == SQLITE_OK) {
                m_committed += held.size();
                if (m_state == State::Held)
                    m_notices.append(QStringLiteral("history: writing again"));
                m_state = State::Writing;
                // Cleared only once the commit went through, and after its size was counted.
                held.clear();
            } else if (m_state != State::Held) {
                // Only the change to Held is reported, not each failed retry.
                m_state = State::Held;
                m_notices.append(QStringLiteral("history: %1: %2; kept in memory until it can be written")
                        .arg(QString::fromLocal8Bit(m_path), file.db.errorText()));
            }
            m_busy = !held.isEmpty();
            stopping = m_stop;
        }
        m_changed.notify_all();
        // At the end of the run, a disk that cannot take the rest loses it.
        if (stopping)
            break;
        // While steps report more work, each successful commit is followed by one. A step that
        // finds nothing more, or fails, puts the next look an hour after now.
        if (code == SQLITE_OK && (retentionMore || now >= retentionDue)) {
            int retentionCode = SQLITE_OK;
            retentionMore = writer->retentionStep(now, &retentionCode);
            if (!retentionMore)
                retentionDue = now + kRetentionEveryMs;
        }
    }
    {
        // Reached on a stop and after a failed reopening; clearing both lets waitIdle return.
        std::lock_guard lock(m_mutex);
        m_busy = false;
        m_waiting.clear();
    }
    m_changed.notify_all();
}
