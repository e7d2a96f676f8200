/*
 * Filters the window's events and swallows its update requests, starting a timer at the first one
 * held. When the timer fires or a caller releases, one fresh request is posted, and m_releasing
 * lets it through the same filter.
 */
#include "terminal/PaintPacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimerEvent>
#include <QWidget>

PaintPacer::PaintPacer(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    setObjectName(QStringLiteral("PaintPacer"));
    window->installEventFilter(this);
}

bool PaintPacer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || event->type() != QEvent::UpdateRequest)
        return false;
    // This is the request release() posted; the time since the last paint is counted from here.
    if (m_releasing) {
        m_releasing = false;
        m_sincePaint.start();
        return false;
    }
    if (!m_holding) {
        m_holding = true;
        m_timer.start(int(kWindow.count()), Qt::PreciseTimer, this);
    }
    return true;
}

void PaintPacer::releaseWhenDue()
{
    if (!m_holding)
        return;
    // Before the first paint there is no time to count from, so a full window is taken as passed.
    // With a paint 15 ms ago, the timer is restarted for the remaining 5 ms.
    const qint64 sincePaint = m_sincePaint.isValid() ? m_sincePaint.elapsed() : kWindow.count();
    if (sincePaint >= kWindow.count())
        release();
    else
        m_timer.start(int(kWindow.count() - sincePaint), Qt::PreciseTimer, this);
}

void PaintPacer::paintHeldNow()
{
    if (m_holding)
        release();
}

void PaintPacer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timer.timerId())
        release();
}

// Qt posts no further update request while one is outstanding, so the one posted here paints
// everything marked dirty since the first was held.
void PaintPacer::release()
{
    m_timer.stop();
    m_holding = false;
    m_releasing = true;
    QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}
