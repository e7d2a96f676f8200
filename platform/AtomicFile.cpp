#include "AtomicFile.h"

#include <QList>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// As many as the kernel follows in one path lookup.
constexpr int kMaxLinkHops = 40;
constexpr int kTempNameAttempts = 100;
constexpr mode_t kPermissionBits = 07777;
constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;

class Fd
{
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    { }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd &operator=(Fd &&other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // A close that fails (EIO on a network file system) may have lost written data.
    bool close() { return ::close(std::exchange(m_fd, -1)) == 0; }

private:
    int m_fd;
};

// Reads up to one byte past `limit`, so that a file that grew since its size was taken is seen.
bool readAll(int fd, qsizetype limit, QByteArray &data)
{
    data.clear();
    char buffer[65536];
    for (;;) {
        const size_t wanted
            = size_t(std::min<qsizetype>(qsizetype(sizeof buffer), limit + 1 - data.size()));
        const ssize_t n = ::read(fd, buffer, wanted);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        data.append(buffer, n);
        if (data.size() > limit)
            return false;
    }
}

bool writeAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A short write is followed by one that tells why (ENOSPC, EDQUOT, EFBIG, EIO).
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.first(slash);
}

// The file a chain of symbolic links ends in (or would be created as); empty for a loop.
QByteArray linkTarget(QByteArray path)
{
    for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
        struct stat st = {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        QByteArray target(qsizetype(st.st_size) + 1, '\0');
        const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (n <= 0 || n >= target.size())
            return {};
        target.truncate(n);
        path = target.startsWith('/') ? target : folderOf(path) + '/' + target;
    }
    return {};
}

QList<QByteArray> attributeNames(int fd)
{
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size <= 0)
            return {};
        QByteArray list(size, '\0');
        const ssize_t n = ::flistxattr(fd, list.data(), size_t(list.size()));
        if (n < 0 && errno == ERANGE)
            continue; // grew in between
        if (n <= 0)
            return {};
        list.truncate(n - 1); // the last name's NUL
        return list.split('\0');
    }
}

std::optional<QByteArray> attributeValue(int fd, const QByteArray &name)
{
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name.constData(), nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray value(size, '\0');
        const ssize_t n = ::fgetxattr(fd, name.constData(), value.data(), size_t(value.size()));
        if (n < 0 && errno == ERANGE)
            continue;
        if (n < 0)
            return std::nullopt;
        value.truncate(n);
        return value;
    }
}

// The new file gets exactly the old one's extended attributes: the access ACL is one of them
// (system.posix_acl_access), and so is an SELinux label. One that the folder's default ACL
// gave the new file, and the old one lacks, is removed.
bool copyAttributes(int from, int to)
{
    const QList<QByteArray> wanted = attributeNames(from);
    for (const QByteArray &name : attributeNames(to)) {
        if (!wanted.contains(name) && ::fremovexattr(to, name.constData()) != 0)
            return false;
    }
    for (const QByteArray &name : wanted) {
        const std::optional<QByteArray> value = attributeValue(from, name);
        if (!value)
            return false;
        if (attributeValue(to, name) == value)
            continue; // already so, e.g. a label the system gives every file here
        if (::fsetxattr(to, name.constData(), value->constData(), size_t(value->size()), 0) != 0)
            return false;
    }
    return true;
}

// A caller who may not give the new file the old owner becomes its owner. That is allowed only
// when the owner's permissions give the caller nothing it did not have through its class of the
// old file (asked of the kernel, so that an ACL entry counts).
bool mayTakeOver(int folder, const QByteArray &name, mode_t mode)
{
    const struct
    {
        mode_t ownerBit;
        int access;
    } rights[] = {{S_IRUSR, R_OK}, {S_IWUSR, W_OK}, {S_IXUSR, X_OK}};
    for (const auto &right : rights) {
        if ((mode & right.ownerBit)
            && ::faccessat(folder, name.constData(), right.access, AT_EACCESS) != 0)
            return false;
    }
    return true;
}

