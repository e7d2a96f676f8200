#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// For a child process of a test: /proc taken away, as on a system that has none mounted, in a
// mount namespace of the child's own. Needs root.
enum class ProcHidden { Hidden, NoNamespace, StillThere };

inline ProcHidden hideProc()
{
    if (::unshare(CLONE_NEWNS) != 0
        || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return ProcHidden::NoNamespace;
    ::umount2("/proc", MNT_DETACH);
    return ::access("/proc/self/fd", F_OK) == 0 ? ProcHidden::StillThere : ProcHidden::Hidden;
}
