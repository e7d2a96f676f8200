#pragma once

#include "history/HistoryRecorder.h"
#include "link/LinkValues.h"
#include "tests/ControllerModel.h"

#include <QHash>

// Drives the recorder as the window does, through the link's values: each tick, then the reply
// to its request, if the controller answers, judged while FPollStep holds the next step; a sound
// reply is recorded. The
// controller's registers are the model's, but for those set in `registers` (input registers).
struct HistoryFeed
{
    LinkValues values;
    HistoryRecorder recorder;
    qint64 nowMs = 0;
    qint64 intervalMs = 400;
    QHash<int, quint16> registers;
    bool answering = true;

    // One tick, the reply to its request, and the interval to the next tick.
    void step(int pollStep)
    {
        recorder.tick(nowMs);
        values.tickSent(1);
        const PollStep &request = kPollSchedule[pollStep];
        if (answering && request.isRead()) {
            const QByteArray chunk = replyOf(request.function, request.start + 1,
                request.quantity, [&](int reg) {
                    return request.function == kReadInputRegisters && registers.contains(reg)
                        ? registers[reg]
                        : modelValue(request.function, reg);
                });
            const std::optional<TakenReply> reply
                = values.takeChunk(quint8(pollStep + 1), 1, chunk, nowMs);
            if (reply && reply->isSound())
                recorder.replyDecoded(reply->step, values, nowMs);
        }
        nowMs += intervalMs;
    }

    void cycle()
    {
        for (int s = 0; s < kPollSteps; ++s)
            step(s);
    }
};
