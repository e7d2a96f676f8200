#include "link/OpenFailure.h"

#include "platform/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string heldReason(const std::vector<pid_t> &holders)
{
    std::string text = "held by another program";
    for (std::size_t i = 0; i < holders.size(); ++i)
        text += (i == 0 ? " (pid " : ", ") + std::to_string(holders[i]);
    return holders.empty() ? text : text + ")";
}

// The name of group `gid`; empty when it has none.
std::string groupName(gid_t gid)
{
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 4096);
    group entry = {};
    group *found = nullptr;
    while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found ? std::string(found->gr_name) : std::string();
}

// Where a name finally leads, links followed; the name itself when that cannot be found.
std::string resolved(const std::string &path)
{
    char target[PATH_MAX];
    return ::realpath(path.c_str(), target) ? std::string(target) : path;
}

bool isNumber(const char *name)
{
    if (*name == '\0')
        return false;
    for (; *name != '\0'; ++name)
        if (*name < '0' || *name > '9')
            return false;
    return true;
}

} // namespace

std::string openFailureReason(const OpenFailure &failure)
{
    using Kind = OpenFailure::Kind;
    switch (failure.kind) {
    case Kind::NotSerial:
        return "not a serial device";
    case Kind::Folder:
        return "a folder, not a serial device";
    case Kind::OtherUsersTerminal:
        return "another user's terminal, which root does not take";
    case Kind::SystemError:
        break;
    }
    switch (failure.error) {
    case 0:
        return "refused";
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return "no such device";
    case EACCES:
    case EPERM:
        return failure.group.empty()
            ? "permission denied"
            : "permission denied (is the user in the group " + failure.group + "?)";
    // An exclusive opener holds it (TIOCEXCL), or another's lock does.
    case EBUSY:
    case EWOULDBLOCK:
        return heldReason(failure.holders);
    case ENOTTY:
        return "not a serial device";
    default:
        return systemErrorText(failure.error);
    }
}

OpenFailure examineOpenFailure(const std::string &device, int error, bool notSerial)
{
    OpenFailure failure;
    failure.error = error;
    struct stat node = {};
    const bool found = ::stat(device.c_str(), &node) == 0;
    if (notSerial) {
        failure.kind = OpenFailure::Kind::NotSerial;
    } else if (error == 0 && found && S_ISDIR(node.st_mode)) {
        failure.kind = OpenFailure::Kind::Folder;
    } else if (error == 0 && found && ::geteuid() == 0 && node.st_uid != 0) {
        failure.kind = OpenFailure::Kind::OtherUsersTerminal;
    } else if ((error == EACCES || error == EPERM) && found
        && (node.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)) {
        // Only worth naming when joining the group would let the user in.
        failure.group = groupName(node.st_gid);
    } else if (error == EBUSY || error == EWOULDBLOCK) {
        failure.holders = deviceHolders(device);
    }
    return failure;
}

std::vector<pid_t> deviceHolders(const std::string &device)
{
    const std::string target = resolved(device);
    struct stat node = {};
    if (::stat(target.c_str(), &node) != 0)
        return {};
    const std::string self = std::to_string(::getpid());
    std::vector<pid_t> holders;
    const std::unique_ptr<DIR, int (*)(DIR *)> processes(::opendir("/proc"), ::closedir);
    if (!processes)
        return holders;
    while (const dirent *process = ::readdir(processes.get())) {
        if (!isNumber(process->d_name) || self == process->d_name)
            continue;
        const std::string folder = std::string("/proc/") + process->d_name + "/fd";
        const std::unique_ptr<DIR, int (*)(DIR *)> fds(::opendir(folder.c_str()), ::closedir);
        if (!fds)
            continue;
        // A link's text names what the descriptor has open: read first, so that only a file
        // of the device's name is looked at, never one on a hung network mount. The name alone
        // is not enough: a program in another mount namespace has pseudo-terminals of its own
        // under the same names.
        while (const dirent *fd = ::readdir(fds.get())) {
            char link[PATH_MAX];
            const std::string path = folder + "/" + fd->d_name;
            const ssize_t length = ::readlink(path.c_str(), link, sizeof link);
            struct stat held = {};
            if (length > 0 && std::string(link, std::size_t(length)) == target
                && ::stat(path.c_str(), &held) == 0 && held.st_dev == node.st_dev
                && held.st_ino == node.st_ino) {
                holders.push_back(pid_t(std::strtol(process->d_name, nullptr, 10)));
                break;
            }
        }
    }
    std::sort(holders.begin(), holders.end());
    return holders;
}
