#pragma once

#include "link/LinkDevice.h"
#include "platform/Clock.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ArrivalDater;
class ChunkCutter;

// The link's two worker threads over an open device: the reader, which dates the bytes it reads
// on the link's clock and cuts them into chunks, and the writer, which puts queued blocks on the
// line whole and in order. Neither knows Qt: what they hand over goes to the owner's functions,
// called on the worker's own thread.
class LinkWorkers
{
public:
    enum class StartResult { Started, NoReaderThread, NoWriterThread };

    // Called on the reader thread with each completed chunk, oldest first.
    using ChunkHandler = std::function<void(std::vector<char> chunk)>;
    // Called once, on the worker that first finds the device hung up or gone (after the reader
    // has handed over what it still held); never after stop() has begun.
    using GoneHandler = std::function<void()>;

    LinkWorkers(
        LinkDevice &device, const Clock &clock, ChunkHandler onChunk, GoneHandler onGone = {});
    // Stops them.
    ~LinkWorkers();
    LinkWorkers(const LinkWorkers &) = delete;
    LinkWorkers &operator=(const LinkWorkers &) = delete;

    // On any result but Started no worker runs.
    StartResult start();
    // Raises the device's stop signal and waits until both workers have ended. Queued blocks
    // are dropped with the object.
    void stop();

    // Queues a copy of the block; false when it is empty, after the writer has ended, or when
    // kMaxQueuedBlocks blocks already wait behind the one being written.
    bool write(const char *data, std::size_t length);

    static constexpr std::size_t kMaxQueuedBlocks = 4;

    // The workers' thread names, as ps and top show them (15 characters at most).
    static constexpr char kReaderName[] = "corvane-read";
    static constexpr char kWriterName[] = "corvane-write";

    // Bytes written that have not yet left for the line: those the writer still holds and
    // those waiting in the device.
    std::size_t pendingOutput();
    // Drops them all, the rest of a block the writer is putting out included.
    void dropOutput();

private:
    enum class ReaderEnd { Stopped, DeviceGone, WaitFailed };
    enum class ReadOutcome { Data, Nothing, Gone };
    enum class DeviceWrite { AllTaken, DeviceFull, Failed };
    enum class WriteOutcome { Written, Dropped, Failed, Stopped };

    void readLoop();
    ReaderEnd receive(ChunkCutter &cutter, ArrivalDater &dater);
    ReadOutcome readAvailable(ChunkCutter &cutter, ArrivalDater &dater);
    void handOverDue(ChunkCutter &cutter);
    void deliverAfterHangup(ChunkCutter &cutter);
    void endWriter();
    void reportGone();

    void writeLoop();
    WriteOutcome writeWhole(const std::vector<char> &block, std::uint64_t dropsAtTake);
    DeviceWrite writeWhatFits(const char *data, std::size_t length, std::size_t &done);

    LinkDevice &m_device;
    const Clock &m_clock;
    ChunkHandler m_onChunk;
    GoneHandler m_onGone;
    std::array<char, 4096> m_readBuffer{}; // the reader's only
    std::thread m_reader;
    std::thread m_writer;

    std::mutex m_mutex;
    std::condition_variable m_queueChanged;
    std::deque<std::vector<char>> m_queue;
    bool m_stopping = false;
    bool m_writerEnded = false;
    bool m_goneReported = false;
    bool m_writerBusy = false; // a block taken from the queue is not yet all written
    std::size_t m_unwritten = 0; // of the block the writer holds
    std::uint64_t m_outputDrops = 0; // dropOutput() calls, so that the writer sees one come
};
