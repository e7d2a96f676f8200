#pragma once

#include "link/LinkDevice.h"
#include "platform/Clock.h"
#include "platform/Fd.h"

#include <termios.h>

// The driver's own settings of a serial port (TIOCGSERIAL/TIOCSSERIAL), its ASYNC_* flags: USB
// adapters and UARTs have them, a pseudo-terminal has none. A test puts a driver of its own in
// their place to see what the device asks of one.
class SerialDriver
{
public:
    virtual ~SerialDriver() = default;
    // False when the driver has no such settings or refuses them.
    virtual bool flags(int fd, int &flags) = 0;
    virtual bool setFlags(int fd, int flags) = 0;

    // The kernel's.
    static SerialDriver &system();
};

// The serial line on a POSIX host: the device judged before it is opened (never a console or
// /dev/tty; run as root, a serial driver's device of root's alone), held for exclusive use
// with the line settings applied (9600 bit/s 7N1, no flow control, DTR and RTS raised), waited
// on with ppoll() beside an eventfd that carries the stop signal, its output queue the driver's
// (TIOCOUTQ, tcflush), and low latency asked of the driver while it is held. Another platform's
// device stands beside this file pair.
class SerialDevice final : public LinkDevice
{
public:
    explicit SerialDevice(const Clock &clock, SerialDriver &driver = SerialDriver::system());
    ~SerialDevice() override;
    SerialDevice(const SerialDevice &) = delete;
    SerialDevice &operator=(const SerialDevice &) = delete;

    OpenResult open(const std::string &name) override;
    std::string openRefusal() const override { return m_openRefusal; }
    void close() override;
    std::optional<std::size_t> read(char *buffer, std::size_t size) override;
    std::optional<std::size_t> write(const char *data, std::size_t length) override;
    Event wait(Watch watch, std::optional<Clock::TimePoint> until) override;
    void stop() override;
    std::size_t outputQueued() override;
    void dropOutput() override;

private:
    OpenResult openDevice(const std::string &name);
    void release();
    void askLowLatency();
    void restoreLatency();

    const Clock &m_clock;
    Fd m_fd;
    Fd m_stop;
    // The line settings found at open, put back at close; the device is held for exclusive use
    // from when they are read.
    termios m_foundSettings = {};
    std::string m_openRefusal;
    SerialDriver &m_driver;
    // Whether open() turned the driver's low latency on, for close() to turn it off again.
    bool m_latencyLowered = false;
    // What the look before the open refused the device for, when examineOpenFailure() cannot
    // tell it from the node (a console, a pseudo-terminal for root).
    std::string m_judgedRefusal;
};
