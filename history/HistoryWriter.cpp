/*
 * Stores batches in the SQLite file and thins out what has aged. A commit is one transaction:
 * events are checked against the last controller event and words known, and minute rows are merged
 * with rows already stored. That last state is read from the file at construction, moves with each
 * event written and is put back when the transaction fails. Retention folds old minute rows into
 * hour rows, then deletes hours and events past the days kept. The prepared statements are reused,
 * so each is reset before it is bound again.
 */
#include "history/HistoryWriter.h"

#include <sqlite3.h>

namespace {

constexpr qint64 kDayMs = 86'400'000;

// Commits what went right, or rolls back on the first failure.
int finish(const SqliteDb &db, int code)
{
    // COMMIT can itself fail and leave the transaction open. The autocommit test skips ROLLBACK
    // when none is open, because BEGIN failed or SQLite has already rolled back.
    if (code == SQLITE_OK)
        code = db.exec("COMMIT");
    if (code != SQLITE_OK && !sqlite3_get_autocommit(db.get()))
        db.exec("ROLLBACK");
    return code;
}

// A step reports success as SQLITE_DONE or SQLITE_ROW; the callers chain on SQLITE_OK.
int done(int code)
{
    return code == SQLITE_DONE || code == SQLITE_ROW ? SQLITE_OK : code;
}

std::optional<quint16> word(const SqliteStatement &statement, int column)
{
    if (statement.columnIsNull(column))
        return std::nullopt;
    const qint64 value = statement.columnInt(column);
    // Out of range counts as no value, since the cast would wrap: 65 536 would read as 0.
    if (value < 0 || value > 0xFFFF)
        return std::nullopt;
    return quint16(value);
}

} // namespace

// The days are widened before the product: 400 days are 34 560 000 000 ms, more than 32 bits hold.
HistoryWriter::HistoryWriter(const SqliteDb &db, int days)
    : m_db(db)
    , m_retentionMs(qint64(days) * kDayMs)
    , m_insertEvent(db,
          "INSERT INTO events(wall_ms, kind, alarm, event_id, controller_id, event_type,"
          " clock_minute, clock_hour, clock_date, old_word, new_word, text)"
          " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)")
    , m_selectMinute(db, "SELECT data FROM minutes WHERE start = ?1")
    , m_writeMinute(db, "INSERT OR REPLACE INTO minutes(start, data) VALUES(?1, ?2)")
    , m_selectHour(db, "SELECT data FROM hours WHERE start = ?1")
    , m_writeHour(db, "INSERT OR REPLACE INTO hours(start, data) VALUES(?1, ?2)")
    , m_oldMinutes(db, "SELECT start, data FROM minutes WHERE start < ?1 ORDER BY start LIMIT ?2")
    , m_deleteMinutes(db, "DELETE FROM minutes WHERE start <= ?1")
    , m_deleteHours(db,
          "DELETE FROM hours WHERE start IN (SELECT start FROM hours WHERE start < ?1 LIMIT ?2)")
    , m_deleteEvents(db,
          "DELETE FROM events WHERE id IN (SELECT id FROM events WHERE wall_ms < ?1 LIMIT ?2)")
{
    m_ready = m_insertEvent.isValid() && m_selectMinute.isValid() && m_writeMinute.isValid()
        && m_selectHour.isValid() && m_writeHour.isValid() && m_oldMinutes.isValid()
        && m_deleteMinutes.isValid() && m_deleteHours.isValid() && m_deleteEvents.isValid();
    if (m_ready)
        readLastState();
}

void HistoryWriter::readLastState()
{
    // The newest row is found by id, not by wall time, which can run backwards when the clock is
    // set back.
    SqliteStatement event(m_db,
        "SELECT event_id, controller_id, event_type FROM events WHERE kind = ?1"
        " ORDER BY id DESC LIMIT 1");
    event.bind(1, qint64(EventKind::ControllerEvent));
    if (event.isValid() && event.step() == SQLITE_ROW)
        m_lastEvent = LastEvent{event.columnInt(0), event.columnInt(1), event.columnInt(2)};
    SqliteStatement words(m_db,
        "SELECT new_word FROM events WHERE kind = ?1 ORDER BY id DESC LIMIT 1");
    for (auto [kind, last] : {std::pair{EventKind::SystemAlarm, &m_lastAlarm},
             std::pair{EventKind::SystemStatus, &m_lastStatus}}) {
        // One statement serves both kinds; SQLite refuses a new binding on a stepped statement
        // until it is reset.
        words.reset();
        words.bind(1, qint64(kind));
        if (words.isValid() && words.step() == SQLITE_ROW)
            *last = word(words, 0);
    }
}

