#pragma once

#include "history/HistorySeries.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

// What the recorder hands the store: the events and the minutes one poll cycle closed.

// The decoded values of one series over a minute or an hour, as raw register values (tenths).
struct SeriesAggregate
{
    quint32 count = 0; // 0: no value in that span
    quint16 min = 0;
    quint16 max = 0;
    double mean = 0;

    void add(quint16 value);
    void merge(const SeriesAggregate &other);
    friend bool operator==(const SeriesAggregate &, const SeriesAggregate &) = default;
};

// One span (a minute, or an hour) of every series.
struct SpanRow
{
    qint64 start = 0; // ms since the epoch, a whole minute or hour
    std::array<SeriesAggregate, kSeriesCount> series{};
};

constexpr qint64 kMinuteMs = 60'000;
constexpr qint64 kHourMs = 3'600'000;

// The start of the span of `length` that holds `ms`, also before the epoch.
constexpr qint64 spanStart(qint64 ms, qint64 length)
{
    const qint64 q = ms / length;
    return (ms % length < 0 ? q - 1 : q) * length;
}

enum class LinkEvent : quint8 {
    PortOpened,
    OpenFailed,
    DeviceLost,
    DeviceBack,
    RepliesStopped,
    RepliesBack,
};

enum class OperatorEvent : quint8 {
    PortChanged,
    AddressChanged,
    PollingPaused,
    PollingResumed,
    CountersReset,
};

// An event as recorded, before the store gives it its text and its row.
struct RecordedEvent
{
    qint64 wallMs = 0;
    EventKind kind = EventKind::Link;
    // The first reading of the controller's last event or of a word since start: the store
    // keeps it only when it differs from the last one it holds.
    bool baseline = false;
    // ControllerEvent: the event's numbers and the controller's clock.
    quint16 eventId = 0;
    quint16 controllerId = 0;
    quint16 eventType = 0;
    quint16 clockMinute = 0;
    quint16 clockHour = 0;
    quint16 clockDate = 0;
    // SystemAlarm, SystemStatus: the words before (when known) and after.
    std::optional<quint16> oldWord;
    quint16 newWord = 0;
    // Link and Operator events: which, and what it concerns (a port, an address, a reason).
    quint8 which = 0;
    QString detail;

    bool isAlarm() const;
};

// The controller event type that marks an alarm (0 message, 1 alarm, 2 warning, 3 and 4 reset).
constexpr quint16 kAlarmEventType = 1;

struct HistoryBatch
{
    QList<RecordedEvent> events;
    QList<SpanRow> minutes;
    qint64 wallMs = 0; // when it was taken

    bool isEmpty() const { return events.isEmpty() && minutes.isEmpty(); }
};

// The one line an event shows in the list and the export.
QString eventText(const RecordedEvent &event);
