/*
 * Formats a moment only when its second differs from the cached one; the cache has no lock, so
 * calls on one instance must not overlap.
 */
#include "platform/LogTimeStamp.h"

#include "platform/DateTimeText.h"

#include <QDateTime>

QString LogTimeStamp::text(qint64 msecsSinceEpoch)
{
    constexpr qint64 kMsecsPerSecond = 1000;
    // Rounded down, also before 1970, so that one second is one key.
    qint64 second = msecsSinceEpoch / kMsecsPerSecond;
    // Division truncates toward zero: -1 ms gives 0 with remainder -1, so second -1.
    if (msecsSinceEpoch % kMsecsPerSecond < 0)
        --second;
    if (second != m_second) {
        m_text = dateTimeText(QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch));
        m_second = second;
    }
    return m_text;
}

QString LogTimeStamp::now(const Clock &clock)
{
    return text(clock.msecsSinceEpoch());
}
