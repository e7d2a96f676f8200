/*
 * Exports the recorded history as CSV from the command line. isHistoryCsvCommand looks for the
 * export switch in the raw arguments, and runHistoryCsv then does the work: it parses the
 * arguments, reads the settings for the history file's path, and has writeHistoryCsv stream events
 * and trend spans from the reader to standard output. Messages go to standard error, so they do
 * not mix with the data. Failures travel back as a false or empty result with the reason in the
 * error string, and become the exit code.
 */
#include "history/HistoryCsv.h"

#include "history/HistoryReader.h"
#include "history/HistorySettings.h"
#include "platform/ProfileFile.h"

#include <QDateTime>

#include <cstring>
#include <limits>

namespace {

constexpr char kCommand[] = "--history-csv";

// Quotes a cell only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a"b becomes "a""b". Checking bytes is enough, as UTF-8 uses no ASCII byte within a
// longer character.
QByteArray field(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (!utf8.contains(',') && !utf8.contains('"') && !utf8.contains('\r') && !utf8.contains('\n'))
        return utf8;
    QByteArray quoted = utf8;
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

class CsvOut
{
public:
    explicit CsvOut(std::FILE *out)
        : m_out(out)
    { }

    void row(const QStringList &fields)
    {
        QByteArray line;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (i > 0)
                line += ',';
            line += field(fields[i]);
        }
        line += "\r\n";
        // The result is not looked at here: a failed write sets the stream's error flag, which
        // writeHistoryCsv checks once at the end.
        std::fwrite(line.constData(), 1, size_t(line.size()), m_out);
    }

    void blankLine() { std::fputs("\r\n", m_out); }

private:
    std::FILE *m_out;
};

QString localTime(qint64 ms)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    // A plain local time prints in ISO form without its offset. Fixing the offset first adds it,
    // as in 12:00:00+02:00, which keeps apart the two passes through an hour repeated when clocks
    // go back.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

QString kindName(EventKind kind)
{
    switch (kind) {
    case EventKind::ControllerEvent:
        return QStringLiteral("controller_event");
    case EventKind::SystemAlarm:
        return QStringLiteral("system_alarm");
    case EventKind::SystemStatus:
        return QStringLiteral("system_status");
    case EventKind::Link:
        return QStringLiteral("link");
    case EventKind::Operator:
        return QStringLiteral("operator");
    }
    return {};
}

QString number(const std::optional<quint16> &value)
{
    // A missing value gives an empty cell, distinct from a real 0.
    return value ? QString::number(*value) : QString();
}

QString hexWord(const std::optional<quint16> &value)
{
    return value ? QStringLiteral("%1").arg(*value, 4, 16, QLatin1Char('0')).toUpper() : QString();
}

QString tenths(double value, int decimals)
{
    // Raw values count tenths: 235 with one decimal gives 23.5, and a mean of 235.4 with two gives
    // 23.54.
    return QString::number(value / 10.0, 'f', decimals);
}

std::optional<QDate> parseDate(const QString &text)
{
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    // The length check holds the text to the ten characters of YYYY-MM-DD, besides it being a real
    // calendar date.
    if (!date.isValid() || text.size() != 10)
        return std::nullopt;
    return date;
}

} // namespace

// Accepts the options in any order; a repeated date option replaces the earlier one. On failure
// the result is empty and error, which must not be null, holds the reason.
std::optional<CsvRequest> parseCsvArguments(const QStringList &arguments, QString *error)
{
    CsvRequest request;
    bool sawCommand = false;
    bool eventsOnly = false;
    bool trendsOnly = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1StringView(kCommand)) {
            sawCommand = true;
        } else if (argument == u"--events") {
            eventsOnly = true;
        } else if (argument == u"--trends") {
            trendsOnly = true;
        } else if (argument == u"--since" || argument == u"--until") {
            // An option at the very end has no date after it and fails with the same message as a
            // malformed one.
            const std::optional<QDate> date
                = i + 1 < arguments.size() ? parseDate(arguments[i + 1]) : std::nullopt;
            if (!date) {
                *error = QStringLiteral("%1 takes a date as YYYY-MM-DD").arg(argument);
                return std::nullopt;
            }
            (argument == u"--since" ? request.since : request.until) = date;
            // Steps over the date just used, which would otherwise be refused as an unknown
            // argument.
            ++i;
        } else {
            *error = QStringLiteral("unknown argument: %1").arg(argument.left(80));
            return std::nullopt;
        }
    }
    if (!sawCommand) {
        *error = QStringLiteral("not the history export");
        return std::nullopt;
    }
    if (eventsOnly && trendsOnly) {
        *error = QStringLiteral("--events and --trends exclude each other");
        return std::nullopt;
    }
    // Equal dates pass and select that single day.
    if (request.since && request.until && *request.since > *request.until) {
        *error = QStringLiteral("--since is after --until");
        return std::nullopt;
    }
    // Each flag switches off the other table, so with neither given both are written.
    request.events = !trendsOnly;
    request.trends = !eventsOnly;
    return request;
}

