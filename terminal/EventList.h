#pragma once

#include "history/HistoryTypes.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

// The events of the history view, newest first, alarms marked, one line each. Up, Down, Page Up
// and Page Down move the current line, Home back to the newest; older events are asked for a page
// at a time as the current line nears the end of those held.
class EventList : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int current READ current)
    Q_PROPERTY(int count READ count)
    Q_PROPERTY(bool reading READ isReading)

public:
    // The answer to a page asked for: the events, newest first, or nullopt when the history
    // could not be read, which ends the list there.
    using PageAnswer = std::function<void(std::optional<QList<HistoryEvent>> page)>;
    // Asks for up to `limit` events older than the event `beforeId` (0: the newest), newest
    // first; the answer may come later (read on another thread), once, on the list's thread.
    using Pager = std::function<void(qint64 beforeId, int limit, PageAnswer answer)>;

    explicit EventList(QWidget *parent = nullptr);

    // Starts afresh from the newest event, with the first line current.
    void reset(Pager pager);
    int current() const { return m_current; }
    int count() const { return int(m_events.size()); }
    // A page asked for and not yet answered.
    bool isReading() const { return m_reading; }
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
    void takePage(quint64 generation, std::optional<QList<HistoryEvent>> page);

    Pager m_pager;
    QList<HistoryEvent> m_events;
    bool m_complete = true;
    int m_current = 0;
    int m_wanted = 0; // the line asked for, past those held while a page is read
    int m_top = 0;
    bool m_reading = false;
    quint64 m_generation = 0; // each reset() ignores the answers asked for before it
};
