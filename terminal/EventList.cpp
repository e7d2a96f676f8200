#include "terminal/EventList.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace {

const QColor kAlarm(0xC0, 0x10, 0x10);
const QColor kStripe(0xF4, 0xF6, 0xF8);

QString kindText(EventKind kind)
{
    switch (kind) {
    case EventKind::ControllerEvent:
        return QStringLiteral("controller");
    case EventKind::SystemAlarm:
        return QStringLiteral("alarm word");
    case EventKind::SystemStatus:
        return QStringLiteral("status word");
    case EventKind::Link:
        return QStringLiteral("link");
    case EventKind::Operator:
        return QStringLiteral("operator");
    }
    return {};
}

} // namespace

EventList::EventList(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void EventList::reset(Pager pager)
{
    m_pager = std::move(pager);
    m_events.clear();
    m_complete = false;
    m_current = 0;
    m_top = 0;
    loadMore();
    update();
}

const HistoryEvent *EventList::event(int row) const
{
    return row >= 0 && row < m_events.size() ? &m_events[row] : nullptr;
}

int EventList::rowHeight() const
{
    return fontMetrics().height() + 4;
}

int EventList::pageRows() const
{
    return std::max(1, height() / rowHeight());
}

// A page more is asked for while the current line is within a page of the end of those held.
void EventList::loadMore()
{
    while (!m_complete && m_current + pageRows() >= m_events.size()) {
        QList<HistoryEvent> page;
        try {
            if (m_pager)
                page = m_pager(m_events.isEmpty() ? 0 : m_events.last().id, kPage);
        } catch (...) { }
        // Ids fall from page to page; one that does not would repeat events for ever.
        if (!m_events.isEmpty())
            page.erase(
                std::remove_if(page.begin(), page.end(),
                    [last = m_events.last().id](const HistoryEvent &e) { return e.id >= last; }),
                page.end());
        m_complete = page.size() < kPage;
        m_events.append(page);
        if (page.isEmpty())
            m_complete = true;
    }
}

void EventList::moveTo(int row)
{
    m_current = std::clamp(row, 0, std::max(0, int(m_events.size()) - 1));
    loadMore();
    m_current = std::clamp(row, 0, std::max(0, int(m_events.size()) - 1));
    if (m_current < m_top)
        m_top = m_current;
    else if (m_current >= m_top + pageRows())
        m_top = m_current - pageRows() + 1;
    update();
}

void EventList::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
        event->ignore();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
        moveTo(m_current - 1);
        break;
    case Qt::Key_Down:
        moveTo(m_current + 1);
        break;
    case Qt::Key_PageUp:
        moveTo(m_current - pageRows());
        break;
    case Qt::Key_PageDown:
        moveTo(m_current + pageRows());
        break;
    case Qt::Key_Home:
        moveTo(0);
        break;
    default:
        event->ignore();
        return;
    }
}

void EventList::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    moveTo(m_top + int(event->position().y()) / rowHeight());
}

void EventList::wheelEvent(QWheelEvent *event)
{
    const int steps = event->angleDelta().y() / 40;
    moveTo(m_current - steps);
}

void EventList::focusInEvent(QFocusEvent *)
{
    update();
}

void EventList::focusOutEvent(QFocusEvent *)
{
    update();
}

void EventList::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QFontMetrics fm = fontMetrics();
    const int h = rowHeight();
    if (m_events.isEmpty()) {
        p.setPen(QColor(0x66, 0x66, 0x66));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("no events kept"));
        return;
    }
    const int timeWidth = fm.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 12;
    const int markWidth = fm.horizontalAdvance(QStringLiteral("ALARM")) + 16;
    const int kindWidth = fm.horizontalAdvance(QStringLiteral("status word")) + 12;
    for (int row = m_top; row < m_events.size() && (row - m_top) * h < height(); ++row) {
        const HistoryEvent &e = m_events[row];
        const QRect line(0, (row - m_top) * h, width(), h);
        const bool current = row == m_current;
        if (current)
            p.fillRect(
                line, hasFocus() ? palette().color(QPalette::Highlight) : QColor(0xCC, 0xDD, 0xEE));
        else if (row % 2)
            p.fillRect(line, kStripe);
        const QColor text = current && hasFocus() ? Qt::white : QColor(0x20, 0x20, 0x20);
        int x = 6;
        p.setPen(text);
        p.drawText(QRect(x, line.top(), timeWidth, h), Qt::AlignLeft | Qt::AlignVCenter,
            QDateTime::fromMSecsSinceEpoch(e.wallMs).toString(
                QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        x += timeWidth;
        if (e.alarm) {
            const QRect mark(x, line.top() + 2, markWidth - 8, h - 4);
            p.fillRect(mark, kAlarm);
            p.setPen(Qt::white);
            p.drawText(mark, Qt::AlignCenter, QStringLiteral("ALARM"));
        }
        x += markWidth;
        p.setPen(text);
        p.drawText(
            QRect(x, line.top(), kindWidth, h), Qt::AlignLeft | Qt::AlignVCenter, kindText(e.kind));
        x += kindWidth;
        p.setPen(e.alarm && !(current && hasFocus()) ? kAlarm : text);
        p.drawText(QRect(x, line.top(), width() - x - 4, h),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            fm.elidedText(e.text, Qt::ElideRight, width() - x - 4));
    }
}
