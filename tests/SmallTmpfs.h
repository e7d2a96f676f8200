#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

// A real file system of a few pages, mounted on a folder of the test's own and filled, for the
// writes that a full disk must not spoil. Mounting needs root; tests skip without it.
class SmallTmpfs
{
public:
    SmallTmpfs() = default;
    SmallTmpfs(const SmallTmpfs &) = delete;
    SmallTmpfs &operator=(const SmallTmpfs &) = delete;
    ~SmallTmpfs() { unmount(); }

    bool mount(const QString &folder, int kibibytes = 256)
    {
        m_folder = QFile::encodeName(folder);
        const QByteArray options = "size=" + QByteArray::number(kibibytes) + "k,mode=0755";
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options.constData()) == 0;
        return m_mounted;
    }

    // Fills the file system with a file `filler` until a write fails for want of space, then
    // gives `freeBytes` back (whole pages: tmpfs counts space in pages).
    bool fill(qint64 freeBytes = 0)
    {
        const QByteArray path = m_folder + "/filler";
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        qint64 size = 0;
        for (;;) {
            const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
            if (n <= 0)
                break;
            size += n;
        }
        const bool full = errno == ENOSPC;
        const bool done = full && ::ftruncate(fd, size > freeBytes ? size - freeBytes : 0) == 0;
        ::close(fd);
        return done;
    }

    void unmount()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
        m_mounted = false;
    }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};
