#pragma once

#include "history/HistoryTypes.h"

#include <QList>
#include <QWidget>
#include <functional>

// The events of the history view, newest first, alarms marked, one line each. Up, Down, Page Up
// and Page Down move the current line, Home back to the newest; older events are asked for a page
// at a time as the current line nears the end of those held.
class EventList : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int current READ current)
    Q_PROPERTY(int count READ count)

public:
    // Up to `limit` events older than the event `beforeId` (0: the newest), newest first; may
    // throw, which ends the list there.
    using Pager = std::function<QList<HistoryEvent>(qint64 beforeId, int limit)>;

    explicit EventList(QWidget *parent = nullptr);

    // Starts afresh from the newest event, with the first line current.
    void reset(Pager pager);
    int current() const { return m_current; }
    int count() const { return int(m_events.size()); }
    const HistoryEvent *event(int row) const;
    // Lines that show at once.
    int pageRows() const;

    static constexpr int kPage = 200;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    int rowHeight() const;
    void moveTo(int row);
    void loadMore();

    Pager m_pager;
    QList<HistoryEvent> m_events;
    bool m_complete = true;
    int m_current = 0;
    int m_top = 0;
};
