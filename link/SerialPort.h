#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <termios.h>
#include <thread>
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
        CannotOpen, // no such device, no access, or held by another opener
        NotATerminal, // not a character device, or one without line settings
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
    // collected bytes and queued blocks are dropped.
    void close();
    bool isOpen() const { return m_fd >= 0; }

    // Queues a copy of the block; false when closed, empty, after the writer has ended, or
    // when kMaxQueuedBlocks blocks already wait behind the one being written.
    bool write(const char *data, std::size_t length);

    static constexpr std::size_t kMaxQueuedBlocks = 4;

private:
    enum class WriteOutcome { Written, Failed, Stopped };
    enum class ReadOutcome { Data, Nothing, Gone };

    void readLoop();
    void endWriter();
    ReadOutcome readAvailable(ChunkCutter &cutter, ArrivalClock &arrivals);
    void deliverAfterHangup(ChunkCutter &cutter);
    void writeLoop();
    WriteOutcome writeWhole(const std::vector<char> &block);
    void stopWorkers();
    void reportGone();

    ChunkHandler m_onChunk;
    GoneHandler m_onGone;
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
};
