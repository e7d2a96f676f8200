#include "link/SerialPort.h"

#include "link/ArrivalClock.h"
#include "link/ChunkCutter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = ChunkCutter::Clock;
using namespace std::chrono_literals;

// 9600 bit/s, 7 data bits, no parity, 1 stop bit, no flow control of either kind, and no byte
// with a meaning of its own. A setting the driver refuses is left as it is: a pseudo-terminal,
// for one, keeps 8 data bits.
void applyLineSettings(int fd, termios settings)
{
    cfmakeraw(&settings);
    settings.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR);
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS7 | CLOCAL | CREAD | HUPCL;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    (void)::tcsetattr(fd, TCSANOW, &settings);

    // Pseudo-terminals have no modem lines and refuse this.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(fd, TIOCMBIS, &lines);
}

// Closes a device taken by open(), with the line settings it had put back when they were
// changed (a device that has gone refuses them, which is no matter); the lock goes with the last
// descriptor.
void releaseDevice(int fd, bool exclusive, const termios *found = nullptr)
{
    if (found)
        (void)::tcsetattr(fd, TCSANOW, found);
    if (exclusive)
        (void)::ioctl(fd, TIOCNXCL);
    ::close(fd);
}

// Unix98 pseudo-terminal slaves (/dev/pts/N): devpts gives them no entry in /sys.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;

// Whether the kernel files the character device `device` under the terminals, the class of
// every serial line (ttyS, ttyUSB, ttyACM, ...). It is asked without opening the device.
bool isTerminalDevice(dev_t device)
{
    const unsigned major = ::major(device);
    if (major >= kFirstPtySlaveMajor && major <= kLastPtySlaveMajor)
        return true;
    char subsystem[64];
    std::snprintf(subsystem, sizeof subsystem, "/sys/dev/char/%u:%u/subsystem", major,
        unsigned(::minor(device)));
    char resolved[PATH_MAX];
    return ::realpath(subsystem, resolved) && std::strcmp(resolved, "/sys/class/tty") == 0;
}

// What a node found under the device's name is to the link, before it is opened.
SerialPort::OpenResult judgeNode(const struct stat &node)
{
    using R = SerialPort::OpenResult;
    // A folder cannot be opened for reading and writing at all.
    if (S_ISDIR(node.st_mode))
        return R::CannotOpen;
    if (!S_ISCHR(node.st_mode) || !isTerminalDevice(node.st_rdev))
        return R::NotATerminal;
    // Root may open any user's terminal: another user's pseudo-terminal is that user's session.
    if (::geteuid() == 0 && node.st_uid != 0)
        return R::CannotOpen;
    return R::Opened;
}

// Opens for use the node held by `node` (O_PATH), through its name in /proc, so that no other
// node can take the device name's place in between; by that name again where /proc is missing.
int openNode(int node, const std::string &device)
{
    constexpr int kFlags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", node);
    const int fd = ::open(self, kFlags);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    return ::open(device.c_str(), kFlags);
}

// Waits in ppoll() until `until` has passed (none: for as long as it takes). Its nanoseconds let
// the reader wake at the gap's end itself, not at the next whole millisecond after it.
int waitUntil(pollfd *watched, nfds_t count, std::optional<Clock::time_point> until)
{
    if (!until)
        return ::ppoll(watched, count, nullptr, nullptr);
    const auto left = std::max(*until - Clock::now(), Clock::duration::zero()) + 1ns;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec timeout = {time_t(seconds.count()), long((left - seconds).count())};
    return ::ppoll(watched, count, &timeout, nullptr);
}

bool isWouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

SerialPort::SerialPort(ChunkHandler onChunk, GoneHandler onGone)
    : m_onChunk(std::move(onChunk))
    , m_onGone(std::move(onGone))
{ }

SerialPort::~SerialPort()
{
    close();
}

