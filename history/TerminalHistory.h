#pragma once

#include "history/HistoryReader.h"
#include "history/HistoryRecorder.h"
#include "history/HistorySettings.h"
#include "history/HistoryStore.h"

#include <QStringList>

#include <memory>

class Clock;

// A running terminal's history: the recorder the window feeds on the main thread, the store it
// hands a batch once a poll cycle, and a reader of the same file for the view.
class TerminalHistory
{
public:
    // A batch spans a poll cycle, or this long at the short intervals: a power cut loses no more,
    // and the disk sees a sync no more often.
    static constexpr qint64 kShortestBatchMs = 10'000;

    // Nothing when [History] Path= is empty.
    static std::unique_ptr<TerminalHistory> start(const HistorySettings &settings, const Clock &clock);
    TerminalHistory(const HistorySettings &settings, const Clock &clock);
    // Hands over all that was recorded, and waits a while for the store to write it.
    ~TerminalHistory();

    // A tick that sends `step`: the cycle's first tick hands the cycles before it to the store,
    // once they span kShortestBatchMs.
    void tick(int step, qint64 wallMs);
    void replyDecoded(int step, const LinkValues &values, qint64 wallMs);
    void linkEvent(LinkEvent which, const QString &detail, qint64 wallMs);
    // An operator's event reaches the store at once: polling may stay paused for long.
    void operatorEvent(OperatorEvent which, const QString &detail, qint64 wallMs);

    // The store's lines for the log since the last call.
    QStringList takeNotices() { return m_store.takeNotices(); }

    const HistorySource &source() const { return m_reader; }
    const HistoryStore &store() const { return m_store; }
    bool repliesStopped() const { return m_recorder.repliesStopped(); }

private:
    HistoryRecorder m_recorder;
    HistoryStore m_store;
    HistoryReader m_reader;
    const Clock &m_clock;
    qint64 m_lastSubmitMs = 0;
};
