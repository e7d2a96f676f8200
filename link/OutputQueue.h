#pragma once

#include <cstddef>
#include <functional>

// The device's output queue as the link sees it: how many bytes written to the device have not
// yet left for the line, and dropping them. A serial port's driver keeps such a queue
// (TIOCOUTQ, tcflush); a pseudo-terminal has none of its own (its bytes wait unread at the far
// end), so a test that holds the far end gives it one. Empty functions stand for the device's
// own.
struct OutputQueue
{
    std::function<std::size_t()> pending;
    std::function<void()> drop;
};