bool writeHistoryCsv(
    const HistoryReader &reader, const CsvRequest &request, std::FILE *out, QString *error)
{
    const qint64 from = request.since ? request.since->startOfDay().toMSecsSinceEpoch()
                                      : std::numeric_limits<qint64>::min();
    // The bound is the start of the day after --until, so that the named day is covered in full.
    // Stepping by calendar day rather than 24 hours stays right when a clock change makes the day
    // 23 or 25 hours long.
    const qint64 to = request.until ? request.until->addDays(1).startOfDay().toMSecsSinceEpoch()
                                    : std::numeric_limits<qint64>::max();
    CsvOut csv(out);
    bool read = true;
    if (request.events) {
        csv.row({QStringLiteral("time"), QStringLiteral("kind"), QStringLiteral("alarm"),
            QStringLiteral("text"), QStringLiteral("event_id"), QStringLiteral("controller_id"),
            QStringLiteral("event_type"), QStringLiteral("controller_hour"),
            QStringLiteral("controller_minute"), QStringLiteral("controller_date"),
            QStringLiteral("old_word"), QStringLiteral("new_word")});
        read = reader.forEachEvent(from, to, [&](const HistoryReader::EventRow &row) {
            csv.row({localTime(row.event.wallMs), kindName(row.event.kind),
                row.event.alarm ? QStringLiteral("1") : QStringLiteral("0"), row.event.text,
                number(row.eventId), number(row.controllerId), number(row.eventType),
                number(row.clockHour), number(row.clockMinute), number(row.clockDate),
                hexWord(row.oldWord), hexWord(row.newWord)});
        });
    }
    // After a failed event read no trends are written; event rows already sent stay in the output.
    if (read && request.trends) {
        // The two tables have different columns, so a blank line parts them when both are present.
        if (request.events)
            csv.blankLine();
        csv.row({QStringLiteral("start"), QStringLiteral("span_s"), QStringLiteral("series"),
            QStringLiteral("unit"), QStringLiteral("min"), QStringLiteral("mean"),
            QStringLiteral("max"), QStringLiteral("values")});
        read = reader.forEachSpan(from, to, [&](const SpanRow &row, qint64 spanMs) {
            const QString start = localTime(row.start);
            const QString span = QString::number(spanMs / 1000);
            for (int i = 0; i < kSeriesCount; ++i) {
                const SeriesAggregate &a = row.series[i];
                // A series without values in this span gets no row, as its zeros are not readings.
                if (a.count == 0)
                    continue;
                const SeriesKey key = seriesKey(i);
                csv.row({start, span, QString::fromLatin1(seriesName(key.series)),
                    QString::number(key.unit), tenths(a.min, 1), tenths(a.mean, 2),
                    tenths(a.max, 1), QString::number(a.count)});
            }
        });
    }
    if (!read) {
        *error = reader.problem().isEmpty() ? QStringLiteral("the history file cannot be read")
                                            : reader.problem();
        return false;
    }
    // Flushing brings out errors that buffering has held back, such as a full disk; ferror also
    // catches those of earlier writes.
    if (std::fflush(out) != 0 || std::ferror(out)) {
        *error = QStringLiteral("standard output: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

bool isHistoryCsvCommand(int argc, char *argv[])
{
    // Starts past the program name and accepts the switch at any position, as parseCsvArguments
    // does.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], kCommand) == 0)
            return true;
    }
    return false;
}

int runHistoryCsv(int argc, char *argv[], const FilePath &configPath)
{
    QStringList arguments;
    // The program name is left out because the parser refuses anything it does not know.
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QString error;
    const std::optional<CsvRequest> request = parseCsvArguments(arguments, &error);
    if (!request) {
        std::fprintf(stderr, "corvane: %s\nusage: corvane --history-csv [--since YYYY-MM-DD]"
                             " [--until YYYY-MM-DD] [--events|--trends]\n",
            error.toLocal8Bit().constData());
        // Exit code 2 means wrong usage; 1 means that history is off or that reading or writing
        // failed.
        return 2;
    }
    const HistorySettings settings = readHistorySettings(ProfileFile(configPath));
    if (settings.path.isEmpty()) {
        // An empty path can come with a reason from the settings; that reason is then shown
        // instead of the general message.
        const QString why = settings.offReason.isEmpty()
            ? QStringLiteral("history is off ([History] Path= is empty)")
            : settings.offReason;
        std::fprintf(stderr, "corvane: %s\n", why.toLocal8Bit().constData());
        return 1;
    }
    const HistoryReader reader(settings.path);
    if (!writeHistoryCsv(reader, *request, stdout, &error)) {
        std::fprintf(stderr, "corvane: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
