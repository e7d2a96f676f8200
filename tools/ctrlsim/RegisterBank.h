#pragma once

#include <array>
#include <cstdint>

namespace ctrlsim {

// The controller's two register spaces, input (function 4) and holding (functions 3 and 6),
// each numbered 1 to kRegisterCount; register n is Modbus address n - 1.
enum class Space { Input, Holding };

inline constexpr int kRegisterCount = 600;

class RegisterBank
{
public:
    // Every register starts at its frozen value (staticValue).
    RegisterBank();

    std::uint16_t value(Space space, int number) const { return slot(space, number); }
    void set(Space space, int number, std::uint16_t value) { slot(space, number) = value; }
    void fill(Space space, int first, int count, std::uint16_t value);

    // The frozen values: input register n holds n, holding register n holds 32768 + n. Every
    // value differs from its neighbours and from the other space, and the holding values lie
    // above 32767, so a value shown at the wrong place or read as signed stands out.
    static constexpr std::uint16_t staticValue(Space space, int number)
    {
        return static_cast<std::uint16_t>(space == Space::Input ? number : 0x8000 + number);
    }

private:
    using Registers = std::array<std::uint16_t, kRegisterCount>;

    std::uint16_t &slot(Space space, int number)
    {
        return (space == Space::Input ? m_input : m_holding).at(number - 1);
    }
    const std::uint16_t &slot(Space space, int number) const
    {
        return (space == Space::Input ? m_input : m_holding).at(number - 1);
    }

    Registers m_input{};
    Registers m_holding{};
};

} // namespace ctrlsim
