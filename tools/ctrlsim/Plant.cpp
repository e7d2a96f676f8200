/*
 * Simulates the 16 units one second at a time and publishes the result as input registers. A step
 * moves the outdoor and glycol temperatures, then the units, then the event countdown, and ends in
 * store, which rewrites the input registers from the members. Setpoints and working hours are read
 * back from the holding registers, so a written value feeds into the next step. The random draws
 * come from one generator in a fixed order, so adding or moving a draw changes what a given seed
 * produces.
 */
#include "Plant.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ctrlsim {

namespace {

// Input registers: the first register of each block of 16 (one per unit) or the single register.
namespace in {
// For the blocks, the constant is unit 1's register and the code adds a unit index counted from 0:
// kUnitStatus + 2 is 139, the status of unit 3.
constexpr int kEventId = 1;
constexpr int kControllerId = 2;
constexpr int kMinute = 3;
constexpr int kHour = 4;
constexpr int kDay = 5;
constexpr int kEventType = 6;
constexpr int kSystemAlarm = 7;
constexpr int kSystemStatus = 8;
constexpr int kCoolingRamp = 9;
constexpr int kDehumidification = 25;
constexpr int kHeater2 = 41;
constexpr int kHeater1 = 57;
constexpr int kCompressor1 = 73;
constexpr int kFan = 89;
constexpr int kRoomHumidity = 105;
constexpr int kRoomTemperature = 121;
constexpr int kUnitStatus = 137;
constexpr int kHumidifierCurrent = 153;
constexpr int kSeltrixValue2 = 169;
constexpr int kSeltrixValue1 = 185;
constexpr int kSupplyAir = 201;
constexpr int kUnitHumidity = 217;
constexpr int kUnitTemperature = 233;
constexpr int kActualSetpoint = 249;
constexpr int kCompressor2 = 265;
constexpr int kSharedGlycol = 281;
constexpr int kGlycol = 297;
constexpr int kSharedOutdoor = 313;
constexpr int kOutdoor = 329;
constexpr int kFreecooling = 345;
constexpr int kRadcoolerRamp = 361;
} // namespace in

// Holding registers.
namespace hold {
constexpr int kHeaterHours = 35;
constexpr int kHumidifierHours = 51;
constexpr int kCompressor1Hours = 67;
constexpr int kUnitHours = 83;
constexpr int kSupplyAirSetpoint = 435;
constexpr int kHumiditySetpoint = 451;
constexpr int kTemperatureSetpoint = 467;
constexpr int kCompressor2Hours = 499;
} // namespace hold

constexpr int kMaxHours = 32000;
// Working hours run as a time-lapse, one hour per minute of running, so that they visibly grow.
constexpr double kHoursPerSecond = 1.0 / 60.0;
constexpr std::uint16_t kStatusRunning = 1;
constexpr std::uint16_t kStatusAlarm = 2;
constexpr int kAlarmEventType = 3; // event types 3 and 4 put their unit into alarm
// An alarm raised on demand (--alarm) is of the type the terminal's legend calls alarm.
constexpr std::uint16_t kAlarmOnDemandType = 1;
// Five minutes of simulated time. seltrix1 and seltrix2 close 2 % of their gap per step, which
// leaves about 0.2 % of it after 300 steps.
constexpr int kWarmUpSteps = 300;

// A setting as installers leave it: one value on most units, now and then another one.
struct Setting
{
    int first;
    int common;
    int otherLow;
    int otherHigh;
};

// clang-format off
constexpr Setting kSettings[] = {
    {99,  0,   0,   2},   // sleep mode reset: 0 no, 1 yes, 2 auto
    {243, 3,   0,   5},   // low pressure delay, min
    {259, 30,  0,   40},  // low humidity warning: 0 no, %RH
    {275, 70,  60,  80},  // high humidity warning
    {291, 15,  0,   18},  // low temperature warning: 0 no, degrees C
    {307, 30,  26,  32},  // high temperature warning
    {339, 8,   4,   15},  // humidity integral factor: 4 no, min
    {355, 10,  4,   15},  // temperature integral factor
    {371, 10,  5,   20},  // humidity proportional band, %RH
    {387, 20,  10,  100}, // temperature proportional band, 1/10 K
    {419, 80,  29,  100}, // fan speed: 29 no, %
    {435, 16,  14,  18},  // supply air setpoint, degrees C
    {451, 45,  40,  55},  // room humidity setpoint: 19 no, %RH
    {467, 235, 220, 245}, // room temperature setpoint 1, 1/10 degrees C
    {483, 4,   4,   40},  // room temperature setpoint 2: 4 no, 1/10 degrees C
};
// clang-format on

std::uint16_t tenths(double value)
{
    // Rounds to the nearest tenth: 23.46 becomes 235. The register is unsigned, so a temperature
    // below zero is stored as 0 instead of wrapping to a value near 65535.
    return static_cast<std::uint16_t>(std::clamp(std::lround(value * 10.0), 0L, 65535L));
}

std::uint16_t whole(double value)
{
    return static_cast<std::uint16_t>(std::clamp(std::lround(value), 0L, 65535L));
}

// Switches on above `on` and off below `off`: a stage does not chatter round one threshold.
bool hysteresis(bool state, double value, double on, double off)
{
    // Needs off below on. With 25 and 15, a value of 20 keeps the present state, exactly 25 does
    // not switch on and exactly 15 switches off.
    return state ? value > off : value > on;
}

} // namespace

