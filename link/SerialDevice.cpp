#include "link/SerialDevice.h"

#include "link/OpenFailure.h"

#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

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

// Device numbers that every Linux system gives the same devices.
// Unix98 pseudo-terminal slaves (/dev/pts/N): devpts gives them no entry in /sys.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;
// The virtual consoles tty0 to tty63; the major's higher minors are the UARTs ttyS0 on.
constexpr unsigned kVirtualConsoleMajor = 4;
constexpr unsigned kLastVirtualConsoleMinor = 63;
// /dev/tty, /dev/console and /dev/ptmx.
constexpr unsigned kTtyAuxMajor = 5;
constexpr unsigned kControllingTerminalMinor = 0;
constexpr unsigned kConsoleMinor = 1;
constexpr unsigned kPtyMultiplexerMinor = 2;

// Only for the tests and the demo, whose simulator's line is a pseudo-terminal: root's
// terminal opens a pseudo-terminal of root's when the environment it was started with says
// so. Config.ini has no say, and neither has the environment of a program started with
// another user's rights (secure_getenv, and both user ids root).
constexpr char kRootPtyVariable[] = "CORVANE_TEST_ROOT_PTY";

bool rootMayUsePseudoTerminals()
{
    if (::getuid() != 0 || ::geteuid() != 0)
        return false;
    const char *value = ::secure_getenv(kRootPtyVariable);
    return value && std::strcmp(value, "1") == 0;
}

bool isPtySlave(dev_t device)
{
    return ::major(device) >= kFirstPtySlaveMajor && ::major(device) <= kLastPtySlaveMajor;
}

// The entry of the character device `device` in /sys (`what`: "subsystem", "device"), asked
// without opening the device.
std::string sysEntry(dev_t device, const char *what)
{
    char path[64];
    std::snprintf(
        path, sizeof path, "/sys/dev/char/%u:%u/%s", ::major(device), ::minor(device), what);
    return path;
}

// Whether the kernel files the device under the terminals, the class of every serial line
// (ttyS, ttyUSB, ttyACM, ...).
bool isTerminalDevice(dev_t device)
{
    if (isPtySlave(device))
        return true;
    char resolved[PATH_MAX];
    return ::realpath(sysEntry(device, "subsystem").c_str(), resolved)
        && std::strcmp(resolved, "/sys/class/tty") == 0;
}