SerialPort::OpenResult SerialPort::open(const std::string &device)
{
    if (isOpen())
        return OpenResult::CannotOpen;

    // Looked at before it is opened: opening a device can already act (a watchdog starts to
    // count down, a modem dials out). O_PATH only finds the node.
    const int node = ::open(device.c_str(), O_PATH | O_CLOEXEC);
    if (node < 0)
        return OpenResult::CannotOpen;
    struct stat found = {};
    const OpenResult judged
        = ::fstat(node, &found) == 0 ? judgeNode(found) : OpenResult::CannotOpen;
    const int fd = judged == OpenResult::Opened ? openNode(node, device) : -1;
    ::close(node);
    if (judged != OpenResult::Opened)
        return judged;
    if (fd < 0)
        return OpenResult::CannotOpen;
    // Opened by its name where /proc is missing, that name may lead elsewhere by now: the device
    // must be the one that was looked at.
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode) || opened.st_rdev != found.st_rdev) {
        releaseDevice(fd, false);
        return OpenResult::CannotOpen;
    }
    // TIOCEXCL below keeps out other openers, but not root; the lock keeps out every opener
    // that asks for it, root and a second link in this program included.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        releaseDevice(fd, false);
        return OpenResult::CannotOpen;
    }

    termios settings = {};
    if (::tcgetattr(fd, &settings) != 0) {
        releaseDevice(fd, false);
        return OpenResult::NotATerminal;
    }
    (void)::ioctl(fd, TIOCEXCL);

    applyLineSettings(fd, settings);
    // After the settings, so that input taken in under the old ones goes too.
    if (::tcflush(fd, TCIOFLUSH) != 0) {
        releaseDevice(fd, true, &settings);
        return OpenResult::CannotFlush;
    }

    const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
        releaseDevice(fd, true, &settings);
        return OpenResult::NoStopSignal;
    }

    m_fd = fd;
    m_stopFd = stopFd;
    m_foundSettings = settings;
    m_stopping = false;
    m_writerEnded = false;
    m_goneReported = false;
    m_writerBusy = false;
    m_unwritten = 0;
    try {
        m_reader = std::thread(&SerialPort::readLoop, this);
    } catch (const std::system_error &) {
        ::close(std::exchange(m_stopFd, -1));
        releaseDevice(std::exchange(m_fd, -1), true, &m_foundSettings);
        return OpenResult::NoReaderThread;
    }
    try {
        m_writer = std::thread(&SerialPort::writeLoop, this);
    } catch (const std::system_error &) {
        stopWorkers();
        ::close(std::exchange(m_stopFd, -1));
        releaseDevice(std::exchange(m_fd, -1), true, &m_foundSettings);
        return OpenResult::NoWriterThread;
    }
    return OpenResult::Opened;
}

void SerialPort::close()
{
    if (!isOpen())
        return;
    stopWorkers();
    (void)::tcflush(m_fd, TCIOFLUSH);
    if (m_outputQueue.drop)
        m_outputQueue.drop();
    ::close(std::exchange(m_stopFd, -1));
    releaseDevice(std::exchange(m_fd, -1), true, &m_foundSettings);
    m_queue.clear();
}

void SerialPort::reportGone()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || std::exchange(m_goneReported, true))
            return;
    }
    if (m_onGone)
        m_onGone();
}

void SerialPort::stopWorkers()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_queueChanged.notify_all();
    // Stays raised until the descriptor is closed, so both workers see it in every poll().
    const std::uint64_t raise = 1;
    (void)!::write(m_stopFd, &raise, sizeof raise);
    if (m_reader.joinable())
        m_reader.join();
    if (m_writer.joinable())
        m_writer.join();
}

bool SerialPort::write(const char *data, std::size_t length)
{
    if (!isOpen() || length == 0)
        return false;
    {
        std::lock_guard lock(m_mutex);
        // A far end that does not read must not pile up requests that would go out late, all
        // at once, when it reads again: beyond a few the block is refused.
        if (m_writerEnded || m_stopping || m_queue.size() >= kMaxQueuedBlocks)
            return false;
        // With the writer idle the block goes straight into the system's output buffer, which
        // never blocks here; only what does not fit, or what meets an error, goes to the writer,
        // which writes it (or ends on the error) as it would any block.
        std::size_t done = 0;
        if (m_queue.empty() && !m_writerBusy) {
            while (done < length) {
                const ssize_t count = ::write(m_fd, data + done, length - done);
                if (count > 0)
                    done += std::size_t(count);
                else if (count < 0 && errno == EINTR)
                    continue;
                else
                    break;
            }
            if (done == length)
                return true;
        }
        m_queue.emplace_back(data + done, data + length);
    }
    m_queueChanged.notify_one();
    return true;
}

std::size_t SerialPort::pendingOutput()
{
    if (!isOpen())
        return 0;
    std::size_t pending = 0;
    {
        std::lock_guard lock(m_mutex);
        for (const std::vector<char> &block : m_queue)
            pending += block.size();
        pending += m_unwritten;
    }
    if (m_outputQueue.pending)
        return pending + m_outputQueue.pending();
    // A device that cannot tell (one that has gone) is taken to hold nothing.
    int queued = 0;
    if (::ioctl(m_fd, TIOCOUTQ, &queued) == 0 && queued > 0)
        pending += std::size_t(queued);
    return pending;
}

void SerialPort::dropOutput()
{
    if (!isOpen())
        return;
    // The writer writes only under the lock: what it wrote before goes with the device's
    // queue, and it writes nothing more of its block after.
    std::lock_guard lock(m_mutex);
    m_queue.clear();
    ++m_drops;
    m_unwritten = 0;
    if (m_outputQueue.drop)
        m_outputQueue.drop();
    else
        (void)::tcflush(m_fd, TCOFLUSH);
}

