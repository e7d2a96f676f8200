#pragma once

#include "history/HistoryDb.h"
#include "platform/Fd.h"

#include <QByteArray>
#include <QString>

// Opening the history file, by the rule of the configuration file: a symbolic link is followed
// only when it belongs to the user or to the owner of its folder, and the file must be the
// user's own regular file.

struct HistoryOpen
{
    enum class Outcome {
        Opened,
        Refused, // a link not followed, a file of another user or no regular file
        InUse, // another terminal of the user writes it
        Failed, // any other error: no folder, no room, SQLite's refusal
    };
    Outcome outcome = Outcome::Failed;
    // Held while the store writes, and closed after the database: closing another descriptor
    // of the file would drop SQLite's own locks on it.
    Fd lock;
    SqliteDb db;
    QString problem; // why it did not open, for the log
    QString movedAside; // the name a damaged file or one of another program was given
};

// For the store: the missing folders made (only the user may enter them), the file locked
// against other terminals, a file that is no history file or is damaged moved aside under a
// name with `nowMs`'s local date and a new one begun.
HistoryOpen openHistoryForWriting(const QByteArray &path, qint64 nowMs);

// For a reader: read only, nothing made, nothing locked. No file yet opens nothing and is no
// problem.
HistoryOpen openHistoryForReading(const QByteArray &path);
