#pragma once

#include "link/StepMap.h"

#include <QByteArrayView>
#include <array>
#include <optional>

// What the controller link has learnt: the value of every register from the last decoded reply
// to its poll step, with the time of that reply, and the traffic counted since start. The
// window shows these values and the metrics exporter reads them, so that neither depends on
// what a widget holds; the screen's clearing before a request does not touch them.
// A plain value: it is copied whole to hand it to another thread.
class LinkValues
{
public:
    // A value stays current while its step is answered within this many poll cycles.
    static constexpr int kFreshCycles = 3;

    // One tick of the poll cycle went by, and the link counted `taken` requests as sent (none
    // while the line is held back, two when a held request went out with this one).
    void tickSent(int taken);

    // A receive chunk while FPollStep holds `pollStep`, at `msecsSinceEpoch`: counted, and kept
    // when it is the reply that step expects. Returns the step it answered, or null.
    const StepEntry *takeChunk(quint8 pollStep, QByteArrayView chunk, qint64 msecsSinceEpoch);

    // Register field `field` (from 0) of the last decoded reply to `step`; 0 before any.
    quint16 field(int step, int field) const { return m_steps[step].fields[field]; }

    // The value of a register as its step last brought it, while that step is current (see
    // isFresh); nothing for a register no step shows or a step gone stale.
    std::optional<quint16> freshValue(int step, quint16 reg) const;

    // A decoded reply to `step` came, and its step was asked at most kFreshCycles times since,
    // or its answer to the last of those asks may still come: the next tick has not gone.
    // Ticks count cycles, so a paused poll cycle leaves every value as current as it was.
    bool isFresh(int step) const;

    // Time of the last decoded reply to any step, in ms since the epoch; nothing before one.
    std::optional<qint64> lastReplyTime() const;

    quint64 requestsSent() const { return m_requestsSent; }
    quint64 chunksReceived() const { return m_chunksReceived; }
    quint64 repliesDecoded() const { return m_repliesDecoded; }
    quint64 ticks() const { return m_ticks; }

private:
    struct StepReply
    {
        std::array<quint16, kMaxStepTargets> fields{};
        bool decoded = false;
        quint64 tick = 0; // m_ticks when the reply was decoded
        qint64 time = 0;
    };

    std::array<StepReply, kPollSteps> m_steps{};
    quint64 m_ticks = 0;
    quint64 m_requestsSent = 0;
    quint64 m_chunksReceived = 0;
    quint64 m_repliesDecoded = 0;
    std::optional<qint64> m_lastReplyTime;
};
