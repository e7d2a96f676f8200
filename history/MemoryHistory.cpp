/*
 * Answers trend and event queries without a file: one source keeps what it is given in lists, the
 * other computes each row and event on demand from a seed. Both take a trend range as half-open,
 * by row start, and page events newest first, below a given id. Ids run from 1 without gaps, so a
 * page is found by arithmetic alone. The copy at the end reads a source through these queries and
 * refills the in-memory one in order.
 */
#include "history/MemoryHistory.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The unit takes the low eight bits and the series those above: series value 2 with unit 3 gives 2
// * 256 + 3 = 515. Units 256 apart would share an index.
quint32 seriesIndex(const SeriesKey &key)
{
    return quint32(key.series) << 8 | quint32(key.unit & 0xFF);
}

// A well-mixed 32-bit hash (the finaliser of MurmurHash3), for noise that is the same on every
// call for the same minute.
quint32 mix(quint64 value)
{
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    value *= 0xc4ceb93e185a3fe5ULL;
    value ^= value >> 33;
    return quint32(value);
}

// Noise in [-1, 1].
double noise(quint64 a, quint64 b)
{
    return mix(a * 0x9E3779B97F4A7C15ULL ^ b) / double(0xFFFFFFFFu) * 2.0 - 1.0;
}

constexpr qint64 kEventEveryMs = 3 * GeneratedHistory::kHourMs;

} // namespace

void MemoryHistory::addPoint(const SeriesKey &key, const TrendPoint &point)
{
    // Appended without sorting: trend() does a binary search, which goes wrong on points out of
    // order.
    m_trends[seriesIndex(key)].append(point);
}

void MemoryHistory::addEvent(HistoryEvent event)
{
    // Counted before the append, so id n sits at index n - 1, as events() expects.
    event.id = m_events.size() + 1;
    m_events.append(std::move(event));
}

QList<TrendPoint> MemoryHistory::trend(const SeriesKey &key, qint64 fromMs, qint64 toMs) const
{
    const auto it = m_trends.constFind(seriesIndex(key));
    if (it == m_trends.cend())
        return {};
    const QList<TrendPoint> &points = *it;
    const auto byStart = [](const TrendPoint &p, qint64 ms) { return p.startMs < ms; };
    const auto first = std::lower_bound(points.begin(), points.end(), fromMs, byStart);
    const auto last = std::lower_bound(first, points.end(), toMs, byStart);
    return QList<TrendPoint>(first, last);
}

QList<HistoryEvent> MemoryHistory::events(qint64 beforeId, int limit) const
{
    QList<HistoryEvent> out;
    // One past the index to hand out next: beforeId 4 gives 3, and the loop starts at index 2,
    // which holds id 3.
    qint64 index
        = beforeId <= 0 ? m_events.size() : std::min<qint64>(beforeId - 1, m_events.size());
    while (index > 0 && out.size() < limit)
        out.append(m_events.at(--index));
    return out;
}

// Both starts are rounded down to a whole hour, so hour rows step exactly onto the first minute
// row. Members initialise in declaration order: m_nowMs and m_firstMs must stay ahead of what is
// computed from them.
GeneratedHistory::GeneratedHistory(qint64 nowMs, int days, quint32 seed)
    : m_nowMs(nowMs / kMinuteMs * kMinuteMs)
    , m_firstMs((m_nowMs - days * 24 * kHourMs) / kHourMs * kHourMs)
    , m_minuteRowsFromMs((m_nowMs - kMinuteRowDays * 24 * kHourMs) / kHourMs * kHourMs)
    , m_seed(seed)
    , m_eventCount(int((m_nowMs - m_firstMs) / kEventEveryMs))
{ }

// A room that follows the day (warmest in the afternoon), drifts over the weeks and carries a
// little noise; each unit's room a little off the mean, its supply air a few degrees below.
TrendPoint GeneratedHistory::point(const SeriesKey &key, qint64 startMs, qint64 spanMs) const
{
    const double t = double(startMs);
    const double day = 24.0 * kHourMs;
    // Peaks at 0.4 + 0.25 = 0.65 of the day, 15:36 UTC; humidity subtracts it and so dips then.
    const double daily = std::sin(2 * std::numbers::pi * (std::fmod(t, day) / day - 0.4));
    const double weekly = std::sin(2 * std::numbers::pi * t / (9.3 * day));
    const double unitOffset = key.unit == 0 ? 0.0 : noise(m_seed, quint64(key.unit) * 977);
    const quint64 slot = quint64(startMs / kMinuteMs);
    const double jitter = noise(m_seed ^ seriesIndex(key), slot);
    double mean = 0;
    double spread = 0; // from the mean to the minimum and the maximum
    switch (key.series) {
    case Series::RoomTemperature:
    case Series::UnitRoomTemperature:
        mean = 23.5 + 0.6 * daily + 0.4 * weekly + 0.4 * unitOffset + 0.05 * jitter;
        spread = 0.1;
        break;
    case Series::RoomHumidity:
    case Series::UnitRoomHumidity:
        mean = 45.0 - 3.0 * daily + 2.0 * weekly + 2.0 * unitOffset + 0.3 * jitter;
        spread = 0.6;
        break;
    case Series::UnitSupplyAir:
        mean = 17.0 + 0.8 * daily + 0.5 * weekly + 0.5 * unitOffset + 0.15 * jitter;
        spread = 0.3;
        break;
    }
    // An hour's row spans the hour's swing as well.
    if (spanMs > kMinuteMs)
        spread *= 2.5;
    // Each side is 0.6 to 1 times the spread, so the mean stays between the two: an hour of room
    // temperature has 0.1 * 2.5 = 0.25, and its minimum lies 0.15 to 0.25 below.
    const double lower = spread * (0.6 + 0.4 * std::abs(noise(slot, 17)));
    const double upper = spread * (0.6 + 0.4 * std::abs(noise(slot, 29)));
    return {startMs, spanMs, mean - lower, mean, mean + upper};
}

