#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ctrlsim {

// Modbus ASCII framing as the controller speaks it: ':' + hex of the bytes + LRC + CR LF.
// Upper-case hex on the wire; either case is accepted from the master.
inline constexpr char kHexDigits[] = "0123456789ABCDEF";
inline constexpr std::size_t kMaxFrameLength = 513; // colon to LF, the Modbus ASCII limit

std::uint8_t lrc(std::span<const std::uint8_t> bytes);

// ':' + the bytes in hex + their LRC + CR LF.
std::string encodeFrame(std::span<const std::uint8_t> bytes);

enum class FrameStatus { Ok, Malformed, BadLrc };

struct DecodedFrame
{
    FrameStatus status = FrameStatus::Malformed;
    std::vector<std::uint8_t> bytes; // slave, function, data; the LRC is checked and dropped
};

// Takes a whole frame, colon to LF, as FrameSync delivers it.
DecodedFrame decodeFrame(std::string_view frame);

// Cuts frames out of the byte stream: from a ':' to the next CR LF. Bytes outside a frame are
// line noise and dropped; a ':' inside a frame starts it again, because a master that gave up
// on a frame begins the next one with a colon.
class FrameSync
{
public:
    // Returns true when `byte` completed a frame, which is then in frame().
    bool feed(char byte);
    const std::string &frame() const { return m_frame; }

private:
    enum class State { Idle, InFrame, AfterCr };
    State m_state = State::Idle;
    std::string m_frame;
};

} // namespace ctrlsim
