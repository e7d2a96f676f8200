#pragma once

#include "link/StepMap.h"

#include <array>

// Which of the window's controls shows each read-out of the register map, and the order in
// which a tick empties what its step serves before the request goes out.

struct ReadOutControl
{
    ReadOut readOut;
    const char *name; // objectName of its control
};

// In the order of the controls' numbers, which is the order a tick empties them: the
// temperature pane before the humidity pane, StaticText1 to StaticText8 whatever register each
// shows (StaticText3 shows the event type, register 6).
inline constexpr std::array<ReadOutControl, kReadOuts.size()> kReadOutControls{{
    {ReadOut::RoomTemperature, "RzStatusPane1"},
    {ReadOut::RoomHumidity, "RzStatusPane2"},
    {ReadOut::EventNumber, "StaticText1"},
    {ReadOut::ControllerNumber, "StaticText2"},
    {ReadOut::EventType, "StaticText3"},
    {ReadOut::Minute, "StaticText4"},
    {ReadOut::Hour, "StaticText5"},
    {ReadOut::Date, "StaticText6"},
    {ReadOut::SystemAlarm, "StaticText7"},
    {ReadOut::SystemStatus, "StaticText8"},
}};

namespace readoutcontrols_detail {

constexpr bool eachReadOutOnce()
{
    for (const ReadOutRegister &entry : kReadOuts) {
        int found = 0;
        for (const ReadOutControl &control : kReadOutControls)
            found += control.readOut == entry.readOut ? 1 : 0;
        if (found != 1)
            return false;
    }
    return true;
}

static_assert(eachReadOutOnce());

} // namespace readoutcontrols_detail

// Hands empty(target) everything a tick empties before it sends `step`'s request, in order:
// the step's read-outs in the order of their controls, then its cells as the step map shows
// them.
template <typename Empty> void forEachEmptied(const StepEntry &step, Empty &&empty)
{
    const int number = stepNumber(step);
    for (const ReadOutControl &control : kReadOutControls) {
        if (readOutEntry(control.readOut).pollStep == number)
            empty(Target(control.readOut));
    }
    for (const Placement &placement : step.placements()) {
        if (std::holds_alternative<GridCell>(placement.target))
            empty(placement.target);
    }
}
