#pragma once

#include "link/Comm.h"
#include "link/LinkDevice.h"
#include "tests/ManualClock.h"

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

// A line in memory under the link, its far end held by the test, its time a ManualClock: what
// the far end sends reaches the link's reader at the clock's time; what the link writes waits in
// the line's output queue (kCapacity bytes) until the far end takes it, as in a serial port's
// driver while the far end takes nothing. settle() waits until the reader has done all it can
// at the present time, so that the test moves the clock only once the reader has seen what came
// before: the cutting of chunks then follows from the test's steps alone.
class FakeLine
{
public:
    static constexpr std::size_t kCapacity = 4096;

    explicit FakeLine(ManualClock &clock)
        : m_clock(clock)
        , m_listener(clock.listen([this] { changed(); }))
    { }
    ~FakeLine() { m_clock.unlisten(m_listener); }
    FakeLine(const FakeLine &) = delete;
    FakeLine &operator=(const FakeLine &) = delete;

    // For TComm::setDeviceFactory: every open gets a device on this line, one at a time.
    TComm::DeviceFactory factory()
    {
        return [this] { return std::make_unique<Device>(*this); };
    }

    // The far end sends.
    void send(const QByteArray &bytes)
    {
        std::lock_guard lock(m_mutex);
        m_input += bytes;
        changedLocked();
    }
    // The far end takes what the link wrote: `count` bytes of it, or all.
    QByteArray take(qsizetype count = -1)
    {
        std::lock_guard lock(m_mutex);
        changedLocked();
        const QByteArray taken
            = count < 0 ? m_output : m_output.first(std::min(count, m_output.size()));
        m_output.remove(0, taken.size());
        return taken;
    }
    QByteArray waiting() const
    {
        std::lock_guard lock(m_mutex);
        return m_output;
    }
    // What the device dropped from its output queue.
    QByteArray dropped() const
    {
        std::lock_guard lock(m_mutex);
        return m_dropped;
    }
    // A device that cannot drop what it holds (a USB adapter's transfer in flight) keeps it.
    void setCanDrop(bool canDrop)
    {
        std::lock_guard lock(m_mutex);
        m_canDrop = canDrop;
    }
    // The far end goes (an adapter pulled): what the link has not read is lost, and every
    // read, write and wait on the device says so.
    void hangUp()
    {
        std::lock_guard lock(m_mutex);
        m_hungUp = true;
        m_input.clear();
        changedLocked();
    }
    // A device again at the line's end (the adapter plugged back in).
    void plugIn()
    {
        std::lock_guard lock(m_mutex);
        m_hungUp = false;
        changedLocked();
    }
    // The device refuses writes with an error, its far end still there.
    void refuseWrites(bool refuse)
    {
        std::lock_guard lock(m_mutex);
        m_refuseWrites = refuse;
        changedLocked();
    }
    // Every wait fails from now on.
    void failWaits()
    {
        std::lock_guard lock(m_mutex);
        m_failWaits = true;
        changedLocked();
    }
    // What the next opens answer.
    void setOpenResult(LinkDevice::OpenResult result)
    {
        std::lock_guard lock(m_mutex);
        m_openResult = result;
    }

    int opens() const
    {
        std::lock_guard lock(m_mutex);
        return m_opens;
    }
    bool isOpen() const
    {
        std::lock_guard lock(m_mutex);
        return m_open;
    }

    // Waits until the link's reader waits again, having looked at the line as it is now: the
    // bytes it may read are read and the chunks due by now handed over. False after 10 s.
    bool settle()
    {
        std::unique_lock lock(m_mutex);
        return m_settled.wait_for(lock, std::chrono::seconds(10),
            [this] { return !m_open || m_readerSeen == m_generation; });
    }
    // The same for the writer, when it waits for room in the output queue.
    bool writerWaits()
    {
        std::unique_lock lock(m_mutex);
        return m_settled.wait_for(
            lock, std::chrono::seconds(10), [this] { return m_writerSeen == m_generation; });
    }

private:
    class Device final : public LinkDevice
    {
    public:
        explicit Device(FakeLine &line)
            : m_line(line)
        { }
        ~Device() override { close(); }

