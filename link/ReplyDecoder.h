#pragma once

#include "link/StepMap.h"

#include <QByteArrayView>
#include <QLocale>
#include <QString>
#include <optional>

// Replies are known by their length alone, judged against the poll step that stands when they
// arrive (answeredStep). Colon, address, function, byte count and LRC are not examined: that is
// what the controller's installations rely on.

// The only chunk length decoded while FPollStep holds `pollStep`; none for 0, 1 and 20 up.
std::optional<int> expectedLength(quint8 pollStep);

// The step a chunk arriving while FPollStep holds `pollStep` is the reply to, or null when the
// chunk is not a reply of the expected length.
const StepEntry *repliedStep(quint8 pollStep, QByteArrayView chunk);

// The hex value of a 4-character register field up to its first non-hex character
// (G123 is 0, 0A1Z is 161).
quint16 fieldValue(QByteArrayView field);

// The value of register field `field` (from 0) of a reply.
quint16 replyField(QByteArrayView reply, int field);

// The text of the field a placement names, from a reply to its step.
QString fieldText(QByteArrayView reply, const Placement &placement, const QLocale &locale);

// Hands show(target, text) every value of a reply, in the order they are shown; false, and no
// call, when the chunk is not a reply of the expected length.
template <typename Show>
bool decodeReply(
    quint8 pollStep, QByteArrayView chunk, Show &&show, const QLocale &locale = QLocale())
{
    const StepEntry *step = repliedStep(pollStep, chunk);
    if (!step)
        return false;
    for (const Placement &placement : step->placements())
        show(placement.target, fieldText(chunk, placement, locale));
    return true;
}
