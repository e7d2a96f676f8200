#pragma once

#include "history/HistoryDb.h"

#include <QList>

// Writes batches into an open history file and keeps it within its retention: minute rows for
// kMinuteDays, then hour rows, everything gone after the configured days. Used by the store's
// thread, and by the benchmarks' generator directly.
class HistoryWriter
{
public:
    static constexpr int kMinuteDays = 31;
    // Rows a retention step moves or removes in one transaction, so that no step holds the
    // file for long.
    static constexpr int kRetentionBatch = 500;

    HistoryWriter(const SqliteDb &db, int days);

    // The statements could be prepared on this file.
    bool isReady() const { return m_ready; }

    // The batches in one transaction; SQLite's result code (SQLITE_OK when all is in).
    int commit(const QList<HistoryBatch> &batches);
    // Hour rows as they are, for the generator of a year's history.
    int commitHours(const QList<SpanRow> &hours);
    // One step of retention as of `nowMs`: true when more is left to do.
    bool retentionStep(qint64 nowMs, int *code);

private:
    int writeEvent(RecordedEvent event);
    int mergeSpan(SqliteStatement &select, SqliteStatement &write, const SpanRow &row);
    void readLastState();

    const SqliteDb &m_db;
    qint64 m_retentionMs;
    bool m_ready = false;
    SqliteStatement m_insertEvent;
    SqliteStatement m_selectMinute;
    SqliteStatement m_writeMinute;
    SqliteStatement m_selectHour;
    SqliteStatement m_writeHour;
    SqliteStatement m_oldMinutes;
    SqliteStatement m_deleteMinutes;
    SqliteStatement m_deleteHours;
    SqliteStatement m_deleteEvents;

    // What the file last holds of the controller, for the first readings after a start.
    struct LastEvent
    {
        qint64 eventId, controllerId, eventType;
        friend bool operator==(const LastEvent &, const LastEvent &) = default;
    };
    std::optional<LastEvent> m_lastEvent;
    std::optional<quint16> m_lastAlarm;
    std::optional<quint16> m_lastStatus;
};