Plant::Plant(RegisterBank &registers, std::uint32_t seed)
    : m_registers(registers)
    , m_random(seed)
{
    // The bank starts with its frozen values, so both spaces are cleared first; registers that
    // nothing here writes then read 0. The settings have to be in place before the warm-up, whose
    // steps read the setpoints.
    m_registers.fill(Space::Input, 1, kRegisterCount, 0);
    m_registers.fill(Space::Holding, 1, kRegisterCount, 0);
    initSettings();

    m_outdoorBase = uniform(12.0, 18.0);
    m_outdoor = m_outdoorBase;
    const int standbyUnit = pick(0, kUnits - 1);
    for (int u = 0; u < kUnits; ++u) {
        Unit &unit = m_units[u];
        unit.standby = u == standbyUnit;
        unit.installedFreecooling = uniform(0.0, 1.0) < 0.7;
        unit.tempBias = uniform(-0.4, 0.4);
        unit.humBias = uniform(-3.0, 3.0);
        unit.roomTemp = 23.5 + unit.tempBias + gauss(0.1);
        unit.roomHum = 45.0 + unit.humBias + gauss(0.5);
        unit.ramp = unit.standby ? 0.0 : uniform(30.0, 60.0);
        unit.seltrix1 = unit.roomTemp - 1.0;
        unit.seltrix2 = m_outdoor + 2.0;
        unit.glycolOffset = uniform(-0.8, 0.8);
        unit.outdoorOffset = uniform(-0.5, 0.5);
        unit.hourFraction.fill(0.0);

        // The other counters are shares of the unit's total: 10000 hours give compressor 1 between
        // 5000 and 8000. The largest total, 24000, leaves room to grow below kMaxHours.
        const double life = unit.standby ? uniform(2000, 6000) : uniform(6000, 24000);
        m_registers.set(Space::Holding, hold::kUnitHours + u, whole(life));
        m_registers.set(
            Space::Holding, hold::kCompressor1Hours + u, whole(life * uniform(0.5, 0.8)));
        m_registers.set(
            Space::Holding, hold::kCompressor2Hours + u, whole(life * uniform(0.1, 0.4)));
        m_registers.set(Space::Holding, hold::kHeaterHours + u, whole(life * uniform(0.02, 0.1)));
        m_registers.set(
            Space::Holding, hold::kHumidifierHours + u, whole(life * uniform(0.05, 0.25)));
    }

    m_eventId = static_cast<std::uint16_t>(pick(100, 900));
    m_eventController = static_cast<std::uint16_t>(pick(1, kUnits));
    m_eventType = static_cast<std::uint16_t>(pick(0, 2));
    // The first event is at most 300 steps away and the warm-up runs 300, so at least one event
    // has happened by the end of construction and a unit may already be in alarm.
    m_secondsToEvent = pick(60, 300);

    const std::time_t t = std::time(nullptr);
    std::tm now{};
    localtime_r(&t, &now);
    // The installation has been running for a while when the first request comes: stages
    // switched by their demand, sensor readings settled.
    for (int i = 0; i < kWarmUpSteps; ++i)
        step(now);
    store(now);
}

