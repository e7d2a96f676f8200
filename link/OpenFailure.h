#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

// Why a device would not open, in the words that follow its name in the link's error: the
// system's reason, and where it is known what stands in the way (the group that may use the
// device, the programs that hold it).
struct OpenFailure
{
    enum class Kind {
        SystemError, // `error` says why
        NotSerial, // not a terminal's character device, or one without line settings
        Folder,
        OtherUsersTerminal, // refused to root: another user's session
    };

    Kind kind = Kind::SystemError;
    int error = 0;
    // For a refused access: the device's group, when its members may read and write it.
    std::string group;
    // For a device in use: the other processes that have it open, as far as they can be seen.
    std::vector<pid_t> holders;
};

std::string openFailureReason(const OpenFailure &failure);

// What can be found out about why the device named `device` did not open after `error` (errno
// of the step that failed; 0 when the link refused the device by its kind or owner).
OpenFailure examineOpenFailure(const std::string &device, int error, bool notSerial);

// The processes other than this one with `device` open, found through /proc/<pid>/fd where that
// is readable (a user sees its own processes, root every one); in rising order.
std::vector<pid_t> deviceHolders(const std::string &device);
