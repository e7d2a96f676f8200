#pragma once

#include "platform/Fd.h"

#include <QByteArray>

#include <functional>
#include <optional>

#include <sys/stat.h>

// Small files read and replaced whole, for the configuration file (POSIX). Names are the bytes
// the system holds (FilePath::native()).

// A symbolic link on a path, in its last name or in a folder's, is followed only when it belongs
// to the caller or to the owner of the folder that holds it, and has no second name (a hard
// link); a path through any other link names no file.

// Why others than root could change what `path` holds, in words for the log (the name on the
// way that they could change); nullopt when root alone can. Every folder the path goes
// through and every link on it must be root's; the folders must be writable by no one else,
// except that a sticky folder (/tmp) keeps root's names root's; the file's own folder and the
// file, when there is one, must be writable by root alone. A path through a link not followed
// is others'.
std::optional<QByteArray> othersThanRootMayChange(const QByteArray &path);

// Where a path leads under that rule: the folder that holds the file (an O_PATH descriptor),
// the file's name in it, and what that name is now, unfollowed (nothing when there is no such
// file yet).
struct PathLocation
{
    Fd folder;
    QByteArray name;
    std::optional<struct stat> entry;
};

// The path walked a name at a time, each name opened unfollowed in the folder reached so far, so
// that the link whose owner is judged is the link that is read; nullopt for a path through a link
// not followed, a missing folder, or a path that ends in a folder.
std::optional<PathLocation> locatePath(const QByteArray &path);

// The contents of a regular file of at most `limit` bytes. Anything else (no file, a folder, a
// FIFO, a device, a larger file, a link not followed, an error) is nullopt, at once: the open
// never blocks, and a device is not even opened.
std::optional<QByteArray> readRegularFile(const QByteArray &path, qsizetype limit);

// Replaces the file at `path` by `edit(old contents)`, all or nothing. A symbolic link stays a
// link and its target is replaced. `edit` gets nullopt when there is no file yet and returns
// nullopt to refuse. The file must be a regular file of at most `limit` bytes that the caller
// may write (for root: one with a write permission bit set). The new file keeps the old one's
// mode, group, extended attributes (and so its ACL) and owner; an owner the caller cannot give
// is taken over only when that gives no one access beyond what the caller had already. A new
// file gets the caller's default mode, or, in a set-group-ID folder that its group may write
// (and without a default ACL), the folder's group and mode 0664. The new file is written beside
// the old one without a name where the system allows (else under a hidden temporary name),
// synced and renamed over it, and the folder is synced; false on any failure, the old file then
// untouched and no temporary file left. A link that is not followed fails the write, and
// nothing is made anywhere. A write that succeeds also removes the hidden files that an earlier
// write of the same file by the same user left when it was killed (regular files of one name,
// that user's, of the hidden names' pattern).
bool replaceFile(const QByteArray &path, qsizetype limit,
    const std::function<std::optional<QByteArray>(const std::optional<QByteArray> &)> &edit);
