#include "link/ReplyDecoder.h"

#include "platform/HexDigits.h"

#include <algorithm>

namespace {

constexpr int kFirstFieldOffset = 7; // after colon, slave, function and byte count
constexpr int kFieldWidth = 4;
constexpr QByteArrayView kLineEnd("\r\n");

// The byte that two hex digits at `at` spell; the caller has checked they are hex.
int byteAt(QByteArrayView frame, int at)
{
    return hexDigitValue(char16_t(quint8(frame[at]))) * 16
        + hexDigitValue(char16_t(quint8(frame[at + 1])));
}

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

ReplyFault judgeReply(QByteArrayView reply, const StepEntry &step, quint8 slave)
{
    if (reply.size() != step.replyLength || !reply.startsWith(':') || !reply.endsWith(kLineEnd))
        return ReplyFault::Frame;
    // Between the colon and the line end: pairs of hex digits, the LRC the last pair.
    const QByteArrayView body = reply.sliced(1, reply.size() - 1 - kLineEnd.size());
    const bool allHex = std::all_of(
        body.begin(), body.end(), [](char c) { return hexDigitValue(char16_t(quint8(c))) >= 0; });
    if (!allHex)
        return ReplyFault::HexDigits;
    int sum = 0;
    for (int at = 0; at < body.size(); at += 2)
        sum += byteAt(body, at);
    // The LRC makes the 8-bit sum of every byte, its own included, come to 0.
    if ((sum & 0xFF) != 0)
        return ReplyFault::Lrc;
    if (byteAt(body, 0) != slave)
        return ReplyFault::Address;
    if (byteAt(body, 2) != step.request.function)
        return ReplyFault::Function;
    if (byteAt(body, 4) != 2 * step.request.quantity)
        return ReplyFault::ByteCount;
    return ReplyFault::None;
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