int HistoryWriter::commit(const QList<HistoryBatch> &batches)
{
    // The state the events move is taken back with the transaction when it fails.
    const auto lastEvent = m_lastEvent;
    const auto lastAlarm = m_lastAlarm;
    const auto lastStatus = m_lastStatus;
    // IMMEDIATE takes the write lock at once, so a locked file fails here. After a failure the
    // loops still run but write nothing, and the first error code is kept.
    int code = m_db.exec("BEGIN IMMEDIATE");
    for (const HistoryBatch &batch : batches) {
        for (const RecordedEvent &event : batch.events) {
            if (code == SQLITE_OK)
                code = writeEvent(event);
        }
        for (const SpanRow &minute : batch.minutes) {
            if (code == SQLITE_OK)
                code = mergeSpan(m_selectMinute, m_writeMinute, minute);
        }
    }
    code = finish(m_db, code);
    if (code != SQLITE_OK) {
        // Without this, a retried baseline event would match the state left by its first try and
        // be skipped, though its row was rolled back.
        m_lastEvent = lastEvent;
        m_lastAlarm = lastAlarm;
        m_lastStatus = lastStatus;
    }
    return code;
}

int HistoryWriter::commitHours(const QList<SpanRow> &hours)
{
    int code = m_db.exec("BEGIN IMMEDIATE");
    for (const SpanRow &hour : hours) {
        if (code == SQLITE_OK)
            code = mergeSpan(m_selectHour, m_writeHour, hour);
    }
    return finish(m_db, code);
}

// The first readings after a start repeat what the file already holds, unless the controller
// moved on while the terminal was away; a word's change then starts from the word kept.
int HistoryWriter::writeEvent(RecordedEvent event)
{
    switch (event.kind) {
    case EventKind::ControllerEvent: {
        const LastEvent now{event.eventId, event.controllerId, event.eventType};
        // Only a baseline can be skipped; a change seen while running is written even if it equals
        // the state kept.
        if (event.baseline && m_lastEvent == now)
            return SQLITE_OK;
        m_lastEvent = now;
        break;
    }
    case EventKind::SystemAlarm:
    case EventKind::SystemStatus: {
        std::optional<quint16> &last
            = event.kind == EventKind::SystemAlarm ? m_lastAlarm : m_lastStatus;
        if (event.baseline) {
            if (last == event.newWord)
                return SQLITE_OK;
            // If the file's last word is 3 and the first reading after a start is 5, the row says
            // 3 to 5; a first reading of 3 writes nothing.
            event.oldWord = last;
        }
        last = event.newWord;
        break;
    }
    default:
        break;
    }
    SqliteStatement &s = m_insertEvent;
    s.reset();
    s.bind(1, event.wallMs);
    s.bind(2, qint64(event.kind));
    s.bind(3, qint64(event.isAlarm()));
    if (event.kind == EventKind::ControllerEvent) {
        s.bind(4, qint64(event.eventId));
        s.bind(5, qint64(event.controllerId));
        s.bind(6, qint64(event.eventType));
        s.bind(7, qint64(event.clockMinute));
        s.bind(8, qint64(event.clockHour));
        s.bind(9, qint64(event.clockDate));
    }
    if (event.kind == EventKind::SystemAlarm || event.kind == EventKind::SystemStatus) {
        if (event.oldWord)
            s.bind(10, qint64(*event.oldWord));
        s.bind(11, qint64(event.newWord));
    }
    // The text is made after the switch above, so that it is built from the old word filled in
    // there.
    s.bindText(12, cleanEventText(eventText(event)));
    return done(s.step());
}

