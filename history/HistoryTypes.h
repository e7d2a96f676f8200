#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// What the history keeps and hands back to the view and the CSV export: the trends of the room
// and of each unit, and the events of the controller, the link and the operator.

// A trend series: the room's read-outs, or a row of one unit's parameters.
enum class Series : quint8 {
    RoomTemperature,
    RoomHumidity,
    UnitSupplyAir,
    UnitRoomTemperature,
    UnitRoomHumidity,
};

struct SeriesKey
{
    Series series = Series::RoomTemperature;
    int unit = 0; // 0 for the room's read-outs, 1 to 16 for a unit's rows
    friend bool operator==(const SeriesKey &, const SeriesKey &) = default;
};

// The decoded values of one minute (or, past the minute rows' retention, one hour) of a series,
// in the unit the screen shows (°C, %RH).
struct TrendPoint
{
    qint64 startMs = 0; // start of the minute or hour, ms since the epoch (UTC)
    qint64 spanMs = 0;  // 60 000 or 3 600 000
    double min = 0;
    double mean = 0;
    double max = 0;
};

enum class EventKind : quint8 {
    ControllerEvent, // a change of the controller's last event
    SystemAlarm,     // a change of the System Alarm word
    SystemStatus,    // a change of the System Status word
    Link,            // port opened, open failed, device lost and back, replies stopped and back
    Operator,        // port or address changed, polling paused or resumed, counters reset
};

struct HistoryEvent
{
    qint64 id = 0;     // the store's row id: newer events have larger ids
    qint64 wallMs = 0; // wall time the event was seen, ms since the epoch (UTC)
    EventKind kind = EventKind::Link;
    bool alarm = false; // System Alarm not 0, or a controller event of the alarm type
    QString text;       // one line, as the list shows it (untranslated source text)
};

// The history as the view reads it. Implemented by the store's reader; the view's tests hand
// one in memory.
class HistorySource
{
public:
    virtual ~HistorySource() = default;
    // The points of `key` that start in [fromMs, toMs), oldest first.
    virtual QList<TrendPoint> trend(const SeriesKey &key, qint64 fromMs, qint64 toMs) const = 0;
    // Up to `limit` events older than the event `beforeId` (all when beforeId is 0), newest
    // first.
    virtual QList<HistoryEvent> events(qint64 beforeId, int limit) const = 0;
};
