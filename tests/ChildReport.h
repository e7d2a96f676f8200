#pragma once

#include <QByteArray>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

// What a child process of a test wrote to its report and the status it exited with (-1 when it
// did not exit by itself).
struct ChildReport
{
    QByteArray text;
    int status = -1;
};

// Runs `work` (int work(int reportFd), giving the exit status) in a child process, for what
// the test process cannot do itself, such as giving up root; waits for it by its pid.
template <typename Work> ChildReport reportFromChild(Work work)
{
    ChildReport report;
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return report;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        ::_exit(work(channel[1]));
    }
    ::close(channel[1]);
    char buffer[512];
    for (ssize_t got; child > 0 && (got = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        report.text.append(buffer, got);
    }
    ::close(channel[0]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        report.status = WEXITSTATUS(status);
    return report;
}

// Writes all of `text` to a child's report; false when it could not.
inline bool writeReport(int reportFd, const QByteArray &text)
{
    return ::write(reportFd, text.constData(), size_t(text.size())) == text.size();
}
