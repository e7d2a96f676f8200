#include "AtomicFile.h"

#include "platform/Fd.h"

#include <QList>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>
#include <vector>

#include <cstdio>
#include <dirent.h>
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

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

// A symbolic link is followed only when it belongs to the caller or to the owner of the folder
// that holds it, the rule the kernel keeps in sticky folders (fs.protected_symlinks). The
// operators' group may write the configuration folder: a link one of them plants there must
// not lead root's reads and writes to a file of that operator's choosing. A link with a second
// name is never followed, whoever owns it: the name in a folder of the caller's or its owner's
// may be a hard link, made by anyone while fs.protected_hardlinks was off, to a link of theirs
// found anywhere (one of /etc/alternatives, say).
bool mayFollow(const struct stat &link, int folder)
{
    if (link.st_nlink > 1)
        return false;
    struct stat holder = {};
    return link.st_uid == ::geteuid()
        || (::fstat(folder, &holder) == 0 && link.st_uid == holder.st_uid);
}

// What the link open as `link` (O_PATH) says; empty when it cannot be read whole.
QByteArray linkText(int link)
{
    QByteArray text(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(link, "", text.data(), size_t(text.size()));
    if (n <= 0 || n >= text.size())
        return {};
    text.truncate(n);
    return text;
}

// A folder the walk went through or a link it followed, with the path by which it got there.
struct Step
{
    QByteArray path;
    struct stat st;
};

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// locatePath(), and `trail`, when given, gets every folder the walk was in, the last one being
// the file's, and every link it followed. Nothing is looked up twice: the folder the walk goes
// on in is the one that was looked at. Every link on the way, in the folders as in the last
// name, has to pass mayFollow().
std::optional<PathLocation> walkPath(const QByteArray &path, std::vector<Step> *trail)
{
    if (path.isEmpty() || path.contains('\0'))
        return std::nullopt;
    QByteArray at = path.startsWith('/') ? QByteArray("/") : QByteArray(".");
    Fd folder(::open(at.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const auto record = [trail](const QByteArray &where, int fd) {
        if (!trail)
            return true;
        Step step{where, {}};
        if (::fstat(fd, &step.st) != 0)
            return false;
        trail->push_back(step);
        return true;
    };
    if (folder.isOpen() && !record(at, folder.get()))
        return std::nullopt;
    QByteArray rest = path;
    int hops = 0;
    while (folder.isOpen()) {
        // A path that ends in a slash names a folder.
        if (rest.endsWith('/'))
            return std::nullopt;
        qsizetype begin = 0;
        while (begin < rest.size() && rest[begin] == '/')
            ++begin;
        const qsizetype slash = rest.indexOf('/', begin);
        const QByteArray part = slash < 0 ? rest.sliced(begin) : rest.sliced(begin, slash - begin);
        rest = slash < 0 ? QByteArray() : rest.sliced(slash + 1);
        const bool last = rest.isEmpty();
        if (part == "." || part == "..") {
            if (last)
                return std::nullopt;
            if (part == "..") {
                folder = Fd(::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
                at = joined(at, part);
                if (folder.isOpen() && !record(at, folder.get()))
                    return std::nullopt;
            }
            continue;
        }
        Fd entry(::openat(folder.get(), part.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry.isOpen()) {
            if (last && errno == ENOENT)
                return PathLocation{std::move(folder), part, std::nullopt};
            return std::nullopt;
        }
        struct stat st = {};
        if (::fstat(entry.get(), &st) != 0)
            return std::nullopt;
        if (S_ISLNK(st.st_mode)) {
            if (++hops > kMaxLinkHops || !mayFollow(st, folder.get()))
                return std::nullopt;
            const QByteArray target = linkText(entry.get());
            if (target.isEmpty())
                return std::nullopt;
            if (trail)
                trail->push_back({joined(at, part), st});
            if (target.startsWith('/')) {
                folder = Fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                at = "/";
                if (folder.isOpen() && !record(at, folder.get()))
                    return std::nullopt;
            }
            rest = last ? target : target + '/' + rest;
            continue;
        }
        if (last)
            return PathLocation{std::move(folder), part, st};
        if (!S_ISDIR(st.st_mode))
            return std::nullopt;
        folder = std::move(entry);
        at = joined(at, part);
        if (!record(at, folder.get()))
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<PathLocation> locatePath(const QByteArray &path)
{
    return walkPath(path, nullptr);
}

namespace {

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

// Whether tempName(name) can give `entry`: the random part is a 32-bit number in base 36.
bool isTempNameOf(const QByteArray &entry, const QByteArray &name)
{
    static const qsizetype maxDigits = QByteArray::number(quint32(-1), 36).size();
    const QByteArray prefix = '.' + name + '.';
    const QByteArray suffix = QByteArrayLiteral(".new");
    if (!entry.startsWith(prefix) || !entry.endsWith(suffix))
        return false;
    const qsizetype digits = entry.size() - prefix.size() - suffix.size();
    if (digits < 1 || digits > maxDigits)
        return false;
    const QByteArray number = entry.sliced(prefix.size(), digits);
    return std::all_of(number.begin(), number.end(),
        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// A write killed between giving its new file a hidden name and the rename leaves that file
// behind. A later write of the same file removes such leftovers, but only what its own kind of
// write could have left: a regular file of one name, the caller's, of the hidden name's
// pattern. A name changed between the look and the removal loses just that name (no file goes
// while it has another), and anyone who can change names in the folder may remove them too.
void removeLeftovers(int folder, const QByteArray &name)
{
    Fd listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *dir = listing.isOpen() ? ::fdopendir(listing.get()) : nullptr;
    if (!dir)
        return;
    listing.release(); // closedir closes it
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray entryName(entry->d_name);
        struct stat st = {};
        if (isTempNameOf(entryName, name)
            && ::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid())
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(dir);
}

// A folder whose group shares its files: new files get its group (set-group-ID) and members
// may write in it. A file made there is for the group too, whatever the caller's umask, unless
// a default ACL of the folder says otherwise.
bool isGroupsFolder(int folder, struct stat &st)
{
    return ::fstat(folder, &st) == 0 && (st.st_mode & S_ISGID) && (st.st_mode & S_IWGRP)
        && ::fgetxattr(folder, "system.posix_acl_default", nullptr, 0) < 0;
}

constexpr mode_t kGroupsFileMode = 0664;

// A new file (there was none to copy from) in the group's folder gets the folder's group and
// a mode that lets the group read and write it.
bool shareWithGroup(int folder, int fd)
{
    struct stat holder = {};
    if (!isGroupsFolder(folder, holder))
        return true;
    struct stat made = {};
    if (::fstat(fd, &made) != 0)
        return false;
    if (made.st_gid != holder.st_gid && ::fchown(fd, uid_t(-1), holder.st_gid) != 0)
        return false;
    return ::fchmod(fd, kGroupsFileMode) == 0;
}

// The descriptor's own name in /proc, by which a file without a name can be given one.
QByteArray procPath(int fd)
{
    return QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
}

bool tmpfileUnsupported(int error)
{
    // EISDIR: a kernel that does not know O_TMPFILE takes it for O_DIRECTORY alone.
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// The new file of a replacement. Where the file system and /proc allow it, it is made without a
// name (O_TMPFILE) and named only once it is whole and synced: a crash or a power cut in the
// middle of the write leaves nothing, the file system frees it. Elsewhere it is a hidden file
// of a random name beside the old one. A named file that does not take the old one's place is
// removed again, and only while the name still holds it: nothing else is ever removed.
class NewFile
{
public:
    NewFile(int folder, const QByteArray &name, mode_t mode)
        : m_folder(folder)
        , m_name(name)
    {
        m_fd = Fd(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (m_fd.isOpen()) {
            struct stat viaProc = {};
            m_unnamed = ::fstat(m_fd.get(), &m_made) == 0
                && ::stat(procPath(m_fd.get()).constData(), &viaProc) == 0
                && sameFile(viaProc, m_made);
            if (m_unnamed)
                return;
            m_fd = Fd(); // the file goes with its descriptor
        } else if (!tmpfileUnsupported(errno)) {
            return;
        }
        for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
            const QByteArray temp = tempName(name);
            m_fd = Fd(::openat(folder, temp.constData(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
            if (m_fd.isOpen()) {
                if (::fstat(m_fd.get(), &m_made) == 0) {
                    m_temp = temp;
                } else {
                    ::unlinkat(folder, temp.constData(), 0);
                    m_fd = Fd();
                }
                return;
            }
            if (errno != EEXIST)
                return;
        }
    }
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;
    ~NewFile()
    {
        struct stat now = {};
        if (!m_placed && !m_temp.isEmpty()
            && ::fstatat(m_folder, m_temp.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0
            && sameFile(now, m_made))
            ::unlinkat(m_folder, m_temp.constData(), 0);
    }

    bool isOpen() const { return m_fd.isOpen(); }
    int fd() const { return m_fd.get(); }

    // Syncs the file and puts it in the name's place: over the old file when `replacing`, else
    // as a new file that must not meet one made since the name was looked at (that one was not
    // read, and is not replaced).
    bool commit(bool replacing)
    {
        if (::fsync(m_fd.get()) != 0)
            return false;
        if (!m_unnamed) {
            if (!m_fd.close())
                return false;
        } else if (!replacing) {
            m_placed = ::linkat(AT_FDCWD, procPath(m_fd.get()).constData(), m_folder,
                           m_name.constData(), AT_SYMLINK_FOLLOW)
                == 0;
            return m_placed;
        } else if (!linkUnnamed()) {
            return false;
        }
        // The synced data is safe: the descriptor of a file made without a name stays open
        // until the rename, so that the two calls follow each other at once.
        m_placed = rename(replacing);
        return m_placed;
    }

private:
    bool rename(bool replacing) const
    {
        if (!replacing) {
            if (::renameat2(
                    m_folder, m_temp.constData(), m_folder, m_name.constData(), RENAME_NOREPLACE)
                == 0)
                return true;
            // EINVAL: a file system that cannot tell; the name was free when it was looked at.
            if (errno != EINVAL)
                return false;
        }
        return ::renameat(m_folder, m_temp.constData(), m_folder, m_name.constData()) == 0;
    }

    // There is no way to put a file without a name over another: it gets a hidden name of its
    // own first, for just as long as the rename takes.
    bool linkUnnamed()
    {
        const QByteArray self = procPath(m_fd.get());
        for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
            const QByteArray temp = tempName(m_name);
            if (::linkat(AT_FDCWD, self.constData(), m_folder, temp.constData(), AT_SYMLINK_FOLLOW)
                == 0) {
                m_temp = temp;
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    int m_folder;
    QByteArray m_name;
    Fd m_fd;
    struct stat m_made = {};
    bool m_unnamed = false;
    QByteArray m_temp; // the name this write gave the new file, if any
    bool m_placed = false;
};

} // namespace

std::optional<QByteArray> readRegularFile(const QByteArray &path, qsizetype limit)
{
    // Looked at before it is opened: opening a device can already act (a serial port raises its
    // control lines), and a FIFO could block.
    const std::optional<PathLocation> at = locatePath(path);
    if (!at || !at->entry || !S_ISREG(at->entry->st_mode) || at->entry->st_size > limit)
        return std::nullopt;
    const Fd fd(::openat(at->folder.get(), at->name.constData(),
        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st = {};
    if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0 || !sameFile(st, *at->entry))
        return std::nullopt;
    QByteArray data;
    if (!readAll(fd.get(), limit, data))
        return std::nullopt;
    return data;
}

bool replaceFile(const QByteArray &path, qsizetype limit,
    const std::function<std::optional<QByteArray>(const std::optional<QByteArray> &)> &edit)
{
    const std::optional<PathLocation> at = locatePath(path);
    if (!at)
        return false;
    const QByteArray &name = at->name;
    const Fd folder(::openat(at->folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen())
        return false;

    // From here on the name is taken as it is now, never followed: a link put in its place
    // since it was located is no regular file, and a file put there is told by its inode.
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
        if (!oldFd.isOpen() || ::fstat(oldFd.get(), &opened) != 0 || !sameFile(opened, old))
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
    NewFile file(folder.get(), name, exists ? S_IRUSR | S_IWUSR : 0666);
    const bool written = file.isOpen()
        && (exists ? keepMetadata(folder.get(), name, old, oldFd.get(), file.fd())
                   : shareWithGroup(folder.get(), file.fd()))
        && writeAll(file.fd(), *result) && file.commit(exists);
    if (!written)
        return false;
    // The rename itself reaches the disk only with its folder. A file system that cannot sync a
    // folder says EINVAL; any other error means the disk failed under the rename.
    if (::fsync(folder.get()) != 0 && errno != EINVAL)
        return false;
    removeLeftovers(folder.get(), name);
    return true;
}

namespace {

// Why others than root may change the folder, file or link `st` found at `path`; `strict`: a
// sticky folder counts as others' when any user may write it.
std::optional<QByteArray> othersMayChange(
    const QByteArray &path, const struct stat &st, bool strict)
{
    if (st.st_uid != 0)
        return path + " belongs to user " + QByteArray::number(st.st_uid) + ", not root";
    if (S_ISLNK(st.st_mode))
        return std::nullopt; // a link cannot be changed, only replaced in its folder
    constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;
    const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
    if ((st.st_mode & kOthersWrite) && (strict || !sticky))
        return path + " may be written by others than root";
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> othersThanRootMayChange(const QByteArray &path)
{
    std::vector<Step> trail;
    const std::optional<PathLocation> at = walkPath(path, &trail);
    if (!at)
        return path + " cannot be followed to a file";
    const auto holder = std::find_if(
        trail.rbegin(), trail.rend(), [](const Step &step) { return S_ISDIR(step.st.st_mode); });
    for (auto step = trail.rbegin(); step != trail.rend(); ++step) {
        if (const auto why = othersMayChange(step->path, step->st, step == holder))
            return why;
    }
    if (!at->entry)
        return std::nullopt;
    const QByteArray file
        = joined(holder == trail.rend() ? QByteArray(".") : holder->path, at->name);
    if (!S_ISREG(at->entry->st_mode))
        return file + " is not a regular file";
    return othersMayChange(file, *at->entry, true);
}
