#include "terminal/AutoScroll.h"

#include <QEvent>
#include <QFocusEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWidget>

namespace {

// Pixels of the client area a child must reach beyond before a scroll bar appears.
struct Span
{
    int first;
    int last; // one past the end

    bool reachesBeyond(int length) const { return first < 0 || last > length; }
};

} // namespace

AutoScroll::AutoScroll(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    const Qt::Orientation orientations[] = {Qt::Horizontal, Qt::Vertical};
    const char *names[] = {"HorzScrollBar", "VertScrollBar"};
    for (int i = 0; i < 2; ++i) {
        auto *bar = new QScrollBar(orientations[i], window);
        bar->setObjectName(QLatin1String(names[i]));
        bar->setFocusPolicy(Qt::NoFocus);
        bar->setSingleStep(kLineStep);
        bar->setRange(0, 0);
        bar->hide();
        m_bars[i] = bar;
        connect(bar, &QScrollBar::valueChanged, this, [this, i](int value) {
            QPoint to = m_position;
            (i == 0 ? to.rx() : to.ry()) = value;
            scrollTo(to);
        });
    }
    // Covers the children where the two bars meet.
    m_corner = new QWidget(window);
    m_corner->setObjectName(QStringLiteral("ScrollCorner"));
    m_corner->setAutoFillBackground(true);
    m_corner->hide();

    window->installEventFilter(this);
    for (QObject *child : window->children())
        watch(child);
    updateBars();
}

bool AutoScroll::isScrolled(const QObject *child) const
{
    return child->isWidgetType() && child->parent() == m_window && child != m_bars[0]
        && child != m_bars[1] && child != m_corner && child != m_overlay
        && !static_cast<const QWidget *>(child)->isWindow();
}

// Direct children move with the scroll position; every control below them may take the focus
// and is then scrolled into view.
void AutoScroll::watch(QObject *child)
{
    if (!child->isWidgetType() || child == m_bars[0] || child == m_bars[1] || child == m_corner
        || child == m_overlay)
        return;
    child->installEventFilter(this);
    for (QObject *grandChild : child->children())
        watch(grandChild);
}

QRect AutoScroll::viewport() const
{
    return QRect(0, 0,
        m_window->width() - (m_bars[1]->isHidden() ? 0 : m_bars[1]->sizeHint().width()),
        m_window->height() - (m_bars[0]->isHidden() ? 0 : m_bars[0]->sizeHint().height()));
}

void AutoScroll::updateBars()
{
    if (m_updating)
        return;
    m_updating = true;

    QRect extent; // where the children stand at scroll position 0, 0
    for (QObject *child : m_window->children()) {
        if (isScrolled(child) && !static_cast<QWidget *>(child)->isHidden())
            extent |= static_cast<QWidget *>(child)->geometry().translated(m_position);
    }
    const Span spans[] = {{extent.left(), extent.left() + extent.width()},
        {extent.top(), extent.top() + extent.height()}};
    const int extents[] = {m_bars[0]->sizeHint().height(), m_bars[1]->sizeHint().width()};
    const int lengths[] = {m_window->width(), m_window->height()};

    // A bar takes room from the other direction, which may then need its own bar as well.
    bool need[2] = {false, false};
    for (int pass = 0; pass < 3; ++pass) {
        need[0]
            = !extent.isEmpty() && spans[0].reachesBeyond(lengths[0] - (need[1] ? extents[1] : 0));
        need[1]
            = !extent.isEmpty() && spans[1].reachesBeyond(lengths[1] - (need[0] ? extents[0] : 0));
    }
    const int view[]
        = {lengths[0] - (need[1] ? extents[1] : 0), lengths[1] - (need[0] ? extents[0] : 0)};

    QPoint position;
    for (int i = 0; i < 2; ++i) {
        const int minimum = need[i] ? std::min(0, spans[i].first) : 0;
        const int maximum = need[i] ? std::max(0, spans[i].last - view[i]) : 0;
        const int current = i == 0 ? m_position.x() : m_position.y();
        (i == 0 ? position.rx() : position.ry()) = std::clamp(current, minimum, maximum);
        QScrollBar *bar = m_bars[i];
        const QSignalBlocker blocker(bar);
        bar->setRange(minimum, maximum);
        bar->setPageStep(std::max(view[i], 1));
        bar->setVisible(need[i]);
    }
    m_bars[0]->setGeometry(0, lengths[1] - extents[0], view[0], extents[0]);
    m_bars[1]->setGeometry(lengths[0] - extents[1], 0, extents[1], view[1]);
    m_corner->setGeometry(view[0], view[1], extents[1], extents[0]);
    m_corner->setVisible(need[0] && need[1]);
    for (QWidget *w :
        {static_cast<QWidget *>(m_bars[0]), static_cast<QWidget *>(m_bars[1]), m_corner})
        w->raise();
    if (m_overlay && !m_overlay->isHidden())
        m_overlay->raise();

    m_updating = false;
    // A range that shrank takes the children back with it.
    scrollTo(position);
}

