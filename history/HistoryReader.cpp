#include "history/HistoryReader.h"

#include "history/HistoryFile.h"

#include <sqlite3.h>

namespace {

std::optional<quint16> optionalWord(const SqliteStatement &s, int column)
{
    if (s.columnIsNull(column))
        return std::nullopt;
    const qint64 value = s.columnInt(column);
    if (value < 0 || value > 0xFFFF)
        return std::nullopt;
    return quint16(value);
}

bool validKind(qint64 kind)
{
    return kind >= 0 && kind <= qint64(EventKind::Operator);
}

// The event of a row whose first five columns are id, wall_ms, kind, alarm and text; nothing for
// a row the file should not hold (an unknown kind, a time no terminal wrote).
std::optional<HistoryEvent> eventOf(const SqliteStatement &s)
{
    const qint64 kind = s.columnInt(2);
    if (!validKind(kind) || !plausibleTime(s.columnInt(1)))
        return std::nullopt;
    return HistoryEvent{s.columnInt(0), s.columnInt(1), EventKind(kind), s.columnInt(3) != 0,
        cleanEventText(s.columnText(4))};
}

} // namespace

HistoryReader::HistoryReader(QByteArray path)
    : m_path(std::move(path))
{ }

bool HistoryReader::open() const
{
    if (m_db.isOpen())
        return true;
    HistoryOpen file = openHistoryForReading(m_path);
    m_problem = file.problem;
    m_db = std::move(file.db);
    return m_db.isOpen();
}

QList<TrendPoint> HistoryReader::trend(const SeriesKey &key, qint64 fromMs, qint64 toMs) const
{
    QList<TrendPoint> points;
    const int series = seriesIndex(key);
    if (series < 0 || !open())
        return points;
    // Hour rows stand where minute rows have gone: before the oldest minute row.
    SqliteStatement oldest(m_db, "SELECT min(start) FROM minutes");
    qint64 firstMinute = toMs;
    if (oldest.isValid() && oldest.step() == SQLITE_ROW && !oldest.columnIsNull(0))
        firstMinute = std::min(toMs, oldest.columnInt(0));
    const auto collect = [&](const char *sql, qint64 from, qint64 to, qint64 spanMs) {
        SqliteStatement s(m_db, sql);
        if (!s.isValid())
            return false;
        s.bind(1, from);
        s.bind(2, to);
        int code;
        while ((code = s.step()) == SQLITE_ROW) {
            const qint64 start = s.columnInt(0);
            const SeriesAggregate a = decodeSeries(s.columnBlob(1), series);
            if (a.count == 0 || !plausibleTime(start) || start % spanMs != 0)
                continue;
            points.append({start, spanMs, a.min / 10.0, a.mean / 10.0, a.max / 10.0});
        }
        return code == SQLITE_DONE;
    };
    const bool read = collect("SELECT start, data FROM hours WHERE start >= ?1 AND start < ?2"
                              " ORDER BY start",
                          fromMs, firstMinute, kHourMs)
        && collect("SELECT start, data FROM minutes WHERE start >= ?1 AND start < ?2"
                   " ORDER BY start",
            fromMs, toMs, kMinuteMs);
    if (!read)
        m_db.close();
    return points;
}

QList<HistoryEvent> HistoryReader::events(qint64 beforeId, int limit) const
{
    QList<HistoryEvent> events;
    if (limit <= 0 || !open())
        return events;
    SqliteStatement s(m_db,
        "SELECT id, wall_ms, kind, alarm, text FROM events WHERE id < ?1 ORDER BY id DESC LIMIT ?2");
    if (!s.isValid()) {
        m_db.close();
        return events;
    }
    s.bind(1, beforeId > 0 ? beforeId : std::numeric_limits<qint64>::max());
    s.bind(2, limit);
    int code;
    while ((code = s.step()) == SQLITE_ROW) {
        if (const std::optional<HistoryEvent> event = eventOf(s))
            events.append(*event);
    }
    if (code != SQLITE_DONE)
        m_db.close();
    return events;
}

bool HistoryReader::forEachEvent(
    qint64 fromMs, qint64 toMs, const std::function<void(const EventRow &)> &take) const
{
    if (!open())
        return m_problem.isEmpty();
    SqliteStatement s(m_db,
        "SELECT id, wall_ms, kind, alarm, text, event_id, controller_id, event_type,"
        " clock_minute, clock_hour, clock_date, old_word, new_word FROM events"
        " WHERE wall_ms >= ?1 AND wall_ms < ?2 ORDER BY wall_ms, id");
    if (!s.isValid())
        return false;
    s.bind(1, fromMs);
    s.bind(2, toMs);
    int code;
    while ((code = s.step()) == SQLITE_ROW) {
        const std::optional<HistoryEvent> event = eventOf(s);
        if (!event)
            continue;
        EventRow row;
        row.event = *event;
        row.eventId = optionalWord(s, 5);
        row.controllerId = optionalWord(s, 6);
        row.eventType = optionalWord(s, 7);
        row.clockMinute = optionalWord(s, 8);
        row.clockHour = optionalWord(s, 9);
        row.clockDate = optionalWord(s, 10);
        row.oldWord = optionalWord(s, 11);
        row.newWord = optionalWord(s, 12);
        take(row);
    }
    return code == SQLITE_DONE;
}

bool HistoryReader::forEachSpan(qint64 fromMs, qint64 toMs,
    const std::function<void(const SpanRow &, qint64 spanMs)> &take) const
{
    if (!open())
        return m_problem.isEmpty();
    // Both kinds in the order of their start: hour rows are older than minute rows, and a
    // minute row that shares an hour with one comes after it.
    SqliteStatement s(m_db,
        "SELECT start, data, 3600000 AS span FROM hours WHERE start >= ?1 AND start < ?2"
        " UNION ALL SELECT start, data, 60000 FROM minutes WHERE start >= ?1 AND start < ?2"
        " ORDER BY 1, 3 DESC");
    if (!s.isValid())
        return false;
    s.bind(1, fromMs);
    s.bind(2, toMs);
    int code;
    while ((code = s.step()) == SQLITE_ROW) {
        const qint64 spanMs = s.columnInt(2);
        const qint64 start = s.columnInt(0);
        if (start % spanMs != 0)
            continue;
        if (const std::optional<SpanRow> row = decodeSpan(start, s.columnBlob(1)))
            take(*row, spanMs);
    }
    return code == SQLITE_DONE;
}
