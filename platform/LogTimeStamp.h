#pragma once

#include "platform/Clock.h"

#include <QString>
#include <QtGlobal>

#include <limits>

// The time stamp of a log line for a moment of the system clock, as dateTimeText gives it for
// that moment in local time. Reading the local time costs a look at the system's time zone each
// time, and a busy log stamps several lines a second; so the text is made once per second of
// the clock and kept. A second of UTC is a second of local time (zone offsets and their changes
// are whole seconds), so every moment of that second has the same text.
class LogTimeStamp
{
public:
    QString text(qint64 msecsSinceEpoch);
    // The text for the present moment of `clock`'s wall time.
    QString now(const Clock &clock);

private:
    qint64 m_second = std::numeric_limits<qint64>::min();
    QString m_text;
};