double Plant::uniform(double low, double high)
{
    return std::uniform_real_distribution<double>(low, high)(m_random);
}

double Plant::gauss(double sigma)
{
    return std::normal_distribution<double>(0.0, sigma)(m_random);
}

int Plant::pick(int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(m_random);
}

void Plant::initSettings()
{
    for (const Setting &s : kSettings) {
        for (int u = 0; u < kUnits; ++u) {
            // About one value in ten is drawn from the other range, ends included, and it may
            // still equal the common one.
            const int value = uniform(0.0, 1.0) < 0.1 ? pick(s.otherLow, s.otherHigh) : s.common;
            m_registers.set(Space::Holding, s.first + u, static_cast<std::uint16_t>(value));
        }
    }
}

void Plant::step(const std::tm &now)
{
    // The sine below is 0 at 9:00, 1 at 15:00 and -1 at 3:00, so a base of 15 degrees swings
    // between 9 and 21.
    const double hour = now.tm_hour + now.tm_min / 60.0;
    // Warmest in the afternoon, coolest before dawn.
    const double daily
        = m_outdoorBase + 6.0 * std::sin(2.0 * std::numbers::pi * (hour - 9.0) / 24.0);
    m_outdoor += 0.01 * (daily - m_outdoor) + gauss(0.01);
    // With 15 degrees outdoors the glycol heads for 15.5; the floor of 6 takes over once it is
    // colder than -4.
    m_glycol += 0.005 * (std::max(6.0, 8.0 + 0.5 * m_outdoor) - m_glycol) + gauss(0.01);

    for (int u = 0; u < kUnits; ++u)
        stepUnit(u, m_units[u]);

    // Comes before store, so a new event and the alarm bits it causes appear in the registers
    // together.
    if (--m_secondsToEvent <= 0) {
        raiseEvent();
        m_secondsToEvent = pick(60, 300);
    }
    store(now);
}

void Plant::stepUnit(int u, Unit &unit)
{
    // Limits what an odd written setpoint does to the simulation: 0 counts as 5.0 degrees and
    // 65535 as 40.0. store publishes the setpoint without this clamp.
    const double setTemp = std::clamp(
        m_registers.value(Space::Holding, hold::kTemperatureSetpoint + u) / 10.0, 5.0, 40.0);
    const int setHumRaw = m_registers.value(Space::Holding, hold::kHumiditySetpoint + u);
    // A setpoint outside 20 to 80 switches humidity control off, and the room then drifts round 45
    // %RH.
    const bool humidityControl = setHumRaw >= 20 && setHumRaw <= 80;
    const double setHum = humidityControl ? setHumRaw : 45.0;

    // The room drifts slowly round the setpoint, a few tenths either way.
    unit.roomTemp += 0.002 * (setTemp + unit.tempBias - unit.roomTemp) + gauss(0.01);
    unit.roomHum += 0.002 * (setHum + unit.humBias - unit.roomHum) + gauss(0.05);
    // The two flags are still those of the previous step. The pull above is 0.002 per %RH of gap,
    // so this constant 0.002 shifts the level at which the room settles by 1 %RH. Heaters and
    // compressors have no such effect on roomTemp.
    if (unit.dehumidifying)
        unit.roomHum -= 0.002;
    if (unit.humidifying)
        unit.roomHum += 0.002;
    unit.roomHum = std::clamp(unit.roomHum, 5.0, 95.0);

    const bool running = !unit.standby;
    // At the setpoint the demand is 50 and half a degree above it 80; the limits are reached about
    // 0.83 degrees either side. The ramp closes 5 % of the gap per step.
    const double demand
        = running ? std::clamp(50.0 + 60.0 * (unit.roomTemp - setTemp), 0.0, 100.0) : 0.0;
    unit.ramp += 0.05 * (demand - unit.ramp);
    unit.compressor1 = running && hysteresis(unit.compressor1, unit.ramp, 25.0, 15.0);
    unit.compressor2 = running && hysteresis(unit.compressor2, unit.ramp, 75.0, 60.0);
    unit.heater1 = running && hysteresis(unit.heater1, setTemp - unit.roomTemp, 0.6, 0.2);
    unit.heater2 = running && hysteresis(unit.heater2, setTemp - unit.roomTemp, 1.2, 0.6);
    // Staying on takes a gap of more than 1 %RH on the stage's own side of the setpoint, so
    // dehumidifying and humidifying cannot both be on after a step.
    unit.dehumidifying = running && humidityControl
        && hysteresis(unit.dehumidifying, unit.roomHum - setHum, 3.0, 1.0);
    unit.humidifying = running && humidityControl
        && hysteresis(unit.humidifying, setHum - unit.roomHum, 3.0, 1.0);

    if (unit.humidifying)
        unit.humCurrent += 0.1 * (5.5 - unit.humCurrent) + gauss(0.02);
    else
        unit.humCurrent *= 0.7;
    unit.humCurrent = std::max(0.0, unit.humCurrent);

    const double evaporating = unit.compressor1 ? 7.0 + 0.04 * unit.ramp : unit.roomTemp - 1.0;
    const double condensing
        = unit.compressor1 ? 38.0 + 0.4 * m_outdoor + 0.05 * unit.ramp : m_outdoor + 2.0;
    unit.seltrix1 += 0.02 * (evaporating - unit.seltrix1) + gauss(0.02);
    unit.seltrix2 += 0.02 * (condensing - unit.seltrix2) + gauss(0.02);

    // The second argument is the slot in hourFraction and must stay paired with its register
    // block, or two counters would share one fraction.
    addHours(u, 0, hold::kHeaterHours, unit.heater1 || unit.heater2);
    addHours(u, 1, hold::kHumidifierHours, unit.humidifying);
    addHours(u, 2, hold::kCompressor1Hours, unit.compressor1);
    addHours(u, 3, hold::kUnitHours, running);
    addHours(u, 4, hold::kCompressor2Hours, unit.compressor2);
}