// A reader that ends on its own (the device gone, or poll() failing) leaves the line unread:
// then it takes no more requests either, so that none is queued for it or counted as sent.
void SerialPort::endWriter()
{
    std::lock_guard lock(m_mutex);
    m_writerEnded = true;
}

void SerialPort::readLoop()
{
    ChunkCutter cutter;
    ArrivalClock arrivals;
    bool deviceGone = false;
    while (!deviceGone) {
        if (auto chunk = cutter.takeDue(Clock::now()))
            m_onChunk(std::move(*chunk));
        // A wait on the device ends at the first new byte or at the gap's end; a gathering
        // stretch ends at its own time, and only the stop signal can end it sooner.
        const ArrivalClock::Wait wait = arrivals.next(cutter.deadline());
        pollfd watched[2] = {{m_stopFd, POLLIN, 0}, {m_fd, POLLIN, 0}};
        const int ready = waitUntil(watched, wait.device ? 2 : 1, wait.until);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            endWriter();
            return;
        }
        if (watched[0].revents != 0)
            return;
        const short events = wait.device ? watched[1].revents : 0;
        if (wait.device && events == 0)
            continue;

        // A device that hangs up stays readable and reports POLLHUP for ever: what it still
        // holds is read out, and then reading ends.
        const bool hungUp = (events & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        const ReadOutcome outcome = readAvailable(cutter, arrivals);
        if (hungUp || outcome == ReadOutcome::Gone)
            deviceGone = true;
    }
    endWriter();
    deliverAfterHangup(cutter);
    reportGone();
}

// Reads everything the device holds now; the arrival clock dates it and the cutter takes it.
SerialPort::ReadOutcome SerialPort::readAvailable(ChunkCutter &cutter, ArrivalClock &arrivals)
{
    auto outcome = ReadOutcome::Nothing;
    for (;;) {
        // Before the read: what it finds had come by then, give or take the read's microseconds.
        const auto readAt = Clock::now();
        const ssize_t count = ::read(m_fd, m_readBuffer.data(), m_readBuffer.size());
        if (count > 0) {
            const auto arrival = arrivals.took(std::size_t(count), readAt);
            for (auto &chunk : cutter.feed(m_readBuffer.data(), std::size_t(count), arrival))
                m_onChunk(std::move(chunk));
            outcome = ReadOutcome::Data;
            // A short read took all there was; what came meanwhile waits for the next read.
            if (std::size_t(count) < m_readBuffer.size())
                return outcome;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && isWouldBlock(errno)) {
            if (outcome == ReadOutcome::Nothing)
                arrivals.took(0, readAt);
            return outcome;
        }
        return ReadOutcome::Gone;
    }
}

// No further byte can join the bytes already read, but they still wait out their gap like any
// chunk, unless the link is closed first.
void SerialPort::deliverAfterHangup(ChunkCutter &cutter)
{
    while (const auto deadline = cutter.deadline()) {
        if (auto chunk = cutter.takeDue(Clock::now())) {
            m_onChunk(std::move(*chunk));
            return;
        }
        pollfd stop = {m_stopFd, POLLIN, 0};
        const int ready = waitUntil(&stop, 1, deadline);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return;
    }
}

void SerialPort::writeLoop()
{
    for (;;) {
        std::vector<char> block;
        std::uint64_t drops = 0;
        {
            std::unique_lock lock(m_mutex);
            m_queueChanged.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            block = std::move(m_queue.front());
            m_queue.pop_front();
            m_writerBusy = true;
            m_unwritten = block.size();
            drops = m_drops;
        }
        switch (writeWhole(block, drops)) {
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

// `drops` is the count of dropOutput() calls when the block was taken: one more, and the rest
// of the block is dropped with the device's queue.
SerialPort::WriteOutcome SerialPort::writeWhole(const std::vector<char> &block, std::uint64_t drops)
{
    std::size_t written = 0;
    while (written < block.size()) {
        std::unique_lock lock(m_mutex);
        if (m_drops != drops)
            return WriteOutcome::Dropped;
        // The device is non-blocking: the lock is held for no longer than a copy.
        const ssize_t count = ::write(m_fd, block.data() + written, block.size() - written);
        const int error = errno;
        if (count > 0) {
            written += std::size_t(count);
            m_unwritten = block.size() - written;
            continue;
        }
        lock.unlock();
        if (count < 0 && error == EINTR)
            continue;
        if (count == 0 || !isWouldBlock(error))
            return WriteOutcome::Failed;

        pollfd watched[2] = {{m_fd, POLLOUT, 0}, {m_stopFd, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return WriteOutcome::Failed;
        }
        if (watched[1].revents != 0)
            return WriteOutcome::Stopped;
        if ((watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            return WriteOutcome::Failed;
    }
    return WriteOutcome::Written;
}
