/*
 * Turns one request frame into an Exchange, which holds either a reason for silence or a complete
 * reply frame. serve() checks the frame, the addressee, the function and the length in that order,
 * then hands over to read() or write(), which check the ranges and touch the register bank. The
 * Exchange is filled in as the checks proceed, so an ignored request still shows what was known
 * about it.
 */
#include "Slave.h"

#include "AsciiFrame.h"

#include <vector>

namespace ctrlsim {

const char *ignoredName(Ignored reason)
{
    switch (reason) {
    case Ignored::No:
        return "no";
    case Ignored::Malformed:
        return "malformed";
    case Ignored::BadLrc:
        return "lrc";
    case Ignored::OtherSlave:
        return "slave";
    case Ignored::Broadcast:
        return "broadcast";
    }
    return "?";
}

std::string exceptionReply(std::uint8_t slave, std::uint8_t function, std::uint8_t code)
{
    // Function 3 comes back as 0x83, which tells the client that a code follows instead of data.
    const std::uint8_t bytes[] = {slave, static_cast<std::uint8_t>(function | 0x80), code};
    return encodeFrame(bytes);
}

Exchange Slave::serve(std::string_view frame)
{
    Exchange ex;
    const DecodedFrame decoded = decodeFrame(frame);
    if (decoded.status != FrameStatus::Ok) {
        ex.ignored = decoded.status == FrameStatus::BadLrc ? Ignored::BadLrc : Ignored::Malformed;
        return ex;
    }
    const std::vector<std::uint8_t> &bytes = decoded.bytes;
    ex.slave = bytes[0];
    ex.function = bytes[1];
    // A broadcast asks for no reply; this controller does not act on one either.
    if (ex.slave == 0) {
        ex.ignored = Ignored::Broadcast;
        return ex;
    }
    if (ex.slave != m_address) {
        ex.ignored = Ignored::OtherSlave;
        return ex;
    }
    const bool known = ex.function == kReadHoldingRegisters || ex.function == kReadInputRegisters
        || ex.function == kWriteSingleRegister;
    // Decided before the length check, because the length of an unknown function's request is not
    // known here.
    if (!known) {
        ex.exception = kIllegalFunction;
        ex.reply = exceptionReply(ex.slave, ex.function, ex.exception);
        return ex;
    }
    // All three carry exactly a 16-bit address and a 16-bit word.
    if (bytes.size() != 6) {
        ex.ignored = Ignored::Malformed;
        return ex;
    }
    ex.hasFields = true;
    // High byte first: 0x01 and 0xD2 give address 466, which is register 467.
    ex.address = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
    ex.word = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    if (ex.function == kWriteSingleRegister)
        write(ex);
    else
        read(ex, ex.function == kReadInputRegisters ? Space::Input : Space::Holding);
    return ex;
}

void Slave::read(Exchange &ex, Space space)
{
    // The quantity is judged before the address, in the order Modbus prescribes.
    if (ex.word < 1 || ex.word > kMaxReadQuantity)
        ex.exception = kIllegalDataValue;
    else if (ex.address + ex.word > kRegisterCount)
        ex.exception = kIllegalDataAddress;
    // The sum is computed as int and cannot wrap. Address 599 with quantity 1 reaches register 600
    // and is allowed; quantity 2 is refused.
    if (ex.exception != 0) {
        ex.reply = exceptionReply(ex.slave, ex.function, ex.exception);
        return;
    }
    // The byte count fits its single byte because the quantity is at most 125, giving 250.
    std::vector<std::uint8_t> bytes{ex.slave, ex.function, static_cast<std::uint8_t>(2 * ex.word)};
    for (int n = ex.address + 1; n <= ex.address + ex.word; ++n) {
        const std::uint16_t value = m_registers.value(space, n);
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    ex.reply = encodeFrame(bytes);
}

void Slave::write(Exchange &ex)
{
    if (ex.address >= kRegisterCount) {
        ex.exception = kIllegalDataAddress;
        ex.reply = exceptionReply(ex.slave, ex.function, ex.exception);
        return;
    }
    // Stored before the callback runs, so the callback finds the new value in the bank. The reply
    // repeats the address and word of the request.
    m_registers.set(Space::Holding, ex.address + 1, ex.word);
    const std::uint8_t bytes[] = {ex.slave, ex.function, static_cast<std::uint8_t>(ex.address >> 8),
        static_cast<std::uint8_t>(ex.address & 0xFF), static_cast<std::uint8_t>(ex.word >> 8),
        static_cast<std::uint8_t>(ex.word & 0xFF)};
    ex.reply = encodeFrame(bytes);
    if (ex.address == 0 && ex.word == 1 && onAlarmReset)
        onAlarmReset();
}

} // namespace ctrlsim
