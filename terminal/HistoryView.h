#pragma once

#include "history/HistoryTypes.h"

#include <QWidget>
#include <array>
#include <memory>

class BackgroundReader;
class EventList;
class HistoryChart;
class QPushButton;
class UnitSelector;

// The history over the whole window: the trends of the room, or of one unit, over a span of
// 1 hour, 24 hours, 7 days or 30 days, and below them the events, newest first. Keys 1 to 4 (or
// the buttons) choose the span, Left and Right move it by half, Up, Down and the Page keys move
// through the events, Tab goes to the unit selector and back, and Escape asks to close it. The
// history is read on a thread of the view's own, the trends thinned there to what the chart's
// width shows; the view paints what it has meanwhile, and says that it reads.
class HistoryView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int span READ span)
    Q_PROPERTY(qint64 endMs READ endMs)
    Q_PROPERTY(int unit READ unit)
    Q_PROPERTY(bool reading READ isReading)

public:
    explicit HistoryView(QWidget *parent = nullptr);
    // Waits for the read under way, if any: the source outlives the view.
    ~HistoryView() override;

    // What the view reads, on a thread of its own (one read at a time); null: no history. The
    // view does not own it; it must outlive the view, or the next setSource().
    void setSource(const HistorySource *source);
    // Shows the span that ends at `nowMs`, and the newest events.
    void open(qint64 nowMs);

    // The span chosen: 0 to 3 for 1 hour, 24 hours, 7 days, 30 days.
    int span() const { return m_span; }
    qint64 spanMs() const { return kSpans[m_span].ms; }
    qint64 endMs() const { return m_endMs; }
    // 0: the room; 1 to 16: that unit.
    int unit() const { return m_unit; }
    // Trends or events asked for and not yet answered.
    bool isReading() const;
    void setSpan(int span);
    void setUnit(int unit);
    // Back or forth by half a span; never past the time the view was opened at.
    void moveSpan(int halves);

    struct SpanChoice
    {
        const char *label;
        qint64 ms;
    };
    static constexpr std::array<SpanChoice, 4> kSpans{{
        {"1 h", 3'600'000},
        {"24 h", 86'400'000},
        {"7 d", 7 * 86'400'000LL},
        {"30 d", 30 * 86'400'000LL},
    }};

signals:
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void loadTrends();
    void layOut();

    const HistorySource *m_source = nullptr;
    int m_span = 1;
    int m_unit = 0;
    qint64 m_nowMs = 0;
    qint64 m_endMs = 0;
    HistoryChart *m_chart;
    EventList *m_events;
    UnitSelector *m_unitSelector;
    std::array<QPushButton *, kSpans.size()> m_spanButtons{};
    quint64 m_trendsAsked = 0; // the trends' answers to an earlier ask are left unused
    bool m_readingTrends = false;
    bool m_opened = false;
    // Last, so that it goes first: no read runs once the view's parts go.
    std::unique_ptr<BackgroundReader> m_reader;
};
