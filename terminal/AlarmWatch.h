#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>

// The controller's words that tell of an alarm, as the last decoded reply brought them.
struct ControllerWords
{
    quint16 eventId = 0;
    quint16 controller = 0;
    quint16 eventType = 0;
    quint16 systemAlarm = 0;
};

// Tells a new alarm from the decoded words and keeps it until the operator acknowledges it: the
// System Alarm word gaining a bit (each bit a unit), or a new event (its number changed) of the
// alarm type. The controller's last event when the terminal first hears it may be long past, so
// it is no news; a System Alarm word that is not 0 at the first look is. An alarm that stands on
// the controller comes back after each cycle's alarm reset, and a reading may fall between the
// reset and its return: a bit set in either of the two readings before is no news either, so a
// standing alarm, once acknowledged, stays so. Pure: told the time.
class AlarmWatch
{
public:
    static constexpr quint16 kAlarmEventType = 1; // "1 -> alarm"
    // Readings of the word before this one whose bits are still standing.
    static constexpr int kStandingReadings = 2;

    struct Alarm
    {
        qint64 wallMs = 0;
        QString text; // what raised it, one line
    };

    // The words of a decoded reply at `wallMs`; the new alarm they raise, if any.
    std::optional<Alarm> take(const ControllerWords &words, qint64 wallMs);
    // The newest alarm not yet acknowledged, and how many wait in all.
    const std::optional<Alarm> &waiting() const { return m_waiting; }
    int waitingCount() const { return m_count; }
    void acknowledge();
    // What the banner says: the newest waiting alarm's local time and cause, how many more
    // wait, and the key that acknowledges them; empty while none waits.
    QString bannerText(const QString &acknowledgeKey) const;

private:
    std::optional<ControllerWords> m_last;
    std::array<quint16, kStandingReadings> m_standing{}; // the words read before, newest first
    std::optional<Alarm> m_waiting;
    int m_count = 0;
};

// The units whose bits are set in a System Alarm word: "unit 3", "units 1, 16".
QString alarmUnits(quint16 word);