// A terminal with a driver's device under it: a UART, a USB adapter, a modem's port. Consoles,
// virtual terminals, pseudo-terminals and /dev/tty are the kernel's own and have none.
bool isSerialLine(dev_t device)
{
    struct stat st = {};
    return ::stat(sysEntry(device, "device").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct Judgement
{
    LinkDevice::OpenResult result;
    // For the link's error, when the kind of refusal is not one examineOpenFailure() tells.
    const char *why;
};

// What a node found under the device's name is to the link, before it is opened. Whoever runs
// the terminal, it never takes a console or a session's terminal for the line: the requests
// would go to the screen or to someone's shell, and what is typed there would be read as
// replies. Root's terminal opens nothing but a serial line of root's.
Judgement judgeNode(const struct stat &node)
{
    using R = LinkDevice::OpenResult;
    // A folder cannot be opened for reading and writing at all.
    if (S_ISDIR(node.st_mode))
        return {R::CannotOpen, nullptr};
    if (!S_ISCHR(node.st_mode) || !isTerminalDevice(node.st_rdev))
        return {R::NotATerminal, nullptr};
    const unsigned major = ::major(node.st_rdev);
    const unsigned minor = ::minor(node.st_rdev);
    if (major == kTtyAuxMajor && minor == kControllingTerminalMinor)
        return {R::CannotOpen,
            "the controlling terminal of whoever runs the terminal (/dev/tty), not a serial "
            "line"};
    if ((major == kTtyAuxMajor && minor == kConsoleMinor)
        || (major == kVirtualConsoleMajor && minor <= kLastVirtualConsoleMinor))
        return {R::CannotOpen, "a console, not a serial line"};
    if (major == kTtyAuxMajor && minor == kPtyMultiplexerMinor)
        return {R::CannotOpen, "the pseudo-terminal multiplexer (/dev/ptmx), not a serial line"};
    if (::geteuid() != 0)
        return {R::Opened, nullptr};
    if (isPtySlave(node.st_rdev) && !rootMayUsePseudoTerminals())
        return {R::CannotOpen,
            "a pseudo-terminal (a session's terminal); run as root, the terminal opens only a "
            "serial line"};
    if (!isPtySlave(node.st_rdev) && !isSerialLine(node.st_rdev))
        return {R::CannotOpen,
            "a terminal of no serial driver; run as root, the terminal opens only a serial line"};
    // Root may open any user's terminal: another user's device is that user's to use.
    if (node.st_uid != 0)
        return {R::CannotOpen, nullptr};
    return {R::Opened, nullptr};
}

// Opens for use the node held by `node` (O_PATH), through its name in /proc, so that no other
// node can take the device name's place in between; by that name again where /proc is missing.
Fd openNode(const Fd &node, const std::string &device)
{
    constexpr int kFlags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", node.get());
    Fd fd(::open(self, kFlags));
    if (fd.isOpen() || errno != ENOENT)
        return fd;
    return Fd(::open(device.c_str(), kFlags));
}

// Looks at the node named `device` and opens it when it is a terminal the link may use; `found`
// is what was looked at, `why` says why it was refused where examineOpenFailure() cannot tell. Looked at before it is opened: opening a
// device can already act (a watchdog starts to count down, a modem dials out). O_PATH only
// finds the node.
LinkDevice::OpenResult openJudged(
    const std::string &device, Fd &fd, struct stat &found, std::string &why)
{
    const Fd node(::open(device.c_str(), O_PATH | O_CLOEXEC));
    if (!node.isOpen())
        return LinkDevice::OpenResult::CannotOpen;
    if (::fstat(node.get(), &found) != 0)
        return LinkDevice::OpenResult::CannotOpen;
    const Judgement judged = judgeNode(found);
    if (judged.result != LinkDevice::OpenResult::Opened) {
        if (judged.why)
            why = judged.why;
        return judged.result;
    }
    fd = openNode(node, device);
    return fd.isOpen() ? judged.result : LinkDevice::OpenResult::CannotOpen;
}

// What a read or write on the non-blocking device moved: the bytes, 0 when it would have had to
// wait, nothing when it failed (a 0 from either is a device gone). Interrupted calls go again.
template <typename Call> std::optional<std::size_t> transferred(Call call)
{
    for (;;) {
        const ssize_t count = call();
        if (count > 0)
            return std::size_t(count);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        return std::nullopt;
    }
}

class KernelSerialDriver final : public SerialDriver
{
public:
    bool flags(int fd, int &flags) override
    {
        serial_struct settings = {};
        if (::ioctl(fd, TIOCGSERIAL, &settings) != 0)
            return false;
        flags = settings.flags;
        return true;
    }
    // The other settings go back as they were read.
    bool setFlags(int fd, int flags) override
    {
        serial_struct settings = {};
        if (::ioctl(fd, TIOCGSERIAL, &settings) != 0)
            return false;
        settings.flags = flags;
        return ::ioctl(fd, TIOCSSERIAL, &settings) == 0;
    }
};

} // namespace

SerialDriver &SerialDriver::system()
{
    static KernelSerialDriver driver;
    return driver;
}

SerialDevice::SerialDevice(const Clock &clock, SerialDriver &driver)
    : m_clock(clock)
    , m_driver(driver)
{ }

SerialDevice::~SerialDevice()
{
    close();
}

// The reason comes from errno as the failing step left it (closing a descriptor keeps it); a
// device refused by its kind or owner leaves it at 0.
LinkDevice::OpenResult SerialDevice::open(const std::string &name)
{
    errno = 0;
    m_judgedRefusal.clear();
    const OpenResult result = openDevice(name);
    const int error = errno;
    if (result == OpenResult::Opened)
        m_openRefusal.clear();
    else if (!m_judgedRefusal.empty())
        m_openRefusal = m_judgedRefusal;
    else
        m_openRefusal
            = openFailureReason(examineOpenFailure(name, error, result == OpenResult::NotATerminal));
    return result;
}

LinkDevice::OpenResult SerialDevice::openDevice(const std::string &name)
{
    if (m_fd.isOpen())
        return OpenResult::CannotOpen;

    Fd fd;
    struct stat found = {};
    if (const OpenResult judged = openJudged(name, fd, found, m_judgedRefusal);
        judged != OpenResult::Opened)
        return judged;
    // Opened by its name where /proc is missing, that name may lead elsewhere by now: the device
    // must be the one that was looked at.
    struct stat opened = {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISCHR(opened.st_mode)
        || opened.st_rdev != found.st_rdev)
        return OpenResult::CannotOpen;
    // TIOCEXCL below keeps out other openers, but not root; the lock keeps out every opener
    // that asks for it, root and a second link in this program included.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return OpenResult::CannotOpen;
    termios settings = {};
    if (::tcgetattr(fd.get(), &settings) != 0)
        return OpenResult::NotATerminal;

    // From here on the device is held as close() lets it go.
    m_fd = std::move(fd);
    m_foundSettings = settings;
    auto undo = qScopeGuard([this] { release(); });
    (void)::ioctl(m_fd.get(), TIOCEXCL);
    applyLineSettings(m_fd.get(), settings);
    askLowLatency();
    // After the settings, so that input taken in under the old ones goes too.
    if (::tcflush(m_fd.get(), TCIOFLUSH) != 0)
        return OpenResult::CannotFlush;
    m_stop.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m_stop.isOpen())
        return OpenResult::NoStopSignal;
    undo.dismiss();
    return OpenResult::Opened;
}

