#pragma once

#include <QString>
#include <QStringList>

// Qt's platform plugin reports a display it cannot open (none named, one that is not there, a
// plugin that is missing) with several lines of its own and a fatal message, which aborts the
// program with a core dump: a crash to the service that starts the terminal. While it exists,
// a PlatformStart holds every message Qt gives and turns that fatal message into one line on
// standard error, "cannot open the display" and what was asked for, and exit status 1.
// Nothing is held yet at that point (the serial port opens only with the window), so nothing
// is left behind.
class PlatformStart
{
public:
    PlatformStart();
    // The application has started: the messages held are handed on as they came.
    ~PlatformStart();
    PlatformStart(const PlatformStart &) = delete;
    PlatformStart &operator=(const PlatformStart &) = delete;
};

// The line said for a platform that did not start, from the messages of Qt's platform
// categories (qt.qpa.*) given while it tried, and the display named in the environment (null
// when none is).
QString platformFailureLine(const QStringList &platformMessages, const QString &display);
