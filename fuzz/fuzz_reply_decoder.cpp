// Received chunks against the reply decoder and the log's hex dump. The first byte is the poll
// step that stands when the chunk arrives, the rest is the chunk. Besides the sanitizers, each
// result is checked against a second, plain reading of the reply layout.

#include "link/HexDump.h"
#include "link/ReplyDecoder.h"

#include <QLocale>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Aborting makes the fuzzer keep the input as a crash, and unlike assert it still works when
// NDEBUG is defined.
void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "reply decoder: %s\n", what);
        std::abort();
    }
}

int digitOf(char c)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        // The capital form is tried only from 10 up: shifted by the same 32, '0' would match the
        // control character 16.
        if (c == kDigits[i] || (i >= 10 && c == kDigits[i] - 'a' + 'A'))
            return i;
    }
    return -1;
}

// Reads at most four hex digits and stops at the first other character, so "1G23" gives 1 and an
// empty field gives 0.
unsigned referenceField(const char *field, qsizetype size)
{
    unsigned value = 0;
    for (qsizetype i = 0; i < size && i < 4 && digitOf(field[i]) >= 0; ++i)
        value = value * 16 + unsigned(digitOf(field[i]));
    return value;
}

QString referenceText(unsigned value, DisplayKind kind)
{
    switch (kind) {
    case DisplayKind::Whole:
        return QString::number(value);
    case DisplayKind::Tenths:
        return QString::asprintf("%u.%u", value / 10, value % 10);
    case DisplayKind::Hundredths: {
        // Rounds half up to one decimal in integers: 1235 becomes 124, shown as "12.4".
        const unsigned rounded = value / 10 + (value % 10 >= 5 ? 1 : 0);
        return QString::asprintf("%u.%u", rounded / 10, rounded % 10);
    }
    }
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const quint8 pollStep = data[0];
    const QByteArrayView chunk(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const QString dump = hexDump(chunk);
    QByteArray wantedDump;
    for (const char c : chunk) {
        char group[4];
        // The cast keeps a negative char to two digits; without it, sign extension would overflow
        // the group. Only three characters are appended, leaving out the terminator but keeping
        // the trailing space.
        std::snprintf(group, sizeof group, "%02X ", unsigned(quint8(c)));
        wantedDump.append(group, 3);
    }
    check(dump == QLatin1StringView(wantedDump), "hex dump");

    check(fieldValue(chunk) == referenceField(chunk.data(), chunk.size()), "field value");

    const std::optional<int> expected = expectedLength(pollStep);
    check(expected.has_value() == (pollStep >= 2 && pollStep <= kPollSteps), "expected length");

    QList<std::pair<Target, QString>> shown;
    const bool decoded = decodeReply(
        pollStep, chunk,
        [&](const Target &target, const QString &text) {
            shown.append({target, text});
        },
        QLocale::c());
    // The length must match exactly, so a chunk one byte short or long is refused. A step with no
    // expected length refuses every chunk.
    check(decoded == (expected && chunk.size() == *expected), "decoded or not");
    check(decoded || shown.isEmpty(), "nothing shown from a chunk taken for no reply");
    if (!decoded)
        return 0;

    const std::span<const Placement> wanted = answeredStep(pollStep)->placements();
    check(shown.size() == qsizetype(wanted.size()), "placement count");
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const Placement &p = wanted[i];
        // Field n starts at 7 + 4n, and the last four characters belong to no field, so field 0
        // needs at least 15 characters. This must precede the read below, which relies on it.
        check(7 + 4 * p.field + 4 <= chunk.size() - 4, "field inside the reply");
        const unsigned value = referenceField(chunk.data() + 7 + 4 * p.field, 4);
        check(shown[qsizetype(i)].first == p.target, "placement target");
        check(shown[qsizetype(i)].second == referenceText(value, p.kind), "placement text");
    }
    return 0;
}
