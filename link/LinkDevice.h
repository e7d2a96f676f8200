#pragma once

#include "platform/Clock.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

// What the link's reader and writer need of the device under them: opening it by name, reading
// and writing without blocking, waiting for it (or for the stop signal) until a time on the
// link's clock, and its output queue. The serial line is one (SerialDevice); a test puts a
// device of its own in its place.
//
// Every call but open() and close() may come from any of the link's threads at once.
class LinkDevice
{
public:
    enum class OpenResult {
        Opened,
        // No such device, no access, held by another opener, another device by the time it is
        // opened, or a device the link never takes for its line (a console, /dev/tty; for
        // root: anything but a serial line of root's).
        CannotOpen,
        // Not a terminal's character device (asked of the kernel before the device is opened),
        // or one without line settings.
        NotATerminal,
        CannotFlush, // the stale bytes in the device's buffers cannot be discarded
        NoStopSignal,
    };

    enum class Watch {
        Input, // a byte to read, or the device's loss
        Output, // room for a byte to write, or the device's loss
        StopOnly, // neither: the wait ends at its time or at the stop signal alone
    };

    enum class Event {
        TimedOut,
        Ready, // what was watched for
        HungUp, // the device hung up or failed: what it still holds can be read, then no more
        Stopped, // the stop signal, which wins over any other event
        Failed, // the wait itself failed
    };

    virtual ~LinkDevice() = default;

    // On any result but Opened nothing stays held. Discards what waits in the device.
    virtual OpenResult open(const std::string &name) = 0;
    // Why the last open() failed, in the words that follow the device's name in the link's
    // error ("no such device"); empty when that is not known.
    virtual std::string openRefusal() const { return {}; }
    // Once both workers have ended: drops what waits in either direction, puts back what open()
    // changed and lets the device go.
    virtual void close() = 0;

    // Bytes read (1 or more); 0 when there are none now; nothing when the device has gone or
    // failed.
    virtual std::optional<std::size_t> read(char *buffer, std::size_t size) = 0;
    // Bytes taken (1 or more); 0 when it takes none now; nothing when it refuses them (gone, or
    // an error).
    virtual std::optional<std::size_t> write(const char *data, std::size_t length) = 0;
    // Waits for `watch` until `until` has passed on the link's clock (none: as long as it takes).
    virtual Event wait(Watch watch, std::optional<Clock::TimePoint> until) = 0;
    // Raises the stop signal: from now until close() every wait ends at once with Stopped.
    virtual void stop() = 0;

    // Bytes written that have not yet left for the line; 0 when the device cannot tell.
    virtual std::size_t outputQueued() = 0;
    // Drops those bytes.
    virtual void dropOutput() = 0;
};
