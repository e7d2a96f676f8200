#pragma once

#include "RegisterBank.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <random>

namespace ctrlsim {

inline constexpr int kUnits = 16;

// A running installation of 16 air-conditioning units behind the controller: room climate that
// drifts round the setpoints, units that switch their stages by it, events now and then, and
// working hours that grow. It owns the input registers it describes and reads its settings
// (setpoints) back from the holding registers, so a written setting takes effect.
class Plant
{
public:
    Plant(RegisterBank &registers, std::uint32_t seed);

    // One second of the installation's life; `now` is the local time for the clock registers.
    void step(const std::tm &now);
    void alarmReset();
    // A new event of the alarm type on `unit` (1 to 16), which puts the unit into alarm until
    // the alarm reset; `now` is the local time for the clock registers.
    void raiseAlarm(int unit, const std::tm &now);

private:
    struct Unit
    {
        bool installedFreecooling = false;
        bool standby = false;
        double roomTemp = 23.5; // degrees C
        double roomHum = 45.0; // %RH
        double tempBias = 0.0; // the unit's room runs warmer or cooler than its setpoint
        double humBias = 0.0;
        double ramp = 0.0; // cooling ramp, %
        double seltrix1 = 10.0; // evaporating side
        double seltrix2 = 42.0; // condensing side
        double glycolOffset = 0.0;
        double outdoorOffset = 0.0;
        double humCurrent = 0.0; // A
        bool compressor1 = false;
        bool compressor2 = false;
        bool heater1 = false;
        bool heater2 = false;
        bool dehumidifying = false;
        bool humidifying = false;
        bool alarm = false;
        std::array<double, 5>
            hourFraction{}; // heater, humidifier, compressor 1, unit, compressor 2
    };

    double uniform(double low, double high);
    double gauss(double sigma);
    int pick(int low, int high);
    void initSettings();
    void stepUnit(int u, Unit &unit);
    void raiseEvent();
    void addHours(int u, int index, int firstRegister, bool running);
    void store(const std::tm &now);

    RegisterBank &m_registers;
    std::mt19937 m_random;
    std::array<Unit, kUnits> m_units{};
    double m_outdoorBase = 15.0;
    double m_outdoor = 15.0;
    double m_glycol = 12.0;
    int m_secondsToEvent = 0;
    std::uint16_t m_eventId = 0;
    std::uint16_t m_eventController = 0;
    std::uint16_t m_eventType = 0;
};

} // namespace ctrlsim
