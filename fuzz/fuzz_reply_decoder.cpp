// Received chunks against the link's decoding path (as the window and the exporter take them)
// and the log's hex dump. The first byte is the poll step that stands when the chunk arrives,
// the rest is the chunk, asked of slave 1. Besides the sanitizers, each result is checked
// against a second, plain reading of the reply layout.

#include "link/HexDump.h"
#include "link/LinkValues.h"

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

// Whether a reply of the step's length is sound, read plainly: colon, hex pairs whose bytes sum
// to 0, slave 1, the step's function and byte count, CR LF.
bool referenceSound(const char *reply, qsizetype size, const PollStep &request)
{
    if (size < 11 || reply[0] != ':' || reply[size - 2] != '\r' || reply[size - 1] != '\n')
        return false;
    unsigned sum = 0;
    unsigned bytes[3] = {};
    for (qsizetype at = 1, n = 0; at + 1 < size - 2; at += 2, ++n) {
        if (digitOf(reply[at]) < 0 || digitOf(reply[at + 1]) < 0)
            return false;
        const unsigned byte = unsigned(digitOf(reply[at]) * 16 + digitOf(reply[at + 1]));
        sum += byte;
        if (n < 3)
            bytes[n] = byte;
    }
    return sum % 256 == 0 && bytes[0] == 1 && bytes[1] == request.function
        && bytes[2] == 2u * request.quantity;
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
        std::snprintf(group, sizeof group, "%02X ", unsigned(quint8(c)));
        wantedDump.append(group, 3);
    }
    check(dump == QLatin1StringView(wantedDump), "hex dump");

    check(fieldValue(chunk) == referenceField(chunk.data(), chunk.size()), "field value");

    const std::optional<int> expected = expectedLength(pollStep);
    check(expected.has_value() == (pollStep >= 2 && pollStep <= kPollSteps), "expected length");

    LinkValues values;
    const std::optional<TakenReply> taken = values.takeChunk(pollStep, 1, chunk, 0, QLocale::c());
    const bool decoded = taken.has_value();
    check(decoded == (expected && chunk.size() == *expected), "decoded or not");
    check(values.chunksReceived() == 1 && values.repliesShown() == (decoded ? 1u : 0u), "counted");
    if (!decoded)
        return 0;

    const PollStep &request = answeredStep(pollStep)->request;
    const bool sound = referenceSound(chunk.data(), chunk.size(), request);
    check(taken->isSound() == sound, "sound or not");
    check(values.isFresh(taken->step) == sound && values.repliesDecoded() == (sound ? 1u : 0u),
        "kept only when sound");
    check(taken->step == pollStep - 1, "step");
    const QList<ShownValue> &shown = taken->shown;
    const std::span<const Placement> wanted = answeredStep(pollStep)->placements();
    check(shown.size() == qsizetype(wanted.size()), "placement count");
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const Placement &p = wanted[i];
        check(7 + 4 * p.field + 4 <= chunk.size() - 4, "field inside the reply");
        const unsigned value = referenceField(chunk.data() + 7 + 4 * p.field, 4);
        check(shown[qsizetype(i)].target == p.target, "placement target");
        check(shown[qsizetype(i)].text == referenceText(value, p.kind), "placement text");
        check(!sound || values.field(taken->step, p.field) == value, "kept value");
    }
    return 0;
}
