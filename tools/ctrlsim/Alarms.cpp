/*
 * Turns an alarm's command-line text into a schedule, works out how long until it is due, and
 * writes an alarm into a register bank or takes it back. Parsing and timing keep no state. Raising
 * and resetting share saved register words: the first raise after a reset stores the System Alarm
 * word, each unit's first raise stores its status, and reset writes these back.
 */
#include "Alarms.h"

#include <charconv>

namespace ctrlsim {

namespace {

constexpr int kUnitCount = 16;
// Input registers the alarm touches.
constexpr int kEventId = 1;
constexpr int kControllerId = 2;
constexpr int kEventType = 6;
constexpr int kSystemAlarm = 7;
constexpr int kUnitStatus = 137;
constexpr std::uint16_t kStatusAlarm = 2;

// The end pointer check rejects trailing characters such as "5x"; `out` is left untouched on
// failure.
bool number(std::string_view text, int low, int high, int &out)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < low
        || value > high)
        return false;
    out = value;
    return true;
}

} // namespace

std::optional<ScheduledAlarm> parseAlarm(std::string_view text, std::string &error)
{
    // Set up front so that each early return carries it; the two success paths clear it.
    error = "--alarm takes UNIT@HH:MM[:SS] or UNIT@+SECONDS, UNIT 1 to 16";
    const std::size_t at = text.find('@');
    if (at == std::string_view::npos)
        return std::nullopt;
    ScheduledAlarm alarm;
    if (!number(text.substr(0, at), 1, kUnitCount, alarm.unit))
        return std::nullopt;
    std::string_view when = text.substr(at + 1);
    if (when.starts_with('+')) {
        // The plus is stripped first because from_chars does not accept one.
        int seconds = 0;
        if (!number(when.substr(1), 0, 7 * 24 * 3600, seconds))
            return std::nullopt;
        alarm.afterSeconds = seconds;
        error.clear();
        return alarm;
    }
    const std::size_t c1 = when.find(':');
    if (c1 == std::string_view::npos || !number(when.substr(0, c1), 0, 23, alarm.hour))
        return std::nullopt;
    std::string_view rest = when.substr(c1 + 1);
    const std::size_t c2 = rest.find(':');
    // Without a second colon c2 is npos, so substr takes the whole rest. The size check makes
    // "7:5" fail while "7:05" passes.
    if (!number(rest.substr(0, c2), 0, 59, alarm.minute) || rest.substr(0, c2).size() != 2)
        return std::nullopt;
    if (c2 != std::string_view::npos
        && (!number(rest.substr(c2 + 1), 0, 59, alarm.second) || rest.substr(c2 + 1).size() != 2))
        return std::nullopt;
    error.clear();
    return alarm;
}

long secondsUntil(const ScheduledAlarm &alarm, const std::tm &now, long sinceStart)
{
    // Goes negative once the offset has passed.
    if (alarm.afterSeconds)
        return *alarm.afterSeconds - sinceStart;
    const long due = alarm.hour * 3600L + alarm.minute * 60L + alarm.second;
    const long current = now.tm_hour * 3600L + now.tm_min * 60L + now.tm_sec;
    // At 23:50 an alarm for 00:10 gives 600 - 85800 + 86400 = 1200 seconds.
    return due >= current ? due - current : due - current + 24 * 3600L;
}

void FrozenAlarms::raise(RegisterBank &registers, int unit)
{
    // A later raise must not save a word that already holds alarm bits.
    if (!m_raised)
        m_alarmWordBefore = registers.value(Space::Input, kSystemAlarm);
    m_raised = true;
    // `unit` must be 1 to 16: unit 3 gives bit 0x0004 and status register 139.
    const auto bit = static_cast<std::uint16_t>(1u << (unit - 1));
    const int status = kUnitStatus + unit - 1;
    if (!(m_units & bit))
        m_statusBefore[unit - 1] = registers.value(Space::Input, status);
    m_units |= bit;
    // Wraps within 1 to 9999: 9999 is followed by 1.
    registers.set(Space::Input, kEventId,
        static_cast<std::uint16_t>(registers.value(Space::Input, kEventId) % 9999 + 1));
    registers.set(Space::Input, kControllerId, static_cast<std::uint16_t>(unit));
    registers.set(Space::Input, kEventType, kAlarmEventType);
    registers.set(Space::Input, kSystemAlarm,
        static_cast<std::uint16_t>(registers.value(Space::Input, kSystemAlarm) | bit));
    registers.set(Space::Input, status,
        static_cast<std::uint16_t>(registers.value(Space::Input, status) | kStatusAlarm));
}

void FrozenAlarms::reset(RegisterBank &registers)
{
    if (!m_raised)
        return;
    registers.set(Space::Input, kSystemAlarm, m_alarmWordBefore);
    for (int u = 1; u <= kUnitCount; ++u)
        if (m_units & (1u << (u - 1)))
            registers.set(Space::Input, kUnitStatus + u - 1, m_statusBefore[u - 1]);
    // Forgetting the units makes the next raise save fresh words.
    m_units = 0;
    m_raised = false;
}

} // namespace ctrlsim