void Plant::addHours(int u, int index, int firstRegister, bool running)
{
    if (!running)
        return;
    double &fraction = m_units[u].hourFraction[index];
    fraction += kHoursPerSecond;
    if (fraction < 1.0)
        return;
    fraction -= 1.0;
    // Counts on from the register rather than from a private total, so a written value is carried
    // forward. At 32000 or more the register is left as it is.
    const int hours = m_registers.value(Space::Holding, firstRegister + u);
    if (hours < kMaxHours)
        m_registers.set(Space::Holding, firstRegister + u, static_cast<std::uint16_t>(hours + 1));
}

void Plant::raiseEvent()
{
    // Runs up to 9999 and then starts again at 1, leaving out 0: 9999 % 9999 + 1 is 1.
    m_eventId = static_cast<std::uint16_t>(m_eventId % 9999 + 1);
    m_eventController = static_cast<std::uint16_t>(pick(1, kUnits));
    m_eventType = static_cast<std::uint16_t>(pick(0, 4));
    if (m_eventType >= kAlarmEventType)
        m_units[m_eventController - 1].alarm = true;
}

void Plant::raiseAlarm(int unit, const std::tm &now)
{
    m_eventId = static_cast<std::uint16_t>(m_eventId % 9999 + 1);
    m_eventController = static_cast<std::uint16_t>(unit);
    m_eventType = kAlarmOnDemandType;
    // The type set above lies below kAlarmEventType, so the flag is set directly. The index is
    // unchecked, so unit must be 1 to 16.
    m_units[unit - 1].alarm = true;
    store(now);
}

void Plant::alarmReset()
{
    // Clears the flags but keeps the last event's number, unit and type. Calling store at once
    // makes the reset visible without waiting for the next step.
    for (Unit &unit : m_units)
        unit.alarm = false;
    const std::time_t t = std::time(nullptr);
    std::tm now{};
    localtime_r(&t, &now);
    store(now);
}

