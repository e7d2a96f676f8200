#include "link/LinkValues.h"

void LinkValues::tickSent(int taken)
{
    ++m_ticks;
    m_requestsSent += taken;
}

std::optional<TakenReply> LinkValues::takeChunk(quint8 pollStep, quint8 slave, QByteArrayView chunk,
    qint64 msecsSinceEpoch, const QLocale &locale)
{
    ++m_chunksReceived;
    const StepEntry *entry = repliedStep(pollStep, chunk);
    if (!entry)
        return std::nullopt;
    ++m_repliesShown;
    TakenReply taken;
    taken.step = stepNumber(*entry);
    taken.fault = judgeReply(chunk, *entry, slave);
    taken.shown.reserve(qsizetype(entry->placements().size()));
    for (const Placement &placement : entry->placements())
        taken.shown.append({placement.target,
            displayText(replyField(chunk, placement.field), placement.kind, locale)});
    if (!taken.isSound()) {
        ++m_rejected[std::size_t(taken.fault)];
        return taken;
    }
    StepReply &reply = m_steps[taken.step];
    for (int i = 0; i < entry->request.quantity; ++i)
        reply.fields[i] = replyField(chunk, i);
    reply.decoded = true;
    reply.tick = m_ticks;
    reply.time = msecsSinceEpoch;
    m_lastReplyTime = msecsSinceEpoch;
    m_lastReplyTick = m_ticks;
    ++m_repliesDecoded;
    return taken;
}

std::optional<quint16> LinkValues::freshValue(int step, quint16 reg) const
{
    if (step < 0 || step >= kPollSteps || !isFresh(step))
        return std::nullopt;
    const PollStep &request = kStepMap[step].request;
    const int field = int(reg) - (request.start + 1);
    if (!request.isRead() || field < 0 || field >= request.quantity)
        return std::nullopt;
    return m_steps[step].fields[field];
}

// The reply to a step's request comes before the next tick, so a step asked kFreshCycles times
// in vain is known to be so at the tick after its last ask: that many whole cycles of ticks
// after its last reply.
bool LinkValues::isFresh(int step) const
{
    const StepReply &reply = m_steps[step];
    return reply.decoded && m_ticks - reply.tick <= quint64(kFreshCycles) * kPollSteps;
}

std::optional<qint64> LinkValues::lastReplyTime() const
{
    return m_lastReplyTime;
}

// The reply to a tick's request comes before the next tick: replies are still coming while
// fewer than a whole cycle's ticks went by since the last one.
bool LinkValues::repliesComing() const
{
    return m_lastReplyTime && m_ticks - m_lastReplyTick <= quint64(kPollSteps);
}
