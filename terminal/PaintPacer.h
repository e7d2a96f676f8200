#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>

#include <chrono>

class QWidget;

// Brings a window's changes to the screen together when they come within kWindow of each other,
// as the eye cannot tell them apart: the first change after a paint is held for up to kWindow,
// and what changes meanwhile goes in the same paint. At a short poll interval a reply lands just
// before the next tick, and its values and the tick's clearing are then one paint, not two a few
// milliseconds apart, each with its own flush and round trip to the display server.
//
// It holds the window's update requests (Qt posts one to the window for everything marked dirty
// in it) and sends one on when the time is up. Exposures are painted by Qt at once, as ever.
class PaintPacer : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kWindow{20};

    explicit PaintPacer(QWidget *window);

    // The changes held so far may go now: the caller has made the last of a batch of them (a
    // poll tick). They still wait until kWindow has passed since the last paint.
    void releaseWhenDue();
    // What is held goes to the screen now, whatever the time since the last paint: for one
    // who needs the screen up to date at once (a benchmark timing a handler's own paint).
    void paintHeldNow();
    // Nothing held and no paint on its way.
    bool idle() const { return !m_holding && !m_releasing; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void release();

    QWidget *m_window;
    QBasicTimer m_timer;
    QElapsedTimer m_sincePaint;
    bool m_holding = false;
    bool m_releasing = false;
};
