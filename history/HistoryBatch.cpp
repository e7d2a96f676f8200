/*
 * Condenses series readings into count, min, max and mean, and words recorded events as English
 * text. Readings enter an aggregate one at a time through add, and whole aggregates are combined
 * through merge, so the readings themselves need not be kept. For events, eventText picks the
 * wording by kind and leaves the details to the helpers in the unnamed namespace, which format hex
 * words, name types and append the detail. seriesName supplies the fixed names under which the CSV
 * export lists the series.
 */
#include "history/HistoryBatch.h"

#include "platform/HexDigits.h"

#include <algorithm>

void SeriesAggregate::add(quint16 value)
{
    if (count == 0) {
        // The first value sets both bounds; compared with the default min of 0 instead, min would
        // stay 0.
        min = max = value;
        mean = value;
        count = 1;
        return;
    }
    min = std::min(min, value);
    max = std::max(max, value);
    ++count;
    // Running mean, which relies on count being raised already: 200 then 210 gives 200 + 10 / 2 =
    // 205.
    mean += (value - mean) / count;
}

void SeriesAggregate::merge(const SeriesAggregate &other)
{
    if (other.count == 0)
        return;
    // An empty side must stay out of the comparisons below, as its min of 0 would win.
    if (count == 0) {
        *this = other;
        return;
    }
    min = std::min(min, other.min);
    max = std::max(max, other.max);
    const double total = double(count) + double(other.count);
    // Weighted by the counts: mean 200 over 3 values and 220 over 1 give 820 / 4 = 205. This needs
    // the old count, so count is replaced only afterwards.
    mean = (mean * count + other.mean * other.count) / total;
    // A span of an hour at the shortest interval is far from the limit; a sum past it saturates.
    count = total > double(UINT32_MAX) ? UINT32_MAX : quint32(total);
}

bool RecordedEvent::isAlarm() const
{
    switch (kind) {
    case EventKind::ControllerEvent:
        return eventType == kAlarmEventType;
    case EventKind::SystemAlarm:
        // A change back to 0 is no alarm.
        return newWord != 0;
    default:
        return false;
    }
}

namespace {

QString word(quint16 value)
{
    QString text(4, u'0');
    // Highest nibble first: shifts of 12, 8, 4 and 0 split 0x1A2B into 1, 10, 2 and 11.
    for (int i = 0; i < 4; ++i)
        text[i] = QLatin1Char(kUpperHexDigits[(value >> (12 - 4 * i)) & 0xF]);
    return text;
}

QString eventTypeName(quint16 type)
{
    switch (type) {
    case 0:
        return QStringLiteral("message");
    case 1:
        return QStringLiteral("alarm");
    case 2:
        return QStringLiteral("warning");
    case 3:
    case 4:
        return QStringLiteral("reset");
    default:
        return QStringLiteral("type %1").arg(type);
    }
}

QString wordChange(const char *name, const RecordedEvent &event)
{
    if (!event.oldWord)
        return QStringLiteral("%1 %2").arg(QLatin1StringView(name), word(event.newWord));
    return QStringLiteral("%1 %2 -> %3")
        .arg(QLatin1StringView(name), word(*event.oldWord), word(event.newWord));
}

QString withDetail(const char *what, const QString &detail)
{
    // Both strings go into one arg call, so a detail that itself contains %1 is not substituted
    // again.
    return detail.isEmpty() ? QString::fromLatin1(what)
                            : QStringLiteral("%1: %2").arg(QLatin1StringView(what), detail);
}

QString linkText(LinkEvent which, const QString &detail)
{
    switch (which) {
    case LinkEvent::PortOpened:
        return withDetail("port opened", detail);
    case LinkEvent::OpenFailed:
        return withDetail("port open failed", detail);
    case LinkEvent::DeviceLost:
        return withDetail("device lost", detail);
    case LinkEvent::DeviceBack:
        return withDetail("device back", detail);
    case LinkEvent::RepliesStopped:
        return withDetail("replies stopped: none decoded for a whole poll cycle", detail);
    case LinkEvent::RepliesBack:
        return withDetail("replies back", detail);
    }
    // Reached when the byte that eventText casts matches no enumerator; the detail is still shown.
    return withDetail("link", detail);
}

QString operatorText(OperatorEvent which, const QString &detail)
{
    switch (which) {
    case OperatorEvent::PortChanged:
        return withDetail("port changed", detail);
    case OperatorEvent::AddressChanged:
        return withDetail("address changed", detail);
    case OperatorEvent::PollingPaused:
        return withDetail("polling paused", detail);
    case OperatorEvent::PollingResumed:
        return withDetail("polling resumed", detail);
    case OperatorEvent::CountersReset:
        return withDetail("counters reset", detail);
    }
    return withDetail("operator", detail);
}

} // namespace

QString eventText(const RecordedEvent &event)
{
    switch (event.kind) {
    case EventKind::ControllerEvent:
        // Hour and minute are padded to two digits, so 7 and 5 read 07:05.
        return QStringLiteral("event %1 from controller %2: %3 (controller clock %4:%5, date %6)")
            .arg(event.eventId)
            .arg(event.controllerId)
            .arg(eventTypeName(event.eventType))
            .arg(event.clockHour, 2, 10, QLatin1Char('0'))
            .arg(event.clockMinute, 2, 10, QLatin1Char('0'))
            .arg(event.clockDate);
    case EventKind::SystemAlarm:
        return wordChange("System Alarm", event);
    case EventKind::SystemStatus:
        return wordChange("System Status", event);
    case EventKind::Link:
        return linkText(LinkEvent(event.which), event.detail);
    case EventKind::Operator:
        return operatorText(OperatorEvent(event.which), event.detail);
    }
    return {};
}

const char *seriesName(Series series)
{
    switch (series) {
    case Series::RoomTemperature:
        return "room_temperature";
    case Series::RoomHumidity:
        return "room_humidity";
    case Series::UnitSupplyAir:
        return "supply_air_temperature";
    case Series::UnitRoomTemperature:
        return "unit_room_temperature";
    case Series::UnitRoomHumidity:
        return "unit_room_humidity";
    }
    return "";
}
