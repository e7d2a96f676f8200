// What the history reads back from its file: a span row's bytes (the first 8 bytes of the input
// give its start) and an event's text. A row taken must keep min <= mean <= max for every
// series, and come back the same through the writer's encoding; a text shown must be one line
// of bounded length.

#include "history/HistoryDb.h"

#include <QtEndian>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size >= 8) {
        const qint64 start = qFromLittleEndian<qint64>(data);
        const QByteArray bytes(reinterpret_cast<const char *>(data) + 8, qsizetype(size - 8));
        if (const std::optional<SpanRow> row = decodeSpan(start, bytes)) {
            require(plausibleTime(row->start), "a start out of range was taken");
            for (const SeriesAggregate &a : row->series) {
                if (a.count == 0)
                    continue;
                require(a.min <= a.mean && a.mean <= a.max, "mean outside min and max");
            }
            const std::optional<SpanRow> again = decodeSpan(start, encodeSpan(*row));
            require(again.has_value(), "an encoded row does not decode");
            for (int i = 0; i < kSeriesCount; ++i) {
                require(again->series[i].count == row->series[i].count, "count changed");
                require(again->series[i].min == row->series[i].min, "min changed");
                require(again->series[i].max == row->series[i].max, "max changed");
            }
        }
    }
    const QString text = cleanEventText(
        QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
    require(text.size() <= 200, "text too long");
    for (QChar c : text)
        require(c.category() != QChar::Other_Control && c != u'\n' && c != QChar::LineSeparator,
            "a control character in a text");
    return 0;
}