void Plant::store(const std::tm &now)
{
    auto setIn
        = [this](int number, std::uint16_t value) { m_registers.set(Space::Input, number, value); };

    setIn(in::kEventId, m_eventId);
    setIn(in::kControllerId, m_eventController);
    setIn(in::kMinute, static_cast<std::uint16_t>(now.tm_min));
    setIn(in::kHour, static_cast<std::uint16_t>(now.tm_hour));
    setIn(in::kDay, static_cast<std::uint16_t>(now.tm_mday));
    setIn(in::kEventType, m_eventType);

    std::uint16_t alarmWord = 0;
    std::uint16_t statusWord = 0;
    double tempSum = 0.0;
    double humSum = 0.0;
    for (int u = 0; u < kUnits; ++u) {
        const Unit &unit = m_units[u];
        const bool running = !unit.standby;
        // Bit u belongs to unit u + 1: unit 3 in alarm adds 4 to the word.
        if (unit.alarm)
            alarmWord |= static_cast<std::uint16_t>(1u << u);
        if (running)
            statusWord |= static_cast<std::uint16_t>(1u << u);
        tempSum += unit.roomTemp;
        humSum += unit.roomHum;

        const double setTemp
            = m_registers.value(Space::Holding, hold::kTemperatureSetpoint + u) / 10.0;
        const double setSupply = m_registers.value(Space::Holding, hold::kSupplyAirSetpoint + u);
        // At 23.5 degrees and a ramp of 50 the supply air is 17.5; at full ramp 13.5 is lifted to
        // a setpoint of 16. That setpoint is held in whole degrees, so it is not divided by 10.
        const double supply
            = running ? std::max(setSupply, unit.roomTemp - 2.0 - 0.08 * unit.ramp) : unit.roomTemp;
        const double outdoor = m_outdoor + unit.outdoorOffset;

        std::uint16_t freecooling = 3; // no freecooling mode on this unit
        // With the room at 23.5 degrees, less than 13.5 outdoors gives 2 and less than 16.5 gives
        // 1. The colder limit has to be tested first, or 2 could not be reached.
        if (unit.installedFreecooling) {
            if (!running)
                freecooling = 0;
            else if (outdoor < unit.roomTemp - 10.0)
                freecooling = 2;
            else if (outdoor < unit.roomTemp - 7.0)
                freecooling = 1;
            else
                freecooling = 0;
        }
        const double radcooler = running
            ? std::clamp(20.0 + 3.0 * (outdoor - 10.0) + 0.3 * unit.ramp, 0.0, 100.0)
            : 0.0;

        setIn(in::kCoolingRamp + u, whole(unit.ramp));
        setIn(in::kDehumidification + u, unit.dehumidifying);
        setIn(in::kHeater2 + u, unit.heater2);
        setIn(in::kHeater1 + u, unit.heater1);
        setIn(in::kCompressor1 + u, unit.compressor1);
        setIn(in::kFan + u, running);
        setIn(in::kUnitStatus + u,
            static_cast<std::uint16_t>(
                (running ? kStatusRunning : 0) | (unit.alarm ? kStatusAlarm : 0)));
        setIn(in::kHumidifierCurrent + u, whole(unit.humCurrent * 100.0));
        setIn(in::kSeltrixValue2 + u, tenths(unit.seltrix2));
        setIn(in::kSeltrixValue1 + u, tenths(unit.seltrix1));
        setIn(in::kSupplyAir + u, tenths(supply));
        setIn(in::kUnitHumidity + u, tenths(unit.roomHum));
        setIn(in::kUnitTemperature + u, tenths(unit.roomTemp));
        setIn(in::kActualSetpoint + u, tenths(setTemp));
        setIn(in::kCompressor2 + u, unit.compressor2);
        setIn(in::kGlycol + u, tenths(m_glycol + unit.glycolOffset));
        setIn(in::kOutdoor + u, tenths(outdoor));
        setIn(in::kFreecooling + u, freecooling);
        setIn(in::kRadcoolerRamp + u, whole(radcooler));
    }
    // Written after the loop, when the words and sums are complete. The standby unit counts in the
    // means too, so the divisor is kUnits.
    setIn(in::kSystemAlarm, alarmWord);
    setIn(in::kSystemStatus, statusWord);
    setIn(in::kRoomHumidity, tenths(humSum / kUnits));
    setIn(in::kRoomTemperature, tenths(tempSum / kUnits));
    setIn(in::kSharedGlycol, tenths(m_glycol));
    setIn(in::kSharedOutdoor, tenths(m_outdoor));
}

} // namespace ctrlsim