        OpenResult open(const std::string &) override
        {
            std::lock_guard lock(m_line.m_mutex);
            if (m_line.m_openResult != OpenResult::Opened)
                return m_line.m_openResult;
            ++m_line.m_opens;
            m_line.m_open = m_opened = true;
            m_line.m_stopped = false;
            m_line.flushLocked();
            m_line.changedLocked();
            return OpenResult::Opened;
        }
        void close() override
        {
            std::lock_guard lock(m_line.m_mutex);
            if (!std::exchange(m_opened, false))
                return;
            m_line.m_open = false;
            m_line.flushLocked();
            m_line.changedLocked();
        }
        std::optional<std::size_t> read(char *buffer, std::size_t size) override
        {
            std::lock_guard lock(m_line.m_mutex);
            if (m_line.m_hungUp)
                return std::nullopt;
            const std::size_t count = std::min(size, std::size_t(m_line.m_input.size()));
            std::copy_n(m_line.m_input.constData(), count, buffer);
            m_line.m_input.remove(0, qsizetype(count));
            return count;
        }
        std::optional<std::size_t> write(const char *data, std::size_t length) override
        {
            std::lock_guard lock(m_line.m_mutex);
            if (m_line.m_hungUp || m_line.m_refuseWrites)
                return std::nullopt;
            const std::size_t count
                = std::min(length, kCapacity - std::size_t(m_line.m_output.size()));
            m_line.m_output.append(data, qsizetype(count));
            return count;
        }
        Event wait(Watch watch, std::optional<Clock::TimePoint> until) override
        {
            std::unique_lock lock(m_line.m_mutex);
            for (;;) {
                if (const std::optional<Event> event = m_line.eventFor(watch, until))
                    return *event;
                (watch == Watch::Output ? m_line.m_writerSeen : m_line.m_readerSeen)
                    = m_line.m_generation;
                m_line.m_settled.notify_all();
                m_line.m_changed.wait(lock);
            }
        }
        void stop() override
        {
            std::lock_guard lock(m_line.m_mutex);
            m_line.m_stopped = true;
            m_line.changedLocked();
        }
        std::size_t outputQueued() override
        {
            std::lock_guard lock(m_line.m_mutex);
            return std::size_t(m_line.m_output.size());
        }
        void dropOutput() override
        {
            std::lock_guard lock(m_line.m_mutex);
            m_line.dropOutputLocked();
        }

    private:
        FakeLine &m_line;
        bool m_opened = false;
    };

    // What ends a wait now; none while it goes on. As ppoll() does, a time limit ends the wait
    // once it has passed, not at it.
    std::optional<LinkDevice::Event> eventFor(
        LinkDevice::Watch watch, std::optional<Clock::TimePoint> until) const
    {
        using Event = LinkDevice::Event;
        using Watch = LinkDevice::Watch;
        if (m_failWaits)
            return Event::Failed;
        if (m_stopped)
            return Event::Stopped;
        if (watch != Watch::StopOnly && m_hungUp)
            return Event::HungUp;
        if (watch == Watch::Input && !m_input.isEmpty())
            return Event::Ready;
        if (watch == Watch::Output && std::size_t(m_output.size()) < kCapacity)
            return Event::Ready;
        if (until && m_clock.monotonic() > *until)
            return Event::TimedOut;
        return std::nullopt;
    }

    void flushLocked()
    {
        m_input.clear();
        dropOutputLocked();
    }
    void dropOutputLocked()
    {
        if (!m_canDrop)
            return;
        m_dropped += m_output;
        m_output.clear();
    }
    void changed()
    {
        std::lock_guard lock(m_mutex);
        changedLocked();
    }
    void changedLocked()
    {
        ++m_generation;
        m_changed.notify_all();
    }

    ManualClock &m_clock;
    const int m_listener;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::condition_variable m_settled;
    QByteArray m_input;
    QByteArray m_output;
    QByteArray m_dropped;
    bool m_canDrop = true;
    bool m_hungUp = false;
    bool m_refuseWrites = false;
    bool m_failWaits = false;
    bool m_stopped = false;
    bool m_open = false;
    int m_opens = 0;
    LinkDevice::OpenResult m_openResult = LinkDevice::OpenResult::Opened;
    // Moves on at every change a waiter may care about; each waiter notes the one it has seen.
    quint64 m_generation = 1;
    quint64 m_readerSeen = 0;
    quint64 m_writerSeen = 0;
};
