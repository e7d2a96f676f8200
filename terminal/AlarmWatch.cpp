/*
 * take() compares each reading with those kept from earlier calls and stores what it raises as the
 * waiting alarm, which bannerText() words and acknowledge() drops. Readings must come in time
 * order, since every call shifts the history by one.
 */
#include "terminal/AlarmWatch.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>

QString alarmUnits(quint16 word)
{
    QStringList units;
    for (int bit = 0; bit < 16; ++bit)
        if (word & (1u << bit))
            units << QString::number(bit + 1);
    return (units.size() == 1 ? QStringLiteral("unit ") : QStringLiteral("units "))
        + units.join(QStringLiteral(", "));
}

std::optional<AlarmWatch::Alarm> AlarmWatch::take(const ControllerWords &words, qint64 wallMs)
{
    quint16 before = 0;
    for (const quint16 word : m_standing)
        before |= word;
    const bool newEvent = m_last && words.eventId != m_last->eventId;
    m_last = words;
    // `before` is gathered ahead of this shift; otherwise the new word would mask its own bits.
    std::copy_backward(m_standing.begin(), m_standing.end() - 1, m_standing.end());
    m_standing.front() = words.systemAlarm;
    std::optional<Alarm> raised;
    // After readings 1 and 0, a word of 5 gains 4: "System Alarm 5: unit 3". An event arriving
    // with it is passed over for good, as m_last already holds it.
    if (const quint16 gained = words.systemAlarm & ~before) {
        raised = Alarm{wallMs,
            QStringLiteral("System Alarm %1: %2").arg(words.systemAlarm).arg(alarmUnits(gained))};
    } else if (newEvent && words.eventType == kAlarmEventType) {
        raised = Alarm{wallMs,
            QStringLiteral("event %1 on unit %2, type %3")
                .arg(words.eventId)
                .arg(words.controller)
                .arg(words.eventType)};
    }
    if (raised) {
        // Replaces an alarm still waiting; only the count remembers the older one.
        m_waiting = raised;
        ++m_count;
    }
    return raised;
}

void AlarmWatch::acknowledge()
{
    m_waiting.reset();
    m_count = 0;
}

QString AlarmWatch::bannerText(const QString &acknowledgeKey) const
{
    if (!m_waiting)
        return {};
    QString first = QStringLiteral("ALARM ")
        + QDateTime::fromMSecsSinceEpoch(m_waiting->wallMs).toString(QStringLiteral("HH:mm:ss"));
    if (m_count > 1)
        first += QStringLiteral(" (+%1 more)").arg(m_count - 1);
    return first + QLatin1Char('\n') + m_waiting->text + QLatin1Char('\n') + acknowledgeKey
        + QStringLiteral(": acknowledge");
}
