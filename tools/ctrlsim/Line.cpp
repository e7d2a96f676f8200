#include "Line.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace ctrlsim {

namespace {

std::string systemError(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

// 9600 bit/s, 7N1, raw, no flow control. A pseudo-terminal keeps 8 data bits whatever is asked,
// and refuses the modem lines: neither is an error.
void setLineSettings(int fd)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return;
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS7 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tcsetattr(fd, TCSANOW, &tio);
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &lines);
    tcflush(fd, TCIOFLUSH);
}

} // namespace

Line::~Line()
{
    if (!m_link.empty()) {
        char target[PATH_MAX];
        const ssize_t n = readlink(m_link.c_str(), target, sizeof target - 1);
        // Only our own link: another run may have taken the name over since.
        if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == m_path)
            unlink(m_link.c_str());
    }
    if (m_watch >= 0)
        close(m_watch);
    if (m_heldSlave >= 0)
        close(m_heldSlave);
    if (m_fd >= 0)
        close(m_fd);
}

bool Line::openPty(std::string &error)
{
    m_fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0 || grantpt(m_fd) != 0 || unlockpt(m_fd) != 0) {
        error = systemError("cannot create a pseudo-terminal");
        return false;
    }
    char name[PATH_MAX];
    if (ptsname_r(m_fd, name, sizeof name) != 0) {
        error = systemError("cannot name the pseudo-terminal");
        return false;
    }
    m_path = name;
    // Holding the slave end open ourselves keeps the master from hanging up while no terminal
    // is connected, and keeps the line settings between terminal runs.
    m_heldSlave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_heldSlave < 0) {
        error = systemError("cannot open " + m_path);
        return false;
    }
    setLineSettings(m_heldSlave);
    m_watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watch >= 0 && inotify_add_watch(m_watch, name, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        close(m_watch);
        m_watch = -1;
    }
    return true;
}

void Line::handleWatch()
{
    char events[4096];
    while (read(m_watch, events, sizeof events) > 0) { }
    // A terminal that claimed the line exclusively leaves that mark on the pseudo-terminal after
    // it closes, as long as we hold the master; a terminal run without root would then be
    // refused the line. Once nobody holds the line's lock any more, the line is free again:
    // drop the mark and the replies that nobody read.
    if (flock(m_heldSlave, LOCK_EX | LOCK_NB) != 0)
        return;
    flock(m_heldSlave, LOCK_UN);
    ioctl(m_heldSlave, TIOCNXCL);
    tcflush(m_heldSlave, TCIFLUSH);
}

bool Line::openDevice(const std::string &path, std::string &error)
{
    m_path = path;
    m_fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) {
        error = systemError("cannot open " + path);
        return false;
    }
    if (!isatty(m_fd)) {
        error = path + " is not a serial device";
        return false;
    }
    ioctl(m_fd, TIOCEXCL);
    if (flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        error = path + " is in use";
        return false;
    }
    setLineSettings(m_fd);
    return true;
}

bool Line::makeLink(const std::string &linkPath, std::string &error)
{
    struct stat st
    {
    };
    if (lstat(linkPath.c_str(), &st) == 0) {
        // A link left behind by a run that was killed is replaced; anything else is not ours.
        if (!S_ISLNK(st.st_mode)) {
            error = linkPath + " exists and is not a symbolic link";
            return false;
        }
        unlink(linkPath.c_str());
    }
    if (symlink(m_path.c_str(), linkPath.c_str()) != 0) {
        error = systemError("cannot create the link " + linkPath);
        return false;
    }
    m_link = linkPath;
    return true;
}

void Line::send(const Transmission &tx, bool pace, Clock::time_point now)
{
    const auto step = pace ? std::chrono::duration_cast<Clock::duration>(kCharacterTime)
                           : Clock::duration::zero();
    Clock::time_point due = std::max(now, m_lineFree);
    bool first = true;
    for (const Piece &piece : tx.pieces) {
        due += std::chrono::milliseconds(piece.pauseMs);
        for (char byte : piece.bytes) {
            if (!first)
                due += step;
            first = false;
            m_out.push_back({due, byte});
        }
    }
    if (!first)
        m_lineFree = due + step;
}

std::optional<Clock::time_point> Line::nextDue() const
{
    if (m_out.empty() || m_waitingForRoom)
        return std::nullopt;
    return m_out.front().due;
}

bool Line::writeDue(Clock::time_point now)
{
    if (m_waitingForRoom)
        return true;
    std::vector<char> due;
    for (const Timed &t : m_out) {
        if (t.due > now)
            break;
        due.push_back(t.byte);
    }
    if (due.empty())
        return true;
    const ssize_t n = write(m_fd, due.data(), due.size());
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) {
            m_waitingForRoom = errno == EAGAIN;
            return true;
        }
        m_out.clear();
        return false;
    }
    m_out.erase(m_out.begin(), m_out.begin() + n);
    if (static_cast<std::size_t>(n) < due.size())
        m_waitingForRoom = true;
    return true;
}

} // namespace ctrlsim
