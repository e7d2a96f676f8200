#include "link/LinkWorkers.h"

#include "link/ArrivalDater.h"
#include "link/ChunkCutter.h"

#include <system_error>
#include <utility>

#include <pthread.h>

using Watch = LinkDevice::Watch;
using Event = LinkDevice::Event;

LinkWorkers::LinkWorkers(
    LinkDevice &device, const Clock &clock, ChunkHandler onChunk, GoneHandler onGone)
    : m_device(device)
    , m_clock(clock)
    , m_onChunk(std::move(onChunk))
    , m_onGone(std::move(onGone))
{ }

LinkWorkers::~LinkWorkers()
{
    stop();
}

LinkWorkers::StartResult LinkWorkers::start()
{
    try {
        m_reader = std::thread(&LinkWorkers::readLoop, this);
    } catch (const std::system_error &) {
        return StartResult::NoReaderThread;
    }
    try {
        m_writer = std::thread(&LinkWorkers::writeLoop, this);
    } catch (const std::system_error &) {
        stop();
        return StartResult::NoWriterThread;
    }
    return StartResult::Started;
}

void LinkWorkers::stop()
{
    if (!m_reader.joinable() && !m_writer.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_queueChanged.notify_all();
    m_device.stop();
    if (m_reader.joinable())
        m_reader.join();
    if (m_writer.joinable())
        m_writer.join();
}

void LinkWorkers::reportGone()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || std::exchange(m_goneReported, true))
            return;
    }
    if (m_onGone)
        m_onGone();
}

// A reader that ends on its own (the device gone, or a wait failing) leaves the line unread:
// then it takes no more requests either, so that none is queued for it or counted as sent.
void LinkWorkers::endWriter()
{
    std::lock_guard lock(m_mutex);
    m_writerEnded = true;
}

void LinkWorkers::readLoop()
{
    pthread_setname_np(pthread_self(), kReaderName);
    ChunkCutter cutter;
    ArrivalDater dater;
    const ReaderEnd end = receive(cutter, dater);
    if (end == ReaderEnd::Stopped)
        return;
    endWriter();
    if (end == ReaderEnd::DeviceGone) {
        deliverAfterHangup(cutter);
        reportGone();
    }
}

// Waits for bytes, reads them and hands over each chunk as it completes, until the stop signal,
// the device's loss or a failed wait.
LinkWorkers::ReaderEnd LinkWorkers::receive(ChunkCutter &cutter, ArrivalDater &dater)
{
    for (;;) {
        handOverDue(cutter);
        // A wait on the device ends at the first new byte or at the gap's end; a gathering
        // stretch ends at its own time, and only the stop signal can end it sooner.
        const ArrivalDater::Wait wait = dater.nextWait(cutter.deadline());
        const Event event = m_device.wait(wait.device ? Watch::Input : Watch::StopOnly, wait.until);
        if (event == Event::Stopped)
            return ReaderEnd::Stopped;
        if (event == Event::Failed)
            return ReaderEnd::WaitFailed;
        if (event == Event::TimedOut && wait.device)
            continue;
        // What a device that hung up still holds is read out, and then reading ends.
        const ReadOutcome outcome = readAvailable(cutter, dater);
        if (event == Event::HungUp || outcome == ReadOutcome::Gone)
            return ReaderEnd::DeviceGone;
    }
}

void LinkWorkers::handOverDue(ChunkCutter &cutter)
{
    if (auto chunk = cutter.takeDue(m_clock.monotonic()))
        m_onChunk(std::move(*chunk));
}

// Reads everything the device holds now; the dater dates it and the cutter takes it.
LinkWorkers::ReadOutcome LinkWorkers::readAvailable(ChunkCutter &cutter, ArrivalDater &dater)
{
    auto outcome = ReadOutcome::Nothing;
    for (;;) {
        // Before the read: what it finds had come by then, give or take the read's microseconds.
        const auto readAt = m_clock.monotonic();
        const auto count = m_device.read(m_readBuffer.data(), m_readBuffer.size());
        if (!count)
            return ReadOutcome::Gone;
        if (*count == 0) {
            if (outcome == ReadOutcome::Nothing)
                dater.dateRead(0, readAt);
            return outcome;
        }
        const auto arrival = dater.dateRead(*count, readAt);
        for (auto &chunk : cutter.feed(m_readBuffer.data(), *count, arrival))
            m_onChunk(std::move(chunk));
        outcome = ReadOutcome::Data;
        // A short read took all there was; what came meanwhile waits for the next read.
        if (*count < m_readBuffer.size())
            return outcome;
    }
}

