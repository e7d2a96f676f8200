#pragma once

#include "link/StepMap.h"

#include <QByteArrayView>
#include <array>
#include <optional>

// Replies are known by their length alone, judged against the poll step that stands when they
// arrive (answeredStep): the screen shows whatever has that length, which is what the
// controller's installations rely on. Whether the frame is also sound (its colon and line end,
// hex digits, LRC, slave address, function code and byte count) decides only what the link
// keeps for the exporter and the history (LinkValues).

// Why a reply of the expected length is not sound; the first of these found, in this order.
enum class ReplyFault : quint8 { None, Frame, HexDigits, Lrc, Address, Function, ByteCount };

// The faults a reply can be set aside for, each with its label as the metrics show it.
struct ReplyFaultName
{
    ReplyFault fault;
    const char *label;
};
inline constexpr std::array<ReplyFaultName, 6> kReplyFaultNames{{
    {ReplyFault::Frame, "frame"},
    {ReplyFault::HexDigits, "hex_digits"},
    {ReplyFault::Lrc, "lrc"},
    {ReplyFault::Address, "address"},
    {ReplyFault::Function, "function"},
    {ReplyFault::ByteCount, "byte_count"},
}};

// The only chunk length decoded while FPollStep holds `pollStep`; none for 0, 1 and 20 up.
std::optional<int> expectedLength(quint8 pollStep);

// The step a chunk arriving while FPollStep holds `pollStep` is the reply to, or null when the
// chunk is not a reply of the expected length.
const StepEntry *repliedStep(quint8 pollStep, QByteArrayView chunk);

// Whether a reply of `step`'s expected length is the answer of slave `slave` to that step's
// request, whole: ReplyFault::None, or the first fault found.
ReplyFault judgeReply(QByteArrayView reply, const StepEntry &step, quint8 slave);

// The hex value of a 4-character register field up to its first non-hex character
// (G123 is 0, 0A1Z is 161).
quint16 fieldValue(QByteArrayView field);

// The value of register field `field` (from 0) of a reply.
quint16 replyField(QByteArrayView reply, int field);
