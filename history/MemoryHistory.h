#pragma once

#include "history/HistoryTypes.h"

#include <QHash>
#include <QList>

// A history held in memory: what is added to it is what it hands back. The view's tests and its
// benchmark fill one by hand or from the generator; nothing of it outlives the object.
class MemoryHistory : public HistorySource
{
public:
    // Points of one series come oldest first.
    void addPoint(const SeriesKey &key, const TrendPoint &point);
    // Events come oldest first; each gets the next id.
    void addEvent(HistoryEvent event);

    QList<TrendPoint> trend(const SeriesKey &key, qint64 fromMs, qint64 toMs) const override;
    QList<HistoryEvent> events(qint64 beforeId, int limit) const override;

private:
    QHash<quint32, QList<TrendPoint>> m_trends; // by seriesIndex()
    QList<HistoryEvent> m_events; // oldest first, ids 1, 2, ...
};

// A year of made-up history of a running installation: the room and each unit at one row a
// minute over the last 31 days and one row an hour before that, back to `days` days before
// `nowMs`, and an event every few hours, now and then an alarm. The same `nowMs` and `seed` give
// the same history.
class GeneratedHistory : public HistorySource
{
public:
    GeneratedHistory(qint64 nowMs, int days, quint32 seed = 1);

    QList<TrendPoint> trend(const SeriesKey &key, qint64 fromMs, qint64 toMs) const override;
    QList<HistoryEvent> events(qint64 beforeId, int limit) const override;

    qint64 nowMs() const { return m_nowMs; }
    qint64 firstMs() const { return m_firstMs; }
    int eventCount() const { return m_eventCount; }

    static constexpr qint64 kMinuteMs = 60'000;
    static constexpr qint64 kHourMs = 3'600'000;
    static constexpr int kMinuteRowDays = 31;

private:
    TrendPoint point(const SeriesKey &key, qint64 startMs, qint64 spanMs) const;
    HistoryEvent event(qint64 id) const;

    qint64 m_nowMs;
    qint64 m_firstMs;
    qint64 m_minuteRowsFromMs; // minute rows from here on, hour rows before
    quint32 m_seed;
    int m_eventCount;
};

// Copies what `source` holds of `keys` over [fromMs, toMs), and its events, into `target`.
void copyHistory(const HistorySource &source, const QList<SeriesKey> &keys, qint64 fromMs,
    qint64 toMs, MemoryHistory &target);