// Owner and group as they were, then the attributes, then the mode: a change of owner clears the
// set-user-ID bit and setting an ACL sets the group bits, so the mode comes last.
bool keepMetadata(int folder, const QByteArray &name, const struct stat &old, int oldFd, int fd)
{
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        if (errno != EPERM)
            return false;
        // A group the caller is not in cannot be given: the file is not replaced.
        if (::fchown(fd, uid_t(-1), old.st_gid) != 0)
            return false;
        if (!mayTakeOver(folder, name, old.st_mode))
            return false;
    }
    if (!copyAttributes(oldFd, fd))
        return false;
    return ::fchmod(fd, old.st_mode & kPermissionBits) == 0;
}

// The system's own answer to "may I write this file", the read-only attribute for root.
bool mayWrite(int folder, const QByteArray &name, const struct stat &st)
{
    if (::geteuid() == 0)
        return (st.st_mode & kAnyWriteBit) != 0;
    return ::faccessat(folder, name.constData(), W_OK, AT_EACCESS) == 0;
}

QByteArray tempName(const QByteArray &name)
{
    return '.' + name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36)
        + QByteArrayLiteral(".new");
}

} // namespace

std::optional<QByteArray> readRegularFile(const QByteArray &path, qsizetype limit)
{
    if (path.isEmpty())
        return std::nullopt;
    // Looked at before it is opened: opening a device can already act (a serial port raises its
    // control lines), and a FIFO could block.
    struct stat st = {};
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit)
        return std::nullopt;
    const Fd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    QByteArray data;
    if (!readAll(fd.get(), limit, data))
        return std::nullopt;
    return data;
}

bool replaceFile(const QByteArray &path, qsizetype limit,
    const std::function<std::optional<QByteArray>(const std::optional<QByteArray> &)> &edit)
{
    if (path.isEmpty())
        return false;
    const QByteArray target = linkTarget(path);
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray name = target.sliced(slash + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    const Fd folder(::open(folderOf(target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen())
        return false;

    struct stat old = {};
    const bool exists = ::fstatat(folder.get(), name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        return false;
    Fd oldFd;
    std::optional<QByteArray> contents;
    if (exists) {
        if (!S_ISREG(old.st_mode) || old.st_size > limit || !mayWrite(folder.get(), name, old))
            return false;
        oldFd = Fd(::openat(folder.get(), name.constData(),
            O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened = {};
        if (!oldFd.isOpen() || ::fstat(oldFd.get(), &opened) != 0 || opened.st_ino != old.st_ino
            || opened.st_dev != old.st_dev)
            return false;
        contents.emplace();
        if (!readAll(oldFd.get(), limit, *contents))
            return false;
    }
    const std::optional<QByteArray> result = edit(contents);
    // A file the terminal would not read again is not written either.
    if (!result || result->size() > limit)
        return false;

    // The new file is private until it has the old one's owner and mode; a file that did not
    // exist gets the caller's default mode (and the folder's default ACL) from the system.
    QByteArray temp;
    Fd fd;
    for (int attempt = 0; attempt < kTempNameAttempts && !fd.isOpen(); ++attempt) {
        temp = tempName(name);
        fd = Fd(::openat(folder.get(), temp.constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
            exists ? S_IRUSR | S_IWUSR : 0666));
        if (!fd.isOpen() && errno != EEXIST)
            return false;
    }
    if (!fd.isOpen())
        return false;

    const bool written = (!exists || keepMetadata(folder.get(), name, old, oldFd.get(), fd.get()))
        && writeAll(fd.get(), *result) && ::fsync(fd.get()) == 0 && fd.close()
        && ::renameat(folder.get(), temp.constData(), folder.get(), name.constData()) == 0;
    if (!written) {
        ::unlinkat(folder.get(), temp.constData(), 0);
        return false;
    }
    // The rename itself reaches the disk only with its folder. A file system that cannot sync a
    // folder says EINVAL; any other error means the disk failed under the rename.
    return ::fsync(folder.get()) == 0 || errno == EINVAL;
}
