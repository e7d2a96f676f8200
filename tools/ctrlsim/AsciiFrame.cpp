/*
 * Turns bytes into Modbus ASCII frames and back, and cuts such frames out of a serial byte stream.
 * FrameSync::feed gathers one frame a character at a time, decodeFrame checks it and strips the
 * checksum, and encodeFrame builds a frame of the same form. Both directions take the checksum
 * from lrc.
 */
#include "AsciiFrame.h"

namespace ctrlsim {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void appendHex(std::string &out, std::uint8_t byte)
{
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

} // namespace

// Two's complement of the byte sum modulo 256, so the bytes and their LRC add up to zero: 01 04 00
// 68 00 11 sum to 7E and give 82.
std::uint8_t lrc(std::span<const std::uint8_t> bytes)
{
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes)
        sum = static_cast<std::uint8_t>(sum + b);
    return static_cast<std::uint8_t>(-sum);
}

std::string encodeFrame(std::span<const std::uint8_t> bytes)
{
    std::string out;
    out.reserve(5 + 2 * bytes.size());
    out += ':';
    for (std::uint8_t b : bytes)
        appendHex(out, b);
    appendHex(out, lrc(bytes));
    out += "\r\n";
    return out;
}

DecodedFrame decodeFrame(std::string_view frame)
{
    DecodedFrame result;
    if (frame.size() < 3 || frame.front() != ':' || !frame.ends_with("\r\n"))
        return result;
    // Drops the colon and CR LF, three characters in all; the size check above keeps the
    // subtraction from wrapping.
    const std::string_view hex = frame.substr(1, frame.size() - 3);
    // Slave, function and LRC at least.
    if (hex.size() < 6 || hex.size() % 2 != 0)
        return result;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexValue(hex[i]);
        const int low = hexValue(hex[i + 1]);
        if (high < 0 || low < 0)
            return result;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    const std::uint8_t received = bytes.back();
    bytes.pop_back();
    if (lrc(bytes) != received) {
        result.status = FrameStatus::BadLrc;
        return result;
    }
    result.status = FrameStatus::Ok;
    result.bytes = std::move(bytes);
    return result;
}

bool FrameSync::feed(char byte)
{
    // Tested before the state, so that a colon restarts the frame even straight after a CR.
    if (byte == ':') {
        m_frame.assign(1, ':');
        m_state = State::InFrame;
        return false;
    }
    switch (m_state) {
    case State::Idle:
        return false;
    case State::InFrame:
        m_frame += byte;
        if (byte == '\r')
            m_state = State::AfterCr;
        else if (m_frame.size() >= kMaxFrameLength)
            m_state = State::Idle;
        return false;
    case State::AfterCr:
        m_state = State::Idle;
        // A CR without its LF drops the frame.
        if (byte != '\n')
            return false;
        m_frame += byte;
        return true;
    }
    return false;
}

} // namespace ctrlsim
