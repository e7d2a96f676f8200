#pragma once

// A year (or any number of days) of a terminal's history, written straight into a history file
// by the store's own writer: minute rows of all 50 series for the last 31 days, hour rows
// before that, and a day's share of events (an alarm raised and cleared, a status change, a new
// controller event). For the size and export benchmarks and the view's paint benchmark.

#include "history/HistoryFile.h"
#include "history/HistoryWriter.h"

#include <QRandomGenerator>

#include <cmath>

namespace bench {

// The values a series takes: a day's swing around its level, with a little noise.
inline quint16 generatedValue(int series, qint64 ms, QRandomGenerator &random)
{
    const double level = series == 1 || (series >= 2 + 2 * kUnits) ? 450 : series < 18 ? 180 : 220;
    const double day = std::sin(double(ms % 86'400'000) / 86'400'000 * 2 * M_PI);
    return quint16(level + 25 * day + random.bounded(10) - 5 + series % 7);
}

inline SpanRow generatedSpan(qint64 start, qint64 spanMs, int valuesPerMinute, QRandomGenerator &random)
{
    SpanRow row;
    row.start = start;
    const int values = int(valuesPerMinute * (spanMs / kMinuteMs));
    for (int series = 0; series < kSeriesCount; ++series) {
        SeriesAggregate &a = row.series[series];
        // Each value of the span need not be drawn: min, mean and max of a few, and the count.
        for (int i = 0; i < 4; ++i)
            a.add(generatedValue(series, start + i * spanMs / 4, random));
        a.count = quint32(values);
    }
    return row;
}

inline RecordedEvent generatedEvent(qint64 wallMs, int n)
{
    RecordedEvent event;
    event.wallMs = wallMs;
    switch (n % 4) {
    case 0:
    case 1:
        event.kind = EventKind::SystemAlarm;
        event.oldWord = n % 4 == 0 ? 0 : 0x0004;
        event.newWord = n % 4 == 0 ? 0x0004 : 0;
        break;
    case 2:
        event.kind = EventKind::ControllerEvent;
        event.eventId = quint16(n);
        event.controllerId = quint16(1 + n % 16);
        event.eventType = quint16(n % 5);
        event.clockMinute = quint16(n % 60);
        event.clockHour = quint16(n % 24);
        event.clockDate = quint16(1 + n % 28);
        break;
    default:
        event.kind = EventKind::SystemStatus;
        event.oldWord = 1;
        event.newWord = 3;
        break;
    }
    return event;
}

// `days` days of history that end at `endMs`, at a poll interval that brings `valuesPerMinute`
// values of each series a minute; false, with `error` set, when the file cannot be written.
inline bool generateHistory(const QByteArray &path, qint64 endMs, int days, QString *error,
    int valuesPerMinute = 28, int eventsPerDay = 24)
{
    HistoryOpen file = openHistoryForWriting(path, endMs);
    if (file.outcome != HistoryOpen::Outcome::Opened) {
        *error = file.problem;
        return false;
    }
    HistoryWriter writer(file.db, days);
    QRandomGenerator random(27);
    const qint64 end = spanStart(endMs, kHourMs);
    const qint64 begin = end - qint64(days) * 24 * kHourMs;
    const qint64 minutesFrom = end - qint64(HistoryWriter::kMinuteDays) * 24 * kHourMs;
    int n = 0;
    for (qint64 day = begin; day < end; day += 24 * kHourMs) {
        HistoryBatch batch;
        for (int i = 0; i < eventsPerDay; ++i)
            batch.events.append(generatedEvent(day + i * (24 * kHourMs / eventsPerDay), n++));
        QList<SpanRow> hours;
        for (qint64 hour = day; hour < day + 24 * kHourMs && hour < end; hour += kHourMs) {
            if (hour < minutesFrom) {
                hours.append(generatedSpan(hour, kHourMs, valuesPerMinute, random));
                continue;
            }
            for (qint64 minute = hour; minute < hour + kHourMs; minute += kMinuteMs)
                batch.minutes.append(generatedSpan(minute, kMinuteMs, valuesPerMinute, random));
        }
        if (writer.commit({batch}) != 0 || writer.commitHours(hours) != 0) {
            *error = file.db.errorText();
            return false;
        }
    }
    file.db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return true;
}

} // namespace bench
