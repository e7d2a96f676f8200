#pragma once

#include "RegisterBank.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ctrlsim {

inline constexpr std::uint8_t kReadHoldingRegisters = 3;
inline constexpr std::uint8_t kReadInputRegisters = 4;
inline constexpr std::uint8_t kWriteSingleRegister = 6;
inline constexpr int kMaxReadQuantity = 125;

inline constexpr std::uint8_t kIllegalFunction = 1;
inline constexpr std::uint8_t kIllegalDataAddress = 2;
inline constexpr std::uint8_t kIllegalDataValue = 3;

// Why a frame got no answer.
enum class Ignored { No, Malformed, BadLrc, OtherSlave, Broadcast };

const char *ignoredName(Ignored reason);

// One request as the slave saw it, and what it answers.
struct Exchange
{
    Ignored ignored = Ignored::No;
    std::uint8_t slave = 0;
    std::uint8_t function = 0;
    bool hasFields = false; // address and word are known (functions 3, 4 and 6)
    std::uint16_t address = 0; // Modbus address, register number - 1
    std::uint16_t word = 0; // quantity read, or value written
    std::uint8_t exception = 0; // 0 when the reply carries data
    std::string reply; // the whole reply frame, empty when ignored
};

// The exception reply: function code with its high bit set, and the code.
std::string exceptionReply(std::uint8_t slave, std::uint8_t function, std::uint8_t code);

// The Modbus side of the controller: answers functions 3, 4 and 6 for its own address from the
// register bank.
class Slave
{
public:
    Slave(RegisterBank &registers, std::uint8_t address)
        : m_registers(registers)
        , m_address(address)
    { }

    // Called after the alarm-reset write (holding register 1 := 1) has been stored.
    std::function<void()> onAlarmReset;

    // Takes a frame from ':' to CR LF.
    Exchange serve(std::string_view frame);

private:
    void read(Exchange &ex, Space space);
    void write(Exchange &ex);

    RegisterBank &m_registers;
    std::uint8_t m_address;
};

} // namespace ctrlsim
