#pragma once

#include "Faults.h"

#include <chrono>
#include <deque>
#include <optional>
#include <string>

namespace ctrlsim {

using Clock = std::chrono::steady_clock;

// 9600 bit/s, 7N1: a start bit, seven data bits and a stop bit per character.
inline constexpr auto kCharacterTime = std::chrono::microseconds(9 * 1'000'000) / 9600;

// The controller's end of the serial line: a pseudo-terminal of its own or a serial device.
// Replies go out on a per-character schedule, so that they leave at the line's own pace and a
// pause inside a reply is a real gap on the line.
class Line
{
public:
    Line() = default;
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;
    ~Line();

    bool openPty(std::string &error);
    bool openDevice(const std::string &path, std::string &error);
    // A symbolic link to the device, removed again when the line closes.
    bool makeLink(const std::string &linkPath, std::string &error);

    const std::string &path() const { return m_path; }
    int fd() const { return m_fd; }
    bool isPty() const { return m_heldSlave >= 0; }

    // Close notifications for the pseudo-terminal's slave end; -1 when not watched.
    int watchFd() const { return m_watch; }
    void handleWatch();

    // Appends the transmission to the schedule; it starts when the line is free.
    void send(const Transmission &tx, bool pace, Clock::time_point now);
    // When the next byte falls due; nothing while none waits or the device takes no more.
    std::optional<Clock::time_point> nextDue() const;
    bool waitingForRoom() const { return m_waitingForRoom; }
    void roomAgain() { m_waitingForRoom = false; }
    // Writes every byte that is due. False when the device failed; its bytes are dropped.
    bool writeDue(Clock::time_point now);

private:
    struct Timed
    {
        Clock::time_point due;
        char byte;
    };

    int m_fd = -1;
    int m_heldSlave = -1;
    int m_watch = -1;
    std::string m_path;
    std::string m_link;
    std::deque<Timed> m_out;
    Clock::time_point m_lineFree{};
    bool m_waitingForRoom = false;
};

} // namespace ctrlsim
