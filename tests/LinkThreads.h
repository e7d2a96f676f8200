#pragma once

#include "link/LinkWorkers.h"

#include <QDir>
#include <QFile>
#include <QString>

// The link's worker threads that run in process `pid`, told by their names: none once the link
// is closed, as after the loss of its device.
inline int linkThreadsOf(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    int count = 0;
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        count += name == LinkWorkers::kReaderName || name == LinkWorkers::kWriterName ? 1 : 0;
    }
    return count;
}
