/*
 * Paints a scrolling list of history events that it fetches piecemeal through a callback. reset()
 * installs the callback and asks for the first page; loadMore() sends each request, and takePage()
 * appends the answer and returns to moveTo(), which may ask again. Keys, mouse and wheel also go
 * through moveTo(), which keeps the current line, the line asked for and the first visible line in
 * step. A generation number ties each answer to the reset() it was asked under, so late answers
 * cannot mix into a newer list.
 */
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
    // Has to change before loadMore() below, which stamps its request with it.
    ++m_generation;
    m_events.clear();
    // Without a callback the list counts as complete, so loadMore() never calls an empty
    // std::function.
    m_complete = !m_pager;
    // The answer to an earlier request will be dropped and cannot clear this flag; left set, it
    // would block loadMore().
    m_reading = false;
    m_current = 0;
    m_wanted = 0;
    m_top = 0;
    loadMore();
    update();
}

// The pointer leads into m_events, so it holds only until the next page is appended or the list is
// reset; a row outside the list gives null.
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
    // Whole lines only: 100 pixels at 19 a line give 5. At least 1, so that moveTo() can still
    // scroll in a widget lower than one line.
    return std::max(1, height() / rowHeight());
}

// A page more is asked for while the current line is within a page of the end of those held;
// one at a time, the next once the last is answered.
void EventList::loadMore()
{
    if (m_complete || m_reading || m_wanted + pageRows() < m_events.size())
        return;
    // Set before the call, because the callback may answer at once and takePage() then clears it
    // again.
    m_reading = true;
    m_pager(m_events.isEmpty() ? 0 : m_events.last().id, kPage,
        [this, generation = m_generation](std::optional<QList<HistoryEvent>> page) {
            takePage(generation, std::move(page));
        });
}

void EventList::takePage(quint64 generation, std::optional<QList<HistoryEvent>> page)
{
    if (generation != m_generation)
        return;
    m_reading = false;
    if (!page) {
        // A failed read keeps the events already held and stops further requests until the next
        // reset().
        m_complete = true;
        update();
        return;
    }
    // Ids fall from page to page; one that does not would repeat events for ever.
    if (!m_events.isEmpty())
        page->erase(std::remove_if(page->begin(), page->end(),
                        [last = m_events.last().id](const HistoryEvent &e) { return e.id >= last; }),
            page->end());
    // Counted after the erase above, so a full page that lost an event to it also ends the list.
    m_complete = page->size() < kPage || page->isEmpty();
    m_events.append(*page);
    // The line asked for while the page was read, as far as there are lines now.
    moveTo(m_wanted);
}

void EventList::moveTo(int row)
{
    m_wanted = std::max(row, 0);
    m_current = std::clamp(row, 0, std::max(0, int(m_events.size()) - 1));
    if (m_wanted > m_current && m_complete)
        m_wanted = m_current;
    if (m_current < m_top)
        m_top = m_current;
    else if (m_current >= m_top + pageRows())
        m_top = m_current - pageRows() + 1;
    loadMore();
    update();
}

// The keys move from the line asked for: those pressed while a page is read all count.
void EventList::keyPressEvent(QKeyEvent *event)
{
    // Keypad arrows carry a modifier of their own and have to pass; other combinations go on to
    // the parent widget.
    if (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
        event->ignore();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
        moveTo(m_wanted - 1);
        break;
    case Qt::Key_Down:
        moveTo(m_wanted + 1);
        break;
    case Qt::Key_PageUp:
        moveTo(m_wanted - pageRows());
        break;
    case Qt::Key_PageDown:
        moveTo(m_wanted + pageRows());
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
    // A usual wheel notch reports 120, which moves three lines; turning away from the user is
    // positive and leads to newer events.
    const int steps = event->angleDelta().y() / 40;
    moveTo(m_wanted - steps);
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
        p.drawText(rect(), Qt::AlignCenter,
            m_reading ? QStringLiteral("reading…") : QStringLiteral("no events kept"));
        return;
    }
    const int timeWidth = fm.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 12;
    const int markWidth = fm.horizontalAdvance(QStringLiteral("ALARM")) + 16;
    const int kindWidth = fm.horizontalAdvance(QStringLiteral("status word")) + 12;
    // Goes on while a line's top is inside the widget, so a last line cut off by the edge is drawn
    // too.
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
        // Added with or without a mark, so that the columns after it line up.
        x += markWidth;
        p.setPen(text);
        p.drawText(
            QRect(x, line.top(), kindWidth, h), Qt::AlignLeft | Qt::AlignVCenter, kindText(e.kind));
        x += kindWidth;
        // On the focused current line an alarm's text stays white, to be readable on the
        // highlight.
        p.setPen(e.alarm && !(current && hasFocus()) ? kAlarm : text);
        p.drawText(QRect(x, line.top(), width() - x - 4, h),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            fm.elidedText(e.text, Qt::ElideRight, width() - x - 4));
    }
}
