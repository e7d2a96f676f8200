#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace ctrlsim {

// Ways a reply can go wrong on the line, for tests and training.
enum class FaultKind { Delay, Split, Silent, Double, Join, Noise, BadLrc, Exception };

enum class NoiseSide { Before, After, Both };

struct Fault
{
    FaultKind kind = FaultKind::Silent;
    int value = 0; // pause (ms), noise length, exception code
    int at = -1; // split: characters before the pause; -1 for the middle
    NoiseSide side = NoiseSide::Before;
    int every = 0; // every Nth selected reply; 0 for each one
    double probability = 1.0;
    int function = 0; // only replies to this function; 0 for all
    long seen = 0; // replies this fault has been offered, for `every`
};

// Parses KIND[:VALUE][,KEY=VALUE]...; on failure returns nothing and sets `error`.
std::optional<Fault> parseFault(std::string_view text, std::string &error);

// Part of a transmission: a pause, then bytes.
struct Piece
{
    int pauseMs = 0;
    std::string bytes;
};

// What goes on the line for one reply.
struct Transmission
{
    std::string reply; // the reply frame as it was shaped; empty when silent
    std::vector<Piece> pieces;
    std::vector<std::string> applied; // the kinds that struck, in a fixed order
};

// Decides, reply by reply, which faults strike and shapes the bytes accordingly.
class FaultPlan
{
public:
    FaultPlan(std::vector<Fault> faults, std::uint32_t seed)
        : m_faults(std::move(faults))
        , m_random(seed)
    { }

    // `reply` is the reply frame to the request (empty: nothing to send).
    Transmission shape(std::uint8_t slave, std::uint8_t function, std::string reply);

private:
    bool strikes(Fault &fault, std::uint8_t function);
    std::string noise(int count);

    std::vector<Fault> m_faults;
    std::mt19937 m_random;
    std::string m_held; // a reply kept back to go out joined with the next one
};

} // namespace ctrlsim
