#pragma once

#include "history/HistoryBatch.h"
#include "history/HistoryDb.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Reads a history file for the view and the export, on the caller's thread, with a connection
// of its own: the store's writes never wait for it, nor it for them beyond a short while. The
// file is opened on the first read and each time after one that failed. Rows that do not hold
// what the store writes are left out.
class HistoryReader : public HistorySource
{
public:
    explicit HistoryReader(QByteArray path);

    QList<TrendPoint> trend(const SeriesKey &key, qint64 fromMs, qint64 toMs) const override;
    QList<HistoryEvent> events(qint64 beforeId, int limit) const override;

    // A stored event, with the columns the export shows.
    struct EventRow
    {
        HistoryEvent event;
        std::optional<quint16> eventId, controllerId, eventType;
        std::optional<quint16> clockMinute, clockHour, clockDate;
        std::optional<quint16> oldWord, newWord;
    };
    // Each event seen in [fromMs, toMs), oldest first; false when the file cannot be read.
    bool forEachEvent(
        qint64 fromMs, qint64 toMs, const std::function<void(const EventRow &)> &take) const;
    // Each span row (minute or hour) that starts in [fromMs, toMs), oldest first.
    bool forEachSpan(qint64 fromMs, qint64 toMs,
        const std::function<void(const SpanRow &, qint64 spanMs)> &take) const;

    // Why the last read found nothing (a file refused or unreadable); empty when all was well.
    QString problem() const { return m_problem; }

private:
    bool open() const;

    QByteArray m_path;
    mutable SqliteDb m_db;
    mutable QString m_problem;
};
