#pragma once

#include "RegisterBank.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace ctrlsim {

// An alarm the simulator raises on one unit at a chosen time (--alarm), for trying the
// terminal's alarm banner and history: a new event of the alarm type (1) on that unit, and the
// unit's bit in the System Alarm word, until the terminal's alarm reset.
struct ScheduledAlarm
{
    int unit = 1; // 1 to 16
    // Either seconds after the start, or a local time of day (the next one to come).
    std::optional<int> afterSeconds;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Parses UNIT@HH:MM[:SS] or UNIT@+SECONDS; on failure returns nothing and sets `error`.
std::optional<ScheduledAlarm> parseAlarm(std::string_view text, std::string &error);

// Seconds from `now` (local) until the alarm is due: the time of day today if it is still to
// come (or is now), tomorrow otherwise.
long secondsUntil(const ScheduledAlarm &alarm, const std::tm &now, long sinceStart);

inline constexpr std::uint16_t kAlarmEventType = 1; // as the terminal reads it: 1 -> alarm

// With --static: the alarm written straight into the frozen registers (event number one up,
// controller, type, the unit's System Alarm bit and its status's alarm bit), and the alarm reset
// that gives back the words it changed, so that no other frozen value moves.
class FrozenAlarms
{
public:
    void raise(RegisterBank &registers, int unit);
    void reset(RegisterBank &registers);

private:
    bool m_raised = false;
    std::uint16_t m_alarmWordBefore = 0;
    std::uint16_t m_units = 0; // bit u - 1 for unit u
    std::uint16_t m_statusBefore[16] = {};
};

} // namespace ctrlsim
