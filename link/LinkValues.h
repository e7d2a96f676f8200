#pragma once

#include "link/ReplyDecoder.h"
#include "link/StepMap.h"

#include <QByteArrayView>
#include <QList>
#include <QLocale>
#include <QString>
#include <array>
#include <optional>

// A text a reply sets, and where.
struct ShownValue
{
    Target target;
    QString text;
};

// What a receive chunk taken for the reply to a poll step brings.
struct TakenReply
{
    int step = 0; // of kStepMap: the step it answers
    // None when the reply is sound: its registers are then LinkValues' own (field, freshValue).
    ReplyFault fault = ReplyFault::None;
    // Every text the reply sets on the screen, sound or not, in the order they are shown.
    QList<ShownValue> shown;

    bool isSound() const { return fault == ReplyFault::None; }
};

// What the controller link has learnt: the value of every register from the last sound reply
// to its poll step, with the time of that reply, and the traffic counted since start. The
// window shows what each reply sets, and the metrics exporter reads the values, so that neither
// depends on what a widget holds; the screen's clearing before a request does not touch them.
// A plain value: it is copied whole to hand it to another thread.
class LinkValues
{
public:
    // A value stays current while its step is answered within this many poll cycles.
    static constexpr int kFreshCycles = 3;

    // One tick of the poll cycle went by, and the link counted `taken` requests as sent (none
    // while the line is held back, two when a held request went out with this one).
    void tickSent(int taken);

    // A receive chunk while FPollStep holds `pollStep`, the requests going to slave `slave`, at
    // `msecsSinceEpoch`: counted; when it has the length of the reply that step expects, the
    // texts it sets on the screen (in `locale`), and, when it is also sound, its registers kept.
    // Nothing for a chunk of any other length.
    std::optional<TakenReply> takeChunk(quint8 pollStep, quint8 slave, QByteArrayView chunk,
        qint64 msecsSinceEpoch, const QLocale &locale = QLocale());

    // Register field `field` (from 0) of the last sound reply to `step`; 0 before any.
    quint16 field(int step, int field) const { return m_steps[step].fields[field]; }

    // The value of a register as its step last brought it, while that step is current (see
    // isFresh); nothing for a register no step shows or a step gone stale.
    std::optional<quint16> freshValue(int step, quint16 reg) const;

    // A sound reply to `step` came, and its step was asked at most kFreshCycles times since,
    // or its answer to the last of those asks may still come: the next tick has not gone.
    // Ticks count cycles, so a paused poll cycle leaves every value as current as it was.
    bool isFresh(int step) const;

    // Time of the last sound reply to any step, in ms since the epoch; nothing before one.
    std::optional<qint64> lastReplyTime() const;

    // A sound reply came within the last poll cycle: false before the first one, and from the
    // tick after a whole cycle of requests (the reset write's included) that brought none, when
    // every cell and read-out of the screen stands empty.
    bool repliesComing() const;

    quint64 requestsSent() const { return m_requestsSent; }
    quint64 chunksReceived() const { return m_chunksReceived; }
    // Chunks of a reply's length: what the screen showed, sound or not.
    quint64 repliesShown() const { return m_repliesShown; }
    // Of those, the sound ones, whose registers were kept.
    quint64 repliesDecoded() const { return m_repliesDecoded; }
    // Of those shown, the ones set aside for `fault`.
    quint64 repliesRejected(ReplyFault fault) const { return m_rejected[std::size_t(fault)]; }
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
    quint64 m_repliesShown = 0;
    quint64 m_repliesDecoded = 0;
    std::array<quint64, kReplyFaultNames.size() + 1> m_rejected{}; // by ReplyFault
    std::optional<qint64> m_lastReplyTime;
    quint64 m_lastReplyTick = 0;
};
