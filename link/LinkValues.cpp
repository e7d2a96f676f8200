#include "link/LinkValues.h"

#include "link/ReplyDecoder.h"

void LinkValues::tickSent(int taken)
{
    ++m_ticks;
    m_requestsSent += taken;
}

const StepEntry *LinkValues::takeChunk(
    quint8 pollStep, QByteArrayView chunk, qint64 msecsSinceEpoch)
{
    ++m_chunksReceived;
    const StepEntry *entry = repliedStep(pollStep, chunk);
    if (!entry)
        return nullptr;
    StepReply &reply = m_steps[stepNumber(*entry)];
    for (int i = 0; i < entry->request.quantity; ++i)
        reply.fields[i] = replyField(chunk, i);
    reply.decoded = true;
    reply.tick = m_ticks;
    reply.time = msecsSinceEpoch;
    m_lastReplyTime = msecsSinceEpoch;
    ++m_repliesDecoded;
    return entry;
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

// The reply to a step's request comes before the next tick, so a step asked three times in
// vain is known to be so at the tick after its third ask: 3 x 19 ticks after its last reply.
bool LinkValues::isFresh(int step) const
{
    const StepReply &reply = m_steps[step];
    return reply.decoded && m_ticks - reply.tick <= quint64(kFreshCycles) * kPollSteps;
}

std::optional<qint64> LinkValues::lastReplyTime() const
{
    return m_lastReplyTime;
}