QList<TrendPoint> GeneratedHistory::trend(const SeriesKey &key, qint64 fromMs, qint64 toMs) const
{
    QList<TrendPoint> out;
    fromMs = std::max(fromMs, m_firstMs);
    toMs = std::min(toMs, m_nowMs);
    // Room series go with unit 0, unit series with the other numbers; the comparison relies on the
    // enum listing the room series first, up to RoomHumidity.
    if (fromMs >= toMs || (key.unit == 0) != (key.series <= Series::RoomHumidity))
        return out;
    // Hour rows up to the minute rows' start, minute rows from there.
    qint64 t = (fromMs + kHourMs - 1) / kHourMs * kHourMs;
    if (fromMs >= m_minuteRowsFromMs)
        t = (fromMs + kMinuteMs - 1) / kMinuteMs * kMinuteMs;
    while (t < toMs) {
        const qint64 span = t < m_minuteRowsFromMs ? kHourMs : kMinuteMs;
        out.append(point(key, t, span));
        t += span;
    }
    return out;
}

HistoryEvent GeneratedHistory::event(qint64 id) const
{
    HistoryEvent e;
    e.id = id;
    // Moves the event back from its 3-hour mark by at most 0.8 of the interval, 2.4 hours, which
    // keeps it 0.6 hours or more after the previous mark: times rise with the ids, and none passes
    // m_nowMs.
    e.wallMs = m_firstMs + id * kEventEveryMs
        - qint64((noise(m_seed, quint64(id)) + 1.0) * 0.4 * double(kEventEveryMs));
    const quint32 roll = mix(quint64(id) ^ m_seed) % 20;
    const int unit = int(mix(quint64(id) * 31 + m_seed) % 16) + 1;
    if (roll == 0) {
        e.kind = EventKind::SystemAlarm;
        e.alarm = true;
        e.text = QStringLiteral("System Alarm 0 -> %1").arg(1u << (unit - 1));
    } else if (roll == 1) {
        e.kind = EventKind::Link;
        e.text = QStringLiteral("replies stopped: no reply for a whole cycle");
    } else if (roll == 2) {
        e.kind = EventKind::Link;
        e.text = QStringLiteral("replies back");
    } else if (roll == 3) {
        e.kind = EventKind::Operator;
        e.text = QStringLiteral("counters reset");
    } else {
        const int type = roll < 6 ? 1 : roll < 12 ? 0 : roll < 16 ? 2 : 3;
        e.kind = EventKind::ControllerEvent;
        e.alarm = type == 1;
        e.text = QStringLiteral("event %1 on unit %2, type %3")
                     .arg(100 + id % 9900)
                     .arg(unit)
                     .arg(type);
    }
    return e;
}

QList<HistoryEvent> GeneratedHistory::events(qint64 beforeId, int limit) const
{
    QList<HistoryEvent> out;
    qint64 id = beforeId <= 0 ? m_eventCount : std::min<qint64>(beforeId - 1, m_eventCount);
    for (; id > 0 && out.size() < limit; --id)
        out.append(event(id));
    return out;
}

void copyHistory(const HistorySource &source, const QList<SeriesKey> &keys, qint64 fromMs,
    qint64 toMs, MemoryHistory &target)
{
    for (const SeriesKey &key : keys)
        for (const TrendPoint &p : source.trend(key, fromMs, toMs))
            target.addPoint(key, p);
    QList<HistoryEvent> all;
    // A page's last event is its oldest, and its id bounds the next page: 2500 events come as
    // 1000, 1000 and 500, then an empty page ends the loop.
    for (qint64 before = 0;;) {
        const QList<HistoryEvent> page = source.events(before, 1000);
        if (page.isEmpty())
            break;
        all.append(page);
        before = page.last().id;
    }
    // Backwards, since addEvent() wants the oldest first; the target numbers the events anew.
    for (auto it = all.crbegin(); it != all.crend(); ++it)
        target.addEvent(*it);
}
