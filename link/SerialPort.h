#pragma once

#include "link/OutputQueue.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <termios.h>
#include <thread>
#include <utility>
#include <vector>

class ArrivalClock;
class ChunkCutter;

// The serial device behind the link, for POSIX hosts: the device held for exclusive use with
// the line settings applied, a reader thread that cuts the input into chunks, and a writer
// thread that puts queued blocks on the line whole and in order.
class SerialPort
{
public:
    enum class OpenResult {
        Opened,
        // No such device, no access (for root: a device of another user), held by another
        // opener, or another device by the time it is opened.
        CannotOpen,
        // Not a terminal's character device (asked of the kernel before the device is opened),
        // or one without line settings.
        NotATerminal,
        CannotFlush, // the stale bytes in the device's buffers cannot be discarded
        NoStopSignal,
        NoReaderThread,
        NoWriterThread,
    };

    // Called on the reader thread with each completed chunk, oldest first.
    using ChunkHandler = std::function<void(std::vector<char> chunk)>;

    // Called once per open, on the worker that first finds the device hung up or gone (after
    // the reader has handed over what it still held); never after close() has begun.
    using GoneHandler = std::function<void()>;

    explicit SerialPort(ChunkHandler onChunk, GoneHandler onGone = {});
    ~SerialPort();
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    // On any result but Opened nothing stays held.
    OpenResult open(const std::string &device);
    // Stops both workers, puts back the line settings found at open and releases the device;
    // collected bytes, queued blocks and the device's output queue are dropped.
    void close();
    bool isOpen() const { return m_fd >= 0; }

    // Queues a copy of the block; false when closed, empty, after the writer has ended, or
    // when kMaxQueuedBlocks blocks already wait behind the one being written.
    bool write(const char *data, std::size_t length);

    static constexpr std::size_t kMaxQueuedBlocks = 4;

    // Bytes written that have not yet left for the line: those the writer still holds and
    // those waiting in the device; 0 when closed.
    std::size_t pendingOutput();
    // Drops them all, the rest of a block the writer is putting out included.
    void dropOutput();
    // Used from the next call on; kept over close and open.
    void setOutputQueue(OutputQueue queue) { m_outputQueue = std::move(queue); }

private:
    enum class WriteOutcome { Written, Dropped, Failed, Stopped };
    enum class ReadOutcome { Data, Nothing, Gone };

    void readLoop();
    void endWriter();
    ReadOutcome readAvailable(ChunkCutter &cutter, ArrivalClock &arrivals);
    void deliverAfterHangup(ChunkCutter &cutter);
    void writeLoop();
    WriteOutcome writeWhole(const std::vector<char> &block, std::uint64_t drops);
    void stopWorkers();
    void reportGone();

    ChunkHandler m_onChunk;
    GoneHandler m_onGone;
    OutputQueue m_outputQueue;
    int m_fd = -1;
    termios m_foundSettings = {};
    int m_stopFd = -1;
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
    std::uint64_t m_drops = 0; // dropOutput() calls, so that the writer sees one come
};
