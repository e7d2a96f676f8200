#pragma once

#include <QProcess>

#include <csignal>

// Ends a program a test started as a service manager would: SIGTERM, then SIGKILL when it has
// not ended within `timeoutMs`.
inline void stopProcess(QProcess &process, int timeoutMs = 10000)
{
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(timeoutMs);
    }
}