// No further byte can join the bytes already read, but they still wait out their gap like any
// chunk, unless the link is closed first.
void LinkWorkers::deliverAfterHangup(ChunkCutter &cutter)
{
    while (const auto deadline = cutter.deadline()) {
        if (auto chunk = cutter.takeDue(m_clock.monotonic())) {
            m_onChunk(std::move(*chunk));
            return;
        }
        const Event event = m_device.wait(Watch::StopOnly, deadline);
        if (event == Event::Stopped || event == Event::Failed)
            return;
    }
}

bool LinkWorkers::write(const char *data, std::size_t length)
{
    if (length == 0)
        return false;
    {
        std::lock_guard lock(m_mutex);
        // A far end that does not read must not pile up requests that would go out late, all
        // at once, when it reads again: beyond a few the block is refused.
        if (m_writerEnded || m_stopping || m_queue.size() >= kMaxQueuedBlocks)
            return false;
        // With the writer idle the block goes straight into the device's output buffer, which
        // never blocks here; only what does not fit, or what meets an error, goes to the writer,
        // which writes it (or ends on the error) as it would any block.
        std::size_t done = 0;
        if (m_queue.empty() && !m_writerBusy
            && writeWhatFits(data, length, done) == DeviceWrite::AllTaken)
            return true;
        m_queue.emplace_back(data + done, data + length);
    }
    m_queueChanged.notify_one();
    return true;
}

// The one write loop, for the window's direct write and the writer alike: as much of the bytes
// from `done` on as the device takes now. The caller holds the lock; the device never blocks,
// so the lock is held for no longer than a copy.
LinkWorkers::DeviceWrite LinkWorkers::writeWhatFits(
    const char *data, std::size_t length, std::size_t &done)
{
    while (done < length) {
        const auto taken = m_device.write(data + done, length - done);
        if (!taken)
            return DeviceWrite::Failed;
        if (*taken == 0)
            return DeviceWrite::DeviceFull;
        done += *taken;
    }
    return DeviceWrite::AllTaken;
}

std::size_t LinkWorkers::pendingOutput()
{
    std::size_t pending = 0;
    {
        std::lock_guard lock(m_mutex);
        for (const std::vector<char> &block : m_queue)
            pending += block.size();
        pending += m_unwritten;
    }
    return pending + m_device.outputQueued();
}

void LinkWorkers::dropOutput()
{
    // The writer writes only under the lock: what it wrote before goes with the device's
    // queue, and it writes nothing more of its block after.
    std::lock_guard lock(m_mutex);
    m_queue.clear();
    ++m_outputDrops;
    m_unwritten = 0;
    m_device.dropOutput();
}

void LinkWorkers::writeLoop()
{
    pthread_setname_np(pthread_self(), kWriterName);
    for (;;) {
        std::vector<char> block;
        std::uint64_t dropsAtTake = 0;
        {
            std::unique_lock lock(m_mutex);
            m_queueChanged.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            block = std::move(m_queue.front());
            m_queue.pop_front();
            m_writerBusy = true;
            m_unwritten = block.size();
            dropsAtTake = m_outputDrops;
        }
        switch (writeWhole(block, dropsAtTake)) {
        case WriteOutcome::Written:
        case WriteOutcome::Dropped: {
            std::lock_guard lock(m_mutex);
            m_writerBusy = false;
            m_unwritten = 0;
            break;
        }
        case WriteOutcome::Stopped:
            return;
        case WriteOutcome::Failed: {
            std::unique_lock lock(m_mutex);
            m_writerEnded = true;
            m_queue.clear();
            m_unwritten = 0;
            lock.unlock();
            reportGone();
            return;
        }
        }
    }
}

// `dropsAtTake` is the count of dropOutput() calls when the block was taken: one more, and the
// rest of the block is dropped with the device's queue.
LinkWorkers::WriteOutcome LinkWorkers::writeWhole(
    const std::vector<char> &block, std::uint64_t dropsAtTake)
{
    std::size_t written = 0;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_outputDrops != dropsAtTake)
                return WriteOutcome::Dropped;
            const DeviceWrite put = writeWhatFits(block.data(), block.size(), written);
            m_unwritten = block.size() - written;
            if (put == DeviceWrite::AllTaken)
                return WriteOutcome::Written;
            if (put == DeviceWrite::Failed)
                return WriteOutcome::Failed;
        }
        switch (m_device.wait(Watch::Output, std::nullopt)) {
        case Event::Stopped:
            return WriteOutcome::Stopped;
        case Event::HungUp:
        case Event::Failed:
            return WriteOutcome::Failed;
        case Event::Ready:
        case Event::TimedOut:
            break;
        }
    }
}
