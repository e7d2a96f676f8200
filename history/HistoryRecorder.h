#pragma once

#include "history/HistoryBatch.h"

#include <optional>

class LinkValues;

// Turns the decoded replies and the link's and the operator's events into the history's events
// and minute aggregates. Pure: it reads no clock and does no I/O; the caller passes the times.
class HistoryRecorder
{
public:
    // A sound reply to `step`, decoded at `wallMs`, whose values now stand in `values`.
    void replyDecoded(int step, const LinkValues &values, qint64 wallMs);
    // A tick of the poll cycle sent a request at `wallMs`.
    void tick(qint64 wallMs);
    void linkEvent(LinkEvent which, const QString &detail, qint64 wallMs);
    void operatorEvent(OperatorEvent which, const QString &detail, qint64 wallMs);

    // What was recorded since the last take, the values of the minute under way included: the
    // store adds those of the same minute that come in later batches, so that a power cut
    // loses no more than the batch not yet written.
    HistoryBatch takeBatch(qint64 wallMs);

    bool repliesStopped() const { return m_stopped; }

private:
    struct ControllerEvent
    {
        quint16 eventId, controllerId, eventType;
        friend bool operator==(const ControllerEvent &, const ControllerEvent &) = default;
    };

    void addEvent(EventKind kind, quint8 which, const QString &detail, qint64 wallMs);
    void addValue(int series, quint16 value, qint64 wallMs);
    void recordStep2(const LinkValues &values, qint64 wallMs);
    void recordWord(EventKind kind, std::optional<quint16> &last, quint16 now, qint64 wallMs);

    HistoryBatch m_batch;
    std::optional<SpanRow> m_minute;
    std::optional<ControllerEvent> m_lastEvent;
    std::optional<quint16> m_lastAlarm;
    std::optional<quint16> m_lastStatus;
    int m_ticksWithoutReply = 0;
    bool m_stopped = false;
};