void AutoScroll::scrollTo(QPoint position)
{
    position.setX(std::clamp(position.x(), m_bars[0]->minimum(), m_bars[0]->maximum()));
    position.setY(std::clamp(position.y(), m_bars[1]->minimum(), m_bars[1]->maximum()));
    for (int i = 0; i < 2; ++i) {
        const QSignalBlocker blocker(m_bars[i]);
        m_bars[i]->setValue(i == 0 ? position.x() : position.y());
    }
    if (position == m_position || m_updating)
        return;
    const QPoint delta = position - m_position;
    m_position = position;
    moveChildren(delta);
    emit scrolled();
}

void AutoScroll::scrollHome()
{
    scrollTo(QPoint(m_bars[0]->minimum(), m_bars[1]->minimum()));
}

void AutoScroll::scrollBySteps(QPoint steps)
{
    scrollTo(m_position + steps * kLineStep);
}

void AutoScroll::moveChildren(QPoint delta)
{
    m_updating = true;
    for (QObject *child : m_window->children()) {
        if (isScrolled(child)) {
            auto *w = static_cast<QWidget *>(child);
            w->move(w->pos() - delta);
        }
    }
    m_updating = false;
}

void AutoScroll::ensureVisible(QWidget *control)
{
    const QRect view = viewport();
    const QRect r(control->mapTo(m_window, QPoint()), control->size());
    // A control larger than the view shows its left or top part. The margin is kept where the
    // view has room for it; the scroll range then ends it at the children's edge.
    const auto shift = [](int first, int last, int viewFirst, int viewLast) {
        if (last - first + 2 * kFocusMargin <= viewLast - viewFirst) {
            first -= kFocusMargin;
            last += kFocusMargin;
        }
        if (first < viewFirst || last - first > viewLast - viewFirst)
            return first - viewFirst;
        if (last > viewLast)
            return last - viewLast;
        return 0;
    };
    const QPoint delta(
        shift(r.left(), r.left() + r.width(), view.left(), view.left() + view.width()),
        shift(r.top(), r.top() + r.height(), view.top(), view.top() + view.height()));
    if (!delta.isNull())
        scrollTo(m_position + delta);
}

void AutoScroll::addOverlay(QWidget *overlay)
{
    m_overlay = overlay;
    // Watched since it was made, as every child is.
    overlay->removeEventFilter(this);
    for (QWidget *w : overlay->findChildren<QWidget *>())
        w->removeEventFilter(this);
    overlay->setGeometry(m_window->rect());
    updateBars();
}

bool AutoScroll::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize && m_overlay)
        m_overlay->setGeometry(m_window->rect());
    switch (event->type()) {
    case QEvent::ChildAdded:
        watch(static_cast<QChildEvent *>(event)->child());
        break;
    case QEvent::FocusIn: {
        // Only a focus moved by the keyboard brings its control into view: a click lands on a
        // control in view already, and a window that takes the keyboard back keeps its place.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (watched != m_window
            && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason))
            ensureVisible(static_cast<QWidget *>(watched));
        break;
    }
    default:
        break;
    }
    if (watched == m_window || isScrolled(watched)) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
            updateBars();
            break;
        default:
            break;
        }
    }
    return false;
}
