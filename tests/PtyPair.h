#pragma once

#include "link/Comm.h"
#include "link/SerialDevice.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// A pseudo-terminal pair for tests: the test holds the controller's end (the master) and the
// terminal opens the slave by its path.
struct PtyPair
{
    int master = -1;
    int slave = -1;
    QString slavePath;

    // The terminal's end made raw and let go: the test's own slave handle is not needed and
    // would keep the line up after the terminal closes it.
    bool open()
    {
        if (!openBothEnds())
            return false;
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        ::close(slave);
        slave = -1;
        return true;
    }

    // Both ends held: the slave as the system made it, for a test of the link itself to read
    // its line settings, lock and exclusive mark, with the line kept up while the link is
    // closed.
    bool openBothEnds()
    {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return false;
        slavePath = QString::fromLocal8Bit(name);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        return true;
    }

    void close()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
        master = slave = -1;
    }

    bool write(const QByteArray &bytes) const
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n
                = ::write(master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EAGAIN) {
                pollfd p{master, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    // Reads what the terminal sent until `count` bytes are in or the deadline passes, running
    // the event loop meanwhile.
    QByteArray read(qsizetype count, int timeoutMs = 5000) const
    {
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        while (got.size() < count && timer.elapsed() < timeoutMs) {
            char buf[4096];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0)
                got.append(buf, n);
            else
                QTest::qWait(5);
        }
        return got;
    }

    // Everything the terminal sent so far, without waiting.
    QByteArray drain() const
    {
        QByteArray got;
        char buf[4096];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
            got.append(buf, n);
        return got;
    }

    // Bytes the terminal sent that the test has not read.
    int unread() const
    {
        int count = 0;
        return ::ioctl(master, FIONREAD, &count) == 0 ? count : -1;
    }

    // The terminal's end as a serial port with an output queue, which a pseudo-terminal has not
    // of its own: what the terminal sent and the test, the far end, has not read waits at the
    // master, as bytes wait in a port's queue while the far end takes none. Dropping them, and
    // the close, read them away into `dropped`, as the port's driver discards them; a device
    // that cannot drop its queue keeps them.
    TComm::DeviceFactory queuedDevice(QByteArray *dropped, bool canDrop = true) const
    {
        return [this, dropped, canDrop] {
            return std::make_unique<QueuedDevice>(*this, dropped, canDrop);
        };
    }

private:
    class QueuedDevice final : public LinkDevice
    {
    public:
        QueuedDevice(const PtyPair &pty, QByteArray *dropped, bool canDrop)
            : m_pty(pty)
            , m_dropped(dropped)
            , m_canDrop(canDrop)
        { }
        OpenResult open(const std::string &name) override { return m_device.open(name); }
        void close() override
        {
            dropOutput();
            m_device.close();
        }
        std::optional<std::size_t> read(char *buffer, std::size_t size) override
        {
            return m_device.read(buffer, size);
        }
        std::optional<std::size_t> write(const char *data, std::size_t length) override
        {
            return m_device.write(data, length);
        }
        Event wait(Watch watch, std::optional<Clock::TimePoint> until) override
        {
            return m_device.wait(watch, until);
        }
        void stop() override { m_device.stop(); }
        std::size_t outputQueued() override { return std::size_t(std::max(m_pty.unread(), 0)); }
        void dropOutput() override
        {
            if (m_canDrop)
                m_dropped->append(m_pty.drain());
        }

    private:
        const PtyPair &m_pty;
        QByteArray *m_dropped;
        bool m_canDrop;
        SerialDevice m_device{Clock::system()};
    };
};

// A configuration file in a folder of its own that maps a port name to a device.
inline QString writeConfig(const QTemporaryDir &dir, const QByteArray &text)
{
    const QString path = dir.filePath(QStringLiteral("Config.ini"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(text);
    return path;
}
