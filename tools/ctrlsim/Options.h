#pragma once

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
};

// False with `error` set on a bad command line.
bool parseOptions(int argc, char **argv, Options &options, std::string &error);

extern const char kHelpText[];

} // namespace ctrlsim
