#include "link/ReplyDecoder.h"

#include "link/PollSchedule.h"

#include <algorithm>
#include <array>

namespace {

constexpr qsizetype kWorkingCopySize = 4096;
constexpr int kFirstFieldOffset = 7; // after colon, slave, function and byte count
constexpr int kFieldWidth = 4;

constexpr int longestReply()
{
    int longest = 0;
    for (const PollStep &step : kPollSchedule) {
        if (step.isRead())
            longest = std::max(longest, replyLength(step.quantity));
    }
    return longest;
}

static_assert(longestReply() <= kWorkingCopySize);

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::optional<int> expectedLength(quint8 pollStep)
{
    if (pollStep < 1 || pollStep > kPollSteps)
        return std::nullopt;
    const PollStep &answered = kPollSchedule[pollStep - 1];
    if (!answered.isRead())
        return std::nullopt;
    return replyLength(answered.quantity);
}

quint16 fieldValue(QByteArrayView field)
{
    quint16 value = 0;
    for (const char c : field.first(std::min<qsizetype>(field.size(), kFieldWidth))) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            break;
        value = quint16(value * 16 + digit);
    }
    return value;
}

std::optional<QList<Placement>> decodeReply(
    quint8 pollStep, QByteArrayView chunk, const QLocale &locale)
{
    // Checked before the copy, so a chunk longer than any reply is never copied at all.
    const std::optional<int> expected = expectedLength(pollStep);
    if (!expected || chunk.size() != *expected)
        return std::nullopt;

    std::array<char, kWorkingCopySize> copy;
    std::copy_n(chunk.data(), chunk.size(), copy.data());

    QList<Placement> placements;
    for (const FieldPlacement &p : placementsOfStep(pollStep - 1)) {
        const QByteArrayView field(
            copy.data() + kFirstFieldOffset + kFieldWidth * p.field, kFieldWidth);
        placements.append({p.target, displayText(fieldValue(field), p.kind, locale)});
    }
    return placements;
}