// A span already in the file (a clock set back, a restart within the minute, the hour a
// retention step fills) takes the new values in.
int HistoryWriter::mergeSpan(SqliteStatement &select, SqliteStatement &write, const SpanRow &row)
{
    // Starts from the new values and merges the stored ones into them. A stored row that does not
    // decode is replaced by the new values alone. The caller must have a transaction open, so that
    // the read and the write belong together.
    SpanRow merged = row;
    select.reset();
    select.bind(1, row.start);
    const int found = select.step();
    if (found == SQLITE_ROW) {
        if (const std::optional<SpanRow> old = decodeSpan(row.start, select.columnBlob(0))) {
            for (int i = 0; i < kSeriesCount; ++i)
                merged.series[i].merge(old->series[i]);
        }
    } else if (found != SQLITE_DONE) {
        // Any other code is an error; returning it makes the caller roll back instead of
        // overwriting a row that could not be read.
        return found;
    }
    select.reset();
    write.reset();
    write.bind(1, row.start);
    write.bind(2, encodeSpan(merged));
    return done(write.step());
}

bool HistoryWriter::retentionStep(qint64 nowMs, int *code)
{
    // Rounding down to the hour keeps the boundary off the middle of an hour: at 14:25 it is
    // counted back from 14:00.
    const qint64 minuteCutoff = spanStart(nowMs, kHourMs) - qint64(kMinuteDays) * kDayMs;
    const qint64 cutoff = nowMs - m_retentionMs;
    *code = m_db.exec("BEGIN IMMEDIATE");
    // Minute rows older than their days become hour rows.
    QList<SpanRow> hours;
    qint64 lastMinute = 0;
    m_oldMinutes.reset();
    m_oldMinutes.bind(1, minuteCutoff);
    m_oldMinutes.bind(2, kRetentionBatch);
    int rows = 0;
    int stepped = SQLITE_OK;
    while (*code == SQLITE_OK && (stepped = m_oldMinutes.step()) == SQLITE_ROW) {
        ++rows;
        // Noted before the decoding, so a row that does not decode is still covered by the delete
        // below and cannot hold up later steps.
        lastMinute = m_oldMinutes.columnInt(0);
        const std::optional<SpanRow> minute = decodeSpan(lastMinute, m_oldMinutes.columnBlob(1));
        if (!minute)
            continue;
        const qint64 hour = spanStart(minute->start, kHourMs);
        // Rows come ordered by start, so comparing with the last hour is enough: 10:58, 10:59 and
        // 11:00 give two hour rows.
        if (hours.isEmpty() || hours.last().start != hour) {
            SpanRow row;
            row.start = hour;
            hours.append(row);
        }
        for (int i = 0; i < kSeriesCount; ++i)
            hours.last().series[i].merge(minute->series[i]);
    }
    // Ends the read before the same table is deleted from.
    m_oldMinutes.reset();
    if (*code == SQLITE_OK && stepped != SQLITE_DONE && stepped != SQLITE_ROW)
        *code = stepped;
    for (const SpanRow &hour : hours) {
        // The batch limit can cut an hour in two; merging adds the second part in the next step.
        // commitHours would not do here, as it begins a transaction of its own.
        if (*code == SQLITE_OK)
            *code = mergeSpan(m_selectHour, m_writeHour, hour);
    }
    if (*code == SQLITE_OK && rows > 0) {
        m_deleteMinutes.reset();
        // The rows read were the oldest, so everything up to lastMinute is what was just folded
        // in. Sharing the transaction keeps values from being lost or counted twice.
        m_deleteMinutes.bind(1, lastMinute);
        *code = done(m_deleteMinutes.step());
    }
    // Then what is past the days kept, hour rows and events alike.
    int removed = 0;
    for (SqliteStatement *remove : {&m_deleteHours, &m_deleteEvents}) {
        if (*code != SQLITE_OK)
            break;
        remove->reset();
        remove->bind(1, cutoff);
        remove->bind(2, kRetentionBatch);
        *code = done(remove->step());
        // sqlite3_changes covers only the latest delete, so it is added up after each one.
        removed += sqlite3_changes(m_db.get());
    }
    *code = finish(m_db, *code);
    // A full batch of minutes may have left more behind, and so may any deletion; at worst one
    // further step finds nothing to do.
    return *code == SQLITE_OK && (rows == kRetentionBatch || removed > 0);
}