void SerialDevice::close()
{
    if (!m_fd.isOpen())
        return;
    (void)::tcflush(m_fd.get(), TCIOFLUSH);
    release();
}

// The line settings found at open go back (a device that has gone refuses them, which is no
// matter), and so does the exclusive mark; the lock goes with the last descriptor.
void SerialDevice::release()
{
    m_stop.reset();
    restoreLatency();
    (void)::tcsetattr(m_fd.get(), TCSANOW, &m_foundSettings);
    (void)::ioctl(m_fd.get(), TIOCNXCL);
    m_fd.reset();
}

// A USB adapter holds what it receives until its latency timer runs out (16 ms for an FTDI
// adapter), which blurs the gap that ends a reply by as much; with low latency asked for, the
// driver sets that timer to 1 ms. A driver without the setting (a pseudo-terminal) or one that
// refuses it leaves the line as it is, which is no fault of the line's.
void SerialDevice::askLowLatency()
{
    int flags = 0;
    if (!m_driver.flags(m_fd.get(), flags) || (flags & ASYNC_LOW_LATENCY) != 0)
        return;
    m_latencyLowered = m_driver.setFlags(m_fd.get(), flags | ASYNC_LOW_LATENCY);
}

// Only what open() changed goes back; a device that has gone refuses it, which is no matter.
void SerialDevice::restoreLatency()
{
    if (!std::exchange(m_latencyLowered, false))
        return;
    int flags = 0;
    if (m_driver.flags(m_fd.get(), flags))
        (void)m_driver.setFlags(m_fd.get(), flags & ~ASYNC_LOW_LATENCY);
}

std::optional<std::size_t> SerialDevice::read(char *buffer, std::size_t size)
{
    return transferred([&] { return ::read(m_fd.get(), buffer, size); });
}

std::optional<std::size_t> SerialDevice::write(const char *data, std::size_t length)
{
    return transferred([&] { return ::write(m_fd.get(), data, length); });
}

// ppoll() takes nanoseconds: the reader wakes at the gap's end itself, not at the next whole
// millisecond after it. The wait ends once `until` has passed, never at it.
LinkDevice::Event SerialDevice::wait(Watch watch, std::optional<Clock::TimePoint> until)
{
    pollfd watched[2] = {{m_stop.get(), POLLIN, 0},
        {m_fd.get(), short(watch == Watch::Output ? POLLOUT : POLLIN), 0}};
    const nfds_t count = watch == Watch::StopOnly ? 1 : 2;
    for (;;) {
        int ready = 0;
        if (!until) {
            ready = ::ppoll(watched, count, nullptr, nullptr);
        } else {
            const auto left
                = std::max(*until - m_clock.monotonic(), Clock::TimePoint::duration::zero()) + 1ns;
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
            const timespec timeout = {time_t(seconds.count()), long((left - seconds).count())};
            ready = ::ppoll(watched, count, &timeout, nullptr);
        }
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Event::Failed;
        if (watched[0].revents != 0)
            return Event::Stopped;
        const short events = count > 1 ? watched[1].revents : 0;
        // A device that hangs up stays readable and reports POLLHUP for ever.
        if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            return Event::HungUp;
        return events != 0 ? Event::Ready : Event::TimedOut;
    }
}

// Stays raised until the descriptor is closed, so that every later wait sees it.
void SerialDevice::stop()
{
    const std::uint64_t raise = 1;
    (void)!::write(m_stop.get(), &raise, sizeof raise);
}

std::size_t SerialDevice::outputQueued()
{
    // A device that cannot tell (one that has gone) is taken to hold nothing.
    int queued = 0;
    if (::ioctl(m_fd.get(), TIOCOUTQ, &queued) == 0 && queued > 0)
        return std::size_t(queued);
    return 0;
}

void SerialDevice::dropOutput()
{
    (void)::tcflush(m_fd.get(), TCOFLUSH);
}
