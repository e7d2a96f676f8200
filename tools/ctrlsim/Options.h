#pragma once

#include "Alarms.h"
#include "Faults.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ctrlsim {

struct Options
{
    std::string device; // empty: a pseudo-terminal of our own
    std::string link;
    int address = 1;
    std::optional<std::uint32_t> seed;
    bool frozen = false;
    bool pace = true;
    bool log = false;
    bool help = false;
    std::vector<Fault> faults;
    std::vector<ScheduledAlarm> alarms;
    // --set: registers given a value of their own at the start.
    struct RegisterValue
    {
        Space space = Space::Input;
        int number = 1;
        std::uint16_t value = 0;
    };
    std::vector<RegisterValue> values;
};

// False with `error` set on a bad command line.
bool parseOptions(int argc, char **argv, Options &options, std::string &error);

extern const char kHelpText[];

} // namespace ctrlsim
