#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

class QScrollBar;
class QWidget;

// The automatic scrolling of a window's client area: when the window's child controls reach
// beyond it, scroll bars appear along its right and bottom edges, and scrolling moves the
// children, so that every control can be brought into view. The range runs from the leftmost
// and topmost child edge (negative when a child stands left of or above the client area) to the
// rightmost and bottommost; a scroll position of 0, 0 shows the children where they were placed.
// A control that takes the keyboard focus is scrolled into view, whole and with a little room
// around it, so that the labels beside it are not left under a scroll bar.
class AutoScroll : public QObject
{
    Q_OBJECT
public:
    explicit AutoScroll(QWidget *window);

    QScrollBar *horizontalBar() const { return m_bars[0]; }
    QScrollBar *verticalBar() const { return m_bars[1]; }
    // How far the children are scrolled: a child placed at p stands at p - position().
    QPoint position() const { return m_position; }
    void scrollTo(QPoint position);
    // To the top left end of both ranges: the children's top left corner in view.
    void scrollHome();
    // By `steps` line steps across and down (negative: left and up).
    void scrollBySteps(QPoint steps);
    // The part of the client area that the scroll bars leave to the children.
    QRect viewport() const;
    void ensureVisible(QWidget *control);
    // A child of the window that lies over the whole client area while shown (the history
    // view): it does not scroll, counts for no range, brings nothing into view and stays above
    // the scroll bars.
    void addOverlay(QWidget *overlay);

    static constexpr int kLineStep = 16;

signals:
    // The children moved by a scroll.
    void scrolled();

public:
    // Room kept around a control scrolled into view, where the view has it.
    static constexpr int kFocusMargin = 8;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(QObject *child);
    bool isScrolled(const QObject *child) const;
    void updateBars();
    void moveChildren(QPoint delta);

    QWidget *m_window;
    QScrollBar *m_bars[2];
    QWidget *m_corner;
    QPointer<QWidget> m_overlay;
    QPoint m_position;
    bool m_updating = false;
};
