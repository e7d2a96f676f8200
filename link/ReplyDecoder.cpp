/*
 * Accepts a chunk as a reply by its length for the current poll step, then cuts out four-character
 * hex fields and hands their values to displayText.
 */
#include "link/ReplyDecoder.h"

#include "platform/HexDigits.h"

#include <algorithm>

namespace {

constexpr int kFirstFieldOffset = 7; // after colon, slave, function and byte count
constexpr int kFieldWidth = 4;

} // namespace

std::optional<int> expectedLength(quint8 pollStep)
{
    const StepEntry *answered = answeredStep(pollStep);
    // Length 0 counts as no reply, so even an empty chunk matches nothing.
    if (!answered || answered->replyLength == 0)
        return std::nullopt;
    return answered->replyLength;
}

const StepEntry *repliedStep(quint8 pollStep, QByteArrayView chunk)
{
    const std::optional<int> expected = expectedLength(pollStep);
    return expected && chunk.size() == *expected ? answeredStep(pollStep) : nullptr;
}

quint16 fieldValue(QByteArrayView field)
{
    quint16 value = 0;
    for (const char c : field.first(std::min<qsizetype>(field.size(), kFieldWidth))) {
        // Going through quint8 keeps bytes from 0x80 up from being sign-extended.
        const int digit = hexDigitValue(char16_t(quint8(c)));
        if (digit < 0)
            break;
        value = quint16(value * 16 + digit);
    }
    return value;
}

quint16 replyField(QByteArrayView reply, int field)
{
    // Field 2 is characters 15 to 18; sliced() does not clamp, so the reply must reach that far.
    return fieldValue(reply.sliced(kFirstFieldOffset + kFieldWidth * field, kFieldWidth));
}

QString fieldText(QByteArrayView reply, const Placement &placement, const QLocale &locale)
{
    return displayText(replyField(reply, placement.field), placement.kind, locale);
}
