/*
 * Holds log entries as newline-separated text while the widget is hidden and hands them to the
 * document in one append at the next show; it also caches the wrap width until a resize, style or
 * font change drops it.
 */
#include "terminal/LogMemo.h"

#include <QScrollBar>
#include <QStyle>

#include <utility>

LogMemo::LogMemo(QWidget *parent)
    : QPlainTextEdit(parent)
{ }

void LogMemo::appendEntry(const QString &entry)
{
    if (isVisible()) {
        appendPlainText(entry);
        return;
    }
    // The count decides, not the text: an empty first entry still needs its line break before the
    // second.
    if (m_waitingEntries > 0)
        m_waiting += QLatin1Char('\n');
    m_waiting += entry;
    ++m_waitingEntries;
}

void LogMemo::clearEntries()
{
    m_waiting = QString();
    m_waitingEntries = 0;
    clear();
}

void LogMemo::catchUp()
{
    if (m_waitingEntries == 0)
        return;
    m_waitingEntries = 0;
    // Each line of the text becomes a block of its own, as one append per entry would make it.
    appendPlainText(std::exchange(m_waiting, QString()));
}

void LogMemo::showEvent(QShowEvent *event)
{
    // Done first, so that the base class handles the event with the document complete.
    catchUp();
    QPlainTextEdit::showEvent(event);
}

qreal LogMemo::wrapWidth() const
{
    if (m_wrapWidth < 0) {
        const int viewportWidth = width() - 2 * frameWidth()
            - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
        m_wrapWidth = viewportWidth - 2 * document()->documentMargin();
    }
    return m_wrapWidth;
}

void LogMemo::resizeEvent(QResizeEvent *event)
{
    m_wrapWidth = -1;
    QPlainTextEdit::resizeEvent(event);
}

void LogMemo::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        m_wrapWidth = -1;
    QPlainTextEdit::changeEvent(event);
}
